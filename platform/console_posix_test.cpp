// The sysop's terminal on a pseudo-terminal whose reader has stopped: the
// screen is written without waiting, what the terminal cannot take is
// dropped, and the screen starts afresh once it takes bytes again.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "tools/testing/stall.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kEnterScreen = "\x1b[?1049h\x1b[?7l";
const std::string kLeaveScreen = "\x1b[?1049l";

// A child process whose standard input and output are a pseudo-terminal
// that nobody reads: the test reads the master only when it says so.
class StalledTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256];
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    name_ = name;
    ASSERT_EQ(::tcgetattr(slave_, &initial_), 0);
    ASSERT_EQ(::pipe(go_), 0);
    ASSERT_EQ(::pipe(ready_), 0);
  }
  void TearDown() override {
    stall_.reset();
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    for (int fd : {master_, slave_, go_[0], go_[1], ready_[0], ready_[1]}) ::close(fd);
  }

  // Runs body in the child with the terminal full; its result is the exit status.
  template <typename Body>
  void Start(Body body) {
    stall_ = std::make_unique<ptytest::StalledReader>(name_);
    ASSERT_TRUE(stall_->stalled());
    std::fflush(nullptr);
    child_ = ::fork();
    if (child_ == 0) {
      ::dup2(slave_, 0);
      ::dup2(slave_, 1);
      platform::posix::ConsoleRecheck();
      int code = 99;
      try {
        code = body();
      } catch (...) {
        code = 98;
      }
      ::_exit(code);
    }
  }
  // In the child: done with the stalled terminal; waits until the test
  // has read it again.
  bool WaitForReader() const {
    char c;
    return ::write(ready_[1], "r", 1) == 1 && ::read(go_[0], &c, 1) == 1;
  }
  // Once the child is done with the stalled terminal, its reader is back:
  // drains it and tells the child.
  std::string ReadAgain() {
    pollfd ready{ready_[0], POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 10000), 1) << "the child is held by the terminal";
    stall_->Release();
    std::string shown = ptytest::Drain(master_);
    EXPECT_EQ(::write(go_[1], "g", 1), 1);
    return shown;
  }
  // The child's exit status, or 100 + its signal; -1 when it is still
  // running after timeout_ms (it is held by the terminal).
  int WaitChild(int timeout_ms, std::string* shown = nullptr) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < deadline) {
      if (shown != nullptr) *shown += ptytest::Drain(master_);
      int status = 0;
      if (::waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        if (shown != nullptr) *shown += ptytest::Drain(master_);
        return WIFSIGNALED(status) ? 100 + WTERMSIG(status) : WEXITSTATUS(status);
      }
      ::usleep(10000);
    }
    return -1;
  }
  bool ModeRestored() const {
    termios now{};
    return ::tcgetattr(slave_, &now) == 0 && now.c_lflag == initial_.c_lflag &&
           now.c_iflag == initial_.c_iflag && now.c_oflag == initial_.c_oflag;
  }

  int master_ = -1, slave_ = -1;
  std::string name_;
  termios initial_{};
  int go_[2] = {-1, -1};
  int ready_[2] = {-1, -1};
  std::unique_ptr<ptytest::StalledReader> stall_;
  pid_t child_ = -1;
};

TEST_F(StalledTerminalTest, WhatTheTerminalCannotTakeIsDroppedAndTheScreenStartsAfresh) {
  Start([this] {
    const std::string piece = std::string(999, 'd') + "\n";
    for (int i = 0; i < 300; ++i) {  // 300 KB: far more than is kept
      platform::ConsoleWrite(piece);
      platform::Idle(0);
    }
    if (platform::ConsoleTakeRedraw()) return 1;  // nothing can be drawn yet
    if (!WaitForReader()) return 2;  // the reader is back
    bool redraw = false;
    for (int i = 0; i < 100 && !redraw; ++i) {
      platform::Idle(20);
      redraw = platform::ConsoleTakeRedraw();
    }
    if (!redraw) return 3;
    if (platform::ConsoleTakeRedraw()) return 4;  // once
    platform::ConsoleWrite("WHOLE SCREEN");
    platform::Shutdown();
    return 0;
  });
  std::string shown = ReadAgain();
  ASSERT_EQ(WaitChild(10000, &shown), 0);
  EXPECT_TRUE(ModeRestored());
  std::size_t dropped = 0;
  for (const char c : shown) dropped += c == 'd';
  EXPECT_LT(dropped, 300u * 999u);
  // The alternate screen is set up again (a cancel first when a sequence
  // was cut), then the new drawing, then the way out.
  const std::size_t again = shown.rfind(kEnterScreen + "WHOLE SCREEN");
  ASSERT_NE(again, std::string::npos) << shown.substr(shown.size() > 200 ? shown.size() - 200 : 0);
  EXPECT_NE(shown.find(kLeaveScreen, again), std::string::npos);
}

// Each ending of the program with the terminal still full.
struct Ending {
  const char* name;
  int (*end)();
  int status;
};
const Ending kEndings[] = {
    {"Shutdown", [] { platform::Shutdown(); return 0; }, 0},
    {"Exit", [] { std::exit(0); return 1; }, 0},
    {"FatalSignal", [] { std::abort(); return 1; }, 100 + SIGABRT},
};

void PrintTo(const Ending& ending, std::ostream* os) { *os << ending.name; }

class StalledTerminalEndingTest : public StalledTerminalTest,
                                  public ::testing::WithParamInterface<Ending> {};

TEST_P(StalledTerminalEndingTest, GivesTheModeBackWithoutWaitingForTheTerminal) {
  const Ending ending = GetParam();
  Start([ending] {
    platform::ConsoleWrite(std::string(8000, 's'));  // more than the terminal has room for
    platform::Idle(0);
    return ending.end();
  });
  EXPECT_EQ(WaitChild(10000), ending.status) << "held by the terminal";
  EXPECT_TRUE(ModeRestored());
}

INSTANTIATE_TEST_SUITE_P(Endings, StalledTerminalEndingTest, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
