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
#include <cstring>
#include <memory>
#include <string>

#include "platform/line.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace platform {
namespace {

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

volatile std::sig_atomic_t g_stdin_raw = 0;  // standard input's mode is changed
termios g_stdin_saved{};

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

// A line on descriptors: output queued and written in batches, input read
// without waiting, the far side's hang-up seen by poll. Registered with the
// idle wait while open.
class FdLine : public Line, public posix::WaitSource {
 public:
  FdLine(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) { posix::Register(this); }
  ~FdLine() override { posix::Unregister(this); }
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  int Read(unsigned char* buf, int max) override {
    if (gone_) return -1;
    // What was sent goes out before the program looks for an answer.
    if (!out_.empty() && !FlushOut(kStallMs)) return -1;
    if (max <= 0) return 0;
    if (!ReadyToRead()) return gone_ ? -1 : 0;
    const ssize_t n = ::read(in_fd_, buf, static_cast<std::size_t>(max));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    Lost();  // end of file, EIO, ECONNRESET
    return -1;
  }

  bool Write(const unsigned char* bytes, int count) override {
    if (gone_) return false;
    if (count > 0) out_.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    if (out_.size() > kWriteBatch) return FlushOut(kStallMs);
    return true;
  }

  bool Carrier() override {
    if (gone_ || posix::EndFlag()) return false;
    // The line is looked at at most once a millisecond.
    const std::int64_t now = MonotonicMs();
    if (now == carrier_read_ms_) return carrier_;
    carrier_read_ms_ = now;
    carrier_ = LookForCarrier();
    return carrier_;
  }

  void Close() override {
    if (!gone_) FlushOut(kCloseStallMs);
  }

  // The idle wait: pending bytes out first, then a wait for the caller's.
  void BeforeWait() override {
    if (!gone_ && !out_.empty()) FlushOut(kStallMs);
  }
  int WaitFd() override { return gone_ ? -1 : in_fd_; }
  void Ready(short revents) override {
    // A hang-up with bytes still waiting is left to the reader, which
    // takes them and then finds the end.
    if ((revents & (POLLERR | POLLNVAL)) || ((revents & POLLHUP) && !(revents & POLLIN))) Lost();
  }

 protected:
  // True when a read will not wait; false (and the line maybe gone) else.
  virtual bool ReadyToRead() { return true; }
  // The far side's presence, looked at now.
  virtual bool LookForCarrier() {
    // No modem lines: present until the far side hangs up or fails.
    pollfd p[2] = {{in_fd_, POLLIN, 0}, {out_fd_, POLLOUT, 0}};
    const int count = out_fd_ != in_fd_ ? 2 : 1;
    if (::poll(p, static_cast<nfds_t>(count), 0) > 0) {
      const short in = p[0].revents;
      const short out = count == 2 ? p[1].revents : 0;
      if ((in & (POLLERR | POLLNVAL)) || ((in & POLLHUP) && !(in & POLLIN)) ||
          (out & (POLLERR | POLLHUP | POLLNVAL))) {
        Lost();
      }
    }
    return !gone_;
  }

  void Lost() {
    gone_ = true;
    out_.clear();
  }

  // Writes the pending bytes, waiting in poll while the far side (or CTS)
  // holds them back. False once the line is gone: an error, a request to
  // end, or stall_ms without a single byte taken.
  bool FlushOut(int stall_ms) {
    const WriteTick tick(blocking_out_);
    std::size_t done = 0;
    std::int64_t progress_ms = MonotonicMs();
    while (done < out_.size() && !gone_) {
      const ssize_t n = ::write(out_fd_, out_.data() + done, out_.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        progress_ms = MonotonicMs();
        continue;
      }
      const int err = n < 0 ? errno : EIO;
      const bool in_time = !posix::EndFlag() && MonotonicMs() - progress_ms < stall_ms;
      if (err == EINTR && in_time) continue;
      if (err == EAGAIN && in_time) {
        pollfd p[2] = {{out_fd_, POLLOUT, 0}, {posix::WakeFd(), POLLIN, 0}};
        ::poll(p, posix::WakeFd() >= 0 ? 2 : 1, 1000);
        if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) Lost();
        continue;
      }
      Lost();  // EPIPE, EIO, ECONNRESET, a stall or the end
    }
    out_.clear();
    return !gone_;
  }

  int in_fd_;
  int out_fd_;
  bool gone_ = false;
  bool blocking_out_ = false;  // out_fd blocks (standard output, shared with the BBS)
  std::string out_;            // bytes not yet written
  std::int64_t carrier_read_ms_ = -1;
  bool carrier_ = true;
};

// Standard input and output: what most Linux BBS packages hand a door.
class StdioLine final : public FdLine {
 public:
  StdioLine() : FdLine(0, 1) {
    ConsoleDetach();  // the caller is on the terminal's descriptors
    termios t{};
    if (::isatty(0) == 1 && ::tcgetattr(0, &t) == 0) {
      g_stdin_saved = t;
      MakeRaw(t);
      if (::tcsetattr(0, TCSANOW, &t) == 0) g_stdin_raw = 1;
      posix::RestoreAtExit();
    }
    blocking_out_ = (::fcntl(1, F_GETFL) & O_NONBLOCK) == 0;
  }

  void Close() override {
    FdLine::Close();
    posix::LineRestoreFromSignal();
  }

 protected:
  // Standard input is shared with the BBS and stays blocking: look first.
  bool ReadyToRead() override {
    pollfd p{in_fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (!(p.revents & POLLIN) || (p.revents & (POLLERR | POLLNVAL))) {
      Lost();  // hung up, nothing left to read
      return false;
    }
    return true;
  }
};

// A tty device: a serial port, a USB adapter, a modem emulator's
// pseudo-terminal. DCD is the carrier where the device has modem lines.
class DeviceLine final : public FdLine {
 public:
  explicit DeviceLine(int fd) : FdLine(fd, fd) {
    int status = 0;
    modem_lines_ = ::ioctl(fd, TIOCMGET, &status) == 0;
  }

  bool HasSpeed() const override { return true; }

  bool SetSpeed(long bits_per_second, std::string& failure) override {
    for (const SpeedCode& s : kSpeedCodes) {
      if (s.bits_per_second != bits_per_second) continue;
      termios t{};
      if (::tcgetattr(in_fd_, &t) == 0 && ::cfsetspeed(&t, s.code) == 0 && ::tcsetattr(in_fd_, TCSANOW, &t) == 0) {
        return true;
      }
      break;
    }
    failure = "speed " + std::to_string(bits_per_second) + " refused by the caller's tty";
    return false;
  }

  bool Ring() override {
    int status = 0;
    return modem_lines_ && ::ioctl(in_fd_, TIOCMGET, &status) == 0 && (status & TIOCM_RI) != 0;
  }

  void SetDtr(bool on) override { SetModemBit(TIOCM_DTR, on); }
  void SetRts(bool on) override { SetModemBit(TIOCM_RTS, on); }

  void Close() override {
    FdLine::Close();
    ::close(in_fd_);  // HUPCL is off: DTR stays up
  }

 protected:
  bool LookForCarrier() override {
    if (!modem_lines_) return FdLine::LookForCarrier();
    int status = 0;
    if (::ioctl(in_fd_, TIOCMGET, &status) != 0) {
      Lost();
      return false;
    }
    return (status & TIOCM_CD) != 0;
  }

 private:
  void SetModemBit(int bit, bool on) { ::ioctl(in_fd_, on ? TIOCMBIS : TIOCMBIC, &bit); }

  bool modem_lines_ = false;
};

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

// Sets a tty up as the caller's line: raw 8N1, hardware flow control, DCD
// watched rather than obeyed, no hang-up at close, DTR and RTS up.
bool SetUpDevice(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  MakeRaw(t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | HUPCL);
  t.c_cflag |= CS8 | CREAD | CLOCAL | CRTSCTS;
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
  int bits = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIS, &bits);
  return true;
}

std::unique_ptr<Line> OpenStdio(std::string& failure) {
  if (::fcntl(0, F_GETFL) < 0 || ::fcntl(1, F_GETFL) < 0) {
    failure = "standard input or output is not open";
    return nullptr;
  }
  return std::make_unique<StdioLine>();
}

std::unique_ptr<Line> OpenDevice(const std::string& path, std::string& failure) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    failure = path + ": " + std::strerror(errno);
    return nullptr;
  }
  const char* refused = nullptr;
  if (::isatty(fd) != 1) {
    refused = "not a tty device";
  } else if (IsOwnTerminal(fd)) {
    refused = "the door's own terminal";
  } else if (!SetUpDevice(fd)) {
    refused = "its mode cannot be set";
  }
  if (refused != nullptr) {
    ::close(fd);
    failure = path + ": " + refused;
    return nullptr;
  }
  return std::make_unique<DeviceLine>(fd);
}

}  // namespace

namespace posix {

void LineRestoreFromSignal() {
  if (g_stdin_raw) {
    ::tcsetattr(0, TCSANOW, &g_stdin_saved);
    g_stdin_raw = 0;
  }
}

}  // namespace posix

bool DefaultLine(int com) { return com == 1 || com == 2; }

std::unique_ptr<Line> OpenLineBackend(int, const std::string& spec, std::string& failure) {
  if (spec.empty() || spec == "-") return OpenStdio(failure);
  return OpenDevice(spec, failure);
}

}  // namespace platform
