// PDF files built in memory for every test executable, and the small file
// and process helpers the tests share.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "testing/samples.h"

namespace dorv::testing {

// Builds a classic PDF: the header, the numbered objects, a cross-reference
// table with their offsets (numbers without an object are free entries), the
// trailer and startxref.
struct PdfBuilder {
    std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // Object number -> body, written as "N 0 obj\n" body "\nendobj\n".
    std::map<uint32_t, std::string> objects;
    // The order the objects are written in, when not ascending: every number
    // of `objects` once.
    std::vector<uint32_t> order;
    // Entries of the trailer besides /Size, e.g. "/Root 1 0 R".
    std::string trailer = "/Root 1 0 R";

    // Adds object `number`, or replaces its body.
    PdfBuilder& add(uint32_t number, std::string body) {
        objects[number] = std::move(body);
        return *this;
    }
    // The file; `offsets` receives each object's header offset by number (0
    // for a number without an object).
    std::string build(std::vector<size_t>* offsets = nullptr) const;
    // With an uncompressed cross-reference stream (the next object number) in
    // place of the table; the trailer entries go into its dictionary.
    std::string build_with_xref_stream() const;
    // Without cross-reference data: the header and the objects, then %%EOF.
    std::string build_without_xref() const;
};

// A stream object body: the dictionary entries (without /Length) and the data.
std::string stream_body(std::string_view dict_entries, std::string_view data);

// Objects 1..n with the given bodies (object 1 the catalog), and trailer
// entries besides /Size and /Root.
std::string build_pdf(const std::vector<std::string>& objects,
                      const std::string& trailer_extra = "");

// A minimal document: catalog 1, pages 2, one page 3 with a content stream 4.
PdfBuilder minimal_document();

// A catalog and 2,499 small arrays (2,500 objects, over 256 KB): large enough for the
// reader to parse on its worker pool.
const std::string& pool_sized_document();

// The threads of this process (from /proc/self/status), -1 when unknown.
int thread_count();

// A catalog (object 1) and an uncompressed cross-reference stream (object 2,
// 18 bytes of data) as the file's only cross-reference data.
std::string xref_stream_file();

// The document, loaded strictly; null (and a test failure) when it does not load.
std::shared_ptr<const pdf::Document> load_strict(std::string_view bytes);

// One-line text of an object, for table-driven expectations. Names and
// strings show printable ASCII as is and other bytes as \xNN.
std::string render(const pdf::Object& o);

std::string zlib_compress(const std::string& data);

// Runs a shell command; gives its exit status and fills `out` with stdout.
int run_command(const std::string& command, std::string* out = nullptr);
// Runs a qpdf command line; its standard output, or nullopt when it exits with
// a status other than 0 or 3 (qpdf's "succeeded with warnings").
std::optional<std::string> run_qpdf(const std::string& command);
bool have_qpdf();

// A fresh directory for one test's files.
std::string make_temp_dir();
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);

}  // namespace dorv::testing

// The PDF reader tests name the test support from inside dorv::pdf.
namespace dorv::pdf::testing {
using namespace dorv::testing;
}  // namespace dorv::pdf::testing
