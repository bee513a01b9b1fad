// Programs started and timed for measurements: a program with the sysop's
// terminal attached (a pseudo-terminal of its own, drained by a thread) or
// headless (standard input and output on /dev/null), and a reader that
// drains a caller's line and knows when each byte arrived.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ptytest {

using MeasureClock = std::chrono::steady_clock;

// Drains fd in a thread of its own as fast as the bytes come, keeping them
// and the time each read ended.
class LineReader {
 public:
  explicit LineReader(int fd);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Waits until text has arrived (searching from byte `from` on); at is
  // when its last byte came. False after timeout_ms.
  bool WaitFor(const std::string& text, int timeout_ms, MeasureClock::time_point& at,
               std::size_t from = 0);
  // Waits until count bytes have arrived; at is when the last of them came.
  bool WaitForBytes(std::size_t count, int timeout_ms, MeasureClock::time_point& at);
  std::string Bytes();

 private:
  void Loop();
  MeasureClock::time_point ArrivalOf(std::size_t end);  // caller holds mutex_

  int fd_;
  std::mutex mutex_;
  std::string bytes_;
  // (bytes received so far, time) after each read.
  std::vector<std::pair<std::size_t, MeasureClock::time_point>> reads_;
  bool stop_ = false;
  std::thread thread_;
};

enum class Console { kAttached, kHeadless };

// A program started in directory cwd with extra environment variables.
// Attached: on a fresh 80x25 pseudo-terminal whose master a LineReader
// drains. Headless: standard input, output and error on /dev/null, except
// that stdout_fd, when given, becomes standard output.
class MeasuredProgram {
 public:
  MeasuredProgram(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env,
                  const std::string& cwd, Console console, int stdout_fd = -1);
  ~MeasuredProgram();
  MeasuredProgram(const MeasuredProgram&) = delete;
  MeasuredProgram& operator=(const MeasuredProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  MeasureClock::time_point start() const { return start_; }  // just before the fork
  // Waits for the end (at most timeout_ms, then the program is killed);
  // true for exit status 0. at is when the end was seen.
  bool Wait(int timeout_ms, MeasureClock::time_point& at);
  LineReader* terminal() { return terminal_.get(); }  // attached only

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  MeasureClock::time_point start_;
  std::unique_ptr<LineReader> terminal_;
};

double Milliseconds(MeasureClock::duration d);
double MedianOf(std::vector<double> values);

}  // namespace ptytest
