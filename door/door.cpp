/*
 * Runs a caller's session: configuration, session start and opening screen, then an endless round
 * of choosing a day, showing its listing and waiting for a key. The round has no exit of its own;
 * a caller who quits goes through kit::LeaveDoor in AskQuit. LeadingNumber sorts the input: above
 * zero it is tried as a date, at zero as a command letter.
 */
#include "door/door.h"

#include <cstdint>

#include "almanac/calendar.h"
#include "almanac/listing.h"
#include "almanac/scanner.h"
#include "device/console.h"
#include "kit/almanac_caller.h"
#include "kit/colours.h"
#include "kit/doorcore.h"
#include "kit/doorlog.h"
#include "kit/limits.h"
#include "kit/session.h"
#include "kit/showfile.h"
#include "kit/startup.h"
#include "kit/userrec.h"
#include "platform/platform.h"

namespace door {

namespace {

using kit::kGreen;
using kit::kRed;
using kit::kYellow;

almanac::AlmanacLists lists;

void CommandPrompt() {
  kit::PrintTimeLeft();
  kit::SendAnsi(kGreen);
  kit::PrintText("Velm ");
  kit::SendAnsi(kYellow);
  kit::PrintText("Command [");
  kit::SendAnsi(kRed);
  kit::PrintText("?=Help/Q=Quit");
  kit::SendAnsi(kYellow);
  kit::PrintText("] : ");
}

void AskQuit() {
  kit::NewLines(1);
  kit::PrintTimeLeft();
  kit::SendAnsi(kGreen);
  kit::PrintText("Quit Velm? [");
  kit::SendAnsi(kRed);
  kit::PrintText("y/N");
  kit::SendAnsi(kYellow);
  kit::PrintText("] : ");
  std::string answer = " ";
  kit::InputLine(answer);
  // Any other answer, an empty line included, returns to the command prompt.
  if (answer == "Y") kit::LeaveDoor();
  kit::NewLines(1);
}

struct Today {
  std::string date;  // MM-DD-YYYY
  std::int16_t month, day, year;
};

Today ReadToday() {
  Today t;
  t.date = almanac::SystemDate();
  // Fixed places in MM-DD-YYYY: 07-04-1995 gives 07 at 0, 04 at 3 and 1995 at 6.
  t.month = static_cast<std::int16_t>(almanac::ReadNumber(t.date.substr(0, 2)));
  t.day = static_cast<std::int16_t>(almanac::ReadNumber(t.date.substr(3, 2)));
  t.year = static_cast<std::int16_t>(almanac::ReadNumber(t.date.substr(6, 4)));
  return t;
}

// Prompts until the caller names a day.
almanac::ListingDay ChooseDate(const Today& today) {
  for (;;) {
    CommandPrompt();
    std::string input = "     ";
    kit::InputLine(input);
    const double v = LeadingNumber(input);
    if (v > 0) {
      almanac::ListingDay day;
      // A number that is no valid date falls through to a new prompt, as does a negative one.
      if (almanac::ReadDateInput(input, today.year, day)) return day;
    } else if (v == 0) {
      // Text without leading digits counts as 0, which is how letters get here.
      if (input == "Q") {
        AskQuit();
      } else if (input == "T") {
        return almanac::DayOf(today.month, today.day, today.year);
      } else if (input == "?") {
        if (kit::Access("VELMHLP") == 0) {
          kit::ClearScreen();
          kit::ShowFile("VELMHLP");
          device::LocateCursor(22, 1);
        }
      }
    }
  }
}

void ShowDay(const almanac::ListingDay& chosen, const Today& today, const std::string& listing) {
  kit::LogEvent("request: " + chosen.Key.substr(0, 2) + "/" + chosen.Key.substr(2, 2));
  // Reminder ranges are judged against today.
  const almanac::DayListing chosen_listing = almanac::ListingFor(chosen, today.month, today.day);
  // With no month text nothing is built, and the file already under the listing's name is shown.
  if (chosen_listing.Date.MonthText.empty()) {
    kit::ShowFile(listing);
    return;
  }
  // Shown from the file this request built, whatever another session on
  // the same node builds meanwhile.
  kit::CallerProgress progress;
  // The lambda bounds the life of doing, so the note about building is gone before the listing is
  // shown.
  const int built = [&] {
    const kit::Doing doing("building the listing " + listing + " from " + almanac::MonthFileName(chosen.Month));
    return almanac::BuildListing(listing, almanac::MonthFileName(chosen.Month),
                                 chosen_listing.Request, chosen_listing.Date,
                                 kit::CallerListingKind(), lists, &progress);
  }();
  kit::ShowFile(built);
}

}  // namespace

// Skips spaces, takes one sign, then digits up to the first character that does not fit: "07/04"
// gives 7, " -12.5x" gives -12.5, and "1.2.3" gives 1.2 because a second point stops it. No digits
// give 0.
double LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  double value = 0;
  double scale = 0;  // 0 before the decimal point, then 0.1, 0.01, ...
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  return negative ? -value : value;
}

bool IsDateInput(std::string_view input) {
  almanac::ListingDay day;
  // 2000 is a leap year, so February 29 exists in it.
  return almanac::ReadDateInput(input, 2000, day);
}

void RunDoor(const std::string& command_line) {
  kit::ReadDoorConfig(command_line);
  kit::StartDoorSession();
  platform::CloseAllFiles();

  kit::ShowFile("VELMSCR");
  // The name depends on the node number and the caller's listing kind, so it is made after the
  // session has started.
  const std::string listing = almanac::ListingName(
      almanac::ListingOwner::kDoor, kit::Session.NodeNumber, kit::CallerListingKind());
  device::LocateCursor(23, 1);

  for (;;) {
    // Read anew each round, so a session that runs past midnight gets the new date.
    const Today today = ReadToday();
    ShowDay(ChooseDate(today), today, listing);
    kit::PressAnyKey();
  }
}

}  // namespace door
