// velmdoor with a sysop's terminal that has stopped reading (a paused
// emulator, a frozen ssh session): the caller is still served, and every
// ending gives the terminal back in its own mode, in bounded time.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "../tools/testing/bbs_files.h"
#include "../tools/testing/pty.h"
#include "../tools/testing/stall.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kDoor = std::string(VELM_BIN_DIR) + "/velmdoor";
const std::string kPrompt = "Velm Command [?=Help/Q=Quit] : ";
const std::string kMore = "MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay ";
const std::string kAnyKey = "Press [Any Key] To Continue ";
const std::string kEnterScreen = "\x1b[?1049h";
const std::string kLeaveScreen = "\x1b[?1049l";
const std::string kWrapOn = "\x1b[?7h";

enum class Ending { kTerm, kHup, kHangUp };

class StalledConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bbstest::WriteAlmanac(scratch_.path(), 60);
    scratch_.Write("VELMSCR", "Welcome to the almanac\r\n");
    scratch_.Write("VELMHLP", "Type a date as MM/DD\r\n");
    scratch_.Write("VELM.CFG", "NODE1\r\nVelm In History\r\nGENERIC\r\n");
    bbstest::Caller caller;
    caller.port = "COM1:";
    scratch_.Write("NODE1/DOOR.SYS", bbstest::DoorSys(caller));
  }
  void TearDown() override { Stop(); }

  void Stop() {
    stall_.reset();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    ptytest::CloseFd(console_);
    ptytest::CloseFd(line_.master);
    ptytest::CloseFd(line_.slave);
  }

  // Starts the door on a terminal of its own whose reader has stopped
  // before the door drew anything.
  void StartStalled() {
    line_ = ptytest::OpenTerminalPair();
    ASSERT_GE(line_.master, 0);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    char name[256] = {};
    int slave = -1;
    ASSERT_EQ(::openpty(&console_, &slave, name, nullptr, &size), 0);
    ::fcntl(console_, F_SETFD, FD_CLOEXEC);
    ASSERT_EQ(::tcgetattr(slave, &initial_), 0);
    stall_ = std::make_unique<ptytest::StalledReader>(name);
    ASSERT_TRUE(stall_->stalled());
    std::fflush(nullptr);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      // The terminal becomes the door's controlling terminal and its
      // standard input, output and error, as a BBS starts it.
      if (::login_tty(slave) != 0) ::_exit(125);
      if (::chdir(scratch_.path().c_str()) != 0) ::_exit(126);
      ::setenv("TERM", "xterm", 1);
      ::setenv("VELM_COM1", line_.slave_name.c_str(), 1);
      ::execl(kDoor.c_str(), kDoor.c_str(), "VELM.CFG", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(slave);
  }

  // The terminal's reader is back: everything it has to give.
  std::string ReadAgain() {
    stall_->Release();
    return ptytest::Drain(console_);
  }

  // The caller at the prompt takes a listing of many pages through to its
  // end: on the sysop's screen, far more than the terminal has room for.
  void CallerReadsAListing() {
    std::string seen;
    ASSERT_TRUE(ptytest::ReadUntil(line_.master, kPrompt, 10000, seen)) << seen;
    ASSERT_TRUE(ptytest::WriteAll(line_.master, "07/04\r"));
    ASSERT_TRUE(ptytest::ReadUntil(line_.master, kMore, 10000, seen)) << seen;
    ASSERT_TRUE(ptytest::WriteAll(line_.master, "C"));
    ASSERT_TRUE(ptytest::ReadUntil(line_.master, kAnyKey, 10000, seen)) << seen;
    ASSERT_TRUE(ptytest::WriteAll(line_.master, " "));
    ASSERT_TRUE(ptytest::ReadUntil(line_.master, kPrompt, 10000, seen)) << seen;
  }

  // True when the door has ended within timeout_ms.
  bool WaitExit(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      ::usleep(10000);
    }
    return false;
  }

  void ExpectModeRestored() {
    termios now{};
    ASSERT_EQ(::tcgetattr(console_, &now), 0);
    EXPECT_EQ(now.c_lflag, initial_.c_lflag) << "echo, line editing and signal keys";
    EXPECT_EQ(now.c_iflag, initial_.c_iflag);
    EXPECT_EQ(now.c_oflag, initial_.c_oflag);
  }

  void End(Ending ending) {
    switch (ending) {
      case Ending::kTerm: ASSERT_EQ(::kill(pid_, SIGTERM), 0); break;
      case Ending::kHup: ASSERT_EQ(::kill(pid_, SIGHUP), 0); break;
      case Ending::kHangUp: ptytest::CloseFd(line_.master); break;
    }
  }

  ptytest::ScratchDir scratch_;
  ptytest::TerminalPair line_;
  std::unique_ptr<ptytest::StalledReader> stall_;
  int console_ = -1;
  pid_t pid_ = -1;
  termios initial_{};
};

std::string EndingName(Ending ending) {
  switch (ending) {
    case Ending::kTerm: return "Sigterm";
    case Ending::kHup: return "Sighup";
    case Ending::kHangUp: return "CallerHangsUp";
  }
  return "Unknown";
}
void PrintTo(Ending ending, std::ostream* os) { *os << EndingName(ending); }

// Each ending: SIGTERM, SIGHUP, the caller's hang-up.
class StalledConsoleEndingTest : public StalledConsoleTest,
                                 public ::testing::WithParamInterface<Ending> {};

TEST_P(StalledConsoleEndingTest, TheCallerIsServedAndTheTerminalIsGivenBackWhenItReadsAgain) {
  StartStalled();
  CallerReadsAListing();
  std::string seen;
  ASSERT_TRUE(ptytest::WriteAll(line_.master, "07"));
  EXPECT_TRUE(ptytest::ReadUntil(line_.master, "07", 5000, seen)) << "no echo: " << seen;
  End(GetParam());
  // The terminal's reader comes back while the door is ending.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string shown = ReadAgain();
  ASSERT_TRUE(WaitExit(10000)) << "the door did not end";
  ExpectModeRestored();
  const std::size_t entered = shown.rfind(kEnterScreen);
  const std::string after = shown.substr(entered == std::string::npos ? 0 : entered);
  EXPECT_NE(after.find(kLeaveScreen), std::string::npos) << "the alternate screen was not left";
  EXPECT_NE(after.find(kWrapOn), std::string::npos) << "wrap was not turned on again";
}

TEST_P(StalledConsoleEndingTest, ATerminalThatNeverReadsAgainHoldsNoEnding) {
  StartStalled();
  CallerReadsAListing();
  End(GetParam());
  ASSERT_TRUE(WaitExit(10000)) << "the door did not end";
  ExpectModeRestored();
}

INSTANTIATE_TEST_SUITE_P(Endings, StalledConsoleEndingTest,
                         ::testing::Values(Ending::kTerm, Ending::kHup, Ending::kHangUp),
                         [](const ::testing::TestParamInfo<Ending>& param) {
                           return EndingName(param.param);
                         });

TEST_F(StalledConsoleTest, TheScreenIsDrawnOnceTheTerminalReadsAgain) {
  StartStalled();
  CallerReadsAListing();
  std::string seen;
  ASSERT_TRUE(ptytest::WriteAll(line_.master, "?\r"));
  ASSERT_TRUE(ptytest::ReadUntil(line_.master, kPrompt, 10000, seen)) << seen;
  // The reader is back while the door waits for the caller: the drawing
  // since the screen's last start comes to show the help and the status line.
  std::string shown = ReadAgain();
  std::string after;
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  for (;;) {
    const std::size_t entered = shown.rfind(kEnterScreen);
    after = entered == std::string::npos ? "" : shown.substr(entered);
    const bool whole = after.find("MM/DD") != std::string::npos && after.find("JOHN SMITH") != std::string::npos;
    if (whole || Clock::now() > deadline) break;
    ptytest::ReadUntil(console_, "\x01", 100, shown);
  }
  EXPECT_NE(after.find("MM/DD"), std::string::npos) << "the help: " << after;
  EXPECT_NE(after.find("JOHN SMITH"), std::string::npos) << "the status line: " << after;
  // Still the caller's door: a key is echoed, and the end gives the terminal back.
  ASSERT_TRUE(ptytest::WriteAll(line_.master, "1"));
  EXPECT_TRUE(ptytest::ReadUntil(line_.master, kPrompt + "1", 5000, seen)) << seen;
  End(Ending::kTerm);
  shown = ptytest::Drain(console_);
  ASSERT_TRUE(WaitExit(10000));
  ExpectModeRestored();
  EXPECT_NE(shown.find(kLeaveScreen), std::string::npos) << shown;
}

}  // namespace
