// A small model of the terminal that Velm draws on: what an 80x25 screen
// shows after a stream of bytes (UTF-8 glyphs, cursor positions, SGR
// colours as PC attributes, clears, cursor visibility, the alternate screen
// and cursor save and restore), so that two drawings can be compared cell
// by cell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ptytest {

struct ModelCell {
  char32_t glyph = U' ';
  std::uint8_t attribute = 0x07;  // PC colour: blink, background, bold, foreground
  bool operator==(const ModelCell&) const = default;
};

class TerminalModel {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  void Feed(std::string_view bytes);  // bytes may stop inside a sequence
  const ModelCell& At(int row, int column) const { return cells_[row * kColumns + column]; }  // from 0
  std::string RowText(int row) const;  // the row's glyphs as UTF-8, trailing blanks off
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }

 private:
  void Put(char32_t glyph);
  void Control(char c);
  void Sequence(char final, bool private_mode, std::string_view params);
  void Clear();

  ModelCell cells_[kRows * kColumns];
  int row_ = 0, column_ = 0;
  std::uint8_t attribute_ = 0x07;
  bool cursor_visible_ = true;
  bool wrap_ = true;
  bool wrap_pending_ = false;
  int saved_row_ = 0, saved_column_ = 0;
  std::uint8_t saved_attribute_ = 0x07;
  std::string partial_;  // an unfinished sequence or UTF-8 character
};

// "" when the two show the same cells; else the first differing cells.
std::string CompareScreens(const TerminalModel& a, const TerminalModel& b);

}  // namespace ptytest
