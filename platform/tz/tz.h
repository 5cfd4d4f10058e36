// The host's local time zone (glibc, honouring TZ): which UTC offsets a local
// date-time can have. Thread-safe; the zone is read through localtime_r.
#pragma once

#include <cstdint>
#include <vector>

namespace dorv::tz {

// Division rounding towards negative infinity (b > 0).
std::int64_t floor_div(std::int64_t a, std::int64_t b);

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d);

// Seconds since 1970-01-01T00:00:00 of a local date-time counted as if it were
// UTC (proleptic Gregorian calendar; fields may lie outside their ranges and
// roll over).
std::int64_t local_seconds(std::int64_t year, std::int64_t month, std::int64_t day,
                           std::int64_t hour, std::int64_t minute, std::int64_t second);

// The offsets (seconds east of UTC, ascending, without repeats) under which
// the local date-time exists in the host zone: none in a skipped interval, two
// in a repeated one, usually one. Empty as well when the date lies outside what
// the host can convert.
std::vector<std::int32_t> offsets_at_local(std::int64_t local_seconds);

std::vector<std::int32_t> offsets_at_local(std::int64_t year, std::int64_t month,
                                           std::int64_t day, std::int64_t hour,
                                           std::int64_t minute, std::int64_t second);

}  // namespace dorv::tz
