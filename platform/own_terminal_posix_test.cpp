// The door's own terminal is never taken as the caller's line, under any
// name: its device path, /dev/tty, or a name of a descriptor it holds.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace {

// Where the door's own terminal (a pseudo-terminal's slave) is.
enum class Own {
  kStdioAndControlling,  // standard input, output and error, and the controlling terminal
  kControllingOnly,      // the controlling terminal; the standard descriptors are no terminal
  kStdioOnly,            // standard input, output and error, in no session of its own
  kErrorOnly,            // standard error alone
};

struct Row {
  const char* what;
  Own own;
  std::string line;  // VELM_COM1; "@own" the own terminal's path, "@other" another terminal's
  bool refused;
};

// In a child: sets up the own terminal, names the line, opens COM1.
// Exit status: 0 refused, 1 opened, 2 and up a failed set-up.
int OpenInChild(const Row& row, int own_slave, const std::string& own_name,
                const std::string& other_name) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  if (::setsid() < 0) ::_exit(2);
  const bool controlling = row.own == Own::kStdioAndControlling || row.own == Own::kControllingOnly;
  if (controlling && ::ioctl(own_slave, TIOCSCTTY, 0) != 0) ::_exit(3);
  const int null = ::open("/dev/null", O_RDWR);
  const bool stdio = row.own == Own::kStdioAndControlling || row.own == Own::kStdioOnly;
  ::dup2(stdio ? own_slave : null, 0);
  ::dup2(stdio ? own_slave : null, 1);
  ::dup2(stdio || row.own == Own::kErrorOnly ? own_slave : null, 2);
  std::string line = row.line;
  if (line == "@own") line = own_name;
  if (line == "@other") line = other_name;
  ::setenv("VELM_COM1", line.c_str(), 1);
  const int opened = platform::LineOpen(1);
  platform::LineClose();
  ::_exit(opened == 0 ? 1 : 0);
}

TEST(OwnTerminalTest, NoNameOfTheDoorsOwnTerminalIsACallerLine) {
  int own_master = -1, own_slave = -1, other_master = -1, other_slave = -1;
  char own_name[256], other_name[256];
  ASSERT_EQ(::openpty(&own_master, &own_slave, own_name, nullptr, nullptr), 0);
  ASSERT_EQ(::openpty(&other_master, &other_slave, other_name, nullptr, nullptr), 0);
  const Row rows[] = {
      {"/dev/tty on its terminal", Own::kStdioAndControlling, "/dev/tty", true},
      {"the device on its terminal", Own::kStdioAndControlling, "@own", true},
      {"a descriptor's name", Own::kStdioAndControlling, "/proc/self/fd/0", true},
      {"/dev/tty without standard terminals", Own::kControllingOnly, "/dev/tty", true},
      {"the controlling terminal's device", Own::kControllingOnly, "@own", true},
      {"the device of standard input and output", Own::kStdioOnly, "@own", true},
      {"the device of standard error", Own::kErrorOnly, "@own", true},
      {"no controlling terminal: no /dev/tty", Own::kStdioOnly, "/dev/tty", true},
      {"another terminal", Own::kStdioAndControlling, "@other", false},
      {"another terminal, no terminal of its own", Own::kErrorOnly, "@other", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(OpenInChild(row, own_slave, own_name, other_name), row.refused ? 0 : 1);
  }
  for (int fd : {own_master, own_slave, other_master, other_slave}) ::close(fd);
}

}  // namespace
