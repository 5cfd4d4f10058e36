// Interim definitions of packet-reader and date helpers that the RDF and
// schema checks call, until the packet reader and the date code land on this
// branch; removed when they do.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "metadata.h"
#include "platform/unicode/unicode.h"

namespace dorv {

namespace {

// Helpers for the metadata checks: they find CDATA sections in XML text, recognise breaking
// whitespace, signed decimals and bounded integers, and parse XMP dates into ParsedDate.
// cdata_positions scans tag by tag with tag_end and find_after and skips comments.
// ParsedDate::from_xmp reads the date parts in a fixed order through digits, which wraps
// gather_xmp_integer and so caps each part at its maximum.
std::optional<std::size_t> find_after(std::string_view text, std::size_t from, std::size_t end,
                                      std::string_view delimiter) {
    // The search ignores text at or after end. It returns the index just past the delimiter, e.g.
    // "a-->b" with "-->" gives 4.
    std::size_t pos = text.substr(0, end).find(delimiter, from);
    if (pos == std::string_view::npos) {
        return std::nullopt;
    }
    return pos + delimiter.size();
}

// Tracks quotes so that a '>' inside a quoted attribute value does not end the tag. It returns the
// index of the closing '>', or nullopt if there is none.
std::optional<std::size_t> tag_end(std::string_view text, std::size_t lt) {
    char quote = 0;
    for (std::size_t i = lt + 1; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::int32_t> digits(std::string_view text, std::size_t& pos, std::int32_t max) {
    return metadata::gather_xmp_integer(text, pos, max);
}

}  // namespace

namespace metadata {

std::vector<std::size_t> cdata_positions(std::string_view text, std::size_t start,
                                         std::size_t end) {
    std::vector<std::size_t> out;
    // Returns empty when end lies past the text or the range is empty.
    if (end > text.size() || start >= end) {
        return out;
    }
    std::size_t pos = start;
    while (true) {
        std::size_t lt = text.substr(0, end).find('<', pos);
        if (lt == std::string_view::npos) {
            return out;
        }
        std::string_view rest = text.substr(lt, end - lt);
        std::optional<std::size_t> next;
        // Comments are skipped as a whole, so CDATA markers inside a comment are not reported.
        if (rest.starts_with("<!--")) {
            next = find_after(text, lt + 4, end, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            // Records the index of the '<' that opens the CDATA section.
            out.push_back(lt);
            next = find_after(text, lt + 9, end, "]]>");
        } else if (std::optional<std::size_t> gt = tag_end(text, lt)) {
            next = *gt + 1;
        }
        // An unterminated comment, CDATA section or tag stops the scan, and the positions found so
        // far are returned.
        if (!next) {
            return out;
        }
        pos = *next;
    }
}

bool text_is_breaking_whitespace(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        unicode::Decoded d = unicode::decode_utf8(text, pos);
        pos += d.length;
        char32_t c = d.cp;
        // Empty text gives true. Any invalid UTF-8 sequence or non-whitespace code point gives
        // false.
        bool ws = (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x1680 ||
                  (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A) || c == 0x2028 ||
                  c == 0x2029 || c == 0x205F || c == 0x3000;
        if (!d.valid || !ws) {
            return false;
        }
    }
    return true;
}

// Accepts one optional sign and then digits, with at most one point when allowed. Digits before
// the point may be empty, but digits after it may not: "-.5" passes, while "5." and "+" fail.
bool signed_decimal(std::string_view text, bool decimal_point_allowed) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        text.remove_prefix(1);
    }
    auto all_digits = [](std::string_view t) {
        for (char c : t) {
            if (c < '0' || c > '9') {
                return false;
            }
        }
        return true;
    };
    std::size_t point = text.find('.');
    if (point == std::string_view::npos) {
        return !text.empty() && all_digits(text);
    }
    if (!decimal_point_allowed || text.find('.', point + 1) != std::string_view::npos) {
        return false;
    }
    std::string_view after = text.substr(point + 1);
    return !after.empty() && all_digits(after) && all_digits(text.substr(0, point));
}

std::optional<std::int32_t> gather_xmp_integer(std::string_view text, std::size_t& position,
                                               std::int32_t maximum) {
    if (position >= text.size()) {
        return std::nullopt;
    }
    std::size_t pos = position;
    std::int64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // Digits past the cap are still consumed, but they stop the accumulation. The 64-bit value
        // cannot overflow because it is at most maximum before each multiply. With maximum 59,
        // "075" gives 75, which is clamped to 59, and position moves past all three digits.
        if (value <= maximum) {
            value = value * 10 + (text[pos] - '0');
        }
        ++pos;
    }
    if (pos == position) {
        return std::nullopt;
    }
    position = pos;
    return value > maximum ? maximum : static_cast<std::int32_t>(value);
}

}  // namespace metadata

std::optional<ParsedDate> ParsedDate::from_xmp(std::string_view t) {
    ParsedDate d;
    // Empty text yields a date with only the local zone and month_index -1 set here.
    d.zone = DateZone::local();
    d.month_index = -1;
    std::size_t pos = 0;
    if (t.empty()) {
        return d;
    }
    // A leading '-' is skipped and not stored, so the year is always non-negative.
    if (t[0] == '-') {
        pos = 1;
    }
    auto year = digits(t, pos, 9999);
    if (!year) {
        return std::nullopt;
    }
    d.year = *year;
    if (pos == t.size()) {
        return d;
    }
    if (t[pos++] != '-') {
        return std::nullopt;
    }
    auto month = digits(t, pos, 2147483647);
    if (!month) {
        return std::nullopt;
    }
    // The month is read uncapped and then clamped, e.g. "13" gives month_index 11. The day is
    // clamped up from 0 to 1 the same way.
    d.month_index = std::clamp(*month, 1, 12) - 1;
    if (pos == t.size()) {
        return d;
    }
    if (t[pos++] != '-') {
        return std::nullopt;
    }
    auto day = digits(t, pos, 31);
    if (!day) {
        return std::nullopt;
    }
    d.day = std::clamp(*day, 1, 31);
    if (pos == t.size()) {
        return d;
    }
    if (t[pos++] != 'T') {
        return std::nullopt;
    }
    auto zone = [&](ParsedDate date) -> std::optional<ParsedDate> {
        // A zone is either a 'Z' that must end the text or a sign, hours and optional minutes,
        // e.g. "+05:30" gives 330 and "-08" gives -480.
        char c = t[pos++];
        if (c == 'Z') {
            if (pos != t.size()) {
                return std::nullopt;
            }
            date.zone = DateZone::fixed(0);
            return date;
        }
        int sign = c == '-' ? -1 : 1;
        auto hours = digits(t, pos, 23);
        if (!hours) {
            return std::nullopt;
        }
        std::int32_t minutes = 0;
        if (pos < t.size()) {
            if (t[pos++] != ':') {
                return std::nullopt;
            }
            auto m = digits(t, pos, 59);
            if (!m) {
                return std::nullopt;
            }
            minutes = *m;
        }
        if (pos != t.size()) {
            return std::nullopt;
        }
        date.zone = DateZone::fixed(sign * (*hours * 60 + minutes));
        return date;
    };
    auto hour = digits(t, pos, 23);
    if (!hour) {
        return std::nullopt;
    }
    d.hour = *hour;
    if (pos == t.size()) {
        return d;
    }
    // A zone may follow the hour directly, as in "T10Z".
    if (t[pos] != ':') {
        if (t[pos] == '+' || t[pos] == '-' || t[pos] == 'Z') {
            return zone(d);
        }
        return std::nullopt;
    }
    ++pos;
    auto minute = digits(t, pos, 59);
    if (!minute) {
        return std::nullopt;
    }
    d.minute = *minute;
    if (pos == t.size()) {
        return d;
    }
    if (t[pos] != ':') {
        if (t[pos] == '+' || t[pos] == '-' || t[pos] == 'Z') {
            return zone(d);
        }
        return std::nullopt;
    }
    ++pos;
    auto second = digits(t, pos, 59);
    if (!second) {
        return std::nullopt;
    }
    d.second = *second;
    if (pos == t.size()) {
        return d;
    }
    if (t[pos] == '.') {
        ++pos;
        std::size_t start = pos;
        std::int64_t nanos = 0;
        std::size_t count = 0;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            // Keeps the first nine fraction digits, pads them to nanoseconds and truncates to
            // milliseconds, e.g. ".5" gives 500 and ".1234" gives 123.
            if (count < 9) {
                nanos = nanos * 10 + (t[pos] - '0');
                ++count;
            }
            ++pos;
        }
        if (pos == start) {
            return std::nullopt;
        }
        for (; count < 9; ++count) {
            nanos *= 10;
        }
        d.millisecond = static_cast<std::int32_t>(nanos / 1000000);
        if (pos == t.size()) {
            return d;
        }
    }
    return zone(d);
}

}  // namespace dorv
