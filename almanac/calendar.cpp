#include "almanac/calendar.h"

#include <array>

#include "platform/platform.h"

namespace almanac {

namespace {

constexpr std::array<const char*, 7> kWeekdayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Days of each month in a common year; February grows by one in a leap year.
constexpr std::array<std::int16_t, 12> kMonthDays = {31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};

// Leap years from year 1 up to and including `year` (year >= 0).
std::int32_t LeapYearsThrough(std::int32_t year) { return year / 4 - year / 100 + year / 400; }

// Two digits with a leading zero, four for the year.
std::string Digits(int value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

}  // namespace

bool IsLeapYear(std::int16_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

std::int16_t DaysInMonth(std::int16_t month, std::int16_t year) {
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kMonthDays[month - 1];
}

std::int32_t DayNumber(std::int16_t month, std::int16_t day, std::int16_t year) {
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year)) return 0;
  std::int32_t n = (static_cast<std::int32_t>(year) - 1900) * 365;
  // One extra day for every leap year from 1900 up to year - 1.
  n += LeapYearsThrough(year - 1) - LeapYearsThrough(1899);
  for (std::int16_t m = 1; m < month; ++m) n += DaysInMonth(m, year);
  return n + day;
}

std::int16_t WeekdayOf(std::int16_t month, std::int16_t day, std::int16_t year) {
  const std::int32_t n = DayNumber(month, day, year);
  if (n == 0) return 0;
  return static_cast<std::int16_t>(n % 7 + 1);  // day 1, 1 Jan 1900, was a Monday
}

std::string WeekdayName(std::int16_t weekday) {
  if (weekday < 1 || weekday > 7) return {};
  return kWeekdayNames[weekday - 1];
}

std::string MonthName(std::int16_t month) {
  if (month < 1 || month > 12) return {};
  return kMonthNames[month - 1];
}

std::string OrdinalSuffix(std::int16_t day) {
  switch (day) {
    case 1:
    case 21:
    case 31:
      return "st";
    case 2:
    case 22:
      return "nd";
    case 3:
    case 23:
      return "rd";
    default:
      return "th";
  }
}

std::int32_t DateKey(std::string_view short_date) {
  // Year (7-8), day (4-5), month (1-2); characters past the end are absent.
  auto part = [&](std::size_t from) {
    return from < short_date.size() ? short_date.substr(from, 2) : std::string_view{};
  };
  std::string key;
  key.append(part(6)).append(part(3)).append(part(0));
  return ReadNumber(key);
}

std::string SystemDate() {
  const platform::DateTime now = platform::LocalNow();
  return Digits(now.month, 2) + "-" + Digits(now.day, 2) + "-" + Digits(now.year, 4);
}

}  // namespace almanac
