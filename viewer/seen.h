// velmview's own record of the day it last asked each caller, for BBSes
// without USERS.DAT: VELMSEEN.DAT in the door directory, one line per
// caller ("YYYY-MM-DD name"), keyed by the name without regard to case.
#pragma once

#include <string>

namespace viewer {

constexpr const char* kSeenFile = "VELMSEEN.DAT";

struct Day {
  int year = 0, month = 0, day = 0;
};

// Notes that name was asked on today and says whether it had been asked on
// that day already. Several nodes may do this at once: the read, change
// and write happen under a lock and the file is replaced in one rename;
// torn or foreign lines are skipped, entries older than a year dropped. A
// record that cannot be kept is reported in the log and counts as not asked.
bool AskedToday(const std::string& name, const Day& today);

}  // namespace viewer
