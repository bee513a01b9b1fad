// Calendar arithmetic and the date text forms. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/numbers.h"

namespace almanac {

bool IsLeapYear(std::int16_t year);
std::int16_t DaysInMonth(std::int16_t month, std::int16_t year);  // 0 for a bad month
std::int32_t DayNumber(std::int16_t month, std::int16_t day, std::int16_t year);  // 1 = 1 Jan 1900; 0 invalid
std::int16_t WeekdayOf(std::int16_t month, std::int16_t day, std::int16_t year);  // 1 Sunday..7; 0 invalid
std::string WeekdayName(std::int16_t weekday);  // empty outside 1..7
std::string MonthName(std::int16_t month);      // empty outside 1..12
std::string OrdinalSuffix(std::int16_t day);
std::int32_t DateKey(std::string_view short_date);  // equal keys, same day

// The number helpers, shared with the floors below.
using platform::NumberText;
using platform::ReadNumber;

// Today's date as MM-DD-YYYY.
std::string SystemDate();

}  // namespace almanac
