// The virtual 80x25 text screen of the local console: a record of cells
// (CP437 character and PC colour attribute), the cursor and its shape. No
// I/O: text is written into it and read back; the renderer draws it.
#pragma once

#include <cstdint>
#include <string>

namespace device {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr std::uint8_t kBlankAttribute = 0x07;  // light grey on black

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = kBlankAttribute;
  bool operator==(const Cell&) const = default;
};

// Rows and columns from 0. The cursor always lies on the grid.
struct TextScreen {
  Cell cells[kScreenRows][kScreenColumns];
  int row = 0;
  int column = 0;
  std::uint16_t cursor_shape = 0x0607;  // bit 13 set: cursor hidden
};

// A rectangle of rows top..bottom and columns left..right, inclusive.
struct Window {
  int top = 0, left = 0, bottom = kScreenRows - 1, right = kScreenColumns - 1;
};

void ResetScreen(TextScreen& screen);  // all blank 07h, cursor home, visible
bool CursorVisible(const TextScreen& screen);
// Cursor to row, column, each clamped to the grid.
void MoveCursor(TextScreen& screen, int row, int column);
// Window moved up by lines (0 or more than its height: cleared); the rows
// that come in are blank with attribute. The part off the grid is ignored.
void ScrollWindowUp(TextScreen& screen, Window window, int lines, std::uint8_t attribute);
void ClearScreenWindow(TextScreen& screen, Window window, std::uint8_t attribute);
// The character at the cursor, keeping the cell's attribute; no move.
void PutCharacterAtCursor(TextScreen& screen, std::uint8_t character);
// The characters of a row (0-based) as they stand, 80 bytes.
std::string RowText(const TextScreen& screen, int row);

}  // namespace device
