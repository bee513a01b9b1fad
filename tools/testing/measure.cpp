/*
 * Starts programs and records on the steady clock when they began, when their output arrived and
 * when they ended. A LineReader thread drains a descriptor into one buffer and notes the buffer's
 * size and the time after each read; the waiting methods poll that buffer under the same mutex and
 * look the arrival time up afterwards, so their own polling delay does not enter the result.
 * MeasuredProgram forks the child and, when a terminal is attached, owns both its master side and
 * the reader on it. The reader must be gone before that descriptor is closed.
 */
#include "measure.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace ptytest {
namespace {

// Drops fractions of a millisecond, so a deadline less than 1 ms away already counts as reached.
int MsLeft(MeasureClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - MeasureClock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Everything the child needs, made before the fork: after it, in a
// process with threads, the child may only make plain system calls.
struct ExecPlan {
  std::string program;
  std::string cwd;
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<char*> envp;

  ExecPlan(const std::string& prog, const std::vector<std::string>& args,
           const std::vector<std::pair<std::string, std::string>>& env, const std::string& dir)
      : program(prog), cwd(dir) {
    strings.push_back(prog);
    for (const std::string& a : args) strings.push_back(a);
    const std::size_t arg_count = strings.size();
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      // The "=" is part of the comparison, so replacing TERM leaves an inherited TERMINFO alone.
      for (const auto& [name, value] : env) replaced = replaced || entry.rfind(name + "=", 0) == 0;
      if (!replaced) strings.push_back(entry);
    }
    for (const auto& [name, value] : env) strings.push_back(name + "=" + value);
    // Pointers are taken only now that strings has its final size: a later push_back could move
    // the strings and leave argv and envp dangling. Copying the plan would likewise leave the copy
    // pointing into the first one's strings.
    for (std::size_t i = 0; i < strings.size(); ++i) {
      (i < arg_count ? argv : envp).push_back(strings[i].data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);
  }

  // _exit skips the exit handlers and stdio buffers copied from the parent. Status 126 means the
  // directory could not be entered, 127 that the program could not be run.
  [[noreturn]] void Exec() const {
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
};

}  // namespace

LineReader::LineReader(int fd) : fd_(fd) {
  // Room set aside in advance keeps the buffer from being moved, under the lock, in the middle of
  // a measurement; beyond 2 MiB it still grows.
  bytes_.reserve(2u << 20);
  reads_.reserve(4096);
  // Started last, because Loop uses the other members at once.
  thread_ = std::thread([this] { Loop(); });
}

LineReader::~LineReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  thread_.join();
}

void LineReader::Loop() {
  std::vector<char> buf(64 * 1024);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    pollfd p{fd_, POLLIN, 0};
    // The 10 ms limit bounds how long a silent line can keep the destructor waiting in join.
    const int ready = ::poll(&p, 1, 10);
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    // The time is taken before the lock, so waiting for a thread that is searching the buffer does
    // not make the bytes look later.
    const auto now = MeasureClock::now();
    if (n > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.append(buf.data(), static_cast<std::size_t>(n));
      reads_.emplace_back(bytes_.size(), now);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      ::usleep(2000);  // EIO: the far side is closed; wait to be stopped
    }
  }
}

MeasureClock::time_point LineReader::ArrivalOf(std::size_t end) {
  // Finds the first read that brought the total to at least end. With totals 100 and 250, end 100
  // gives the first read's time and end 101 the second's.
  const auto it = std::lower_bound(reads_.begin(), reads_.end(), end,
                                   [](const auto& read, std::size_t e) { return read.first < e; });
  return it == reads_.end() ? MeasureClock::now() : it->second;
}

bool LineReader::WaitFor(const std::string& text, int timeout_ms, MeasureClock::time_point& at,
                         std::size_t from) {
  const auto deadline = MeasureClock::now() + std::chrono::milliseconds(timeout_ms);
  std::size_t searched = from;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::size_t found = bytes_.find(text, searched);
      if (found != std::string::npos) {
        at = ArrivalOf(found + text.size());
        return true;
      }
      // Keeps the last text.size() bytes for the next search, since text may be split between two
      // reads. With 1000 bytes held and a text of 5, the search resumes at 995.
      if (bytes_.size() > searched + text.size()) searched = bytes_.size() - text.size();
    }
    if (MsLeft(deadline) == 0) return false;
    ::usleep(100);
  }
}

bool LineReader::WaitForBytes(std::size_t count, int timeout_ms, MeasureClock::time_point& at) {
  const auto deadline = MeasureClock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (bytes_.size() >= count) {
        at = ArrivalOf(count);
        return true;
      }
    }
    if (MsLeft(deadline) == 0) return false;
    ::usleep(100);
  }
}

std::string LineReader::Bytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

MeasuredProgram::MeasuredProgram(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::pair<std::string, std::string>>& env,
                                 const std::string& cwd, Console console, int stdout_fd) {
  // Made before start_ is taken, so that building the strings is not counted in the program's
  // time.
  const ExecPlan plan(program, args, env, cwd);
  if (console == Console::kAttached) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    start_ = MeasureClock::now();
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) plan.Exec();
    if (master_ >= 0) {
      ::fcntl(master_, F_SETFD, FD_CLOEXEC);
      // Only the parent gets here, as Exec never returns in the child.
      terminal_ = std::make_unique<LineReader>(master_);
    }
    return;
  }
  start_ = MeasureClock::now();
  pid_ = ::fork();
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(stdout_fd >= 0 ? stdout_fd : null, 1);
    ::dup2(null, 2);
    plan.Exec();
  }
}

MeasuredProgram::~MeasuredProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // The reader thread is joined before the close; otherwise it could poll a descriptor number that
  // had been given to another file.
  terminal_.reset();
  if (master_ >= 0) ::close(master_);
}

bool MeasuredProgram::Wait(int timeout_ms, MeasureClock::time_point& at) {
  if (pid_ <= 0) return false;
  const auto deadline = MeasureClock::now() + std::chrono::milliseconds(timeout_ms);
  // A descriptor for the process wakes poll the moment it ends.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  // If the kernel gives no such descriptor, the loop below does the whole wait by asking every 100
  // microseconds.
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    ::poll(&p, 1, timeout_ms);
    ::close(pidfd);
  }
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (MsLeft(deadline) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      // The child has been reaped and its number may be used again, so the destructor must not
      // signal it. started() is false from here on.
      pid_ = -1;
      return false;
    }
    ::usleep(100);
  }
  at = MeasureClock::now();
  pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Milliseconds(MeasureClock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double MedianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // For an even count this is the upper of the two middle values, not their mean: 1, 2, 3, 4 gives
  // 3.
  return values[values.size() / 2];
}

}  // namespace ptytest
