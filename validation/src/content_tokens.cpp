// The light content tokenizer that works on raw content bytes before the content
// decoder sees them: inline images, the balance check, the raw implementation limits,
// the d0/d1 rewrite and the operand range checks. It splits tokens and decodes names
// through the lexical layer (platform/pdf/lex.h), as every reader of PDF tokens does.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content_internal.h"
#include "content_support.h"
#include "object_limits.h"
#include "platform/pdf/lex.h"
#include "platform/unicode/unicode.h"

namespace dorv::content_support {

using detail::operator_key;

namespace {

using pdf::lex::is_boundary;
using pdf::lex::is_hex_digit;

// A Bare token read as a decimal number (sign, digits, point, exponent).
std::optional<double> parse_decimal(std::string_view token) {
    if (token.empty() || !unicode::is_valid_utf8(token))
        return std::nullopt;
    std::string_view text = token;
    if (text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (end != text.data() + text.size())
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Overflow or underflow: the value a C library conversion gives (infinity, zero
        // or a subnormal), which is what the check compares.
        const std::string copy(text);
        return std::strtod(copy.c_str(), nullptr);
    }
    if (error != std::errc())
        return std::nullopt;
    return value;
}

template <typename Float>
std::string shortest_decimal(Float value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return "0";
    return std::string(buffer, end);
}

}  // namespace

namespace {

// A token's kind and span, without its bytes.
struct TokenSpan {
    ContentToken::Kind kind = ContentToken::Kind::Other;
    size_t start = 0;
    size_t end = 0;      // one past the token
    bool closed = true;  // false for a string that runs to the end of the bytes
};

// The token after the white space and comments at `position`, split where the lexical
// layer splits tokens (a string that never closes runs to the end of the bytes).
[[gnu::always_inline]] inline std::optional<TokenSpan> next_token_span(std::string_view bytes,
                                                                       size_t position) {
    // White space in place (a token is most often followed by one byte of it); comments,
    // which are rare in content, by the general skip.
    size_t i = pdf::lex::skip_white(bytes, position);
    if (i < bytes.size() && bytes[i] == '%')
        i = pdf::lex::skip_white_and_comments(bytes, i);
    if (i >= bytes.size())
        return std::nullopt;
    TokenSpan token;
    token.start = i;
    const char c = bytes[i];
    if (pdf::lex::is_regular(static_cast<unsigned char>(c))) {
        token.kind = ContentToken::Kind::Bare;
        token.end = pdf::lex::token_end(bytes, i);
        return token;
    }
    size_t end;
    if (c == '(')
        end = pdf::lex::literal_string_end(bytes, i);
    else if (c == '<' && (i + 1 == bytes.size() || bytes[i + 1] != '<'))
        end = pdf::lex::hex_string_end(bytes, i);
    else
        end = pdf::lex::delimited_token_end(bytes, i);
    token.closed = end != std::string_view::npos;
    token.end = token.closed ? end : bytes.size();
    if (c == '/')
        token.kind = ContentToken::Kind::Name;
    else if (c == '[')
        token.kind = ContentToken::Kind::OpenArray;
    else if (c == ']')
        token.kind = ContentToken::Kind::CloseArray;
    return token;
}

// A Bare token that may read as a nonzero real closer to zero than 1.175e-38. It starts
// as a number does (a token that starts with a letter reads at best as an infinity or a
// NaN), and without an exponent it needs at least 38 zeros after its point.
bool may_be_tiny_real(std::string_view token) {
    if (token.empty())
        return false;
    const char c = token.front();
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
        return false;
    if (token.size() >= 39)
        return true;
    for (const char b : token) {
        if (b == 'e' || b == 'E')
            return true;
    }
    return false;
}

// A Bare token that is a real as the content decoder reads it ([+-]? digits . digits),
// at 64 bits, when it has enough digits to reach beyond the PDF/A-2/3 range (the
// decoder keeps a real at 32 bits, where 3.403e38 itself already reads as infinite).
std::optional<double> huge_real(std::string_view token) {
    constexpr size_t kShortest = 40;  // 39 digits before the point, and the point
    if (token.size() < kShortest)
        return std::nullopt;
    const pdf::lex::NumberSpelling number = pdf::lex::scan_number(token, 0);
    if (!number.valid() || !number.has_point || number.span.end != token.size())
        return std::nullopt;
    return pdf::lex::real_value(token);
}

}  // namespace

std::optional<ContentToken> next_content_token(std::string_view bytes, size_t position) {
    const auto span = next_token_span(bytes, position);
    if (!span)
        return std::nullopt;
    ContentToken token;
    token.kind = span->kind;
    token.start = span->start;
    token.end = span->end;
    if (token.kind == ContentToken::Kind::Name) {
        // Most names are letters and digits, read in place; the others by the full scan.
        std::string_view plain;
        if (pdf::lex::scan_plain_name(bytes, token.start, plain) != std::string_view::npos)
            token.bytes.assign(plain);
        else
            pdf::lex::scan_name(bytes, token.start, token.bytes);
    } else if (token.kind == ContentToken::Kind::Bare)
        token.bytes.assign(bytes.substr(token.start, token.end - token.start));
    return token;
}

bool is_pdfa2_inline_filter(std::string_view name) {
    static constexpr std::string_view kAllowed[] = {
        "FlateDecode",    "Fl",  "RunLengthDecode", "RL",  "DCTDecode",      "DCT",
        "CCITTFaxDecode", "CCF", "ASCII85Decode",   "A85", "ASCIIHexDecode", "AHx"};
    for (std::string_view allowed : kAllowed) {
        if (name == allowed)
            return true;
    }
    return false;
}

bool is_lzw_filter(std::string_view name) {
    return name == "LZW" || name == "LZWDecode";
}

size_t find_inline_image_end(std::string_view bytes, size_t data_start) {
    // Candidates are the "EI" occurrences; memchr-speed search for 'E'.
    size_t p = data_start;
    while (p + 2 < bytes.size()) {
        const size_t e = bytes.find("EI", p + 1);
        if (e == std::string_view::npos)
            break;
        const size_t candidate = e - 1;  // the boundary byte before "EI"
        if (candidate >= data_start && is_boundary(static_cast<unsigned char>(bytes[candidate])) &&
            (e + 2 == bytes.size() || is_boundary(static_cast<unsigned char>(bytes[e + 2])))) {
            return e + 2;
        }
        p = e;
    }
    return bytes.size();
}

namespace {

// Whether an inline image's data starting at `data_start` has its "EI" in the bytes, and
// where it ends.
std::optional<size_t> inline_image_end(std::string_view bytes, size_t data_start) {
    const size_t end = find_inline_image_end(bytes, data_start);
    const bool found =
        end < bytes.size() || (end >= data_start + 3 && bytes.substr(end - 2) == "EI" &&
                               is_boundary(static_cast<unsigned char>(bytes[end - 3])));
    return found ? std::optional<size_t>(end) : std::nullopt;
}

}  // namespace

InlineImageTokenization tokenize_inline_images(std::string_view bytes, bool keep_positions) {
    InlineImageTokenization result;
    result.ordinary_content = bytes;
    // Most streams hold no inline image: no token scan for them.
    if (bytes.find("BI") == std::string_view::npos)
        return result;
    size_t copied_up_to = 0;  // bytes before this are already in `owned`
    bool replaced = false;
    size_t array_depth = 0;
    size_t position = 0;
    while (auto token = next_content_token(bytes, position)) {
        position = token->end;
        if (token->kind == ContentToken::Kind::OpenArray) {
            ++array_depth;
            continue;
        }
        if (token->kind == ContentToken::Kind::CloseArray) {
            if (array_depth > 0)
                --array_depth;
            continue;
        }
        if (token->kind != ContentToken::Kind::Bare || token->bytes != "BI" || array_depth != 0) {
            continue;
        }
        // The image dictionary, up to "ID".
        const size_t bi_start = token->start;
        const size_t dictionary_start = token->end;
        size_t dictionary_end = dictionary_start;
        InlineImage image;
        enum class Key { None, ColorSpace, Intent, Filter, Interpolate, Ignored };
        Key pending = Key::None;
        size_t filter_depth = 0;  // nesting of a filter array being read
        std::optional<size_t> id_end;
        while (auto entry = next_content_token(bytes, position)) {
            position = entry->end;
            if (entry->kind == ContentToken::Kind::Bare && entry->bytes == "ID") {
                dictionary_end = entry->start;
                id_end = entry->end;
                break;
            }
            if (pending == Key::Filter) {
                if (entry->kind == ContentToken::Kind::OpenArray) {
                    ++filter_depth;
                    continue;
                }
                if (entry->kind == ContentToken::Kind::CloseArray && filter_depth > 0) {
                    if (--filter_depth == 0)
                        pending = Key::None;
                    continue;
                }
                if (entry->kind == ContentToken::Kind::Name) {
                    if (is_lzw_filter(entry->bytes))
                        image.has_lzw = true;
                    if (!is_pdfa2_inline_filter(entry->bytes))
                        image.has_invalid_pdfa2_filter = true;
                    if (filter_depth == 0)
                        pending = Key::None;
                    continue;
                }
                if (filter_depth > 0)
                    continue;  // other elements inside the array
                pending = Key::None;
                filter_depth = 0;
                // falls through to key handling of this token below
            }
            if (entry->kind == ContentToken::Kind::Name) {
                if (pending == Key::ColorSpace) {
                    image.color_space = entry->bytes;
                    pending = Key::None;
                } else if (pending == Key::Intent) {
                    image.rendering_intent = entry->bytes;
                    pending = Key::None;
                } else if (pending == Key::Interpolate || pending == Key::Ignored) {
                    pending = Key::None;
                } else {
                    const std::string& key = entry->bytes;
                    if (key == "CS" || key == "ColorSpace") {
                        pending = Key::ColorSpace;
                    } else if (key == "Intent") {
                        pending = Key::Intent;
                    } else if (key == "F" || key == "Filter") {
                        pending = Key::Filter;
                        filter_depth = 0;
                    } else if (key == "I" || key == "Interpolate") {
                        pending = Key::Interpolate;
                    } else {
                        pending = Key::Ignored;
                    }
                }
                continue;
            }
            if (pending == Key::Interpolate && entry->kind == ContentToken::Kind::Bare &&
                entry->bytes == "true") {
                image.has_interpolate = true;
            }
            pending = Key::None;
        }
        if (!id_end) {
            // No "ID" up to the end: this image and every later "BI" (whose dictionary
            // would reach the same end) leave the bytes as they are.
            result.open_at_end = true;
            break;
        }
        const std::optional<size_t> found_end = inline_image_end(bytes, *id_end);
        if (!found_end)
            result.open_at_end = true;
        const size_t image_end = found_end ? *found_end : bytes.size();
        result.owned.append(bytes.substr(copied_up_to, bi_start - copied_up_to));
        if (keep_positions) {
            result.owned.append("BI");
            result.owned.append(image_end - bi_start - 2, ' ');
        } else {
            result.owned.append(" BI ");
        }
        copied_up_to = image_end;
        replaced = true;
        result.images.push_back(std::move(image));
        result.dictionaries.emplace_back(dictionary_start, dictionary_end);
        position = image_end;
    }
    if (replaced) {
        result.owned.append(bytes.substr(copied_up_to));
        result.ordinary_content = result.owned;
    }
    return result;
}

namespace {

// Follows, token by token, whether content could be cut after the token read last: no
// string, inline image or array open, and no operand waiting for its operator, as the
// content decoder and the inline-image split read them.
class CleanEnds {
  public:
    explicit CleanEnds(size_t from) : end_{from, false} {}

    // One token and where it ends. An inline image the caller has stepped over (or
    // that stands replaced) counts as its "BI" operator.
    void token(const TokenSpan& token, std::string_view raw) {
        switch (token.kind) {
            case ContentToken::Kind::Bare:
                // A number, true, false or null is an operand; anything else an operator.
                operands = is_number(raw) || raw == "true" || raw == "false" || raw == "null";
                break;
            case ContentToken::Kind::Name:
                operands = true;
                break;
            case ContentToken::Kind::OpenArray:
                ++array_depth;
                operands = true;
                break;
            case ContentToken::Kind::CloseArray:
                if (array_depth > 0)
                    --array_depth;
                break;
            case ContentToken::Kind::Other:
                if (raw.front() == '(' || (raw.front() == '<' && raw != "<<")) {
                    if (!token.closed)
                        open_ = true;  // a string runs on into what follows
                    operands = true;
                } else if (raw == "<<") {
                    operands = true;
                }
                break;
        }
        if (!open_ && !operands && array_depth == 0)
            end_.clean_point = token.end;
    }
    // Something runs on past the end of the bytes (an inline image without its end).
    void open() { open_ = true; }
    // Past the image the caller stepped over.
    void image_end(size_t position) {
        operands = false;
        if (!open_ && array_depth == 0)
            end_.clean_point = position;
    }
    size_t array_depth = 0;  // as the inline-image split counts it

    ContentEnd end() const { return {end_.clean_point, !open_ && !operands && array_depth == 0}; }

  private:
    static bool is_number(std::string_view raw) {
        const char c = raw.front();
        if (!(pdf::lex::is_digit(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
              c == '.'))
            return false;
        const auto spelling = pdf::lex::scan_number(raw, 0);
        return spelling.valid() && spelling.span.end == raw.size();
    }

    ContentEnd end_;
    bool operands = false;  // something waits for an operator
    bool open_ = false;
};

}  // namespace

ContentEnd content_end(std::string_view bytes, size_t from) {
    CleanEnds ends(from);
    size_t position = from;
    while (auto token = next_token_span(bytes, position)) {
        position = token->end;
        const std::string_view raw = bytes.substr(token->start, token->end - token->start);
        if (token->kind != ContentToken::Kind::Bare || raw != "BI" || ends.array_depth != 0) {
            ends.token(*token, raw);
            continue;
        }
        // An inline image: its dictionary up to "ID", its data up to "EI".
        std::optional<size_t> data_start;
        while (auto entry = next_token_span(bytes, position)) {
            position = entry->end;
            if (entry->kind == ContentToken::Kind::Bare &&
                bytes.substr(entry->start, entry->end - entry->start) == "ID") {
                data_start = entry->end;
                break;
            }
        }
        const std::optional<size_t> image_end =
            data_start ? inline_image_end(bytes, *data_start) : std::nullopt;
        if (!image_end) {
            ends.open();
            break;
        }
        position = *image_end;
        ends.image_end(position);
    }
    return ends.end();
}

bool content_syntax_is_balanced(std::string_view bytes) {
    size_t dictionaries = 0;
    size_t arrays = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == '%') {
            i = pdf::lex::scan_comment(bytes, i).end;
            if (i >= bytes.size())
                break;
            ++i;
        } else if (c == '(') {
            const size_t end = pdf::lex::literal_string_end(bytes, i);
            if (end == std::string_view::npos)
                return false;
            i = end;
        } else if (c == '<') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '<') {
                ++dictionaries;
                i += 2;
            } else {
                const size_t end = pdf::lex::hex_string_end(bytes, i);
                if (end == std::string_view::npos)
                    return false;
                i = end;
            }
        } else if (c == '>') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '>') {
                if (dictionaries == 0)
                    return false;
                --dictionaries;
                i += 2;
            } else {
                ++i;
            }
        } else if (c == '[') {
            ++arrays;
            ++i;
        } else if (c == ']') {
            if (arrays == 0)
                return false;
            --arrays;
            ++i;
        } else {
            ++i;
        }
    }
    return dictionaries == 0 && arrays == 0;
}

void inspect_content_syntax_limits(std::string_view bytes, std::optional<PdfObjectId> stream,
                                   std::string_view context, ContentExecutionSummary& summary) {
    inspect_content_syntax_limits(
        bytes, [&](size_t) { return stream; }, context, summary);
}

void inspect_content_syntax_limits(
    std::string_view bytes, const std::function<std::optional<PdfObjectId>(size_t)>& stream_at,
    std::string_view context, ContentExecutionSummary& summary, ContentEnd* end) {
    CleanEnds ends(0);
    size_t token_start = 0;
    const auto finding = [&](std::string_view text) {
        return RuleFailure{std::string(context) + std::string(text), stream_at(token_start)};
    };
    size_t position = 0;
    while (auto token = next_token_span(bytes, position)) {
        position = token->end;
        token_start = token->start;
        const std::string_view raw = bytes.substr(token->start, token->end - token->start);
        if (end != nullptr)
            ends.token(*token, raw);
        if (raw.front() == '(') {
            // A string that never closes is not measured.
            if (!token->closed)
                continue;
            const size_t length = raw.size() - 2;
            if (length > 65535)
                summary.overlong_strings.push_back(
                    finding(" contains a literal string longer than 65535 bytes"));
            if (length > 32767)
                summary.overlong_strings_pdfa_2.push_back(
                    finding(" contains a literal string longer than 32767 bytes"));
            continue;
        }
        if (raw.front() == '<' && raw != "<<") {
            const std::string_view digits = raw.substr(1, raw.size() - (token->closed ? 2 : 1));
            size_t count = 0;
            for (const char c : digits) {
                const auto d = static_cast<unsigned char>(c);
                if (d == 9 || d == 10 || d == 12 || d == 13 || d == 32)
                    continue;
                ++count;
                if (!is_hex_digit(d))
                    summary.has_non_hex_character = true;
            }
            if (count % 2 != 0)
                summary.has_odd_hex_string = true;
            continue;
        }
        // Decoding never lengthens a name: only a long one is decoded to measure it.
        size_t name_length = 0;
        if (token->kind == ContentToken::Kind::Name && raw.size() > 128) {
            std::string scratch;
            std::string_view decoded;
            pdf::lex::scan_name_view(bytes, token->start, scratch, decoded);
            name_length = decoded.size();
        }
        if (name_length > 127) {
            summary.overlong_names.push_back(finding(" contains a name of " +
                                                     std::to_string(name_length) +
                                                     " bytes, exceeding the 127-byte limit"));
        } else if (token->kind == ContentToken::Kind::Bare) {
            if (may_be_tiny_real(raw)) {
                const auto value = parse_decimal(raw);
                if (value && *value != 0 && std::isfinite(*value) &&
                    std::fabs(*value) < 1.175e-38) {
                    summary.underflow_reals_pdfa_2.push_back(
                        finding(" contains nonzero real value " + shortest_decimal(*value) +
                                " below the PDF/A-2/3 minimum"));
                }
            }
            if (const auto value = huge_real(raw);
                value && object_limits::classify_real(*value).out_of_range_pdfa_2) {
                summary.out_of_range_reals_pdfa_2.push_back(
                    finding(" contains real value " + shortest_decimal(*value) +
                            " outside the PDF/A-2/3 range"));
            }
        }
    }
    if (end != nullptr)
        *end = ends.end();
}

namespace {

// "d0" or "d1" somewhere in the bytes, in one pass.
bool contains_d0_or_d1(std::string_view bytes) {
    for (size_t at = bytes.find('d'); at != std::string_view::npos; at = bytes.find('d', at + 1)) {
        if (at + 1 < bytes.size() && (bytes[at + 1] == '0' || bytes[at + 1] == '1'))
            return true;
    }
    return false;
}

}  // namespace

std::string_view normalize_digit_suffixed_operators(std::string_view bytes, std::string& storage,
                                                    bool keep_positions) {
    // Only glyph procedures use d0 and d1: no token scan for streams without them.
    if (!contains_d0_or_d1(bytes))
        return bytes;
    bool changed = false;
    size_t copied_up_to = 0;
    size_t position = 0;
    while (auto token = next_content_token(bytes, position)) {
        position = token->end;
        if (token->kind != ContentToken::Kind::Bare)
            continue;
        if (token->bytes != "d0" && token->bytes != "d1")
            continue;
        if (!changed) {
            storage.clear();
            storage.reserve(bytes.size());
            changed = true;
        }
        storage.append(bytes.substr(copied_up_to, token->start - copied_up_to));
        storage.push_back('n');
        if (keep_positions)
            storage.push_back(' ');
        copied_up_to = token->end;
    }
    if (!changed)
        return bytes;
    storage.append(bytes.substr(copied_up_to));
    return storage;
}

namespace {

void collect_limit_findings(const pdf::Object& operand, std::optional<PdfObjectId> stream,
                            ContentExecutionSummary& summary,
                            const std::function<std::string()>& context) {
    switch (operand.kind()) {
        case pdf::ObjectKind::Integer: {
            const int64_t value = operand.as_int();
            if (value < std::numeric_limits<int32_t>::min() ||
                value > std::numeric_limits<int32_t>::max()) {
                summary.out_of_range_integers.push_back({context() + " contains integer value " +
                                                             std::to_string(value) +
                                                             " outside the PDF/A range",
                                                         stream});
            }
            return;
        }
        case pdf::ObjectKind::Real: {
            const float value = operand.as_real();
            if (!std::isfinite(value) || std::fabs(value) > 32767.0f) {
                summary.out_of_range_reals.push_back({context() + " contains real value " +
                                                          shortest_decimal(value) +
                                                          " outside the PDF/A-1 range",
                                                      stream});
            }
            return;
        }
        case pdf::ObjectKind::String: {
            const size_t length = operand.as_string().size();
            if (length > 32767) {
                std::string text =
                    context() + " contains a string of " + std::to_string(length) + " bytes";
                if (length > 65535)
                    summary.overlong_strings.push_back({text, stream});
                summary.overlong_strings_pdfa_2.push_back({std::move(text), stream});
            }
            return;
        }
        case pdf::ObjectKind::Array:
            for (const pdf::Object& element : operand.as_array()) {
                collect_limit_findings(element, stream, summary, context);
            }
            return;
        case pdf::ObjectKind::Dictionary:
            for (const auto& [key, value] : operand.as_dict()) {
                collect_limit_findings(value, stream, summary, context);
            }
            return;
        default:
            return;
    }
}

}  // namespace

void collect_content_object_limit_findings(const pdf::Object& operand,
                                           std::optional<PdfObjectId> stream,
                                           std::string_view context,
                                           ContentExecutionSummary& summary) {
    collect_operand_limit_findings({&operand, 1}, stream, summary,
                                   [&] { return std::string(context); });
}

void collect_operand_limit_findings(std::span<const pdf::Object> operands,
                                    std::optional<PdfObjectId> stream,
                                    ContentExecutionSummary& summary,
                                    const std::function<std::string()>& context) {
    for (const pdf::Object& operand : operands)
        collect_limit_findings(operand, stream, summary, context);
}

namespace {

constexpr uint32_t operator_slot(uint32_t key) {
    return (key * 2654435761u) >> 24;
}

// The operators as an open-addressing table of their keys (0 marks a free slot; no
// operator has key 0), so that a lookup is a hash and a probe or two.
constexpr auto kPdf14OperatorSlots = [] {
    constexpr std::string_view kOperators[] = {
        "b",  "B",  "c",  "d",   "f",   "F",   "g",   "G",  "h",  "i",  "j",  "J",  "k",
        "K",  "l",  "m",  "M",   "n",   "q",   "Q",   "s",  "S",  "v",  "w",  "W",  "y",
        "'",  "\"", "b*", "B*",  "BI",  "BT",  "BX",  "cm", "CS", "cs", "d0", "d1", "DP",
        "Do", "EI", "ET", "EX",  "f*",  "gs",  "ID",  "MP", "re", "RG", "rg", "ri", "sc",
        "SC", "sh", "T*", "Tc",  "TD",  "Td",  "Tf",  "TJ", "Tj", "TL", "Tm", "Tr", "Ts",
        "Tw", "Tz", "W*", "BDC", "BMC", "EMC", "SCN", "scn"};
    static_assert(std::size(kOperators) == 73);
    std::array<uint32_t, 256> slots{};
    for (const std::string_view op : kOperators) {
        uint32_t slot = operator_slot(operator_key(op));
        while (slots[slot] != 0)
            slot = (slot + 1) & 255;
        slots[slot] = operator_key(op);
    }
    return slots;
}();

}  // namespace

bool is_pdf_1_4_operator(std::string_view op) {
    if (op.empty() || op.size() > 3)
        return false;
    const uint32_t key = operator_key(op);
    for (uint32_t slot = operator_slot(key); kPdf14OperatorSlots[slot] != 0;
         slot = (slot + 1) & 255) {
        if (kPdf14OperatorSlots[slot] == key)
            return true;
    }
    return false;
}

bool is_standard_rendering_intent(std::string_view name) {
    return name == "Perceptual" || name == "RelativeColorimetric" || name == "Saturation" ||
           name == "AbsoluteColorimetric";
}

}  // namespace dorv::content_support
