// Helpers shared by the codec tests: small PDF files built in memory, and
// running qpdf as an oracle.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace dorv::pdf::testing_support {

// A one-page PDF with correct cross-reference data. `objects` are the bodies
// of objects 1..n (between "n 0 obj" and "endobj"); object 1 must be the catalog.
inline std::string build_pdf(const std::vector<std::string>& objects,
                             const std::string& trailer_extra = "") {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " +
           trailer_extra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

inline std::string stream_object(const std::string& dict_entries, const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " " + dict_entries + " >>\nstream\n" +
           data + "\nendstream";
}

inline bool have_qpdf() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

// A fresh directory for one test's files.
inline std::string make_temp_dir() {
    std::string pattern = "/tmp/dorv_codec_XXXXXX";
    char* dir = mkdtemp(pattern.data());
    return dir != nullptr ? std::string(dir) : std::string();
}

inline void write_file(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command; its standard output, or nullopt when it exits with a
// status other than 0 or 3 (qpdf's "succeeded with warnings").
inline std::optional<std::string> run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    int status = pclose(pipe);
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) {
        return std::nullopt;
    }
    return out;
}

}  // namespace dorv::pdf::testing_support
