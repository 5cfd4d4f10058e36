/*
 * Checks the metadata date code. It covers the XMP date grammar and its clamping, and the
 * conversion of parsed dates to epoch milliseconds, both in UTC and in a host zone set by
 * ScopedTz. It also covers the Julian-before-1582 cutover calendar, PDF date strings whose digits
 * may come from any Unicode decimal script, PDF/XMP date equivalence, and the integer and decimal
 * helpers. Expected instants come from timegm, so they do not depend on the machine's own zone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "metadata.h"
#include "platform/tz/tests/scoped_tz.h"

namespace dorv::metadata {
namespace {

using tz::testing::ScopedTz;

// Builds an expected ParsedDate field by field. mi is the zero-based month index, so May is 4.
// Month -1 with day 0 marks the fields that the text left out.
ParsedDate date(DateZone zone, int y, int mi, int d, int h = 0, int m = 0, int s = 0, int ms = 0,
                CalendarKind cal = CalendarKind::ProlepticGregorian) {
    ParsedDate p;
    p.zone = zone;
    p.year = y;
    p.month_index = mi;
    p.day = d;
    p.hour = h;
    p.minute = m;
    p.second = s;
    p.millisecond = ms;
    p.calendar = cal;
    return p;
}

// Fixed offsets are minutes east of UTC: "+02" gives F(120) and "-05:30" gives F(-330). kLocal
// marks a date with no offset, which is resolved against the host zone.
const DateZone kLocal = DateZone::local();
DateZone F(int minutes) {
    return DateZone::fixed(minutes);
}

TEST(XmpDate, Grammar) {
    struct Case {
        std::string text;
        std::optional<ParsedDate> want;
    } cases[] = {
        {"", date(kLocal, 0, -1, 0)},
        {"2024", date(kLocal, 2024, -1, 0)},
        {"2024-05", date(kLocal, 2024, 4, 0)},
        {"2024-05-01", date(kLocal, 2024, 4, 1)},
        {"-0500-01-01", date(kLocal, 500, 0, 1)},
        {"12345-13-40", date(kLocal, 9999, 11, 31)},
        {"2024-00-00", date(kLocal, 2024, 0, 1)},
        {"24-1-5", date(kLocal, 24, 0, 5)},
        {"2024-05-01T10", date(kLocal, 2024, 4, 1, 10)},
        {"2024-05-01T10+02", date(F(120), 2024, 4, 1, 10)},
        {"2024-05-01T10:30", date(kLocal, 2024, 4, 1, 10, 30)},
        {"2024-05-01T10:30Z", date(F(0), 2024, 4, 1, 10, 30)},
        {"2024-05-01T10:30:15", date(kLocal, 2024, 4, 1, 10, 30, 15)},
        {"2024-05-01T10:30:15+02:00", date(F(120), 2024, 4, 1, 10, 30, 15)},
        {"2024-05-01T10:30:15 02:00", date(F(120), 2024, 4, 1, 10, 30, 15)},
        {"2024-05-01T10:30:15-05:30", date(F(-330), 2024, 4, 1, 10, 30, 15)},
        {"2024-05-01T99:99:99+99:99", date(F(23 * 60 + 59), 2024, 4, 1, 23, 59, 59)},
        {"2024-05-01T10:30:15.5", date(kLocal, 2024, 4, 1, 10, 30, 15, 500)},
        {"2024-05-01T10:30:15.0005Z", date(F(0), 2024, 4, 1, 10, 30, 15, 0)},
        {"2024-05-01T10:30:15.1239999999+01:00", date(F(60), 2024, 4, 1, 10, 30, 15, 123)},
        {"2024-05-01T10:30:15.Z", std::nullopt},
        {"2024-05-01T10:30Zx", std::nullopt},
        {"2024-05-01Z", std::nullopt},
        {"2024-05-01T", std::nullopt},
        {"2024-05-01T10x", std::nullopt},
        {"2024-05-01T10:30x", std::nullopt},
        {"2024-05-01T10:30:15+02:00x", std::nullopt},
        {"2024-05-01T10:30:15+02x", std::nullopt},
        {"2024-05-01T10:30:15+", std::nullopt},
        {"2024/05", std::nullopt},
        {"x", std::nullopt},
        {"-", std::nullopt},
        {"2024-", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParsedDate::from_xmp(c.text), c.want) << c.text;
    }
}

// timegm reads the tm as UTC, and its seconds are scaled to milliseconds. mo is one-based here,
// unlike date().
std::int64_t utc_ms(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

// A parse failure fails the test and yields nullopt, so the comparison that follows fails too.
std::optional<std::int64_t> instant(std::string_view xmp) {
    auto d = ParsedDate::from_xmp(xmp);
    EXPECT_TRUE(d) << xmp;
    return d ? d->instant_millis() : std::nullopt;
}

// Missing fields roll backwards: month -1 and day 0 of 1970 land on 30 November 1969. Overflow
// rolls forward: 31 February 2023 becomes 3 March, index 13 of 2024 becomes February 2025, and
// index -13 becomes December 2022. Year 0 is proleptic: -62167219200000 ms is 719528 days before
// the epoch.
TEST(XmpDate, InstantsInUtc) {
    ScopedTz utc("UTC");
    EXPECT_EQ(instant("1970"), utc_ms(1969, 11, 30));  // month -1, day 0
    EXPECT_EQ(instant("2024"), utc_ms(2023, 11, 30));
    EXPECT_EQ(instant("2024-05"), utc_ms(2024, 4, 30));
    EXPECT_EQ(instant("2023-02-31"), utc_ms(2023, 3, 3));
    EXPECT_EQ(instant("2024-05-01T10:30:15.5"), utc_ms(2024, 5, 1, 10, 30, 15) + 500);
    EXPECT_EQ(instant("2024-05-01T10:30:15+02:00"), utc_ms(2024, 5, 1, 8, 30, 15));
    EXPECT_EQ(instant("0000-01-01T00:00:00Z"), -62167219200000LL);
    EXPECT_EQ(date(F(0), 2024, 13, 1).instant_millis(), utc_ms(2025, 2, 1));
    EXPECT_EQ(date(F(0), 2024, -13, 1).instant_millis(), utc_ms(2022, 12, 1));
    EXPECT_EQ(date(F(0), 1970, 0, 1, 0, 0, 0, -1).instant_millis(), -1);
}

TEST(XmpDate, InstantsInBerlin) {
    ScopedTz berlin("Europe/Berlin");
    EXPECT_EQ(instant("2024-01-15T12:00"), utc_ms(2024, 1, 15, 11, 0));
    EXPECT_EQ(instant("2024-07-15T12:00"), utc_ms(2024, 7, 15, 10, 0));
    // Skipped hour: the offset in force before the gap (+01:00).
    EXPECT_EQ(instant("2024-03-31T02:30"), utc_ms(2024, 3, 31, 1, 30));
    // Repeated hour: the later of the two instants (+01:00).
    EXPECT_EQ(instant("2024-10-27T02:30"), utc_ms(2024, 10, 27, 1, 30));
    // 01:30 comes before the repeated hour, so +02:00 still applies and the instant falls on the
    // previous UTC day.
    EXPECT_EQ(instant("2024-10-27T01:30"), utc_ms(2024, 10, 26, 23, 30));
    // A fixed offset does not consult the host zone.
    EXPECT_EQ(instant("2024-03-31T02:30Z"), utc_ms(2024, 3, 31, 2, 30));
}

// Every field is set to an int extreme, under both calendars and both kinds of zone. Only the last
// check pins a result: year INT_MAX at a fixed offset gives no instant.
TEST(XmpDate, ExtremeFieldsGiveNoInstantRatherThanOverflow) {
    ScopedTz utc("UTC");
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    for (int y : {kMax, kMin}) {
        for (CalendarKind cal :
             {CalendarKind::ProlepticGregorian, CalendarKind::CutoverGregorian}) {
            ParsedDate d = date(F(0), y, kMax, kMax, kMax, kMax, kMax, kMax, cal);
            (void)d.instant_millis();  // must not trap under UBSan
            d.zone = kLocal;
            (void)d.instant_millis();
        }
    }
    EXPECT_FALSE(date(F(0), kMax, 0, 1).instant_millis());
}

// In the cutover calendar, 4 October 1582 (Julian) is followed directly by 15 October 1582
// (Gregorian). Their day numbers, 2299160 and 2299161, differ by one, so the instants differ by
// 86400000 ms. Dates after the reform match the proleptic calendar.
TEST(CutoverCalendar, JulianBeforeReform) {
    const auto cut = [](int y, int m, int d) {
        return date(F(0), y, m - 1, d, 0, 0, 0, 0, CalendarKind::CutoverGregorian).instant_millis();
    };
    EXPECT_EQ(*cut(1582, 10, 15) - *cut(1582, 10, 4), 86400000);
    EXPECT_EQ(cut(1970, 1, 1), 0);
    EXPECT_EQ(cut(2024, 5, 1), utc_ms(2024, 5, 1));
    EXPECT_EQ(gregorian_julian_day(1970, 1, 1), 2440588);
    EXPECT_EQ(cutover_gregorian_day(1582, 10, 4), 2299160);
    EXPECT_EQ(cutover_gregorian_day(1582, 10, 15), 2299161);
    // A cutover date in a local zone yields no instant. A fixed offset converts as usual: 01:00 at
    // +01:00 is the epoch.
    ParsedDate local = date(kLocal, 2024, 0, 1, 0, 0, 0, 0, CalendarKind::CutoverGregorian);
    EXPECT_FALSE(local.instant_millis());
    ParsedDate offset = date(F(60), 1970, 0, 1, 1, 0, 0, 0, CalendarKind::CutoverGregorian);
    EXPECT_EQ(offset.instant_millis(), 0);
}

// parse_pdf_offset takes the whole date string and returns minutes east of UTC. Z05 is rejected
// but Z00'00 is accepted, and an hour of 25 gives 0 instead of failing. Minutes need two digits
// but may be absent after the apostrophe. No offset means 0, fullwidth digits count, and a
// trailing apostrophe is rejected.
TEST(PdfDate, FieldsAndZone) {
    struct Offset {
        std::u16string text;
        std::optional<std::int32_t> want;
    } offsets[] = {
        {u"D:20240501103015+05'00", 300},
        {u"D:20240501103015-05", -300},
        {u"D:20240501103015Z", 0},
        {u"D:20240501103015Z05", std::nullopt},
        {u"D:20240501103015Z00'00", 0},
        {u"D:20240501103015+25'00", 0},
        {u"D:20240501103015+05'0", std::nullopt},
        {u"D:20240501103015+05'", 300},
        {u"D:20240501103015+0", std::nullopt},
        {u"D:20240501103015+05x", std::nullopt},
        {u"D:20240501103015", 0},
        {u"D:20240501103015x", std::nullopt},
        {u"D:20240501103015+05'00'", std::nullopt},
        {u"D:20240501103015+\uFF10\uFF15", 300},
    };
    for (const auto& c : offsets) {
        EXPECT_EQ(parse_pdf_offset(c.text), c.want);
    }
    // pdf_optional_pair reads the two-digit field at index 6, just after the year, or returns the
    // default 1 when the text ends there. A single digit or a letter fails, and digits from other
    // scripts count.
    EXPECT_EQ(pdf_optional_pair(u"D:2024", 6, 1), 1);
    EXPECT_EQ(pdf_optional_pair(u"D:20240", 6, 1), std::nullopt);
    EXPECT_EQ(pdf_optional_pair(u"D:2024\uFF10\uFF17", 6, 1), 7);   // fullwidth
    EXPECT_EQ(pdf_optional_pair(u"D:2024\u0661\u0662", 6, 1), 12);  // Arabic-Indic
    EXPECT_EQ(pdf_optional_pair(u"D:2024a1", 6, 1), std::nullopt);

    // from_pdf accepts the trailing apostrophe that parse_pdf_offset alone rejects, but not
    // further text after it. PDF dates default to UTC and the cutover calendar, and a missing
    // month and day become January 1.
    auto d = ParsedDate::from_pdf(u"D:20240501103015+02'00'");
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, date(F(120), 2024, 4, 1, 10, 30, 15, 0, CalendarKind::CutoverGregorian));
    EXPECT_EQ(ParsedDate::from_pdf(u"D:2024"),
              date(F(0), 2024, 0, 1, 0, 0, 0, 0, CalendarKind::CutoverGregorian));
    EXPECT_FALSE(ParsedDate::from_pdf(u"D:2024''"));
    // The year needs all four digits, and the D: prefix is required.
    EXPECT_FALSE(ParsedDate::from_pdf(u"D:202"));
    EXPECT_FALSE(ParsedDate::from_pdf(u"2024"));
    EXPECT_FALSE(ParsedDate::from_pdf(u"D:20240501103015+02'00'00"));
}

TEST(PdfDate, EquivalenceUsesOneCalendar) {
    ScopedTz berlin("Europe/Berlin");
    EXPECT_TRUE(dates_equivalent(u"D:20240501103015+02'00'", "2024-05-01T10:30:15+02:00"));
    EXPECT_TRUE(dates_equivalent(u"D:20240501083015Z", "2024-05-01T10:30:15+02:00"));
    // A PDF date with no offset is read as UTC. It therefore matches the XMP date at Z and differs
    // from one a second later.
    EXPECT_TRUE(dates_equivalent(u"D:20240501103015", "2024-05-01T10:30:15Z"));
    EXPECT_FALSE(dates_equivalent(u"D:20240501103015", "2024-05-01T10:30:16Z"));
    // The same written date before 1582 compares equal on both sides.
    EXPECT_TRUE(dates_equivalent(u"D:15000101000000Z", "1500-01-01T00:00:00Z"));
    // Without an offset the XMP date is local time, the PDF date UTC.
    EXPECT_TRUE(dates_equivalent(u"D:20240115110000Z", "2024-01-15T12:00:00"));
    // Text that fails to parse on either side gives false.
    EXPECT_FALSE(dates_equivalent(u"garbage", "2024"));
    EXPECT_FALSE(dates_equivalent(u"D:2024", "2024-xx"));
}

// Decimal digits from several scripts map to their value. A superscript digit and a lone surrogate
// unit are not decimal digits.
TEST(Numbers, DecimalDigitsOfAnyScript) {
    EXPECT_EQ(unicode_decimal_digit(u'7'), 7);
    EXPECT_EQ(unicode_decimal_digit(u'\u0667'), 7);  // Arabic-Indic
    EXPECT_EQ(unicode_decimal_digit(u'\uFF17'), 7);  // fullwidth
    EXPECT_EQ(unicode_decimal_digit(u'\u096D'), 7);  // Devanagari
    EXPECT_EQ(unicode_decimal_digit(u'\u00B2'), std::nullopt);
    EXPECT_EQ(unicode_decimal_digit(static_cast<char16_t>(0xD835)), std::nullopt);
    EXPECT_EQ(unicode_decimal_digit(u'a'), std::nullopt);

    // xmp_integer_value decodes UTF-8 and accepts one optional sign, leading zeros and decimal
    // digits from any BMP script. The result must fit int32: 2147483647 passes and 2147483648
    // fails. Whitespace, a decimal point, an empty or sign-only string, and a digit outside the
    // BMP all fail.
    struct Case {
        std::string text;
        std::optional<std::int32_t> want;
    } cases[] = {
        {"1", 1},
        {"+1", 1},
        {"01", 1},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"\xD9\xA2", 2},                     // U+0662
        {"\xEF\xBC\x93", 3},                 // U+FF13
        {"-\xE0\xA5\xA8\xE0\xA5\xA7", -21},  // Devanagari 2, 1
        {"\xF0\x9D\x9F\x8E", std::nullopt},  // U+1D7CE, outside the BMP
        {"\xFF", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xmp_integer_value(c.text), c.want) << c.text;
    }
}

// gather_xmp_integer reads digits from pos and advances pos past them: starting at 1, four digits
// leave pos at 5. It clamps to the given maximum, so twenty nines give 59 with pos at 20. At a
// non-digit it returns nullopt and leaves pos alone, and at the end of the text it also returns
// nullopt.
TEST(Numbers, GatherAndSignedDecimal) {
    std::size_t pos = 1;
    EXPECT_EQ(gather_xmp_integer("x0042y", pos, 100), 42);
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(gather_xmp_integer("x0042y", pos, 100), std::nullopt);
    EXPECT_EQ(pos, 5u);
    pos = 0;
    EXPECT_EQ(gather_xmp_integer("99999999999999999999", pos, 59), 59);
    EXPECT_EQ(pos, 20u);
    pos = 3;
    EXPECT_EQ(gather_xmp_integer("123", pos, 59), std::nullopt);

    // The second argument of signed_decimal says whether a fraction is allowed. Plain integers
    // pass either way.
    for (const char* yes : {"12", "-12", "+0"}) {
        EXPECT_TRUE(signed_decimal(yes, false)) << yes;
        EXPECT_TRUE(signed_decimal(yes, true)) << yes;
    }
    // A fraction needs no integer part (.5) but does need digits after the point: "1." fails
    // below.
    for (const char* yes : {"1.5", ".5", "-0.25"}) {
        EXPECT_TRUE(signed_decimal(yes, true)) << yes;
        EXPECT_FALSE(signed_decimal(yes, false)) << yes;
    }
    // Exponents, a second sign, a leading space, a non-ASCII digit and more than one point all
    // fail, even with fractions allowed.
    for (const char* no : {"1.", ".", "", "-", "1.2.3", "1e5", "\xD9\xA1", "+-1", " 1"}) {
        EXPECT_FALSE(signed_decimal(no, true)) << no;
    }
}

}  // namespace
}  // namespace dorv::metadata
