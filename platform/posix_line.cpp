// The caller's line: standard input and output (what Linux BBS packages
// hand a door), a tty device named by VELM_COMn (a serial port, a USB
// adapter, a modem emulator's pseudo-terminal), or an inherited descriptor
// ("fd:N"): a connected socket or a tty.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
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
#include <string_view>
#include <utility>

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

// What the line's writer serves while the far side holds its bytes back.
LineWaitService g_wait_service = nullptr;
constexpr int kServeEveryMs = 100;  // the sysop's screen is drawn at least this often then

// A line on descriptors: output queued and written in batches, input read
// without waiting, the far side's hang-up seen by poll. Registered with the
// idle wait while open. A descriptor in blocking mode (shared with the BBS)
// is looked at before each read and its writes are ticked out of.
class FdLine : public Line, public posix::WaitSource {
 public:
  FdLine(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
    blocking_in_ = (::fcntl(in_fd, F_GETFL) & O_NONBLOCK) == 0;
    blocking_out_ = (::fcntl(out_fd, F_GETFL) & O_NONBLOCK) == 0;
    posix::Register(this);
  }
  ~FdLine() override { posix::Unregister(this); }
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  int Read(unsigned char* buf, int max) override {
    if (gone_) return -1;
    // What was sent goes out before the program looks for an answer.
    if (Pending() && !FlushOut(kStallMs)) return -1;
    if (max <= 0) return 0;
    if (blocking_in_ && !ReadyToRead()) return gone_ ? -1 : 0;
    const ssize_t n = ReadSome(buf, static_cast<std::size_t>(max));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    Lost();  // end of file, EIO, ECONNRESET
    return -1;
  }

  bool Write(const unsigned char* bytes, int count) override {
    if (gone_) return false;
    if (count > 0) out_.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    if (out_.size() - sent_ > kWriteBatch) return FlushOut(kStallMs);
    return true;
  }

  bool Carrier() override {
    if (gone_ || posix::EndFlag()) return false;
    // The line is looked at at most once a millisecond.
    const std::int64_t now = MonotonicMs();
    if (now == carrier_read_ms_) return carrier_;
    carrier_read_ms_ = now;
    carrier_ = LookForCarrier() && !gone_;
    return carrier_;
  }

  void Close() override {
    if (!gone_) FlushOut(kCloseStallMs);
  }

  // The idle wait: pending bytes out first, then a wait for the caller's.
  void BeforeWait() override {
    if (!gone_ && Pending()) FlushOut(kStallMs);
  }
  int WaitFd() override { return gone_ ? -1 : in_fd_; }
  void Ready(short revents) override {
    // A hang-up with bytes still waiting is left to the reader, which
    // takes them and then finds the end.
    if ((revents & (POLLERR | POLLNVAL)) || ((revents & POLLHUP) && !(revents & POLLIN))) Lost();
  }

 protected:
  virtual ssize_t ReadSome(unsigned char* buf, std::size_t max) { return ::read(in_fd_, buf, max); }
  virtual ssize_t WriteSome(const char* bytes, std::size_t count) { return ::write(out_fd_, bytes, count); }

  // True when a read will not wait; false (and the line maybe gone) else.
  bool ReadyToRead() {
    pollfd p{in_fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (!(p.revents & POLLIN) || (p.revents & (POLLERR | POLLNVAL))) {
      Lost();  // hung up, nothing left to read
      return false;
    }
    return true;
  }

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
    sent_ = 0;
  }

  bool Pending() const { return sent_ < out_.size(); }

  // Writes the pending bytes, waiting in poll while the far side (or CTS)
  // holds them back. False once the line is gone: an error, a request to
  // end, stall_ms without a single byte taken, or the sysop giving the
  // line up meanwhile. While it waits, the sysop's terminal is served.
  bool FlushOut(int stall_ms) {
    if (flushing_) return !gone_;  // the service wrote to the line: it waits its turn
    flushing_ = true;
    const WriteTick tick(blocking_out_);
    std::int64_t progress_ms = MonotonicMs();
    while (Pending() && !gone_) {
      const ssize_t n = WriteSome(out_.data() + sent_, out_.size() - sent_);
      if (n > 0) {
        sent_ += static_cast<std::size_t>(n);
        progress_ms = MonotonicMs();
        continue;
      }
      const int err = n < 0 ? errno : EIO;
      const bool in_time = !posix::EndFlag() && MonotonicMs() - progress_ms < stall_ms;
      if (err == EINTR && in_time) {
        if (Serve()) Lost();
        continue;
      }
      if ((err == EAGAIN || err == EWOULDBLOCK) && in_time) {
        WaitToWrite();
        continue;
      }
      Lost();  // EPIPE, EIO, ECONNRESET, a stall or the end
    }
    out_.clear();
    sent_ = 0;
    flushing_ = false;
    return !gone_;
  }

  int in_fd_;
  int out_fd_;
  bool gone_ = false;
  bool blocking_in_ = false;
  bool blocking_out_ = false;

 private:
  // One wait for room to write, woken by the request to end and by the
  // sysop's keys, which the service then takes.
  void WaitToWrite() {
    pollfd p[3] = {{out_fd_, POLLOUT, 0}, {posix::WakeFd(), POLLIN, 0}, {posix::ConsolePollFd(), POLLIN, 0}};
    nfds_t count = 1;
    if (p[1].fd >= 0) p[count++] = p[1];
    if (p[2].fd >= 0) p[count++] = p[2];
    ::poll(p, count, g_wait_service != nullptr ? kServeEveryMs : 1000);
    posix::ConsoleReadAgain();
    if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      Lost();
      return;
    }
    if (Serve()) Lost();
  }

  // Runs the service: true when the sysop gives the line up.
  bool Serve() {
    if (g_wait_service == nullptr) return false;
    const bool give_up = g_wait_service();
    posix::ConsoleFlush();
    return give_up;
  }

  std::string out_;       // bytes queued; those before sent_ are written
  std::size_t sent_ = 0;
  bool flushing_ = false;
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
    blocking_in_ = true;  // standard input is shared with the BBS: always look first
  }

  LineKind Kind() const override { return LineKind::kStdio; }

  void Close() override {
    FdLine::Close();
    posix::LineRestoreFromSignal();
  }
};

// A tty device: a serial port, a USB adapter, a modem emulator's
// pseudo-terminal. DCD is the carrier where the device has modem lines.
class DeviceLine final : public FdLine {
 public:
  // owned: opened by name, closed at the end; else inherited and left open.
  DeviceLine(int fd, bool owned, std::string name) : FdLine(fd, fd), owned_(owned), name_(std::move(name)) {
    int status = 0;
    modem_lines_ = ::ioctl(fd, TIOCMGET, &status) == 0;
  }

  LineKind Kind() const override { return LineKind::kDevice; }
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
    failure = "speed " + std::to_string(bits_per_second) + " refused by " + name_;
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
    if (owned_) ::close(in_fd_);  // HUPCL is off: DTR stays up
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

  bool owned_;
  std::string name_;  // the path, or the descriptor's number, for messages
  bool modem_lines_ = false;
};

// A connected socket handed over by the BBS (a telnet, rlogin or ssh
// caller). Its mode belongs to the BBS: every call says MSG_DONTWAIT itself
// and no send raises SIGPIPE. The caller's close, a reset, an error or a
// shut-down half is the carrier gone. The BBS still owns the socket: it is
// neither shut down nor closed here.
class SocketLine final : public FdLine {
 public:
  explicit SocketLine(int fd) : FdLine(fd, fd) { blocking_in_ = false; blocking_out_ = false; }

  LineKind Kind() const override { return LineKind::kSocket; }
  short WaitEvents() override { return POLLIN | POLLRDHUP; }

 protected:
  ssize_t ReadSome(unsigned char* buf, std::size_t max) override {
    return ::recv(in_fd_, buf, max, MSG_DONTWAIT);
  }
  ssize_t WriteSome(const char* bytes, std::size_t count) override {
    return ::send(out_fd_, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
  }

  bool LookForCarrier() override {
    pollfd p{in_fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return true;
    if (p.revents & (POLLERR | POLLNVAL)) {
      Lost();
    } else if (p.revents & (POLLHUP | POLLRDHUP)) {
      // Bytes sent before the close are still the caller's: the reader
      // takes them and then finds the end.
      unsigned char byte;
      const ssize_t n = ::recv(in_fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n <= 0) Lost();
    }
    return !gone_;
  }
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

// "fd:N": the number of an inherited descriptor, or -1.
int DescriptorNumber(const std::string& spec) {
  constexpr std::string_view kPrefix = "fd:";
  if (spec.compare(0, kPrefix.size(), kPrefix) != 0 || spec.size() == kPrefix.size()) return -1;
  long n = 0;
  for (std::size_t i = kPrefix.size(); i < spec.size(); ++i) {
    if (spec[i] < '0' || spec[i] > '9' || n > 100000000) return -1;
    n = n * 10 + (spec[i] - '0');
  }
  return static_cast<int>(n);
}

// An inherited descriptor: a socket is the socket line, a tty the device
// line (left open at the end like the socket); anything else is refused.
std::unique_ptr<Line> OpenDescriptor(const std::string& spec, std::string& failure) {
  const int fd = DescriptorNumber(spec);
  if (fd < 0) {
    failure = spec + ": not a descriptor number";
    return nullptr;
  }
  struct stat st {};
  if (::fcntl(fd, F_GETFD) < 0 || ::fstat(fd, &st) != 0) {
    failure = "descriptor " + std::to_string(fd) + " is not open";
    return nullptr;
  }
  if (S_ISSOCK(st.st_mode)) {
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
      failure = "descriptor " + std::to_string(fd) + " is not a stream socket";
      return nullptr;
    }
    return std::make_unique<SocketLine>(fd);
  }
  if (::isatty(fd) == 1) {
    // The BBS handed the caller's terminal over on this descriptor as well as
    // on standard input and output: it is the caller's, never the sysop's.
    if (IsOwnTerminal(fd)) ConsoleDetach();
    if (!SetUpDevice(fd)) {
      failure = "descriptor " + std::to_string(fd) + ": the tty's mode cannot be set";
      return nullptr;
    }
    return std::make_unique<DeviceLine>(fd, false, "descriptor " + std::to_string(fd));
  }
  failure = "descriptor " + std::to_string(fd) + " is neither a socket nor a tty";
  return nullptr;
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
    failure = path + ": " + (errno == ENOENT || errno == ENXIO || errno == ENODEV ? "no such device" : std::strerror(errno));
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
  return std::make_unique<DeviceLine>(fd, true, path);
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
  if (spec.compare(0, 3, "fd:") == 0) return OpenDescriptor(spec, failure);
  return OpenDevice(spec, failure);
}

void SetLineWaitService(LineWaitService service) { g_wait_service = service; }

}  // namespace platform
