// velmdoor as a BBS runs it: on a terminal of its own (the sysop's), with
// the caller on a second terminal pair or on standard input and output.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tools/testing/bbs_files.h"
#include "../tools/testing/held_file.h"
#include "../tools/testing/program_test.h"

namespace {

const std::string kDoor = std::string(VELM_BIN_DIR) + "/velmdoor";
const std::string kPrompt = "[45 mins] Velm Command [?=Help/Q=Quit] : ";
const std::string kMore = "MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay ";
const std::string kAnyKey = "Press [Any Key] To Continue ";
const std::string kQuit = "[45 mins] Quit Velm? [y/N] : ";
const std::string kExitLine = "Thanks for visiting Velm In History!";

class DoorTest : public ptytest::ProgramTest {
 protected:
  void SetUp() override {
    bbstest::WriteAlmanac(scratch_.path(), 12);
    scratch_.Write("VELMSCR", "Welcome to the almanac\r\n");
    scratch_.Write("VELMHLP", "Type a date as MM/DD\r\n");
    scratch_.Write("VELM.CFG", "NODE1\r\nVelm In History\r\nGENERIC\r\n");
  }

  void WriteDoorSys(const bbstest::Caller& caller) {
    scratch_.Write("NODE1/DOOR.SYS", bbstest::DoorSys(caller));
  }

  // The door with the caller on a terminal pair named by VELM_COM1.
  void StartWithCaller(const bbstest::Caller& caller) {
    WriteDoorSys(caller);
    Start(kDoor, {"VELM.CFG"}, true);
  }
};

TEST_F(DoorTest, CallerWalksThroughPromptListingHelpAndQuit) {
  bbstest::Caller caller;
  caller.port = "COM1:";
  caller.page_length = 5;
  StartWithCaller(caller);

  // The welcome screen, the cursor put on row 23, the prompt.
  const std::string start = Expect(kPrompt);
  EXPECT_NE(start.find("Welcome to the almanac\r\n"), std::string::npos) << start;
  EXPECT_NE(start.find("\x1b[23;1H" + kPrompt), std::string::npos) << start;
  EXPECT_EQ(start.find("\x1b[0;"), std::string::npos) << "colour sent to a caller without graphics";

  // Refused forms bring the prompt again after the echo and a line break.
  for (const std::string bad : {"7/4", "07-04", "13/01", "07/00", "X", ""}) {
    SCOPED_TRACE(bad);
    Send(bad + "\r");
    const std::string again = Expect(kPrompt);
    EXPECT_EQ(again, bad + "\r\n" + kPrompt);
  }

  // A date: the listing with a MORE stop every five lines.
  Send("07/04\r");
  std::string listing = Expect(kMore);
  EXPECT_NE(listing.find("Famous Birthdays for " ), std::string::npos) << listing;
  Send("C");
  listing += Expect(kAnyKey);
  EXPECT_NE(listing.find("Events in History for "), std::string::npos) << listing;
  EXPECT_NE(listing.find("1776- Event 12 of July 4th\r\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("      Wit of July\r\n"), std::string::npos) << listing;
  Send(" ");
  Expect(kPrompt);

  // Help: the screen cleared with a form feed, the help file, row 22.
  Send("?\r");
  const std::string help = Expect(kPrompt);
  EXPECT_NE(help.find("\x0c"), std::string::npos);
  EXPECT_NE(help.find("Type a date as MM/DD\r\n"), std::string::npos) << help;
  EXPECT_NE(help.find("\x1b[22;1H" + kPrompt), std::string::npos) << help;

  // q, then n: back at the prompt; q, then y: the exit line and the end.
  Send("q\r");
  EXPECT_EQ(Expect(kQuit), "Q\r\n\r\n" + kQuit);
  Send("n\r");
  EXPECT_EQ(Expect(kPrompt), "N\r\n\r\n" + kPrompt);
  Send("q\r");
  Expect(kQuit);
  Send("y\r");
  Expect(kExitLine);
  ExpectCleanExit();
  EXPECT_NE(program_->Output().find("\x1b[?1049l"), std::string::npos) << "sysop terminal not restored";
}

TEST_F(DoorTest, CallerWithGraphicsGetsColourAndTheAnsiListing) {
  bbstest::Caller caller;
  caller.port = "COM1:";
  caller.graphics = true;
  StartWithCaller(caller);
  Expect("] : ");
  Send("t\r");
  const std::string listing = Expect("To Continue");
  EXPECT_NE(listing.find("\x1b[0;1;32mFamous Birthdays for "), std::string::npos) << listing;
  EXPECT_NE(listing.find("\x1b[0;1;31m1900\x1b[0;34m- \x1b[0;1;36mBorn in "), std::string::npos)
      << listing;
  Send(" ");
  Expect("] : ");
  Send("q\r");
  Expect("] : ");
  Send("Y\r");
  Expect(kExitLine);
  ExpectCleanExit();
}

TEST_F(DoorTest, CallerOnStandardInputAndOutputWithAHeadlessConsole) {
  bbstest::Caller caller;
  caller.port = "COM1:";
  WriteDoorSys(caller);
  Start(kDoor, {"VELM.CFG"}, false);  // no VELM_COM1: the terminal is the caller's line
  ASSERT_TRUE(program_->WaitForOutput(kPrompt, 10000)) << program_->Output();
  program_->Type("Q\r");
  ASSERT_TRUE(program_->WaitForOutput(kQuit, 10000)) << program_->Output();
  program_->Type("Y\r");
  ExpectCleanExit();
  const std::string out = program_->Output();
  EXPECT_NE(out.find(kExitLine), std::string::npos) << out;
  EXPECT_EQ(out.find(kExitLine), out.rfind(kExitLine)) << "the sysop's farewell reached the caller";
  EXPECT_EQ(out.find("\x1b[?1049"), std::string::npos) << "the sysop's screen was drawn on the caller's line";
  EXPECT_EQ(out.rfind("\r\nWelcome to the almanac\r\n", 0), 0u) << "the caller's first bytes: " << out;
  // The keys were not echoed twice: the line was raw.
  EXPECT_NE(out.find(kPrompt + "Q\r\n"), std::string::npos) << out;
}

TEST_F(DoorTest, LocalSessionShowsTheDoorOnTheSysopsTerminal) {
  bbstest::Caller caller;  // COM0: a local session, on the sysop's console by VELM_LOCAL=1
  caller.page_length = 50;
  WriteDoorSys(caller);
  Start(kDoor, {"VELM.CFG"}, false, {{"VELM_LOCAL", "1"}});
  ASSERT_TRUE(program_->WaitForOutput("Velm Command", 10000)) << program_->Output();
  EXPECT_NE(program_->Output().find("\x1b[?1049h"), std::string::npos);
  EXPECT_TRUE(program_->WaitForOutput("Local", 10000)) << "status line";
  program_->Type("07/04\r");
  ASSERT_TRUE(program_->WaitForOutput("Events in History for", 10000)) << program_->Output();
  ASSERT_TRUE(program_->WaitForOutput("Press [Any Key]", 10000)) << program_->Output();
  program_->Type(" q\r");
  ASSERT_TRUE(program_->WaitForOutput("Quit Velm?", 10000)) << program_->Output();
  program_->Type("y\r");
  ExpectCleanExit();
  const std::string out = program_->Output();
  const std::size_t left = out.rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(out.find("Thanks for visiting Velm In History!", left), std::string::npos)
      << "the exit line stays on the sysop's screen: " << out.substr(left);
}

TEST_F(DoorTest, MissingConfigFileIsReportedLocally) {
  WriteDoorSys(bbstest::Caller{});
  Start(kDoor, {"NOSUCH.CFG"}, false);
  ExpectExit(2);
  const std::string out = program_->Output();
  EXPECT_NE(out.find("Cannot find config file!"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[?1049"), std::string::npos) << "a sysop frame before the drop file was read";
}

// The progress text of a long scan reaches the caller while the build is
// still running, not with the listing.
TEST_F(DoorTest, ProgressTextArrivesBeforeTheBuildEnds) {
  std::string month = "S07041776 Independence\r\n";
  while (month.size() <= 30000) month += "B07151900 Filler for another day of July\r\n";
  scratch_.Write("TODAY.JUL", month);
  ptytest::HeldWitFile wit(scratch_.path());
  ASSERT_TRUE(wit.ok());
  bbstest::Caller caller;
  caller.port = "COM1:";
  StartWithCaller(caller);
  Expect(kPrompt);
  Send("07/04\r");
  Expect("Scanning data file... ");
  EXPECT_TRUE(wit.WaitHeld(program_->pid())) << "the build had already ended";
  wit.Release();
  EXPECT_NE(Expect(kAnyKey).find("1776- Independence\r\n"), std::string::npos);
  Send(" q\r");
  Expect(kQuit);
  Send("y\r");
  ExpectCleanExit();
}

// Two callers on node 0 (a BBS that gives every node that number) build
// their listings at the same time: each is shown the day they asked for,
// in full, and neither build fails.
TEST_F(DoorTest, TwoCallersOnOneNodeEachSeeTheirOwnListing) {
  ptytest::HeldWitFile wit(scratch_.path());
  ASSERT_TRUE(wit.ok());
  bbstest::Caller caller;
  caller.port = "COM1:";
  caller.node = 0;
  caller.page_length = 50;
  WriteDoorSys(caller);
  struct Door {
    std::string date;
    std::string heading;
    ptytest::TerminalPair line;
    std::unique_ptr<ptytest::TerminalProgram> program;
  };
  std::vector<Door> doors(2);
  doors[0].date = "07/04";
  doors[0].heading = "July 4th";
  doors[1].date = "08/05";
  doors[1].heading = "August 5th";
  for (Door& door : doors) {
    door.line = ptytest::OpenTerminalPair();
    ASSERT_GE(door.line.master, 0);
    door.program = std::make_unique<ptytest::TerminalProgram>(
        kDoor, std::vector<std::string>{"VELM.CFG"},
        std::vector<std::pair<std::string, std::string>>{{"TERM", "xterm"},
                                                         {"VELM_COM1", door.line.slave_name}},
        scratch_.path());
    std::string seen;
    ASSERT_TRUE(ptytest::ReadUntil(door.line.master, kPrompt, 10000, seen)) << seen;
  }
  // Both builds run at once: each is held in the wit file until both are.
  for (Door& door : doors) {
    ASSERT_TRUE(ptytest::WriteAll(door.line.master, door.date + "\r"));
    ASSERT_TRUE(wit.WaitHeld(door.program->pid())) << door.date;
  }
  wit.Release();
  for (Door& door : doors) {
    SCOPED_TRACE(door.date);
    std::string shown;
    EXPECT_TRUE(ptytest::ReadUntil(door.line.master, kAnyKey, 10000, shown)) << shown;
    EXPECT_EQ(shown.find("Fatal"), std::string::npos) << shown;
    for (const char* title : {"Famous Birthdays for ", "Events in History for "}) {
      if (door.date == "08/05" && std::string(title) == "Events in History for ") continue;
      const std::size_t at = shown.find(title);
      ASSERT_NE(at, std::string::npos) << shown;
      EXPECT_NE(shown.find(door.heading + "\r\n", at), std::string::npos) << shown;
    }
    EXPECT_EQ(shown.find(door.date == "07/04" ? "August" : "July"), std::string::npos) << shown;
    ASSERT_TRUE(ptytest::WriteAll(door.line.master, " q\r"));
    ASSERT_TRUE(ptytest::ReadUntil(door.line.master, kQuit, 10000, shown)) << shown;
    ASSERT_TRUE(ptytest::WriteAll(door.line.master, "y\r"));
    int status = -1;
    ASSERT_TRUE(door.program->WaitExit(15000, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  for (Door& door : doors) {
    ptytest::CloseFd(door.line.master);
    ptytest::CloseFd(door.line.slave);
  }
  // No temporary file is left behind.
  std::vector<std::string> left;
  if (DIR* d = ::opendir(scratch_.path().c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.find(".TMP") != std::string::npos) left.push_back(name);
    }
    ::closedir(d);
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
