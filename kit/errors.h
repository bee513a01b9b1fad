// Run-time failures and the endings that unwind to a program's main.
#pragma once

#include <stdexcept>
#include <string>

namespace kit {

// Error numbers of run-time failures.
enum ErrorNumber : int {
  kErrIllegalFunction = 5,
  kErrOverflow = 6,         // a number does not fit its field
  kErrBadFileMode = 54,
  kErrFileNotFound = 53,
  kErrDeviceIo = 57,
  kErrDiskFull = 61,
  kErrInputPastEnd = 62,    // read past the end of a file
  kErrBadFileName = 64,
  kErrPermissionDenied = 70,
  kErrPathFileAccess = 75,
  kErrPathNotFound = 76,
};

// A run-time failure; each program's main turns it into FatalErrorExit.
class RunTimeError : public std::runtime_error {
 public:
  explicit RunTimeError(int number)
      : std::runtime_error("run-time error " + std::to_string(number)), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

// Thrown by every ending once its work is done; caught only in main (or a
// test), after which nothing runs but cleanup.
struct SessionEnded {
  int exit_code = 0;
};

// Throws RunTimeError(number).
[[noreturn]] void RaiseError(int number);

// Runs a program body: a RunTimeError becomes FatalErrorExit, every ending
// unwinds here, the ending is logged, the machine is restored. Returns the
// exit status (kit/doorlog.h).
int RunSession(void (*body)(const std::string& command_line), const std::string& command_line);

}  // namespace kit
