// Dates (XMP and PDF forms, and their instants) and the number readers of the
// metadata checks.
#include <algorithm>
#include <limits>

#include "metadata.h"
#include "platform/tz/tz.h"
#include "platform/unicode/unicode.h"

namespace dorv {
namespace {

using tz::days_from_civil;
using tz::floor_div;

// Only '0' to '9'; digits of other scripts are read through unicode_decimal_digit instead.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// a * b + c without overflow, or none.
std::optional<std::int64_t> mul_add(std::int64_t a, std::int64_t b, std::int64_t c) {
    std::int64_t r = 0;
    // Both steps are checked, because the product can fit while adding c still overflows; either
    // overflow yields none rather than a wrapped value.
    if (__builtin_mul_overflow(a, b, &r) || __builtin_add_overflow(r, c, &r)) {
        return std::nullopt;
    }
    return r;
}

std::optional<std::int64_t> checked_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) {
        return std::nullopt;
    }
    return r;
}

// Subtracting this from a day number gives days since 1970-01-01, which instant_millis scales to
// milliseconds.
constexpr std::int64_t kUnixEpochJulianDay = 2440588;

}  // namespace

namespace metadata {

// Digits are added only while the running value is at most `maximum`, so it never exceeds maximum
// * 10 + 9 and fits in 64 bits. Example: "12345" with maximum 9999 reaches 12345, consumes all
// five digits and returns 9999.
std::optional<std::int32_t> gather_xmp_integer(std::string_view text, std::size_t& pos,
                                               std::int32_t maximum) {
    // At or past the end, `pos` is left unchanged.
    if (pos >= text.size()) {
        return std::nullopt;
    }
    std::size_t i = pos;
    std::int64_t value = 0;
    while (i < text.size() && is_ascii_digit(text[i])) {
        if (value <= maximum) {
            value = value * 10 + (text[i] - '0');
        }
        ++i;
    }
    // No digit at `pos`: none, and `pos` is not advanced.
    if (i == pos) {
        return std::nullopt;
    }
    pos = i;
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, maximum));
}

std::optional<int> unicode_decimal_digit(char16_t unit) {
    // A lone surrogate unit is no character.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return std::nullopt;
    }
    // Only BMP characters reach here, so digits outside the BMP are never recognised.
    return unicode::decimal_digit_value(unit);
}

// The UTF-8 text is re-encoded as UTF-16 units so that each unit can be tested as a decimal digit.
// Invalid sequences become U+FFFD, which is not a digit and so rejects the whole text.
std::optional<std::int32_t> xmp_integer_value(std::string_view text) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        const unicode::Decoded d = unicode::decode_utf8(text, i);
        const char32_t cp = d.valid ? d.cp : U'\uFFFD';
        // Code points above the BMP become surrogate pairs, which unicode_decimal_digit refuses.
        if (cp > 0xFFFF) {
            units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
        i += d.length;
    }
    if (units.empty()) {
        return std::nullopt;
    }
    std::size_t i = 0;
    bool negative = false;
    if (units[0] == u'+' || units[0] == u'-') {
        negative = units[0] == u'-';
        i = 1;
    }
    // A sign with nothing after it is not a number.
    if (i == units.size()) {
        return std::nullopt;
    }
    // The negative limit is one larger, so "-2147483648" returns the int32 minimum while
    // "+2147483648" gives none.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (; i < units.size(); ++i) {
        const std::optional<int> d = unicode_decimal_digit(units[i]);
        if (!d) {
            return std::nullopt;
        }
        value = value * 10 + *d;
        // Checked after every digit, so the value stays far inside 64 bits before it is rejected.
        if (value > limit) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

// An empty integer part is accepted when a fraction follows: ".5" passes, while "5.", "+", "" and
// "1.2.3" fail.
bool signed_decimal(std::string_view text, bool decimal_point_allowed) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    auto all_digits = [](std::string_view s) {
        for (char c : s) {
            if (!is_ascii_digit(c)) {
                return false;
            }
        }
        return true;
    };
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos) {
        return !text.empty() && all_digits(text);
    }
    if (!decimal_point_allowed || text.find('.', point + 1) != std::string_view::npos) {
        return false;
    }
    const std::string_view before = text.substr(0, point);
    const std::string_view after = text.substr(point + 1);
    return !after.empty() && all_digits(after) && all_digits(before);
}

std::optional<std::int32_t> pdf_optional_pair(std::u16string_view units, std::size_t start,
                                              std::int32_t fallback) {
    // The fallback applies only when the text ends at or before `start`. A single remaining unit
    // is a truncated pair and gives none. Example: "D:2023" has 6 units, so the month at 6 falls
    // back.
    if (start >= units.size()) {
        return fallback;
    }
    if (units.size() - start < 2) {
        return std::nullopt;
    }
    const std::optional<int> hi = unicode_decimal_digit(units[start]);
    const std::optional<int> lo = unicode_decimal_digit(units[start + 1]);
    if (!hi || !lo) {
        return std::nullopt;
    }
    return *hi * 10 + *lo;
}

// Unit 16 follows "D:YYYYMMDDHHmmSS", so shorter texts carry no zone and read as UTC. Valid
// lengths are 17 (sign only), 19 (sign and hours), 20 (with apostrophe) and 22 (with minutes).
std::optional<std::int32_t> parse_pdf_offset(std::u16string_view units) {
    const std::size_t n = units.size();
    if (n < 17) {
        return 0;
    }
    const char16_t sign = units[16];
    if (sign != u'Z' && sign != u'+' && sign != u'-') {
        return std::nullopt;
    }
    if (n == 17) {
        return 0;
    }
    // Lengths 18 and 21 end in the middle of a two-digit field.
    if (n == 18 || n == 21 || n > 22) {
        return std::nullopt;
    }
    const std::optional<std::int32_t> hours = pdf_optional_pair(units, 17, 0);
    if (!hours) {
        return std::nullopt;
    }
    std::int32_t minutes = 0;
    if (n >= 20) {
        // Hours and minutes must be separated by an apostrophe.
        if (units[19] != u'\'') {
            return std::nullopt;
        }
        if (n == 22) {
            const std::optional<std::int32_t> m = pdf_optional_pair(units, 20, 0);
            if (!m) {
                return std::nullopt;
            }
            minutes = *m;
        }
    }
    // "Z" with a nonzero offset is rejected.
    if (sign == u'Z') {
        return (*hours == 0 && minutes == 0) ? std::optional<std::int32_t>(0) : std::nullopt;
    }
    // Out-of-range hours or minutes are not rejected; the zone is read as UTC instead.
    if (*hours > 23 || minutes > 59) {
        return 0;
    }
    // Example: "-05'30" gives -(5 * 60 + 30) = -330.
    const std::int32_t total = *hours * 60 + minutes;
    return sign == u'-' ? -total : total;
}

// March-based year: January and February count as months 10 and 11 of the previous year, so the
// leap day comes last. floor_div keeps negative years correct. Example: 1970-01-01 gives y = 6769,
// m = 10 and a total of 2440588.
std::int64_t gregorian_julian_day(std::int64_t year, std::int64_t month, std::int64_t day) {
    const std::int64_t a = month <= 2 ? 1 : 0;
    const std::int64_t y = year + 4800 - a;
    const std::int64_t m = month + 12 * a - 3;
    return day + floor_div(153 * m + 2, 5) + 365 * y + floor_div(y, 4) - floor_div(y, 100) +
           floor_div(y, 400) - 32045;
}

std::int64_t cutover_gregorian_day(std::int64_t year, std::int64_t month, std::int64_t day) {
    const std::int64_t gregorian = gregorian_julian_day(year, month, day);
    // 2299161 is 1582-10-15 in the Gregorian count; earlier dates are recounted below with Julian
    // leap rules.
    if (gregorian > 2299160) {
        return gregorian;
    }
    const std::int64_t a = month <= 2 ? 1 : 0;
    const std::int64_t y = year + 4800 - a;
    const std::int64_t m = month + 12 * a - 3;
    // The Julian formula omits the century corrections, so its constant differs.
    return day + floor_div(153 * m + 2, 5) + 365 * y + floor_div(y, 4) - 32083;
}

// Probes earlier local times one minute at a time; the first that exists supplies the offset. In a
// one-hour gap, 02:30 finds 01:59 at the 31st step, so the gap time is read with the offset in
// force before the jump.
std::optional<std::int64_t> local_offset_before(std::int64_t local_seconds) {
    for (std::int64_t minutes = 1; minutes <= 180; ++minutes) {
        const std::vector<std::int32_t> offsets = tz::offsets_at_local(local_seconds - minutes * 60);
        if (!offsets.empty()) {
            return offsets.front();  // the smaller one when there are two
        }
    }
    // No existing local time within three hours earlier.
    return std::nullopt;
}

bool dates_equivalent(std::u16string_view info_date, std::string_view xmp_date) {
    std::optional<ParsedDate> info = ParsedDate::from_pdf(info_date);
    std::optional<ParsedDate> xmp = ParsedDate::from_xmp(xmp_date);
    if (!info || !xmp) {
        return false;
    }
    // XMP dates are proleptic Gregorian (ISO 8601); reading the Info date in
    // the Julian calendar before 1582 would make the same written date differ
    // by days, so both sides are counted in one calendar.
    info->calendar = CalendarKind::ProlepticGregorian;
    xmp->calendar = CalendarKind::ProlepticGregorian;
    const std::optional<std::int64_t> a = info->instant_millis();
    const std::optional<std::int64_t> b = xmp->instant_millis();
    // An instant that cannot be computed on either side makes the dates unequal.
    return a && b && *a == *b;
}

}  // namespace metadata

std::optional<ParsedDate> ParsedDate::from_xmp(std::string_view text) {
    using metadata::gather_xmp_integer;
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    ParsedDate d;
    d.zone = DateZone::local();
    d.calendar = CalendarKind::ProlepticGregorian;
    d.month_index = -1;
    // Empty text is a date with year 0, no month and the local zone, not an absence.
    if (text.empty()) {
        return d;
    }
    std::size_t pos = 0;
    const auto at_end = [&] { return pos >= text.size(); };
    if (text[0] == '-') {
        pos = 1;
    }
    // The year saturates at 9999.
    auto year = gather_xmp_integer(text, pos, 9999);
    if (!year) {
        return std::nullopt;
    }
    d.year = *year;
    if (at_end()) {
        return d;
    }
    if (text[pos++] != '-') {
        return std::nullopt;
    }
    auto month = gather_xmp_integer(text, pos, kMax);
    if (!month) {
        return std::nullopt;
    }
    // Months are clamped rather than rejected: "13" reads as December and "00" as January.
    d.month_index = std::clamp(*month, 1, 12) - 1;
    if (at_end()) {
        return d;
    }
    if (text[pos++] != '-') {
        return std::nullopt;
    }
    auto day = gather_xmp_integer(text, pos, 31);
    if (!day) {
        return std::nullopt;
    }
    // Day 0 reads as day 1; larger values are already capped at 31 by the gather.
    d.day = std::clamp(*day, 1, 31);
    if (at_end()) {
        return d;
    }
    if (text[pos++] != 'T') {
        return std::nullopt;
    }
    // Hours, minutes and seconds saturate at 23, 59 and 59.
    auto hour = gather_xmp_integer(text, pos, 23);
    if (!hour) {
        return std::nullopt;
    }
    d.hour = *hour;
    if (at_end()) {
        return d;
    }

    // A zone may follow directly after the hour ("T10Z"), after the minutes, or after the seconds.
    bool zone_follows = false;
    const auto starts_zone = [](char c) { return c == '+' || c == '-' || c == 'Z'; };
    if (text[pos] == ':') {
        ++pos;
        auto minute = gather_xmp_integer(text, pos, 59);
        if (!minute) {
            return std::nullopt;
        }
        d.minute = *minute;
        if (at_end()) {
            return d;
        }
        if (text[pos] == ':') {
            ++pos;
            auto second = gather_xmp_integer(text, pos, 59);
            if (!second) {
                return std::nullopt;
            }
            d.second = *second;
            if (at_end()) {
                return d;
            }
            if (text[pos] == '.') {
                ++pos;
                const std::size_t first = pos;
                // The first nine fraction digits are kept as nanoseconds and any further digits
                // are skipped. Shorter fractions are padded: ".5" becomes 500000000 ns, which is
                // 500 ms, and ".1234" truncates to 123 ms.
                std::int64_t nanos = 0;
                while (pos < text.size() && is_ascii_digit(text[pos])) {
                    if (pos - first < 9) {
                        nanos = nanos * 10 + (text[pos] - '0');
                    }
                    ++pos;
                }
                const std::size_t digits = pos - first;
                if (digits == 0) {
                    return std::nullopt;
                }
                for (std::size_t k = digits; k < 9; ++k) {
                    nanos *= 10;
                }
                d.millisecond = static_cast<std::int32_t>(nanos / 1000000);
                if (at_end()) {
                    return d;
                }
            }
            zone_follows = true;  // after the seconds any byte starts the zone
        } else if (starts_zone(text[pos])) {
            zone_follows = true;
        }
    } else if (starts_zone(text[pos])) {
        zone_follows = true;
    }
    if (!zone_follows) {
        return std::nullopt;
    }

    // "Z" must be the last byte.
    if (text[pos] == 'Z') {
        if (pos + 1 != text.size()) {
            return std::nullopt;
        }
        d.zone = DateZone::fixed(0);
        return d;
    }
    const bool negative = text[pos] == '-';
    ++pos;
    // Zone hours saturate at 23. The minutes are optional: "+05" is accepted, and "+05:30" gives
    // 330.
    auto zone_hours = gather_xmp_integer(text, pos, 23);
    if (!zone_hours) {
        return std::nullopt;
    }
    std::int32_t zone_minutes = 0;
    if (!at_end()) {
        if (text[pos++] != ':') {
            return std::nullopt;
        }
        auto m = gather_xmp_integer(text, pos, 59);
        if (!m) {
            return std::nullopt;
        }
        zone_minutes = *m;
        if (!at_end()) {
            return std::nullopt;
        }
    }
    const std::int32_t total = *zone_hours * 60 + zone_minutes;
    d.zone = DateZone::fixed(negative ? -total : total);
    return d;
}

std::optional<ParsedDate> ParsedDate::from_pdf(std::u16string_view units) {
    if (units.size() < 2 || units[0] != u'D' || units[1] != u':') {
        return std::nullopt;
    }
    // A single trailing apostrophe, as in "+05'30'", is dropped so parse_pdf_offset sees 22 units;
    // two apostrophes reject the text.
    if (units.back() == u'\'') {
        if (units.size() >= 2 && units[units.size() - 2] == u'\'') {
            return std::nullopt;
        }
        units.remove_suffix(1);
    }
    // Six units is "D:YYYY"; 22 is the full form with zone minutes.
    if (units.size() < 6 || units.size() > 22) {
        return std::nullopt;
    }
    std::int32_t year = 0;
    for (std::size_t i = 2; i < 6; ++i) {
        const std::optional<int> digit = metadata::unicode_decimal_digit(units[i]);
        if (!digit) {
            return std::nullopt;
        }
        year = year * 10 + *digit;
    }
    // Month, day, hour, minute and second; missing trailing fields take these defaults. The values
    // are not range-checked and roll over in instant_millis.
    static constexpr std::size_t kPositions[5] = {6, 8, 10, 12, 14};
    static constexpr std::int32_t kDefaults[5] = {1, 1, 0, 0, 0};
    std::int32_t fields[5];
    for (int k = 0; k < 5; ++k) {
        const auto v = metadata::pdf_optional_pair(units, kPositions[k], kDefaults[k]);
        if (!v) {
            return std::nullopt;
        }
        fields[k] = *v;
    }
    const std::optional<std::int32_t> offset = metadata::parse_pdf_offset(units);
    if (!offset) {
        return std::nullopt;
    }
    ParsedDate d;
    d.zone = DateZone::fixed(*offset);
    d.year = year;
    d.month_index = fields[0] - 1;
    d.day = fields[1];
    d.hour = fields[2];
    d.minute = fields[3];
    d.second = fields[4];
    d.millisecond = 0;
    // PDF dates use Julian dates before the cutover unless a caller overrides this, as
    // dates_equivalent does.
    d.calendar = CalendarKind::CutoverGregorian;
    return d;
}

std::optional<std::int64_t> ParsedDate::instant_millis() const {
    // floor_div normalises the month: month_index 12 becomes January of the next year, and -13
    // becomes December two years back.
    const std::int64_t year_n = std::int64_t{year} + floor_div(month_index, 12);
    const std::int64_t month = std::int64_t{month_index} - floor_div(month_index, 12) * 12 + 1;
    // Time fields are unchecked, so out-of-range values simply add to the day count.
    const std::int64_t time_ms = std::int64_t{hour} * 3600000 + std::int64_t{minute} * 60000 +
                                 std::int64_t{second} * 1000 + millisecond;

    if (calendar == CalendarKind::CutoverGregorian) {
        // The cutover branch needs a fixed zone.
        if (zone.is_local()) {
            return std::nullopt;
        }
        const std::int64_t day_number = metadata::cutover_gregorian_day(year_n, month, day);
        // Overflow with huge years yields none.
        const auto ms = mul_add(day_number - kUnixEpochJulianDay, 86400000, time_ms);
        if (!ms) {
            return std::nullopt;
        }
        return checked_sub(*ms, std::int64_t{zone.offset_minutes} * 60000);
    }

    // The local date-time L, counted as if it were UTC.
    const std::int64_t days = days_from_civil(year_n, month, 1) + (std::int64_t{day} - 1);
    const auto local_ms = mul_add(days, 86400000, time_ms);
    if (!local_ms) {
        return std::nullopt;
    }
    if (!zone.is_local()) {
        return checked_sub(*local_ms, std::int64_t{zone.offset_minutes} * 60000);
    }
    // floor_div rounds negative millisecond counts down to whole seconds.
    const std::int64_t local_s = floor_div(*local_ms, 1000);
    const std::vector<std::int32_t> offsets = tz::offsets_at_local(local_s);
    std::optional<std::int64_t> offset;
    if (!offsets.empty()) {
        offset = offsets.front();  // in a repeated hour: the later instant
    } else {
        // The local time does not exist (a skipped interval), so the offset from just before it is
        // used.
        offset = metadata::local_offset_before(local_s);
    }
    if (!offset) {
        return std::nullopt;
    }
    // The zone offset is in seconds, unlike the minutes of a fixed zone.
    return checked_sub(*local_ms, *offset * 1000);
}

}  // namespace dorv
