/*
 * Test helpers that render parsed PDF objects as compact text for comparisons, and that assemble
 * PDF files from numbered object bodies. PdfBuilder's three build methods share write_objects and
 * differ in the cross-reference they add: a classic table, an xref stream, or none. The remaining
 * functions are fixtures built on PdfBuilder and process and file utilities for tests that shell
 * out to qpdf.
 */
#include "testing/pdf_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dorv::testing {

using pdf::Object;
using pdf::ObjectKind;

namespace {

// Only printable ASCII other than the backslash is kept, so a backslash becomes \x5C and the
// output is never ambiguous; a line feed gives \x0A.
void escape_bytes(std::string_view bytes, std::string& out) {
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
}

void render_into(const Object& o, std::string& out) {
    switch (o.kind()) {
        case ObjectKind::Null:
            out += "null";
            break;
        case ObjectKind::Boolean:
            out += o.as_bool() ? "true" : "false";
            break;
        case ObjectKind::Integer:
            out += std::to_string(o.as_int());
            break;
        case ObjectKind::Real: {
            char buf[64];
            // The trailing f tells a real from an integer: 1.0 renders as 1f, the integer 1 as 1.
            std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(o.as_real()));
            out += buf;
            out += "f";
            break;
        }
        case ObjectKind::Name:
            out += "/";
            escape_bytes(o.as_name(), out);
            break;
        case ObjectKind::String:
            out += "(";
            escape_bytes(o.as_string(), out);
            out += ")";
            break;
        case ObjectKind::Array: {
            out += "[";
            bool first = true;
            for (const auto& e : o.as_array()) {
                if (!first)
                    out += " ";
                first = false;
                render_into(e, out);
            }
            out += "]";
            break;
        }
        case ObjectKind::Dictionary:
        case ObjectKind::Stream: {
            out += "<<";
            // Each entry is followed by a space, so a one-entry dictionary renders as <</A 1 >>
            // and an empty one as <<>>.
            for (const auto& [k, v] : *o.dictionary_based()) {
                out += "/";
                escape_bytes(k, out);
                out += " ";
                render_into(v, out);
                out += " ";
            }
            out += ">>";
            if (o.is_stream()) {
                out += "stream(";
                escape_bytes(o.as_stream().data(), out);
                out += ")";
            }
            break;
        }
        case ObjectKind::Reference:
            out += std::to_string(o.as_ref().number) + " " + std::to_string(o.as_ref().generation) +
                   " R";
            break;
    }
}

}  // namespace

std::string render(const Object& o) {
    std::string out;
    render_into(o, out);
    return out;
}

namespace {

// Writes the builder's objects after `out`, in its order; each object's offset
// by number (0 for a number without an object), for numbers below `size`.
std::vector<size_t> write_objects(const PdfBuilder& b, uint32_t size, std::string& out) {
    // Every written number must be below size, since at is indexed unchecked; an offset of 0
    // doubles as "no object", which holds only while the header is nonempty.
    std::vector<size_t> at(size, 0);
    auto write = [&](uint32_t number, const std::string& body) {
        at[number] = out.size();
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    // With an order, only the listed numbers are written, in that sequence, and at() throws for a
    // listed number that has no body.
    if (b.order.empty()) {
        for (const auto& [number, body] : b.objects)
            write(number, body);
    } else {
        for (uint32_t number : b.order)
            write(number, b.objects.at(number));
    }
    return at;
}

}  // namespace

std::string PdfBuilder::build(std::vector<size_t>* offsets) const {
    std::string out = header;
    // One past the highest object number: objects 1, 2 and 4 give size 5, and entry 3 is written
    // as free; with no objects only entry 0 remains.
    const uint32_t size = objects.empty() ? 1 : objects.rbegin()->first + 1;
    std::vector<size_t> at = write_objects(*this, size, out);
    const size_t xref = out.size();
    // Each entry is 20 bytes: a ten-digit offset, a five-digit generation, the type and CR LF;
    // entry 0 is the head of the free list with generation 65535.
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f\r\n";
    for (uint32_t number = 1; number < size; ++number) {
        char line[32];
        if (at[number] != 0) {
            std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", at[number]);
        } else {
            std::snprintf(line, sizeof line, "%010d 00000 f\r\n", 0);
        }
        out += line;
    }
    // startxref holds the offset of the xref keyword, recorded before the table was appended.
    out += "trailer\n<< /Size " + std::to_string(size) + " " + trailer + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    if (offsets)
        *offsets = std::move(at);
    return out;
}

std::string PdfBuilder::build_with_xref_stream() const {
    std::string out = header;
    // The xref stream takes the next unused number, and at gets one more slot so that the stream's
    // own offset, recorded before it is written, appears in its rows.
    const uint32_t number = objects.empty() ? 1 : objects.rbegin()->first + 1;
    std::vector<size_t> at = write_objects(*this, number + 1, out);
    at[number] = out.size();
    // Rows of /W [1 4 1]: type, offset, generation (255 for the free head).
    std::string rows;
    // Six bytes per row, offset big-endian and cut to 32 bits: an object at 0x1234 gives 01 00 00
    // 12 34 00.
    for (uint32_t n = 0; n <= number; ++n) {
        const uint32_t offset = static_cast<uint32_t>(at[n]);
        rows.push_back(at[n] != 0 ? '\1' : '\0');
        for (int shift = 24; shift >= 0; shift -= 8)
            rows.push_back(static_cast<char>(offset >> shift));
        rows.push_back(n == 0 ? '\xFF' : '\0');
    }
    // With only object 1, the stream is object 2 with /Size 3 and 18 bytes of rows.
    out += std::to_string(number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(number + 1) +
           " /W [1 4 1] " + trailer + " /Length " + std::to_string(rows.size()) + " >>\nstream\n" +
           rows + "\nendstream\nendobj\n";
    out += "startxref\n" + std::to_string(at[number]) + "\n%%EOF\n";
    return out;
}

// Always in the container's order, ignoring order, with no table, trailer or startxref.
std::string PdfBuilder::build_without_xref() const {
    std::string out = header;
    for (const auto& [number, body] : objects)
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    return out + "%%EOF\n";
}

// The length counts the data alone, not the line feed before endstream.
std::string stream_body(std::string_view dict_entries, std::string_view data) {
    return "<< " + std::string(dict_entries) + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + std::string(data) + "\nendstream";
}

// Objects are numbered from 1 in vector order, so the first one must be the catalog that /Root
// names.
std::string build_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra) {
    PdfBuilder b;
    for (size_t i = 0; i < objects.size(); ++i)
        b.add(static_cast<uint32_t>(i + 1), objects[i]);
    b.trailer = "/Root 1 0 R " + trailer_extra;
    return b.build();
}

PdfBuilder minimal_document() {
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    b.add(4, stream_body("", "BT /F1 12 Tf (Hello) Tj ET"));
    return b;
}

// Built once, on the first call, and shared by every later caller; 2499 arrays of about 130 bytes
// each, all referring back to the catalog.
const std::string& pool_sized_document() {
    static const std::string bytes = [] {
        PdfBuilder b;
        b.add(1, "<< /Type /Catalog >>");
        for (int n = 2; n <= 2500; ++n)
            b.add(n, "[" + std::to_string(n) + " (" + std::string(120, 'x') + ") 1 0 R]");
        return b.build();
    }();
    return bytes;
}

int thread_count() {
    const std::string status = read_file("/proc/self/status");
    const size_t at = status.find("Threads:");
    // Eight characters skip the Threads: label; atoi then skips the whitespace; -1 when the line
    // is absent.
    return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 8);
}

std::string xref_stream_file() {
    PdfBuilder b;
    b.header = "%PDF-1.7\n";
    b.add(1, "<< /Type /Catalog >>");
    // Cross-reference streams need PDF 1.5 or later, hence the 1.7 header.
    return b.build_with_xref_stream();
}

std::shared_ptr<const pdf::Document> load_strict(std::string_view bytes) {
    auto loaded = pdf::load(bytes, pdf::LoadOptions{});
    // A load failure records a nonfatal test failure and returns null, so callers still have to
    // check the result.
    if (!loaded) {
        ADD_FAILURE() << "fixture does not load: " << loaded.error().text;
        return nullptr;
    }
    return *loaded;
}

std::string zlib_compress(const std::string& data) {
    // size starts as the buffer's capacity and compress2 replaces it with the compressed length,
    // which the resize then applies.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

int run_command(const std::string& command, std::string* out) {
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        data.append(buf, n);
    int status = pclose(p);
    if (out)
        *out = std::move(data);
    // Only standard output is captured; -1 when the process could not be started or did not exit
    // normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> run_qpdf(const std::string& command) {
    std::string out;
    const int status = run_command(command, &out);
    // qpdf exits with 3 when it succeeds with warnings, so that output counts as well.
    if (status != 0 && status != 3)
        return std::nullopt;
    return out;
}

bool have_qpdf() {
    return std::system("qpdf --version >/dev/null 2>&1") == 0;
}

std::string make_temp_dir() {
    std::string pattern = "/tmp/dorv_test_XXXXXX";
    char* dir = mkdtemp(pattern.data());
    // mkdtemp fills in the X characters in place; an empty string means no directory was created.
    return dir != nullptr ? std::string(dir) : std::string();
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
    // Any existing file at path is truncated and overwritten.
    std::ofstream f(path, std::ios::binary);
    f << data;
}

}  // namespace dorv::testing
