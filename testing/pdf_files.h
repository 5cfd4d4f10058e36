// Helpers shared by the PDF reader tests: building small PDF files in memory
// and rendering objects as text for comparisons.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "testing/samples.h"

namespace dorv::pdf::testing {

// One-line text of an object, for table-driven expectations. Names and
// strings show printable ASCII as is and other bytes as \xNN.
std::string render(const Object& o);

// Builds a classic PDF: header, the objects in the order given, an xref table
// with their offsets, a trailer and startxref.
struct PdfBuilder {
    std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // (number, body between `n 0 obj` and `endobj`)
    std::vector<std::pair<int, std::string>> objects;
    std::string trailer = "/Root 1 0 R";

    PdfBuilder& add(int number, std::string body) {
        objects.emplace_back(number, std::move(body));
        return *this;
    }
    // The file; `offsets` receives each object's header offset by number.
    std::string build(std::vector<size_t>* offsets = nullptr) const;
    // Without an xref table: objects and `trailer`, then a startxref to 0.
    std::string build_without_xref() const;
};

// A stream object body with the given dictionary entries and data.
std::string stream_body(const std::string& dict_entries, const std::string& data);

// A minimal document: catalog 1, pages 2, one page 3 with a content stream 4.
PdfBuilder minimal_document();

std::string zlib_compress(const std::string& data);

using dorv::testing::samples_dir;

// Runs a shell command; gives its exit status and fills `out` with stdout.
int run_command(const std::string& command, std::string* out = nullptr);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);

}  // namespace dorv::pdf::testing
