// The text readers shared by every CMap-like syntax of the font checks (CMaps,
// ToUnicode maps, the clear text of Type 1 programs): tokens and number forms, on the
// byte classes of the PDF lexical layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pdf/lex.h"

namespace dorv::font_embedding {

using CmapCode = std::pair<uint8_t, uint32_t>;  // (length in bytes, value)

// Tokens as PostScript splits them: at white space, comments and the delimiters, so
// that "<01><0041>" is two tokens and "[<0041>]" three. Strings keep their spelling.
std::vector<std::string_view> cmap_tokens(std::string_view bytes);

// The coarser split of the CMap probes (usecmap name, CIDSystemInfo): lines cut at '%',
// split at white space only (NUL is not white space here), so delimiters do not split.
std::vector<std::string_view> cmap_words(std::string_view bytes);

namespace cmap_text_detail {
inline constexpr uint8_t kToken = 0;
inline constexpr uint8_t kWhite = 1;
inline constexpr uint8_t kComment = 2;
// The probes' words end at the PDF white-space bytes except NUL, which they read as
// part of a word.
constexpr bool is_cmap_white(unsigned char b) {
    return b != 0 && pdf::lex::is_white(b);
}
// The CMap white-space bytes, and '%'.
struct Classes {
    uint8_t of[256];
    constexpr Classes() : of() {
        for (int b = 0; b < 256; ++b)
            of[b] = b == '%'                                       ? kComment
                    : is_cmap_white(static_cast<unsigned char>(b)) ? kWhite
                                                                   : kToken;
    }
};
inline constexpr Classes kClasses{};
// pdf::lex::hex_value as a table.
struct HexDigits {
    int8_t of[256];
    constexpr HexDigits() : of() {
        for (int b = 0; b < 256; ++b)
            of[b] = static_cast<int8_t>(pdf::lex::hex_value(static_cast<unsigned char>(b)));
    }
};
inline constexpr HexDigits kHexDigits{};
}  // namespace cmap_text_detail

// "<" an even, non-zero number of hexadecimal digits ">" (a "+" may stand for a pair's
// high digit) into `bytes`, its storage reused; false when the token is not one.
bool parse_cmap_bytes_into(std::string_view token, std::string& bytes);

// The tokens of cmap_tokens one at a time, for a reader that needs no list of them all.
class CmapTokenReader {
  public:
    explicit CmapTokenReader(std::string_view bytes) : bytes_(bytes) {}

    // The next token; false at the end of the bytes.
    bool next(std::string_view& token) {
        if (!skip_to_token())
            return false;
        const size_t end = pdf::lex::token_end(bytes_, at_);
        token = bytes_.substr(at_, end - at_);
        at_ = end;
        return true;
    }

    // Consumes the next token when it is the array opener "["; false otherwise (the
    // token is left for the next read).
    bool next_is_array_open() {
        if (!skip_to_token() || bytes_[at_] != '[')
            return false;
        ++at_;
        return true;
    }

    // The next token read as parse_cmap_bytes_into reads it, with `storage` to hold the
    // bytes: `valid` tells whether it is a byte string, whose bytes `bytes` then views
    // (until the next call with the same storage). False at the end of the bytes.
    [[gnu::always_inline]] bool next_bytes(std::string& storage, std::string_view& bytes,
                                           bool& valid) {
        using namespace cmap_text_detail;
        if (!skip_to_token())
            return false;
        const size_t n = bytes_.size();
        const size_t start = at_;
        // The common form first: "<", at most kShort pairs of hex digits and the ">"
        // that ends the token, decoded in place; anything else is read the long way.
        if (bytes_[start] == '<') {
            constexpr size_t kShort = 32;
            if (storage.size() < kShort)
                storage.resize(kShort);
            char* const out = storage.data();
            size_t count = 0;
            size_t i = start + 1;
            while (i + 1 < n && count < kShort) {
                const int high = kHexDigits.of[static_cast<unsigned char>(bytes_[i])];
                const int low = kHexDigits.of[static_cast<unsigned char>(bytes_[i + 1])];
                if ((high | low) < 0)
                    break;
                out[count++] = static_cast<char>(high * 16 + low);
                i += 2;
            }
            if (count > 0 && i < n && bytes_[i] == '>') {
                bytes = std::string_view(out, count);
                at_ = i + 1;
                valid = true;
                return true;
            }
        }
        at_ = pdf::lex::token_end(bytes_, start);
        valid = parse_cmap_bytes_into(bytes_.substr(start, at_ - start), storage);
        bytes = storage;
        return true;
    }

  private:
    std::string_view bytes_;
    size_t at_ = 0;

    // Moves past white space and comments to the start of the next token; false when
    // none is left.
    bool skip_to_token() {
        const size_t n = bytes_.size();
        size_t i = at_;
        while (i < n) {
            const auto b = static_cast<unsigned char>(bytes_[i]);
            if (pdf::lex::is_white(b)) {
                ++i;
            } else if (b == '%') {
                while (i < n && !pdf::lex::is_eol(static_cast<unsigned char>(bytes_[i])))
                    ++i;
            } else {
                break;
            }
        }
        at_ = i;
        return i < n;
    }
};

// The tokens of cmap_words one at a time.
class CmapWordReader {
  public:
    explicit CmapWordReader(std::string_view bytes) : bytes_(bytes) {}

    // The next token; false at the end of the bytes.
    bool next(std::string_view& token) {
        if (!skip_to_token())
            return false;
        token = bytes_.substr(at_, token_end(at_) - at_);
        at_ += token.size();
        return true;
    }

  private:
    std::string_view bytes_;
    size_t at_ = 0;

    // Moves to the start of the next token; false when none is left.
    bool skip_to_token() {
        using namespace cmap_text_detail;
        const size_t n = bytes_.size();
        size_t i = at_;
        while (i < n) {
            const uint8_t kind = kClasses.of[static_cast<unsigned char>(bytes_[i])];
            if (kind == kToken)
                break;
            if (kind == kComment) {
                while (i < n && !pdf::lex::is_eol(static_cast<unsigned char>(bytes_[i])))
                    ++i;
            } else {
                ++i;
            }
        }
        at_ = i;
        return i < n;
    }
    // One past the token that starts at `start`.
    size_t token_end(size_t start) const {
        using namespace cmap_text_detail;
        size_t i = start;
        while (i < bytes_.size() && kClasses.of[static_cast<unsigned char>(bytes_[i])] == kToken)
            ++i;
        return i;
    }
};

// The raw text split at white space, comments kept.
std::vector<std::string_view> raw_cmap_tokens(std::string_view bytes);

// The tokens of raw_cmap_tokens one at a time.
class RawCmapTokenReader {
  public:
    explicit RawCmapTokenReader(std::string_view bytes) : bytes_(bytes) {}

    // The next token; false at the end of the bytes.
    bool next(std::string_view& token) {
        using namespace cmap_text_detail;
        const size_t n = bytes_.size();
        size_t i = at_;
        while (i < n && kClasses.of[static_cast<unsigned char>(bytes_[i])] == kWhite)
            ++i;
        const size_t start = i;
        while (i < n && kClasses.of[static_cast<unsigned char>(bytes_[i])] != kWhite)
            ++i;
        at_ = i;
        if (i == start)
            return false;
        token = bytes_.substr(start, i - start);
        return true;
    }

  private:
    std::string_view bytes_;
    size_t at_ = 0;
};
// "<" 2, 4, 6 or 8 hexadecimal digits ">".
std::optional<CmapCode> parse_cmap_code(std::string_view token);
std::optional<uint32_t> parse_cmap_hex(std::string_view token);
// An unsigned decimal number of 32 bits (one leading '+' allowed).
std::optional<uint32_t> parse_cmap_integer(std::string_view token);
// "<" an even, non-zero number of hexadecimal digits ">".
std::optional<std::string> parse_cmap_bytes(std::string_view token);
// A block's declared entry count: ASCII digits only.
std::optional<uint64_t> cmap_block_count(std::string_view token);
// The declared count, bounded by the tokens that remain.
size_t bounded_cmap_entry_count(uint64_t declared, size_t tokens, size_t entries_start,
                                size_t entry_width);

}  // namespace dorv::font_embedding
