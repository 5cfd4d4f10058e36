/*
 * Converts PDF values to UTF-8 text for reports. A text string picks its decoding from a leading
 * byte-order mark: UTF-16BE units are paired into code points, UTF-8 is repaired, and any other
 * bytes go through PDFDocEncoding one byte at a time. Object text renders scalars directly and
 * walks nested arrays with an explicit frame stack, so deep nesting uses heap memory instead of
 * the call stack. Dictionaries and streams are shown only by their size, and references are
 * printed without being resolved.
 */
#include "text.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/unicode/unicode.h"

namespace dorv::model {

namespace {

// Emitted for a unit or byte with no code point of its own: an odd trailing byte, an unpaired
// surrogate, and the two unassigned PDFDocEncoding bytes.
constexpr char32_t kReplacement = 0xFFFD;

// PDFDocEncoding bytes 0x18-0x1F: the spacing accents.
constexpr char32_t kAccents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};

// PDFDocEncoding bytes 0x80-0x9E: punctuation, ligatures and Latin letters.
constexpr char32_t kHighBlock[31] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::string decode_utf16be(std::string_view bytes) {
    std::vector<char32_t> units;
    units.reserve(bytes.size() / 2 + 1);
    std::size_t i = 0;
    // Each pair of bytes forms one big-endian unit; when the count is odd, i stops on the last
    // byte.
    for (; i + 1 < bytes.size(); i += 2) {
        units.push_back((char32_t{static_cast<uint8_t>(bytes[i])} << 8) |
                        static_cast<uint8_t>(bytes[i + 1]));
    }
    // An odd trailing byte adds one extra unit, so that lone byte yields U+FFFD.
    if (i < bytes.size()) units.push_back(kReplacement);
    std::string out;
    out.reserve(units.size() * 2);
    for (std::size_t k = 0; k < units.size(); ++k) {
        char32_t u = units[k];
        // A high surrogate followed by a low one combines into a supplementary code point, e.g.
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; k then skips the low unit it
        // consumed.
        if (is_high_surrogate(u) && k + 1 < units.size() && is_low_surrogate(units[k + 1])) {
            unicode::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[k + 1] - 0xDC00));
            ++k;
        } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
            unicode::append_utf8(out, kReplacement);
        } else {
            unicode::append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace

char32_t pdfdoc_codepoint(uint8_t byte) {
    if (byte >= 0x18 && byte <= 0x1F) return kAccents[byte - 0x18];
    if (byte >= 0x80 && byte <= 0x9E) return kHighBlock[byte - 0x80];
    if (byte == 0xA0) return 0x20AC;
    if (byte == 0x7F || byte == 0x9F) return kReplacement;
    // Every other byte maps to the code point of the same value.
    return byte;
}

std::string decode_text_string(std::string_view bytes) {
    // The UTF-16 mark is tested first and its two bytes are dropped before decoding, so FE FF on
    // its own gives an empty string.
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE &&
        static_cast<uint8_t>(bytes[1]) == 0xFF) {
        return decode_utf16be(bytes.substr(2));
    }
    // After the UTF-8 mark the rest is only repaired, not reinterpreted.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        return unicode::to_valid_utf8(bytes.substr(3));
    }
    std::string out;
    out.reserve(bytes.size());
    // Without a mark each byte is one PDFDocEncoding character, so empty input gives an empty
    // string.
    for (char c : bytes) unicode::append_utf8(out, pdfdoc_codepoint(static_cast<uint8_t>(c)));
    return out;
}

std::string signature(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Bytes 0x80 and above become two UTF-8 bytes, e.g. 0xE9 becomes C3 A9.
    for (char c : bytes) unicode::append_utf8(out, static_cast<uint8_t>(c));
    return out;
}

std::string format_real(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // A float's exact value has at most 39 integer digits; %.6f rounds the
    // exact binary value, never the shortest decimal form.
    char buffer[64];
    // Widening a float to double is exact, so the rounding applies to the float's own value.
    int n = std::snprintf(buffer, sizeof buffer, "%.6f", static_cast<double>(value));
    // If snprintf reports an error with a negative count, the result is an empty string.
    std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (text.size() >= 2 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
    return text;
}

std::string report_object_text(const pdf::Object& object) {
    // Arrays are rendered with an explicit stack, whatever their nesting.
    struct Frame {
        const pdf::Array* array;
        std::size_t next;
    };
    std::string out;
    // Each frame holds an open array and the index of its next element; each pass renders current,
    // then advances the top frame.
    std::vector<Frame> stack;
    const pdf::Object* current = &object;
    while (true) {
        if (current != nullptr) {
            switch (current->kind()) {
                case pdf::ObjectKind::Null:
                    out += "null";
                    break;
                case pdf::ObjectKind::Boolean:
                    out += kBooleanObjectText;
                    break;
                case pdf::ObjectKind::Integer:
                    out += std::to_string(current->as_int());
                    break;
                case pdf::ObjectKind::Real:
                    out += format_real(current->as_real());
                    break;
                case pdf::ObjectKind::Name:
                    out += '/';
                    out += unicode::to_valid_utf8(current->as_name());
                    break;
                case pdf::ObjectKind::String:
                    out += decode_text_string(current->as_string());
                    break;
                case pdf::ObjectKind::Array:
                    out += '[';
                    stack.push_back(Frame{&current->as_array(), 0});
                    break;
                case pdf::ObjectKind::Dictionary:
                    out += "dictionary(size = " + std::to_string(current->as_dict().size()) + ")";
                    break;
                case pdf::ObjectKind::Stream:
                    out += "stream(size = " + std::to_string(current->as_stream().data().size()) +
                           ")";
                    break;
                case pdf::ObjectKind::Reference: {
                    pdf::ObjectRef ref = current->as_ref();
                    out += std::to_string(ref.number) + " " + std::to_string(ref.generation) + " R";
                    break;
                }
            }
        }
        // With no array open, the top-level object is complete.
        if (stack.empty()) break;
        Frame& top = stack.back();
        // A finished array is closed and current is cleared, so the next pass resumes the
        // enclosing frame without rendering anything; an empty array therefore gives [].
        if (top.next == top.array->size()) {
            out += ']';
            stack.pop_back();
            current = nullptr;
            continue;
        }
        // Every element after the first gets a separator, e.g. [1 [2] 3] renders as [1, [2], 3].
        if (top.next > 0) out += ", ";
        // The index advances before the element is rendered, so the frame later resumes at the
        // following element.
        current = &(*top.array)[top.next++];
    }
    return out;
}

}  // namespace dorv::model
