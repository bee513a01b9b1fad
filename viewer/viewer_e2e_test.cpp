// velmview as a BBS runs it at log-on: the caller on a terminal pair
// (VELM_COM1), the sysop's terminal of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../tools/testing/bbs_files.h"
#include "../tools/testing/held_file.h"
#include "../tools/testing/program_test.h"

namespace {

const std::string kViewer = std::string(VELM_BIN_DIR) + "/velmview";
const std::string kQuestion = "[45 mins] View Velm In History? [Y/n] : ";
const std::string kExitLine = "Thanks for visiting Velm In History!";
// The fixture's own caller gets this listing name, while the node 0 test further down reads
// VELM20.ASC, so the name depends on the node.
const std::string kListing = "VELM21.ASC";

// The drop file lies in NODE1 but names the scratch root as the main path, so USERS.DAT and the
// listing are written and checked in the root. The caller's record number, 2, has to match the one
// LastCall() passes to UsersDat(), or the date would belong to somebody else.
class ViewerTest : public ptytest::ProgramTest {
 protected:
  void SetUp() override {
    bbstest::WriteAlmanac(scratch_.path(), 0);
    bbstest::Caller caller;
    caller.port = "COM1:";
    caller.record = 2;
    caller.main_path = scratch_.path();
    scratch_.Write("NODE1/DOOR.SYS", bbstest::DoorSys(caller));
  }

  void LastCall(const std::string& date) { scratch_.Write("USERS.DAT", bbstest::UsersDat(2, date + '\0')); }

  // An empty switch adds no argument at all, so the default run gets the node directory as its
  // only argument.
  void StartViewer(const std::string& switches = "") {
    std::vector<std::string> args{scratch_.path() + "/NODE1"};
    if (!switches.empty()) args.push_back(switches);
    Start(kViewer, args, true);
  }

  std::string ListingPath() const { return scratch_.path() + "/" + kListing; }

  // The date is set after the write, because writing the file would set its modification time to
  // now again. ASSERT_EQ needs a void function, and when it fails it leaves only this helper, not
  // the test that called it.
  void WriteListingDated(const std::string& text, std::time_t when) {
    scratch_.Write(kListing, text);
    const utimbuf times{when, when};
    ASSERT_EQ(utime(ListingPath().c_str(), &times), 0);
  }

};

// No output at all is expected, so a question, a greeting or an error text would each fail the
// test, as would a non-zero exit.
TEST_F(ViewerTest, CallerSeenTodayIsNotAskedAgain) {
  LastCall(bbstest::TodayShort());
  StartViewer();
  ExpectCleanExit();
  EXPECT_EQ(RestOfLine(), "");
}

TEST_F(ViewerTest, SwitchAAsksEveryCallAndNDeclines) {
  LastCall(bbstest::TodayShort());
  StartViewer("/a");
  // Expect() hands back everything read up to and including the awaited text, so this equality
  // also proves that only a line break comes before the question.
  EXPECT_EQ(Expect(kQuestion), "\r\n" + kQuestion);
  Send("n\r");
  const std::string end = Expect(kExitLine);
  // The caller typed a small n, but the echo is the capital letter followed by a line break.
  // Declining must also leave no listing on disk, which the last check looks for.
  EXPECT_NE(end.find("N\r\n"), std::string::npos);
  ExpectCleanExit();
  EXPECT_FALSE(std::filesystem::exists(ListingPath()));
}

TEST_F(ViewerTest, EarlierCallerGetsTodaysListingBuiltAndShown) {
  LastCall("01/01/99");
  StartViewer();
  Expect(kQuestion);
  // Enter alone takes the default, the capital Y in the question, so the listing is built and
  // shown.
  Send("\r");
  const std::string listing = Expect("Press [Any Key] To Continue ");
  EXPECT_NE(listing.find("Famous Birthdays for "), std::string::npos) << listing;
  EXPECT_NE(listing.find("1900- Born in "), std::string::npos) << listing;
  EXPECT_NE(listing.find("      Wit of "), std::string::npos) << listing;
  Send("x");
  Expect(kExitLine);
  ExpectCleanExit();
  EXPECT_TRUE(std::filesystem::exists(ListingPath()));
}

// The stored text marks whether the old file survived. Its age in seconds is taken off the current
// time: at 86400 the file is dated yesterday, the marker must be gone, find() gives npos, and the
// comparison yields true, equal to rebuilt. At age 0 the marker must still be on screen.
TEST_F(ViewerTest, ListingWrittenTodayIsShownWithoutRebuildingAndYesterdaysIsRebuilt) {
  struct Case {
    const char* name;
    std::time_t age;
    bool rebuilt;
  };
  const Case cases[] = {{"today", 0, false}, {"yesterday", 86400, true}, {"a year ago", 365 * 86400, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LastCall("01/01/99");
    WriteListingDated("STORED LISTING\r\n", std::time(nullptr) - c.age);
    StartViewer();
    Expect(kQuestion);
    Send("Y\r");
    const std::string listing = Expect("Press [Any Key] To Continue ");
    EXPECT_EQ(listing.find("STORED LISTING") == std::string::npos, c.rebuilt) << listing;
    Send(" ");
    Expect(kExitLine);
    ExpectCleanExit();
    // The finished program is dropped before the next case starts a new one in the same fixture.
    program_.reset();
  }
}

// Without USERS.DAT velmview keeps its own record: asked on the first call
// of a day, not on the second, asked again the next day (the record's
// date moved back a day stands for the night in between).
TEST_F(ViewerTest, WithoutAUserFileAsksOncePerDay) {
  const std::string seen = scratch_.path() + "/VELMSEEN.DAT";
  const struct {
    const char* name;
    bool asked;
  } calls[] = {{"first call of the day", true}, {"second call", false}, {"next day", true}};
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    // A record line starts with a ten-character date, and substr(10) keeps the blank and the name
    // after it. A line such as "2026-01-01 JOHN SMITH" thus becomes "2025-12-31 JOHN SMITH". The
    // size check before it guarantees that there is something behind the date to keep.
    if (std::string(call.name) == "next day") {
      std::ifstream in(seen);
      std::string line;
      std::getline(in, line);
      ASSERT_GE(line.size(), 11u) << line;
      in.close();
      const std::time_t yesterday = std::time(nullptr) - 86400;
      std::tm t{};
      localtime_r(&yesterday, &t);
      char day[16];
      std::strftime(day, sizeof day, "%Y-%m-%d", &t);
      scratch_.Write("VELMSEEN.DAT", std::string(day) + line.substr(10) + "\n");
    }
    StartViewer();
    if (call.asked) {
      Expect(kQuestion);
      Send("n\r");
      Expect(kExitLine);
    }
    ExpectCleanExit();
    if (!call.asked) {
      EXPECT_EQ(RestOfLine(), "");
    }
    program_.reset();
  }
  std::ifstream in(seen);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The leading blank and the line end pin the whole name as the last field of a record line.
  EXPECT_NE(all.find(" JOHN SMITH\n"), std::string::npos) << all;
}

// Eight nodes at once, eight callers: every one of them is in the record.
TEST_F(ViewerTest, EightNodesAtOnceLoseNoEntry) {
  constexpr int kNodes = 8;
  std::vector<std::unique_ptr<ptytest::TerminalProgram>> nodes;
  // All eight programs are started before the first answer is typed, so their sessions overlap.
  // Each has its own node directory and caller name, but they share one VELMSEEN.DAT.
  for (int n = 1; n <= kNodes; ++n) {
    bbstest::Caller caller;
    caller.port = "COM1:";
    caller.node = n;
    caller.name = "CALLER NUMBER" + std::to_string(n);
    const std::string dir = "NODE" + std::to_string(n);
    scratch_.Write(dir + "/DOOR.SYS", bbstest::DoorSys(caller));
    nodes.push_back(std::make_unique<ptytest::TerminalProgram>(
        kViewer, std::vector<std::string>{scratch_.path() + "/" + dir},
        std::vector<std::pair<std::string, std::string>>{{"TERM", "xterm"}}, scratch_.path()));
  }
  for (auto& node : nodes) {
    ASSERT_TRUE(node->WaitForOutput("View Velm In History?", 15000)) << node->Output();
    node->Type("n\r");
  }
  // The record is read only after all the programs have ended, so no entry can still be on its
  // way. A program killed by a signal fails here too, since WIFEXITED is false for it.
  for (auto& node : nodes) {
    int status = -1;
    ASSERT_TRUE(node->WaitExit(15000, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::ifstream in(scratch_.path() + "/VELMSEEN.DAT");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (int n = 1; n <= kNodes; ++n) {
    EXPECT_NE(all.find(" CALLER NUMBER" + std::to_string(n) + "\n"), std::string::npos) << n << ": " << all;
  }
}

// Two callers on node 0 log on at once and both find no listing of today:
// both builds run together, and each caller is shown a whole listing
// without an error.
TEST_F(ViewerTest, TwoCallersOnOneNodeBuildAtOnce) {
  LastCall("01/01/80");
  bbstest::Caller caller;
  caller.port = "COM1:";
  caller.record = 2;
  caller.node = 0;
  caller.page_length = 50;
  caller.main_path = scratch_.path();
  scratch_.Write("NODE1/DOOR.SYS", bbstest::DoorSys(caller));
  // The hold must be in place before the first viewer starts. It stops each build at the wit file,
  // so the first cannot finish its listing before the second has looked for one.
  ptytest::HeldWitFile wit(scratch_.path());
  ASSERT_TRUE(wit.ok());
  struct Viewer {
    ptytest::TerminalPair line;
    std::unique_ptr<ptytest::TerminalProgram> program;
  };
  std::vector<Viewer> viewers(2);
  for (Viewer& viewer : viewers) {
    // Both viewers read the same DOOR.SYS, so VELM_COM1 is what gives each caller a line of its
    // own.
    viewer.line = ptytest::OpenTerminalPair();
    ASSERT_GE(viewer.line.master, 0);
    viewer.program = std::make_unique<ptytest::TerminalProgram>(
        kViewer, std::vector<std::string>{scratch_.path() + "/NODE1"},
        std::vector<std::pair<std::string, std::string>>{{"TERM", "xterm"},
                                                         {"VELM_COM1", viewer.line.slave_name}},
        scratch_.path());
    std::string seen;
    ASSERT_TRUE(ptytest::ReadUntil(viewer.line.master, kQuestion, 10000, seen)) << seen;
    ASSERT_TRUE(ptytest::WriteAll(viewer.line.master, "Y\r"));
    // The loop goes on only once this viewer is stopped in its build. Release() after the loop
    // therefore lets both builds run on together.
    ASSERT_TRUE(wit.WaitHeld(viewer.program->pid()));
  }
  wit.Release();
  for (Viewer& viewer : viewers) {
    std::string shown;
    EXPECT_TRUE(ptytest::ReadUntil(viewer.line.master, "To Continue", 10000, shown)) << shown;
    EXPECT_EQ(shown.find("Fatal"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Famous Birthdays for "), std::string::npos) << shown;
    ASSERT_TRUE(ptytest::WriteAll(viewer.line.master, " "));
    int status = -1;
    EXPECT_TRUE(viewer.program->WaitExit(15000, status));
    ptytest::CloseFd(viewer.line.master);
    ptytest::CloseFd(viewer.line.slave);
  }
  std::ifstream listing(scratch_.path() + "/VELM20.ASC", std::ios::binary);
  std::stringstream text;
  text << listing.rdbuf();
  // The heading must be at offset 0, so a listing with anything left in front of it fails even if
  // the heading occurs later.
  EXPECT_EQ(text.str().find("Famous Birthdays for "), 0u);
}

}  // namespace
