#include "platform/pdf/inflate.h"

#include "platform/pdf/adler32.h"

#include <algorithm>
#include <array>
#include <cstring>

// Our own DEFLATE decoder. It takes exactly zlib's decisions (which streams
// fail, and where a truncated stream stops), so that a stream reads the same
// whichever decoder a reader of the report would try, but decodes about twice
// as fast: 64-bit bit buffer refilled eight bytes at a time, one table lookup
// for almost every code, and matches copied a word at a time.

namespace dorv::pdf {

namespace {

constexpr size_t kChunk = 64 * 1024;

// ---- Huffman decoding tables -------------------------------------------------

// A table entry: bits 0-4 the code's length in bits, 5-7 its kind, 8-12 the
// number of extra bits that follow the code (for a subtable pointer: the
// subtable's index bits), 16-31 its value (literal byte, base length or
// distance, code-length symbol, or the subtable's offset).
constexpr uint32_t kSymbol = 0 << 5;  // literal byte, code-length symbol or distance
constexpr uint32_t kLength = 1 << 5;
constexpr uint32_t kEnd = 2 << 5;
constexpr uint32_t kSub = 3 << 5;
constexpr uint32_t kInvalid = 4 << 5;
constexpr uint32_t kKindMask = 7 << 5;

constexpr uint32_t entry(uint32_t kind, unsigned length, unsigned extra, unsigned value) {
    return uint32_t{value} << 16 | uint32_t{extra} << 8 | kind | length;
}
constexpr unsigned code_length(uint32_t e) {
    return e & 31;
}
constexpr unsigned extra_bits(uint32_t e) {
    return (e >> 8) & 31;
}
constexpr unsigned value(uint32_t e) {
    return e >> 16;
}
constexpr uint64_t low_mask(unsigned n) {
    return (uint64_t{1} << n) - 1;
}

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the code-length code.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

enum class CodeKind { CodeLengths, Literals, Distances };

// Index bits of the first-level tables; longer codes continue in subtables.
constexpr unsigned kLiteralRoot = 10, kDistanceRoot = 8, kCodeLengthRoot = 7;
// Room for the first level and every subtable a code zlib accepts can need: a
// subtable of 2^s entries takes at least s + 1 symbols, so with at most 286
// literal/length and 30 distance symbols the subtables fill at most 1,536 and
// 512 entries.
constexpr size_t kLiteralTable = (size_t{1} << kLiteralRoot) + 1536;
constexpr size_t kDistanceTable = (size_t{1} << kDistanceRoot) + 512;
constexpr size_t kCodeLengthTable = size_t{1} << kCodeLengthRoot;

uint32_t symbol_entry(CodeKind kind, unsigned symbol, unsigned length) {
    switch (kind) {
        case CodeKind::CodeLengths:
            return entry(kSymbol, length, 0, symbol);
        case CodeKind::Literals:
            if (symbol < 256)
                return entry(kSymbol, length, 0, symbol);
            if (symbol == 256)
                return entry(kEnd, length, 0, 0);
            if (symbol < 286)
                return entry(kLength, length, kLengthExtra[symbol - 257],
                             kLengthBase[symbol - 257]);
            break;  // 286 and 287 exist only in the fixed code, and are not valid there
        case CodeKind::Distances:
            if (symbol < 30)
                return entry(kSymbol, length, kDistanceExtra[symbol], kDistanceBase[symbol]);
            break;  // 30 and 31: as for 286 and 287
    }
    return entry(kInvalid, length, 0, 0);
}

constexpr auto kReversedBytes = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned r = 0;
        for (unsigned i = 0; i < 8; ++i)
            r |= ((b >> i) & 1) << (7 - i);
        table[b] = static_cast<uint8_t>(r);
    }
    return table;
}();

// The `length` low bits of `code` in reverse order (length at most 16).
unsigned reverse_bits(unsigned code, unsigned length) {
    const unsigned reversed =
        unsigned{kReversedBytes[code & 0xFF]} << 8 | kReversedBytes[(code >> 8) & 0xFF];
    return reversed >> (16 - length);
}

// Builds the decoding table of the code with `lengths[0..count)` into `table`
// (`root` index bits, `capacity` entries). False for a set of lengths zlib
// refuses: over-subscribed, or incomplete where only a single one-bit
// literal/length or distance code may be incomplete. A code without symbols is
// accepted as zlib accepts it: its "codes" are one bit long, invalid for
// literals and distances, and length 0 for the code-length code.
bool build_table(const uint8_t* lengths, unsigned count, CodeKind kind, unsigned root,
                 uint32_t* table, size_t capacity) {
    unsigned per_length[16] = {};
    for (unsigned s = 0; s < count; ++s)
        ++per_length[lengths[s]];
    unsigned longest = 15;
    while (longest > 0 && per_length[longest] == 0)
        --longest;
    const size_t root_size = size_t{1} << root;
    if (longest == 0) {
        std::fill_n(
            table, root_size,
            kind == CodeKind::CodeLengths ? entry(kSymbol, 1, 0, 0) : entry(kInvalid, 1, 0, 0));
        return true;
    }
    int left = 1;
    for (unsigned length = 1; length <= 15; ++length) {
        left = 2 * left - static_cast<int>(per_length[length]);
        if (left < 0)
            return false;
    }
    if (left > 0) {
        if (kind == CodeKind::CodeLengths || longest != 1)
            return false;
        // One one-bit code: the other bit is an invalid code of one bit.
        std::fill_n(table, root_size, entry(kInvalid, 1, 0, 0));
    }
    // The symbols in canonical order: by length, then by symbol.
    unsigned offset[16];
    offset[1] = 0;
    for (unsigned length = 1; length < 15; ++length)
        offset[length + 1] = offset[length] + per_length[length];
    uint16_t sorted[288];
    for (unsigned s = 0; s < count; ++s) {
        if (lengths[s] != 0)
            sorted[offset[lengths[s]]++] = static_cast<uint16_t>(s);
    }
    const unsigned symbols = count - per_length[0];
    unsigned remaining[16];
    std::copy(per_length, per_length + 16, remaining);
    unsigned code = 0, previous = lengths[sorted[0]];
    size_t next_subtable = root_size, sub_base = 0;
    unsigned sub_bits = 0, sub_prefix = ~0u;
    for (unsigned i = 0; i < symbols; ++i) {
        const unsigned symbol = sorted[i], length = lengths[symbol];
        code <<= length - previous;
        previous = length;
        const uint32_t e = symbol_entry(kind, symbol, length);
        if (length <= root) {
            for (size_t j = reverse_bits(code, length); j < root_size; j += size_t{1} << length)
                table[j] = e;
        } else {
            const unsigned low = length - root;
            const unsigned prefix = reverse_bits(code >> low, root);
            if (prefix != sub_prefix) {
                // A new subtable, as deep as the longest code that shares the prefix:
                // the codes still to place fill its room from the shortest up.
                unsigned bits = low;
                int room = 1 << bits;
                while (bits + root < longest) {
                    room -= static_cast<int>(remaining[bits + root]);
                    if (room <= 0)
                        break;
                    ++bits;
                    room <<= 1;
                }
                if (next_subtable + (size_t{1} << bits) > capacity)
                    return false;  // not reachable for a code that passed the checks above
                sub_base = next_subtable;
                sub_bits = bits;
                sub_prefix = prefix;
                next_subtable += size_t{1} << bits;
                table[prefix] = entry(kSub, root, bits, static_cast<unsigned>(sub_base));
            }
            const size_t sub_size = size_t{1} << sub_bits;
            for (size_t j = reverse_bits(code & static_cast<unsigned>(low_mask(low)), low);
                 j < sub_size; j += size_t{1} << low)
                table[sub_base + j] = e;
        }
        --remaining[length];
        ++code;
    }
    return true;
}

// The entry of the code at the start of `bits`: the first-level entry, or for a
// longer code the subtable entry it points to. Bits past the end of the input may
// be anything; the caller checks the entry's length against the bits it has.
inline uint32_t lookup(const uint32_t* table, unsigned root, uint64_t bits) {
    const uint32_t e = table[bits & low_mask(root)];
    if ((e & kKindMask) != kSub)
        return e;
    return table[value(e) + ((bits >> root) & low_mask(extra_bits(e)))];
}

struct FixedTables {
    uint32_t literals[size_t{1} << kLiteralRoot];
    uint32_t distances[size_t{1} << kDistanceRoot];
};

const FixedTables& fixed_tables() {
    static const FixedTables tables = [] {
        FixedTables t;
        uint8_t lengths[288];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        build_table(lengths, 288, CodeKind::Literals, kLiteralRoot, t.literals,
                    std::size(t.literals));
        std::fill(lengths, lengths + 32, 5);
        build_table(lengths, 32, CodeKind::Distances, kDistanceRoot, t.distances,
                    std::size(t.distances));
        return t;
    }();
    return tables;
}

// ---- The decoder -------------------------------------------------------------

enum class Step { Next, BlockEnd, Truncated, Failed, Full };

// The fast loop runs while it can neither run out of input nor of output room.
// Between two checks of the input come three refills at most (before a code,
// after literals, and the look-ahead after a match), each reading eight bytes and
// moving on at most seven; the output takes two literals and a match of 258
// bytes, copied eight at a time.
constexpr size_t kFastInput = 2 * 7 + 8;
constexpr size_t kFastRoom = 2 + 258 + 8;

class Inflater {
  public:
    Inflater(std::string_view in, uint64_t cap, std::string& out)
        : in_(reinterpret_cast<const uint8_t*>(in.data())),
          in_end_(in_ + in.size()),
          in_size_(in.size()),
          out_(out),
          first_(out.size()),
          used_(out.size()),
          cap_(cap),
          limit_(cap == UINT64_MAX ? cap : cap + 1) {}

    DecodeStatus run() {
        const Step step = stream();
        out_.resize(used_);
        // Output past the cap decides, whatever came after it.
        if (used_ > cap_)
            return DecodeStatus::CapExceeded;
        return step == Step::Failed ? DecodeStatus::Failed : DecodeStatus::Ok;
    }

  private:
    Step stream() {
        if (!need(16))
            return Step::Truncated;
        const auto header = static_cast<unsigned>(take(16));
        const unsigned cmf = header & 0xFF, flags = header >> 8;
        if ((cmf << 8 | flags) % 31 != 0 || (cmf & 15) != 8 || (cmf >> 4) > 7)
            return Step::Failed;
        if ((flags & 0x20) != 0)  // a preset dictionary, which no stream can supply
            return need(32) ? Step::Failed : Step::Truncated;
        for (bool last = false; !last;) {
            if (!need(3))
                return Step::Truncated;
            last = take(1) != 0;
            Step step = Step::Failed;
            switch (take(2)) {
                case 0:
                    step = stored();
                    break;
                case 1:
                    step = codes(fixed_tables().literals, fixed_tables().distances);
                    break;
                case 2:
                    step = dynamic();
                    break;
                default:
                    break;
            }
            if (step != Step::BlockEnd)
                return step;
        }
        // The Adler-32 of the output, big-endian, from the next byte boundary.
        unread_whole_bytes();
        if (in_end_ - in_ < 4)
            return Step::Truncated;
        const uint32_t expected = uint32_t{in_[0]} << 24 | uint32_t{in_[1]} << 16 |
                                  uint32_t{in_[2]} << 8 | uint32_t{in_[3]};
        const std::string_view output(out_.data() + first_, used_ - first_);
        return adler32(1, output) == expected ? Step::BlockEnd : Step::Failed;
    }

    // -- bits, least significant first --

    // Whether `n` (at most 32) bits are there, reading bytes as needed.
    bool need(unsigned n) {
        while (bit_count_ < n) {
            if (in_ == in_end_)
                return false;
            bits_ |= uint64_t{*in_++} << bit_count_;
            bit_count_ += 8;
        }
        return true;
    }
    uint64_t take(unsigned n) {
        const uint64_t v = bits_ & low_mask(n);
        bits_ >>= n;
        bit_count_ -= n;
        return v;
    }
    // Drops the bits up to the byte boundary and gives back the whole bytes the
    // bit buffer holds, so that `in_` is where the next byte-aligned data starts.
    void unread_whole_bytes() {
        take(bit_count_ & 7);
        in_ -= bit_count_ >> 3;
        bits_ = 0;
        bit_count_ = 0;
    }

    // Decodes one code of `table` into `e` once all its bits are there; false if
    // the input ends first.
    bool decode(const uint32_t* table, unsigned root, uint32_t& e) {
        for (;;) {
            e = lookup(table, root, bits_);
            if (code_length(e) <= bit_count_)
                return true;
            if (in_ == in_end_)
                return false;
            bits_ |= uint64_t{*in_++} << bit_count_;
            bit_count_ += 8;
        }
    }

    // -- output --

    // Makes room past `used_` unless the output is at its limit (one byte past the
    // cap): the string grows geometrically but is resized a chunk at a time, so
    // that zero-filling stays in the cache and never touches pages the output
    // does not reach.
    bool grow() {
        if (used_ >= limit_ || out_.size() >= limit_)
            return false;
        if (out_.capacity() - used_ < 4096) {
            const uint64_t wanted =
                std::max<uint64_t>({uint64_t{used_} * 2, 4096, uint64_t{in_size_} * 4});
            out_.reserve(static_cast<size_t>(std::min<uint64_t>(wanted, limit_)));
        }
        out_.resize(static_cast<size_t>(
            std::min<uint64_t>({out_.capacity(), uint64_t{used_} + kChunk, limit_})));
        return true;
    }

    // -- blocks --

    Step stored() {
        unread_whole_bytes();
        if (in_end_ - in_ < 4) {
            in_ = in_end_;
            return Step::Truncated;
        }
        size_t length = in_[0] | in_[1] << 8;
        const unsigned complement = in_[2] | in_[3] << 8;
        in_ += 4;
        if (length != (complement ^ 0xFFFF))
            return Step::Failed;
        while (length > 0) {
            if (in_ == in_end_)
                return Step::Truncated;
            if (used_ == out_.size() && !grow())
                return Step::Full;
            const size_t n =
                std::min({length, static_cast<size_t>(in_end_ - in_), out_.size() - used_});
            std::memcpy(out_.data() + used_, in_, n);
            used_ += n;
            in_ += n;
            length -= n;
        }
        return Step::BlockEnd;
    }

    Step dynamic() {
        if (!need(14))
            return Step::Truncated;
        const unsigned literals = static_cast<unsigned>(take(5)) + 257;
        const unsigned distances = static_cast<unsigned>(take(5)) + 1;
        const unsigned code_lengths = static_cast<unsigned>(take(4)) + 4;
        if (literals > 286 || distances > 30)
            return Step::Failed;
        uint8_t lengths[286 + 30] = {};
        for (unsigned i = 0; i < code_lengths; ++i) {
            if (!need(3))
                return Step::Truncated;
            lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(take(3));
        }
        uint32_t code_length_table[kCodeLengthTable];
        if (!build_table(lengths, 19, CodeKind::CodeLengths, kCodeLengthRoot, code_length_table,
                         kCodeLengthTable))
            return Step::Failed;
        std::fill_n(lengths, 19, 0);
        const unsigned total = literals + distances;
        for (unsigned have = 0; have < total;) {
            uint32_t e;
            if (!decode(code_length_table, kCodeLengthRoot, e))
                return Step::Truncated;
            const unsigned symbol = value(e), bits = code_length(e);
            if (symbol < 16) {
                take(bits);
                lengths[have++] = static_cast<uint8_t>(symbol);
                continue;
            }
            const unsigned extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
            if (!need(bits + extra))
                return Step::Truncated;
            take(bits);
            uint8_t repeated = 0;
            if (symbol == 16) {
                if (have == 0)
                    return Step::Failed;
                repeated = lengths[have - 1];
            }
            const unsigned copies = (symbol == 18 ? 11 : 3) + static_cast<unsigned>(take(extra));
            if (have + copies > total)
                return Step::Failed;
            std::fill_n(lengths + have, copies, repeated);
            have += copies;
        }
        if (lengths[256] == 0)  // no end-of-block code
            return Step::Failed;
        if (!build_table(lengths, literals, CodeKind::Literals, kLiteralRoot, literal_table_,
                         kLiteralTable) ||
            !build_table(lengths + literals, distances, CodeKind::Distances, kDistanceRoot,
                         distance_table_, kDistanceTable))
            return Step::Failed;
        return codes(literal_table_, distance_table_);
    }

    // Decodes the codes of one Huffman block up to its end-of-block code.
    Step codes(const uint32_t* literals, const uint32_t* distances) {
        for (;;) {
            if (out_.size() - used_ < kFastRoom && out_.size() < limit_) {
                grow();
                continue;
            }
            Step step;
            if (out_.size() - used_ >= kFastRoom &&
                static_cast<size_t>(in_end_ - in_) >= kFastInput)
                step = fast_codes(literals, distances);
            else
                step = one_code(literals, distances);
            if (step != Step::Next)
                return step;
        }
    }

    // Codes while both the input and the output room last; Next when either runs low.
    Step fast_codes(const uint32_t* literals, const uint32_t* distances) {
        const uint8_t* in = in_;
        const uint8_t* const in_last = in_end_ - kFastInput;
        uint64_t bits = bits_;
        unsigned count = bit_count_;
        char* const start = out_.data() + first_;
        char* out = out_.data() + used_;
        char* const out_last = out_.data() + out_.size() - kFastRoom;
        Step step = Step::Next;
        // Refills to at least 56 bits: enough for a length, a distance and their extra
        // bits. The top bits past `count` already hold the next byte's low bits, so
        // later reads of that byte agree with them, and the bits below `count` stay.
        const auto refill = [&] {
            uint64_t word;
            std::memcpy(&word, in, 8);
            bits |= word << count;
            in += (63 - count) >> 3;
            count |= 56;
        };
        const auto literal_entry = [&] { return lookup(literals, kLiteralRoot, bits); };
        const auto put_literal = [&](uint32_t e) {
            bits >>= code_length(e);
            count -= code_length(e);
            *out++ = static_cast<char>(value(e));
        };
        uint32_t e = 0;
        bool looked_up = false;  // `e` is the next code's entry already
        while (in <= in_last && out <= out_last) {
            if (!looked_up) {
                refill();
                e = literal_entry();
            }
            looked_up = false;
            if ((e & kKindMask) == kSymbol) {
                // Runs of literals are common: three take at most 45 of the 56 bits.
                put_literal(e);
                e = literal_entry();
                if ((e & kKindMask) == kSymbol) {
                    put_literal(e);
                    e = literal_entry();
                    if ((e & kKindMask) == kSymbol) {
                        put_literal(e);
                        continue;
                    }
                }
                refill();
            }
            bits >>= code_length(e);
            count -= code_length(e);
            const uint32_t kind = e & kKindMask;
            if (kind != kLength) {
                step = kind == kEnd ? Step::BlockEnd : Step::Failed;
                break;
            }
            const unsigned length =
                value(e) + static_cast<unsigned>(bits & low_mask(extra_bits(e)));
            bits >>= extra_bits(e);
            count -= extra_bits(e);
            const uint32_t d = lookup(distances, kDistanceRoot, bits);
            if ((d & kKindMask) != kSymbol) {
                step = Step::Failed;
                break;
            }
            bits >>= code_length(d);
            count -= code_length(d);
            const size_t distance = value(d) + static_cast<size_t>(bits & low_mask(extra_bits(d)));
            bits >>= extra_bits(d);
            count -= extra_bits(d);
            if (distance > static_cast<size_t>(out - start)) {
                step = Step::Failed;
                break;
            }
            // The next code's lookup goes before the copy, which hides its latency.
            refill();
            e = literal_entry();
            looked_up = true;
            copy_match(out, distance, length);
            out += length;
        }
        in_ = in;
        bits_ = bits;
        bit_count_ = count;
        used_ = static_cast<size_t>(out - out_.data());
        return step;
    }

    // Copies `length` bytes from `distance` back; may write up to 7 bytes past
    // the copy (inside the room the fast loop keeps).
    static void copy_match(char* out, size_t distance, unsigned length) {
        const char* from = out - distance;
        if (distance >= 8) {
            char* const end = out + length;
            do {
                uint64_t word;
                std::memcpy(&word, from, 8);
                std::memcpy(out, &word, 8);
                from += 8;
                out += 8;
            } while (out < end);
        } else if (distance == 1) {
            std::memset(out, *from, length);
        } else {
            for (unsigned i = 0; i < length; ++i)
                out[i] = from[i];
        }
    }

    // One code with every check made bit by bit: near the end of the input or of
    // the output room.
    Step one_code(const uint32_t* literals, const uint32_t* distances) {
        uint32_t e;
        if (!decode(literals, kLiteralRoot, e))
            return Step::Truncated;
        const uint32_t kind = e & kKindMask;
        if (kind == kEnd) {
            take(code_length(e));
            return Step::BlockEnd;
        }
        if (kind == kInvalid)
            return Step::Failed;
        take(code_length(e));
        if (kind == kSymbol) {
            if (used_ == out_.size() && !grow())
                return Step::Full;
            out_[used_++] = static_cast<char>(value(e));
            return Step::Next;
        }
        if (!need(extra_bits(e)))
            return Step::Truncated;
        const size_t length = value(e) + static_cast<size_t>(take(extra_bits(e)));
        uint32_t d;
        if (!decode(distances, kDistanceRoot, d))
            return Step::Truncated;
        if ((d & kKindMask) != kSymbol)
            return Step::Failed;
        take(code_length(d));
        if (!need(extra_bits(d)))
            return Step::Truncated;
        const size_t distance = value(d) + static_cast<size_t>(take(extra_bits(d)));
        if (distance > used_ - first_)
            return Step::Failed;
        for (size_t i = 0; i < length; ++i) {
            if (used_ == out_.size() && !grow())
                return Step::Full;
            out_[used_] = out_[used_ - distance];
            ++used_;
        }
        return Step::Next;
    }

    const uint8_t* in_;
    const uint8_t* const in_end_;
    const size_t in_size_;
    uint64_t bits_ = 0;
    unsigned bit_count_ = 0;
    std::string& out_;
    const size_t first_;
    size_t used_;
    const uint64_t cap_;
    const uint64_t limit_;
    uint32_t literal_table_[kLiteralTable];
    uint32_t distance_table_[kDistanceTable];
};

}  // namespace

DecodeStatus decode_flate(std::string_view in, uint64_t cap, std::string& out) {
    return Inflater(in, cap, out).run();
}

}  // namespace dorv::pdf
