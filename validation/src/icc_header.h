// The start of an ICC profile header and the PDF/A tests on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/pdf/object.h"

namespace dorv::icc_header {

// Signatures keep each byte as one character (U+0000 to U+00FF), trailing
// blanks included, so a byte above 127 makes the text longer than four bytes
// and no four-character comparison matches it.
struct IccHeader {
    std::string device_class;   // bytes 12 to 15
    std::string color_space;    // bytes 16 to 19
    uint8_t version_major = 0;  // byte 8
    uint8_t version_minor = 0;  // high four bits of byte 9

    // Nothing for fewer than 20 bytes; no magic number, size or version check.
    static std::optional<IccHeader> parse(std::string_view bytes);

    bool conforms_to_pdfa_1_input_profile() const;
    bool conforms_to_pdfa_2_input_profile() const;
    bool conforms_to_pdfa_1_output_intent() const;
    bool conforms_to_pdfa_2_output_intent() const;

    friend bool operator==(const IccHeader&, const IccHeader&) = default;
};

// What decoding one ICC profile stream with its filters gave, within the decoded
// size limit (a profile beyond it ends the validation): the header of the bytes
// (nothing when too short), or the decoder's error text.
struct IccProfileDecode {
    std::optional<IccHeader> header;
    std::optional<std::string> error;
};

// The profile streams one validation has decoded, so that a stream that is both
// an output intent's profile and a colour space's is decoded once. The keys
// point into the loaded document.
using IccProfileDecodes = std::unordered_map<const pdf::Stream*, IccProfileDecode>;

}  // namespace dorv::icc_header
