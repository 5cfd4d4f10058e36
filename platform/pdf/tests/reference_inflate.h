// The Flate decoder as zlib's inflate() does it, kept as the oracle our own decoder is
// compared against (unit tests and the inflate fuzz target): same contract as
// decode_flate, every decision left to zlib, including the checksum.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pdf/filters.h"

namespace dorv::pdf {

// Inflates `in`, appending to `out`. Ok: the stream ended with a matching checksum,
// or the input ran out first (what was decoded is kept). CapExceeded: `out`, with
// what it held before, passed `cap` bytes before the stream ended or failed.
// Failed: anything zlib rejects. Only on Ok is `out` meaningful.
inline DecodeStatus reference_inflate(std::string_view in, uint64_t cap, std::string& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        return DecodeStatus::Failed;
    }
    // A fixed window of output at a time: zlib's results do not depend on where its
    // output buffer ends, and the cap is checked after every call.
    std::string chunk(64 * 1024, '\0');
    uint64_t produced = out.size();
    std::string_view rest = in;
    DecodeStatus status = DecodeStatus::Ok;
    for (;;) {
        if (zs.avail_in == 0 && !rest.empty()) {
            // zlib counts input in 32 bits: very large inputs go in pieces.
            const size_t n = std::min<size_t>(rest.size(), size_t{1} << 30);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
            zs.avail_in = static_cast<uInt>(n);
            rest.remove_prefix(n);
        }
        zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
        zs.avail_out = static_cast<uInt>(chunk.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const size_t n = chunk.size() - zs.avail_out;
        produced += n;
        if (produced > cap) {
            status = DecodeStatus::CapExceeded;
            break;
        }
        out.append(chunk.data(), n);
        if (rc == Z_STREAM_END) {
            break;
        }
        if (rc == Z_BUF_ERROR) {
            // No progress with room left for output: the input ran out before the
            // stream ended, a truncated stream.
            break;
        }
        if (rc != Z_OK) {
            // Z_DATA_ERROR (invalid data, checksum mismatch), Z_NEED_DICT (a preset
            // dictionary), Z_MEM_ERROR.
            status = DecodeStatus::Failed;
            break;
        }
    }
    inflateEnd(&zs);
    return status;
}

}  // namespace dorv::pdf
