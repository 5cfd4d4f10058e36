/*
 * Scans untrusted XML text byte by byte before a parser sees it, and checks a parsed tree's depth
 * afterwards. preflight_xml_depth jumps from one "<" to the end of its construct: comments, CDATA
 * sections and processing instructions are skipped to their closing delimiters through
 * find_xml_delimiter, every other "<!" form is refused, and tags end where find_xml_tag_end finds
 * a ">" outside quotes. Opening tags raise a depth counter and closing tags lower it. Both depth
 * checks fail with the same message text.
 */
#include "xml_safety.h"

#include <array>
#include <utility>
#include <vector>

namespace dorv::xml_safety {
namespace {

std::string depth_message(std::size_t max_depth) {
    return "XML nesting depth exceeds " + std::to_string(max_depth);
}

// Requires pos <= text.size(); every caller passes the offset of a found "<". The size test comes
// first, so compare never reads past the end.
bool starts_with_at(std::string_view text, std::size_t pos, std::string_view prefix) {
    return text.size() - pos >= prefix.size() && text.compare(pos, prefix.size(), prefix) == 0;
}

// The bytes trimmed before a tag's ">" when looking for the "/" of a self-closing tag, so "<a/ >"
// counts as self-closing.
bool is_tag_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

std::optional<std::size_t> find_xml_delimiter(std::string_view text, std::size_t from,
                                              std::string_view delimiter) {
    if (from > text.size()) {
        return std::nullopt;
    }
    std::size_t p = text.find(delimiter, from);
    if (p == std::string_view::npos) {
        return std::nullopt;
    }
    // The result lies past the delimiter, so the caller resumes right after it: "<!--x-->"
    // searched from 4 finds "-->" at 5 and gives 8.
    return p + delimiter.size();
}

std::optional<std::size_t> find_xml_tag_end(std::string_view text, std::size_t lt) {
    // Tags are short: a table test per byte finds the first ">" or quote, and
    // memchr finds the end of a quoted run, which may be long.
    static constexpr std::array<bool, 256> kStops = [] {
        std::array<bool, 256> stops{};
        // Only ">" and the two quote bytes stop the scan; every other byte, "<" included, is
        // passed over.
        stops['>'] = stops['"'] = stops['\''] = true;
        return stops;
    }();
    // A quote opens a run that ends at the next identical quote, so in <a b="1>2"> the inner ">"
    // is skipped and the last one is returned.
    std::size_t i = lt + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (!kStops[static_cast<unsigned char>(c)]) {
            ++i;
            continue;
        }
        if (c == '>') {
            return i;
        }
        const std::size_t close = text.find(c, i + 1);
        // An unclosed quote means the tag never ends, even if a ">" follows it.
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        i = close + 1;
    }
    return std::nullopt;
}

Expected<void, std::string> preflight_xml_depth(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    std::size_t i = 0;
    // Text between tags is never examined; each round starts at the next "<".
    while ((i = text.find('<', i)) != std::string_view::npos) {
        std::optional<std::size_t> next;
        // A "<" as the last byte reads '\0' here and falls to the tag branch, where no ">" is
        // found and the scan fails.
        const char second = i + 1 < text.size() ? text[i + 1] : '\0';
        if (second == '!' && starts_with_at(text, i, "<!--")) {
            next = find_xml_delimiter(text, i + 4, "-->");
        } else if (second == '!' && starts_with_at(text, i, "<![CDATA[")) {
            next = find_xml_delimiter(text, i + 9, "]]>");
        } else if (second == '?') {
            next = find_xml_delimiter(text, i + 2, "?>");
        } else if (second == '!') {
            return Unexpected(
                std::string("DTD and XML declarations other than comments or CDATA are disabled"));
        } else {
            std::optional<std::size_t> gt = find_xml_tag_end(text, i);
            if (!gt) {
                return Unexpected(std::string("unterminated XML tag"));
            }
            std::size_t last = *gt;
            while (last > i + 1 && is_tag_space(text[last - 1])) {
                --last;
            }
            // For "<a/>", last is the ">" offset and the byte before it is "/", so the tag adds no
            // level.
            const bool self_closing = last > i + 1 && text[last - 1] == '/';
            // A closing tag never takes the count below zero; stray closing tags are left to the
            // parser.
            if (second == '/') {
                if (depth > 0) {
                    --depth;
                }
            } else if (!self_closing) {
                // With max_depth 128, the 129th still-open element fails.
                if (++depth > max_depth) {
                    return Unexpected(depth_message(max_depth));
                }
            }
            i = *gt + 1;
            continue;
        }
        if (!next) {
            return Unexpected(std::string("unterminated XML construct"));
        }
        i = *next;
    }
    return {};
}

Expected<void, std::string> validate_xml_depth(const xml::Tree& tree, std::size_t max_depth) {
    if (tree.element_depth() > max_depth) {
        return Unexpected(depth_message(max_depth));
    }
    return {};
}

xml::ParseOptions bounded_parsing_options() {
    return xml::ParseOptions{kMaxXmlNodes};
}

}  // namespace dorv::xml_safety
