// What the parts of the POSIX machine tell each other: the idle wait polls
// what the terminal and the line register, the signal handlers restore both.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>

namespace platform::posix {

bool EndFlag();  // SIGTERM or SIGHUP has arrived
int WakeFd();    // readable once a signal asks the program to end
void RestoreAtExit();  // Shutdown runs at exit (registered once)

// ---------------------------------------------------------------- the wait
// One loop for the whole program: every registered source is polled in one
// poll, which ends at the first ready descriptor, the next timer or the
// caller's limit; then the ready sources' handlers and the due timers run.
class WaitSource {
 public:
  virtual void BeforeWait() {}           // sends what is pending
  virtual int WaitFd() = 0;              // the descriptor to wait on now, or -1
  virtual short WaitEvents() { return POLLIN; }
  virtual void Ready(short revents) = 0;  // poll reported revents on WaitFd
  virtual void AfterWait() {}            // after every wait, ready or not

 protected:
  ~WaitSource() = default;
};
void Register(WaitSource* source);    // polled from the next wait on
void Unregister(WaitSource* source);

using TimerId = int;
// fire runs once, in the first wait that ends at or after due_ms (MonotonicMs).
TimerId AddTimer(std::int64_t due_ms, std::function<void()> fire);
void CancelTimer(TimerId id);

// The wait itself: what Idle runs.
void WaitOnce(int max_ms);

// ---------------------------------------------------------------- terminal
int ConsolePollFd();              // descriptor with key bytes to wait on, or -1
void ConsoleFlush();              // writes the pending screen bytes
void ConsoleLost();               // the terminal hung up: headless from now on
void ConsoleRestoreFromSignal();  // async-signal-safe restore
void ConsoleShutdown();
void ConsoleReadAgain();          // the next key read looks at the terminal at once
void ConsoleRedrawFromSignal();   // async-signal-safe: the screen is set up and drawn anew
void ConsoleRecheck();  // tests: look at descriptors 0 and 1 again on next use

// ---------------------------------------------------------------- line
void LineRestoreFromSignal();  // async-signal-safe restore of the caller's tty

// ---------------------------------------------------------------- watchers
void WatchRemoveFromSignal();  // async-signal-safe: the published socket is removed

}  // namespace platform::posix
