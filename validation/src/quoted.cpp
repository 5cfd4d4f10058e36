#include "quoted.h"

#include <cstdint>
#include <cstdio>

#include "platform/unicode/unicode.h"

namespace dorv::validation {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Control, format, surrogate, private-use and unassigned characters and every
// separator other than the blank are not printable, as for Python's str.isprintable.
bool is_printable(char32_t cp) {
    // ASCII is decided without a table lookup: the blank and 0x21 to 0x7E are printable, and the
    // other C0 controls and DEL are not. Beyond ASCII, the Unicode general category decides.
    if (cp == U' ') {
        return true;
    }
    if (cp < 0x20 || cp == 0x7f) {
        return false;
    }
    if (cp < 0x7f) {
        return true;
    }
    const std::string_view category = unicode::general_category(cp);
    return !(category == "Cc" || category == "Cf" || category == "Cs" || category == "Co" ||
             category == "Cn" || category == "Zl" || category == "Zp" || category == "Zs");
}

// The escapes every quoting here shares: a backslash before `"` and `\`, and \0, \t, \r
// and \n; false, writing nothing, for any other code point.
bool append_short_escape(std::string& out, char32_t cp) {
    switch (cp) {
        case U'"':
            out += "\\\"";
            return true;
        case U'\\':
            out += "\\\\";
            return true;
        case 0:
            out += "\\0";
            return true;
        case U'\t':
            out += "\\t";
            return true;
        case U'\r':
            out += "\\r";
            return true;
        case U'\n':
            out += "\\n";
            return true;
        default:
            return false;
    }
}

// `\u{hex}`, for a code point none of the quotings writes as it is.
void append_code_escape(std::string& out, char32_t cp) {
    // Sixteen bytes hold the longest escape: eight hex digits for a 32-bit value, the four escape
    // characters and the terminator.
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(cp));
    out += escape;
}

}  // namespace

std::string quoted_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    while (!text.empty()) {
        const unicode::Decoded decoded = unicode::decode_utf8(text, 0);
        const size_t length = decoded.length;
        // An ill-formed byte is dropped on its own and replaced, so each byte that starts no valid
        // sequence adds one replacement character.
        if (!decoded.valid) {
            out += kReplacement;
            text.remove_prefix(1);
            continue;
        }
        const uint32_t code_point = decoded.cp;
        const std::string_view character = text.substr(0, length);
        text.remove_prefix(length);
        if (append_short_escape(out, code_point))
            continue;
        // Controls without a short escape (C0, and 0x7F to 0x9F) take the code escape; everything
        // else, other non-printable characters included, is copied byte for byte.
        if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) {
            append_code_escape(out, code_point);
        } else {
            out.append(character);
        }
    }
    out += '"';
    return out;
}

std::string quoted_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += quoted_text(texts[i]);
    }
    out += ']';
    return out;
}

std::string quoted_optional(const std::optional<std::string>& text) {
    if (!text) return "None";
    return "Some(" + quoted_text(*text) + ")";
}

std::string quoted_xml_name(std::string_view name) {
    std::string out = "\"";
    for (std::size_t pos = 0; pos < name.size();) {
        unicode::Decoded d = unicode::decode_utf8(name, pos);
        std::string_view ch = name.substr(pos, d.length);
        pos += d.length;
        if (append_short_escape(out, d.cp))
            continue;
        // An ill-formed sequence goes to the code escape with the decoder's code point, and the
        // position advances by the decoder's length, so one maximal subpart becomes one escape.
        if (d.cp < 0x20 || d.cp == 0x7F || !d.valid) {
            append_code_escape(out, d.cp);
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

std::string quoted_for_repr(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out.push_back('"');
    for (std::size_t pos = 0; pos < utf8.size();) {
        const unicode::Decoded decoded = unicode::decode_utf8(utf8, pos);
        // An ill-formed subpart reads as U+FFFD and then takes the same printable test as any
        // other code point; printable characters are re-encoded from the code point.
        const char32_t cp = decoded.valid ? decoded.cp : U'\uFFFD';
        pos += decoded.length;
        if (append_short_escape(out, cp))
            continue;
        if (is_printable(cp)) {
            unicode::append_utf8(out, cp);
        } else {
            append_code_escape(out, cp);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace dorv::validation
