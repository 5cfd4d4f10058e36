// Compares the Flate decoder with zlib's inflate() and traps on any difference: the
// status, and on Ok the output.
//
// The first byte chooses the mode and the cap. Even: the rest is the stream itself.
// Odd: the rest holds zlib settings, a few mutations and plain data; the data is
// deflated with those settings (so that coverage reaches deep into valid streams),
// then mutated (bits flipped, bytes set, inserted or erased, the stream cut).
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/inflate.h"
#include "platform/pdf/tests/reference_inflate.h"

namespace {

using dorv::pdf::DecodeStatus;

constexpr uint64_t kNoCap = ~uint64_t{0};

class Reader {
  public:
    explicit Reader(std::string_view in) : in_(in) {}
    uint8_t byte() {
        if (in_.empty()) {
            return 0;
        }
        const auto b = static_cast<uint8_t>(in_[0]);
        in_.remove_prefix(1);
        return b;
    }
    uint16_t u16() { return static_cast<uint16_t>(byte() << 8 | byte()); }
    std::string_view rest() const { return in_; }

  private:
    std::string_view in_;
};

std::string compress(std::string_view data, int level, int window, int memory, int strategy,
                     int flush, size_t every) {
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, window, memory, strategy) != Z_OK) {
        return {};
    }
    std::string out;
    std::string room(65536, '\0');
    auto run = [&](int mode) {
        do {
            zs.next_out = reinterpret_cast<Bytef*>(room.data());
            zs.avail_out = static_cast<uInt>(room.size());
            deflate(&zs, mode);
            out.append(room.data(), room.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    };
    for (size_t at = 0; at < data.size(); at += every) {
        const std::string_view part = data.substr(at, every);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        zs.avail_in = static_cast<uInt>(part.size());
        run(flush);
    }
    run(Z_FINISH);
    deflateEnd(&zs);
    return out;
}

// Settings, mutations and data from the input: deflated, then mutated.
std::string made_stream(Reader& r) {
    static constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE,
                                          Z_FIXED};
    static constexpr int kFlushes[] = {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_BLOCK,
                                       Z_PARTIAL_FLUSH};
    const int level = r.byte() % 10;
    const int strategy = kStrategies[r.byte() % 5];
    const int window = 9 + r.byte() % 7;
    const int memory = 1 + r.byte() % 9;
    const uint8_t f = r.byte();
    const int flush = kFlushes[f % 5];
    // Flushes every so many bytes of data, no more than about a thousand times.
    size_t every = 1 + size_t{f / 5u} * 61;
    const uint8_t repeat = r.byte();
    struct Mutation {
        uint8_t kind;
        uint16_t at;
    };
    std::vector<Mutation> mutations(r.byte() % 5);
    for (Mutation& m : mutations) {
        m.kind = r.byte();
        m.at = r.u16();
    }
    // The data, repeated for long outputs up to about a megabyte.
    const std::string_view data = r.rest();
    std::string plain(data);
    for (int i = repeat % 16; i > 0 && plain.size() + data.size() <= (1u << 20); --i) {
        plain += data;
    }
    every = std::max(every, plain.size() / 1024);
    std::string stream = compress(plain, level, window, memory, strategy, flush, every);
    for (const Mutation& m : mutations) {
        if (stream.empty()) {
            break;
        }
        // Half of the positions fall in the first bytes, where the headers are.
        const size_t at =
            (m.kind & 8) ? m.at % std::min<size_t>(stream.size(), 64) : m.at % stream.size();
        switch (m.kind & 7) {
            case 0:
            case 1:
            case 2:
                stream[at] = static_cast<char>(stream[at] ^ (1 << (m.kind >> 5)));
                break;
            case 3:
                stream[at] = static_cast<char>(m.kind);
                break;
            case 4:
                stream.resize(at);
                break;
            case 5:
                stream.insert(at, 1 + (m.kind >> 6), static_cast<char>(m.at));
                break;
            default:
                stream.erase(at, 1 + (m.kind >> 6));
                break;
        }
    }
    return stream;
}

void compare(std::string_view in, uint64_t cap, std::string_view prefix) {
    std::string want(prefix), got(prefix);
    const DecodeStatus want_status = dorv::pdf::reference_inflate(in, cap, want);
    const DecodeStatus got_status = dorv::pdf::decode_flate(in, cap, got);
    if (got_status != want_status || (want_status == DecodeStatus::Ok && got != want)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t mode = data[0];
    Reader r(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    const std::string made = (mode & 1) ? made_stream(r) : std::string();
    // The stream in a buffer of its own size, so that any read past its end is caught.
    const std::string_view source = (mode & 1) ? std::string_view(made) : r.rest();
    const std::unique_ptr<char[]> buffer(new char[std::max<size_t>(source.size(), 1)]);
    std::memcpy(buffer.get(), source.data(), source.size());
    const std::string_view in(buffer.get(), source.size());

    // The cap: none, small, or around the output's size; the output appended to
    // earlier bytes (which count against the cap) or not.
    const std::string_view prefix = (mode & 0x80) ? "earlier output" : "";
    const unsigned v = (mode >> 3) & 15;
    switch ((mode >> 1) & 3) {
        case 0:
            compare(in, kNoCap, prefix);
            break;
        case 1:
            compare(in, uint64_t{v} * v * 37, prefix);
            break;
        default: {
            std::string full;
            const DecodeStatus status = dorv::pdf::reference_inflate(in, kNoCap, full);
            const uint64_t n = prefix.size() + full.size();
            const uint64_t cap = ((mode >> 1) & 3) == 2 ? n + (v & 3) - std::min<uint64_t>(n, 2)
                                                        : prefix.size() + full.size() / (v + 2);
            compare(in, cap, prefix);
            if (status == DecodeStatus::Ok) {
                compare(in, kNoCap, prefix);
            }
            break;
        }
    }
    return 0;
}
