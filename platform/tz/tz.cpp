#include "platform/tz/tz.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>

namespace dorv::tz {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (m + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

namespace {

// The offset in force at a UTC instant, or none when the host cannot convert it.
std::optional<std::int32_t> offset_at_instant(std::int64_t utc_seconds) {
    if (utc_seconds < std::numeric_limits<std::time_t>::min() ||
        utc_seconds > std::numeric_limits<std::time_t>::max()) {
        return std::nullopt;
    }
    std::time_t t = static_cast<std::time_t>(utc_seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(tm.tm_gmtoff);
}

}  // namespace

std::int64_t local_seconds(std::int64_t year, std::int64_t month, std::int64_t day,
                           std::int64_t hour, std::int64_t minute, std::int64_t second) {
    // Normalise the month first; the days, hours, minutes and seconds then
    // simply add up.
    const std::int64_t m0 = month - 1;
    year += floor_div(m0, 12);
    month = m0 - floor_div(m0, 12) * 12 + 1;
    return (days_from_civil(year, month, 1) + day - 1) * 86400 + hour * 3600 + minute * 60 +
           second;
}

std::vector<std::int32_t> offsets_at_local(std::int64_t local) {
    // Every zone's offset lies within a day of UTC, and no zone changes its
    // offset twice within a few hours. The candidates are the offsets in force
    // around L; an offset o is valid when the instant L - o really has it.
    constexpr std::int64_t kStep = 6 * 3600;
    constexpr std::int64_t kReach = 36 * 3600;
    if (local < std::numeric_limits<std::int64_t>::min() / 2 ||
        local > std::numeric_limits<std::int64_t>::max() / 2) {
        return {};
    }
    std::vector<std::int32_t> candidates;
    for (std::int64_t t = local - kReach; t <= local + kReach; t += kStep) {
        if (auto o = offset_at_instant(t)) {
            candidates.push_back(*o);
        }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    std::vector<std::int32_t> valid;
    for (std::int32_t o : candidates) {
        if (offset_at_instant(local - o) == o) {
            valid.push_back(o);
        }
    }
    return valid;
}

std::vector<std::int32_t> offsets_at_local(std::int64_t year, std::int64_t month,
                                           std::int64_t day, std::int64_t hour,
                                           std::int64_t minute, std::int64_t second) {
    return offsets_at_local(local_seconds(year, month, day, hour, minute, second));
}

}  // namespace dorv::tz
