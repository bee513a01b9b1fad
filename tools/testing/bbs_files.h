// Files a BBS node holds for the end-to-end tests: DOOR.SYS, the door's
// configuration file, USERS.DAT and small almanac data files.
#pragma once

#include <string>

namespace bbstest {

struct Caller {
  std::string port = "COM0:";   // DOOR.SYS line 1
  int node = 1;
  std::string name = "JOHN SMITH";  // line 10
  int minutes = 45;
  bool graphics = false;
  int page_length = 23;
  int record = 0;               // USERS.DAT record number
  std::string main_path = ".";  // BBS main directory (USERS.DAT)
};

// The 52 lines of DOOR.SYS for the caller, CR LF ended.
std::string DoorSys(const Caller& caller);

// USERS.DAT with record `record` holding the last-call date MM/DD/YY.
std::string UsersDat(int record, const std::string& last_call);

// Today's date as the programs see it: MM/DD/YY and the month (1-12).
std::string TodayShort();
int TodayMonth();

// Writes TODAY.JAN .. TODAY.DEC and TODAY.WIT into dir: every day of a
// month lists "Born in <Month>" and the wit line "Wit of <Month>"; July 4th
// also has `july4_events` events "Event N of July 4th".
void WriteAlmanac(const std::string& dir, int july4_events);

}  // namespace bbstest
