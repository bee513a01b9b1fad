#include "viewer/viewer.h"

#include <cctype>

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
#include "viewer/seen.h"

namespace viewer {

namespace {

bool IsBlank(char c) { return c == ' '; }

std::string Trimmed(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

// The listing, built once a day per node and kind of caller.
almanac::AlmanacLists lists;

}  // namespace

ViewerCommand ParseViewerCommand(std::string_view line) {
  // "/A" counts only as a word of its own, so a Linux path such as
  // /home/alice/node1 neither switches it on nor loses its case.
  ViewerCommand command;
  std::string rest;
  std::size_t i = 0;
  while (i < line.size()) {
    const bool word_start = i == 0 || IsBlank(line[i - 1]);
    const bool word_end = i + 2 == line.size() || (i + 2 < line.size() && IsBlank(line[i + 2]));
    if (!command.AlwaysAsk && word_start && word_end && line[i] == '/' &&
        std::toupper(static_cast<unsigned char>(line[i + 1])) == 'A') {
      command.AlwaysAsk = true;
      i += 2;
      continue;
    }
    rest += line[i++];
  }
  command.DoorSysDir = Trimmed(rest);
  return command;
}

void FileDate(const std::string& name, std::int16_t& month, std::int16_t& day, std::int16_t& year) {
  month = -1;
  if (name.empty()) return;
  std::string copy = name.substr(0, 79);
  copy = copy.substr(0, copy.find('\0'));
  int m = 0, d = 0, y = 0;
  if (!platform::FileDate(copy, m, d, y)) return;
  month = static_cast<std::int16_t>(m);
  day = static_cast<std::int16_t>(d);
  year = static_cast<std::int16_t>(y);
}

void RunViewer(const std::string& command_line) {
  const ViewerCommand command = ParseViewerCommand(command_line);
  kit::Session.DoorSysDir = command.DoorSysDir;

  kit::Session.LocalOnly = 1;
  device::AttachLocalFlag(kit::Session.LocalOnly);
  kit::StartDoorSession();
  platform::CloseAllFiles();

  const std::string today = almanac::SystemDate();  // MM-DD-YYYY
  // The BBS's user file says when the caller last called; where there is
  // none (DOOR32.SYS names no BBS directory), velmview keeps its own record.
  bool user_file = false;
  if (!kit::Session.Door32) {
    const kit::Doing doing("reading the caller's record in " + platform::HostPath(kit::Session.MainPath + "\\USERS.DAT"));
    user_file = kit::ReadUserRecord() == 0;
  }
  if (user_file) {
    const std::string today_short = today.substr(0, 2) + "/" + today.substr(3, 2) + "/" + today.substr(8, 2);
    const std::string call_date = kit::TrimInput(std::string_view(
        reinterpret_cast<const char*>(kit::UserRecord + kit::kUserCallDateOffset), 9));
    if (!command.AlwaysAsk && almanac::DateKey(call_date) == almanac::DateKey(today_short)) {
      kit::CloseAndExit();
    }
  } else {
    const Day day{static_cast<int>(almanac::ReadNumber(today.substr(6, 4))),
                  static_cast<int>(almanac::ReadNumber(today.substr(0, 2))),
                  static_cast<int>(almanac::ReadNumber(today.substr(3, 2)))};
    if (AskedToday(kit::Session.CallerName, day) && !command.AlwaysAsk) kit::CloseAndExit();
  }

  kit::NewLines(1);
  kit::PrintTimeLeft();
  kit::SendAnsi(kit::kGreen);
  kit::PrintText("View ");
  kit::SendAnsi(kit::kYellow);
  kit::PrintText("Velm In History? [");
  kit::SendAnsi(kit::kRed);
  kit::PrintText("Y/n");
  kit::SendAnsi(kit::kYellow);
  kit::PrintText("] : ");

  std::string answer = " ";
  kit::InputLine(answer);
  if (answer == "N") kit::LeaveDoor();
  kit::LogEvent("request: the listing of today");

  // The day to list is taken once the caller has answered, so that an
  // answer given after midnight neither lists yesterday nor stores
  // yesterday's listing under today's date.
  const std::string date_now = almanac::SystemDate();
  const auto month = static_cast<std::int16_t>(almanac::ReadNumber(date_now.substr(0, 2)));
  const auto day = static_cast<std::int16_t>(almanac::ReadNumber(date_now.substr(3, 2)));
  const auto year_of_century = static_cast<std::int16_t>(almanac::ReadNumber(date_now.substr(8, 2)));
  const auto year = static_cast<std::int16_t>(almanac::ReadNumber(date_now.substr(6, 4)));

  const almanac::ListingKind kind = kit::CallerListingKind();
  const std::string listing =
      almanac::ListingName(almanac::ListingOwner::kViewer, kit::Session.NodeNumber, kind);

  bool rebuild = false;
  if (kit::Access(listing) != 0) {
    rebuild = true;
  } else {
    std::int16_t file_month = 0, file_day = 0, file_year = 0;
    FileDate(listing, file_month, file_day, file_year);
    if (file_month == -1) {
      rebuild = true;
    } else {
      const std::string year_text = almanac::NumberText(file_year);
      const std::string last_two = year_text.size() > 2 ? year_text.substr(year_text.size() - 2) : year_text;
      rebuild = file_month != month || file_day != day ||
                almanac::ReadNumber(last_two) != year_of_century;
    }
  }

  if (rebuild) {
    // Shown from the file this call built, whatever another session on the
    // same node builds meanwhile.
    const almanac::DayListing today_listing =
        almanac::ListingFor(almanac::DayOf(month, day, year), month, day);
    kit::CallerProgress progress;
    const int built = [&] {
      const kit::Doing doing("building the listing " + listing + " from " + almanac::MonthFileName(month));
      return almanac::BuildListing(listing, almanac::MonthFileName(month), today_listing.Request,
                                   today_listing.Date, kind, lists, &progress);
    }();
    kit::ShowFile(built);
  } else {
    kit::ShowFile(listing);
  }
  kit::PressAnyKey();
  kit::LeaveDoor();
}

}  // namespace viewer
