#include "almanac/listing.h"

#include <algorithm>
#include <string_view>

#include "almanac/calendar.h"
#include "platform/errors.h"
#include "platform/platform.h"

namespace almanac {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadingColour = "\x1b[0;1;32m";
constexpr std::string_view kYearColour = "\x1b[0;1;31m";
constexpr std::string_view kSeparatorColour = "\x1b[0;34m";
constexpr std::string_view kTextColour = "\x1b[0;1;36m";
constexpr std::string_view kSeparator = "- ";
constexpr std::string_view kWitIndent = "      ";
constexpr std::string_view kWitFile = "TODAY.WIT";
// The finished listing replaces the listing file only once it is whole.
constexpr std::string_view kTemporarySuffix = ".TMP";

std::string TwoDigits(std::int16_t n) {
  std::string text = NumberText(n);
  return text.size() < 2 ? "0" + text : text;
}

std::string_view Trimmed(const std::string& text) {
  const std::size_t last = text.find_last_not_of(' ');
  return std::string_view(text).substr(0, last == std::string::npos ? 0 : last + 1);
}

// A heading line with the date in words, and the empty line under it.
void WriteHeading(std::string& out, std::string_view title, const ListingDate& date,
                  bool graphics) {
  if (graphics) out += kHeadingColour;
  out.append(title).append(date.WeekdayText).append(", ").append(date.MonthText).append(" ");
  out.append(NumberText(date.Day)).append(date.Suffix).append(kLineEnd).append(kLineEnd);
}

// A heading and one line per stored entry; nothing at all for an empty list.
template <int Capacity>
void WriteSection(std::string& out, std::string_view title, const AlmanacList<Capacity>& list,
                  const ListingDate& date, bool graphics) {
  if (list.Count < 1) return;
  WriteHeading(out, title, date, graphics);
  for (int i = 1; i <= list.Stored(); ++i) {
    const AlmanacEntry& entry = list.Entries[static_cast<std::size_t>(i)];
    if (graphics) {
      out.append(kYearColour).append(entry.Year).append(kSeparatorColour).append(kSeparator);
      out.append(kTextColour);
    } else {
      out.append(entry.Year).append(kSeparator);
    }
    out.append(Trimmed(entry.Text)).append(kLineEnd);
  }
}

void WriteWit(std::string& out, const AlmanacList<50>& wit, const ListingDate& date,
              bool graphics) {
  if (wit.Count < 1) return;
  WriteHeading(out, "Wit for ", date, graphics);
  for (int i = 1; i <= wit.Stored(); ++i) {
    if (graphics) out += kTextColour;
    out.append(kWitIndent).append(Trimmed(wit.Entries[static_cast<std::size_t>(i)].Text));
    out.append(kLineEnd);
  }
}

}  // namespace

ListingDay DayOf(std::int16_t month, std::int16_t day, std::int16_t year) {
  return ListingDay{TwoDigits(month) + TwoDigits(day), month, day, WeekdayOf(month, day, year)};
}

DayListing ListingFor(const ListingDay& day, std::int16_t range_month, std::int16_t range_day) {
  DayListing listing;
  ScanRequest& request = listing.Request;
  request.MatchKeyDay = day.Key;
  request.MatchKeyMonthly = "00" + day.Key.substr(std::min<std::size_t>(2, day.Key.size()), 2);
  request.MatchKeyWholeMonth = day.Key.substr(0, 2) + "00";
  request.WeekdayDigit = NumberText(day.Weekday);
  request.RangeDay = range_day;
  request.RangeMonthDay = static_cast<std::int16_t>(100 * range_month + range_day);
  ListingDate& date = listing.Date;
  date.WeekdayText = WeekdayName(day.Weekday);
  date.MonthText = MonthName(day.Month);
  date.Day = day.Day;
  date.Suffix = OrdinalSuffix(day.Day);
  return listing;
}

std::string ListingName(ListingOwner owner, std::int32_t node, ListingKind kind) {
  return (owner == ListingOwner::kViewer ? "VELM2" : "VELM") + NumberText(node) +
         (kind == ListingKind::kAnsi ? ".ANS" : ".ASC");
}

std::string ListingText(const std::string& month_file, const ScanRequest& request,
                        const ListingDate& date, ListingKind kind, AlmanacLists& lists,
                        ScanProgress* progress) {
  const bool graphics = kind == ListingKind::kAnsi;
  ClearLists(lists);
  std::string out;
  ScanDataFile(month_file, request, lists, progress);
  WriteSection(out, "Famous Birthdays for ", lists.Birthdays, date, graphics);
  out += kLineEnd;
  WriteSection(out, "Events in History for ", lists.Events, date, graphics);
  out += kLineEnd;
  WriteSection(out, "Reminders for ", lists.Reminders, date, graphics);
  out += kLineEnd;
  ScanDataFile(std::string(kWitFile), request, lists, progress);
  WriteWit(out, lists.Wit, date, graphics);
  return out;
}

void BuildListing(const std::string& listing_file, const std::string& month_file,
                  const ScanRequest& request, const ListingDate& date, ListingKind kind,
                  AlmanacLists& lists, ScanProgress* progress) {
  const std::string temporary = listing_file + std::string(kTemporarySuffix);
  int handle = platform::FileOpen(temporary, platform::kOpenCreate);
  if (handle < 0) platform::RaiseError(-handle);
  try {
    const std::string out = ListingText(month_file, request, date, kind, lists, progress);
    const int size = static_cast<int>(out.size());
    const int written = platform::FileWrite(handle, out.data(), size);
    if (written < 0) platform::RaiseError(-written);
    if (written != size) platform::RaiseError(platform::kErrDiskFull);
    platform::FileClose(handle);
    handle = 0;
    const int renamed = platform::FileRename(temporary, listing_file);
    if (renamed < 0) platform::RaiseError(-renamed);
  } catch (...) {
    if (handle > 0) platform::FileClose(handle);
    platform::FileRemove(temporary);
    throw;
  }
}

}  // namespace almanac
