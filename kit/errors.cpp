#include "kit/errors.h"

#include <exception>
#include <new>

#include "device/console.h"
#include "device/serial.h"
#include "kit/limits.h"
#include "platform/platform.h"

namespace kit {

namespace {

// Failures that do not come with a number of their own.
constexpr int kErrOutOfMemory = 7;
constexpr int kErrInternal = 51;

// Rows of the session window left on the sysop's screen at the end.
constexpr int kFarewellRows = 4;

}  // namespace

int RunSession(void (*body)(const std::string& command_line), const std::string& command_line) {
  int fatal = 0;
  bool ended = false;
  bool dropped = false;  // the line went away: the carrier-loss ending is due
  try {
    body(command_line);
  } catch (const SessionEnded&) {
    ended = true;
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
  platform::CloseAllFiles();
  // The last words of the ending (Lost Carrier!, the fatal line) reach the
  // sysop's terminal before it is given back.
  device::ConsoleRefresh();
  platform::Shutdown();
  // The alternate screen is gone with the terminal's raw mode; the last
  // lines (the exit line, Lost Carrier!, the fatal line with its number)
  // stay on the sysop's own screen.
  platform::ConsoleFarewell(device::SessionWindowTail(kFarewellRows));
  return 0;
}

}  // namespace kit
