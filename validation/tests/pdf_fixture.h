// Small PDF files built in memory for the tests: numbered object bodies, a
// correct cross-reference table and a trailer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pdf/document.h"

namespace dorv::testing {

struct PdfFixture {
    std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // Object number -> body, written as "N 0 obj\n" body "\nendobj\n".
    std::map<uint32_t, std::string> objects;
    // Entries of the trailer besides /Size, e.g. "/Root 1 0 R".
    std::string trailer = "/Root 1 0 R";

    // A stream object body: the dictionary entries (without /Length) and the data.
    static std::string stream(std::string_view entries, std::string_view data) {
        return "<< " + std::string(entries) + " /Length " + std::to_string(data.size()) +
               " >>\nstream\n" + std::string(data) + "\nendstream";
    }

    PdfFixture& add(uint32_t number, std::string body) {
        objects[number] = std::move(body);
        return *this;
    }

    std::string build() const {
        std::string out = header;
        const uint32_t size = objects.empty() ? 1 : objects.rbegin()->first + 1;
        std::map<uint32_t, size_t> offsets;
        for (const auto& [number, body] : objects) {
            offsets[number] = out.size();
            out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        }
        const size_t xref = out.size();
        out += "xref\n0 " + std::to_string(size) + "\n";
        for (uint32_t number = 0; number < size; ++number) {
            char entry[21];
            const auto found = offsets.find(number);
            if (found == offsets.end()) {
                std::snprintf(entry, sizeof entry, "%010u %05u f\r\n", 0u,
                              number == 0 ? 65535u : 0u);
            } else {
                std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", found->second);
            }
            out += entry;
        }
        out += "trailer\n<< /Size " + std::to_string(size) + " " + trailer + " >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
        return out;
    }
};

// A catalog (object 1) and an uncompressed cross-reference stream (object 2,
// 18 bytes of data) as the file's only cross-reference data.
inline std::string xref_stream_file() {
    std::string out = "%PDF-1.7\n";
    const size_t one = out.size();
    out += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    const size_t two = out.size();
    std::string entries;
    auto entry = [&](uint8_t type, uint32_t field, uint8_t generation) {
        entries.push_back(static_cast<char>(type));
        for (int shift = 24; shift >= 0; shift -= 8) {
            entries.push_back(static_cast<char>(field >> shift));
        }
        entries.push_back(static_cast<char>(generation));
    };
    entry(0, 0, 255);
    entry(1, static_cast<uint32_t>(one), 0);
    entry(1, static_cast<uint32_t>(two), 0);
    out += "2 0 obj\n<< /Type /XRef /Size 3 /W [1 4 1] /Root 1 0 R /Length " +
           std::to_string(entries.size()) + " >>\nstream\n" + entries + "\nendstream\nendobj\n";
    out += "startxref\n" + std::to_string(two) + "\n%%EOF\n";
    return out;
}

inline std::shared_ptr<const pdf::Document> load_strict(std::string_view bytes) {
    auto loaded = pdf::load(bytes, pdf::LoadOptions{});
    if (!loaded) {
        ADD_FAILURE() << "fixture does not load: " << loaded.error().text;
        return nullptr;
    }
    return *loaded;
}

}  // namespace dorv::testing
