// Run-time failures: the one error type of every floor, with its numbers.
// Each program's main turns it into the program's fatal ending.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Error numbers of run-time failures (the machine's file calls return them
// negated).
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

class RunTimeError : public std::runtime_error {
 public:
  explicit RunTimeError(int number)
      : std::runtime_error("run-time error " + std::to_string(number)), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

// Throws RunTimeError(number).
[[noreturn]] inline void RaiseError(int number) { throw RunTimeError(number); }

}  // namespace platform
