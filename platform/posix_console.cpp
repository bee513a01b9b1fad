// The sysop's terminal: standard input and output when both are a terminal
// and the caller is not on them. Nothing is done to it until the first
// screen bytes are written, so a caller on standard input and output never
// sees raw mode or the alternate screen.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace platform {
namespace {

// The alternate screen without automatic wrap, so that a terminal narrower
// than 80 columns cuts rows instead of scrolling under the drawing.
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?7l";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
constexpr std::size_t kFlushAt = 64 * 1024;

bool g_checked = false;
bool g_attached = false;
bool g_suspended = false;
volatile std::sig_atomic_t g_raw = 0;  // raw mode and alternate screen are on
bool g_drawn = false;  // bytes of the alternate screen have reached the terminal
termios g_saved{};                     // the terminal's mode before raw mode
bool g_mode_saved = false;             // g_saved holds the mode found at the start
volatile std::sig_atomic_t g_redraw = 0;  // set by SIGCONT and SIGWINCH
std::string g_out;
// When a read of the terminal last found nothing. Output loops look for a
// key between every two lines; within the same millisecond the answer is
// taken as unchanged, and the wait between polls always looks again.
std::int64_t g_empty_read_ms = -1;

void Check() {
  if (g_checked) return;
  g_checked = true;
  g_attached = ::isatty(0) == 1 && ::isatty(1) == 1;
}

// Writes all bytes to the terminal; false when it has gone.
bool WriteAll(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(1, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      if (posix::EndFlag()) return false;  // a terminal that stopped reading holds no ending
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{1, POLLOUT, 0};
      ::poll(&p, 1, 1000);
    } else {
      return false;
    }
  }
  return true;
}

void EnterRaw() {
  termios now{};
  if (::tcgetattr(0, &now) != 0) {
    g_attached = false;
    return;
  }
  // The mode to give back is the one found at the first start, not what a
  // shell left behind when the screen is taken up again.
  if (!g_mode_saved) {
    g_saved = now;
    g_mode_saved = true;
  }
  termios raw = g_saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                         ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;  // reads never wait
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(0, TCSANOW, &raw);
  g_raw = 1;
  g_out.insert(0, kEnterScreen);
  posix::RestoreAtExit();
}

void LeaveRaw() {
  if (!g_raw) return;
  WriteAll(kLeaveScreen, sizeof kLeaveScreen - 1);
  ::tcsetattr(0, TCSANOW, &g_saved);
  g_raw = 0;
}

}  // namespace

namespace posix {

int ConsolePollFd() { return g_attached && g_raw ? 0 : -1; }

void ConsoleFlush() {
  if (g_out.empty()) return;
  if (g_attached && !WriteAll(g_out.data(), g_out.size())) ConsoleLost();
  g_drawn = g_drawn || g_raw;
  g_out.clear();
}

void ConsoleLost() {
  g_attached = false;
  g_raw = 0;
  g_out.clear();
}

void ConsoleRestoreFromSignal() {
  if (!g_raw) return;
  if (::write(1, kLeaveScreen, sizeof kLeaveScreen - 1) < 0) {
    // Nothing more to do for a terminal that cannot be written.
  }
  ::tcsetattr(0, TCSANOW, &g_saved);
  g_raw = 0;
}

void ConsoleShutdown() {
  if (g_raw) {
    ConsoleFlush();
    LeaveRaw();
  }
  g_out.clear();
  g_suspended = false;
}

void ConsoleReadAgain() { g_empty_read_ms = -1; }

void ConsoleRedrawFromSignal() { g_redraw = 1; }

void ConsoleRecheck() {
  ConsoleShutdown();
  g_checked = false;
  g_mode_saved = false;
  g_attached = false;
}

}  // namespace posix

bool ConsoleTakeRedraw() {
  if (g_redraw == 0) return false;
  g_redraw = 0;
  // After a continue the terminal may be back in its own mode.
  if (g_raw && !g_suspended) {
    g_raw = 0;
    g_out.clear();
    EnterRaw();
  }
  return true;
}

bool ConsoleAttached() {
  Check();
  return g_attached;
}

void ConsoleWrite(std::string_view bytes) {
  Check();
  if (!g_attached) return;
  if (!g_raw && !g_suspended) EnterRaw();
  g_out.append(bytes);
  if (g_out.size() >= kFlushAt) posix::ConsoleFlush();
}

int ConsoleRead(unsigned char* buf, int max) {
  Check();
  if (!g_attached || !g_raw || max <= 0) return 0;
  const std::int64_t now = MonotonicMs();
  if (now == g_empty_read_ms) return 0;
  // Only what is there: a terminal put back in its own mode by a stop and
  // continue would otherwise hold the read until a whole line came.
  pollfd ready{0, POLLIN, 0};
  if (::poll(&ready, 1, 0) != 1) {
    g_empty_read_ms = now;
    return 0;
  }
  ssize_t n = ::read(0, buf, static_cast<std::size_t>(max));
  if (n > 0) return static_cast<int>(n);
  g_empty_read_ms = now;
  if (n < 0 && errno == EIO) posix::ConsoleLost();
  return 0;
}

void ConsoleSuspend() {
  if (!g_raw) return;
  posix::ConsoleFlush();
  LeaveRaw();
  g_suspended = true;
}

void ConsoleResume() {
  if (!g_suspended) return;
  g_suspended = false;
  if (g_attached) EnterRaw();
}

void ConsoleFarewell(std::string_view text) {
  if (!g_drawn || g_raw || !g_attached || text.empty()) return;
  WriteAll(text.data(), text.size());
}

void ConsoleDetach() {
  Check();
  // Whatever was queued was meant for a screen that is not there; a screen
  // that never reached the terminal needs no leaving sequence either, so
  // a caller on standard input and output gets none of it.
  g_out.clear();
  if (g_raw && !g_drawn) {
    ::tcsetattr(0, TCSANOW, &g_saved);
    g_raw = 0;
  }
  LeaveRaw();
  g_attached = false;
  g_suspended = false;
}

}  // namespace platform
