// The renderer against a terminal: screen A is drawn in full, then screen
// B (A changed as the input says) is drawn over it, and the bytes of both
// go into a small terminal model that knows only what the renderer may
// send (UTF-8 text, cursor position, SGR, erase display, cursor
// visibility) and refuses everything else, text past the right margin
// included. The model must show A after the first drawing and B after the
// second, cell for cell, with B's cursor; drawing B once more sends nothing.
//
// Input: operations, each an operation byte and its operands; operation 4
// ends screen A and starts B as a copy of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/render.h"
#include "device/screen.h"
#include "fuzz/fuzzing.h"

using namespace device;

namespace {

// ANSI colour number to PC colour number.
constexpr std::uint8_t kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr char32_t kUnknownGlyph = 0xFFFFFFFF;

class Terminal {
 public:
  // A terminal whose screen, colour and cursor nobody knows yet.
  void Unknown() {
    for (auto& row : glyph_) {
      for (char32_t& g : row) g = kUnknownGlyph;
    }
    for (auto& row : attribute_) {
      for (int& a : row) a = -1;
    }
    row_ = column_ = -1;
    current_ = -1;
    visible_ = -1;
  }

  void Feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        i = Sequence(bytes, i);
      } else {
        i = Text(bytes, i);
      }
    }
  }

  // The model shows the screen: every cell's glyph and colour, the cursor
  // and its visibility.
  void Expect(const TextScreen& s, const char* when) const {
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < kScreenColumns; ++c) {
        const Cell& cell = s.cells[r][c];
        FUZZ_CHECK(glyph_[r][c] == Cp437ToUnicode(cell.character) && attribute_[r][c] == cell.attribute,
                   std::string(when) + ": cell " + std::to_string(r) + "," + std::to_string(c) + " shows U+" +
                       std::to_string(glyph_[r][c]) + " in " + std::to_string(attribute_[r][c]) +
                       ", not CP437 " + std::to_string(cell.character) + " in " +
                       std::to_string(cell.attribute));
      }
    }
    FUZZ_CHECK(row_ == s.row && column_ == s.column,
               std::string(when) + ": cursor at " + std::to_string(row_) + "," + std::to_string(column_) +
                   ", not " + std::to_string(s.row) + "," + std::to_string(s.column));
    FUZZ_CHECK(visible_ == (CursorVisible(s) ? 1 : 0), std::string(when) + ": cursor visibility differs");
  }

 private:
  // ESC [ parameters final. Returns the index after it.
  std::size_t Sequence(std::string_view bytes, std::size_t i) {
    FUZZ_CHECK(i + 1 < bytes.size() && bytes[i + 1] == '[', "ESC not followed by [");
    std::size_t j = i + 2;
    const bool private_marker = j < bytes.size() && bytes[j] == '?';
    if (private_marker) ++j;
    int parameters[8] = {};
    int count = 0;
    bool digits = false;
    for (; j < bytes.size(); ++j) {
      const char c = bytes[j];
      if (c >= '0' && c <= '9') {
        FUZZ_CHECK(count < 8, "too many parameters");
        parameters[count] = parameters[count] * 10 + (c - '0');
        FUZZ_CHECK(parameters[count] < 1000, "parameter too large");
        digits = true;
      } else if (c == ';') {
        FUZZ_CHECK(digits, "empty parameter");
        ++count;
        digits = false;
      } else {
        break;
      }
    }
    FUZZ_CHECK(j < bytes.size(), "sequence cut short: " + fuzzing::Printable(bytes.substr(i)));
    if (digits) ++count;
    const std::string seq(bytes.substr(i, j + 1 - i));
    const char final_byte = bytes[j];
    if (private_marker) {
      FUZZ_CHECK(count == 1 && parameters[0] == 25 && (final_byte == 'l' || final_byte == 'h'),
                 "unexpected private sequence " + fuzzing::Printable(seq));
      visible_ = final_byte == 'h' ? 1 : 0;
    } else if (final_byte == 'H') {
      FUZZ_CHECK(count == 2 && parameters[0] >= 1 && parameters[0] <= kScreenRows && parameters[1] >= 1 &&
                     parameters[1] <= kScreenColumns,
                 "cursor position off the screen: " + fuzzing::Printable(seq));
      row_ = parameters[0] - 1;
      column_ = parameters[1] - 1;
    } else if (final_byte == 'J') {
      FUZZ_CHECK(count == 1 && parameters[0] == 2, "unexpected erase " + fuzzing::Printable(seq));
      FUZZ_CHECK(current_ >= 0, "screen erased in an unknown colour");
      for (int r = 0; r < kScreenRows; ++r) {
        for (int c = 0; c < kScreenColumns; ++c) {
          glyph_[r][c] = U' ';
          attribute_[r][c] = current_;
        }
      }
    } else if (final_byte == 'm') {
      FUZZ_CHECK(count >= 1 && parameters[0] == 0,
                 "SGR that does not start from 0: " + fuzzing::Printable(seq));
      int fg = 7, bg = 0;
      bool bright = false, blink = false;
      for (int k = 0; k < count; ++k) {
        const int p = parameters[k];
        if (p == 0) {
          fg = 7, bg = 0, bright = blink = false;
        } else if (p == 1) {
          bright = true;
        } else if (p == 5) {
          blink = true;
        } else if (p >= 30 && p <= 37) {
          fg = kPc[p - 30];
        } else if (p >= 40 && p <= 47) {
          bg = kPc[p - 40];
        } else {
          fuzzing::Fail("unexpected SGR parameter in " + fuzzing::Printable(seq));
        }
      }
      current_ = (blink ? 0x80 : 0) | bg << 4 | (bright ? 0x08 : 0) | fg;
    } else {
      fuzzing::Fail("unexpected sequence " + fuzzing::Printable(seq));
    }
    return j + 1;
  }

  // One UTF-8 character into the cell at the cursor.
  std::size_t Text(std::string_view bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    FUZZ_CHECK(lead >= 0x20 && lead != 0x7F, "control byte " + std::to_string(lead) + " sent as text");
    int length = 1;
    char32_t code = lead;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0F;
    } else {
      FUZZ_CHECK(lead < 0x80, "byte " + std::to_string(lead) + " cannot begin a UTF-8 character here");
    }
    FUZZ_CHECK(i + static_cast<std::size_t>(length) <= bytes.size(), "UTF-8 character cut short");
    for (int k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      FUZZ_CHECK((b & 0xC0) == 0x80, "malformed UTF-8");
      code = code << 6 | (b & 0x3F);
    }
    FUZZ_CHECK(length < 3 || code >= 0x800, "overlong UTF-8");
    FUZZ_CHECK(code < 0xD800 || code > 0xDFFF, "UTF-8 of a surrogate");
    FUZZ_CHECK(row_ >= 0 && column_ >= 0, "text with the cursor in an unknown place");
    FUZZ_CHECK(column_ < kScreenColumns,
               "text past the right margin without a cursor move (terminals differ)");
    FUZZ_CHECK(current_ >= 0, "text in an unknown colour");
    glyph_[row_][column_] = code;
    attribute_[row_][column_] = current_;
    ++column_;  // may stand at the margin now, waiting for a cursor move
    return i + static_cast<std::size_t>(length);
  }

  char32_t glyph_[kScreenRows][kScreenColumns];
  int attribute_[kScreenRows][kScreenColumns];
  int row_ = -1, column_ = -1;
  int current_ = -1;
  int visible_ = -1;
};

void Apply(fuzzing::Input& in, std::uint8_t op, TextScreen& s) {
  const int at = in.Word() % (kScreenRows * kScreenColumns);
  switch (op) {
    case 0:  // one cell
      s.cells[at / kScreenColumns][at % kScreenColumns] = Cell{in.Byte(), in.Byte()};
      break;
    case 1: {  // a run of cells, row after row
      const int length = in.Byte() + 1;
      const Cell cell{in.Byte(), in.Byte()};
      for (int k = at; k < at + length && k < kScreenRows * kScreenColumns; ++k) {
        s.cells[k / kScreenColumns][k % kScreenColumns] = cell;
      }
      break;
    }
    case 2:  // cursor
      s.row = at / kScreenColumns;
      s.column = at % kScreenColumns;
      break;
    case 3:  // cursor shape, visible or hidden
      s.cursor_shape = in.Word();
      break;
    case 4: {  // a window scrolled
      const Window w{at / kScreenColumns, at % kScreenColumns, in.Byte() % kScreenRows,
                     in.Byte() % kScreenColumns};
      const int lines = in.Byte() % 4;
      ScrollWindowUp(s, w, lines, in.Byte());
      break;
    }
  }
}

TextScreen a, b;
Terminal terminal;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  ResetScreen(a);
  TextScreen* building = &a;
  while (!in.empty()) {
    const std::uint8_t op = in.Byte();
    if (op % 6 == 5) {
      if (building == &a) {
        b = a;
        building = &b;
      }
      continue;
    }
    Apply(in, op % 6, *building);
  }
  if (building == &a) b = a;

  RenderState state;
  std::string out;
  terminal.Unknown();
  RenderScreen(state, a, out);
  terminal.Feed(out);
  terminal.Expect(a, "first drawing");

  out.clear();
  RenderScreen(state, b, out);
  terminal.Feed(out);
  terminal.Expect(b, "second drawing");

  out.clear();
  RenderScreen(state, b, out);
  FUZZ_CHECK(out.empty(), "drawing an unchanged screen sent " + fuzzing::Printable(out));
  return 0;
}
