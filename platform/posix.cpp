// The POSIX machine: clock, signals, the idle wait, environment, the
// command processor and the way out. The terminal and the line are in
// posix_console.cpp and posix_line.cpp.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include "platform/files_impl.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace platform {
namespace {

volatile std::sig_atomic_t g_end_requested = 0;
int g_wake[2] = {-1, -1};

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGXCPU, SIGSYS, SIGTRAP};
constexpr int kFatalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
struct sigaction g_previous_fatal[kFatalCount];

void OnEndSignal(int) {
  int saved = errno;
  g_end_requested = 1;
  if (g_wake[1] >= 0) {
    char c = 1;
    if (::write(g_wake[1], &c, 1) < 0) {
      // The pipe is full: a wake-up is pending already.
    }
  }
  errno = saved;
}

// Restores the terminal and the caller's tty, then lets the signal do what
// it did before: a fault repeats under the previous action when the handler
// returns, a signal that was sent is sent again.
void OnFatalSignal(int sig, siginfo_t* info, void*) {
  posix::ConsoleRestoreFromSignal();
  posix::LineRestoreFromSignal();
  posix::WatchRemoveFromSignal();
  for (int i = 0; i < kFatalCount; ++i) {
    if (kFatalSignals[i] == sig) ::sigaction(sig, &g_previous_fatal[i], nullptr);
  }
  if (info == nullptr || info->si_code <= 0) ::raise(sig);
}

void InstallSignals() {
  if (::pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // SIGTTOU too: setting the terminal's mode must never stop the program;
  // SIGTSTP: a stop from outside would leave the sessions' clocks standing;
  // SIGXFSZ: a file grown past its limit is a write that fails (disk full).
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTTOU, SIGTSTP, SIGXFSZ}) ::sigaction(sig, &ignore, nullptr);

  // After a stop and continue (SIGSTOP cannot be ignored) or a change of
  // the terminal's size, the sysop's screen is set up and drawn afresh.
  struct sigaction redraw {};
  redraw.sa_handler = [](int) { posix::ConsoleRedrawFromSignal(); };
  sigemptyset(&redraw.sa_mask);
  redraw.sa_flags = SA_RESTART;
  for (int sig : {SIGCONT, SIGWINCH}) ::sigaction(sig, &redraw, nullptr);

  struct sigaction end {};
  end.sa_handler = OnEndSignal;
  sigemptyset(&end.sa_mask);
  end.sa_flags = 0;  // no restart: a blocked write returns and sees the request
  for (int sig : {SIGTERM, SIGHUP}) ::sigaction(sig, &end, nullptr);

  // The tick that interrupts a blocking write to the caller (posix_line).
  struct sigaction tick {};
  tick.sa_handler = [](int) {};
  sigemptyset(&tick.sa_mask);
  tick.sa_flags = 0;
  ::sigaction(SIGALRM, &tick, nullptr);

  struct sigaction fatal {};
  fatal.sa_sigaction = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_SIGINFO;
  for (int i = 0; i < kFatalCount; ++i) {
    ::sigaction(kFatalSignals[i], &fatal, &g_previous_fatal[i]);
  }
}

// From the program's first statement on, Ctrl-C does nothing, a broken pipe
// does not kill, and SIGTERM/SIGHUP end the session.
const bool g_signals_installed = (InstallSignals(), true);

void DrainWake() {
  char buf[64];
  while (g_wake[0] >= 0 && ::read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

struct Timer {
  posix::TimerId id;
  std::int64_t due_ms;
  std::function<void()> fire;
};

struct WaitLoop {
  std::vector<posix::WaitSource*> sources;
  std::vector<Timer> timers;
  posix::TimerId next_timer = 1;
  std::vector<pollfd> fds;                      // kept for their capacity
  std::vector<posix::WaitSource*> polled;       // the source of each pollfd
};

// The request to end: wakes the wait, then is seen by EndRequested.
class WakeSource final : public posix::WaitSource {
 public:
  int WaitFd() override { return g_wake[0]; }
  void Ready(short) override { DrainWake(); }
};

// The sysop's terminal: its pending screen bytes go out before the wait,
// its keys end it, its hang-up makes the program headless.
class ConsoleSource final : public posix::WaitSource {
 public:
  void BeforeWait() override { posix::ConsoleFlush(); }
  int WaitFd() override { return posix::ConsolePollFd(); }
  void Ready(short revents) override {
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) posix::ConsoleLost();
  }
  void AfterWait() override { posix::ConsoleReadAgain(); }  // a key that woke the wait is read at once
};

WakeSource g_wake_source;
ConsoleSource g_console_source;

WaitLoop& Loop() {
  // The terminal and the request to end are always waited on; the line
  // (and whatever else opens) registers itself.
  // Never destroyed: a line still open at exit unregisters from it.
  static WaitLoop* loop = [] {
    auto* l = new WaitLoop;
    l->sources = {&g_wake_source, &g_console_source};
    return l;
  }();
  return *loop;
}

void RunDueTimers() {
  WaitLoop& loop = Loop();
  const std::int64_t now = MonotonicMs();
  for (std::size_t i = 0; i < loop.timers.size();) {
    if (loop.timers[i].due_ms > now) {
      ++i;
      continue;
    }
    std::function<void()> fire = std::move(loop.timers[i].fire);
    loop.timers.erase(loop.timers.begin() + static_cast<std::ptrdiff_t>(i));
    fire();  // may add or cancel timers: the scan goes on from this place
  }
}

}  // namespace

namespace posix {
bool EndFlag() { return g_end_requested != 0; }

void Register(WaitSource* source) {
  auto& sources = Loop().sources;
  if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
}

void Unregister(WaitSource* source) {
  auto& sources = Loop().sources;
  sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
}

TimerId AddTimer(std::int64_t due_ms, std::function<void()> fire) {
  WaitLoop& loop = Loop();
  const TimerId id = loop.next_timer++;
  loop.timers.push_back({id, due_ms, std::move(fire)});
  return id;
}

void CancelTimer(TimerId id) {
  auto& timers = Loop().timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(), [id](const Timer& t) { return t.id == id; }),
               timers.end());
}

void WaitOnce(int max_ms) {
  WaitLoop& loop = Loop();
  // A source may unregister itself while it is served: work on a copy.
  const std::vector<WaitSource*> sources = loop.sources;
  for (WaitSource* s : sources) s->BeforeWait();
  if (g_end_requested) return;
  std::int64_t timeout = max_ms < 0 ? 0 : max_ms;
  const std::int64_t now = MonotonicMs();
  for (const Timer& t : loop.timers) timeout = std::min(timeout, std::max<std::int64_t>(t.due_ms - now, 0));
  loop.fds.clear();
  loop.polled.clear();
  for (WaitSource* s : sources) {
    const int fd = s->WaitFd();
    if (fd < 0) continue;
    loop.fds.push_back({fd, s->WaitEvents(), 0});
    loop.polled.push_back(s);
  }
  const int rc = ::poll(loop.fds.data(), static_cast<nfds_t>(loop.fds.size()), static_cast<int>(timeout));
  const std::vector<pollfd> fds = loop.fds;
  const std::vector<WaitSource*> polled = loop.polled;
  for (WaitSource* s : sources) s->AfterWait();
  if (rc > 0) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      const auto& live = Loop().sources;
      if (fds[i].revents != 0 && std::find(live.begin(), live.end(), polled[i]) != live.end()) {
        polled[i]->Ready(fds[i].revents);
      }
    }
  }
  RunDueTimers();
}

int WakeFd() { return g_wake[0]; }

void RestoreAtExit() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  std::atexit([] { Shutdown(); });
}
}  // namespace posix

DateTime LocalNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  time_t t = ts.tv_sec;
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::int64_t ClockSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec);
}

std::int64_t MonotonicMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Idle(int max_ms) {
  (void)g_signals_installed;
  posix::WaitOnce(max_ms);
}

bool EndRequested() { return g_end_requested != 0; }

int FileOpen(std::string_view dos_name, OpenMode mode) { return files::OpenFile(dos_name, mode); }

std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool RunCommandProcessor(const std::string& program) {
  // Only ever on the sysop's own terminal, never on the caller's line.
  if (program.empty() || !ConsoleAttached()) return false;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  ConsoleSuspend();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTTOU, SIGTSTP, SIGXFSZ}) ::sigaction(sig, &dfl, nullptr);
    ::execlp(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    int err = errno;
    if (::write(report[1], &err, sizeof err) < 0) {
      // Nothing more can be told; the exit status says it failed.
    }
    ::_exit(127);
  }
  ::close(report[1]);
  bool started = pid > 0;
  if (started) {
    int err = 0;
    ssize_t got;
    do {
      got = ::read(report[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    if (got > 0) started = false;  // exec failed
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(report[0]);
  // A shell that died without handing the terminal back leaves it to its
  // process group; the door takes it back (SIGTTOU is ignored).
  if (::isatty(0) == 1 && ::tcgetpgrp(0) != ::getpgrp()) ::tcsetpgrp(0, ::getpgrp());
  ConsoleResume();
  return started;
}

void Shutdown() {
  WatchClose("The session has ended.");
  LineClose();
  posix::ConsoleShutdown();
}

}  // namespace platform
