/*
 * Turns a date into a scan request and heading words, and the almanac's data files into a finished
 * listing on disk. DayOf or ReadDateInput makes a ListingDay, and ListingFor derives the request
 * and the heading from it. BuildListing has ListingText scan the files into the caller's lists and
 * format them, writes the text under a temporary name and renames it into place. It hands back an
 * open read handle, which the caller must close.
 */
#include "almanac/listing.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string_view>

#include "almanac/calendar.h"
#include "platform/errors.h"
#include "platform/platform.h"

namespace almanac {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadingColour = "\x1b[0;1;32m";
constexpr std::string_view kYearColour = "\x1b[0;1;31m";
// Each colour sequence starts with 0, which clears earlier attributes; without it the bright
// setting of the year would carry over into this separator.
constexpr std::string_view kSeparatorColour = "\x1b[0;34m";
constexpr std::string_view kTextColour = "\x1b[0;1;36m";
constexpr std::string_view kSeparator = "- ";
// Six blanks are as wide as a four-character year and the separator, so wit text starts in the
// same column as the text of the other sections.
constexpr std::string_view kWitIndent = "      ";
constexpr std::string_view kWitFile = "TODAY.WIT";
// The listing is built under a name of its own and replaces the listing
// file only once it is whole.
constexpr std::string_view kTemporarySuffix = ".TMP";

// Pads a single digit, so 7 gives "07"; a longer number is left at its full length.
std::string TwoDigits(std::int16_t n) {
  std::string text = NumberText(n);
  return text.size() < 2 ? "0" + text : text;
}

// A name beside the listing file that no other build uses, also one in
// another process on the same node: a random token between name and suffix.
std::string TemporaryName(const std::string& listing_file) {
  static std::random_device random;
  // The cast comes before the shift, because shifting a 32-bit value by 32 is undefined.
  const std::uint64_t token = (static_cast<std::uint64_t>(random()) << 32) ^ random();
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string name = listing_file + ".";
  // Takes four bits at a time from the top, which always gives 16 hex digits, leading zeros
  // included.
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(token >> shift) & 0xF];
  return name.append(kTemporarySuffix);
}

// Drops trailing blanks only; a text of nothing but blanks becomes empty. The result points into
// the argument and must not outlive it.
std::string_view Trimmed(const std::string& text) {
  const std::size_t last = text.find_last_not_of(' ');
  return std::string_view(text).substr(0, last == std::string::npos ? 0 : last + 1);
}

// A heading line with the date in words, and the empty line under it.
void WriteHeading(std::string& out, std::string_view title, const ListingDate& date,
                  bool graphics) {
  if (graphics) out += kHeadingColour;
  // For 4 July 1995 this reads "Reminders for Tuesday, July 4th".
  out.append(title).append(date.WeekdayText).append(", ").append(date.MonthText).append(" ");
  out.append(NumberText(date.Day)).append(date.Suffix).append(kLineEnd).append(kLineEnd);
}

// A heading and one line per stored entry; nothing at all for an empty list.
template <int Capacity>
void WriteSection(std::string& out, std::string_view title, const AlmanacList<Capacity>& list,
                  const ListingDate& date, bool graphics) {
  if (list.Count < 1) return;
  WriteHeading(out, title, date, graphics);
  // Entries are numbered from 1, so slot 0 is never read here.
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

// Wit entries are shown without their year, which is why they do not go through WriteSection.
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

// The date is not checked: 30 February gets the key "0230" and weekday 0, which no weekday marker
// (1 to 7) equals.
ListingDay DayOf(std::int16_t month, std::int16_t day, std::int16_t year) {
  return ListingDay{TwoDigits(month) + TwoDigits(day), month, day, WeekdayOf(month, day, year)};
}

// A blank may stand for the leading zero only, so " 7" is accepted and "7 " is not.
bool IsDateField(std::string_view field) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return field.size() == 2 && (field[0] == ' ' || digit(field[0])) && digit(field[1]);
}

// Expects exactly MM/DD, five characters. On a false return the caller's day is unchanged, as it
// is filled in only after every check has passed.
bool ReadDateInput(std::string_view input, std::int16_t year, ListingDay& day) {
  if (input.size() != 5 || input[2] != '/') return false;
  const std::string_view month_field = input.substr(0, 2);
  const std::string_view day_field = input.substr(3, 2);
  if (!IsDateField(month_field) || !IsDateField(day_field)) return false;
  const auto month = static_cast<std::int16_t>(ReadNumber(month_field));
  const auto day_number = static_cast<std::int16_t>(ReadNumber(day_field));
  // The day is checked against 31 whatever the month, so 02/30 is accepted; WeekdayOf then gives 0
  // for it.
  if (month < 1 || month > 12 || day_number < 1 || day_number > 31) return false;
  day.Key = std::string(month_field) + std::string(day_field);
  day.Month = month;
  day.Day = day_number;
  day.Weekday = WeekdayOf(month, day_number, year);
  return true;
}

// For the key "0704" the request keys are "0704", "0004" and "0700": this day, the 4th of any
// month, and all of July. The range values come from the separate arguments, since reminder ranges
// may be judged against another day.
DayListing ListingFor(const ListingDay& day, std::int16_t range_month, std::int16_t range_day) {
  DayListing listing;
  ScanRequest& request = listing.Request;
  request.MatchKeyDay = day.Key;
  // substr throws when it starts past the end, so the start is held to the key's length. A short
  // key then gives a request key of fewer than four characters, which RequestMatch leaves out.
  request.MatchKeyMonthly = "00" + day.Key.substr(std::min<std::size_t>(2, day.Key.size()), 2);
  request.MatchKeyWholeMonth = day.Key.substr(0, 2) + "00";
  request.WeekdayDigit = NumberText(day.Weekday);
  request.RangeDay = range_day;
  // Month and day form one number in the way an MMDD field reads, 7 and 4 giving 704, so it
  // compares directly with a reminder's two ends.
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
  // The lists belong to the caller and may still hold the entries of an earlier listing.
  ClearLists(lists);
  std::string out;
  ScanDataFile(month_file, request, lists, progress);
  WriteSection(out, "Famous Birthdays for ", lists.Birthdays, date, graphics);
  // Written even when the section above is empty, so a listing without any entries still has three
  // empty lines.
  out += kLineEnd;
  WriteSection(out, "Events in History for ", lists.Events, date, graphics);
  out += kLineEnd;
  WriteSection(out, "Reminders for ", lists.Reminders, date, graphics);
  out += kLineEnd;
  // The first three sections are already written, so only the wit list matters from here on. The
  // lists are not cleared between the two scans.
  ScanDataFile(std::string(kWitFile), request, lists, progress);
  WriteWit(out, lists.Wit, date, graphics);
  return out;
}

int BuildListing(const std::string& listing_file, const std::string& month_file,
                 const ScanRequest& request, const ListingDate& date, ListingKind kind,
                 AlmanacLists& lists, ScanProgress* progress) {
  const std::string temporary = TemporaryName(listing_file);
  int handle = platform::FileOpen(temporary, platform::kOpenCreate);
  // Raised outside the try block, because no temporary file has been opened yet that would need
  // closing or removing.
  if (handle < 0) platform::RaiseError(-handle);
  int reader = 0;
  try {
    const std::string out = ListingText(month_file, request, date, kind, lists, progress);
    const int size = static_cast<int>(out.size());
    const int written = platform::FileWrite(handle, out.data(), size);
    if (written < 0) platform::RaiseError(-written);
    // A short write is not reported as a negative result, so it is caught by comparing the sizes
    // and raised as a full disk.
    if (written != size) platform::RaiseError(platform::kErrDiskFull);
    platform::FileClose(handle);
    // Zero marks the handle as closed, so that the catch block does not close it a second time.
    handle = 0;
    // Opened before the rename, so that it reads this build's file whatever
    // another build puts under the listing's name afterwards.
    reader = platform::FileOpen(temporary, platform::kOpenRead);
    if (reader < 0) platform::RaiseError(-reader);
    const int renamed = platform::FileRename(temporary, listing_file);
    if (renamed < 0) platform::RaiseError(-renamed);
    // The handle stays on the file through the rename, and closing it is now up to the caller.
    return reader;
  } catch (...) {
    if (handle > 0) platform::FileClose(handle);
    if (reader > 0) platform::FileClose(reader);
    // Nothing can fail once the rename has succeeded, so on this path the file still has its
    // temporary name and the listing's own name has not been taken over.
    platform::FileRemove(temporary);
    throw;
  }
}

}  // namespace almanac
