// Fuzzes content execution: the input is the content stream of a one-page document
// with a few resources of every kind, run through the whole content stage; the raw
// tokenizer checks and the content decoder also see the bytes directly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content_support.h"
#include "platform/pdf/content.h"

namespace {

// Builds a complete one-page file around the fuzz input: object numbers are array index plus one,
// so the "2 0 R", "3 0 R", "4 0 R", "5 0 R", "6 0 R" and "7 0 R" references point by position, and
// reordering the array breaks them; the content stream is object 4, with /Length set to the exact
// byte count of the input.
std::string document_around(std::string_view content) {
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /Resources 5 0 R /Contents 4 0 R "
        "/Group << /S /Transparency /CS /DeviceRGB >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + std::string(content) +
            "\nendstream",
        "<< /Font << /F1 6 0 R /F2 << /Subtype /Type1 /BaseFont /Courier >> >> "
        "/ColorSpace << /CS0 [/ICCBased 7 0 R] /CS1 [/Indexed /CS0 1 <00>] /DefaultRGB /CS0 "
        "/P0 [/Pattern /CS0] >> /ExtGState << /G0 << /CA 0.5 /OP true /OPM 1 /op true >> >> "
        "/Properties << /MC0 << /MCID 1 /Lang (en) >> >> /Shading << /Sh0 << /ColorSpace /CS1 "
        ">> >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /N 4 /Length 0 >>\nstream\n\nendstream",
    };
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < std::size(objects); ++i) {
        // Each offset is taken before the "N 0 obj" header is written, which is where an xref
        // entry must point.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // The subsection starts at object 0 and counts one more than the objects, because entry 0 is
    // the free-list head written right here.
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f\r\n";
    for (size_t offset : offsets) {
        // An entry is 20 bytes (10 digits, space, 5 digits, space, "n", CR LF), and the 21st holds
        // snprintf's terminating NUL.
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dorv;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)content_support::content_syntax_is_balanced(bytes);
    (void)pdf::decode_content(bytes);
    // An input that makes the wrapped file unloadable just ends the run.
    auto loaded = pdf::load(document_around(bytes), pdf::LoadOptions{});
    if (!loaded)
        return 0;
    // The single page is object 3 0, the page dictionary built by document_around.
    const std::vector<PageEntry> pages = {PageEntry::indirect({3, 0})};
    content_support::DecodedStreamCache cache;
    // Pairs page 3 0 with the value 1, the same number as the /MCID in the /MC0 property list of
    // the resources.
    const TaggedTextLanguage tagged{{PdfObjectId{3, 0}, 1}};
    (void)content_support::execute_content(**loaded, pages, cache, tagged, SafetyLimits{});
    return 0;
}
