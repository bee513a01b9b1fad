// A terminal whose reader has stopped (a paused emulator, a frozen ssh
// session), for the tests of programs that draw on it.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace ptytest {

// Keeps the output side of the pseudo-terminal slave `name` full: from
// the constructor's return until Release, whatever else is written to the
// terminal finds no room (the test does not read its master meanwhile).
class StalledReader {
 public:
  explicit StalledReader(const std::string& name);
  ~StalledReader();
  StalledReader(const StalledReader&) = delete;
  StalledReader& operator=(const StalledReader&) = delete;

  bool stalled() const { return fd_ >= 0; }
  // Stops filling; what the test reads from the master now includes junk
  // bytes ('x') ahead of the program's.
  void Release();

 private:
  void FillUp();

  int fd_ = -1;
  std::size_t written_ = 0;  // junk bytes the terminal took
  std::atomic<bool> stop_{false};
  std::thread filler_;
};

}  // namespace ptytest
