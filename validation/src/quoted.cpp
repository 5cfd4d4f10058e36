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

}  // namespace

std::string quoted_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    while (!text.empty()) {
        const unicode::Decoded decoded = unicode::decode_utf8(text, 0);
        const size_t length = decoded.length;
        if (!decoded.valid) {
            out += kReplacement;
            text.remove_prefix(1);
            continue;
        }
        const uint32_t code_point = decoded.cp;
        switch (code_point) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 0:
                out += "\\0";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) {
                    char escape[16];
                    std::snprintf(escape, sizeof escape, "\\u{%x}", code_point);
                    out += escape;
                } else {
                    out.append(text.substr(0, length));
                }
        }
        text.remove_prefix(length);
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
        switch (d.cp) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case 0:
                out += "\\0";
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
            default:
                if (d.cp < 0x20 || d.cp == 0x7F || !d.valid) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(d.cp));
                    out += buf;
                } else {
                    out += ch;
                }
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
        pos += decoded.length;
    }
    out.push_back('"');
    return out;
}

}  // namespace dorv::validation
