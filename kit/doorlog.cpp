/*
 * Builds one log line per event and remembers how the session is ending, both in one state record
 * for the whole program. The setters fill in the program name, caller's line and cause, and
 * LogEvent reads the first two along with Session at the moment of the call. Doing objects nest on
 * the stack and keep track of the work under way, so that after a failure FailedDoing can still
 * name it.
 */
#include "kit/doorlog.h"

#include <cstdio>
#include <exception>
#include <string>

#include "platform/numbers.h"
#include "kit/session.h"
#include "platform/platform.h"

namespace kit {

namespace {

constexpr const char* kLogVariable = "VELM_LOG";
constexpr const char* kDefaultLog = "VELM.LOG";

struct LogState {
  std::string program = "velm";
  // A session that ends without noting a cause counts as a normal quit.
  EndCause cause = EndCause::kQuit;
  int failure_status = 0;
  std::string failure_reason;
  std::string doing;
  std::string failed_doing;  // what was under way when a failure unwound it
  std::string line = "-";
};
LogState state;

// Control characters of a caller's name or a file name would break the
// line apart; they show as '?'.
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast matters where char is signed: bytes from 128 up would be negative there and be
    // replaced as if they were control characters.
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return out;
}

}  // namespace

void SetProgramName(std::string_view name) { state.program = std::string(name); }
const std::string& ProgramName() { return state.program; }

void LogEvent(std::string_view event) {
  std::string target = kDefaultLog;
  // Unset and empty differ: an unset variable gives the default file, one set to nothing turns the
  // log off.
  if (platform::EnvSet(kLogVariable)) target = platform::GetEnv(kLogVariable);
  if (target.empty()) return;
  const platform::DateTime t = platform::LocalNow();
  char stamp[32];
  // The remainders hold each field to its width, so the text is 19 characters, such as 2026-01-01
  // 12:05:00.
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.year % 10000, t.month % 100,
                t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
  std::string line = stamp;
  line += " node " + platform::NumberText(Session.NodeNumber);
  line += " " + state.program;
  line += " [" + Printable(Session.CallerName) + "] ";
  // The event is cleaned before the newline is added, so an event with line breaks in it still
  // makes one line.
  line += Printable(event);
  line += '\n';
  if (target == "-") {
    // Never onto the caller's screen: the log names files and callers.
    if (!platform::StandardErrorIsLine(state.line)) platform::WriteStandardError(line);
  } else {
    platform::AppendToFile(target, line);
  }
}

void NoteEnding(EndCause cause) { state.cause = cause; }
EndCause NotedEnding() { return state.cause; }

const char* EndCauseText(EndCause cause) {
  switch (cause) {
    case EndCause::kQuit: return "quit";
    case EndCause::kEject: return "ejected by the sysop";
    case EndCause::kTimeUp: return "time up";
    case EndCause::kInactivity: return "inactivity";
    case EndCause::kCarrierLost: return "carrier lost";
    case EndCause::kFatal: return "fatal error";
    case EndCause::kStartUp: return "start-up failure";
  }
  // Reached only by a value outside the enumeration.
  return "unknown";
}

void NoteStartUpFailure(int status, const std::string& reason) {
  state.failure_status = status;
  state.failure_reason = reason;
  state.cause = EndCause::kStartUp;
  LogEvent("end: start-up failure: " + reason);
}

void NoteCallerLine(std::string_view spec) { state.line = std::string(spec); }
const std::string& CallerLine() { return state.line; }

int StartUpFailureStatus() { return state.failure_status; }
const std::string& StartUpFailureReason() { return state.failure_reason; }

// Takes over the outer text to give it back later, and notes how many exceptions are in flight
// already. A Doing made during unwinding thus does not mistake that older exception for its own
// failure.
Doing::Doing(std::string what) : saved_(std::move(state.doing)), unwinding_(std::uncaught_exceptions()) {
  state.doing = std::move(what);
}
Doing::~Doing() {
  // The innermost work that a failure unwinds is the one the log names.
  if (std::uncaught_exceptions() > unwinding_ && state.failed_doing.empty()) state.failed_doing = state.doing;
  state.doing = std::move(saved_);
}
const std::string& CurrentDoing() { return state.doing; }
// The failed text, once set, is kept until ResetDoorLog.
const std::string& FailedDoing() { return state.failed_doing.empty() ? state.doing : state.failed_doing; }

void ResetDoorLog() {
  // The program name outlives the reset, as it belongs to the program and not to one run.
  const std::string program = state.program;
  state = LogState{};
  state.program = program;
}

}  // namespace kit
