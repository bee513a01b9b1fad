#include "kit/limits.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "device/console.h"
#include "device/idle.h"
#include "device/serial.h"
#include "kit/colours.h"
#include "kit/doorlog.h"
#include "kit/errors.h"
#include "kit/kit_internal.h"
#include "kit/output.h"
#include "kit/session.h"
#include "platform/numbers.h"
#include "platform/platform.h"

namespace kit {

namespace {

constexpr const char* kExitLine = "\r\n\r\nThanks for visiting Velm In History!\r\n";

// The longest sleep between two clock readings of a pause; the pause ends
// within this much of the second it waits for.
constexpr int kPauseSliceMs = 50;


// Start of the current time-credit period (shell or chat), and how many
// periods are open.
std::int64_t credit_begin = 0;
int credit_depth = 0;

// Minutes as a real number rounded to the nearest whole, halves to even,
// kept within the range of a 16-bit field.
std::int16_t RoundMinutes(double minutes) {
  double r = std::nearbyint(minutes);
  if (r > 32767) r = 32767;
  if (r < -32768) r = -32768;
  return static_cast<std::int16_t>(r);
}

}  // namespace

std::int64_t ReadClock() { return platform::ClockSeconds(); }

std::string TimeOfDay() {
  const platform::DateTime t = platform::LocalNow();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return text;
}

void WaitSeconds(std::int16_t n) {
  if (n <= 0) return;
  const std::int64_t start = ReadClock();
  while (ReadClock() - start < n) device::IdleWait(kPauseSliceMs);
}

void CheckTimeLeft() {
  if (Session.ChatActive) return;
  if (!Session.LocalOnly && Session.TimeWarning == TimeWarningState::kNotArmed) {
    Session.TimeWarning = TimeWarningState::kArmed;
  }
  const std::int64_t now = ReadClock();
  Session.LastClock = now;
  const double used = static_cast<double>(now - Session.SessionStart) / 60.0;
  Session.MinutesLeft = RoundMinutes(static_cast<double>(Session.TimeAdjust) +
                                     static_cast<double>(Session.MinutesAllowed) - used);
  if (Session.MinutesLeft <= 0) {
    SendAnsi(kRed);
    device::SendText(Session.ExpiredText);
    SendAnsi(kYellow);
    NoteEnding(EndCause::kTimeUp);
    LeaveDoor();
  }
  if (Session.MinutesLeft <= 5 && Session.TimeWarning == TimeWarningState::kArmed) {
    Session.TimeWarning = TimeWarningState::kGiven;
    device::SendText(Session.WarnText);
  }
}

void TimeCredit(Credit mode) {
  // Periods nest (the shell opened from inside a chat): the outermost one
  // is credited whole when it ends.
  if (mode == Credit::kBegin) {
    if (credit_depth++ == 0) credit_begin = ReadClock();
    return;
  }
  if (credit_depth == 0) return;  // no period was begun
  if (--credit_depth > 0) {
    CheckTimeLeft();
    return;
  }
  const double minutes = static_cast<double>(ReadClock() - credit_begin) / 60.0;
  Session.TimeAdjust = RoundMinutes(static_cast<double>(Session.TimeAdjust) + minutes);
  CheckTimeLeft();
}

void ResetTimeCredit() {
  credit_begin = 0;
  credit_depth = 0;
}

void LeaveDoor() {
  SendAnsi(kWhite);
  device::SendText(kExitLine);
  WaitSeconds(1);
  if (!Session.LocalOnly) device::PortClose();
  platform::CloseAllFiles();
  throw SessionEnded{0};
}

void CloseAndExit() {
  platform::CloseAllFiles();
  if (!Session.LocalOnly) device::PortClose();
  throw SessionEnded{0};
}

void FatalErrorExit(int number) {
  // Set while the fatal line is being shown: a failure inside this ending
  // ends the run at once instead of reporting itself again.
  static bool reporting = false;
  if (!reporting) {
    reporting = true;
    struct Clear {
      ~Clear() { reporting = false; }
    } clear;
    try {
      std::string line = "\r\n\r\nFatal Program Error.  Error Number = ";
      if (number >= 0) line += ' ';
      line += platform::NumberText(number);
      line += "\r\n\r\n";
      device::SendText(line);
      WaitSeconds(5);
    } catch (const device::LineDropped&) {
      // The line went away meanwhile: the carrier-loss ending runs instead.
      platform::CloseAllFiles();
      throw;
    } catch (...) {
      // Nothing more can be reported; go on to the end.
    }
    try {
      if (!Session.LocalOnly) device::PortClose();
    } catch (...) {
    }
  }
  platform::CloseAllFiles();
  throw SessionEnded{0};
}

}  // namespace kit
