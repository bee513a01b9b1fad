// Pseudo-terminals for end-to-end tests and measurements: a program run on
// a terminal of its own (the sysop's screen and keyboard), a terminal pair
// standing for the caller's line, and reading with deadlines.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ptytest {

// How a BBS starts a door on its pseudo-terminal, where it differs from a
// fresh 80x25 cooked terminal that is also standard error.
struct Launch {
  int rows = 25;
  int columns = 80;
  tcflag_t more_iflag = 0;  // e.g. IXANY | IMAXBEL
  tcflag_t more_cflag = 0;  // e.g. HUPCL
  std::string error_file;   // standard error to this file instead of the terminal
  int also_on_fd = -1;      // the terminal handed over on this descriptor too
};

// A program running with a pseudo-terminal as its standard input, output
// and error. A background reader collects everything the program draws.
class TerminalProgram {
 public:
  TerminalProgram(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env,
                  const std::string& cwd, const Launch& launch);
  // Starts program with args in directory cwd, with the extra environment
  // variables; the terminal starts as a fresh 80x25 cooked terminal whose
  // mode is kept in initial_mode().
  TerminalProgram(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env,
                  const std::string& cwd);
  ~TerminalProgram();
  TerminalProgram(const TerminalProgram&) = delete;
  TerminalProgram& operator=(const TerminalProgram&) = delete;

  pid_t pid() const { return pid_; }
  int master() const { return master_; }
  const termios& initial_mode() const { return initial_; }

  std::string Output();  // everything drawn so far
  // Waits until the output holds text; false after timeout_ms.
  bool WaitForOutput(const std::string& text, int timeout_ms);
  // Waits for the program to end; false after timeout_ms. status is the
  // waitpid status.
  bool WaitExit(int timeout_ms, int& status);
  void Type(const std::string& bytes);  // keys at the terminal
  // Closes the terminal's master side, as a BBS that hangs up and exits.
  void CloseMaster();

 private:
  void ReadLoop();

  pid_t pid_ = -1;
  int master_ = -1;
  termios initial_{};
  std::mutex mutex_;
  std::string output_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  bool reaped_ = false;
};

// A terminal pair: the test holds the master, the program opens the slave
// by its name (VELM_COM1).
struct TerminalPair {
  int master = -1;
  int slave = -1;
  std::string slave_name;
};
TerminalPair OpenTerminalPair();
void CloseFd(int& fd);

// Reads from fd until the bytes read hold text or timeout_ms pass; appends
// what was read to seen. False on timeout or when the far side is gone.
bool ReadUntil(int fd, const std::string& text, int timeout_ms, std::string& seen);
// Writes all bytes.
bool WriteAll(int fd, const std::string& bytes);

// Seconds of processor time (user + system) that process pid has used, from
// /proc; negative when it cannot be read.
double ProcessCpuSeconds(pid_t pid);

// A scratch directory removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  void Write(const std::string& relative, const std::string& bytes) const;

 private:
  std::string path_;
};

}  // namespace ptytest
