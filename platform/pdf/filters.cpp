/*
 * Decodes PDF stream filter chains. decode_filters looks each step's name up in a table, runs the
 * matching decoder on the previous step's output (or on the stored bytes for the first step), and
 * applies a PNG or TIFF predictor after Flate, LZW and Brotli steps. Every decoder here writes
 * through a CappedOutput, so each stage's output is bounded by the same cap, and an oversized
 * result reports CapExceeded instead of growing. Crypt steps are passed over, and an image filter
 * ends the chain with the bytes decoded so far. An unknown name or any failing step fails the
 * whole chain with no data. canonical_filter_name maps abbreviations to full names through the
 * same table.
 */
#include "platform/pdf/filters.h"

#include "platform/pdf/inflate.h"
#include "platform/pdf/lex.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>

#include <brotli/decode.h>

namespace dorv::pdf {

namespace {

// Decoders write through this: it refuses to grow the output past the cap, so
// no stage ever holds more than `cap` bytes however much its input claims.
class CappedOutput {
  public:
    // Precondition: out must be no longer than cap when the sink is built. decode_filters hands
    // every step an empty string, and each append keeps it within the cap.
    CappedOutput(std::string& out, uint64_t cap) : out_(out), cap_(cap) {}
    // Comparing n with the room left, rather than out.size() + n with the cap, cannot wrap around.
    // On refusal nothing is written, so out stays at most cap bytes.
    bool append(const char* data, size_t n) {
        if (n > cap_ - out_.size()) {
            return false;
        }
        out_.append(data, n);
        return true;
    }
    bool put(char c) { return append(&c, 1); }
    bool repeat(char c, size_t n) {
        if (n > cap_ - out_.size()) {
            return false;
        }
        out_.append(n, c);
        return true;
    }

  private:
    std::string& out_;
    uint64_t cap_;
};

// Size of Brotli's output buffer. Each decoder call fills at most this much, and the loop copies
// it into the sink.
constexpr size_t kChunk = 64 * 1024;

// ---- Brotli ----------------------------------------------------------------

DecodeStatus decode_brotli(std::string_view in, uint64_t cap, std::string& out) {
    // Null allocators select Brotli's default malloc and free.
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) {
        return DecodeStatus::Failed;
    }
    CappedOutput sink(out, cap);
    std::array<char, kChunk> buffer;
    size_t avail_in = in.size();
    auto next_in = reinterpret_cast<const uint8_t*>(in.data());
    DecodeStatus status = DecodeStatus::Ok;
    for (;;) {
        size_t avail_out = buffer.size();
        auto next_out = reinterpret_cast<uint8_t*>(buffer.data());
        BrotliDecoderResult rc = BrotliDecoderDecompressStream(state, &avail_in, &next_in,
                                                               &avail_out, &next_out, nullptr);
        // Appends before looking at rc, so output from the final call, or from a call that then
        // reports an error, is not lost. A cap overrun takes precedence over any later status.
        if (!sink.append(buffer.data(), buffer.size() - avail_out)) {
            status = DecodeStatus::CapExceeded;
            break;
        }
        // More output is pending because the buffer filled up, so the loop calls again from the
        // same input position.
        if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            continue;
        }
        if (rc == BROTLI_DECODER_RESULT_ERROR) {
            status = DecodeStatus::Failed;
        }
        // SUCCESS, or NEEDS_MORE_INPUT with all input used: a truncated stream
        // keeps the bytes decoded so far, as with Flate.
        break;
    }
    // Every exit from the loop reaches this line, so the state is released on success, on error
    // and on a cap overrun.
    BrotliDecoderDestroyInstance(state);
    return status;
}

// ---- LZW -------------------------------------------------------------------

class LzwDecoder {
  public:
    // Codes 0 to 255 are the single bytes themselves, with no prefix and length 1. Codes 256 and
    // 257 are the clear and end codes and never hold strings.
    LzwDecoder(std::string_view in, bool early_change) : in_(in), early_(early_change ? 1 : 0) {
        for (int i = 0; i < 256; ++i) {
            entries_[i] = {kNoPrefix, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1};
        }
    }

    DecodeStatus run(CappedOutput& sink) {
        reset();
        int prev = -1;
        for (;;) {
            int code = read_code();
            // Running out of bits ends the data just as EOD does, and keeps what was already
            // written.
            if (code < 0 || code == kEod) {
                return DecodeStatus::Ok;
            }
            if (code == kClear) {
                reset();
                prev = -1;
                continue;
            }
            // A code may name any existing entry. It may also name the entry about to be made, but
            // only when a previous code exists; anything higher cannot be decoded. For example,
            // right after a clear next_code_ is 258, so 258 as the first code fails.
            if (code > next_code_ || (code == next_code_ && prev < 0)) {
                return DecodeStatus::Failed;
            }
            if (prev >= 0 && next_code_ < kMaxCodes) {
                // The KwKwK case: code names the entry not yet made, whose string is prev's string
                // plus prev's first byte. Example: codes 65 then 258 add entry 258 as "AA" and
                // emit it. Once 4096 entries exist, nothing more is added and the width stays 12.
                uint8_t first = code == next_code_ ? entries_[prev].first : entries_[code].first;
                add_entry(prev, first);
            }
            if (!emit(code, sink)) {
                return DecodeStatus::CapExceeded;
            }
            prev = code;
        }
    }

  private:
    // Codes are at most 12 bits wide, so 4096 table slots cover every code read_code can return.
    static constexpr int kClear = 256, kEod = 257, kFirstFree = 258, kMaxCodes = 4096;
    static constexpr uint16_t kNoPrefix = 0xFFFF;
    struct Entry {
        uint16_t prefix;
        uint8_t last, first;
        // length counts the whole string, which lets emit write it back to front into scratch_ in
        // a single pass.
        uint16_t length;
    };

    // Clear resets only the counters. Stale entries above 257 are overwritten before they can be
    // named again, because any code above next_code_ is rejected.
    void reset() {
        next_code_ = kFirstFree;
        width_ = 9;
    }

    void add_entry(int prefix, uint8_t last) {
        const Entry& p = entries_[prefix];
        entries_[next_code_] = {static_cast<uint16_t>(prefix), last, p.first,
                                static_cast<uint16_t>(p.length + 1)};
        ++next_code_;
        // The width grows once the next code to assign would no longer fit; with early change it
        // grows one code sooner. Example: without early change the width becomes 10 bits when
        // next_code_ reaches 512; with it, at 511.
        int limit = next_code_ + early_;
        width_ = limit >= 2048 ? 12 : limit >= 1024 ? 11 : limit >= 512 ? 10 : 9;
    }

    // Writes the string of `code`, walking its prefix chain backwards.
    bool emit(int code, CappedOutput& sink) {
        const Entry& e = entries_[code];
        size_t n = e.length;
        for (size_t i = n; i-- > 0;) {
            scratch_[i] = static_cast<char>(entries_[code].last);
            code = entries_[code].prefix;
        }
        return sink.append(scratch_.data(), n);
    }

    int read_code() {
        // Bits are taken most significant first. Only the low bit_count_ bits of bits_ matter (at
        // most 19 are held), so bits shifted out of the 32-bit word are never needed.
        while (bit_count_ < width_) {
            if (pos_ >= in_.size()) {
                return -1;
            }
            bits_ = (bits_ << 8) | static_cast<uint8_t>(in_[pos_++]);
            bit_count_ += 8;
        }
        bit_count_ -= width_;
        return static_cast<int>((bits_ >> bit_count_) & ((1u << width_) - 1));
    }

    std::string_view in_;
    size_t pos_ = 0;
    uint32_t bits_ = 0;
    int bit_count_ = 0;
    int early_;
    int next_code_ = kFirstFree;
    int width_ = 9;
    std::array<Entry, kMaxCodes> entries_{};
    std::array<char, kMaxCodes> scratch_{};
};

DecodeStatus decode_lzw(std::string_view in, int64_t early_change, uint64_t cap, std::string& out) {
    // An /EarlyChange value other than 0 or 1 fails the step.
    if (early_change != 0 && early_change != 1) {
        return DecodeStatus::Failed;
    }
    CappedOutput sink(out, cap);
    // The decoder carries its 4096-entry table and scratch buffer, about 28 KiB, so it is
    // allocated on the heap rather than the stack.
    auto decoder = std::make_unique<LzwDecoder>(in, early_change == 1);
    return decoder->run(sink);
}

// ---- ASCIIHex ----------------------------------------------------------------

DecodeStatus decode_ascii_hex(std::string_view in, uint64_t cap, std::string& out) {
    CappedOutput sink(out, cap);
    // -1 while no digit is pending; otherwise the high nibble of the next byte.
    int high = -1;
    for (char c : in) {
        // '>' ends the data; data without it decodes to its end.
        if (c == '>') {
            break;
        }
        if (lex::is_white(static_cast<unsigned char>(c))) {
            continue;
        }
        // Any character that is neither hex nor white space fails the whole step.
        int v = lex::hex_value(static_cast<unsigned char>(c));
        if (v < 0) {
            return DecodeStatus::Failed;
        }
        if (high < 0) {
            high = v;
            continue;
        }
        if (!sink.put(static_cast<char>(high * 16 + v))) {
            return DecodeStatus::CapExceeded;
        }
        high = -1;
    }
    // An odd final digit stands for its high nibble.
    if (high >= 0 && !sink.put(static_cast<char>(high * 16))) {
        return DecodeStatus::CapExceeded;
    }
    return DecodeStatus::Ok;
}

// ---- ASCII85 -----------------------------------------------------------------

// Writes the first `n` bytes of a group whose `count` digits were given (the
// missing ones are taken as 'u'). False when the group's value overflows.
bool finish_a85_group(const std::array<uint32_t, 5>& digits, int count, std::string& bytes) {
    // Missing digits are padded with 84 ('u'), the highest digit, so the kept bytes come out
    // right. A group of count digits yields count - 1 bytes: two digits give one byte, four give
    // three.
    uint64_t value = 0;
    for (int i = 0; i < 5; ++i) {
        value = value * 85 + (i < count ? digits[i] : 84);
    }
    // Five digits can reach 85^5 - 1, which is above 2^32 - 1; a group over that limit is invalid.
    if (value > 0xFFFFFFFFull) {
        return false;
    }
    bytes.clear();
    // Bytes are taken from the 32-bit value in big-endian order.
    for (int i = 0; i < count - 1; ++i) {
        bytes.push_back(static_cast<char>((value >> (24 - 8 * i)) & 0xFF));
    }
    return true;
}

DecodeStatus decode_ascii85(std::string_view in, uint64_t cap, std::string& out) {
    CappedOutput sink(out, cap);
    std::array<uint32_t, 5> digits{};
    std::string bytes;
    int count = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (lex::is_white(static_cast<unsigned char>(c))) {
            continue;
        }
        if (c == '~') {
            break;  // '~>' ends the data; whatever follows is ignored
        }
        // 'z' stands for four zero bytes only between groups. Inside a group it falls through to
        // the range check and fails, since 'z' lies above 'u'.
        if (c == 'z' && count == 0) {
            if (!sink.repeat('\0', 4)) {
                return DecodeStatus::CapExceeded;
            }
            continue;
        }
        // Valid digits are '!' to 'u', which are the values 0 to 84.
        if (c < '!' || c > 'u') {
            return DecodeStatus::Failed;
        }
        digits[count++] = static_cast<uint32_t>(c - '!');
        if (count < 5) {
            continue;
        }
        if (!finish_a85_group(digits, 5, bytes)) {
            return DecodeStatus::Failed;
        }
        if (!sink.append(bytes.data(), bytes.size())) {
            return DecodeStatus::CapExceeded;
        }
        count = 0;
    }
    if (count == 1) {
        return DecodeStatus::Failed;  // one digit cannot encode any byte
    }
    // A partial final group of 2 to 4 digits is padded and yields 1 to 3 bytes.
    if (count > 1) {
        if (!finish_a85_group(digits, count, bytes)) {
            return DecodeStatus::Failed;
        }
        if (!sink.append(bytes.data(), bytes.size())) {
            return DecodeStatus::CapExceeded;
        }
    }
    return DecodeStatus::Ok;
}

// ---- RunLength -----------------------------------------------------------------

DecodeStatus decode_run_length(std::string_view in, uint64_t cap, std::string& out) {
    CappedOutput sink(out, cap);
    size_t i = 0;
    while (i < in.size()) {
        // A length byte of 0 to 127 copies the next length + 1 bytes. A byte of 129 to 255 repeats
        // the next byte 257 - length times, and 128 ends the data. Example: 255 gives two copies,
        // 129 gives 128.
        unsigned length = static_cast<uint8_t>(in[i++]);
        if (length == 128) {
            break;  // end of data
        }
        bool ok;
        if (length < 128) {
            // A literal run cut short by the end of the data keeps what is there.
            size_t n = std::min<size_t>(length + 1, in.size() - i);
            ok = sink.append(in.data() + i, n);
            i += n;
        } else {
            // A repeat code with no byte after it ends the data.
            if (i >= in.size()) {
                break;
            }
            ok = sink.repeat(in[i++], 257 - length);
        }
        if (!ok) {
            return DecodeStatus::CapExceeded;
        }
    }
    return DecodeStatus::Ok;
}

// ---- Predictors ----------------------------------------------------------------

struct RowLayout {
    size_t bytes_per_pixel;  // at least 1, as PNG defines it for sub-byte samples
    // Bytes in one row of samples, rounded up to whole bytes, not counting the PNG filter type
    // byte.
    size_t row_bytes;
    int bpc;
    size_t samples_per_row;
    size_t colors;
};

// The ranges accepted for /Colors and /Columns keep every row computation far
// from overflow; real images stay well inside them.
constexpr int64_t kMaxColors = 256;
constexpr int64_t kMaxColumns = int64_t{1} << 24;

// Fails for a /BitsPerComponent other than 1, 2, 4, 8 or 16, and for /Colors or /Columns out of
// range. Example: 3 colors, 8 bits and 100 columns give 3 bytes per pixel and 300 row bytes; 1
// color, 1 bit and 10 columns give 1 and 2.
std::optional<RowLayout> row_layout(const FilterParams& p) {
    int64_t bpc = p.bits_per_component;
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
        return std::nullopt;
    }
    if (p.colors < 1 || p.colors > kMaxColors || p.columns < 1 || p.columns > kMaxColumns) {
        return std::nullopt;
    }
    uint64_t samples = static_cast<uint64_t>(p.colors) * static_cast<uint64_t>(p.columns);
    // A pixel has at most 256 * 16 bits, and samples times bpc stays within 2^36, so none of these
    // products can overflow.
    uint64_t bits_per_pixel = static_cast<uint64_t>(p.colors * bpc);
    RowLayout layout;
    layout.bytes_per_pixel = static_cast<size_t>(std::max<uint64_t>(1, (bits_per_pixel + 7) / 8));
    layout.row_bytes = static_cast<size_t>((samples * static_cast<uint64_t>(bpc) + 7) / 8);
    layout.bpc = static_cast<int>(bpc);
    layout.samples_per_row = static_cast<size_t>(samples);
    layout.colors = static_cast<size_t>(p.colors);
    return layout;
}

// The PNG Paeth predictor. It picks whichever of left, above and upper-left is nearest to left +
// above - upper-left; ties go to left first, then to above.
uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<uint8_t>(a);
    if (pb <= pc)
        return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

// Undoes one PNG row filter in place. `prev` is the previous decoded row (or
// null for the first row); `n` may be short for a final partial row.
bool unfilter_png_row(int type, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
    for (size_t i = 0; i < n; ++i) {
        // Row bytes are decoded in place from left to right, so a is already the decoded byte one
        // pixel back, as the filters require. Positions before the first pixel count as 0.
        int a = i >= bpp ? row[i - bpp] : 0;
        int b = prev != nullptr ? prev[i] : 0;
        int c = prev != nullptr && i >= bpp ? prev[i - bpp] : 0;
        switch (type) {
            case 0:
                break;
            case 1:
                row[i] = static_cast<uint8_t>(row[i] + a);
                break;
            case 2:
                row[i] = static_cast<uint8_t>(row[i] + b);
                break;
            case 3:
                // Average takes the floor of half the sum, computed in int so the sum cannot wrap.
                row[i] = static_cast<uint8_t>(row[i] + (a + b) / 2);
                break;
            case 4:
                row[i] = static_cast<uint8_t>(row[i] + paeth(a, b, c));
                break;
            // A filter type above 4 fails the whole predictor.
            default:
                return false;
        }
    }
    return true;
}

// PNG predictors (10 to 15): every row starts with its own filter type byte,
// so the value 10 to 15 itself does not matter. A final partial row decodes as
// far as it goes.
DecodeStatus apply_png_predictor(const std::string& in, const RowLayout& layout, std::string& out) {
    out.clear();
    // The output is never longer than the input, because each row drops its type byte. Example:
    // with row_bytes 4, 10 input bytes give two rows and 8 bytes, and 7 input bytes give 4 + 1
    // bytes.
    out.reserve(in.size());
    size_t prev_start = 0;
    bool have_prev = false;
    for (size_t pos = 0; pos < in.size();) {
        int type = static_cast<uint8_t>(in[pos++]);
        size_t n = std::min(layout.row_bytes, in.size() - pos);
        size_t start = out.size();
        out.append(in, pos, n);
        pos += n;
        // Pointers are taken after the append, since the append may move the string's storage.
        // prev points at the earlier, already decoded row inside out.
        auto* row = reinterpret_cast<uint8_t*>(out.data() + start);
        const uint8_t* prev =
            have_prev ? reinterpret_cast<const uint8_t*>(out.data() + prev_start) : nullptr;
        // A partial final row is unfiltered over its n bytes against the start of the previous
        // row.
        if (!unfilter_png_row(type, row, prev, n, layout.bytes_per_pixel)) {
            return DecodeStatus::Failed;
        }
        prev_start = start;
        have_prev = true;
    }
    return DecodeStatus::Ok;
}

// Samples are packed most significant bit first. Example: with bpc 2, index 5 starts at bit 10, so
// it is read from byte 1 shifted right by 4.
unsigned get_sample(const uint8_t* row, size_t index, int bpc) {
    size_t bit = index * static_cast<size_t>(bpc);
    unsigned shift = static_cast<unsigned>(8 - bpc - static_cast<int>(bit % 8));
    return (row[bit / 8] >> shift) & ((1u << bpc) - 1);
}

void set_sample(uint8_t* row, size_t index, int bpc, unsigned value) {
    size_t bit = index * static_cast<size_t>(bpc);
    unsigned shift = static_cast<unsigned>(8 - bpc - static_cast<int>(bit % 8));
    unsigned mask = ((1u << bpc) - 1) << shift;
    // Only the sample's own bits change; the other samples in the same byte are kept.
    row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((value << shift) & mask));
}

// TIFF predictor 2 on one row: each sample is stored as the difference to the
// same component of the pixel on its left, modulo 2^bpc. `n` bytes are present.
void untiff_row(uint8_t* row, size_t n, const RowLayout& layout) {
    const size_t colors = layout.colors;
    if (layout.bpc == 8) {
        // For 8 bits, each byte adds the byte one pixel (colors bytes) back; the first pixel is
        // stored as it is.
        for (size_t i = colors; i < n; ++i) {
            row[i] = static_cast<uint8_t>(row[i] + row[i - colors]);
        }
        return;
    }
    if (layout.bpc == 16) {
        // 16-bit samples are big-endian byte pairs, and the sum wraps modulo 2^16 by keeping its
        // low 16 bits. A trailing odd byte of a partial row is left unchanged.
        for (size_t i = colors * 2; i + 1 < n; i += 2) {
            unsigned left = (row[i - colors * 2] << 8) | row[i - colors * 2 + 1];
            unsigned value = ((row[i] << 8) | row[i + 1]) + left;
            row[i] = static_cast<uint8_t>(value >> 8);
            row[i + 1] = static_cast<uint8_t>(value);
        }
        return;
    }
    // A partial row holds only as many whole samples as its bytes allow.
    size_t samples = std::min(layout.samples_per_row, n * 8 / static_cast<size_t>(layout.bpc));
    unsigned mask = (1u << layout.bpc) - 1;
    for (size_t i = colors; i < samples; ++i) {
        unsigned v = get_sample(row, i, layout.bpc) + get_sample(row, i - colors, layout.bpc);
        set_sample(row, i, layout.bpc, v & mask);
    }
    // The bits after the last sample of a complete row carry nothing: clear them.
    size_t used_bits = samples * static_cast<size_t>(layout.bpc);
    if (samples == layout.samples_per_row && used_bits % 8 != 0) {
        // Example: bpc 1 with 10 samples uses 10 bits; 0xFF00 >> 2 keeps the top two bits of byte
        // 1 and clears the other six.
        row[used_bits / 8] &= static_cast<uint8_t>(0xFF00u >> (used_bits % 8));
    }
}

DecodeStatus apply_tiff_predictor(const std::string& in, const RowLayout& layout,
                                  std::string& out) {
    // TIFF rows have no type byte, so the output has the input's length. Each row_bytes slice is
    // handled in place, and a short last slice is treated as a partial row.
    out = in;
    auto* data = reinterpret_cast<uint8_t*>(out.data());
    for (size_t pos = 0; pos < out.size(); pos += layout.row_bytes) {
        untiff_row(data + pos, std::min(layout.row_bytes, out.size() - pos), layout);
    }
    return DecodeStatus::Ok;
}

// Applies the /Predictor of a Flate, LZW or Brotli step to its output. Neither
// predictor makes the data longer, so the cap already checked holds.
DecodeStatus apply_predictor(const FilterParams& params, std::string& data) {
    // 1 means no predictor. /Predictor values other than 1, 2 and 10 to 15 fail.
    if (params.predictor == 1) {
        return DecodeStatus::Ok;
    }
    bool png = params.predictor >= 10 && params.predictor <= 15;
    if (!png && params.predictor != 2) {
        return DecodeStatus::Failed;
    }
    std::optional<RowLayout> layout = row_layout(params);
    if (!layout) {
        return DecodeStatus::Failed;
    }
    std::string out;
    DecodeStatus status =
        png ? apply_png_predictor(data, *layout, out) : apply_tiff_predictor(data, *layout, out);
    // The buffers are swapped even when the predictor fails; decode_filters then discards the data
    // anyway.
    data.swap(out);
    return status;
}

// ---- The chain ---------------------------------------------------------------

enum class FilterKind { Flate, Lzw, Ascii85, AsciiHex, RunLength, Brotli, Crypt, Image, Unknown };

struct NamedFilter {
    std::string_view name, abbreviation;
    FilterKind kind;
};

// Full names and their abbreviations. An entry with no abbreviation matches only by its full name.
constexpr std::array<NamedFilter, 11> kFilters{{
    {"FlateDecode", "Fl", FilterKind::Flate},
    {"LZWDecode", "LZW", FilterKind::Lzw},
    {"ASCII85Decode", "A85", FilterKind::Ascii85},
    {"ASCIIHexDecode", "AHx", FilterKind::AsciiHex},
    {"RunLengthDecode", "RL", FilterKind::RunLength},
    {"BrotliDecode", "", FilterKind::Brotli},
    {"Crypt", "", FilterKind::Crypt},
    {"DCTDecode", "DCT", FilterKind::Image},
    {"CCITTFaxDecode", "CCF", FilterKind::Image},
    {"JPXDecode", "", FilterKind::Image},
    {"JBIG2Decode", "", FilterKind::Image},
}};

// Linear search over the short table, run once per step.
const NamedFilter* find_filter(std::string_view name) {
    for (const NamedFilter& f : kFilters) {
        if (name == f.name || (!f.abbreviation.empty() && name == f.abbreviation)) {
            return &f;
        }
    }
    return nullptr;
}

DecodeStatus run_step(FilterKind kind, const FilterStep& step, std::string_view in, uint64_t cap,
                      std::string& out) {
    switch (kind) {
        case FilterKind::Flate:
            return decode_flate(in, cap, out);
        case FilterKind::Lzw:
            return decode_lzw(in, step.params.early_change, cap, out);
        case FilterKind::Brotli:
            return decode_brotli(in, cap, out);
        case FilterKind::Ascii85:
            return decode_ascii85(in, cap, out);
        case FilterKind::AsciiHex:
            return decode_ascii_hex(in, cap, out);
        case FilterKind::RunLength:
            return decode_run_length(in, cap, out);
        default:
            // Crypt and Image steps never reach this switch, because decode_filters handles them
            // first. No table entry has kind Unknown.
            return DecodeStatus::Failed;
    }
}

// Only these steps take /Predictor; the ASCII and RunLength steps ignore it.
bool takes_predictor(FilterKind kind) {
    return kind == FilterKind::Flate || kind == FilterKind::Lzw || kind == FilterKind::Brotli;
}

DecodeOutput failure(DecodeStatus status) {
    DecodeOutput out;
    out.status = status;
    return out;
}

}  // namespace

// Example: "AHx" gives "ASCIIHexDecode"; a name not in the table comes back unchanged.
std::string_view canonical_filter_name(std::string_view name) {
    const NamedFilter* f = find_filter(name);
    return f != nullptr ? f->name : name;
}

DecodeOutput decode_filters(std::string_view raw, const std::vector<FilterStep>& steps,
                            uint64_t cap) {
    DecodeOutput result;
    std::string current;
    bool decoded = false;  // `current` holds the output of a decoding step
    // Steps run in /Filter order, each reading the previous step's output. The cap bounds each
    // stage on its own, not the sum of all stages.
    for (const FilterStep& step : steps) {
        const NamedFilter* filter = find_filter(step.name);
        // An unknown filter name fails the whole chain instead of passing the data through.
        if (filter == nullptr) {
            return failure(DecodeStatus::Failed);
        }
        // Crypt steps leave the data as it is.
        if (filter->kind == FilterKind::Crypt) {
            continue;
        }
        if (filter->kind == FilterKind::Image) {
            // The bytes decoded before the image filter become the result, or the stored bytes if
            // the image filter comes first. Later steps are not looked at, including unknown
            // names.
            result.stopped_at_image_filter = true;
            break;
        }
        std::string next;
        // The first decoding step reads the stored bytes in place instead of copying them.
        std::string_view in = decoded ? std::string_view(current) : raw;
        DecodeStatus status = run_step(filter->kind, step, in, cap, next);
        if (status == DecodeStatus::Ok && takes_predictor(filter->kind)) {
            status = apply_predictor(step.params, next);
        }
        // Any failure or cap overrun drops all output, so the caller never receives a partially
        // decoded chain.
        if (status != DecodeStatus::Ok) {
            return failure(status);
        }
        current.swap(next);
        decoded = true;
    }
    if (!decoded) {
        // Nothing decoded: the stored bytes are the result and are held to the cap too.
        if (raw.size() > cap) {
            return failure(DecodeStatus::CapExceeded);
        }
        current.assign(raw);
    }
    result.data = std::move(current);
    return result;
}

}  // namespace dorv::pdf
