// The viewer's flow in-process, on the fake machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "../tools/testing/bbs_files.h"
#include "kit/kit_testing.h"
#include "viewer/viewer.h"

namespace {

using namespace device;
using namespace kit;
using namespace viewer;

// The almanac holds one birth for each side of the year's end, so a listing made for either day
// has an entry of its own. The last call in USERS.DAT is an old date, which makes the viewer ask.
class ViewerFlowTest : public kittest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    Write("TODAY.DEC", "B12311900 Born on the last day of the year\r\n");
    Write("TODAY.JAN", "B01011900 Born on the first day of the year\r\n");
    Write("TODAY.WIT", "F0000     never shown\r\n");
    bbstest::Caller caller;
    caller.port = "COM1:";
    Write("DOOR.SYS", bbstest::DoorSys(caller));
    Write("USERS.DAT", bbstest::UsersDat(0, std::string("01/01/99") + '\0'));
  }
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the next line runs. An existing file is replaced.
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
};

TEST_F(ViewerFlowTest, AnAnswerAfterMidnightListsTheNewDay) {
  // The question comes up at 23:59:30 on December 31st, and the answer 60000 ms later falls at
  // 00:00:30 on January 1st, 2027, a Friday. A date taken before the answer would put December in
  // the heading.
  fake::SetClock({2026, 12, 31, 23, 59, 30});
  kittest::CallerAt(60000, "\r");  // the caller answers a minute later
  kittest::CallerAt(62000, " ");
  EXPECT_TRUE(kittest::Ends([] { RunViewer("."); }));
  const std::string out = Line();
  EXPECT_NE(out.find("Famous Birthdays for Friday, January 1st\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("December"), std::string::npos) << out;
}

}  // namespace

namespace {

using namespace device;
using namespace kit;
using namespace viewer;

// A DOOR32.SYS session names no BBS directory: USERS.DAT is not read (even
// one in the working directory), velmview's own record decides.
TEST_F(ViewerFlowTest, Door32SessionAsksOnceADayByItsOwnRecord) {
  // With DOOR.SYS gone, DOOR32.SYS is the drop file left to describe the session. Its second line,
  // 4, is the descriptor that is opened on the fake machine below.
  std::remove("DOOR.SYS");
  Write("DOOR32.SYS", "1\r\n4\r\n38400\r\nBBS\r\n1\r\nJohn Smith\r\ncaller\r\n10\r\n60\r\n0\r\n1\r\n");
  Write("USERS.DAT", bbstest::UsersDat(1, std::string("01/01/26") + '\0'));  // today, were it read
  fake::SetDescriptorOpen(4);
  kittest::CallerAt(1000, "n\r");
  EXPECT_TRUE(kittest::Ends([] { RunViewer("."); }));
  EXPECT_NE(Line().find("View Velm In History?"), std::string::npos);
  std::ifstream in("VELMSEEN.DAT");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "2026-01-01 John Smith");
  Fresh();
  std::remove("DOOR.SYS");
  // The name is now in capitals while the record has it in mixed case, so the match must ignore
  // case. No answer is scheduled, as no question may come.
  Write("DOOR32.SYS", "1\r\n4\r\n38400\r\nBBS\r\n1\r\nJOHN SMITH\r\ncaller\r\n10\r\n60\r\n0\r\n1\r\n");
  Write("VELMSEEN.DAT", "2026-01-01 John Smith\n");
  fake::SetDescriptorOpen(4);
  EXPECT_TRUE(kittest::Ends([] { RunViewer("."); }));
  EXPECT_EQ(Line().find("View Velm"), std::string::npos) << "asked twice on one day";
}

TEST_F(ViewerFlowTest, FileDateOfTheListing) {
  std::int16_t month = 0, day = 0, year = 0;
  FileDate("", month, day, year);
  EXPECT_EQ(month, -1);
  FileDate("NOSUCH.ASC", month, day, year);
  EXPECT_EQ(month, -1);
  // SetUp() has just written TODAY.DEC to the real disk, so the expected date comes from the
  // system clock, not the fake one. tm_mon counts from 0 and tm_year from 1900, hence the
  // additions below.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  FileDate(std::string("TODAY.DEC") + '\0' + "ignored", month, day, year);  // the name ends at a NUL
  EXPECT_EQ(month, local.tm_mon + 1);
  EXPECT_EQ(day, local.tm_mday);
  EXPECT_EQ(year, local.tm_year + 1900);
}

}  // namespace
