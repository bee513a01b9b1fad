// Caller input and output: every text to the caller and every key from the
// caller or the sysop's keyboard passes through here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kit/output.h"

namespace kit {

enum class Bell : bool { kSilent = false, kRing = true };    // the bell goes to the caller only
enum class LineEnd : bool { kNone = false, kNewLine = true };
void PrintText(std::string_view text, Bell bell = Bell::kSilent, LineEnd end = LineEnd::kNone);
// CR LF and a line count, count times, at least once; counts the variable down.
void NewLines(std::int16_t& count);
inline void NewLines(int count) {
  std::int16_t c = static_cast<std::int16_t>(count);
  NewLines(c);
}
void Backspace(std::int16_t count);  // count erase units (BS blank BS), at least one
void ClearScreen();                  // local window and the caller's screen
std::string TrimInput(std::string_view text);  // last NUL to blank, trailing blanks off
// Line editor with echo; the buffer's length on entry is the maximum input.
void InputLine(std::string& buffer);
std::int16_t GetKey();  // one poll of the caller and the local keyboard, with hot keys

// A hot key of the sysop's keyboard: GetKey runs the action and returns what
// it returns in place of the key (0 for nothing).
struct HotKey {
  std::int16_t code;
  std::int16_t (*action)();
};
// What a hot key returns when it has redrawn the status lines.
constexpr std::int16_t kKeyStatusChanged = -2;
// The table GetKey consults; the sysop's console installs it. The table
// must outlive its use.
void SetHotKeys(std::span<const HotKey> keys);
void MoreCheck();       // after every newline: counts lines, makes the page stop
// Lines that MoreCheck, with no key waiting, would only count from here:
// none of them reaches a page stop (no limit when the display runs on).
int QuietLines();
// Counts lines as that many MoreChecks would with no key waiting; no more
// than QuietLines().
void CountQuietLines(int lines);
void PressAnyKey();
void CheckInactivity();  // ends the session after more than 240 s without a key
void UpdateClock();      // the status-line clock, at most once a minute
void PrintTimeLeft();    // "[45 mins] " prefix of the prompts

// Forgets the clock refresh timer (a new program run, or a test).
void ResetDoorCore();

}  // namespace kit
