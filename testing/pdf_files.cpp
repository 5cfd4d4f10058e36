#include "testing/pdf_files.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dorv::pdf::testing {

namespace {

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

std::string PdfBuilder::build(std::vector<size_t>* offsets) const {
    std::string out = header;
    int max_number = 0;
    for (const auto& [n, body] : objects)
        max_number = std::max(max_number, n);
    std::vector<size_t> at(static_cast<size_t>(max_number) + 1, 0);
    for (const auto& [n, body] : objects) {
        at[static_cast<size_t>(n)] = out.size();
        out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(max_number + 1) + "\n0000000000 65535 f\r\n";
    for (int n = 1; n <= max_number; ++n) {
        char line[32];
        if (at[static_cast<size_t>(n)]) {
            std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", at[static_cast<size_t>(n)]);
        } else {
            std::snprintf(line, sizeof line, "%010d 00000 f\r\n", 0);
        }
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(max_number + 1) + " " + trailer +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    if (offsets)
        *offsets = at;
    return out;
}

std::string PdfBuilder::build_without_xref() const {
    std::string out = header;
    for (const auto& [n, body] : objects) {
        out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    return out + "%%EOF\n";
}

std::string stream_body(const std::string& dict_entries, const std::string& data) {
    return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
           data + "\nendstream";
}

PdfBuilder minimal_document() {
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    b.add(4, stream_body("", "BT /F1 12 Tf (Hello) Tj ET"));
    return b;
}

std::string zlib_compress(const std::string& data) {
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

}  // namespace dorv::pdf::testing
