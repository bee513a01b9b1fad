// The sysop's terminal: standard input and output when both are a terminal
// and the caller is not on them. Nothing is done to it until the first
// screen bytes are written, so a caller on standard input and output never
// sees raw mode or the alternate screen.
//
// A terminal that stops reading (a paused emulator, Scroll Lock, a frozen
// ssh session) never holds the program: the screen is written without
// waiting, what the terminal cannot take is kept up to a limit and then
// dropped, and the whole screen is drawn again once it takes bytes again.
// The bytes that give the terminal back at the end wait for it a bounded
// time; its mode is given back first, whatever happens to them.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
// Cancels a control sequence that the terminal got only the start of.
constexpr char kCancel = '\x18';
constexpr char kCancelAndLeave[] = "\x18\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
constexpr std::size_t kFlushAt = 16 * 1024;        // queued bytes that are written at once
constexpr std::size_t kBacklogLimit = 64 * 1024;   // bytes kept for a terminal that takes none
constexpr int kGiveBackMs = 1000;  // the end's bytes wait this long for the terminal
constexpr int kSignalGiveBackMs = 1000;

bool g_checked = false;
bool g_attached = false;
bool g_suspended = false;
volatile std::sig_atomic_t g_raw = 0;  // raw mode and alternate screen are on
bool g_drawn = false;  // bytes of the alternate screen have reached the terminal
termios g_saved{};                     // the terminal's mode before raw mode
bool g_mode_saved = false;             // g_saved holds the mode found at the start
volatile std::sig_atomic_t g_redraw = 0;  // set by SIGCONT and SIGWINCH
// The terminal opened anew for writing, non-blocking in its own open file
// description (standard output's is shared with the BBS); -1: standard
// output, made non-blocking for each write.
volatile std::sig_atomic_t g_writer = -1;
std::string g_out;  // bytes the terminal has not taken yet
// The terminal got only the start of a write: it may be inside a control
// sequence until the rest (or a cancel) reaches it.
volatile std::sig_atomic_t g_cut = 0;
bool g_dropped = false;   // bytes were dropped: the screen is drawn anew
bool g_given_back = true;  // the last leaving sequence reached the terminal
// When a read of the terminal last found nothing. Output loops look for a
// key between every two lines; within the same millisecond the answer is
// taken as unchanged, and the wait between polls always looks again.
std::int64_t g_empty_read_ms = -1;

// The terminal behind standard output opened once more for writing, or -1.
int OpenWriter() {
  struct stat out {};
  if (::fstat(1, &out) != 0 || !S_ISCHR(out.st_mode)) return -1;
  for (const char* name : {"/proc/self/fd/1", static_cast<const char*>(::ttyname(1))}) {
    if (name == nullptr) continue;
    const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == out.st_rdev) return fd;
    ::close(fd);
  }
  return -1;
}

void CloseWriter() {
  if (g_writer >= 0) ::close(g_writer);
  g_writer = -1;
}

void Check() {
  if (g_checked) return;
  g_checked = true;
  g_attached = ::isatty(0) == 1 && ::isatty(1) == 1;
  if (g_attached) g_writer = OpenWriter();
}

int WriterFd() { return g_writer >= 0 ? g_writer : 1; }

// One write that never waits: the bytes taken (0 when the terminal takes
// none now), or -1 when it has gone. Async-signal-safe.
ssize_t WriteSome(const char* data, std::size_t size) {
  const int fd = WriterFd();
  int restore = -1;
  if (g_writer < 0) {
    const int flags = ::fcntl(1, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0 && ::fcntl(1, F_SETFL, flags | O_NONBLOCK) == 0) {
      restore = flags;
    }
  }
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int err = errno;
  if (restore >= 0) ::fcntl(1, F_SETFL, restore);
  if (n >= 0) return n;
  return err == EAGAIN || err == EWOULDBLOCK ? 0 : -1;
}

// Writes all bytes, waiting for the terminal at most max_ms; false when it
// did not take them all. Async-signal-safe.
bool WriteWithin(const char* data, std::size_t size, int max_ms) {
  const std::int64_t deadline = MonotonicMs() + max_ms;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = WriteSome(data + done, size - done);
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
    if (done == size) break;
    if (n > 0) g_cut = 1;
    const std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) return false;
    pollfd p{WriterFd(), POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 100)));
  }
  g_cut = 0;
  return true;
}

bool Writable() {
  pollfd p{WriterFd(), POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

// Forgets the queued bytes; a cancel takes their place when the terminal
// got only the start of a sequence.
void Discard() {
  g_out.clear();
  if (g_cut) g_out.assign(1, kCancel);
}

// A fresh start of the screen: the alternate screen (perhaps never
// reached), then the whole drawing that the caller of ConsoleTakeRedraw
// sends.
void Resync() {
  Discard();
  g_out += kEnterScreen;
  g_dropped = false;
}

void SetRaw() {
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
  posix::RestoreAtExit();
}

void EnterRaw() {
  SetRaw();
  if (g_raw) g_out.insert(0, kEnterScreen);
}

// Gives the terminal its own mode back at once (TCSANOW never waits for
// output), then sends what is queued and the leaving sequence, waiting for
// the terminal at most max_ms.
void LeaveRaw(int max_ms) {
  if (!g_raw) return;
  ::tcsetattr(0, TCSANOW, &g_saved);
  g_raw = 0;
  const bool screen_queued = !g_out.empty();
  g_out += kLeaveScreen;
  g_given_back = WriteWithin(g_out.data(), g_out.size(), max_ms);
  g_drawn = g_drawn || (g_given_back && screen_queued);
  g_out.clear();
  g_dropped = false;
}

}  // namespace

namespace posix {

int ConsolePollFd() { return g_attached && g_raw ? 0 : -1; }

void ConsoleFlush() {
  if (!g_attached) {
    g_out.clear();
    return;
  }
  if (g_out.empty()) return;
  const ssize_t n = WriteSome(g_out.data(), g_out.size());
  if (n < 0) return ConsoleLost();
  if (n == 0) return;
  g_drawn = g_drawn || g_raw;
  g_out.erase(0, static_cast<std::size_t>(n));
  g_cut = g_out.empty() ? 0 : 1;
}

void ConsoleLost() {
  // Gone or failing: its mode is given back all the same, for a terminal
  // that is still there, and it is not waited for.
  LeaveRaw(0);
  g_attached = false;
  g_out.clear();
}

void ConsoleRestoreFromSignal() {
  if (!g_raw) return;
  ::tcsetattr(0, TCSANOW, &g_saved);
  g_raw = 0;
  const char* bytes = g_cut ? kCancelAndLeave : kCancelAndLeave + 1;
  WriteWithin(bytes, std::strlen(bytes), kSignalGiveBackMs);
}

void ConsoleShutdown() {
  LeaveRaw(kGiveBackMs);
  g_out.clear();
  g_suspended = false;
}

void ConsoleReadAgain() { g_empty_read_ms = -1; }

void ConsoleRedrawFromSignal() { g_redraw = 1; }

void ConsoleRecheck() {
  ConsoleShutdown();
  CloseWriter();
  g_checked = false;
  g_mode_saved = false;
  g_attached = false;
  g_drawn = false;
  g_cut = 0;
  g_given_back = true;
}

}  // namespace posix

bool ConsoleTakeRedraw() {
  bool redraw = false;
  if (g_redraw != 0) {
    g_redraw = 0;
    redraw = true;
    // After a continue the terminal may be back in its own mode.
    if (g_raw && !g_suspended) {
      SetRaw();
      Resync();
    }
  }
  // Bytes were dropped: once the terminal takes bytes again, it gets the
  // whole screen.
  if (g_dropped && g_raw && Writable()) {
    Resync();
    redraw = true;
  }
  return redraw;
}

bool ConsoleAttached() {
  Check();
  return g_attached;
}

void ConsoleWrite(std::string_view bytes) {
  Check();
  if (!g_attached) return;
  if (!g_raw && !g_suspended) EnterRaw();
  if (g_dropped) return;  // the whole screen follows once the terminal takes bytes
  g_out.append(bytes);
  if (g_out.size() < kFlushAt) return;
  posix::ConsoleFlush();
  if (g_out.size() >= kBacklogLimit) {
    Discard();
    g_dropped = true;
  }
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
  LeaveRaw(kGiveBackMs);
  g_suspended = true;
}

void ConsoleResume() {
  if (!g_suspended) return;
  g_suspended = false;
  if (g_attached) EnterRaw();
}

void ConsoleFarewell(std::string_view text) {
  // Not for a terminal that did not take the leaving sequence either.
  if (!g_drawn || g_raw || !g_attached || !g_given_back || text.empty()) return;
  WriteWithin(text.data(), text.size(), kGiveBackMs);
}

void ConsoleDetach() {
  Check();
  // Whatever was queued was meant for a screen that is not there; a screen
  // that never reached the terminal needs no leaving sequence either, so
  // a caller on standard input and output gets none of it.
  Discard();
  if (g_raw && !g_drawn) {
    ::tcsetattr(0, TCSANOW, &g_saved);
    g_raw = 0;
  }
  LeaveRaw(kGiveBackMs);
  g_out.clear();
  CloseWriter();
  g_attached = false;
  g_suspended = false;
}

}  // namespace platform
