// The local console drawn on a real terminal that stopped reading for a
// while: once it reads again, it is given the whole screen as it is now.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "device/console.h"
#include "device/console_state.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "tools/testing/stall.h"

namespace {

// Row i of the scrolled text: 70 times one letter.
std::string Row(int i) { return std::string(70, static_cast<char>('a' + i % 26)); }

TEST(ConsoleOnAStalledTerminalTest, TheWholeScreenIsDrawnOnceTheTerminalReadsAgain) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  int go[2], ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);
  // Nobody reads the terminal: it is full before the console draws.
  ptytest::StalledReader stall(name);
  ASSERT_TRUE(stall.stalled());
  constexpr int kRows = 150;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    platform::posix::ConsoleRecheck();
    device::ResetConsole();  // no caller: a local session
    for (int i = 0; i < kRows; ++i) {  // every row changes at every drawing
      device::SendText(Row(i) + "\r\n");
      device::ConsoleRefresh();
      platform::Idle(0);
    }
    char c;
    if (::write(ready[1], "r", 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(2);
    for (int i = 0; i < 50; ++i) {  // the waits between polls draw the console
      device::ConsoleRefresh();
      platform::Idle(20);
    }
    platform::Shutdown();
    ::_exit(0);
  }
  pollfd written{ready[0], POLLIN, 0};
  EXPECT_EQ(::poll(&written, 1, 10000), 1) << "the console is held by the terminal";
  stall.Release();
  std::string shown = ptytest::Drain(master);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  int status = -1;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    shown += ptytest::Drain(master);
    ended = ::waitpid(child, &status, WNOHANG) == child;
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  shown += ptytest::Drain(master);
  ASSERT_TRUE(ended) << "held by the terminal";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The last start of the screen is a whole drawing holding every row
  // that the screen shows now, the oldest one included.
  const std::size_t start = shown.rfind("\x1b[?1049h\x1b[?7l");
  ASSERT_NE(start, std::string::npos);
  const std::string last = shown.substr(start);
  EXPECT_NE(last.find("\x1b[2J"), std::string::npos) << "not a whole drawing";
  EXPECT_LT(last.size(), 32u * 1024) << "the stale drawings were not dropped";
  for (int i = kRows - 22; i < kRows; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(last.find(Row(i)), std::string::npos);
  }
  for (int fd : {master, slave, go[0], go[1], ready[0], ready[1]}) ::close(fd);
}

}  // namespace
