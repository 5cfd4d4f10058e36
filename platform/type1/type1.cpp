/*
 * Reads the parts of a Type 1 font program needed for glyph names, widths and the built-in
 * encoding. pfb_payload unwraps segmented input, and eexec_plaintext finds eexec and passes the
 * bytes after it to eexec_ciphertext, which tells hex from binary, and then to decrypt, which
 * strips the four lead bytes. charstring_names and charstring_widths scan that plaintext from
 * /CharStrings; the widths scan decrypts each charstring again with the charstring key and lenIV
 * and reads hsbw or sbw through charstring_width. program_encoding tokenises only the clear text
 * before eexec, and charset_names splits a slash-separated name list. White space, delimiter,
 * digit and hex tests come from the pdf lexer.
 */
#include "platform/type1/type1.h"

#include <algorithm>
#include <cstring>

#include "platform/pdf/lex.h"

namespace dorv::type1 {
namespace {

namespace lex = pdf::lex;

std::string_view as_text(Bytes bytes) {
    // A view over the same bytes; it is valid only while they live.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::size_t find(Bytes bytes, std::string_view needle, std::size_t from = 0) {
    const std::string_view text = as_text(bytes);
    const std::size_t at = text.find(needle, from);
    // Not found gives bytes.size(), so first(find(...)) keeps everything when the needle is
    // absent.
    return at == std::string_view::npos ? bytes.size() : at;
}

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        // Lead bytes 0x80 to 0xc1 (continuation bytes and two-byte overlongs) and 0xf5 upward fail
        // at once.
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xc2 && b <= 0xdf) {
            extra = 1;
            cp = b & 0x1f;
        } else if (b >= 0xe0 && b <= 0xef) {
            extra = 2;
            cp = b & 0x0f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (text.size() - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xc0) != 0x80)
                return false;
            cp = cp << 6 | (c & 0x3f);
        }
        // Rejects three- and four-byte overlongs, surrogates and values past 0x10FFFF: E0 80 80
        // gives 0, below 0x800.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10ffff))) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Invalid UTF-8 sequences become U+FFFD, byte by byte.
std::string lossy_utf8(std::string_view text) {
    if (valid_utf8(text))
        return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 1;
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0xc2 && b <= 0xdf)
            len = 2;
        if (b >= 0xe0 && b <= 0xef)
            len = 3;
        if (b >= 0xf0 && b <= 0xf4)
            len = 4;
        // A complete valid sequence is copied whole; otherwise only this byte is replaced, so a
        // truncated E2 82 at the end gives two U+FFFD.
        if (b < 0x80) {
            out.push_back(text[i++]);
        } else if (len > 1 && text.size() - i >= len && valid_utf8(text.substr(i, len))) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// A decimal integer at `pos` after white space ([+-]? digits, no point).
std::optional<std::int64_t> leading_integer(Bytes bytes, std::size_t pos, std::size_t* end) {
    const std::string_view text = as_text(bytes);
    pos = lex::skip_white(text, pos);
    const lex::NumberSpelling number = lex::scan_number(text, pos);
    // A number with a point, or one that overflows int64, is refused; end is set only on success.
    if (!number.valid() || number.has_point)
        return std::nullopt;
    bool overflow = false;
    const std::int64_t value = lex::integer_value(number.span.in(text), &overflow);
    if (overflow)
        return std::nullopt;
    if (end)
        *end = number.span.end;
    return value;
}

// The decrypted eexec section, or none without "eexec" or with too little data.
std::optional<std::vector<std::uint8_t>> eexec_plaintext(const std::vector<std::uint8_t>& payload,
                                                         std::size_t min_cipher) {
    // The first eexec anywhere counts, and the ciphertext starts right after its 5 bytes.
    const std::size_t at = find(payload, "eexec");
    if (at == payload.size())
        return std::nullopt;
    const std::vector<std::uint8_t> cipher = eexec_ciphertext(Bytes(payload).subspan(at + 5));
    // charstring_names asks for 5 bytes, so at least one byte is left after the four lead bytes
    // are dropped; charstring_widths asks for 0.
    if (cipher.size() < min_cipher)
        return std::nullopt;
    return decrypt(cipher, kEexecKey, 4);
}

}  // namespace

std::vector<std::uint8_t> pfb_payload(Bytes bytes) {
    // Without the 0x80 0x01 header, the input is taken as a plain program.
    if (bytes.size() < 2 || bytes[0] != 0x80 || bytes[1] != 0x01) {
        return {bytes.begin(), bytes.end()};
    }
    std::vector<std::uint8_t> out;
    std::size_t pos = 0;
    // Each header is 0x80, a type and a 4-byte little-endian length; segments of types other than
    // 3 are appended in order. Type 3, another marker byte or a header under 6 bytes ends the loop
    // and keeps what was read.
    while (bytes.size() - pos >= 6 && bytes[pos] == 0x80 && bytes[pos + 1] != 3) {
        const std::size_t n = std::size_t{bytes[pos + 2]} | std::size_t{bytes[pos + 3]} << 8 |
                              std::size_t{bytes[pos + 4]} << 16 | std::size_t{bytes[pos + 5]} << 24;
        pos += 6;
        // A length past the data drops that segment and ends the loop.
        if (n > bytes.size() - pos)
            break;
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                   bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    }
    return out;
}

std::vector<std::uint8_t> eexec_ciphertext(Bytes after) {
    std::size_t start = 0;
    while (start < after.size() && lex::is_white(after[start]))
        ++start;
    bool hex = true;
    // Up to four non-white bytes decide: all hex digits, even when fewer than four, means hex
    // text; otherwise the data is binary from the first non-white byte.
    for (std::size_t i = start, seen = 0; i < after.size() && seen < 4; ++i) {
        if (lex::is_white(after[i]))
            continue;
        ++seen;
        if (!lex::is_hex_digit(after[i])) {
            hex = false;
            break;
        }
    }
    if (!hex)
        return {after.begin() + static_cast<std::ptrdiff_t>(start), after.end()};
    std::vector<std::uint8_t> out;
    int high = -1;
    for (std::size_t i = start; i < after.size(); ++i) {
        if (lex::is_white(after[i]))
            continue;
        const int v = lex::hex_value(after[i]);
        // The first non-hex byte ends the data; an unpaired final digit stays in high and is never
        // emitted.
        if (v < 0)
            break;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

std::vector<std::uint8_t> decrypt(Bytes cipher, std::uint16_t key, std::size_t skip) {
    std::vector<std::uint8_t> out;
    out.reserve(cipher.size() > skip ? cipher.size() - skip : 0);
    std::uint32_t r = key;
    for (std::size_t i = 0; i < cipher.size(); ++i) {
        const std::uint8_t c = cipher[i];
        if (i >= skip)
            out.push_back(static_cast<std::uint8_t>(c ^ (r >> 8)));
        // The state advances on the cipher byte, lead bytes included, so the skipped bytes still
        // shape every later byte.
        r = ((c + r) * 52845u + 22719u) & 0xffffu;
    }
    return out;
}

bool is_charstring_definition(Bytes rest) {
    std::size_t pos = 0;
    while (pos < rest.size() && lex::is_white(rest[pos]))
        ++pos;
    if (pos == rest.size())
        return false;
    // Accepts { or an optionally negative length followed by RD, with or without white space
    // between them, as in 12RD.
    if (rest[pos] == '{')
        return true;
    if (rest[pos] == '-')
        ++pos;
    const std::size_t digits = pos;
    while (pos < rest.size() && lex::is_digit(rest[pos]))
        ++pos;
    if (pos == digits)
        return false;
    while (pos < rest.size() && lex::is_white(rest[pos]))
        ++pos;
    return rest.size() - pos >= 2 && rest[pos] == 'R' && rest[pos + 1] == 'D';
}

std::set<std::string> charstring_names(Bytes program) {
    std::set<std::string> names;
    const auto plain = eexec_plaintext(pfb_payload(program), 5);
    if (!plain)
        return names;
    const std::size_t start = find(*plain, "/CharStrings");
    // The encrypted part ends at "closefile"; what follows is the decryption of
    // the clear-text trailer, whose bytes are no names.
    const Bytes text = Bytes(*plain).first(find(*plain, "closefile", start));
    for (std::size_t pos = start; pos < text.size();) {
        if (text[pos] != '/') {
            const std::size_t next = find(text, "/", pos);
            pos = next;
            continue;
        }
        const std::size_t begin = pos + 1;
        std::size_t end = begin;
        // Names end at white space or a delimiter, so g(x) yields g.
        while (end < text.size() && !lex::is_boundary(text[end]))
            ++end;
        const std::string_view name = as_text(text.subspan(begin, end - begin));
        pos = end;
        // A name that is not a definition only moves the scan past itself.
        if (name.empty() || !is_charstring_definition(text.subspan(end)))
            continue;
        // A name that is not valid UTF-8 is left out, but its charstring is still stepped over.
        if (valid_utf8(name))
            names.emplace(name);
        // Step over the binary charstring of a "length RD" definition, so that its
        // bytes are never read as further names.
        std::size_t after = 0;
        const auto length = leading_integer(text, end, &after);
        // The { form has no length; in that case, as with a negative length, scanning goes on
        // after the name.
        if (!length || *length < 0)
            continue;
        // Steps over white space, the two bytes of RD and at most one separator, as
        // charstring_widths does.
        after = lex::skip_white(as_text(text), after) + 2;
        if (after < text.size() && lex::is_white(text[after]))
            ++after;
        // A length past the text is not skipped; scanning resumes after the name.
        if (static_cast<std::uint64_t>(*length) <= text.size() - std::min(after, text.size())) {
            pos = after + static_cast<std::size_t>(*length);
        }
    }
    return names;
}

std::optional<double> charstring_width(Bytes plain) {
    std::vector<double> numbers;
    std::size_t pos = 0;
    while (pos < plain.size()) {
        const std::uint8_t v = plain[pos];
        // Bytes 0 to 31 are commands, and the width must come from the first one met: hsbw gives
        // side bearing then width, sbw gives two side bearings then width.
        if (v <= 31) {
            if (v == 13) {
                if (numbers.size() >= 2)
                    return numbers[1];
                return std::nullopt;
            }
            if (v == 12 && pos + 1 < plain.size() && plain[pos + 1] == 7 && numbers.size() >= 3) {
                return numbers[2];
            }
            return std::nullopt;
        }
        if (v <= 246) {
            numbers.push_back(v - 139.0);
            pos += 1;
        } else if (v <= 254) {
            if (pos + 1 >= plain.size())
                return std::nullopt;
            const double w = plain[pos + 1];
            // 247 to 250 are positive and 251 to 254 negative: 248 10 gives 256 + 10 + 108 = 374,
            // and 251 0 gives -108.
            numbers.push_back(v <= 250 ? (v - 247) * 256.0 + w + 108
                                       : -(v - 251) * 256.0 - w - 108);
            pos += 2;
        } else {
            if (plain.size() - pos < 5)
                return std::nullopt;
            const std::uint32_t u = std::uint32_t{plain[pos + 1]} << 24 |
                                    std::uint32_t{plain[pos + 2]} << 16 |
                                    std::uint32_t{plain[pos + 3]} << 8 | plain[pos + 4];
            // The cast restores the sign of the 32-bit value: FF FF FF FF is -1.
            numbers.push_back(static_cast<std::int32_t>(u));
            pos += 5;
        }
    }
    return std::nullopt;
}

std::map<std::string, double> charstring_widths(Bytes program) {
    std::map<std::string, double> widths;
    const auto plain = eexec_plaintext(pfb_payload(program), 0);
    if (!plain || plain->size() < 6)
        return widths;
    const Bytes text(*plain);
    std::size_t len_iv = 4;
    // The first /lenIV anywhere sets how many lead bytes each charstring drops; a missing,
    // non-integer or negative value keeps 4.
    if (const std::size_t at = find(text, "/lenIV"); at < text.size()) {
        const auto v = leading_integer(text, at + 6, nullptr);
        if (v && *v >= 0)
            len_iv = static_cast<std::size_t>(*v);
    }
    const std::size_t start = find(text, "/CharStrings");
    if (start == text.size())
        return widths;
    // 12 is the length of /CharStrings, so its own name is not read as a glyph.
    std::size_t pos = start + 12;
    while (true) {
        pos = find(text, "/", pos);
        if (pos == text.size())
            break;
        const std::size_t begin = pos + 1;
        // A glyph name runs to white space or a delimiter, as charstring_names reads it:
        // f_f and a-b are names.
        std::size_t end = begin;
        // Only regular bytes form the name: f_f and a-b stay whole, and g(x) stops at (.
        while (end < text.size() && lex::is_regular(text[end]))
            ++end;
        if (end == begin) {
            pos = begin;
            continue;
        }
        std::size_t after_length = 0;
        const auto length = leading_integer(text, end, &after_length);
        // A name with no non-negative integer after it ends the whole scan, not just this
        // definition.
        if (!length || *length < 0)
            break;
        pos = after_length;
        // Steps over any bytes stuck to the number, then over white space, to where RD must stand.
        while (pos < text.size() && !lex::is_white(text[pos]))
            ++pos;
        while (pos < text.size() && lex::is_white(text[pos]))
            ++pos;
        // Another token, such as -|, drops only this definition; the search for the next slash
        // resumes from here.
        if (text.size() - pos < 2 || text[pos] != 'R' || text[pos + 1] != 'D')
            continue;
        pos += 2;
        // Exactly one separator byte follows RD: the charstring's own first byte
        // may be a white-space byte.
        if (pos < text.size() && lex::is_white(text[pos]))
            ++pos;
        const auto n = static_cast<std::uint64_t>(*length);
        // A length past the text ends the scan.
        if (n > text.size() - pos)
            break;
        const std::vector<std::uint8_t> charstring =
            decrypt(text.subspan(pos, static_cast<std::size_t>(n)), kCharstringKey, len_iv);
        if (const auto width = charstring_width(charstring)) {
            // A later definition of a name replaces the earlier width; a charstring without hsbw
            // or sbw adds nothing.
            widths.insert_or_assign(std::string(as_text(text.subspan(begin, end - begin))), *width);
        }
        // Jumps over the binary bytes so they are never searched for slashes.
        pos += static_cast<std::size_t>(n);
    }
    return widths;
}

ProgramEncoding program_encoding(Bytes program) {
    ProgramEncoding encoding;
    const std::vector<std::uint8_t> payload = pfb_payload(program);
    // Only the clear text before the first eexec is tokenised; without eexec, the whole payload
    // is.
    const std::string_view clear = as_text(Bytes(payload).first(find(payload, "eexec")));
    lex::Scanner scanner(clear);
    lex::Token token;
    // Find /Encoding, then read its definition up to "def".
    do {
        scanner.next(token);
    } while (token.kind != lex::TokenKind::End &&
             !(token.kind == lex::TokenKind::Name && token.raw == "/Encoding"));
    if (token.kind == lex::TokenKind::End)
        return encoding;
    struct Piece {
        lex::TokenKind kind;
        std::string_view raw;
    };
    std::vector<Piece> window;  // the last four tokens
    while (true) {
        scanner.next(token);
        if (token.kind == lex::TokenKind::End)
            break;
        // The first def ends the definition, so puts after readonly def are not read.
        if (token.kind == lex::TokenKind::Keyword && token.raw == "def")
            break;
        // A token spelled StandardEncoding anywhere before def sets a standard base.
        if (token.raw == "StandardEncoding")
            encoding.standard_base = true;
        window.push_back({token.kind, token.raw});
        if (window.size() > 4)
            window.erase(window.begin());
        // The last four tokens must read dup code /name put; sliding the window one token at a
        // time sees each put.
        if (window.size() < 4 || window[0].raw != "dup" || window[3].raw != "put")
            continue;
        const std::string_view code = window[1].raw;
        const std::string_view name = window[2].raw;
        // Integer codes may carry a plus but not a minus, and a name must be more than a bare
        // slash.
        if (window[1].kind != lex::TokenKind::Integer || code.empty() || code.front() == '-' ||
            window[2].kind != lex::TokenKind::Name || name.size() < 2) {
            continue;
        }
        const std::int64_t value = lex::integer_value(code);
        if (value < 0 || value > 255)
            continue;
        // The slash is dropped and the name made valid UTF-8; a later put for the same code wins.
        encoding.names.insert_or_assign(static_cast<std::uint8_t>(value),
                                        lossy_utf8(name.substr(1)));
    }
    return encoding;
}

std::set<std::string_view> charset_names(std::string_view charset) {
    std::set<std::string_view> names;
    // The results are views into charset, which must outlive them.
    if (!valid_utf8(charset))
        return names;
    std::size_t pos = charset.find('/');
    while (pos != std::string_view::npos) {
        std::size_t begin = pos + 1;
        const std::size_t next = charset.find('/', begin);
        const std::size_t stop = next == std::string_view::npos ? charset.size() : next;
        // White space before a name is skipped; the name ends at white space or the next slash,
        // and the rest up to that slash is ignored.
        while (begin < stop && lex::is_white(static_cast<unsigned char>(charset[begin])))
            ++begin;
        std::size_t end = begin;
        while (end < stop && !lex::is_white(static_cast<unsigned char>(charset[end])))
            ++end;
        if (end > begin)
            names.insert(charset.substr(begin, end - begin));
        pos = next;
    }
    return names;
}

}  // namespace dorv::type1
