// The caller's line: standard input and output (what Linux BBS packages
// hand a door), or a tty device named by VELM_COMn (a serial port, a USB
// adapter, a modem emulator's pseudo-terminal).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace platform {
namespace {

enum class Backend { kNone, kStdio, kDevice };

constexpr std::size_t kWriteBatch = 4096;  // pending bytes that force a write
constexpr int kStallMs = 60000;            // no byte taken this long: the line is gone
constexpr int kCloseStallMs = 5000;        // the same while closing

struct SpeedCode {
  long bits_per_second;
  speed_t code;
};
constexpr std::array<SpeedCode, 11> kSpeedCodes = {{{300, B300},
                                                     {600, B600},
                                                     {1200, B1200},
                                                     {2400, B2400},
                                                     {4800, B4800},
                                                     {9600, B9600},
                                                     {19200, B19200},
                                                     {38400, B38400},
                                                     {57600, B57600},
                                                     {115200, B115200},
                                                     {230400, B230400}}};

struct LineState {
  Backend backend = Backend::kNone;
  std::string name;  // the device's path, for LineFailure
  int in_fd = -1;
  int out_fd = -1;
  bool gone = false;
  bool modem_lines = false;  // TIOCMGET works: DCD is the carrier
  bool blocking_out = false; // out_fd blocks (standard output, shared with the BBS)
  std::string out;           // bytes not yet written
  std::int64_t carrier_read_ms = -1;
  bool carrier = true;
};

LineState g_line;
volatile std::sig_atomic_t g_stdin_raw = 0;  // standard input's mode is changed
termios g_stdin_saved{};

std::string VariableFor(int com) { return "VELM_COM" + std::to_string(com); }

// Names given by LineName over the environment, and why the last open failed.
std::array<std::string, 5> g_names;
std::string g_failure;

std::string NameOf(int com) {
  if (com >= 0 && com < static_cast<int>(g_names.size()) && !g_names[static_cast<std::size_t>(com)].empty()) {
    return g_names[static_cast<std::size_t>(com)];
  }
  return GetEnv(VariableFor(com).c_str());
}

int Failed(std::string why) {
  g_failure = std::move(why);
  return 1;
}

// Raw mode for the caller's tty: no echo, no line editing, no signal keys,
// no translation either way.
void MakeRaw(termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                       IXON | IXOFF);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

int OpenStdio() {
  if (::fcntl(0, F_GETFL) < 0 || ::fcntl(1, F_GETFL) < 0) {
    return Failed("standard input or output is not open");
  }
  ConsoleDetach();  // the caller is on the terminal's descriptors
  termios t{};
  if (::isatty(0) == 1 && ::tcgetattr(0, &t) == 0) {
    g_stdin_saved = t;
    MakeRaw(t);
    if (::tcsetattr(0, TCSANOW, &t) == 0) g_stdin_raw = 1;
    posix::RestoreAtExit();
  }
  g_line = LineState{};
  g_line.backend = Backend::kStdio;
  g_line.in_fd = 0;
  g_line.out_fd = 1;
  g_line.blocking_out = (::fcntl(1, F_GETFL) & O_NONBLOCK) == 0;
  return 0;
}

// True when fd is the terminal of standard input or output: named as a
// device it would be read by the line and the console at once.
bool IsOwnTerminal(int fd) {
  struct stat line {};
  if (::fstat(fd, &line) != 0) return false;
  for (int own : {0, 1}) {
    struct stat st {};
    if (::isatty(own) == 1 && ::fstat(own, &st) == 0 && st.st_rdev == line.st_rdev) return true;
  }
  return false;
}

int OpenDevice(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return Failed(path + ": " + (errno == ENOENT || errno == ENXIO || errno == ENODEV
                                     ? std::string("no such device")
                                     : std::string(std::strerror(errno))));
  }
  termios t{};
  if (::isatty(fd) != 1 || ::tcgetattr(fd, &t) != 0) {
    ::close(fd);
    return Failed(path + ": not a tty");
  }
  if (IsOwnTerminal(fd)) {
    ::close(fd);
    return Failed(path + ": the door's own terminal");
  }
  MakeRaw(t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | HUPCL);
  t.c_cflag |= CS8 | CREAD | CLOCAL | CRTSCTS;  // DCD is watched, not obeyed
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    ::close(fd);
    return Failed(path + ": " + std::strerror(errno));
  }
  int bits = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIS, &bits);
  int status = 0;
  g_line = LineState{};
  g_line.modem_lines = ::ioctl(fd, TIOCMGET, &status) == 0;
  g_line.backend = Backend::kDevice;
  g_line.name = path;
  g_line.in_fd = fd;
  g_line.out_fd = fd;
  return 0;
}

// A descriptor the BBS handed over open (a pseudo-terminal or a socket).
// A terminal is put in raw mode like standard input; when it is the door's
// own terminal the sysop's screen is not drawn there.
int OpenDescriptor(const std::string& number) {
  char* end = nullptr;
  const long fd = std::strtol(number.c_str(), &end, 10);
  if (number.empty() || *end != '\0' || fd < 0 || fd > 65535 || ::fcntl(static_cast<int>(fd), F_GETFL) < 0) {
    return Failed("descriptor " + number + " is not open");
  }
  const int d = static_cast<int>(fd);
  g_line = LineState{};
  termios t{};
  if (::isatty(d) == 1 && ::tcgetattr(d, &t) == 0) {
    if (IsOwnTerminal(d)) ConsoleDetach();
    MakeRaw(t);
    ::tcsetattr(d, TCSANOW, &t);
  }
  ::fcntl(d, F_SETFD, FD_CLOEXEC);
  g_line.backend = Backend::kStdio;
  g_line.in_fd = d;
  g_line.out_fd = d;
  g_line.blocking_out = (::fcntl(d, F_GETFL) & O_NONBLOCK) == 0;
  return 0;
}

// Standard output is the BBS's descriptor and stays blocking (its mode is
// shared with the BBS); while a write to it waits, a tick each second
// interrupts it, so a caller who stops reading cannot hold it for good.
class WriteTick {
 public:
  explicit WriteTick(bool blocking) : armed_(blocking) {
    if (!armed_) return;
    const itimerval every_second{{1, 0}, {1, 0}};
    ::setitimer(ITIMER_REAL, &every_second, nullptr);
  }
  ~WriteTick() {
    if (!armed_) return;
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
  }
  WriteTick(const WriteTick&) = delete;
  WriteTick& operator=(const WriteTick&) = delete;

 private:
  bool armed_;
};

// Writes the pending bytes, waiting in poll while the far side (or CTS)
// holds them back. False once the line is gone: an error, a request to
// end, or stall_ms without a single byte taken.
bool FlushOut(int stall_ms) {
  const WriteTick tick(g_line.blocking_out);
  std::size_t done = 0;
  std::int64_t progress_ms = MonotonicMs();
  while (done < g_line.out.size() && !g_line.gone) {
    ssize_t n = ::write(g_line.out_fd, g_line.out.data() + done, g_line.out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      progress_ms = MonotonicMs();
      continue;
    }
    int err = n < 0 ? errno : EIO;
    if (err == EINTR && !posix::EndFlag() && MonotonicMs() - progress_ms < stall_ms) continue;
    if (err == EAGAIN && !posix::EndFlag() && MonotonicMs() - progress_ms < stall_ms) {
      pollfd p[2] = {{g_line.out_fd, POLLOUT, 0}, {posix::WakeFd(), POLLIN, 0}};
      ::poll(p, posix::WakeFd() >= 0 ? 2 : 1, 1000);
      if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) posix::LineLost();
      continue;
    }
    posix::LineLost();  // EPIPE, EIO, ECONNRESET, a stall or the end
  }
  if (g_line.gone) {
    g_line.out.clear();
    return false;
  }
  g_line.out.clear();
  return true;
}

bool IsOpen() { return g_line.backend != Backend::kNone; }

}  // namespace

namespace posix {

int LinePollFd() { return IsOpen() && !g_line.gone ? g_line.in_fd : -1; }

void LineFlush() {
  if (IsOpen() && !g_line.gone && !g_line.out.empty()) FlushOut(kStallMs);
}

void LineLost() {
  g_line.gone = true;
  g_line.out.clear();
}

void LineRestoreFromSignal() {
  if (g_stdin_raw) {
    ::tcsetattr(0, TCSANOW, &g_stdin_saved);
    g_stdin_raw = 0;
  }
}

}  // namespace posix

bool LineConfigured(int com) {
  if (com == 1 || com == 2) return true;
  if (com == 0 || com == 3 || com == 4) return !NameOf(com).empty();
  return false;
}

void LineName(int com, std::string_view spec) {
  if (com < 0 || com >= static_cast<int>(g_names.size())) return;
  g_names[static_cast<std::size_t>(com)] = std::string(spec);
}

std::string LineFailure() { return g_failure; }

int LineOpen(int com) {
  if (!LineConfigured(com)) return Failed("COM" + std::to_string(com) + ": no line configured");
  LineClose();
  g_failure.clear();
  std::string name = NameOf(com);
  if (name.empty() || name == "-") return OpenStdio();
  if (name.rfind("fd:", 0) == 0) return OpenDescriptor(name.substr(3));
  return OpenDevice(name);
}

bool LineHasSpeed() { return g_line.backend == Backend::kDevice; }

int LineSetSpeed(long bits_per_second) {
  if (g_line.backend == Backend::kStdio) return 0;
  if (g_line.backend != Backend::kDevice) return Failed("no line is open");
  const std::string refused = "speed " + std::to_string(bits_per_second) + " refused by " + g_line.name;
  for (const SpeedCode& s : kSpeedCodes) {
    if (s.bits_per_second != bits_per_second) continue;
    termios t{};
    if (::tcgetattr(g_line.in_fd, &t) != 0 || ::cfsetspeed(&t, s.code) != 0) return Failed(refused);
    return ::tcsetattr(g_line.in_fd, TCSANOW, &t) == 0 ? 0 : Failed(refused);
  }
  return Failed(refused);
}

void LineClose() {
  if (!IsOpen()) return;
  if (!g_line.gone) FlushOut(kCloseStallMs);
  if (g_line.backend == Backend::kDevice) {
    ::close(g_line.in_fd);  // HUPCL is off: DTR stays up
  } else {
    posix::LineRestoreFromSignal();
  }
  g_line = LineState{};
}

int LineRead(unsigned char* buf, int max) {
  if (!IsOpen() || g_line.gone) return -1;
  // What was sent goes out before the program looks for an answer.
  if (!g_line.out.empty() && !FlushOut(kStallMs)) return -1;
  if (max <= 0) return 0;
  if (g_line.backend == Backend::kStdio) {
    // Standard input is shared with the BBS and stays blocking: look first.
    pollfd p{g_line.in_fd, POLLIN, 0};
    int rc = ::poll(&p, 1, 0);
    if (rc <= 0) return 0;
    if (p.revents & (POLLERR | POLLNVAL)) {
      posix::LineLost();
      return -1;
    }
    if (!(p.revents & POLLIN)) {
      posix::LineLost();  // hung up, nothing left to read
      return -1;
    }
  }
  ssize_t n = ::read(g_line.in_fd, buf, static_cast<std::size_t>(max));
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  posix::LineLost();  // end of file, EIO, ECONNRESET
  return -1;
}

bool LineWrite(const unsigned char* bytes, int count) {
  if (!IsOpen() || g_line.gone) return false;
  if (count > 0) g_line.out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
  if (g_line.out.size() > kWriteBatch) return FlushOut(kStallMs);
  return true;
}

bool LineCarrier() {
  if (!IsOpen() || g_line.gone || posix::EndFlag()) return false;
  // The line is looked at at most once a millisecond.
  std::int64_t now = MonotonicMs();
  if (now == g_line.carrier_read_ms) return g_line.carrier;
  g_line.carrier_read_ms = now;
  if (g_line.modem_lines) {
    int status = 0;
    if (::ioctl(g_line.in_fd, TIOCMGET, &status) != 0) {
      posix::LineLost();
      return false;
    }
    g_line.carrier = (status & TIOCM_CD) != 0;
    return g_line.carrier;
  }
  // No modem lines: present until the far side hangs up or fails.
  pollfd p[2] = {{g_line.in_fd, POLLIN, 0}, {g_line.out_fd, POLLOUT, 0}};
  int count = g_line.out_fd != g_line.in_fd ? 2 : 1;
  if (::poll(p, static_cast<nfds_t>(count), 0) > 0) {
    short in = p[0].revents;
    short out = count == 2 ? p[1].revents : 0;
    if ((in & (POLLERR | POLLNVAL)) || ((in & POLLHUP) && !(in & POLLIN)) ||
        (out & (POLLERR | POLLHUP | POLLNVAL))) {
      posix::LineLost();
    }
  }
  g_line.carrier = !g_line.gone;
  return g_line.carrier;
}

bool LineRing() {
  int status = 0;
  return g_line.backend == Backend::kDevice && g_line.modem_lines &&
         ::ioctl(g_line.in_fd, TIOCMGET, &status) == 0 && (status & TIOCM_RI) != 0;
}

void LineSetDtr(bool on) {
  if (g_line.backend != Backend::kDevice) return;
  int bits = TIOCM_DTR;
  ::ioctl(g_line.in_fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

void LineSetRts(bool on) {
  if (g_line.backend != Backend::kDevice) return;
  int bits = TIOCM_RTS;
  ::ioctl(g_line.in_fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

}  // namespace platform
