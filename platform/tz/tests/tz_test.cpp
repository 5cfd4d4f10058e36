/*
 * Checks local_seconds arithmetic, including fields that roll over, and offsets_at_local in UTC
 * and Europe/Berlin across both 2024 clock changes and at far dates; each zone is set through
 * ScopedTz, so the results depend on the host's zone data.
 */
#include "platform/tz/tz.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include "platform/tz/tests/scoped_tz.h"

namespace dorv::tz {
namespace {

using testing::ScopedTz;

TEST(Tz, LocalSecondsRollsOver) {
    EXPECT_EQ(local_seconds(1970, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(local_seconds(2000, 3, 1, 0, 0, 0) - local_seconds(2000, 2, 28, 0, 0, 0),
              2 * 86400);  // 2000 is a leap year
    EXPECT_EQ(local_seconds(2023, 2, 31, 0, 0, 0), local_seconds(2023, 3, 3, 0, 0, 0));
    // Month 0 rolls back: m0 = -1 and floor_div gives -1, so the year becomes 2023 and the month
    // -1 + 12 + 1 = 12.
    EXPECT_EQ(local_seconds(2024, 0, 1, 0, 0, 0), local_seconds(2023, 12, 1, 0, 0, 0));
    EXPECT_EQ(local_seconds(2024, 1, 0, 0, 0, 0), local_seconds(2023, 12, 31, 0, 0, 0));
    EXPECT_EQ(local_seconds(1969, 12, 31, 23, 59, 59), -1);
    // Year 0 is a leap year in the proleptic calendar, being divisible by 400.
    EXPECT_EQ(local_seconds(0, 3, 1, 0, 0, 0) - local_seconds(0, 2, 28, 0, 0, 0), 2 * 86400);
}

TEST(Tz, OffsetsInUtcAndBerlin) {
    {
        // The inner scope restores the previous TZ before Berlin is set below.
        ScopedTz utc("UTC");
        EXPECT_EQ(offsets_at_local(2024, 3, 31, 2, 30, 0), std::vector<std::int32_t>{0});
    }
    ScopedTz berlin("Europe/Berlin");
    struct Case {
        int y, mo, d, h, mi;
        std::vector<std::int32_t> want;
    } cases[] = {
        {2024, 1, 15, 12, 0, {3600}},
        {2024, 7, 15, 12, 0, {7200}},
        {2024, 3, 31, 2, 30, {}},            // skipped hour
        {2024, 3, 31, 1, 59, {3600}},
        {2024, 3, 31, 3, 0, {7200}},
        {2024, 10, 27, 2, 30, {3600, 7200}},  // repeated hour
        {2024, 10, 27, 3, 0, {3600}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(offsets_at_local(c.y, c.mo, c.d, c.h, c.mi, 0), c.want)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi;
    }
}

TEST(Tz, FarDatesDoNotFail) {
    ScopedTz berlin("Europe/Berlin");
    EXPECT_EQ(offsets_at_local(9999, 12, 31, 23, 59, 59).size(), 1u);
    EXPECT_FALSE(offsets_at_local(0, 1, 1, 0, 0, 0).empty());
    // INT64_MAX is beyond the half-range guard, so the result is empty without computing local ±
    // 36 hours.
    EXPECT_TRUE(offsets_at_local(INT64_MAX).empty());
}

}  // namespace
}  // namespace dorv::tz
