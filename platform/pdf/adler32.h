// Adler-32 as zlib defines it, with a vector path where the processor has one:
// Flate streams are checked against it once their output is complete.
#pragma once

#include <cstdint>
#include <string_view>

namespace dorv::pdf {

// The Adler-32 of `bytes`, continuing from `adler` (1 for a fresh checksum).
uint32_t adler32(uint32_t adler, std::string_view bytes);

}  // namespace dorv::pdf
