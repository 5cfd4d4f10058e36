/*
 * Reads the device class, colour space and version from the first 20 bytes of an ICC profile, and
 * checks them against fixed signature lists for PDF/A input profiles and output intents. `parse`
 * builds the header once, and the four tests only read its fields. The PDF/A-1 tests accept major
 * versions up to 2, and the PDF/A-2 tests accept up to 4.
 */
#include "icc_header.h"

#include <algorithm>
#include <array>

#include "text.h"

namespace dorv::icc_header {

namespace {

// Input profiles accept more classes and spaces than output intents; Lab is listed only for input.
constexpr std::array<std::string_view, 4> kInputClasses = {"scnr", "mntr", "prtr", "spac"};
constexpr std::array<std::string_view, 4> kInputSpaces = {"RGB ", "CMYK", "GRAY", "Lab "};
constexpr std::array<std::string_view, 2> kOutputClasses = {"prtr", "mntr"};
constexpr std::array<std::string_view, 3> kOutputSpaces = {"RGB ", "CMYK", "GRAY"};

template <std::size_t N>
bool one_of(const std::string& text, const std::array<std::string_view, N>& options) {
    // Compares whole strings, so a signature lengthened by a byte above 127 matches no entry.
    return std::find(options.begin(), options.end(), text) != options.end();
}

}  // namespace

std::optional<IccHeader> IccHeader::parse(std::string_view bytes) {
    // The colour space occupies bytes 16 to 19, so 20 bytes is the least that can be read.
    if (bytes.size() < 20) return std::nullopt;
    IccHeader header;
    header.device_class = model::signature(bytes.substr(12, 4));
    header.color_space = model::signature(bytes.substr(16, 4));
    header.version_major = static_cast<uint8_t>(bytes[8]);
    // Example: a byte of 0x43 gives a minor version of 4; the low four bits are dropped.
    header.version_minor = static_cast<uint8_t>(static_cast<uint8_t>(bytes[9]) >> 4);
    return header;
}

bool IccHeader::conforms_to_pdfa_1_input_profile() const {
    return one_of(device_class, kInputClasses) && one_of(color_space, kInputSpaces) &&
           version_major < 3;
}

bool IccHeader::conforms_to_pdfa_2_input_profile() const {
    return one_of(device_class, kInputClasses) && one_of(color_space, kInputSpaces) &&
           version_major < 5;
}

bool IccHeader::conforms_to_pdfa_1_output_intent() const {
    return one_of(device_class, kOutputClasses) && one_of(color_space, kOutputSpaces) &&
           version_major < 3;
}

bool IccHeader::conforms_to_pdfa_2_output_intent() const {
    return one_of(device_class, kOutputClasses) && one_of(color_space, kOutputSpaces) &&
           version_major < 5;
}

}  // namespace dorv::icc_header
