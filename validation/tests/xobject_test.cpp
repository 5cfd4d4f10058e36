/*
 * Tests xobject::inspect by building small PDFs from numbered object bodies, recording how each
 * XObject was used in a content summary, and checking which rule-failure lists the inspection
 * fills. A Scene is made with scene(), then use() is called for each object to inspect, then
 * run(); inspect is handed only the objects recorded in content.xobjects. Helper functions
 * assemble JPEG 2000 data from length-prefixed boxes so that channel counts and colr boxes can
 * vary per case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/pdf_files.h"
#include "xobject.h"

namespace dorv {
namespace {

using content_support::XObjectUse;
using testing::PdfBuilder;
using testing::stream_body;

// Writes the value as four bytes, most significant first; 264 gives 00 00 01 08.
std::string be32(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}
// The length field counts the 8-byte header (4 length bytes plus 4 type bytes) as well as the
// body, so a 7-byte body gives length 15.
std::string box(const std::string& type, const std::string& body) {
    return be32(static_cast<uint32_t>(8 + body.size())) + type + body;
}
// The ihdr body is two four-byte values of 8, then the channel count as two big-endian bytes, then
// four fixed bytes: 14 bytes, so the ihdr box is 22 bytes. The codestream box holds only two
// bytes, so the varied data lives in the header boxes.
std::string jp2(uint16_t channels, const std::string& colr_boxes = "") {
    const std::string ihdr =
        box("ihdr", be32(8) + be32(8) + std::string(1, char(channels >> 8)) +
                        std::string(1, char(channels)) + std::string("\x07\x07\x00\x00", 4));
    return box("jp2h", ihdr + colr_boxes) + box("jp2c", "\xFF\x4F");
}
// The colr body is the method byte, a zero byte, the approx byte, then the space as four
// big-endian bytes.
std::string colr(uint8_t method, uint8_t approx, uint32_t space) {
    return box("colr", std::string{char(method), 0, char(approx)} + be32(space));
}

struct Scene {
    std::shared_ptr<const pdf::Document> document;
    ContentExecutionSummary content;

    // try_emplace keeps the first XObjectUse for a key, so repeated calls add flags instead of
    // replacing them. For example, painted then explicit_mask leaves both flags set and
    // occurrences at 2. The object must exist in the document, because the find result is
    // dereferenced directly.
    void use(uint32_t number, bool XObjectUse::*flag) {
        const ResourceKey key = ResourceKey::indirect(number, 0);
        auto [entry, inserted] =
            content.xobjects.try_emplace(key, XObjectUse{*document->find({number, 0}), key});
        entry->second.*flag = true;
        ++entry->second.occurrences;
    }
    // On an error this records a failed expectation and returns an empty summary, so the calling
    // test keeps running.
    XObjectSummary run(const SafetyLimits& limits = {}) const {
        auto summary =
            xobject::inspect(*document, content, limits, model::InspectionNeed::Required);
        EXPECT_TRUE(summary.has_value());
        return summary ? *summary : XObjectSummary{};
    }
};

// Object 1 is always a catalog, so callers use numbers from 3 upward.
Scene scene(const std::map<uint32_t, std::string>& objects) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog >>");
    for (const auto& [number, body] : objects)
        fixture.add(number, body);
    return Scene{testing::load_strict(fixture.build()), {}};
}

// Each case gives the expected sizes of the PDF/A-1 list, the PDF/A-2 list and the mask list. In
// the table, 16 bits painted fails only PDF/A-1, and 3 bits as an alternate fails both. An image
// mask, a 1-bit mask, an appearance use and a reference to a missing object produce nothing.
TEST(XObjectTest, BitsPerComponentPerProfileAndUse) {
    struct Case {
        const char* entries;
        bool XObjectUse::*flag;
        size_t pdfa1, pdfa2, mask;
    };
    const std::vector<Case> cases = {
        {"/BitsPerComponent 8", &XObjectUse::painted, 0, 0, 0},
        {"/BitsPerComponent 16", &XObjectUse::painted, 1, 0, 0},
        {"/BitsPerComponent 3", &XObjectUse::alternate, 1, 1, 0},
        {"/BitsPerComponent 16 /ImageMask true", &XObjectUse::painted, 0, 0, 0},
        {"/BitsPerComponent 8", &XObjectUse::explicit_mask, 0, 0, 1},
        {"/BitsPerComponent 1", &XObjectUse::explicit_mask, 0, 0, 0},
        {"/BitsPerComponent 16", &XObjectUse::appearance, 0, 0, 0},
        {"/BitsPerComponent 9 0 R", &XObjectUse::painted, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        // A fresh scene per case keeps findings from one case out of the next.
        Scene s = scene({{3, stream_body(std::string("/Subtype /Image ") + c.entries, "")}});
        s.use(3, c.flag);
        const XObjectSummary summary = s.run();
        EXPECT_EQ(summary.image_bits_per_component.size(), c.pdfa1);
        EXPECT_EQ(summary.image_bits_per_component_pdfa2.size(), c.pdfa2);
        EXPECT_EQ(summary.mask_bits_per_component.size(), c.mask);
    }
    // Painted and used as a mask: both checks.
    Scene both = scene({{3, stream_body("/Subtype /Image /BitsPerComponent 16", "")}});
    both.use(3, &XObjectUse::painted);
    both.use(3, &XObjectUse::explicit_mask);
    const XObjectSummary summary = both.run();
    // Only the PDF/A-1 list reports 16 bits. The PDF/A-2 list stays empty because the case table
    // already shows 16 passes there.
    EXPECT_EQ(summary.image_bits_per_component,
              (std::vector<RuleFailure>{
                  {"image dictionary has /BitsPerComponent 16", PdfObjectId{3, 0}}}));
    EXPECT_EQ(summary.mask_bits_per_component.size(), 1u);
}

// Objects 8 and 9 are plain values that references point at. Objects 10 and 11 differ only in
// being used as an appearance or painted.
TEST(XObjectTest, ImageAndFormEntries) {
    Scene s = scene({
        {3, stream_body("/Subtype /Image /OPI << >> /Alternates [] /Interpolate 0", "")},
        {4, stream_body("/Subtype /Image /Interpolate 9 0 R", "")},
        {5, stream_body("/Subtype /Form /Subtype2 /PS /OPI << >> /Ref << >>", "")},
        {6, stream_body("/Subtype /Form /PS 20 0 R", "")},
        {7, stream_body("/Subtype /Form /PS 8 0 R", "")},
        {8, "null"},
        {9, "false"},
        {10, stream_body("/Subtype /PS", "")},
        {11, stream_body("/Subtype /PS", "")},
        {12, stream_body("/Subtype /Image /Interpolate false", "")},
    });
    s.use(3, &XObjectUse::painted);
    s.use(4, &XObjectUse::painted);
    s.use(5, &XObjectUse::painted);
    s.use(6, &XObjectUse::painted);
    s.use(7, &XObjectUse::appearance);
    s.use(10, &XObjectUse::appearance);
    s.use(11, &XObjectUse::painted);
    s.use(12, &XObjectUse::painted);
    const XObjectSummary summary = s.run();
    EXPECT_EQ(summary.image_opi.size(), 1u);
    EXPECT_EQ(summary.image_alternates.size(), 1u);
    // Object 4's /Interpolate points at object 9, which holds false, and object 12 has a direct
    // false; neither is reported. Only the integer 0 on object 3 counts as not false.
    EXPECT_EQ(summary.image_interpolate,
              (std::vector<RuleFailure>{
                  {"image dictionary /Interpolate is not false", PdfObjectId{3, 0}}}));
    EXPECT_EQ(summary.form_opi.size(), 1u);
    EXPECT_EQ(summary.form_reference.size(), 1u);
    // /Subtype2 /PS, /PS to a missing object (none), /PS to null (none), an appearance
    // with /Subtype /PS gets the Form checks and no PostScript finding.
    EXPECT_EQ(summary.form_postscript,
              (std::vector<RuleFailure>{
                  {"Form dictionary contains /PS or /Subtype2 /PS", PdfObjectId{5, 0}}}));
    EXPECT_EQ(summary.postscript_xobject,
              (std::vector<RuleFailure>{{"XObject has /Subtype /PS", PdfObjectId{11, 0}}}));

    // With NotApplicable the inspection still returns a value, but it contains no image finding.
    EXPECT_EQ(xobject::inspect(*s.document, s.content, {}, model::InspectionNeed::NotApplicable)
                  ->image_opi.size(),
              0u);
}

// The five counts index jpeg2000_failures. In the table, two channels land in list 0, two colr
// boxes with the same approx value land in list 1, method 4 lands in list 2, and space 19 lands in
// list 3. List 4 stays empty throughout.
TEST(XObjectTest, Jpeg2000Checks) {
    struct Case {
        const char* name;
        std::string data;
        std::array<size_t, 5> counts;
    };
    const std::vector<Case> cases = {
        {"plain", jp2(3, colr(1, 0, 16)), {0, 0, 0, 0, 0}},
        {"two channels", jp2(2), {1, 0, 0, 0, 0}},
        {"APPROX 0 and 1", jp2(3, colr(1, 0, 16) + colr(2, 1, 0)), {0, 0, 0, 0, 0}},
        {"APPROX 1 twice", jp2(3, colr(1, 1, 16) + colr(2, 1, 0)), {0, 1, 0, 0, 0}},
        {"APPROX 0 twice", jp2(3, colr(1, 0, 16) + colr(2, 0, 0)), {0, 1, 0, 0, 0}},
        {"method 4", jp2(3, colr(4, 0, 0)), {0, 0, 1, 0, 0}},
        {"CIEJab", jp2(3, colr(1, 0, 19)), {0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s = scene({{3, stream_body("/Subtype /Image /Filter /JPXDecode", c.data)},
                         {4, stream_body("/Subtype /Image /Filter /JPXDecode", c.data)}});
        s.use(3, &XObjectUse::painted);
        s.use(4, &XObjectUse::explicit_mask);  // a mask's data is not read
        const XObjectSummary summary = s.run();
        // Every finding must name object 3, which confirms that object 4, used only as a mask,
        // adds none.
        for (size_t index = 0; index < 5; ++index) {
            EXPECT_EQ(summary.jpeg2000_failures[index].size(), c.counts[index]) << index;
            for (const RuleFailure& failure : summary.jpeg2000_failures[index])
                EXPECT_EQ(failure.object_id, (PdfObjectId{3, 0}));
        }
    }
    Scene s = scene({{3, stream_body("/Subtype /Image /Filter /JPXDecode", jp2(2))}});
    s.use(3, &XObjectUse::painted);
    EXPECT_EQ(s.run().jpeg2000_failures[0][0].description, "has 2 colour channels");
}

TEST(XObjectTest, Jpeg2000FilterChains) {
    // ASCIIHex before JPXDecode: the decoded bytes are the JPEG 2000 data.
    std::string hex;
    // Each byte becomes two upper-case hex digits; the trailing ">" appended below ends the
    // ASCIIHex data.
    for (unsigned char byte : jp2(2)) {
        static const char kDigits[] = "0123456789ABCDEF";
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    Scene s = scene({
        {3, stream_body("/Subtype /Image /Filter [/ASCIIHexDecode /JPXDecode]", hex + ">")},
        {4, stream_body("/Subtype /Image /Filter [/FlateDecode /JPXDecode] "
                        "/BitsPerComponent 3",
                        "not deflate data")},
        {5, stream_body("/Subtype /Image /Filter /JPXDecode", jp2(3))},
    });
    s.use(3, &XObjectUse::painted);
    XObjectSummary summary = s.run();
    EXPECT_EQ(summary.jpeg2000_failures[0],
              (std::vector<RuleFailure>{{"has 2 colour channels", PdfObjectId{3, 0}}}));

    // A chain that cannot be decoded leaves the JPEG 2000 data unread: the reader's
    // error ends the inspection.
    s.use(4, &XObjectUse::painted);
    // Object 4's data is not valid Flate data, so the decode error is returned as the result
    // rather than recorded as a finding.
    auto broken =
        xobject::inspect(*s.document, s.content, SafetyLimits{}, model::InspectionNeed::Required);
    ASSERT_FALSE(broken.has_value());
    ASSERT_TRUE(broken.error().is<PdfError::Parse>());
    EXPECT_EQ(broken.error().get_if<PdfError::Parse>()->error.text, "couldn't decompress stream");
    // Clearing the uses removes object 4, so the next run does not stop at its decode error.
    s.content.xobjects.clear();
    s.use(3, &XObjectUse::painted);

    s.use(5, &XObjectUse::painted);
    SafetyLimits small;
    // jp2(3) is 40 bytes (a 30-byte jp2h box plus a 10-byte jp2c box), well over the 10-byte
    // limit, so inspect fails with a decode-limit error.
    small.max_decoded_stream_size = 10;
    auto limited = xobject::inspect(*s.document, s.content, small, model::InspectionNeed::Required);
    ASSERT_FALSE(limited.has_value());
    EXPECT_TRUE(limited.error().is<PdfError::ContentDecodeLimit>());
}

}  // namespace
}  // namespace dorv
