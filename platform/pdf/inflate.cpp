#include "platform/pdf/inflate.h"

#include "platform/pdf/adler32.h"

#include <algorithm>

#include <zlib.h>

namespace dorv::pdf {

namespace {

constexpr size_t kChunk = 64 * 1024;

}  // namespace

DecodeStatus decode_flate(std::string_view in, uint64_t cap, std::string& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        return DecodeStatus::Failed;
    }
    // zlib's own checksum runs a byte at a time; the stream's Adler-32 is checked
    // below, once, over the whole output instead.
    inflateValidate(&zs, 0);
    // Inflates straight into `out`, which grows geometrically up to one byte past the cap:
    // that byte, once written, tells a stream longer than the cap.
    const uint64_t limit = cap == UINT64_MAX ? cap : cap + 1;
    size_t used = out.size();
    const size_t first = used;  // where this stream's output begins
    std::string_view rest = in;
    DecodeStatus status = DecodeStatus::Ok;
    for (;;) {
        if (zs.avail_in == 0 && !rest.empty()) {
            // zlib counts input in 32 bits: feed very large inputs in pieces.
            size_t n = std::min<size_t>(rest.size(), size_t{1} << 30);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
            zs.avail_in = static_cast<uInt>(n);
            rest.remove_prefix(n);
        }
        if (used == out.size()) {
            if (used >= limit) {
                status = DecodeStatus::CapExceeded;
                break;
            }
            if (out.capacity() - used < 4096) {
                // About what the input inflates to at first, then doubling, as appends
                // would grow it.
                const uint64_t wanted =
                    std::max<uint64_t>({uint64_t{used} * 2, 4096, uint64_t{in.size()} * 4});
                out.reserve(static_cast<size_t>(std::min<uint64_t>(wanted, limit)));
            }
            // The reserved room goes to zlib a chunk at a time: resizing zero-fills, and a
            // chunk is filled while it is still in the cache, where filling all the room at
            // once would also write (and fault in) pages the output may never reach.
            out.resize(static_cast<size_t>(
                std::min<uint64_t>({out.capacity(), uint64_t{used} + kChunk, limit})));
        }
        const size_t room = std::min<size_t>(out.size() - used, size_t{1} << 30);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        zs.avail_out = static_cast<uInt>(room);
        int rc = inflate(&zs, Z_NO_FLUSH);
        used += room - zs.avail_out;
        if (used > cap) {
            status = DecodeStatus::CapExceeded;
            break;
        }
        if (rc == Z_STREAM_END) {
            // The stream's last four bytes, just read, are the checksum of its output
            // (big-endian); a mismatch fails the stream as zlib would.
            const size_t consumed = in.size() - rest.size() - zs.avail_in;
            const auto* check = reinterpret_cast<const uint8_t*>(in.data() + consumed - 4);
            const uint32_t expected = uint32_t{check[0]} << 24 | uint32_t{check[1]} << 16 |
                                      uint32_t{check[2]} << 8 | uint32_t{check[3]};
            if (adler32(1, std::string_view(out.data() + first, used - first)) != expected)
                status = DecodeStatus::Failed;
            break;
        }
        if (rc == Z_BUF_ERROR) {
            // Z_BUF_ERROR: the input ran out before the end of the stream; a
            // truncated stream keeps what was decoded.
            break;
        }
        if (rc != Z_OK) {
            status = DecodeStatus::Failed;
            break;
        }
    }
    inflateEnd(&zs);
    out.resize(used);
    return status;
}

}  // namespace dorv::pdf
