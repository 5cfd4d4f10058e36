#include "quoted.h"

#include "platform/unicode/unicode.h"

namespace dorv::validation {

namespace {

void append_hex_escape(std::string& out, char32_t cp) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char buffer[8];
    int n = 0;
    do {
        buffer[n++] = kDigits[cp & 0xF];
        cp >>= 4;
    } while (cp != 0);
    out.append("\\u{");
    while (n > 0) {
        out.push_back(buffer[--n]);
    }
    out.push_back('}');
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < text.size()) {
        const unicode::Decoded d = unicode::decode_utf8(text, pos);
        const std::string_view raw = text.substr(pos, d.length);
        pos += d.length;
        if (!d.valid) {
            out.append(raw);
            continue;
        }
        switch (d.cp) {
            case U'"':
                out.append("\\\"");
                break;
            case U'\\':
                out.append("\\\\");
                break;
            case U'\0':
                out.append("\\0");
                break;
            case U'\t':
                out.append("\\t");
                break;
            case U'\r':
                out.append("\\r");
                break;
            case U'\n':
                out.append("\\n");
                break;
            default:
                if (d.cp < 0x20 || (d.cp >= 0x7F && d.cp <= 0x9F)) {
                    append_hex_escape(out, d.cp);
                } else {
                    out.append(raw);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string quoted_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            out.append(", ");
        }
        out.append(quoted(texts[i]));
    }
    out.push_back(']');
    return out;
}

std::string quoted_optional(const std::optional<std::string>& text) {
    if (!text) {
        return "None";
    }
    return "Some(" + quoted(*text) + ")";
}

}  // namespace dorv::validation
