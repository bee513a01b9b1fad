// A terminal whose reader has stopped (a paused emulator, a frozen ssh
// session), for the tests of programs that draw on it.
#pragma once

#include <sys/types.h>

#include <string>

namespace ptytest {

// Keeps the output side of the pseudo-terminal slave `name` full: from
// the constructor's return until Release, whatever else is written to the
// terminal finds no room (the test does not read its master meanwhile).
// The filling runs in a process of its own that holds nothing else open,
// so the test may fork freely and hang up its other terminals.
class StalledReader {
 public:
  explicit StalledReader(const std::string& name);
  ~StalledReader();
  StalledReader(const StalledReader&) = delete;
  StalledReader& operator=(const StalledReader&) = delete;

  bool stalled() const { return filler_ > 0; }
  // Stops filling; what the test reads from the master now includes junk
  // bytes ('x') ahead of the program's.
  void Release();

 private:
  pid_t filler_ = -1;
};

// Everything the master fd gives until it stays silent for 300 ms.
std::string Drain(int fd);

}  // namespace ptytest
