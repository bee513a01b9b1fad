// The viewer's flow in-process, on the fake machine.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../tools/testing/bbs_files.h"
#include "kit/kit_testing.h"
#include "viewer/viewer.h"

namespace {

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
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
};

TEST_F(ViewerFlowTest, AnAnswerAfterMidnightListsTheNewDay) {
  fake::SetClock({2026, 12, 31, 23, 59, 30});
  kittest::CallerAt(60000, "\r");  // the caller answers a minute later
  kittest::CallerAt(62000, " ");
  EXPECT_TRUE(kittest::Ends([] { RunViewer("."); }));
  const std::string out = Line();
  EXPECT_NE(out.find("Famous Birthdays for Friday, January 1st\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("December"), std::string::npos) << out;
}

}  // namespace
