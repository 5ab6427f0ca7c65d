// Date and time of day on the standard library's calendar.
#pragma once

#include <chrono>
#include <optional>

namespace platform {

struct DateTime {
    std::chrono::year_month_day date;
    int hour = 0;
    int minute = 0;

    // The date and time, or nothing when one of the fields does not make a valid Gregorian
    // date (year 1 to 9999, month 1 to 12, day within the month) or time (hour 0 to 23,
    // minute 0 to 59).
    static std::optional<DateTime> Encode(int year, int month, int day, int hour, int minute) {
        if (year < 1 || year > 9999 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
            return std::nullopt;
        if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
        const std::chrono::year_month_day ymd{std::chrono::year{year},
                                              std::chrono::month{unsigned(month)},
                                              std::chrono::day{unsigned(day)}};
        if (!ymd.ok()) return std::nullopt;
        return DateTime{ymd, hour, minute};
    }

    int Year() const { return int(date.year()); }
    unsigned Month() const { return unsigned(date.month()); }
    unsigned Day() const { return unsigned(date.day()); }
};

}  // namespace platform
