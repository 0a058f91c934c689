// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_record.h"

#include <ctime>

namespace runvela {

// Splits a count of UTC milliseconds into local calendar fields, dropping the fraction of a second
// and turning std::tm's years since 1900 and zero-based month into plain ones.
CalendarTime LocalCalendarTime(std::int64_t utcMs) {
    const std::time_t seconds = static_cast<std::time_t>(utcMs / 1000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

} // namespace runvela
