// Adler-32 as zlib defines it, with a vector path where the processor has one:
// Flate streams are checked against it once their output is complete. The vector
// path is kept for what inflate_bench's second row shows: zlib's adler32 takes
// about a tenth of the time of our whole decoder over the samples' streams, the
// vector path a seventh of that.
#pragma once

#include <cstdint>
#include <string_view>

namespace dorv::pdf {

// The Adler-32 of `bytes`, continuing from `adler` (1 for a fresh checksum).
uint32_t adler32(uint32_t adler, std::string_view bytes);

}  // namespace dorv::pdf
