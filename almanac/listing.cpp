#include "almanac/listing.h"

#include <string_view>

#include "almanac/calendar.h"
#include "kit/errors.h"
#include "kit/session.h"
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

bool Graphics() { return kit::Session.GraphicsMode == 1; }

std::string_view Trimmed(const std::string& text) {
  const std::size_t last = text.find_last_not_of(' ');
  return std::string_view(text).substr(0, last == std::string::npos ? 0 : last + 1);
}

// A heading line with the date in words, and the empty line under it.
void WriteHeading(std::string& out, std::string_view title, const ListingDate& date) {
  if (Graphics()) out += kHeadingColour;
  out.append(title).append(date.WeekdayText).append(", ").append(date.MonthText).append(" ");
  out.append(NumberText(date.Day)).append(date.Suffix).append(kLineEnd).append(kLineEnd);
}

// A heading and one line per stored entry; nothing at all for an empty list.
template <int Capacity>
void WriteSection(std::string& out, std::string_view title, const AlmanacList<Capacity>& list,
                  const ListingDate& date) {
  if (list.Count < 1) return;
  WriteHeading(out, title, date);
  for (int i = 1; i <= list.Stored(); ++i) {
    const AlmanacEntry& entry = list.Entries[static_cast<std::size_t>(i)];
    if (Graphics()) {
      out.append(kYearColour).append(entry.Year).append(kSeparatorColour).append(kSeparator);
      out.append(kTextColour);
    } else {
      out.append(entry.Year).append(kSeparator);
    }
    out.append(Trimmed(entry.Text)).append(kLineEnd);
  }
}

void WriteWit(std::string& out, const AlmanacList<50>& wit, const ListingDate& date) {
  if (wit.Count < 1) return;
  WriteHeading(out, "Wit for ", date);
  for (int i = 1; i <= wit.Stored(); ++i) {
    if (Graphics()) out += kTextColour;
    out.append(kWitIndent).append(Trimmed(wit.Entries[static_cast<std::size_t>(i)].Text));
    out.append(kLineEnd);
  }
}

}  // namespace

void BuildListing(const std::string& listing_file, const std::string& month_file,
                  const ScanRequest& request, const ListingDate& date, AlmanacLists& lists) {
  ClearLists(lists);
  const std::string temporary = listing_file + std::string(kTemporarySuffix);
  int handle = platform::FileOpen(temporary, platform::kOpenCreate);
  if (handle < 0) kit::RaiseError(-handle);
  try {
    std::string out;
    ScanDataFile(month_file, request, lists);
    WriteSection(out, "Famous Birthdays for ", lists.Birthdays, date);
    out += kLineEnd;
    WriteSection(out, "Events in History for ", lists.Events, date);
    out += kLineEnd;
    WriteSection(out, "Reminders for ", lists.Reminders, date);
    out += kLineEnd;
    ScanDataFile(std::string(kWitFile), request, lists);
    WriteWit(out, lists.Wit, date);

    const int size = static_cast<int>(out.size());
    const int written = platform::FileWrite(handle, out.data(), size);
    if (written < 0) kit::RaiseError(-written);
    if (written != size) kit::RaiseError(kit::kErrDiskFull);
    platform::FileClose(handle);
    handle = 0;
    const int renamed = platform::FileRename(temporary, listing_file);
    if (renamed < 0) kit::RaiseError(-renamed);
  } catch (...) {
    if (handle > 0) platform::FileClose(handle);
    platform::FileRemove(temporary);
    throw;
  }
}

}  // namespace almanac
