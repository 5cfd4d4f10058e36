#include "platform/json/json_writer.h"

#include <cassert>
#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

namespace dorv::json {

namespace {

// Whether `text` is well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF.
bool is_well_formed_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;  // the range of the second byte
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) {
            return false;
        }
        for (std::size_t i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

// Appends `text` as a JSON string: quotes and backslashes escaped, the control
// characters as their short escape or \u00xx, everything else as its bytes.
void append_string(std::string& out, std::string_view text) {
    if (!is_well_formed_utf8(text)) {
        // The JSON library replaces each ill-formed sequence with U+FFFD.
        out += nlohmann::json(std::string(text))
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(escape, sizeof escape);
                break;
            }
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

template <typename Integer>
void append_integer(std::string& out, Integer number) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
}

}  // namespace

// The text is written as the calls come: each value goes after a comma when its
// container already holds one, and after its key inside an object.
struct Writer::State {
    struct Open {
        bool object = false;
        bool empty = true;
    };
    std::string text;
    std::vector<Open> open;  // the containers being filled, innermost last
    std::string pending_key;
    bool has_key = false;

    // Writes what goes before a value at the place where the writer stands.
    void place() {
        if (open.empty()) {
            assert(text.empty());
            return;
        }
        Open& container = open.back();
        if (!container.empty) {
            text += ',';
        }
        container.empty = false;
        if (container.object) {
            assert(has_key);
            has_key = false;
            append_string(text, pending_key);
            text += ':';
        }
    }

    void begin(bool object) {
        place();
        text += object ? '{' : '[';
        open.push_back(Open{object, true});
    }
};

Writer::Writer() : state_(std::make_unique<State>()) {}
Writer::~Writer() = default;

Writer& Writer::begin_object() {
    state_->begin(true);
    return *this;
}

Writer& Writer::begin_array() {
    state_->begin(false);
    return *this;
}

Writer& Writer::end() {
    assert(!state_->open.empty());
    state_->text += state_->open.back().object ? '}' : ']';
    state_->open.pop_back();
    return *this;
}

Writer& Writer::key(std::string_view name) {
    state_->pending_key.assign(name);
    state_->has_key = true;
    return *this;
}

Writer& Writer::value(std::string_view text) {
    state_->place();
    append_string(state_->text, text);
    return *this;
}

Writer& Writer::value(bool flag) {
    state_->place();
    state_->text += flag ? "true" : "false";
    return *this;
}

Writer& Writer::value(uint64_t number) {
    state_->place();
    append_integer(state_->text, number);
    return *this;
}

Writer& Writer::value(int64_t number) {
    state_->place();
    append_integer(state_->text, number);
    return *this;
}

Writer& Writer::null() {
    state_->place();
    state_->text += "null";
    return *this;
}

std::string Writer::dump() const {
    if (state_->text.empty()) {
        return "null";  // nothing written
    }
    std::string result = state_->text;
    // Containers still open are closed, innermost first.
    for (auto it = state_->open.rbegin(); it != state_->open.rend(); ++it) {
        result += it->object ? '}' : ']';
    }
    return result;
}

}  // namespace dorv::json
