#include "kit/errors.h"

#include <exception>
#include <new>

#include "device/console.h"
#include "device/serial.h"
#include "kit/doorlog.h"
#include "kit/limits.h"
#include "platform/numbers.h"
#include "platform/platform.h"

namespace kit {

namespace {

// Failures that do not come with a number of their own.
constexpr int kErrOutOfMemory = 7;
constexpr int kErrInternal = 51;

// Rows of the session window left on the sysop's screen at the end.
constexpr int kFarewellRows = 4;
// Rows that a start-up ending shows as plain text (its message and the exit line).
constexpr int kPlainRows = 8;

// Plain lines for a terminal in its own mode, without the empty lines
// before the first words: LF becomes CR LF.
std::string PlainLines(const std::string& tail) {
  const std::size_t first = tail.find_first_not_of(" \n");
  if (first == std::string::npos) return {};
  const std::size_t line_end = tail.rfind('\n', first);
  const std::string text = tail.substr(line_end == std::string::npos ? 0 : line_end + 1);
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

int RunSession(void (*body)(const std::string& command_line), const std::string& command_line) {
  int fatal = 0;
  bool ended = false;
  bool dropped = false;  // the line went away: the carrier-loss ending is due
  int status = kExitNormal;
  ResetDoorLog();
  try {
    body(command_line);
  } catch (const SessionEnded& e) {
    ended = true;
    status = e.exit_code;
  } catch (const device::LineDropped&) {
    dropped = true;
  } catch (const RunTimeError& e) {
    fatal = e.number();
  } catch (const std::bad_alloc&) {
    fatal = kErrOutOfMemory;
  } catch (...) {
    fatal = kErrInternal;
  }
  // The fatal ending runs outside the handler, with the failed stack gone.
  // It ends by throwing SessionEnded itself, or LineDropped when the line
  // goes while it shows its line; anything else it throws is swallowed, so
  // an error while reporting an error never loops.
  if (fatal != 0) {
    status = kExitFatal;
    NoteEnding(EndCause::kFatal);
    std::string event = "end: fatal error " + platform::NumberText(fatal);
    if (!FailedDoing().empty()) event += " while " + FailedDoing();
    LogEvent(event);
    try {
      FatalErrorExit(fatal);
    } catch (const device::LineDropped&) {
      dropped = true;
    } catch (...) {
    }
  } else if (!ended && !dropped) {
    // A body that returns without an ending still leaves in order.
    try {
      CloseAndExit();
    } catch (...) {
    }
  }
  if (dropped) {
    try {
      CarrierLost();
    } catch (...) {
    }
  }
  if (StartUpFailureStatus() != 0) status = StartUpFailureStatus();
  if (fatal == 0 && NotedEnding() != EndCause::kStartUp) {
    LogEvent(std::string("end: ") + EndCauseText(NotedEnding()));
  }
  platform::CloseAllFiles();
  // The last words of the ending (Lost Carrier!, the fatal line) reach the
  // sysop's terminal before it is given back.
  device::ConsoleRefresh();
  platform::Shutdown();
  if (device::ConsoleHeld()) {
    // The program ended before the drop file said where the caller is:
    // whoever is on standard output gets the ending's words as plain text,
    // never the sysop's frame.
    platform::WriteStandardOutput(PlainLines(device::SessionWindowTail(kPlainRows)));
  } else {
    // The alternate screen is gone with the terminal's raw mode; the last
    // lines (the exit line, Lost Carrier!, the fatal line with its number)
    // stay on the sysop's own screen.
    platform::ConsoleFarewell(device::SessionWindowTail(kFarewellRows));
  }
  if (StartUpFailureStatus() != 0 && !platform::StandardErrorIsLine(CallerLine())) {
    platform::WriteStandardError(ProgramName() + ": " + StartUpFailureReason() + "\n");
  }
  return status;
}

}  // namespace kit
