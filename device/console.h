// The sysop's local console: an 80x25 text screen whose rows 1-23 mirror the
// caller's session and whose rows 24-25 hold the status lines, the keyboard,
// and the operating-system services that the kit calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace device {

// Register record of CallInterrupt. The extended form's text stands in for
// the buffer at ds:si or ds:dx (a file name in, a directory out).
struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, flags = 0;
};
struct RegistersX : Registers {
  std::uint16_t ds = 0xFFFF, es = 0xFFFF;
  std::string text;
};

// SendText and LocateCursor test the value behind this flag on every call.
void AttachLocalFlag(bool& local_only);
// Writes text in the session window, then to the caller unless local.
void SendText(std::string_view text);
// Writes text in the session window only.
void SendLocalText(std::string_view text);
// Local cursor to row, column (1-based); the caller gets ESC[row;colH.
void LocateCursor(std::int16_t row, std::int16_t column);
void ClearWindow();       // rows 1-23 blank (attribute 07h), cursor home
void ClearWholeScreen();  // rows 1-25 blank, cursor home
std::int16_t GetCursor();  // row * 256 + column, both from 0
void SetCursor(std::int16_t packed);
// The local cursor as a row and a column (1-based), without the packing.
struct CursorPlace {
  int row = 1;
  int column = 1;
};
CursorPlace CursorAt();
void PlaceCursor(CursorPlace place);
// Rows 24 and 25 (the status lines) blank, black on light grey.
void ClearStatusRows();
void ShowCursor(std::int16_t on);
// Writes at the cursor without touching attributes; no wrap, no scroll.
void WriteAtCursor(std::string_view text);
std::int16_t ReadKey();  // waits; character, or 256 + scan code
std::int16_t PeekKey();  // 0, or the raw word scan * 256 + character
void IgnoreBreak();
void CallInterrupt(int number, const Registers& in, Registers& out);
void CallInterrupt(int number, const RegistersX& in, RegistersX& out);

// Sends the differences of the virtual screen to an attached terminal.
void ConsoleRefresh();
// While held, nothing of the screen reaches the terminal (the program does
// not know yet whether it is the sysop's); releasing it draws it whole.
void HoldConsole(bool held);
bool ConsoleHeld();
// Reads waiting terminal bytes and decodes them into queued keys.
void ConsolePump();
// The last lines of the session window, up to the cursor's row, as plain
// UTF-8 lines ended by LF: the ending's last words, for the terminal's own screen
// once the program has given the terminal back.
std::string SessionWindowTail(int max_rows);

}  // namespace device
