#include "quoted.h"

#include <cstdint>
#include <cstdio>

#include "platform/unicode/unicode.h"

namespace dorv::validation {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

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

}  // namespace dorv::validation
