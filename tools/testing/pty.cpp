/*
 * Runs a program on a pseudo-terminal of its own and gives tests the means to type at it, watch
 * its output and wait for its end. TerminalProgram forks the child and starts a thread that
 * gathers everything drawn into a buffer guarded by a mutex, which the waiting methods search
 * again and again until a deadline. The caller's line is a separate terminal pair with no thread
 * behind it: its bytes are read only while a test is inside ReadUntil. Descriptors are set to -1
 * once closed, so the clean-up paths can run more than once.
 */
#include "pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace ptytest {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all. Zero is the callers'
// sign that time is up.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// The mode of a fresh terminal as a shell would have it: cooked, echo on.
termios CookedMode() {
  termios t{};
  t.c_iflag = ICRNL | IXON | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD | B38400;
  t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;
  // On a zeroed structure cfmakeraw leaves the control characters at zero apart from VMIN. Zero
  // turns a key off on Linux, so Ctrl-Z, for one, does not suspend the program.
  const termios defaults = [] {
    termios d{};
    cfmakeraw(&d);
    return d;
  }();
  std::memcpy(t.c_cc, defaults.c_cc, sizeof t.c_cc);
  // The usual keys: Ctrl-C, Ctrl-\, DEL, Ctrl-U and Ctrl-D.
  t.c_cc[VINTR] = 3;
  t.c_cc[VQUIT] = 28;
  t.c_cc[VERASE] = 127;
  t.c_cc[VKILL] = 21;
  t.c_cc[VEOF] = 4;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

}  // namespace

TerminalProgram::TerminalProgram(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::pair<std::string, std::string>>& env,
                                 const std::string& cwd)
    : TerminalProgram(program, args, env, cwd, Launch{}) {}

TerminalProgram::TerminalProgram(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::pair<std::string, std::string>>& env,
                                 const std::string& cwd, const Launch& launch) {
  initial_ = CookedMode();
  // The extra flags are added by OR, so a Launch can switch modes on but cannot clear one that
  // CookedMode sets.
  initial_.c_iflag |= launch.more_iflag;
  initial_.c_cflag |= launch.more_cflag;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(launch.rows);
  size.ws_col = static_cast<unsigned short>(launch.columns);
  pid_ = ::forkpty(&master_, nullptr, &initial_, &size);
  if (master_ >= 0) ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  if (pid_ == 0) {
    // Done before the chdir, so a relative error_file is looked up in the test's directory, not in
    // cwd. The child's exit status tells what failed: 125 for the descriptors, 126 for the
    // directory, 127 for the program.
    if (!launch.error_file.empty()) {
      const int err = ::open(launch.error_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (err < 0 || ::dup2(err, 2) < 0) _exit(125);
      ::close(err);
    }
    // dup2 leaves close-on-exec off on the new descriptor, so it survives the execv below.
    if (launch.also_on_fd >= 0 && ::dup2(0, launch.also_on_fd) < 0) _exit(125);
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    // This changes only the child's copy of the environment; a variable of the same name is
    // overwritten, and of two equal names in env the later wins.
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The mode as the terminal really holds it, for comparing afterwards.
  if (master_ >= 0) ::tcgetattr(master_, &initial_);
  // Also started when forkpty failed: poll ignores a descriptor of -1, so the loop just idles
  // until it is stopped.
  reader_ = std::thread([this] { ReadLoop(); });
}

TerminalProgram::~TerminalProgram() {
  // Once WaitExit has reaped the child its number may belong to another process, hence the check
  // of reaped_ before the kill.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  CloseFd(master_);
}

void TerminalProgram::ReadLoop() {
  char buf[4096];
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    // Wakes at least every 20 ms to look at stop_, which bounds the wait in join.
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      // EIO: the program's side is closed; keep polling slowly until stopped.
      ::usleep(20000);
    }
  }
}

std::string TerminalProgram::Output() {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

bool TerminalProgram::WaitForOutput(const std::string& text, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Searches all output since the start, so text drawn before the call counts too. A test
    // waiting for a second appearance needs a different text.
    if (Output().find(text) != std::string::npos) return true;
    if (MsLeft(deadline) == 0) return false;
    ::usleep(5000);
  }
}

// A timeout leaves the program running and not reaped, so the call can be repeated; the destructor
// kills it if it never ends.
bool TerminalProgram::WaitExit(int timeout_ms, int& status) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      // Give the reader a moment to collect the last bytes drawn.
      ::usleep(50000);
      return true;
    }
    if (MsLeft(deadline) == 0) return false;
    ::usleep(2000);
  }
}

void TerminalProgram::Type(const std::string& bytes) { WriteAll(master_, bytes); }

void TerminalProgram::CloseMaster() {
  stop_ = true;
  // The thread must end before the close, as it polls master_ without a lock. Output() still
  // returns what was gathered until then.
  if (reader_.joinable()) reader_.join();
  CloseFd(master_);
}

TerminalPair OpenTerminalPair() {
  TerminalPair pair;
  char name[256] = {};
  // On failure the descriptors stay -1, which is what a caller should test.
  if (::openpty(&pair.master, &pair.slave, name, nullptr, nullptr) != 0) return pair;
  pair.slave_name = name;
  // Programs started later must not inherit the caller's side: a copy of
  // the master in a child would keep the line up after the test hangs up.
  ::fcntl(pair.master, F_SETFD, FD_CLOEXEC);
  ::fcntl(pair.slave, F_SETFD, FD_CLOEXEC);
  // The master side stands for the caller's modem: bytes pass unchanged.
  termios t{};
  if (::tcgetattr(pair.slave, &t) == 0) {
    cfmakeraw(&t);
    ::tcsetattr(pair.slave, TCSANOW, &t);
  }
  // The slave stays open in the pair, so the master sees no hang-up when the program closes its
  // own copy. A read for the rest of the line then ends by timeout.
  return pair;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool ReadUntil(int fd, const std::string& text, int timeout_ms, std::string& seen) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::size_t start = seen.size();
  char buf[4096];
  for (;;) {
    // Looks back one text length before the bytes present at entry, to find a text that began in
    // an earlier call. With 100 bytes in seen and a text of 5 it starts at 95, so a text that ends
    // exactly at byte 100 matches without a read.
    if (seen.find(text, start > text.size() ? start - text.size() : 0) != std::string::npos) {
      return true;
    }
    const int left = MsLeft(deadline);
    if (left == 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      seen.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      // End of file or an error such as EIO: the far side is gone. What came before it remains in
      // seen.
      return false;
    }
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      // A terminal may take only part of the bytes, so the next write goes on from there.
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // Fields after the command name in parentheses, which may hold blanks.
  const std::size_t close = stat.rfind(')');
  // A process that no longer exists gives an empty line, which ends here with -1.
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // The text after ") " begins with field 3, hence the start of i. Fields 14 and 15 are clock
  // ticks: 150 and 50 at 100 ticks a second make 2.0 seconds.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

ScratchDir::ScratchDir() {
  std::random_device rd;
  // The random number and the process id keep test programs that run at the same time in separate
  // directories.
  path_ = (std::filesystem::temp_directory_path() / ("velm-pty-" + std::to_string(rd()) + "-" +
                                                     std::to_string(::getpid())))
              .string();
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code form reports failure without throwing, which a destructor must not do; the
  // result is ignored.
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::Write(const std::string& relative, const std::string& bytes) const {
  const std::filesystem::path p = std::filesystem::path(path_) / relative;
  // Lets relative name subdirectories that do not exist yet. An existing file is replaced.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace ptytest
