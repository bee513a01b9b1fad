// The listing writer: the day's listing, in ANSI or plain form, and the
// words and request of the day it lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "almanac/scanner.h"

namespace almanac {

// The listing with ANSI colours (callers with graphics) or plain text.
enum class ListingKind { kAnsi, kPlain };

// The words of the day that every heading repeats.
struct ListingDate {
  std::string WeekdayText;
  std::string MonthText;
  std::int16_t Day = 0;
  std::string Suffix;
};

// A day to list: its key MMDD as given (a blank may stand for a leading
// zero), the month and day it names, and its weekday (0 when it has none).
struct ListingDay {
  std::string Key;
  std::int16_t Month = 0;
  std::int16_t Day = 0;
  std::int16_t Weekday = 0;
};
// The day of a calendar date, its key in two-digit fields.
ListingDay DayOf(std::int16_t month, std::int16_t day, std::int16_t year);

// A two-character field of a typed date: two digits, or a blank and a
// digit. Signs, points and other characters are refused.
bool IsDateField(std::string_view field);
// A date typed as MM/DD (five characters, each field as above, month 1-12,
// day 1-31; the length of the month is not looked at), with its weekday in
// the year. False when refused; the key keeps a blank as typed.
bool ReadDateInput(std::string_view input, std::int16_t year, ListingDay& day);

// What a build needs to know of a day.
struct DayListing {
  ScanRequest Request;
  ListingDate Date;
};
// The request and heading of a day; reminder ranges are judged against the
// range month and day (today's date in both programs).
DayListing ListingFor(const ListingDay& day, std::int16_t range_month, std::int16_t range_day);

// Which program a listing file belongs to: each keeps its own per node.
enum class ListingOwner { kDoor, kViewer };
// "VELM" (door) or "VELM2" (viewer), the node number, ".ANS" or ".ASC".
std::string ListingName(ListingOwner owner, std::int32_t node, ListingKind kind);

// The listing's bytes: scans the month file and the wit file into the lists
// (emptied first) and lays them out.
std::string ListingText(const std::string& month_file, const ScanRequest& request,
                        const ListingDate& date, ListingKind kind, AlmanacLists& lists,
                        ScanProgress* progress = nullptr);

// Writes the listing file under a temporary name of its own and then gives
// it the listing's name, so that no reader ever finds a half-built listing
// and builds at the same time never mix. Returns a handle open for reading
// on the file this build wrote (the caller closes it): what it reads stays
// this build's listing even when another build replaces the file meanwhile.
[[nodiscard]] int BuildListing(const std::string& listing_file, const std::string& month_file,
                               const ScanRequest& request, const ListingDate& date,
                               ListingKind kind, AlmanacLists& lists,
                               ScanProgress* progress = nullptr);

}  // namespace almanac
