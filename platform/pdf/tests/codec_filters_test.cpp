// Stream filters, predictors and the decoded-size cap.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/pdf/adler32.h"
#include "platform/pdf/filters.h"
#include "testing/pdf_files.h"

namespace dorv::pdf {
namespace {

using namespace std::string_literals;
using testing::build_pdf;
using testing::stream_body;

// The all-ones 64-bit value is the largest uint64_t, so a decoded stage can never go over it.
// Tests that check decoding alone pass it as the cap, so they never see CapExceeded.
constexpr uint64_t kNoCap = ~uint64_t{0};

// ---- Encoders for fixtures ----------------------------------------------------------

std::string deflate_bytes(std::string_view data) {
    // compressBound gives the worst-case compressed size for this input length, so compress2 never
    // runs out of room. It writes the real length back through size, and the string is trimmed to
    // that length. Level 9 asks for zlib's strongest compression, and the result is a zlib stream
    // ending in a four-byte Adler-32 checksum.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    // EXPECT is used here, not ASSERT, because this helper returns a value. A failure is recorded,
    // and the test goes on with whatever was written.
    EXPECT_EQ(
        compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9),
        Z_OK);
    out.resize(size);
    return out;
}

// Deflates `megabytes` MiB of zeros without holding them in memory.
std::string deflate_zeros(size_t megabytes) {
    // Zero-initialising the stream leaves zalloc, zfree and opaque null, so zlib uses its default
    // allocator.
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, 9), Z_OK);
    // The same one-MiB buffer of zeros is fed again on each pass. Only the compressed output
    // grows, so asking for 256 MiB never allocates more than one MiB of input.
    std::string zeros(1 << 20, '\0'), out;
    std::array<char, 1 << 16> buffer;
    // The loop runs megabytes + 1 times. Each of the first passes feeds one MiB with Z_NO_FLUSH,
    // and the extra pass gives no input and Z_FINISH so deflate flushes the rest and the trailer.
    // For example, megabytes = 2 feeds data on passes 0 and 1 and finishes on pass 2.
    for (size_t i = 0; i <= megabytes; ++i) {
        bool last = i == megabytes;
        zs.next_in = reinterpret_cast<Bytef*>(zeros.data());
        zs.avail_in = last ? 0 : static_cast<uInt>(zeros.size());
        // deflate is called again while it fills the whole 64 KiB buffer. A full buffer means it
        // may still have more to write.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
            zs.avail_out = static_cast<uInt>(buffer.size());
            deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
            // Only the bytes this call produced are appended: the buffer size minus what deflate
            // left in avail_out.
            out.append(buffer.data(), buffer.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    // Frees zlib's internal state; everything it wrote is already in out.
    deflateEnd(&zs);
    return out;
}

// Each byte becomes two upper-case hex digits, high nibble first, and a '>' end marker is added.
// For example, "\x0a\xff" becomes "0AFF>". The output is twice the input length plus one, which
// the nested_intermediate_is_largest cap case relies on.
std::string hex_encode(std::string_view data) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

// Writes codes most significant bit first, as LZW streams are packed.
class MsbBitWriter {
  public:
    // Shifts the low width bits of value into the accumulator, from bit width-1 down to bit 0.
    // Every eighth bit completes an output byte. For example, put(256, 9) emits 0x80 and leaves
    // one zero bit pending.
    void put(unsigned value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> i) & 1));
            if (++count_ == 8) {
                out_ += static_cast<char>(acc_);
                acc_ = 0;
                count_ = 0;
            }
        }
    }
    // Pads a partial last byte with zero bits on the right, so the pending bits keep their leading
    // positions. For example, three pending bits 101 become 0xA0.
    std::string finish() {
        if (count_ > 0) {
            out_ += static_cast<char>(acc_ << (8 - count_));
        }
        return out_;
    }

  private:
    // Bytes already completed.
    std::string out_;
    // Bits not yet written, held in the low count_ bits.
    uint8_t acc_ = 0;
    // Stays between 0 and 7 between calls, because reaching 8 flushes a byte.
    int count_ = 0;
};

// A plain LZW encoder. The code width covers the largest code the decoder may
// meet next; with early change the width grows one code sooner.
std::string lzw_encode(std::string_view data, int early_change) {
    MsbBitWriter bits;
    // Maps a prefix code plus the next byte to the code of their concatenation. Single bytes are
    // their own codes 0 to 255, 256 is clear-table and 257 is end-of-data, so new entries start at
    // 258.
    std::map<std::pair<int, uint8_t>, int> table;
    int next = 258;
    // The width must hold the largest code the decoder may read next. next - 1 is the last code
    // assigned, and early change counts one further. At next = 512, early change 1 gives top 512
    // and 10 bits, while early change 0 gives 511 and still 9 bits.
    auto width = [&] {
        int top = next - 1 + early_change;
        return top >= 2048 ? 12 : top >= 1024 ? 11 : top >= 512 ? 10 : 9;
    };
    // The stream opens with a clear code. With next at 258, the width is 9 bits under either
    // convention.
    bits.put(256, 9);
    // w is the code of the longest prefix matched so far; -1 means no byte has been read yet.
    int w = -1;
    for (unsigned char c : data) {
        if (w < 0) {
            w = c;
            continue;
        }
        // If prefix plus c is already in the table, the match grows and reading goes on. Otherwise
        // the prefix's code is emitted and prefix plus c becomes a new entry.
        auto it = table.find({w, c});
        if (it != table.end()) {
            w = it->second;
            continue;
        }
        // The width is taken before next is incremented, so the code is sized for the table as it
        // stood before this entry.
        bits.put(static_cast<unsigned>(w), width());
        table[{w, c}] = next++;
        // Once code 4095 is assigned the table is full. A clear code is written at 12 bits, and
        // the table restarts at 258, so the following codes drop back to 9 bits.
        if (next == 4096) {
            bits.put(256, width());
            table.clear();
            next = 258;
        }
        // The byte that broke the match starts the next prefix.
        w = c;
    }
    // Flushes the last pending prefix. For empty input nothing is written here, so the stream is
    // only the clear code and then end-of-data.
    if (w >= 0) {
        bits.put(static_cast<unsigned>(w), width());
    }
    // End-of-data closes the code stream; finish then pads the last byte.
    bits.put(257, width());
    return bits.finish();
}

// A Brotli stream made of uncompressed meta-blocks (bits are packed least
// significant first): enough to exercise the decoder on arbitrary data.
std::string brotli_stored(std::string_view data) {
    std::string out;
    uint64_t acc = 0;
    int count = 0;
    // New bits go above the pending ones, and whole bytes leave from the low end. So the first bit
    // written is the lowest bit of the first byte.
    auto put = [&](uint64_t value, int width) {
        acc |= value << count;
        count += width;
        while (count >= 8) {
            out += static_cast<char>(acc & 0xFF);
            acc >>= 8;
            count -= 8;
        }
    };
    put(0, 1);  // window of 2^16 bytes
    // Each meta-block holds at most 65536 bytes, because its length field stores n - 1 in 16 bits.
    // For example, 5000 bytes give one block whose field holds 4999.
    for (size_t pos = 0; pos < data.size(); pos += 65536) {
        size_t n = std::min<size_t>(65536, data.size() - pos);
        put(0, 1);  // not last
        put(0, 2);  // four nibbles of length
        put(n - 1, 16);
        put(1, 1);  // uncompressed
        // Uncompressed meta-block data must start on a byte boundary. The pending bits are padded
        // with zeros, which leaves count at 0, so the raw bytes never mix with pending bits.
        if (count > 0) {
            put(0, 8 - count);
        }
        out.append(data.substr(pos, n));
    }
    // For empty input the whole stream is bits 0, 1, 1, the window bit then last and empty. That
    // is the single byte 0x06 the brotli_empty case decodes.
    put(1, 1);  // last
    put(1, 1);  // and empty
    // Pads the final partial byte with zero bits.
    if (count > 0) {
        put(0, 8 - count);
    }
    return out;
}

// A fixed seed makes each fixture repeat across runs. Only the low byte of each 32-bit draw is
// kept.
std::string random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out) {
        c = static_cast<char>(rng() & 0xFF);
    }
    return out;
}

// Text with enough repetition to give LZW long codes and table resets.
std::string sample_text(size_t n) {
    // With a fixed seed and six words each followed by a random letter, the text repeats often but
    // not exactly. It is then cut to exactly n bytes, possibly in the middle of a word.
    std::string out;
    std::mt19937 rng(7);
    static const char* words[] = {"stream ", "filter ", "decode ", "object ", "page ", "xref\n"};
    while (out.size() < n) {
        out += words[rng() % 6];
        out += static_cast<char>('a' + rng() % 26);
    }
    out.resize(n);
    return out;
}

// Builds a FilterStep whose parameters are defaults unless given.
FilterStep step(std::string name, FilterParams params = {}) {
    return FilterStep{std::move(name), params};
}

// Sets only the four predictor fields; every other FilterParams field keeps its default.
FilterParams predictor(int64_t predictor, int64_t colors, int64_t bpc, int64_t columns) {
    FilterParams p;
    p.predictor = predictor;
    p.colors = colors;
    p.bits_per_component = bpc;
    p.columns = columns;
    return p;
}

// Sets only EarlyChange, leaving no predictor configured beyond the defaults.
FilterParams early_change(int64_t value) {
    FilterParams p;
    p.early_change = value;
    return p;
}

// Brotli fixtures made with the reference encoder.
const std::string kBrotliText =
    "\x1b\x35\x00\x00\x04\x74\x63\xa9\x8e\x2e\xd2\x8d\xa6\x6e\x10\x04\x41\x1e\x6c\x45\x18\xa9"
    "\x84\x28\xd9\x74\xe0\x2b\x6f\x35\x8d\xea\x65\x28\x78\xa4\xc4\xc0\x01"s;
// The text kBrotliText should decode to.
const std::string kBrotliTextPlain = "Brotli text, Brotli text, Brotli text: a short sample.";
// The brotli cap case expects this to decode to exactly 1 << 20 bytes.
const std::string kBrotliMegabyteOfZeros = "\x5b\xff\xff\x0f\x40\x02\x20\x1e\x0b\x24\xf7\xfe\x01"s;

// ---- Decoding ---------------------------------------------------------------------------

struct DecodeCase {
    // Becomes the test-name suffix, so it may hold only letters, digits and underscores.
    const char* name;
    // Encoded input handed to decode_filters.
    std::string raw;
    // Filters in the order they are applied.
    std::vector<FilterStep> steps;
    DecodeStatus status;
    // Expected output; every failing case expects it empty.
    std::string expected;
};

// Parameterised fixture fed by the Filters instantiation below.
class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Each case decodes with no cap, so CapExceeded cannot occur. Comparing the data as well as the
// status means a Failed result must leave the data empty.
TEST_P(DecodeTest, DecodesAsExpected) {
    const DecodeCase& c = GetParam();
    DecodeOutput out = decode_filters(c.raw, c.steps, kNoCap);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.data, c.expected);
}

// Built once at static initialisation and shared by several cases. The early-change test relies on
// it growing the LZW table past 511 entries, where the two conventions' code widths differ.
const std::string kText = sample_text(5000);

// The lambda at the end turns each case's name into its test suffix.
INSTANTIATE_TEST_SUITE_P(
    Filters, DecodeTest,
    ::testing::Values(
        DecodeCase{"no_filter", "raw bytes", {}, DecodeStatus::Ok, "raw bytes"},
        DecodeCase{"flate", deflate_bytes(kText), {step("FlateDecode")}, DecodeStatus::Ok, kText},
        DecodeCase{
            "flate_abbreviated", deflate_bytes("abc"), {step("Fl")}, DecodeStatus::Ok, "abc"},
        DecodeCase{"flate_empty_input", "", {step("FlateDecode")}, DecodeStatus::Ok, ""},
        DecodeCase{
            "flate_bad_header", "not zlib data", {step("FlateDecode")}, DecodeStatus::Failed, ""},
        DecodeCase{"flate_corrupt_body",
                   "\x78\x9c\xff\xff\xff\xff\xff\xff"s,
                   {step("FlateDecode")},
                   DecodeStatus::Failed,
                   ""},
        // The checksum's last byte changed; the stream cut inside its checksum.
        DecodeCase{"flate_bad_checksum",
                   deflate_bytes(kText).substr(0, deflate_bytes(kText).size() - 1) +
                       static_cast<char>(deflate_bytes(kText).back() ^ 1),
                   {step("FlateDecode")},
                   DecodeStatus::Failed,
                   ""},
        DecodeCase{"flate_checksum_cut",
                   deflate_bytes(kText).substr(0, deflate_bytes(kText).size() - 2),
                   {step("FlateDecode")},
                   DecodeStatus::Ok,
                   kText},
        DecodeCase{"flate_trailing_garbage_ignored",
                   deflate_bytes("abc") + "garbage",
                   {step("FlateDecode")},
                   DecodeStatus::Ok,
                   "abc"},
        DecodeCase{"hex", "48656C6c6F>", {step("ASCIIHexDecode")}, DecodeStatus::Ok, "Hello"},
        DecodeCase{"hex_whitespace_and_abbreviation",
                   " 48 65\n6c\t6C\r6f >",
                   {step("AHx")},
                   DecodeStatus::Ok,
                   "Hello"},
        DecodeCase{"hex_odd_final_digit", "414>", {step("AHx")}, DecodeStatus::Ok, "A@"},
        DecodeCase{"hex_without_end_marker", "4142", {step("AHx")}, DecodeStatus::Ok, "AB"},
        DecodeCase{"hex_after_end_marker_ignored", "41>zz", {step("AHx")}, DecodeStatus::Ok, "A"},
        DecodeCase{"hex_bad_digit", "4G>", {step("AHx")}, DecodeStatus::Failed, ""},
        DecodeCase{"a85_group", "9jqo^~>", {step("ASCII85Decode")}, DecodeStatus::Ok, "Man "},
        DecodeCase{"a85_partial_groups_3", "9jqo~>", {step("A85")}, DecodeStatus::Ok, "Man"},
        DecodeCase{"a85_partial_groups_2", "9jn~>", {step("A85")}, DecodeStatus::Ok, "Ma"},
        DecodeCase{"a85_partial_groups_1", "9`~>", {step("A85")}, DecodeStatus::Ok, "M"},
        DecodeCase{"a85_z", "z@:E^~>", {step("A85")}, DecodeStatus::Ok, "\0\0\0\0abc"s},
        DecodeCase{"a85_max_group", "s8W-!~>", {step("A85")}, DecodeStatus::Ok, "\xff\xff\xff\xff"},
        DecodeCase{"a85_whitespace",
                   "9j q\no^\r\n87cURD_*#TDfTZ)+T~>",
                   {step("A85")},
                   DecodeStatus::Ok,
                   "Man Hello, world!"},
        DecodeCase{"a85_without_end_marker", "9jqo^", {step("A85")}, DecodeStatus::Ok, "Man "},
        DecodeCase{"a85_after_end_marker_ignored",
                   "9jqo^~>9jqo^",
                   {step("A85")},
                   DecodeStatus::Ok,
                   "Man "},
        DecodeCase{"a85_single_final_digit", "9jqo^9~>", {step("A85")}, DecodeStatus::Failed, ""},
        DecodeCase{"a85_group_overflow", "s8W-\"~>", {step("A85")}, DecodeStatus::Failed, ""},
        DecodeCase{"a85_z_inside_group", "9jzqo~>", {step("A85")}, DecodeStatus::Failed, ""},
        DecodeCase{"a85_bad_character", "9jqo{~>", {step("A85")}, DecodeStatus::Failed, ""},
        DecodeCase{"run_length",
                   "\x02"
                   "abc\xfdx\x00y\x80zzz"s,
                   {step("RunLengthDecode")},
                   DecodeStatus::Ok,
                   "abcxxxxy"},
        DecodeCase{"run_length_without_eod",
                   "\x01"
                   "ab\xffq"s,
                   {step("RL")},
                   DecodeStatus::Ok,
                   "abqq"},
        DecodeCase{"run_length_truncated_literal",
                   "\x05"
                   "ab"s,
                   {step("RL")},
                   DecodeStatus::Ok,
                   "ab"},
        DecodeCase{"run_length_missing_repeat_byte",
                   "\x00"
                   "a\xfd"s,
                   {step("RL")},
                   DecodeStatus::Ok,
                   "a"},
        DecodeCase{
            "brotli", kBrotliText, {step("BrotliDecode")}, DecodeStatus::Ok, kBrotliTextPlain},
        DecodeCase{"brotli_stored_blocks",
                   brotli_stored(kText),
                   {step("BrotliDecode")},
                   DecodeStatus::Ok,
                   kText},
        DecodeCase{"brotli_empty", "\x06", {step("BrotliDecode")}, DecodeStatus::Ok, ""},
        DecodeCase{"brotli_truncated",
                   kBrotliText.substr(0, 3),
                   {step("BrotliDecode")},
                   DecodeStatus::Ok,
                   ""},
        DecodeCase{"brotli_corrupt",
                   "\xff\xff\xff\xff"s,
                   {step("BrotliDecode")},
                   DecodeStatus::Failed,
                   ""},
        // The example of the LZW filter's documentation: 9-bit codes only.
        DecodeCase{"lzw_known_vector",
                   "\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01"s,
                   {step("LZWDecode")},
                   DecodeStatus::Ok,
                   "-----A---B"},
        DecodeCase{
            "lzw_early_change_1", lzw_encode(kText, 1), {step("LZW")}, DecodeStatus::Ok, kText},
        DecodeCase{"lzw_early_change_0",
                   lzw_encode(kText, 0),
                   {step("LZWDecode", early_change(0))},
                   DecodeStatus::Ok,
                   kText},
        DecodeCase{"lzw_bad_early_change",
                   lzw_encode("a", 0),
                   {step("LZWDecode", early_change(2))},
                   DecodeStatus::Failed,
                   ""},
        DecodeCase{"lzw_code_beyond_table",
                   "\x80\x4b\x00"s,
                   {step("LZWDecode")},
                   DecodeStatus::Failed,
                   ""},
        DecodeCase{"nested_hex_then_flate",
                   hex_encode(deflate_bytes(kText)),
                   {step("AHx"), step("Fl")},
                   DecodeStatus::Ok,
                   kText},
        DecodeCase{"crypt_is_a_no_op",
                   deflate_bytes("abc"),
                   {step("Crypt"), step("Fl")},
                   DecodeStatus::Ok,
                   "abc"},
        DecodeCase{"stops_before_image_filter",
                   hex_encode("jpeg bytes"),
                   {step("AHx"), step("DCTDecode"), step("Fl")},
                   DecodeStatus::Ok,
                   "jpeg bytes"},
        DecodeCase{"image_filter_first",
                   "jbig2 bytes",
                   {step("JBIG2Decode")},
                   DecodeStatus::Ok,
                   "jbig2 bytes"},
        DecodeCase{"unknown_filter", "abc", {step("FooDecode")}, DecodeStatus::Failed, ""},
        DecodeCase{"unknown_filter_after_image_filter_is_not_reached",
                   "abc",
                   {step("CCF"), step("FooDecode")},
                   DecodeStatus::Ok,
                   "abc"},
        DecodeCase{"filter_names_are_case_sensitive",
                   deflate_bytes("abc"),
                   {step("flatedecode")},
                   DecodeStatus::Failed,
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Every image filter name, full or abbreviated, ends decoding with Ok and sets
// stopped_at_image_filter. Crypt is passed over without setting it.
TEST(DecodeFilters, ReportsStopAtImageFilter) {
    for (const char* name :
         {"DCTDecode", "DCT", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode", "CCF"}) {
        DecodeOutput out = decode_filters("x", {step(name)}, kNoCap);
        EXPECT_EQ(out.status, DecodeStatus::Ok) << name;
        EXPECT_TRUE(out.stopped_at_image_filter) << name;
    }
    EXPECT_FALSE(decode_filters("x", {step("Crypt")}, kNoCap).stopped_at_image_filter);
}

// Random bytes barely compress, so a stream cut at half its length decodes to roughly half the
// text. The test needs Ok rather than Failed, more than 5000 bytes but less than all, and output
// that is a true prefix of the original.
TEST(DecodeFilters, TruncatedFlateGivesThePrefixDecodedSoFar) {
    std::string text = random_bytes(20000, 1);  // incompressible: output tracks input
    std::string z = deflate_bytes(text);
    DecodeOutput out = decode_filters(z.substr(0, z.size() / 2), {step("Fl")}, kNoCap);
    ASSERT_EQ(out.status, DecodeStatus::Ok);
    EXPECT_GT(out.data.size(), 5000u);
    EXPECT_LT(out.data.size(), text.size());
    EXPECT_EQ(out.data, text.substr(0, out.data.size()));
}

TEST(DecodeFilters, LzwEarlyChangeMustMatchTheEncoder) {
    // Past 511 table entries the two conventions read codes of different widths.
    std::string encoded = lzw_encode(kText, 1);
    // The encoder used early change 1 but the decoder is told 0. Once the widths diverge, the
    // decoder reads misaligned codes, so either a failure or wrong data is accepted; only a
    // correct decode fails the test.
    DecodeOutput out = decode_filters(encoded, {step("LZWDecode", early_change(0))}, kNoCap);
    EXPECT_FALSE(out.status == DecodeStatus::Ok && out.data == kText);
}

// Abbreviations map to their full names, while full and unknown names come back unchanged.
TEST(DecodeFilters, CanonicalNames) {
    EXPECT_EQ(canonical_filter_name("AHx"), "ASCIIHexDecode");
    EXPECT_EQ(canonical_filter_name("A85"), "ASCII85Decode");
    EXPECT_EQ(canonical_filter_name("LZW"), "LZWDecode");
    EXPECT_EQ(canonical_filter_name("Fl"), "FlateDecode");
    EXPECT_EQ(canonical_filter_name("RL"), "RunLengthDecode");
    EXPECT_EQ(canonical_filter_name("CCF"), "CCITTFaxDecode");
    EXPECT_EQ(canonical_filter_name("DCT"), "DCTDecode");
    EXPECT_EQ(canonical_filter_name("FlateDecode"), "FlateDecode");
    EXPECT_EQ(canonical_filter_name("Other"), "Other");
}

// ---- Predictors ---------------------------------------------------------------------------

int paeth(int a, int b, int c) {
    // The Paeth predictor estimates p = a + b - c and picks whichever of left, above and
    // upper-left is nearest, with ties going to a and then b. For example, a=10, b=20, c=15 gives
    // p=15 and distances 5, 5, 0, so c is chosen.
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Applies PNG row filter `types[r]` to row r of `image` (rows of `row_bytes`).
std::string png_encode(const std::string& image, size_t row_bytes, size_t bpp,
                       const std::vector<int>& types) {
    std::string out;
    // Rows are numbered while their start lies inside the image. Row types cycle through types
    // when there are more rows than entries; for example, 18 rows with {1, 3, 4} repeat that
    // pattern six times.
    for (size_t r = 0; r * row_bytes < image.size(); ++r) {
        auto at = [&](size_t row, size_t i) -> int {
            return static_cast<uint8_t>(image[row * row_bytes + i]);
        };
        int type = types[r % types.size()];
        // PNG predictors put each row's filter type in a leading tag byte ahead of its data.
        out += static_cast<char>(type);
        for (size_t i = 0; i < row_bytes; ++i) {
            // a is the byte bpp positions to the left, b the byte above, and c the byte
            // above-left. Each is 0 when it would fall outside the image, as PNG defines.
            int a = i >= bpp ? at(r, i - bpp) : 0, b = r > 0 ? at(r - 1, i) : 0;
            int c = r > 0 && i >= bpp ? at(r - 1, i - bpp) : 0;
            // Indexed by row type: 0 None, 1 Sub, 2 Up, 3 Average (the floor of (a+b)/2), 4 Paeth.
            int predicted[] = {0, a, b, (a + b) / 2, paeth(a, b, c)};
            // The difference wraps modulo 256 when stored as a char, which the decoder undoes by
            // adding modulo 256.
            out += static_cast<char>(at(r, i) - predicted[type]);
        }
    }
    return out;
}

struct PredictorCase {
    const char* name;
    // Already predicted bytes; the test deflates them so the predictor runs on Flate's output.
    std::string data;  // the predicted bytes, before Flate
    FilterParams params;
    DecodeStatus status;
    std::string expected;
};

class PredictorTest : public ::testing::TestWithParam<PredictorCase> {};

// A single Flate step carries the predictor parameters, so both filtering and un-prediction are
// checked in one call.
TEST_P(PredictorTest, Undoes) {
    const PredictorCase& c = GetParam();
    DecodeOutput out = decode_filters(deflate_bytes(c.data), {step("Fl", c.params)}, kNoCap);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.data, c.expected);
}

// The same 90 bytes are read three ways. As 8-bit RGB they are 6 rows of 15 bytes with bpp 3. As
// 16-bit single samples they are 9 rows of 10 bytes with bpp 2. As 1-bit samples at 40 columns
// they are 18 rows of 5 bytes with bpp 1.
const std::string kImage = random_bytes(3 * 5 * 6, 3);  // 6 rows of 5 RGB pixels

// For example, png_up_by_hand has 2-byte rows each tagged Up. Row one is 1, 2 plus zeros above,
// and row two is 1+1, 1+2, giving 01 02 02 03. In tiff_8_bit_rgb the second pixel of row two is ff
// 00 00 added to 05 05 05, which wraps to 04 05 05.
INSTANTIATE_TEST_SUITE_P(
    Predictors, PredictorTest,
    ::testing::Values(
        PredictorCase{"png_up_by_hand", "\x02\x01\x02\x02\x01\x01"s, predictor(12, 1, 8, 2),
                      DecodeStatus::Ok, "\x01\x02\x02\x03"},
        PredictorCase{"png_sub_by_hand", "\x01\x01\x01\x01"s, predictor(11, 1, 8, 3),
                      DecodeStatus::Ok, "\x01\x02\x03"},
        PredictorCase{"png_all_row_types_rgb", png_encode(kImage, 15, 3, {0, 1, 2, 3, 4, 4}),
                      predictor(15, 3, 8, 5), DecodeStatus::Ok, kImage},
        PredictorCase{"png_16_bit", png_encode(kImage, 10, 2, {4, 3, 2, 1, 0}),
                      predictor(10, 1, 16, 5), DecodeStatus::Ok, kImage},
        PredictorCase{"png_sub_byte_samples_use_one_byte_pixels",
                      png_encode(kImage, 5, 1, {1, 3, 4}), predictor(12, 1, 1, 40),
                      DecodeStatus::Ok, kImage},
        PredictorCase{"png_partial_last_row", "\x00\x01\x02\x02\x01"s, predictor(10, 1, 8, 2),
                      DecodeStatus::Ok, "\x01\x02\x02"},
        PredictorCase{"png_unknown_row_type", "\x05\x01\x02"s, predictor(10, 1, 8, 2),
                      DecodeStatus::Failed, ""},
        PredictorCase{"png_empty", "", predictor(10, 1, 8, 2), DecodeStatus::Ok, ""},
        PredictorCase{"tiff_8_bit_rgb", "\x01\x02\x03\x01\x01\x01\x05\x05\x05\xff\x00\x00"s,
                      predictor(2, 3, 8, 2), DecodeStatus::Ok,
                      "\x01\x02\x03\x02\x03\x04\x05\x05\x05\x04\x05\x05"},
        PredictorCase{"tiff_16_bit", "\x00\xff\x00\x01\x12\x34\xff\xff"s, predictor(2, 1, 16, 2),
                      DecodeStatus::Ok, "\x00\xff\x01\x00\x12\x34\x12\x33"s},
        // 1-bit samples: each bit is the XOR with the one on its left; rows restart.
        PredictorCase{"tiff_1_bit", "\x80\x80"s, predictor(2, 1, 1, 8), DecodeStatus::Ok,
                      "\xff\xff"},
        PredictorCase{"tiff_2_bit_two_colors", "\x5f"s, predictor(2, 2, 2, 2), DecodeStatus::Ok,
                      "\x50"},
        PredictorCase{"tiff_4_bit", "\x1f\x11"s, predictor(2, 1, 4, 4), DecodeStatus::Ok,
                      "\x10\x12"},
        PredictorCase{"predictor_1_ignores_parameters", "abc", predictor(1, 0, 3, 0),
                      DecodeStatus::Ok, "abc"},
        PredictorCase{"unknown_predictor", "abc", predictor(5, 1, 8, 1), DecodeStatus::Failed, ""},
        PredictorCase{"bad_bits_per_component", "abc", predictor(12, 1, 3, 1), DecodeStatus::Failed,
                      ""},
        PredictorCase{"zero_colors", "abc", predictor(12, 0, 8, 1), DecodeStatus::Failed, ""},
        PredictorCase{"absurd_colors", "abc", predictor(2, 1000000, 8, 1), DecodeStatus::Failed,
                      ""},
        PredictorCase{"zero_columns", "abc", predictor(12, 1, 8, 0), DecodeStatus::Failed, ""},
        // The widest rows accepted (8 GiB each) cost only the data there is.
        PredictorCase{"png_widest_row_short_data", "\x02\x01\x02"s,
                      predictor(12, 256, 16, int64_t{1} << 24), DecodeStatus::Ok, "\x01\x02"},
        PredictorCase{"tiff_widest_row_short_data", "\x01\x02\x03\x04"s,
                      predictor(2, 256, 16, int64_t{1} << 24), DecodeStatus::Ok,
                      "\x01\x02\x03\x04"},
        PredictorCase{"columns_one_past_the_widest", "abc",
                      predictor(12, 1, 8, (int64_t{1} << 24) + 1), DecodeStatus::Failed, ""},
        PredictorCase{"absurd_columns", "abc", predictor(12, 1, 16, int64_t{1} << 40),
                      DecodeStatus::Failed, ""},
        PredictorCase{"negative_columns", "abc", predictor(2, 1, 8, -3), DecodeStatus::Failed, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Predictors apply to LZW and Brotli output as well. The same Up-predicted rows through either
// decoder must give 01 02 02 03.
TEST(Predictors, ApplyAfterLzwAndBrotliToo) {
    std::string predicted = "\x02\x01\x02\x02\x01\x01"s;
    FilterParams params = predictor(12, 1, 8, 2);
    for (const auto& [name, raw] : {std::pair{"LZWDecode", lzw_encode(predicted, 1)},
                                    std::pair{"BrotliDecode", brotli_stored(predicted)}}) {
        DecodeOutput out = decode_filters(raw, {step(name, params)}, kNoCap);
        EXPECT_EQ(out.status, DecodeStatus::Ok) << name;
        EXPECT_EQ(out.data, "\x01\x02\x02\x03") << name;
    }
}

// ---- The cap ---------------------------------------------------------------------------

struct CapCase {
    const char* name;
    std::string raw;
    std::vector<FilterStep> steps;
    uint64_t largest_stage;  // the biggest output of any stage
};

class CapTest : public ::testing::TestWithParam<CapCase> {};

// The cap binds each stage on its own. A cap equal to the largest stage output lets every stage
// through, and one byte less makes that stage exceed it, giving CapExceeded and empty data.
TEST_P(CapTest, ExactlyAtTheCapPassesOneByteOverFails) {
    const CapCase& c = GetParam();
    DecodeOutput at = decode_filters(c.raw, c.steps, c.largest_stage);
    EXPECT_EQ(at.status, DecodeStatus::Ok);
    DecodeOutput over = decode_filters(c.raw, c.steps, c.largest_stage - 1);
    EXPECT_EQ(over.status, DecodeStatus::CapExceeded);
    EXPECT_TRUE(over.data.empty());
}

// 300000 bytes shared by the cap cases; the single-stage text cases expect exactly that size as
// their largest stage.
const std::string kCapText = sample_text(300000);

// Worked sizes: 1000 'z' characters each give four zero bytes, 4000 in all. Run-length byte 0x81
// repeats the next byte 257 - 129 = 128 times, and 0x80 ends the data. The nested hex case
// inflates to 600001 bytes before AHx halves it. The predictor case's Flate output of 6 bytes
// exceeds the 4 left after removing the predictor.
INSTANTIATE_TEST_SUITE_P(
    Cap, CapTest,
    ::testing::Values(
        CapCase{"unfiltered", "0123456789", {}, 10},
        CapCase{"crypt_only", "0123456789", {step("Crypt")}, 10},
        CapCase{"image_only", "0123456789", {step("DCTDecode")}, 10},
        CapCase{"flate", deflate_bytes(kCapText), {step("Fl")}, kCapText.size()},
        CapCase{"lzw", lzw_encode(kCapText, 1), {step("LZW")}, kCapText.size()},
        CapCase{"brotli", kBrotliMegabyteOfZeros, {step("BrotliDecode")}, 1 << 20},
        CapCase{"brotli_stored", brotli_stored(kCapText), {step("BrotliDecode")}, kCapText.size()},
        CapCase{"hex", hex_encode(kCapText), {step("AHx")}, kCapText.size()},
        CapCase{"a85_z", std::string(1000, 'z'), {step("A85")}, 4000},
        CapCase{"run_length", "\x81x\x80"s, {step("RL")}, 128},
        CapCase{"run_length_repeats", "\x81x\x81y"s, {step("RL")}, 256},
        // The first stage outputs twice what the second does: it must be capped too.
        CapCase{"nested_intermediate_is_largest",
                deflate_bytes(hex_encode(kCapText)),
                {step("Fl"), step("AHx")},
                2 * kCapText.size() + 1},
        CapCase{"nested_last_is_largest",
                hex_encode(deflate_bytes(kCapText)),
                {step("AHx"), step("Fl")},
                kCapText.size()},
        CapCase{"predictor_after_flate",
                deflate_bytes("\x02\x01\x02\x02\x01\x01"s),
                {step("Fl", predictor(12, 1, 8, 2))},
                6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cap, DeflateBombStopsAtTheCap) {
    // With a one-MiB cap the decoder must give up long before producing all 256 MiB of zeros.
    std::string bomb = deflate_zeros(256);  // 256 MiB of zeros in about 256 KiB
    DecodeOutput out = decode_filters(bomb, {step("FlateDecode")}, 1 << 20);
    EXPECT_EQ(out.status, DecodeStatus::CapExceeded);
    // Nested: each of three Flate layers would expand; the first one breaches.
    std::string nested = deflate_bytes(deflate_bytes(bomb));
    out = decode_filters(nested, {step("Fl"), step("Fl"), step("Fl")}, 1 << 20);
    EXPECT_EQ(out.status, DecodeStatus::CapExceeded);
}

// With cap 0, empty output passes, even through a Flate step whose stream holds nothing. A single
// raw byte already exceeds it.
TEST(Cap, ZeroCapAcceptsOnlyEmptyOutput) {
    EXPECT_EQ(decode_filters("", {}, 0).status, DecodeStatus::Ok);
    EXPECT_EQ(decode_filters(deflate_bytes(""), {step("Fl")}, 0).status, DecodeStatus::Ok);
    EXPECT_EQ(decode_filters("x", {}, 0).status, DecodeStatus::CapExceeded);
}

// ---- qpdf as an oracle -------------------------------------------------------------------

// Decodes the stream of object 2 of a generated file with qpdf.
std::optional<std::string> qpdf_decode(const std::string& dir, const std::string& name,
                                       const std::string& stream_dict, const std::string& data) {
    // Writes a two-object file whose object 1 is the catalog and object 2 the stream. qpdf prints
    // that stream's decoded data, and stderr is discarded; the result is whatever run_qpdf
    // returns.
    std::string path = dir + "/" + name + ".pdf";
    testing::write_file(path, build_pdf({"<< /Type /Catalog >>", stream_body(stream_dict, data)}));
    return testing::run_qpdf("qpdf --show-object=2 --filtered-stream-data " + path +
                             " 2>/dev/null");
}

struct OracleCase {
    const char* name;
    // Written after /Filter / in the stream dictionary and also passed as the step name.
    std::string filter;  // the /Filter name
    FilterParams params;
};

TEST(QpdfOracle, PredictorsAndLzwAgree) {
    if (!testing::have_qpdf()) {
        GTEST_SKIP() << "qpdf not installed";
    }
    std::string dir = testing::make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const OracleCase cases[] = {
        {"lzw_early_1", "LZWDecode", early_change(1)},
        {"lzw_early_0", "LZWDecode", early_change(0)},
        {"png_rgb", "FlateDecode", predictor(12, 3, 8, 7)},
        {"png_16", "FlateDecode", predictor(15, 2, 16, 3)},
        {"png_4_bit", "FlateDecode", predictor(10, 1, 4, 9)},
        {"tiff_8", "FlateDecode", predictor(2, 3, 8, 7)},
        {"tiff_16", "FlateDecode", predictor(2, 2, 16, 3)},
        {"tiff_1", "FlateDecode", predictor(2, 1, 1, 21)},
        {"tiff_2", "FlateDecode", predictor(2, 3, 2, 5)},
        {"tiff_4", "FlateDecode", predictor(2, 1, 4, 9)},
    };
    for (const OracleCase& c : cases) {
        const FilterParams& p = c.params;
        // Row length in bytes is colors times bits times columns, rounded up to whole bytes. For
        // example, tiff_1 has 21 bits and so 3 bytes, while png_rgb has 3*8*7 = 168 bits and so 21
        // bytes.
        size_t row_bytes =
            static_cast<size_t>((p.colors * p.bits_per_component * p.columns + 7) / 8);
        // Predictor values of 10 and above are PNG, whose rows each begin with a type byte. rng()
        // % 5 below picks one of the five row types at random.
        bool png = p.predictor >= 10;
        std::string payload;
        std::mt19937 rng(11);
        if (c.filter == "LZWDecode") {
            // Repetitive text followed by random bytes pushes the LZW table through many entries
            // and code widths.
            payload = sample_text(40000) + random_bytes(3000, 5);  // resets and long codes
        } else {
            for (int r = 0; r < 40; ++r) {
                if (png) {
                    payload += static_cast<char>(rng() % 5);
                }
                // Each row comes from a fresh seed drawn from rng, so rows differ while the whole
                // payload stays repeatable.
                payload += random_bytes(row_bytes, rng());
            }
        }
        // LZW cases are encoded with their own early-change value; every other case is deflated.
        std::string raw = c.filter == "LZWDecode"
                              ? lzw_encode(payload, static_cast<int>(p.early_change))
                              : deflate_bytes(payload);
        // All five DecodeParms keys are written for every case, so qpdf sees the same parameters
        // as decode_filters.
        std::string parms = "/DecodeParms << /Predictor " + std::to_string(p.predictor) +
                            " /Colors " + std::to_string(p.colors) + " /BitsPerComponent " +
                            std::to_string(p.bits_per_component) + " /Columns " +
                            std::to_string(p.columns) + " /EarlyChange " +
                            std::to_string(p.early_change) + " >>";
        std::optional<std::string> expected =
            qpdf_decode(dir, c.name, "/Filter /" + c.filter + " " + parms, raw);
        // ASSERT ends the test when qpdf produced nothing, since there is no expected data to
        // compare.
        ASSERT_TRUE(expected.has_value()) << c.name;
        DecodeOutput out = decode_filters(raw, {step(c.filter, p)}, kNoCap);
        EXPECT_EQ(out.status, DecodeStatus::Ok) << c.name;
        EXPECT_EQ(out.data, *expected) << c.name;
        // For LZW without a predictor the original payload is known exactly. So the output must
        // match both qpdf and the source.
        if (c.filter == "LZWDecode") {
            EXPECT_EQ(out.data, payload) << c.name;
        }
    }
    // Removes the temporary directory and the files written into it.
    std::system(("rm -rf " + dir).c_str());
}

// The vector checksum against zlib's, across the block and modulo-run boundaries, from
// fresh and running starts, on random bytes and on all-0xff bytes (the largest sums).
TEST(Adler32, AgreesWithZlib) {
    std::mt19937 random(7);
    // 5552 is the largest byte count zlib's Adler-32 sums before reducing modulo 65521. The listed
    // lengths sit just below, at and just above that count and its multiples, and the buffer is
    // long enough for all of them.
    std::string bytes(3 * 5552 + 100, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    // All-0xff bytes make both running sums grow as fast as possible.
    const std::string ones(1 << 20, '\xff');
    for (const std::string* data : {static_cast<const std::string*>(&bytes), &ones}) {
        for (size_t n : {0, 1, 31, 32, 33, 63, 64, 5551, 5552, 5553, 5568, 11104, 11200, 16700}) {
            n = std::min(n, data->size());
            // 1 is Adler-32's initial value. 0xfff0fff0 puts both 16-bit halves at 65520, the
            // largest value below the modulus. The third start is a reduced mid-range value.
            for (uint32_t start : {1u, 0xfff0fff0u, 0x12345678u % 65521u}) {
                // zlib's global ::adler32 is the reference for this namespace's adler32, which
                // takes a string_view.
                const uint32_t want = static_cast<uint32_t>(::adler32(
                    start, reinterpret_cast<const Bytef*>(data->data()), static_cast<uInt>(n)));
                EXPECT_EQ(adler32(start, std::string_view(data->data(), n)), want)
                    << "n=" << n << " start=" << start;
            }
        }
    }
    // The whole megabyte from the initial value checks a length far beyond the listed ones.
    EXPECT_EQ(adler32(1, ones),
              static_cast<uint32_t>(::adler32(1, reinterpret_cast<const Bytef*>(ones.data()),
                                              static_cast<uInt>(ones.size()))));
}

}  // namespace
}  // namespace dorv::pdf
