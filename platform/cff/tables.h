// Fixed data of the Compact Font Format: the standard strings (SIDs 0 to 390),
// the predefined charsets and the predefined encodings as SIDs (0 for no glyph).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace dorv::cff {

inline constexpr std::size_t kStandardStringCount = 391;
inline constexpr std::size_t kIsoAdobeCharsetSize = 229;  // glyph id i has SID i
inline constexpr std::size_t kExpertCharsetSize = 166;
inline constexpr std::size_t kExpertSubsetCharsetSize = 87;

extern const std::array<std::string_view, kStandardStringCount> kStandardStrings;
extern const std::array<std::uint16_t, kExpertCharsetSize> kExpertCharset;
extern const std::array<std::uint16_t, kExpertSubsetCharsetSize> kExpertSubsetCharset;
extern const std::array<std::uint16_t, 256> kStandardEncoding;
extern const std::array<std::uint16_t, 256> kExpertEncoding;

}  // namespace dorv::cff
