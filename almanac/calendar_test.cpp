/*
 * Holds the calendar functions to tables of known answers, with SCOPED_TRACE putting the row's
 * name or value into a failure message so that one loop can serve many cases. Day numbers are
 * checked twice over: a table pins chosen dates to fixed values, and a walk through 1900 to 2104
 * shows that no day is skipped or counted twice. The functions under test depend on their
 * arguments alone, except SystemDate, whose test sets the fake machine's clock first.
 */
#include "almanac/calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake.h"

namespace {

using namespace almanac;

// One date with both answers expected for it. The two zeros go together, because WeekdayOf returns
// 0 exactly when DayNumber does.
struct DateRow {
  const char* name;
  std::int16_t month, day, year;
  std::int32_t day_number;  // 0: not a valid date
  std::int16_t weekday;     // 0: not a valid date
};

// The rows sit where the count could slip: month ends, both sides of a leap day, the century years
// 1900 and 2100 that have none, and 2000 that has one. As an example, 4 July 1995 is 95 * 365 =
// 34675, plus 23 leap days from 1904 to 1992, plus 181 days up to the end of June, plus 4, which
// makes 34883.
const std::vector<DateRow> kDates = {
    {"first day", 1, 1, 1900, 1, 2},
    {"last day of 1900", 12, 31, 1900, 365, 2},
    {"first day of 1901", 1, 1, 1901, 366, 3},
    {"end of January 1900", 1, 31, 1900, 31, 4},
    {"start of February 1900", 2, 1, 1900, 32, 5},
    {"28 Feb 1900", 2, 28, 1900, 59, 4},
    {"1 Mar 1900 (no leap day)", 3, 1, 1900, 60, 5},
    {"4 July 1995", 7, 4, 1995, 34883, 3},
    {"1 January 2000", 1, 1, 2000, 36525, 7},
    {"29 Feb 2000 (leap by 400)", 2, 29, 2000, 36584, 3},
    {"1 Mar 2000", 3, 1, 2000, 36585, 4},
    {"31 Dec 2000 (leap year end)", 12, 31, 2000, 36890, 1},
    {"4 July 2024", 7, 4, 2024, 45476, 5},
    {"29 Feb 2024", 2, 29, 2024, 45350, 5},
    {"1 Mar 2100 after a non-leap century", 3, 1, 2100, 73109, 2},
    {"29 Feb 1900 invalid", 2, 29, 1900, 0, 0},
    {"29 Feb 2023 invalid", 2, 29, 2023, 0, 0},
    {"30 Feb 2000 invalid", 2, 30, 2000, 0, 0},
    {"31 April invalid", 4, 31, 2000, 0, 0},
    {"30 April valid", 4, 30, 2000, 36645, 1},
    {"month 0", 0, 1, 2000, 0, 0},
    {"month 13", 13, 1, 2000, 0, 0},
    {"day 0", 1, 0, 2000, 0, 0},
    {"day 32", 1, 32, 2000, 0, 0},
    {"negative day", 1, -1, 2000, 0, 0},
    {"year 1899", 12, 31, 1899, 0, 0},
    {"negative year", 1, 1, -5, 0, 0},
    {"year 32767 fits 32 bits", 12, 31, 32767, 11274305, 1},
};

TEST(Calendar, DayNumberAndWeekday) {
  for (const DateRow& row : kDates) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DayNumber(row.month, row.day, row.year), row.day_number);
    // The weekday is the day number modulo 7, plus 1: 34883 leaves 2, so 4 July 1995 is weekday 3,
    // a Tuesday.
    EXPECT_EQ(WeekdayOf(row.month, row.day, row.year), row.weekday);
  }
}

// Counts the days independently of the formula, adding one per day, so an error in any month
// length or leap rule within these years shows up at the first date it affects.
TEST(Calendar, ConsecutiveDaysCountUpByOneAcrossEveryMonthEnd) {
  std::int32_t expected = 1;
  for (std::int16_t year = 1900; year <= 2104; ++year) {
    for (std::int16_t month = 1; month <= 12; ++month) {
      for (std::int16_t day = 1; day <= DaysInMonth(month, year); ++day) {
        // ASSERT stops the test at the first mismatch; with EXPECT, one wrong month would shift
        // every later date and report thousands of failures.
        ASSERT_EQ(DayNumber(month, day, year), expected) << month << "/" << day << "/" << year;
        ++expected;
      }
      // The day after a month's last must be refused with 0, not run on into the next month: 31
      // April is no date, although 1 May follows 30 April in the count.
      ASSERT_EQ(DayNumber(month, static_cast<std::int16_t>(DaysInMonth(month, year) + 1), year), 0)
          << "day after the end of " << month << "/" << year;
    }
  }
}

TEST(Calendar, LeapYears) {
  struct Row {
    std::int16_t year;
    bool leap;
  };
  // Covers each branch of the rule: 2023 is not divisible by 4, 2024 is, 2100 is divisible by 100
  // but not by 400, and 2000 and 2400 are divisible by 400.
  for (const Row& row : std::vector<Row>{{1900, false},
                                         {1996, true},
                                         {1999, false},
                                         {2000, true},
                                         {2023, false},
                                         {2024, true},
                                         {2100, false},
                                         {2400, true}}) {
    SCOPED_TRACE(row.year);
    EXPECT_EQ(IsLeapYear(row.year), row.leap);
  }
}

TEST(Calendar, DaysInMonth) {
  struct Row {
    const char* name;
    std::int16_t month, year, days;
  };
  // February takes four rows because its length alone depends on the year; a month outside 1 to 12
  // must give 0 before the table of lengths is indexed.
  for (const Row& row : std::vector<Row>{{"January", 1, 2001, 31},
                                         {"February common", 2, 2001, 28},
                                         {"February leap", 2, 2004, 29},
                                         {"February 1900", 2, 1900, 28},
                                         {"February 2000", 2, 2000, 29},
                                         {"March", 3, 2001, 31},
                                         {"April", 4, 2001, 30},
                                         {"May", 5, 2001, 31},
                                         {"June", 6, 2001, 30},
                                         {"July", 7, 2001, 31},
                                         {"August", 8, 2001, 31},
                                         {"September", 9, 2001, 30},
                                         {"October", 10, 2001, 31},
                                         {"November", 11, 2001, 30},
                                         {"December", 12, 2001, 31},
                                         {"month 0", 0, 2001, 0},
                                         {"month 13", 13, 2001, 0},
                                         {"month -1", -1, 2001, 0}}) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DaysInMonth(row.month, row.year), row.days);
  }
}

TEST(Calendar, Names) {
  // The position in the list is the weekday number, so the blank entries at 0 and 8 are the
  // numbers just outside the valid range.
  const std::vector<std::string> weekdays = {"",         "Sunday",   "Monday",
                                             "Tuesday",  "Wednesday", "Thursday",
                                             "Friday",   "Saturday", ""};
  for (int i = 0; i <= 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(WeekdayName(static_cast<std::int16_t>(i)), weekdays[i]);
  }
  EXPECT_EQ(WeekdayName(-1), "");
  const std::vector<std::string> months = {"",        "January",  "February", "March",
                                           "April",   "May",      "June",     "July",
                                           "August",  "September", "October", "November",
                                           "December", ""};
  for (int i = 0; i <= 13; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(MonthName(static_cast<std::int16_t>(i)), months[i]);
  }
  EXPECT_EQ(MonthName(-3), "");
}

// The suffix comes from a list of exact day numbers, not from the last digit. That is why 11, 12
// and 13 take "th", and why 41 and 101, which are no days of a month, take "th" as well.
TEST(Calendar, OrdinalSuffixTestsExactValues) {
  struct Row {
    std::int16_t day;
    const char* suffix;
  };
  for (const Row& row : std::vector<Row>{{0, "th"},  {1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},
                                         {10, "th"}, {11, "th"}, {12, "th"}, {13, "th"}, {20, "th"},
                                         {21, "st"}, {22, "nd"}, {23, "rd"}, {24, "th"}, {30, "th"},
                                         {31, "st"}, {32, "th"}, {41, "th"}, {101, "th"},
                                         {-1, "th"}}) {
    SCOPED_TRACE(row.day);
    EXPECT_EQ(OrdinalSuffix(row.day), row.suffix);
  }
}

TEST(Calendar, ReadNumber) {
  struct Row {
    const char* name;
    std::string text;
    std::int32_t value;
  };
  // Blanks are skipped wherever they stand, while any other character that is not a digit ends the
  // number. The rows with a NUL give their length, since a string built from a bare literal would
  // end at the NUL, and split the literal so that the digit after \0 is not read as part of an
  // octal escape. The rows of 400 characters show that the value, not the length, decides when the
  // result saturates.
  for (const Row& row : std::vector<Row>{
           {"leading zero", "07", 7},
           {"two blanks", "  ", 0},
           {"empty", "", 0},
           {"month and day", "0704", 704},
           {"leading blanks", "  12", 12},
           {"blanks between digits are skipped", "1 2", 12},
           {"trailing blank", "12 ", 12},
           {"stops at a letter", "12a3", 12},
           {"letter first", "a12", 0},
           {"stops at a minus", "-5", 0},
           {"stops at a NUL", std::string("1\0" "2", 3), 1},
           {"NUL first", std::string("\0" "12", 3), 0},
           {"stops at a tab", "1\t2", 1},
           {"largest value", "2147483647", 2147483647},
           {"one past saturates", "2147483648", 2147483647},
           {"long digit string saturates", std::string(400, '9'), 2147483647},
           {"long string of zeros", std::string(400, '0') + "42", 42},
       }) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadNumber(row.text), row.value);
  }
}

TEST(Calendar, DateKey) {
  struct Row {
    const char* name;
    std::string text;
    std::int32_t key;
  };
  // The key is read from year, day and month in that order: "07/04/95" becomes "950407". A part
  // past the end of the text drops out, so "07/04" leaves "0407", which reads as 407. With a NUL
  // in the year, reading ends there and day and month are lost, leaving 9.
  for (const Row& row : std::vector<Row>{
           {"ordinary", "07/04/95", 950407},
           {"next year differs", "07/04/96", 960407},
           {"new year", "01/01/00", 101},
           {"empty", "", 0},
           {"trailing NUL ignored", std::string("07/04/95\0", 9), 950407},
           {"NUL in the year stops reading", std::string("07/04/9\0", 8), 9},
           {"short text uses what is there", "07/04", 407},
           {"only a month", "07", 7},
           {"blanks read as nothing", "        ", 0},
       }) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DateKey(row.text), row.key);
  }
}

TEST(Calendar, NumberTextHasNoLeadingBlank) {
  struct Row {
    std::int32_t value;
    const char* text;
  };
  // The last two rows are the ends of the 16-bit range, the type that months, days and years are
  // held in.
  for (const Row& row : std::vector<Row>{
           {0, "0"}, {12, "12"}, {7, "7"}, {-5, "-5"}, {32767, "32767"}, {-32768, "-32768"}}) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(NumberText(row.value), row.text);
  }
}

// The date is read from the platform's clock, so the test sets that clock to get a fixed answer.
// July 4th shows the leading zeros, December 31st that two-digit parts stay as they are.
TEST(Calendar, SystemDateIsTodayAsMonthDayYear) {
  fake::Reset();
  platform::DateTime t;
  t.year = 2024;
  t.month = 7;
  t.day = 4;
  t.hour = 23;
  t.minute = 59;
  fake::SetClock(t);
  EXPECT_EQ(SystemDate(), "07-04-2024");
  t.year = 2031;
  t.month = 12;
  t.day = 31;
  fake::SetClock(t);
  EXPECT_EQ(SystemDate(), "12-31-2031");
  fake::Reset();
}

}  // namespace
