// Controls of the fake machine that unit tests link instead of the POSIX
// one: a settable clock, a scripted keyboard, an in-memory caller line with
// a switchable carrier, and a switch that makes the next file open fail.
// Files themselves are real files (tests work in a scratch directory).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace fake {

void Reset();  // everything back to its start: clock 2026-01-01 12:00:00, no keys, no line

// Clock. Idle(ms) moves the clock on by ms (so waits run in no real time).
// MonotonicMs counts the milliseconds the clock has moved since Reset (plus
// one for each CallerSends, see there); SetClock does not move it.
void SetClock(const platform::DateTime& t);
void AdvanceMs(std::int64_t ms);
platform::DateTime Clock();

// Sysop's terminal: attached or headless, the bytes written to it, and
// key bytes typed at it (delivered by ConsoleRead).
void SetAttached(bool attached);
void TypeKeys(std::string_view bytes);
std::string TakeConsoleOutput();
std::string Farewell();  // what ConsoleFarewell wrote

// Caller's line. LineOpen succeeds for COM1/COM2 (and COM0 when
// SetCom0Configured, and any COMn named by LineName or VELM_COMn) unless
// SetLinePresent(false).
void SetLinePresent(bool present);
void SetCom0Configured(bool configured);
// COM3 and COM4 (ports 2 and 3 at a given address) have no line unless set.
void SetComConfigured(int com, bool configured);
void SetLineHasSpeed(bool has_speed);
bool LineIsOpen();
// What named the line at its last open (LineName or VELM_COMn; "" none).
std::string LineSpecOpened();
// What kind of line the fake line says it is (standard input and output
// unless set); the wait service the program set for the line's writer.
void SetLineKind(platform::LineKind kind);
platform::LineWaitService LineWaitServiceSet();
// Bytes the caller types. Their arrival moves MonotonicMs on by 1, so a
// driver that looks at the line at most once a millisecond sees them next.
void CallerSends(std::string_view bytes);
std::string TakeLineOutput();              // bytes sent to the caller
void SetCarrier(bool on);                  // off: the far side has gone
bool Dtr();
bool Rts();
long LineSpeed();  // last speed programmed, 0 if none

// Files: the next FileOpen fails with -error_number.
void FailNextOpen(int error_number);

// Signals: SIGTERM/SIGHUP arriving.
void RequestEnd();

// Environment seen by GetEnv; the command processor's runs are counted.
void SetEnv(const std::string& name, const std::string& value);
std::string LineNameOf(int com);  // what LineName named for COMn, empty if nothing
// What went to standard error and standard output; whether standard error
// counts as the caller's line.
std::string TakeStandardError();
std::string TakeStandardOutput();
void SetStandardErrorIsLine(bool is_line);
// A line named "fd:N" opens only when descriptor N is marked open.
void SetDescriptorOpen(int fd);
int CommandProcessorRuns();
void SetCommandProcessorFails(bool fails);

// Called by Idle before it moves the clock, with MonotonicMs: lets a test
// script events at a given fake time (keys typed after 3 seconds, a
// hang-up, ...).
using IdleHook = void (*)(std::int64_t now_ms);
void SetIdleHook(IdleHook hook);

}  // namespace fake
