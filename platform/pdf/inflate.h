// The Flate filter: a zlib-format stream (RFC 1950 around RFC 1951 DEFLATE data).
#pragma once

#include "platform/pdf/filters.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dorv::pdf {

// Inflates `in`, appending to `out`. Ok: the stream ended with a matching checksum,
// or the input ran out first (a truncated stream keeps what was decoded).
// CapExceeded: `out`, with what it held before, passed `cap` bytes before the
// stream ended or failed. Failed: invalid data or a checksum mismatch. Only on Ok
// is `out` meaningful.
DecodeStatus decode_flate(std::string_view in, uint64_t cap, std::string& out);

}  // namespace dorv::pdf
