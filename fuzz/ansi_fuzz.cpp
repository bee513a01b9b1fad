// The local console's ANSI interpreter: whatever the bytes, the cursor
// stays on the grid and in the window after each text, nothing is written
// below the window's last row, no byte inside a sequence but an erase or a
// teletype control changes a cell, the parser's state stays within its
// bounds and the attribute follows the colours chosen; the same bytes give the
// same screen fed whole, in two parts split where the input says, or a
// byte at a time with the window rule around each; and long texts made of
// the input (repeated, after and before a coloured listing), where the
// fast path passes over lines that scroll out, give the screen and state
// of the byte-by-byte reference.
//
// Input: two bytes of start cursor, two of split point, then the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "device/ansi.h"
#include "device/screen.h"
#include "fuzz/fuzzing.h"

using namespace device;

namespace {

// Rows below the window hold a pattern that no byte may change.
Cell Sentinel(int row, int column) {
  return Cell{static_cast<std::uint8_t>(0xB0 + (row * 7 + column) % 3),
              static_cast<std::uint8_t>(0x1E + row + column % 5)};
}

void Start(TextScreen& screen, AnsiState& state, int row, int column) {
  ResetScreen(screen);
  ResetAnsi(state);
  for (int r = state.last_row + 1; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) screen.cells[r][c] = Sentinel(r, c);
  }
  MoveCursor(screen, row, column);
}

std::string Where(const TextScreen& s) {
  return "cursor " + std::to_string(s.row) + "," + std::to_string(s.column);
}

void CheckOnGrid(const TextScreen& s, const char* when) {
  FUZZ_CHECK(s.row >= 0 && s.row < kScreenRows && s.column >= 0 && s.column < kScreenColumns,
             std::string(when) + ": " + Where(s) + " off the grid");
}

// After a whole text: inside the window too, the rows below untouched.
void CheckAfterText(const TextScreen& s, const AnsiState& st, const char* when) {
  CheckOnGrid(s, when);
  FUZZ_CHECK(s.row <= st.last_row, std::string(when) + ": " + Where(s) + " below the window");
  for (int r = st.last_row + 1; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      FUZZ_CHECK(s.cells[r][c] == Sentinel(r, c), std::string(when) + ": cell " + std::to_string(r) + "," +
                                                      std::to_string(c) + " below the window written");
    }
  }
}

// ANSI colour number to PC colour number.
constexpr std::uint8_t kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void CheckState(const AnsiState& st, const char* when) {
  FUZZ_CHECK(st.parser <= 6, std::string(when) + ": parser state " + std::to_string(st.parser));
  FUZZ_CHECK(st.parameter_count >= 0 && st.parameter_count <= kAnsiMaxParameters + 1,
             std::string(when) + ": parameter count " + std::to_string(st.parameter_count));
  for (std::int32_t p : st.parameters) {
    FUZZ_CHECK(p >= 0 && p <= 99999, std::string(when) + ": parameter " + std::to_string(p));
  }
  FUZZ_CHECK(st.length >= 0 && st.length <= kAnsiMaxSequence + 1,
             std::string(when) + ": sequence length " + std::to_string(st.length));
  FUZZ_CHECK(st.foreground <= 7 && st.background <= 7, std::string(when) + ": colour out of range");
  FUZZ_CHECK(st.saved_row >= 0 && st.saved_row < kScreenRows && st.saved_column >= 0 &&
                 st.saved_column < kScreenColumns,
             std::string(when) + ": saved cursor off the grid");
  std::uint8_t fg = kPc[st.foreground], bg = kPc[st.background];
  if (st.reverse) std::swap(fg, bg);
  const auto expected =
      static_cast<std::uint8_t>((st.blink ? 0x80 : 0) | bg << 4 | (st.bright ? 0x08 : 0) | fg);
  FUZZ_CHECK(st.attribute == expected, std::string(when) + ": attribute " + std::to_string(st.attribute) +
                                           " does not follow the colours (" + std::to_string(expected) + ")");
}

bool SameState(const AnsiState& a, const AnsiState& b) {
  if (a.parser != b.parser || a.attribute != b.attribute || a.foreground != b.foreground ||
      a.background != b.background || a.bright != b.bright || a.blink != b.blink || a.reverse != b.reverse ||
      a.unknown != b.unknown || a.parameter_count != b.parameter_count || a.length != b.length ||
      a.saved_row != b.saved_row || a.saved_column != b.saved_column || a.last_row != b.last_row) {
    return false;
  }
  for (int i = 0; i < kAnsiMaxParameters; ++i) {
    if (a.parameters[i] != b.parameters[i]) return false;
  }
  return true;
}

// Cells are two bytes without padding: compared as memory.
static_assert(sizeof(Cell) == 2);
bool SameCells(const TextScreen& a, const TextScreen& b) {
  return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0;
}

bool SameScreen(const TextScreen& a, const TextScreen& b) {
  return a.row == b.row && a.column == b.column && a.cursor_shape == b.cursor_shape && SameCells(a, b);
}

TextScreen whole, split, bytewise, before;  // large: kept out of the stack

// A coloured listing of 30 lines, as the listing writer makes it.
const std::string& Listing() {
  static const std::string listing = [] {
    std::string out;
    for (int n = 0; n < 30; ++n) {
      out += "\x1b[0;1;31m" + std::to_string(1700 + n) + "\x1b[0;34m- \x1b[0;1;36mthe day's event number ";
      out += std::to_string(n) + "\r\n";
    }
    return out;
  }();
  return listing;
}

// AnsiText in two parts against the reference, from the same start.
void CheckLongText(const std::string& text, std::size_t cut, int row, int column, const char* what) {
  AnsiState fast_state, byte_state;
  Start(split, fast_state, row, column);
  cut %= text.size() + 1;
  AnsiText(split, fast_state, std::string_view(text).substr(0, cut));
  AnsiText(split, fast_state, std::string_view(text).substr(cut));
  Start(bytewise, byte_state, row, column);
  AnsiTextByteByByte(bytewise, byte_state, std::string_view(text).substr(0, cut));
  AnsiTextByteByByte(bytewise, byte_state, std::string_view(text).substr(cut));
  CheckAfterText(split, fast_state, what);
  FUZZ_CHECK(SameState(fast_state, byte_state) && SameScreen(split, bytewise),
             std::string(what) + ", split at " + std::to_string(cut) +
                 ", differs from byte by byte: " + fuzzing::Printable(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const int row = in.Byte() % (kSessionLastRow + 1);
  const int column = in.Byte() % kScreenColumns;
  const std::size_t cut_from = in.Word();
  const std::string text = in.Rest();
  const std::size_t cut = text.empty() ? 0 : cut_from % (text.size() + 1);

  AnsiState whole_state, split_state, byte_state;
  Start(whole, whole_state, row, column);
  AnsiText(whole, whole_state, text);
  CheckAfterText(whole, whole_state, "whole text");
  CheckState(whole_state, "whole text");

  Start(split, split_state, row, column);
  AnsiText(split, split_state, std::string_view(text).substr(0, cut));
  CheckAfterText(split, split_state, "first part");
  CheckState(split_state, "first part");
  AnsiText(split, split_state, std::string_view(text).substr(cut));
  CheckAfterText(split, split_state, "second part");

  // The rule of AnsiText spelt out: the window rule before every byte and
  // after the last.
  Start(bytewise, byte_state, row, column);
  for (std::size_t i = 0; i < text.size(); ++i) {
    KeepInWindow(bytewise, byte_state);
    FUZZ_CHECK(bytewise.row <= byte_state.last_row,
               "window rule left " + Where(bytewise) + " below the window");
    const auto byte = static_cast<std::uint8_t>(text[i]);
    // Inside a sequence only the erase finals and the teletype controls
    // change cells (a move below the window would scroll it).
    const bool keeps_cells =
        byte_state.parser != AnsiState{}.parser && byte >= 0x20 && byte != 'J' && byte != 'K';
    if (keeps_cells) before = bytewise;
    AnsiByte(bytewise, byte_state, byte);
    if (keeps_cells) {
      KeepInWindow(bytewise, byte_state);
      FUZZ_CHECK(
          SameCells(bytewise, before),
          "byte " + std::to_string(i) + " of a sequence changed the screen: " + fuzzing::Printable(text));
    }
    FUZZ_CHECK(bytewise.row >= 0 && bytewise.row < kScreenRows && bytewise.column >= 0 &&
                   bytewise.column < kScreenColumns,
               "byte " + std::to_string(i) + ": " + Where(bytewise) + " off the grid");
  }
  if (!text.empty()) KeepInWindow(bytewise, byte_state);
  CheckAfterText(bytewise, byte_state, "byte by byte");

  const std::string input = fuzzing::Printable(text);
  FUZZ_CHECK(SameState(whole_state, split_state) && SameScreen(whole, split),
             "split at " + std::to_string(cut) + " differs from the whole text: " + input);
  FUZZ_CHECK(SameState(whole_state, byte_state) && SameScreen(whole, bytewise),
             "byte by byte differs from the whole text: " + input);

  if (!text.empty()) {
    std::string repeated;
    while (repeated.size() < 6000) repeated += text;
    CheckLongText(repeated, cut_from * 7, row, column, "the input repeated");
  }
  CheckLongText(Listing() + text, Listing().size() + cut, row, column, "a listing, then the input");
  CheckLongText(text + Listing(), cut, row, column, "the input, then a listing");
  return 0;
}
