// The door's log and its endings as the sysop sees them: one line per
// event in VELM.LOG (VELM_LOG names another file, "-" standard error, an
// empty value none; never standard error that is the caller's line), the
// cause of the ending, and the exit status.
#pragma once

#include <string>
#include <string_view>

namespace kit {

// Exit statuses of the programs, one per kind of ending.
enum ExitStatus : int {
  kExitNormal = 0,      // the caller left, was ejected, ran out of time or hung up
  kExitFatal = 1,       // a run-time error (the fatal error line)
  kExitConfig = 2,      // the configuration file cannot be read
  kExitDropFile = 3,    // no drop file, or one that cannot be read
  kExitPort = 4,        // the caller's line cannot be opened
};

// Why a session ended.
enum class EndCause { kQuit, kEject, kTimeUp, kInactivity, kCarrierLost, kFatal, kStartUp };

void SetProgramName(std::string_view name);  // "velmview", "velmdoor"
const std::string& ProgramName();

// Appends one event line: date and time, node, program, caller, event.
// A log that cannot be written is left alone.
void LogEvent(std::string_view event);

// The ending under way (the last noted wins; quit when none is noted).
void NoteEnding(EndCause cause);
EndCause NotedEnding();
const char* EndCauseText(EndCause cause);

// A start-up failure: logged now; RunSession repeats the reason on
// standard error (unless that is the caller's line) and exits with status.
void NoteStartUpFailure(int status, const std::string& reason);
int StartUpFailureStatus();  // 0 when none
const std::string& StartUpFailureReason();

// The line the caller is on, as LineName names it ("-" until the drop
// file says otherwise): standard error that is the same is not written.
void NoteCallerLine(std::string_view spec);
const std::string& CallerLine();

// What the session is doing while this lives ("reading NODE1/DOOR.SYS"),
// for the fatal error's log line.
class Doing {
 public:
  explicit Doing(std::string what);
  ~Doing();
  Doing(const Doing&) = delete;
  Doing& operator=(const Doing&) = delete;

 private:
  std::string saved_;
  int unwinding_;  // exceptions in flight when it began
};
const std::string& CurrentDoing();
// What a failure unwound (the innermost Doing it left), else what is under way now.
const std::string& FailedDoing();

void ResetDoorLog();  // a new run, or a test

}  // namespace kit
