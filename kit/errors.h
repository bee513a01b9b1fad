// Run-time failures and the endings that unwind to a program's main.
#pragma once

#include <string>

#include "platform/errors.h"

namespace kit {

// The run-time failure and its numbers live on the machine's floor, so that
// the almanac raises the same error without a session.
using platform::ErrorNumber;
using enum platform::ErrorNumber;
using platform::RaiseError;
using platform::RunTimeError;

// Thrown by every ending once its work is done; caught only in main (or a
// test), after which nothing runs but cleanup.
struct SessionEnded {
  int exit_code = 0;
};

// Runs a program body: a RunTimeError becomes FatalErrorExit, a
// device::LineDropped becomes CarrierLost, every ending unwinds here, the
// ending is logged, the machine is restored. Returns the exit status
// (kit/doorlog.h).
int RunSession(void (*body)(const std::string& command_line), const std::string& command_line);

}  // namespace kit
