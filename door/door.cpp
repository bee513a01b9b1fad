#include "door/door.h"

#include <cmath>
#include <cstdint>

#include "almanac/calendar.h"
#include "almanac/listing.h"
#include "almanac/scanner.h"
#include "device/console.h"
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

// Rounds to a whole number, halves to the even neighbour.
std::int16_t Whole(double value) {
  const double r = std::nearbyint(value);
  if (r > 32767 || r < -32768) return 0;
  return static_cast<std::int16_t>(r);
}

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
  if (answer == "Y") kit::LeaveDoor();
  kit::NewLines(1);
}

struct Today {
  std::string date;  // MM-DD-YYYY
  std::int16_t month, day, year, month_day;
};

Today ReadToday() {
  Today t;
  t.date = almanac::SystemDate();
  t.month = static_cast<std::int16_t>(almanac::ReadNumber(t.date.substr(0, 2)));
  t.day = static_cast<std::int16_t>(almanac::ReadNumber(t.date.substr(3, 2)));
  t.year = static_cast<std::int16_t>(almanac::ReadNumber(t.date.substr(6, 4)));
  t.month_day = static_cast<std::int16_t>(100 * t.month + t.day);
  return t;
}

// Prompts until the caller names a day; returns it with its weekday.
std::string ChooseDate(const Today& today, std::int16_t& weekday) {
  for (;;) {
    CommandPrompt();
    std::string input = "     ";
    kit::InputLine(input);
    const double v = LeadingNumber(input);
    if (v > 0) {
      if (IsDateInput(input)) {
        weekday = almanac::WeekdayOf(Whole(LeadingNumber(input.substr(0, 2))),
                            Whole(LeadingNumber(input.substr(input.size() - 2))), today.year);
        return input;
      }
    } else if (v == 0) {
      if (input == "Q") {
        AskQuit();
      } else if (input == "T") {
        weekday = almanac::WeekdayOf(today.month, today.day, today.year);
        return today.date.substr(0, 5);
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

void ShowDay(const std::string& chosen, std::int16_t weekday, const Today& today,
             const std::string& listing) {
  const std::string key = chosen.substr(0, 2) + chosen.substr(3, 2);
  const std::int16_t month = Whole(LeadingNumber(key.substr(0, 2)));
  const std::int16_t day = Whole(LeadingNumber(key.substr(2, 2)));

  almanac::ScanRequest request;
  request.MatchKeyDay = key;
  request.MatchKeyMonthly = "00" + key.substr(2, 2);
  request.MatchKeyWholeMonth = key.substr(0, 2) + "00";
  request.WeekdayDigit = almanac::NumberText(weekday);
  request.RangeDay = today.day;  // reminder ranges are judged against today
  request.RangeMonthDay = today.month_day;

  almanac::ListingDate date;
  date.WeekdayText = almanac::WeekdayName(weekday);
  date.MonthText = almanac::MonthName(month);
  date.Day = day;
  date.Suffix = almanac::OrdinalSuffix(day);

  kit::LogEvent("request: " + chosen);
  if (!date.MonthText.empty()) {
    const kit::Doing doing("building the listing " + listing + " from " + almanac::MonthFileName(month));
    almanac::BuildListing(listing, almanac::MonthFileName(month), request, date, lists);
  }
  kit::ShowFile(listing);
}

}  // namespace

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
  if (input.size() != 5 || input.find('/') == std::string_view::npos) return false;
  const double month = LeadingNumber(input.substr(0, 2));
  const double day = LeadingNumber(input.substr(3, 2));
  return month > 0 && month < 13 && day > 0 && day < 32;
}

void RunDoor(const std::string& command_line) {
  kit::ReadDoorConfig(command_line);
  kit::StartDoorSession();
  platform::CloseAllFiles();

  kit::ShowFile("VELMSCR");
  const std::string listing =
      "VELM" + almanac::NumberText(kit::Session.NodeNumber) +
      (kit::Session.GraphicsMode == 1 ? ".ANS" : ".ASC");
  device::LocateCursor(23, 1);

  for (;;) {
    const Today today = ReadToday();
    std::int16_t weekday = 0;
    const std::string chosen = ChooseDate(today, weekday);
    ShowDay(chosen, weekday, today, listing);
    kit::PressAnyKey();
  }
}

}  // namespace door
