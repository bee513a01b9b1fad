/*
 * Changes the screen record in memory: cursor moves, window scrolls and single characters.
 * Scrolling carries the main work, and clearing is a scroll of the whole window. Windows are
 * clipped before cells are touched, while the cursor is clamped when it moves.
 */
#include "device/screen.h"

#include <algorithm>

namespace device {

namespace {

// The window cut down to the grid; false when nothing of it is left.
bool ClipWindow(Window& w) {
  w.top = std::max(w.top, 0);
  w.left = std::max(w.left, 0);
  w.bottom = std::min(w.bottom, kScreenRows - 1);
  w.right = std::min(w.right, kScreenColumns - 1);
  return w.top <= w.bottom && w.left <= w.right;
}

}  // namespace

void ResetScreen(TextScreen& screen) { screen = TextScreen{}; }

bool CursorVisible(const TextScreen& screen) { return (screen.cursor_shape & 0x2000) == 0; }

void MoveCursor(TextScreen& screen, int row, int column) {
  screen.row = std::clamp(row, 0, kScreenRows - 1);
  screen.column = std::clamp(column, 0, kScreenColumns - 1);
}

void ScrollWindowUp(TextScreen& screen, Window window, int lines, std::uint8_t attribute) {
  if (!ClipWindow(window)) return;
  const int height = window.bottom - window.top + 1;
  // From here lines is 1 to height, so clearing needs no path of its own.
  if (lines <= 0 || lines > height) lines = height;
  const int width = window.right - window.left + 1;
  const Cell blank{' ', attribute};
  if (width == kScreenColumns) {
    // Whole rows lie one after another: one move, one fill.
    Cell* const top = &screen.cells[window.top][0];
    const int kept = (height - lines) * kScreenColumns;
    // The target lies before the source, so a forward copy is right though the two overlap.
    // Scrolling the full screen by 1 moves 1920 cells from offset 80 to 0.
    std::copy_n(top + lines * kScreenColumns, kept, top);
    Cell* const first = top + kept;
    for (int c = 0; c < kScreenColumns; ++c) first[c] = blank;  // a fixed count: done in wide stores
    for (int r = 1; r < lines; ++r) std::copy_n(first, kScreenColumns, first + r * kScreenColumns);
    return;
  }
  for (int r = window.top; r + lines <= window.bottom; ++r) {
    std::copy_n(&screen.cells[r + lines][window.left], width, &screen.cells[r][window.left]);
  }
  for (int r = window.bottom - lines + 1; r <= window.bottom; ++r) {
    std::fill_n(&screen.cells[r][window.left], width, blank);
  }
}

void ClearScreenWindow(TextScreen& screen, Window window, std::uint8_t attribute) {
  ScrollWindowUp(screen, window, 0, attribute);
}

// Indexes without a check, relying on the cursor being on the grid.
void PutCharacterAtCursor(TextScreen& screen, std::uint8_t character) {
  screen.cells[screen.row][screen.column].character = character;
}

std::string RowText(const TextScreen& screen, int row) {
  std::string text;
  // A row off the grid gives an empty string.
  if (row < 0 || row >= kScreenRows) return text;
  text.reserve(kScreenColumns);
  for (const Cell& cell : screen.cells[row]) text.push_back(static_cast<char>(cell.character));
  return text;
}

}  // namespace device
