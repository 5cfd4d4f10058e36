#include "quoted.h"

#include <cstdio>

#include "platform/unicode/unicode.h"

namespace dorv::python {
namespace {

// Control, format, surrogate, private-use and unassigned characters and every
// separator other than the blank are not printable, as for Python's str.isprintable.
bool is_printable(char32_t cp) {
    if (cp == U' ') {
        return true;
    }
    // ASCII is settled without a category lookup: the C0 controls and DEL are unprintable,
    // everything else below 0x7F is printable.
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

}  // namespace

std::string quoted(std::string_view utf8) {
    std::string out;
    // The reserve is exact for text that needs no escapes: the input plus the two quotes.
    out.reserve(utf8.size() + 2);
    out.push_back('"');
    for (std::size_t pos = 0; pos < utf8.size();) {
        const unicode::Decoded decoded = unicode::decode_utf8(utf8, pos);
        // U+FFFD is itself printable, so an ill-formed sequence shows up as that character and not
        // as an escape.
        const char32_t cp = decoded.valid ? decoded.cp : U'\uFFFD';
        switch (cp) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\0':
                out += "\\0";
                break;
            default:
                if (is_printable(cp)) {
                    unicode::append_utf8(out, cp);
                } else {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
                    out += buffer;
                }
        }
        // The loop ends only if every decode reports a nonzero length, ill-formed input included.
        pos += decoded.length;
    }
    out.push_back('"');
    return out;
}

}  // namespace dorv::python
