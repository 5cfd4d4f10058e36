// The Flate decoder against zlib's inflate(): for every input and every cap both must
// give the same status, and on Ok the same bytes. Crafted streams reach each way a
// stream can fail, be cut or pass the cap; zlib-made streams and their mutations
// cover the rest.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pdf/inflate.h"
#include "platform/pdf/tests/reference_inflate.h"

namespace dorv::pdf {
namespace {

// All ones, the largest uint64_t. compare() and disagreement() treat it as "no cap", and failure
// messages print it as "none".
constexpr uint64_t kNoCap = ~uint64_t{0};
// Short names for the three statuses that both decoders return.
constexpr DecodeStatus kOk = DecodeStatus::Ok;
constexpr DecodeStatus kFailed = DecodeStatus::Failed;
constexpr DecodeStatus kCap = DecodeStatus::CapExceeded;

// Renders at most the first 512 input bytes and then the total size, so a failure on a megabyte
// stream still gives a readable message.
std::string hex(std::string_view data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : data.substr(0, 512)) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    if (data.size() > 512) {
        out += "... (" + std::to_string(data.size()) + " bytes)";
    }
    return out;
}

// Turns a status into text so EXPECT_EQ failures print names. Any status other than Ok and
// CapExceeded prints as "Failed".
std::string_view status_name(DecodeStatus s) {
    return s == kOk ? "Ok" : s == kCap ? "CapExceeded" : "Failed";
}

// Decodes `in` with both decoders, each appending to `prefix`, and returns a
// description of any disagreement (empty when they agree). `status` receives the
// reference's status, `output` (when given) its output on Ok.
std::string compare(std::string_view in, uint64_t cap, const std::string& prefix,
                    DecodeStatus* status, std::string* output) {
    // Both decoders start from the same prefix, so on Ok their whole strings can be compared byte
    // for byte.
    std::string want = prefix, got = prefix;
    const DecodeStatus want_status = reference_inflate(in, cap, want);
    const DecodeStatus got_status = decode_flate(in, cap, got);
    if (status != nullptr) {
        *status = want_status;
    }
    // The reported output leaves out the prefix and is only filled on Ok. Callers that pass an
    // output must check the status before using it.
    if (output != nullptr && want_status == kOk) {
        *output = want.substr(prefix.size());
    }
    std::string what;
    // A status mismatch is reported on its own. Outputs are compared only when both decoders say
    // Ok, since on failure or cap the partial output is not checked.
    if (got_status != want_status) {
        what = "status " + std::string(status_name(got_status)) + ", zlib " +
               std::string(status_name(want_status));
    } else if (want_status == kOk && got != want) {
        // Finds the first index where the outputs differ. std::min keeps the prefix subtraction
        // from wrapping, so a difference at index 12 after an 8-byte prefix is reported as 4.
        size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at]) {
            ++at;
        }
        what = "output of " + std::to_string(got.size() - prefix.size()) + " bytes, zlib " +
               std::to_string(want.size() - prefix.size()) + ", first difference at " +
               std::to_string(at - std::min(at, prefix.size()));
    }
    // Agreement yields the empty string. The cap, prefix length and input are only appended to a
    // real disagreement.
    if (what.empty()) {
        return what;
    }
    return what + " (cap " + (cap == kNoCap ? std::string("none") : std::to_string(cap)) +
           (prefix.empty() ? "" : ", after " + std::to_string(prefix.size()) + " bytes") +
           ", input " + hex(in) + ")";
}

// The decoders compared on `in` (see compare()). Without a cap both append to bytes
// already there, which the stream's checksum must leave out; with a cap, to nothing
// and then to those bytes, which count against the cap. `status` and `output` are
// of the decoding into nothing (or the decoding without a cap).
std::string disagreement(std::string_view in, uint64_t cap, DecodeStatus* status = nullptr,
                         std::string* output = nullptr) {
    // Any non-empty prefix works here. It shows whether a decoder wrongly counts or checksums
    // bytes that were in the output before it started.
    const std::string prefix = "<prefix>";
    // Without a cap the prefix affects neither status, so one prefixed run covers both concerns.
    if (cap == kNoCap) {
        return compare(in, cap, prefix, status, output);
    }
    // With a cap the empty-prefix run comes first, so `status` and `output` describe the stream
    // alone. The prefixed run, where the 8 prefix bytes count toward the cap, is only tried once
    // that agrees, so the first disagreement is the one reported.
    std::string what = compare(in, cap, "", status, output);
    return what.empty() ? compare(in, cap, prefix, nullptr, nullptr) : what;
}

// Expects the two decoders to agree for this input and cap, printing the disagreement if not.
#define EXPECT_AGREE(in, cap) EXPECT_EQ(disagreement(in, cap), "")

// ---- Building streams bit by bit ---------------------------------------------------------

// Packs bits as DEFLATE does: values least significant bit first, Huffman codes most
// significant bit first. Values wider than 32 bits are zero-extended (padding).
class Bits {
  public:
    // Writes `count` bits of `value`, least significant first. Positions 32 and beyond write 0, so
    // put(0, 300) appends 300 zero bits, which the crafted cases use as filler input.
    void put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            bit(i < 32 ? (value >> i) & 1 : 0);
        }
    }
    // Huffman codes go most significant bit first. For example, huff(6, 3) writes 1, 1, 0.
    void huff(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) {
            bit((code >> i) & 1);
        }
    }
    // Pads with zero bits up to the next byte boundary and does nothing when already aligned.
    void align() {
        while (count_ != 0) {
            bit(0);
        }
    }
    // Raw bytes such as stored block data must start on a byte boundary, hence the align first.
    void bytes(std::string_view data) {
        align();
        out_ += data;
    }
    // Flushes a partial last byte, padded with zeros. A second call adds nothing because the
    // writer is then aligned.
    std::string done() {
        align();
        return out_;
    }

  private:
    // Bits collect in acc_ from bit 0 upward. After the eighth bit the byte is appended and the
    // accumulator restarts.
    void bit(uint32_t b) {
        acc_ |= b << count_;
        if (++count_ == 8) {
            out_ += static_cast<char>(acc_);
            acc_ = 0;
            count_ = 0;
        }
    }
    // The finished bytes so far.
    std::string out_;
    // The bits of the byte being built, lowest first.
    uint32_t acc_ = 0;
    // How many bits of acc_ are filled, always 0 to 7 between calls.
    int count_ = 0;
};

// A canonical Huffman code from its code lengths (0: no code). Codes of an
// over-subscribed set are not meaningful and are never written.
struct Code {
    // Code length per symbol, 0 when the symbol has no code.
    std::vector<int> length;
    // Code per symbol, right-aligned in length[symbol] bits. Symbols without a code hold 0.
    std::vector<uint32_t> code;
};

// Builds the DEFLATE canonical code. It counts codes per length, gives each length's first code as
// (previous first + previous count) shifted left once, then hands out codes in symbol order. For
// lengths {2,1,3,3}, next becomes 0, 2 and 6 for lengths 1 to 3, so the codes are 10, 0, 110 and
// 111.
Code canonical(std::vector<int> lengths) {
    std::array<uint32_t, 17> count{}, next{};
    // Zero lengths are not counted, so count[0] stays 0 and the first code of length 1 is 0.
    for (int l : lengths) {
        if (l > 0) {
            ++count[l];
        }
    }
    uint32_t code = 0;
    for (int bits = 1; bits <= 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    Code c{std::move(lengths), {}};
    for (int l : c.length) {
        // next[l]++ gives later symbols of the same length consecutive codes, which is what makes
        // the code canonical.
        c.code.push_back(l > 0 ? next[l]++ : 0);
    }
    return c;
}

// The fixed literal/length code: symbols 0-143 use 8 bits, 144-255 use 9, 256-279 use 7, and
// 280-287 use 8.
std::vector<int> fixed_litlen_lengths() {
    std::vector<int> l(288, 8);
    std::fill(l.begin() + 144, l.begin() + 256, 9);
    std::fill(l.begin() + 256, l.begin() + 280, 7);
    return l;
}

// The base length of each length symbol, indexed by symbol minus 257.
constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
// The number of extra bits that follow each length symbol, same indexing. Symbol 285 has no extra
// bits.
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The smallest distance of each distance symbol, indexed by symbol.
constexpr std::array<int, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// The number of extra bits after each distance symbol.
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header gives the code length code's lengths.
constexpr std::array<int, 19> kClOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
// A complete code length code: 0-15 in five bits, 16 in two, 17 and 18 in three.
const std::vector<int> kClLengths = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 2, 3, 3};

// The header with `cmf`, the dictionary flag as given and a matching check.
std::string zlib_header(uint8_t cmf = 0x78, bool dictionary = false) {
    // Sets the two high flag bits (0x80), plus FDICT when asked, then adds FCHECK so that
    // cmf*256+flg is a multiple of 31. For cmf 0x78 with no dictionary, 0x7880 leaves remainder 3
    // mod 31, so FCHECK is 28 and flg is 0x9c. The outer % 31 makes FCHECK 0 rather than 31 when
    // the sum already divides.
    unsigned flg = 0x80 | (dictionary ? 0x20 : 0);
    flg |= (31 - (cmf * 256u + flg) % 31) % 31;
    return std::string{static_cast<char>(cmf), static_cast<char>(flg)};
}

// Writes a zlib stream block by block and keeps the output it stands for.
class Deflate {
  public:
    // Writes the BFINAL bit and type 00, aligns to a byte, then writes LEN, NLEN and the data. A
    // given `nlen` replaces the one's complement so tests can write a broken pair. LEN is cast to
    // 16 bits, so callers keep data at or under 65535 bytes.
    void stored(bool final, std::string_view data, std::optional<uint16_t> nlen = {}) {
        bits_.put(final, 1);
        bits_.put(0, 2);
        bits_.align();
        const auto len = static_cast<uint16_t>(data.size());
        const uint16_t complement = nlen.value_or(static_cast<uint16_t>(~len));
        bits_.put(len, 16);
        bits_.put(complement, 16);
        bits_.bytes(data);
        // The expected output grows even for a block a decoder must reject. Cases with a bad block
        // only check the status.
        plain_ += data;
    }
    // Type 01 uses the fixed codes. The fixed distance code has thirty 5-bit codes, which makes
    // each code equal to its symbol.
    void fixed(bool final) {
        bits_.put(final, 1);
        bits_.put(1, 2);
        litlen_ = canonical(fixed_litlen_lengths());
        distance_ = canonical(std::vector<int>(30, 5));
    }
    // A dynamic header giving each length with its own code length symbol.
    void dynamic(bool final, const std::vector<int>& litlen, const std::vector<int>& distance) {
        // Each length is written as its own code length symbol (0-15) with no repeats, so the
        // header is long but plain.
        std::vector<std::pair<int, int>> symbols;
        for (int l : litlen) {
            symbols.emplace_back(l, 0);
        }
        for (int l : distance) {
            symbols.emplace_back(l, 0);
        }
        // Writes all 19 code length code lengths from kClLengths.
        dynamic_raw(final, static_cast<int>(litlen.size()), static_cast<int>(distance.size()),
                    kClLengths, 19, symbols);
        litlen_ = canonical(litlen);
        distance_ = canonical(distance);
    }
    // A dynamic header as given: the counts, the code length code's lengths (by
    // symbol; the first `cl_count` in header order are written) and the code length
    // symbols with their extra bits.
    void dynamic_raw(bool final, int nlit, int ndist, const std::vector<int>& cl_lengths,
                     int cl_count, const std::vector<std::pair<int, int>>& symbols) {
        // HLIT, HDIST and HCLEN take 5, 5 and 4 bits, so nlit up to 288 and ndist up to 32 can be
        // written, which lets tests send counts a decoder must refuse.
        bits_.put(final, 1);
        bits_.put(2, 2);
        bits_.put(nlit - 257, 5);
        bits_.put(ndist - 1, 5);
        bits_.put(cl_count - 4, 4);
        // Lengths are written in kClOrder, so with cl_count 4 only symbols 16, 17, 18 and 0 get a
        // length in the header.
        for (int i = 0; i < cl_count; ++i) {
            bits_.put(cl_lengths[kClOrder[i]], 3);
        }
        // The code is built from all 19 lengths. Callers leave the lengths beyond cl_count at
        // zero, so it matches the code a decoder rebuilds from the header.
        const Code cl = canonical(cl_lengths);
        for (auto [symbol, extra] : symbols) {
            bits_.huff(cl.code[symbol], cl.length[symbol]);
            // Symbol 16 repeats the previous length 3-6 times (2 extra bits). Symbol 17 writes
            // 3-10 zeros (3 bits) and 18 writes 11-138 zeros (7 bits), so callers pass the count
            // minus 3, 3 or 11.
            if (symbol >= 16) {
                bits_.put(extra, symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
            }
        }
    }
    // Writes a literal/length symbol with the current block's code. at() throws for symbols beyond
    // the code, and a symbol of length 0 writes nothing.
    void symbol(int s) { bits_.huff(litlen_.code.at(s), litlen_.length.at(s)); }
    void literals(std::string_view text) {
        for (unsigned char c : text) {
            symbol(c);
            // Literals add their own bytes to the expected output. Matches do this in match().
            plain_ += static_cast<char>(c);
        }
    }
    void distance_symbol(int s) { bits_.huff(distance_.code.at(s), distance_.length.at(s)); }
    // Scans from the top for the largest base not above len. For example, 12 gives base 11, so
    // symbol 265 with one extra bit of value 1. 258 always picks 285, so the 284 spelling has to
    // be written by hand.
    void length(int len) {
        int i = 28;
        while (kLengthBase[i] > len) {
            --i;
        }
        symbol(257 + i);
        bits_.put(len - kLengthBase[i], kLengthExtra[i]);
    }
    // Same scan for distances. For example, 300 gives base 257, so symbol 16 with 7 extra bits of
    // value 43.
    void distance(int dist) {
        int i = 29;
        while (kDistanceBase[i] > dist) {
            --i;
        }
        distance_symbol(i);
        bits_.put(dist - kDistanceBase[i], kDistanceExtra[i]);
    }
    // A match; the output it stands for is kept when the distance reaches back into it.
    void match(int len, int dist) {
        length(len);
        distance(dist);
        // A distance reaching before the start leaves the expected output alone, since those cases
        // only check for Failed.
        if (dist <= static_cast<int>(plain_.size())) {
            for (int i = 0; i < len; ++i) {
                // Copies one byte at a time so overlapping copies repeat themselves. After "abc",
                // match(5, 3) appends "abcab".
                plain_ += plain_[plain_.size() - dist];
            }
        }
    }
    // Symbol 256 ends the block.
    void end() { symbol(256); }
    // The codes of a header written with dynamic_raw().
    void use_codes(const std::vector<int>& litlen, const std::vector<int>& distance) {
        // dynamic_raw() does not set the block's codes, so streams with hand-written headers call
        // this afterwards.
        litlen_ = canonical(litlen);
        distance_ = canonical(distance);
    }
    // Output that raw bits written since stand for.
    void produced(std::string_view data) { plain_ += data; }
    // Direct access to the bit writer for invalid or hand-made sequences.
    Bits& bits() { return bits_; }
    // The output the written blocks stand for, as expected from a decoder.
    const std::string& plain() const { return plain_; }

    // The whole stream: a header, the blocks and the checksum of the output.
    std::string zlib(std::string header = zlib_header()) {
        // The checksum is the Adler-32 of the expected output, not of the stream. Blocks a decoder
        // rejects still add to it.
        const uint32_t a = adler32(1, reinterpret_cast<const Bytef*>(plain_.data()),
                                   static_cast<uInt>(plain_.size()));
        // done() pads the last block to a byte boundary before the checksum. The writer is left
        // aligned, so calling zlib() again gives the same bytes.
        std::string s = header + bits_.done();
        // Adler-32 is stored most significant byte first.
        for (int shift = 24; shift >= 0; shift -= 8) {
            s += static_cast<char>((a >> shift) & 0xFF);
        }
        return s;
    }

  private:
    // The blocks written so far.
    Bits bits_;
    // The expected output of those blocks.
    std::string plain_;
    // The codes of the current block, set by fixed(), dynamic() or use_codes().
    Code litlen_, distance_;
};

// Literal/length lengths with a code for every symbol: 226 codes of 8 bits and 60 of
// 9 bits fill the code space exactly.
std::vector<int> byte_lengths() {
    // Symbols 0-225 get 8 bits and 226-285 get 9. That is 226/256 + 60/512 = 452/512 + 60/512, so
    // every literal, end-of-block and length symbol has a code.
    std::vector<int> l(286, 8);
    std::fill(l.begin() + 226, l.end(), 9);
    return l;
}

// ---- The table of crafted streams ------------------------------------------------------

struct Case {
    // Shown by SCOPED_TRACE when a check fails.
    std::string name;
    std::string stream;
    // The expected status with no cap.
    DecodeStatus status;                // what zlib says
    // Checked only when present and the status is Ok.
    std::optional<std::string> output;  // on Ok, when the output is known
};

std::vector<Case> crafted_cases() {
    std::vector<Case> cases;
    // Collects one case, with the expected output left empty when it is not checked.
    auto add = [&](std::string name, std::string stream, DecodeStatus status,
                   std::optional<std::string> output = {}) {
        cases.push_back({std::move(name), std::move(stream), status, std::move(output)});
    };
    // A final fixed block with the literals "abc". It is built afresh each time, since zlib() only
    // reads the writer.
    auto fixed_abc = [] {
        Deflate d;
        d.fixed(true);
        d.literals("abc");
        d.end();
        return d;
    };
    const std::string abc = fixed_abc().zlib();
    // The stream without its two header bytes, so other headers can be put in front. The checksum
    // still covers "abc".
    const std::string abc_body = abc.substr(2);

    // The zlib header.
    add("empty input", "", kOk, "");
    // A stream cut short, even inside the header, is expected to be Ok with the output produced so
    // far.
    add("one header byte", "\x78", kOk, "");
    add("header only", zlib_header(), kOk, "");
    // 0x9d is one more than the 0x9c worked out in zlib_header(), so the check fails.
    add("bad header check", "\x78\x9d" + abc_body, kFailed);
    // The low nibble of CMF is the method, and only 8 is accepted.
    add("method 7", zlib_header(0x77) + abc_body, kFailed);
    add("method 15", zlib_header(0x7f) + abc_body, kFailed);
    // The high nibble of CMF gives the window as 2 to the power nibble+8, so 0x88 claims 2^16 and
    // 0xf8 claims 2^23, both refused.
    add("window of 2^16", zlib_header(0x88) + abc_body, kFailed);
    add("window of 2^23", zlib_header(0xf8) + abc_body, kFailed);
    // CINFO values 0 to 7 are accepted, each with method 8.
    for (int cinfo = 0; cinfo <= 7; ++cinfo) {
        add("window of 2^" + std::to_string(cinfo + 8),
            zlib_header(static_cast<uint8_t>(cinfo << 4 | 8)) + abc_body, kOk, "abc");
    }
    {
        // The declared window is not enforced: a 256-byte window, a match 300 back.
        Deflate d;
        // 301 bytes stored, so the fixed block's match at distance 300 finds data, even though
        // CINFO 0 declares a 256-byte window.
        d.stored(false, std::string(300, 'x') + "y");
        d.fixed(true);
        d.match(10, 300);
        d.end();
        add("distance beyond a small declared window", d.zlib(zlib_header(0x08)), kOk, d.plain());
    }
    // A dictionary ID cut at 0 to 3 of its 4 bytes is like any other cut: Ok with no output.
    for (int id = 0; id <= 3; ++id) {
        add("preset dictionary, " + std::to_string(id) + " id bytes",
            zlib_header(0x78, true) + std::string(id, '\x01'), kOk, "");
    }
    // With the full ID present the stream asks for a dictionary that is never supplied, so it
    // fails.
    add("preset dictionary, whole id", zlib_header(0x78, true) + std::string("\0\0\0\1", 4),
        kFailed);
    add("preset dictionary with data",
        zlib_header(0x78, true) + std::string("\0\0\0\1", 4) + abc_body, kFailed);

    // Block types.
    {
        Deflate d;
        // BFINAL then type 11, which is reserved.
        d.bits().put(1, 1);
        d.bits().put(3, 2);
        add("block type 3", d.zlib(), kFailed);
    }
    {
        Deflate d;
        d.fixed(false);
        d.literals("abc");
        d.end();
        d.bits().put(1, 1);
        d.bits().put(3, 2);
        add("block type 3 after a block", d.zlib(), kFailed);
    }
    {
        // An empty fixed block and an empty stored block between data blocks add nothing. The
        // bytes after the checksum are never read, so "abcd" is the whole output.
        Deflate d;
        d.fixed(false);
        d.literals("ab");
        d.end();
        d.fixed(false);
        d.end();
        d.stored(false, "");
        d.fixed(true);
        d.literals("cd");
        d.end();
        add("blocks up to the final one", d.zlib() + "trailing", kOk, "abcd");
    }

    // Stored blocks.
    {
        Deflate d;
        d.stored(true, "hello");
        add("stored", d.zlib(), kOk, "hello");
    }
    {
        Deflate d;
        d.stored(true, "");
        add("stored empty", d.zlib(), kOk, "");
    }
    {
        Deflate d;
        d.stored(true, "hello", 0x1234);
        add("stored with a bad length complement", d.zlib(), kFailed);
    }
    {
        Deflate d;
        d.stored(true, "hello", 5);
        add("stored with the length as its complement", d.zlib(), kFailed);
    }
    {
        Deflate d;
        d.stored(true, "0123456789");
        // 2 header bytes, 5 bytes of stored header (3 bits padded to a byte, then LEN and NLEN),
        // and 4 of the 10 data bytes.
        add("stored cut in its data", d.zlib().substr(0, 2 + 5 + 4), kOk, "0123");
    }
    {
        Deflate d;
        d.fixed(false);
        d.literals("ab");
        d.end();
        // The stored block starts mid-byte after "ab", so padding has to be skipped and resumed
        // correctly. The match then repeats "cd" twice.
        d.stored(false, "cd");
        d.fixed(true);
        d.match(4, 2);
        d.end();
        add("stored between unaligned blocks", d.zlib(), kOk, "abcdcdcd");
    }
    {
        std::string big(65535, '\0');
        for (size_t i = 0; i < big.size(); ++i) {
            // A varying pattern, so the block is not a single repeated byte. LEN 65535 is the
            // largest a stored block can hold.
            big[i] = static_cast<char>(i * 7 + i / 251);
        }
        Deflate d;
        d.stored(false, big);
        d.stored(true, big.substr(0, 1000));
        add("stored blocks of the largest size", d.zlib(), kOk, d.plain());
    }

    // Fixed blocks.
    add("fixed literals", abc, kOk, "abc");
    // 286 and 287 have codes in the fixed table but are not valid symbols. The 16 zero bits keep
    // the input from running out first, which would count as a cut rather than an error.
    for (int sym : {286, 287}) {
        Deflate d;
        d.fixed(true);
        d.literals("ab");
        d.symbol(sym);
        d.bits().put(0, 16);
        add("fixed literal/length " + std::to_string(sym), d.zlib(), kFailed);
    }
    // Fixed distance codes are the symbol in 5 bits, so huff() can write 30 and 31, which no
    // distance may use.
    for (int sym : {30, 31}) {
        Deflate d;
        d.fixed(true);
        d.literals("ab");
        d.length(3);
        d.bits().huff(static_cast<uint32_t>(sym), 5);
        d.bits().put(0, 16);
        add("fixed distance " + std::to_string(sym), d.zlib(), kFailed);
    }
    {
        // Length symbol 284 with all its extra bits set means 258, as 285 does.
        Deflate d;
        d.fixed(true);
        d.literals("a");
        d.symbol(284);
        d.bits().put(31, 5);
        d.distance(1);
        // symbol() and distance() do not record the copy, so the 258 bytes are added here.
        d.produced(std::string(258, 'a'));
        d.end();
        add("length 258 as symbol 284", d.zlib(), kOk, std::string(259, 'a'));
    }
    {
        // Empty output, so any distance reaches before the start.
        Deflate d;
        d.fixed(true);
        d.match(3, 1);
        d.end();
        add("distance at the very start", d.zlib(), kFailed);
    }
    {
        Deflate d;
        d.fixed(true);
        d.literals("abc");
        d.match(3, 4);
        d.end();
        add("distance one past the output", d.zlib(), kFailed);
    }
    {
        // Distance 3 with length 5 overlaps the bytes being copied.
        Deflate d;
        d.fixed(true);
        d.literals("abc");
        d.match(5, 3);
        d.end();
        add("distance back to the first byte", d.zlib(), kOk, "abcabcab");
    }
    {
        // i % 253 keeps the window from repeating in a way that would hide a wrong distance.
        std::string window(32768, '\0');
        for (size_t i = 0; i < window.size(); ++i) {
            window[i] = static_cast<char>(i % 253);
        }
        Deflate d;
        d.stored(false, window);
        d.fixed(true);
        // 32768 is the largest distance and reaches exactly the first stored byte.
        d.match(258, 32768);
        d.end();
        add("distance 32768", d.zlib(), kOk, d.plain());
        Deflate e;
        // One byte shorter, so the same match points one byte before the start.
        e.stored(false, window.substr(1));
        e.fixed(true);
        e.match(258, 32768);
        e.end();
        add("distance 32768 one past the output", e.zlib(), kFailed);
    }

    // Dynamic headers.
    for (int nlit : {257, 286, 287, 288}) {
        Deflate d;
        std::vector<int> lit(nlit, 0);
        lit['a'] = 1;
        lit[256] = 1;
        d.dynamic(true, lit, {1, 1});
        d.literals("aa");
        d.end();
        add("literal/length count " + std::to_string(nlit), d.zlib(), nlit <= 286 ? kOk : kFailed,
            "aa");
    }
    // One distance code of length 1 is allowed. HDIST counts of 31 and 32 are refused. The match
    // of 4 at distance 1 repeats "q".
    for (int ndist : {1, 30, 31, 32}) {
        Deflate d;
        std::vector<int> dist(ndist, 0);
        dist[0] = 1;
        d.dynamic(true, byte_lengths(), dist);
        d.literals("q");
        d.match(4, 1);
        d.end();
        add("distance count " + std::to_string(ndist), d.zlib(), ndist <= 30 ? kOk : kFailed,
            "qqqqq");
    }
    {
        // Only the code length code's lengths as header order gives them: 16, 17, 18, 0.
        std::vector<int> cl(19, 0);
        cl[16] = cl[17] = cl[18] = cl[0] = 2;
        Deflate d;
        // Two 18 symbols with 127 and 109 as extra bits give 138 + 120 = 258 zeros. That covers
        // every length, so end-of-block has no code and the stream fails.
        d.dynamic_raw(true, 257, 1, cl, 4, {{18, 138 - 11}, {18, 120 - 11}});
        add("code length code of four lengths, no end-of-block", d.zlib(), kFailed);
    }
    {
        // Three one-bit codes over-subscribe the code length code.
        std::vector<int> cl(19, 0);
        cl[0] = cl[1] = cl[2] = 1;
        Deflate d;
        d.dynamic_raw(true, 257, 1, cl, 19, {});
        d.bits().put(0, 300);
        add("code length code over-subscribed", d.zlib(), kFailed);
    }
    {
        // A lone one-bit code, accepted for literal/length and distance codes, is refused for the
        // code length code.
        std::vector<int> cl(19, 0);
        cl[1] = 1;
        Deflate d;
        d.dynamic_raw(true, 257, 1, cl, 19, {});
        d.bits().put(0, 300);
        add("code length code incomplete (one code of length 1)", d.zlib(), kFailed);
    }
    {
        // No code length codes: every length reads as 0 from one bit, and the
        // missing end-of-block is found once all 258 are read.
        Deflate d;
        d.dynamic_raw(true, 257, 1, std::vector<int>(19, 0), 19, {});
        d.bits().put(0, 258);
        add("code length code empty", d.zlib(), kFailed);
    }
    {
        // A 16 as the first symbol has no earlier length to repeat.
        Deflate d;
        d.dynamic_raw(true, 257, 1, kClLengths, 19, {{16, 0}});
        d.bits().put(0, 300);
        add("repeat as the first length", d.zlib(), kFailed);
    }
    {
        // 257 + 2 lengths: 256 given, then 2 + 3 repeated.
        std::vector<std::pair<int, int>> sym(256, {8, 0});
        sym.emplace_back(8, 0);
        sym.emplace_back(16, 0);
        Deflate d;
        d.dynamic_raw(true, 257, 2, kClLengths, 19, sym);
        d.bits().put(0, 64);
        add("repeat past the last length", d.zlib(), kFailed);
    }
    // After 257 given lengths only one is left for the distance code. 17 and 18 with extra 0 mean
    // 3 and 11 zeros.
    for (auto [code, extra] : {std::pair{17, 0}, std::pair{18, 0}}) {
        std::vector<std::pair<int, int>> sym(256, {8, 0});
        sym.emplace_back(8, 0);
        sym.emplace_back(code, extra);
        Deflate d;
        d.dynamic_raw(true, 257, 1, kClLengths, 19, sym);
        d.bits().put(0, 64);
        add("zeros (" + std::to_string(code) + ") past the last length", d.zlib(), kFailed);
    }
    {
        // A repeat runs from the literal/length lengths on into the distance lengths:
        // 'a', 255, 256 and 257 (a match of 3) in two bits, four distances in two bits.
        std::vector<int> lit(258, 0);
        lit['a'] = lit[255] = lit[256] = lit[257] = 2;
        std::vector<std::pair<int, int>> sym;
        for (int i = 0; i < 256; ++i) {
            sym.emplace_back(lit[i], 0);
        }
        // Extra 3 means six repeats of the last literal length, 2, which here also gives the four
        // distance lengths.
        sym.emplace_back(16, 3);  // six more: 256, 257 and the four distances
        Deflate d;
        d.dynamic_raw(true, 258, 4, kClLengths, 19, sym);
        // The header was hand-written, so the codes it declares are set here.
        d.use_codes(lit, {2, 2, 2, 2});
        d.literals("a\xff");
        // Symbol 257 with distance 1 repeats the 0xff byte three times.
        d.match(3, 1);
        d.end();
        add("repeat from literal/length into distance lengths", d.zlib(), kOk, "a\xff\xff\xff\xff");
    }
    {
        // 'a' and 'b' at one bit each make a complete code, yet symbol 256 has none.
        std::vector<int> lit(257, 0);
        lit['a'] = 1;
        lit['b'] = 1;
        Deflate d;
        d.dynamic(true, lit, {1, 1});
        d.bits().put(0, 32);
        add("no code for end-of-block", d.zlib(), kFailed);
    }
    {
        std::vector<int> lit(257, 0);
        lit['a'] = lit['b'] = lit['c'] = lit[256] = 1;
        Deflate d;
        d.dynamic(true, lit, {1, 1});
        d.bits().put(0, 32);
        add("literal/length code over-subscribed", d.zlib(), kFailed);
    }
    {
        // Two 2-bit codes use only half the code space.
        std::vector<int> lit(257, 0);
        lit['a'] = lit[256] = 2;
        Deflate d;
        d.dynamic(true, lit, {1, 1});
        d.bits().put(0, 32);
        add("literal/length code incomplete", d.zlib(), kFailed);
    }
    {
        // A lone one-bit code for 256 is allowed. The block can only end, and the next block gives
        // the "z".
        std::vector<int> lit(257, 0);
        lit[256] = 1;
        Deflate d;
        d.dynamic(false, lit, {1, 1});
        d.end();
        d.fixed(true);
        d.literals("z");
        d.end();
        add("literal/length code of one length-1 code", d.zlib(), kOk, "z");
        Deflate e;
        e.dynamic(true, lit, {1, 1});
        // The bit 1 has no symbol in that single-code tree.
        e.bits().put(1, 1);
        e.bits().put(0, 32);
        add("literal/length code of one length-1 code, the unused code", e.zlib(), kFailed);
    }
    {
        // Three one-bit distance codes.
        std::vector<int> dist(2, 0);
        dist[0] = dist[1] = 1;
        dist.push_back(1);
        Deflate d;
        d.dynamic(true, byte_lengths(), dist);
        d.bits().put(0, 32);
        add("distance code over-subscribed", d.zlib(), kFailed);
    }
    {
        // Two 2-bit distance codes are incomplete and fail, though no match uses them.
        Deflate d;
        d.dynamic(true, byte_lengths(), {2, 2});
        d.literals("ab");
        d.end();
        add("distance code incomplete", d.zlib(), kFailed);
    }
    {
        std::vector<int> dist(5, 0);
        // Symbol 4 has one extra bit, so it covers distances 5 and 6 and is the only distance
        // code.
        dist[4] = 1;  // distances 5-6
        Deflate d;
        d.dynamic(true, byte_lengths(), dist);
        d.literals("abcdef");
        d.match(7, 6);
        d.match(3, 5);
        d.end();
        // After "abcdefa" from the distance-6 match, the 13 bytes end in "...efa", and 5 back then
        // gives "cde".
        add("distance code of one length-1 code", d.zlib(), kOk, "abcdefabcdefacde");
        Deflate e;
        e.dynamic(true, byte_lengths(), dist);
        e.literals("abcdef");
        e.length(3);
        e.bits().put(1, 1);
        e.bits().put(0, 32);
        add("distance code of one length-1 code, the unused code", e.zlib(), kFailed);
    }
    {
        Deflate d;
        // A single zero distance length means no distance codes. The block is valid only while no
        // match appears.
        d.dynamic(true, byte_lengths(), {0});
        d.literals("no matches");
        d.end();
        add("distance code empty, no match", d.zlib(), kOk, "no matches");
        Deflate e;
        e.dynamic(true, byte_lengths(), {0, 0, 0});
        e.literals("abc");
        e.length(3);
        e.bits().put(0, 32);
        add("distance code empty, a match", e.zlib(), kFailed);
    }
    {
        // Codes of every length from 1 to 15 in both codes, the longest ones used.
        std::vector<int> lit(286, 0);
        const std::string letters = "abcdefghijkl";
        for (size_t i = 0; i < letters.size(); ++i) {
            lit[static_cast<unsigned char>(letters[i])] = static_cast<int>(i) + 1;
        }
        lit[256] = 13;
        lit[257] = 14;  // a match of 3
        lit['m'] = 15;
        lit[285] = 15;  // a match of 258
        std::vector<int> dist(30, 0);
        for (int i = 0; i < 14; ++i) {
            dist[i] = i + 1;
        }
        dist[28] = dist[29] = 15;
        Deflate d;
        d.dynamic(true, lit, dist);
        d.literals("mlkjihgfedcba");
        // 100 matches of 258 make 25800 more bytes, enough for distance 16385 (symbol 28) and
        // 25577 (symbol 29) to reach back.
        for (int i = 0; i < 100; ++i) {
            d.match(258, 1);
        }
        d.match(3, 100);
        d.match(3, 16385);
        d.match(3, 24577 + 1000);
        d.literals("m");
        d.end();
        add("codes up to fifteen bits", d.zlib(), kOk, d.plain());
    }

    // The checksum.
    {
        std::string s = abc;
        // Flips one bit of the last Adler-32 byte.
        s.back() ^= 1;
        add("checksum mismatch", s, kFailed);
        // A checksum missing 1-4 of its bytes counts as a cut, so the output stands.
        for (int cut = 1; cut <= 4; ++cut) {
            add("checksum cut by " + std::to_string(cut), abc.substr(0, abc.size() - cut), kOk,
                "abc");
        }
        // Bytes after the checksum, even a second complete stream, are not read.
        add("trailing bytes", abc + "garbage\x78\x9c", kOk, "abc");
        add("two streams", abc + abc, kOk, "abc");
        Deflate d;
        // The Adler-32 of no bytes is 1, which the stream still has to carry.
        d.stored(true, "");
        add("checksum of nothing", d.zlib(), kOk, "");
    }
    return cases;
}

// Positions worth cutting a stream at: all of a short one, the ends and a stride of a long one.
std::vector<size_t> cut_points(size_t size) {
    std::vector<size_t> at;
    for (size_t i = 0; i <= size; ++i) {
        // i ranges up to size inclusive, so the uncut stream is included.
        if (size <= 4096 || i < 512 || size - i < 512 || i % 397 == 0) {
            at.push_back(i);
        }
    }
    return at;
}

// Caps around `size` (the output's length) and every small cap.
std::vector<uint64_t> caps_around(uint64_t size) {
    // size - min(size, 1) keeps an empty output from wrapping to the largest cap. Caps 0-300 cover
    // every cut inside the short crafted outputs.
    std::vector<uint64_t> caps = {
        size / 2, size - std::min<uint64_t>(size, 1), size, size + 1, size + 4096, kNoCap};
    for (uint64_t c = 0; c <= 300; ++c) {
        caps.push_back(c);
    }
    return caps;
}

// For each crafted stream without a cap: both decoders agree, the reference reports the status the
// table expects, and the output matches where the table gives one.
TEST(InflateTest, CraftedStreams) {
    for (const Case& c : crafted_cases()) {
        SCOPED_TRACE(c.name);
        DecodeStatus status;
        std::string output;
        EXPECT_EQ(disagreement(c.stream, kNoCap, &status, &output), "");
        EXPECT_EQ(status_name(status), status_name(c.status));
        if (c.output && status == kOk) {
            EXPECT_EQ(output, *c.output);
        }
    }
}

TEST(InflateTest, CraftedStreamsCutAnywhereAndCapped) {
    for (const Case& c : crafted_cases()) {
        SCOPED_TRACE(c.name);
        for (size_t cut : cut_points(c.stream.size())) {
            EXPECT_AGREE(std::string_view(c.stream).substr(0, cut), kNoCap);
        }
        std::string output;
        (void)reference_inflate(c.stream, kNoCap, output);
        for (uint64_t cap : caps_around(output.size())) {
            EXPECT_AGREE(c.stream, cap);
        }
        // Followed by more bytes, so that a decoder that reads ahead for speed meets
        // the same codes with plenty of input left.
        for (char fill : {'\0', '\xff', '\x5a'}) {
            // The padding bytes are appended after the stream, so the expected status and output
            // are unchanged.
            EXPECT_AGREE(c.stream + std::string(64, fill), kNoCap);
            // A cap of 7 also stops the output inside padded input.
            EXPECT_AGREE(c.stream + std::string(64, fill), 7);
        }
    }
}

// Every overlapping copy: distances 1-9, each with every length from 3 to 258.
TEST(InflateTest, OverlappingMatches) {
    // A fixed block, then a dynamic one, both sharing one 9-byte literal start.
    Deflate d;
    d.fixed(false);
    d.literals("123456789");
    // Every distance from 1 to 9 with every length from 3 to 258. The "x" after each distance
    // changes the bytes the next run copies from.
    for (int dist = 1; dist <= 9; ++dist) {
        for (int len = 3; len <= 258; ++len) {
            d.match(len, dist);
        }
        d.literals("x");
    }
    d.end();
    // Two 4-bit and twenty-eight 5-bit codes give 2/16 + 28/32 = 1, a complete distance code.
    std::vector<int> dist(30, 5);
    dist[0] = dist[1] = 4;
    d.dynamic(true, byte_lengths(), dist);
    // The dynamic block runs distances and lengths downward in steps of 5, exercising the other
    // code on the same copies.
    for (int dist = 9; dist >= 1; --dist) {
        for (int len = 258; len >= 3; len -= 5) {
            d.match(len, dist);
        }
    }
    d.end();
    const std::string stream = d.zlib();
    DecodeStatus status;
    std::string output;
    EXPECT_EQ(disagreement(stream, kNoCap, &status, &output), "");
    EXPECT_EQ(status_name(status), status_name(kOk));
    EXPECT_TRUE(output == d.plain());
    for (uint64_t cap : caps_around(output.size())) {
        EXPECT_AGREE(stream, cap);
    }
}

// The cap against an error or a cut: passing the cap first wins, output of exactly
// the cap is allowed.
TEST(InflateTest, CapBeforeAndAfterTheEnd) {
    // In each stream below, 100 bytes of output come before the error, the cut or the end.
    const std::string hundred(100, 'h');
    Deflate bad_type;
    bad_type.stored(false, hundred);
    // A final bit and type 3, three bits together.
    bad_type.bits().put(7, 3);
    Deflate bad_distance;
    bad_distance.stored(false, hundred);
    bad_distance.fixed(true);
    // 101 reaches one byte past the 100 in the output.
    bad_distance.match(3, 101);
    bad_distance.end();
    Deflate good;
    good.stored(false, hundred);
    good.fixed(true);
    good.end();
    std::string bad_check = good.zlib();
    // Flips a bit of the last checksum byte.
    bad_check.back() ^= 0x40;
    // Header, stored block header and the 100 bytes, with the final fixed block and the checksum
    // cut off.
    const std::string cut = good.zlib().substr(0, 2 + 5 + 100);
    const struct {
        const char* name;
        std::string stream;
        uint64_t cap;
        DecodeStatus status;
    } cases[] = {
        {"bad block type, cap below", bad_type.zlib(), 99, kCap},
        {"bad block type, cap at the output", bad_type.zlib(), 100, kFailed},
        {"bad block type, no cap", bad_type.zlib(), kNoCap, kFailed},
        {"bad distance, cap below", bad_distance.zlib(), 99, kCap},
        {"bad distance, cap at the output", bad_distance.zlib(), 100, kFailed},
        {"bad checksum, cap below", bad_check, 99, kCap},
        {"bad checksum, cap at the output", bad_check, 100, kFailed},
        {"cut, cap below", cut, 99, kCap},
        {"cut, cap at the output", cut, 100, kOk},
        {"cut, cap zero", cut, 0, kCap},
        {"good, cap at the output", good.zlib(), 100, kOk},
        {"good, cap below", good.zlib(), 99, kCap},
        {"empty output, cap zero", Deflate().zlib(), 0, kOk},
    };
    // As the rows show, passing the cap first gives CapExceeded even when an error or cut follows.
    // A cap equal to the output lets the later error, cut or end decide.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeStatus status;
        EXPECT_EQ(disagreement(c.stream, c.cap, &status), "");
        EXPECT_EQ(status_name(status), status_name(c.status));
    }
    // Bytes already in the output count against the cap: 8 of them and 100 decoded.
    for (auto [cap, want] : {std::pair{uint64_t{107}, kCap}, std::pair{uint64_t{108}, kOk}}) {
        // 8 bytes already present plus 100 decoded make 108, so 107 is too small.
        std::string out = "earlier!";
        EXPECT_EQ(status_name(reference_inflate(good.zlib(), cap, out)), status_name(want));
        // The same prefix and cap for the decoder under test, compared against the reference.
        EXPECT_EQ(compare(good.zlib(), cap, "earlier!", nullptr, nullptr), "");
    }
}

// ---- zlib-made streams ----------------------------------------------------------------

struct Settings {
    // zlib levels 0-9, or its default.
    int level = Z_DEFAULT_COMPRESSION;
    // windowBits for deflateInit2, 9-15 in these tests.
    int window = 15;
    // memLevel, 1-9.
    int memory = 8;
    int strategy = Z_DEFAULT_STRATEGY;
    // The flush used after each piece. Z_NO_FLUSH leaves block boundaries to the compressor.
    int flush = Z_NO_FLUSH;  // after every `every` bytes of input
    // Input piece size, 0 meaning all of it in one piece.
    size_t every = 0;
};

// Deflates `data` in a zlib stream; `switches` (when given) changes the level and
// strategy before each piece of `every` bytes, in turn.
std::string compress(std::string_view data, const Settings& s,
                     const std::vector<std::pair<int, int>>& switches = {}) {
    z_stream zs{};
    // A positive windowBits gives a zlib header and Adler-32 trailer, the format decode_flate
    // reads.
    EXPECT_EQ(deflateInit2(&zs, s.level, Z_DEFLATED, s.window, s.memory, s.strategy), Z_OK);
    std::string out;
    std::string room(65536, '\0');
    // Calls deflate() until a call leaves part of the 64 KiB buffer free, which means deflate had
    // no more output to give.
    auto run = [&](int flush) {
        do {
            zs.next_out = reinterpret_cast<Bytef*>(room.data());
            zs.avail_out = static_cast<uInt>(room.size());
            deflate(&zs, flush);
            out.append(room.data(), room.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    };
    // A zero `every` becomes the whole input. The max with 1 keeps the loop's step nonzero.
    const size_t every = s.every == 0 ? std::max<size_t>(data.size(), 1) : s.every;
    size_t piece = 0;
    for (size_t at = 0; at < data.size(); at += every, ++piece) {
        if (!switches.empty()) {
            // Z_BLOCK ends the current block before the level or strategy changes, so each piece
            // starts its own block.
            run(Z_BLOCK);
            // The switches are taken in turn by piece number, repeating when there are more pieces
            // than switches.
            const auto [level, strategy] = switches[piece % switches.size()];
            // deflateParams may write pending output itself, so it is given the buffer and what it
            // wrote is kept.
            zs.next_out = reinterpret_cast<Bytef*>(room.data());
            zs.avail_out = static_cast<uInt>(room.size());
            EXPECT_EQ(deflateParams(&zs, level, strategy), Z_OK);
            out.append(room.data(), room.size() - zs.avail_out);
        }
        const std::string_view part = data.substr(at, every);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        zs.avail_in = static_cast<uInt>(part.size());
        run(s.flush);
    }
    // Z_FINISH writes the last block and the Adler-32.
    run(Z_FINISH);
    deflateEnd(&zs);
    return out;
}

// Text-like runs, random bytes, runs of one byte, copies from up to 40000 bytes back
// and bytes of a small alphabet, in random turns.
std::string mixed_data(std::mt19937& rng, size_t size) {
    // PDF-like tokens for text that compresses into matches and literals.
    static const char* const words[] = {"stream", "endstream", " obj", "<<",  ">>", "/Type",
                                        "/Font",  " 0 R",      "\n",   "BT",  "ET", " Tj",
                                        "q",      "Q",         "1.0",  " re", " f", "/Length "};
    std::string out;
    // A random number below n. The small modulo bias does not matter for test data.
    auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    while (out.size() < size) {
        switch (below(5)) {
            case 0:
                // Random bytes, which compress poorly.
                for (size_t n = 1 + below(300); n > 0; --n) {
                    out += static_cast<char>(rng());
                }
                break;
            case 1:
                for (size_t n = 1 + below(50); n > 0; --n) {
                    out += words[below(std::size(words))];
                }
                break;
            case 2:
                // A run of one byte, up to 1000 long, which favours distance-1 matches.
                out.append(1 + below(1000), static_cast<char>(rng()));
                break;
            case 3:
                if (!out.empty()) {
                    // Copies 3-602 bytes from up to 40000 back, within a 32 KiB window or beyond
                    // it. A length above the distance repeats the copied bytes.
                    const size_t dist = 1 + below(std::min<size_t>(out.size(), 40000));
                    for (size_t n = 3 + below(600); n > 0; --n) {
                        out += out[out.size() - dist];
                    }
                }
                break;
            default:
                for (size_t n = 1 + below(500); n > 0; --n) {
                    // A letter from an alphabet of 1 to 4 letters, chosen afresh for each byte,
                    // giving skewed literal frequencies.
                    out += static_cast<char>('a' + below(1 + below(4)));
                }
                break;
        }
    }
    // The last turn may overshoot, so the data is cut to the exact size.
    out.resize(size);
    return out;
}

// For data that must decode: both decoders agree and give the data, then agree at caps 0, a third,
// one short, exact and one over.
void expect_agree_with_caps(const std::string& stream, std::string_view plain) {
    DecodeStatus status;
    std::string output;
    EXPECT_EQ(disagreement(stream, kNoCap, &status, &output), "");
    EXPECT_EQ(status_name(status), status_name(kOk));
    EXPECT_TRUE(output == plain) << "output of " << output.size() << " bytes, data "
                                 << plain.size();
    const uint64_t n = plain.size();
    for (uint64_t cap : {uint64_t{0}, n / 3, n - 1, n, n + 1}) {
        EXPECT_AGREE(stream, cap);
    }
}

// Streams of every kind of block, cut at every point and capped at every size.
TEST(InflateTest, MixedBlocksCutAnywhere) {
    // 6000 bytes in pieces of 700, each compressed with the next level and strategy pair. Level 0,
    // Z_FIXED, Z_HUFFMAN_ONLY and Z_RLE bring stored, fixed and dynamic blocks into one stream.
    std::mt19937 rng(20261215);
    const std::string data = mixed_data(rng, 6000);
    Settings s;
    s.every = 700;
    const std::string stream = compress(data, s,
                                        {{0, Z_DEFAULT_STRATEGY},
                                         {6, Z_FIXED},
                                         {9, Z_DEFAULT_STRATEGY},
                                         {1, Z_HUFFMAN_ONLY},
                                         {6, Z_RLE},
                                         {4, Z_FILTERED}});
    expect_agree_with_caps(stream, data);
    // Every cut of this stream, not just the sampled cut points.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        EXPECT_AGREE(std::string_view(stream).substr(0, cut), kNoCap);
    }
    // Caps in steps of 7 across the whole output and one past it.
    for (uint64_t cap = 0; cap <= data.size() + 1; cap += 7) {
        EXPECT_AGREE(stream, cap);
    }
}

TEST(InflateTest, LongStreams) {
    std::mt19937 rng(7);
    // 1 MiB of mixed data, compressed at each level and with each strategy.
    const std::string mixed = mixed_data(rng, 1 << 20);
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        Settings s;
        s.level = level;
        expect_agree_with_caps(compress(mixed, s), mixed);
    }
    for (int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        SCOPED_TRACE("strategy " + std::to_string(strategy));
        Settings s;
        s.strategy = strategy;
        expect_agree_with_caps(compress(mixed, s), mixed);
    }
    // Each flush mode after every 997 bytes, on the first 300000 bytes, adds empty stored blocks
    // and block ends at odd places.
    for (int flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_BLOCK, Z_PARTIAL_FLUSH}) {
        SCOPED_TRACE("flush " + std::to_string(flush));
        Settings s;
        s.flush = flush;
        s.every = 997;
        expect_agree_with_caps(compress(std::string_view(mixed).substr(0, 300000), s),
                               std::string_view(mixed).substr(0, 300000));
    }
    // About 6 MiB of repetitive text, with a number cycling below 700, and 5 MiB of random bytes:
    // long runs of matches, and of stored or literal-only blocks.
    std::string text, noise(5 << 20, '\0');
    while (text.size() < (6 << 20)) {
        text += "BT /F1 12 Tf 72 " + std::to_string(text.size() % 700) + " Td (Line) Tj ET\n";
    }
    for (char& c : noise) {
        c = static_cast<char>(rng());
    }
    for (int level : {1, 9}) {
        SCOPED_TRACE("large, level " + std::to_string(level));
        Settings s;
        s.level = level;
        expect_agree_with_caps(compress(text, s), text);
        expect_agree_with_caps(compress(noise, s), noise);
    }
}

// zlib streams of random data and settings, cut, bit-flipped and spliced.
TEST(InflateTest, MutatedStreams) {
    // Each round compresses random data with random settings, then changes the stream up to four
    // times. A changed stream need not decode, so the test only requires the same status and
    // output as the reference.
    std::mt19937 rng(1950);
    auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    static const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE,
                                     Z_FIXED};
    static const int flushes[] = {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_BLOCK, Z_PARTIAL_FLUSH};
    for (int round = 0; round < 3000; ++round) {
        const size_t r = below(100);
        // Sizes under 200000 in 2% of rounds, under 20000 in 23%, and under 1500 otherwise.
        const size_t size = r < 2 ? below(200000) : r < 25 ? below(20000) : below(1500);
        const std::string data = mixed_data(rng, size);
        Settings s;
        s.level = static_cast<int>(below(10));
        s.window = 9 + static_cast<int>(below(7));
        s.memory = 1 + static_cast<int>(below(9));
        s.strategy = strategies[below(5)];
        s.flush = flushes[below(5)];
        s.every = 1 + below(2000);
        std::string stream = compress(data, s);
        for (size_t m = below(5); m > 0 && !stream.empty(); --m) {
            // Half the changes fall in the first 64 bytes, where the header and the first block
            // headers are.
            const size_t at =
                below(2) ? below(std::min<size_t>(stream.size(), 64)) : below(stream.size());
            // Kinds of change: a bit flip (two of six), a cut, a random byte, 1-16 bytes copied
            // from elsewhere in the stream, or 1-4 bytes inserted or erased.
            switch (below(6)) {
                case 0:
                case 1:
                    stream[at] = static_cast<char>(stream[at] ^ (1 << below(8)));
                    break;
                case 2:
                    stream.resize(at);
                    break;
                case 3:
                    stream[at] = static_cast<char>(rng());
                    break;
                case 4: {
                    const size_t from = below(stream.size()), n = 1 + below(16);
                    stream.replace(at, n, stream.substr(from, n));
                    break;
                }
                default:
                    if (below(2)) {
                        stream.insert(at, 1 + below(4), static_cast<char>(rng()));
                    } else {
                        stream.erase(at, 1 + below(4));
                    }
                    break;
            }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        std::string output;
        EXPECT_EQ(disagreement(stream, kNoCap, nullptr, &output), "");
        // A random cap up to one past the output, or the output's length, or one less.
        const uint64_t cap = below(2) ? below(output.size() + 2) : output.size() - below(2);
        EXPECT_AGREE(stream, cap);
        // Stops at the first failing round so the log shows one mutated stream.
        if (HasFailure()) {
            break;
        }
    }
}

// The lengths of a random complete prefix code of `leaves` codes no longer than
// `longest`: leaves of a binary tree split at random, often the deepest, so that
// long codes and subtables of every shape turn up.
std::vector<int> random_code(std::mt19937& rng, size_t leaves, int longest) {
    // Raises `longest` until 2^longest leaves fit, so a leaf that can still be split always exists
    // until there are enough.
    while ((size_t{1} << longest) < leaves) {
        ++longest;  // room for them all
    }
    // Starts from one leaf at depth 0. Splitting a leaf into two one level deeper keeps the Kraft
    // sum at 1, so the code stays complete. For 3 leaves: {0}, then {1,1}, then {2,1,2}.
    std::vector<int> depth = {0};
    while (depth.size() < leaves) {
        std::vector<size_t> open;
        size_t deepest = 0;
        for (size_t i = 0; i < depth.size(); ++i) {
            if (depth[i] < longest) {
                open.push_back(i);
                // Tracks the deepest leaf that can still be split. Index 0 starts as the candidate
                // and is replaced when it is already at `longest`.
                if (depth[i] > depth[deepest] || depth[deepest] >= longest) {
                    deepest = i;
                }
            }
        }
        // A third of the time the deepest open leaf is split, which drives codes toward `longest`.
        // Otherwise any open leaf is split.
        const size_t i = rng() % 3 == 0 ? deepest : open[rng() % open.size()];
        ++depth[i];
        depth.push_back(depth[i]);
    }
    if (depth.size() == 1) {
        // A single leaf has depth 0. DEFLATE gives a lone code one bit, leaving the other one-bit
        // code unused.
        depth[0] = 1;  // one code alone: one bit long
    }
    return depth;
}

// The lengths of `count` symbols, `leaves` of them (`needed` among them, when
// given) with codes of a random complete code.
std::vector<int> random_lengths(std::mt19937& rng, size_t count, size_t leaves, int longest,
                                std::optional<size_t> needed) {
    std::vector<size_t> symbols(count);
    for (size_t i = 0; i < count; ++i) {
        symbols[i] = i;
    }
    // A shuffle spreads the coded symbols over the alphabet.
    std::shuffle(symbols.begin(), symbols.end(), rng);
    if (needed) {
        // The needed symbol is moved to the front, and the first `leaves` symbols get codes, so it
        // always has one. RandomCodes uses this to keep end-of-block coded.
        std::iter_swap(symbols.begin(), std::find(symbols.begin(), symbols.end(), *needed));
    }
    std::vector<int> lengths(count, 0);
    const std::vector<int> code = random_code(rng, leaves, longest);
    // Symbols after the first `leaves` keep length 0.
    for (size_t i = 0; i < code.size(); ++i) {
        lengths[symbols[i]] = code[i];
    }
    return lengths;
}

// A dynamic header as a compressor might write it: runs of lengths as repeats and
// zero runs where they fit, and a random code length code for the symbols used.
void random_dynamic_header(Deflate& d, std::mt19937& rng, bool final,
                           const std::vector<int>& litlen, const std::vector<int>& distance) {
    // Literal/length and distance lengths are run-coded as one sequence, so a repeat or zero run
    // may cross from one into the other.
    std::vector<int> all = litlen;
    all.insert(all.end(), distance.begin(), distance.end());
    std::vector<std::pair<int, int>> symbols;
    for (size_t i = 0; i < all.size();) {
        size_t run = 1;
        while (i + run < all.size() && all[i + run] == all[i]) {
            ++run;
        }
        // Zero runs of 11 or more become symbol 18 (at most 138), three times in four.
        if (all[i] == 0 && run >= 11 && rng() % 4 != 0) {
            const size_t n = std::min<size_t>(run, 138);
            symbols.emplace_back(18, static_cast<int>(n - 11));
            i += n;
        } else if (all[i] == 0 && run >= 3 && rng() % 4 != 0) {
            const size_t n = std::min<size_t>(run, 10);
            symbols.emplace_back(17, static_cast<int>(n - 3));
            i += n;
        } else if (i > 0 && all[i - 1] == all[i] && run >= 3 && rng() % 4 != 0) {
            const size_t n = std::min<size_t>(run, 6);
            symbols.emplace_back(16, static_cast<int>(n - 3));
            i += n;
        } else {
            symbols.emplace_back(all[i], 0);
            ++i;
        }
    }
    // The code length symbols actually used. Only these get codes, so the code length code varies
    // in shape.
    std::vector<size_t> used;
    for (auto [symbol, extra] : symbols) {
        if (std::find(used.begin(), used.end(), static_cast<size_t>(symbol)) == used.end()) {
            used.push_back(static_cast<size_t>(symbol));
        }
    }
    // The code length code may not be incomplete: one symbol used gets a partner.
    if (used.size() == 1) {
        // The partner is never written. It only makes the code complete, as a lone one-bit code
        // length code fails.
        used.push_back(used[0] == 0 ? 1 : 0);
    }
    std::vector<int> cl(19, 0);
    // Code length code lengths have 3 bits in the header, so at most 7.
    const std::vector<int> code = random_code(rng, used.size(), 7);
    for (size_t i = 0; i < used.size(); ++i) {
        cl[used[i]] = code[i];
    }
    // Drops trailing zero lengths in header order, down to the minimum of 4 that HCLEN can
    // express.
    int cl_count = 19;
    while (cl_count > 4 && cl[kClOrder[cl_count - 1]] == 0) {
        --cl_count;
    }
    d.dynamic_raw(final, static_cast<int>(litlen.size()), static_cast<int>(distance.size()), cl,
                  cl_count, symbols);
    // The block's symbols are written with the codes the header declares.
    d.use_codes(litlen, distance);
}

// Dynamic blocks with random codes of every shape up to fifteen bits and random
// symbols, sometimes with a length changed so that a code is over-subscribed or
// incomplete: the same status as zlib, the output it stands for when valid.
TEST(InflateTest, RandomCodes) {
    std::mt19937 rng(1951);
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Deflate d;
        bool damaged = false;
        // One to three blocks per stream, the last marked final, one in five of them stored.
        const int blocks = 1 + static_cast<int>(rng() % 3);
        for (int block = 0; block < blocks; ++block) {
            const bool final = block == blocks - 1;
            if (rng() % 5 == 0) {
                d.stored(final, "stored");
                continue;
            }
            // Up to 286 literal/length and 30 distance lengths. A random number of leaves and a
            // random longest length give codes of many shapes.
            const size_t nlit = 257 + rng() % 30, ndist = 1 + rng() % 30;
            std::vector<int> litlen =
                random_lengths(rng, nlit, 1 + rng() % nlit, 1 + static_cast<int>(rng() % 15), 256);
            std::vector<int> distance =
                random_lengths(rng, ndist, 1 + rng() % ndist, 1 + static_cast<int>(rng() % 15), {});
            // One round in eight sets a random length to a random value, usually making a code
            // over-subscribed or incomplete. The status is then left to the reference.
            if (rng() % 8 == 0) {
                std::vector<int>& lengths = rng() % 2 ? litlen : distance;
                lengths[rng() % lengths.size()] = static_cast<int>(rng() % 16);
                damaged = true;
            }
            random_dynamic_header(d, rng, final, litlen, distance);
            std::vector<int> literals, length_symbols, distance_symbols;
            for (int i = 0; i < 256; ++i) {
                if (litlen[i] > 0) {
                    literals.push_back(i);
                }
            }
            // Only lengths 257 and up are length symbols. 256 is written by end().
            for (size_t i = 257; i < litlen.size(); ++i) {
                if (litlen[i] > 0) {
                    length_symbols.push_back(static_cast<int>(i));
                }
            }
            for (size_t i = 0; i < distance.size(); ++i) {
                if (distance[i] > 0) {
                    distance_symbols.push_back(static_cast<int>(i));
                }
            }
            // Up to 199 symbols per block, a third of them matches where one can be written.
            for (int n = static_cast<int>(rng() % 200); n > 0; --n) {
                const size_t have = d.plain().size();
                std::vector<int> reach;
                for (int s : distance_symbols) {
                    // Only distance symbols whose base fits in the output so far can be used.
                    if (static_cast<size_t>(kDistanceBase[s]) <= have) {
                        reach.push_back(s);
                    }
                }
                if (!length_symbols.empty() && !reach.empty() && rng() % 3 == 0) {
                    const int ls = length_symbols[rng() % length_symbols.size()];
                    const int ds = reach[rng() % reach.size()];
                    const int lextra = static_cast<int>(rng() % (1u << kLengthExtra[ls - 257]));
                    const size_t span = size_t{1} << kDistanceExtra[ds];
                    // Limits the extra value so that base plus extra is at most the output so far.
                    // With 10 bytes and base 9 with two extra bits, the extra is 0 or 1, giving
                    // distance 9 or 10.
                    const int dextra =
                        static_cast<int>(rng() % std::min(span, have - kDistanceBase[ds] + 1));
                    d.symbol(ls);
                    d.bits().put(lextra, kLengthExtra[ls - 257]);
                    d.distance_symbol(ds);
                    d.bits().put(dextra, kDistanceExtra[ds]);
                    const int len = kLengthBase[ls - 257] + lextra;
                    const size_t dist = kDistanceBase[ds] + dextra;
                    std::string copy;
                    for (int i = 0; i < len; ++i) {
                        // Reads from the output plus what this copy has produced, so a length
                        // beyond the distance repeats bytes just copied.
                        copy += (d.plain() + copy)[have + i - dist];
                    }
                    d.produced(copy);
                } else if (!literals.empty()) {
                    const int c = literals[rng() % literals.size()];
                    d.literals(std::string(1, static_cast<char>(c)));
                }
            }
            d.end();
        }
        const std::string stream = d.zlib();
        DecodeStatus status;
        std::string output;
        EXPECT_EQ(disagreement(stream, kNoCap, &status, &output), "");
        // An undamaged stream has to decode to exactly what was written.
        if (!damaged) {
            EXPECT_EQ(status_name(status), status_name(kOk));
            EXPECT_TRUE(output == d.plain());
        }
        const uint64_t n = output.size();
        // Caps at one short, exact and random, each checked with and without a prefix.
        for (uint64_t cap : {n - std::min<uint64_t>(n, 1), n, uint64_t{rng() % (n + 1)}}) {
            EXPECT_AGREE(stream, cap);
        }
        // Only the first 60 rounds are also cut at every cut point.
        if (round < 60) {
            for (size_t cut : cut_points(stream.size())) {
                EXPECT_AGREE(std::string_view(stream).substr(0, cut), kNoCap);
            }
        }
        // Stops at the first failing round, as in MutatedStreams.
        if (HasFailure()) {
            break;
        }
    }
}

}  // namespace
}  // namespace dorv::pdf
