/*
 * Builds the contents of a BBS node's files from a few values that a test chooses, with fixed
 * filler for the rest. The DOOR.SYS and USERS.DAT builders return the bytes and leave writing them
 * to the test, while the almanac builder writes its files itself. Dates come from the local clock
 * at the moment of the call.
 */
#include "bbs_files.h"

#include <ctime>
#include <fstream>

namespace bbstest {
namespace {

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kExtensions[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// n must lie in 0..99: 7 gives "07", but 100 would give ':' as its first character.
std::string TwoDigits(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

std::tm Now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace

std::string DoorSys(const Caller& c) {
  // A value is known only by its position, so adding or dropping an entry shifts all that follow.
  // The time left appears twice: 45 minutes as 2700 seconds, then as 45.
  const std::string lines[] = {
      c.port, "38400", "8", std::to_string(c.node), "N", "Y", "N", "Y", "N",
      c.name, "SPRINGFIELD", "555-0100", "555-0101", "SECRET", "10", "23", "07/04/95",
      std::to_string(c.minutes * 60), std::to_string(c.minutes), c.graphics ? "GR" : "NG",
      std::to_string(c.page_length), "N", "1,2,3,4,5,6,7", "7", "12/31/99",
      std::to_string(c.record), "Z", "5", "0", "0", "9999", "01/01/70", c.main_path, c.main_path,
      "SYSOP NAME", "JOHNNY", "00:00", "Y", "N", "Y", "0", "0", "01/01/99", "12:00", "11:00",
      "10", "0", "0", "0", "comment", "1", "0"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string UsersDat(int record, const std::string& last_call) {
  // The file ends with the chosen record, and all but the date is zero bytes. For record 2 it is 3
  // * 652 = 1956 bytes long, with the date at 2 * 652 + 134 = 1438.
  std::string file(static_cast<std::size_t>(record + 1) * 652, '\0');
  file.replace(static_cast<std::size_t>(record) * 652 + 134, last_call.size(), last_call);
  return file;
}

std::string TodayShort() {
  const std::tm t = Now();
  // tm_mon counts from 0 and tm_year from 1900, so a tm_year of 126 gives "26".
  return TwoDigits(t.tm_mon + 1) + "/" + TwoDigits(t.tm_mday) + "/" + TwoDigits(t.tm_year % 100);
}

int TodayMonth() { return Now().tm_mon + 1; }

void WriteAlmanac(const std::string& dir, int july4_events) {
  std::string wit;
  for (int m = 1; m <= 12; ++m) {
    std::string text = "B" + TwoDigits(m) + "001900 Born in " + kMonths[m - 1] + "\r\n";
    if (m == 7) {
      for (int i = 1; i <= july4_events; ++i)
        text += "S07041776 Event " + std::to_string(i) + " of July 4th\r\n";
    }
    // The unnamed stream is closed at the end of the statement, so each month's file is complete
    // before the next is begun.
    std::ofstream(dir + "/TODAY." + kExtensions[m - 1], std::ios::binary) << text;
    wit += "F" + TwoDigits(m) + "00     Wit of " + kMonths[m - 1] + "\r\n";
  }
  std::ofstream(dir + "/TODAY.WIT", std::ios::binary) << wit;
}

}  // namespace bbstest
