// Caller input and output: every text to the caller and every key from the
// caller or the sysop's keyboard passes through here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

void SendAnsi(std::string_view text);  // only to callers with graphics
// bell and newline count only when 1.
void PrintText(std::string_view text, std::int16_t bell, std::int16_t newline);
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
void MoreCheck();       // after every newline: counts lines, makes the page stop
void PressAnyKey();
void CheckInactivity();  // ends the session after more than 240 s without a key
void UpdateClock();      // the status-line clock, at most once a minute
void PrintTimeLeft();    // "[45 mins] " prefix of the prompts

// Forgets the clock refresh timer (a new program run, or a test).
void ResetDoorCore();

}  // namespace kit
