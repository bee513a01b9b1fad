#include "device/ansi.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using namespace device;

struct AnsiCase {
  const char* name;
  std::string input;
  int start_row, start_column;  // cursor before, from 0
  int row, column;              // cursor after
  int check_row, check_column;  // where text is expected (-1: no check)
  std::string text;
  int attr_row, attr_column;    // a cell whose attribute is expected (-1: none)
  std::uint8_t attribute;
  bool prefill = false;         // session window full of dots first
};

std::ostream& operator<<(std::ostream& os, const AnsiCase& c) { return os << c.name; }

std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

const AnsiCase kCases[] = {
    {"printable bytes", "abc", 0, 0, 0, 3, 0, 0, "abc", 0, 0, 0x07},
    {"CR to column 1", "abc\rX", 0, 0, 0, 1, 0, 0, "Xbc", -1, -1, 0},
    {"LF keeps the column", "ab\ncd", 0, 0, 1, 4, 1, 0, "  cd", -1, -1, 0},
    {"BS moves left without erasing", "abc\b\bX", 0, 0, 0, 2, 0, 0, "aXc", -1, -1, 0},
    {"BS at column 1 stays", "\bX", 0, 0, 0, 1, 0, 0, "X", -1, -1, 0},
    {"TAB to the next multiple of 8", "a\tb", 0, 0, 0, 9, 0, 0, "a       b", -1, -1, 0},
    {"TAB stops at column 80", "\t", 0, 75, 0, 79, -1, -1, "", -1, -1, 0},
    {"BEL makes no cell", "a\ab", 0, 0, 0, 2, 0, 0, "ab", -1, -1, 0},
    {"wrap from column 80", "abc", 0, 78, 1, 1, 1, 0, "c", -1, -1, 0},
    {"NUL and control bytes are glyphs", std::string("\0\x01\x0c", 3), 0, 0, 0, 3, 0, 0,
     std::string("\0\x01\x0c", 3), -1, -1, 0},
    {"CP437 bytes as they are", "\xC9\xCD\xBB", 0, 0, 0, 3, 0, 0, "\xC9\xCD\xBB", -1, -1, 0},
    {"SGR bright yellow", "\x1b[0;1;33mY", 0, 0, 0, 1, 0, 0, "Y", 0, 0, 0x0E},
    {"SGR white on blue", "\x1b[44;37mZ", 0, 0, 0, 1, 0, 0, "Z", 0, 0, 0x17},
    {"SGR blink red", "\x1b[5;31mR", 0, 0, 0, 1, 0, 0, "R", 0, 0, 0x84},
    {"SGR reverse", "\x1b[7mR", 0, 0, 0, 1, 0, 0, "R", 0, 0, 0x70},
    {"SGR reverse of bright cyan on red", "\x1b[1;36;41;7mR", 0, 0, 0, 1, 0, 0, "R", 0, 0, 0x3C},
    {"SGR 0 resets", "\x1b[1;31m\x1b[0mN", 0, 0, 0, 1, 0, 0, "N", 0, 0, 0x07},
    {"SGR without parameters resets", "\x1b[1;31m\x1b[mN", 0, 0, 0, 1, 0, 0, "N", 0, 0, 0x07},
    {"SGR unknown codes ignored", "\x1b[1;99;32mG", 0, 0, 0, 1, 0, 0, "G", 0, 0, 0x0A},
    {"SGR colours stay across text", "\x1b[32mab", 0, 0, 0, 2, 0, 0, "ab", 0, 1, 0x02},
    {"H positions", "\x1b[5;10HX", 0, 0, 4, 10, 4, 9, "X", -1, -1, 0},
    {"f positions", "\x1b[3;4fX", 0, 0, 2, 4, 2, 3, "X", -1, -1, 0},
    {"H without parameters homes", "\x1b[HX", 5, 5, 0, 1, 0, 0, "X", -1, -1, 0},
    {"H with row only", "\x1b[4HX", 9, 9, 3, 1, 3, 0, "X", -1, -1, 0},
    {"H with column only", "\x1b[;7HX", 9, 9, 0, 7, 0, 6, "X", -1, -1, 0},
    {"H to a status row stays in the window", "\x1b[25;1HX", 0, 0, 22, 1, 22, 0, "X", -1, -1, 0},
    {"H clamps the column", "\x1b[1;200HX", 0, 0, 1, 0, 0, 79, "X", -1, -1, 0},
    {"A moves up", "\x1b[2AX", 5, 5, 3, 6, 3, 5, "X", -1, -1, 0},
    {"A stops at the top", "\x1b[9AX", 1, 0, 0, 1, 0, 0, "X", -1, -1, 0},
    {"B stops at row 23", "\x1b[10BX", 20, 0, 22, 1, 22, 0, "X", -1, -1, 0},
    {"C moves forward", "\x1b[5CX", 0, 0, 0, 6, 0, 5, "X", -1, -1, 0},
    {"C stops at column 80", "\x1b[200CX", 0, 0, 1, 0, 0, 79, "X", -1, -1, 0},
    {"D moves back", "\x1b[3DX", 0, 10, 0, 8, 0, 7, "X", -1, -1, 0},
    {"D of 0 moves one", "\x1b[0DX", 0, 10, 0, 10, 0, 9, "X", -1, -1, 0},
    {"s and u", "\x1b[s\x1b[10;10H\x1b[uX", 2, 3, 2, 4, 2, 3, "X", -1, -1, 0},
    {"2J clears the window and homes", "\x1b[2J", 7, 7, 0, 0, 22, 0, Repeat(' ', 80), -1, -1, 0, true},
    {"2J with the current colour", "\x1b[44m\x1b[2J", 7, 7, 0, 0, 5, 0, Repeat(' ', 80), 5, 5, 0x17,
     true},
    {"J other than 2 swallowed", "\x1b[JX", 3, 3, 3, 4, 3, 0, "...X....", -1, -1, 0, true},
    {"K erases to the end of the line", "\x1b[K", 3, 5, 3, 5, 3, 0, "....." + Repeat(' ', 75), -1, -1,
     0, true},
    {"1K erases to the cursor", "\x1b[1K", 3, 5, 3, 5, 3, 0, Repeat(' ', 6) + "...", -1, -1, 0, true},
    {"2K erases the line", "\x1b[2K", 3, 5, 3, 5, 3, 0, Repeat(' ', 80), -1, -1, 0, true},
    {"private sequence swallowed", "a\x1b[?25lb", 0, 0, 0, 2, 0, 0, "ab", -1, -1, 0},
    {"unknown final swallowed", "a\x1b[3zb", 0, 0, 0, 2, 0, 0, "ab", -1, -1, 0},
    {"intermediate byte makes it unknown", "a\x1b[2 Hb", 0, 0, 0, 2, 0, 0, "ab", -1, -1, 0},
    {"two-byte escape swallowed", "a\x1b" "7b", 0, 0, 0, 2, 0, 0, "ab", -1, -1, 0},
    {"escape with intermediate swallowed", "a\x1b(Bb", 0, 0, 0, 2, 0, 0, "ab", -1, -1, 0},
    {"ESC before a high byte swallowed", "a\x1b\xC9" "b", 0, 0, 0, 2, 0, 0, "ab", -1, -1, 0},
    {"thousands of digits saturate", "\x1b[" + Repeat('9', 5000) + "Ab", 5, 0, 0, 1, 0, 0, "b", -1, -1,
     0},
    {"huge column saturates", "\x1b[1;" + Repeat('7', 3000) + "HZ", 0, 0, 1, 0, 0, 79, "Z", -1, -1, 0},
    {"parameters past the sixteenth ignored", "\x1b[1" + [] {
       std::string ones;
       for (int i = 0; i < 40; ++i) ones += ";1";
       return ones;
     }() + ";33mY", 0, 0, 0, 1, 0, 0,
     "Y", 0, 0, 0x0F},
    {"CAN cancels a sequence", "\x1b[31\x18X", 0, 0, 0, 1, 0, 0, "X", 0, 0, 0x07},
    {"SUB cancels a sequence", "\x1b[31\x1aX", 0, 0, 0, 1, 0, 0, "X", 0, 0, 0x07},
    {"ESC starts over", "\x1b[31\x1b[32mG", 0, 0, 0, 1, 0, 0, "G", 0, 0, 0x02},
    {"CR inside a sequence still acts", "ab\x1b[\r1;32mX", 0, 0, 0, 1, 0, 0, "Xb", 0, 0, 0x0A},
    {"high byte spoils a sequence until its final", "\x1b[3\x80" "1mA", 0, 0, 0, 1, 0, 0, "A", 0, 0,
     0x07},
    {"colon spoils a sequence", "\x1b[38:5:1mA", 0, 0, 0, 1, 0, 0, "A", 0, 0, 0x07},
    {"LF below the window scrolls back into it", "\n", 22, 4, 22, 0, -1, -1, "", -1, -1, 0},
    {"wrap at the window's end scrolls back into it", "x", 22, 79, 22, 0, 21, 79, "x", -1, -1, 0},
};

class AnsiTableTest : public ::testing::TestWithParam<AnsiCase> {};

TEST_P(AnsiTableTest, ScreenAfterBytes) {
  const AnsiCase& c = GetParam();
  TextScreen screen;
  AnsiState state;
  if (c.prefill) {
    for (int r = 0; r <= kSessionLastRow; ++r) {
      for (Cell& cell : screen.cells[r]) cell.character = '.';
    }
  }
  for (int r = kSessionLastRow + 1; r < kScreenRows; ++r) {
    for (Cell& cell : screen.cells[r]) cell = Cell{'S', 0x70};
  }
  MoveCursor(screen, c.start_row, c.start_column);

  AnsiText(screen, state, c.input);

  EXPECT_EQ(screen.row, c.row);
  EXPECT_EQ(screen.column, c.column);
  if (c.check_row >= 0) {
    EXPECT_EQ(RowText(screen, c.check_row).substr(static_cast<std::size_t>(c.check_column), c.text.size()),
              c.text);
  }
  if (c.attr_row >= 0) {
    EXPECT_EQ(screen.cells[c.attr_row][c.attr_column].attribute, c.attribute);
  }
  for (int r = kSessionLastRow + 1; r < kScreenRows; ++r) {
    for (const Cell& cell : screen.cells[r]) {
      ASSERT_EQ(cell, (Cell{'S', 0x70})) << "status row " << r + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, AnsiTableTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AnsiCase>& row) {
                           std::string name;
                           for (const char* p = row.param.name; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST(AnsiTest, EndlessSequenceIsGivenUpAndTextFollows) {
  TextScreen screen;
  AnsiState state;
  AnsiText(screen, state, "\x1b[" + Repeat('1', 100000));
  AnsiText(screen, state, "\r\x1b[2J\x1b[1;32mEND");
  EXPECT_EQ(RowText(screen, 0).substr(0, 3), "END");
  EXPECT_EQ(screen.cells[0][0].attribute, 0x0A);
}

TEST(AnsiTest, SequenceSplitAcrossTextsIsOneSequence) {
  TextScreen screen;
  AnsiState state;
  AnsiText(screen, state, "\x1b[1;3");
  AnsiText(screen, state, "1mR");
  EXPECT_EQ(RowText(screen, 0).substr(0, 2), "R ");
  EXPECT_EQ(screen.cells[0][0].attribute, 0x0C);
}

TEST(AnsiTest, ByteByByteMatchesWholeText) {
  const std::string text = "\x1b[2J\x1b[1;33mHello\r\n\x1b[0;44mworld\x1b[5;5H\x1b[KX\ttab\x1b[3D!";
  TextScreen whole, bytes;
  AnsiState a, b;
  AnsiText(whole, a, text);
  for (char ch : text) AnsiByte(bytes, b, static_cast<std::uint8_t>(ch));
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      ASSERT_EQ(whole.cells[r][c], bytes.cells[r][c]) << r << "," << c;
    }
  }
  EXPECT_EQ(whole.row, bytes.row);
  EXPECT_EQ(whole.column, bytes.column);
}

// Runs of text are written a row at a time: where they wrap, reach the
// window's end or meet a sequence, the screen is the one that the window
// rule and one byte at a time give.
TEST(AnsiTest, RunsOfTextMatchByteByByte) {
  struct RunCase {
    const char* name;
    int row, column;
    std::string text;
  };
  const RunCase cases[] = {
      {"run over two row ends and the window's end", 21, 70, Repeat('a', 100) + Repeat('b', 100)},
      {"run ending at column 80, then CR LF", 22, 0, Repeat('c', 80) + "\r\nd"},
      {"runs between sequences", 22, 60, "\x1b[1;31m1776\x1b[0;34m- \x1b[0;1;36m" + Repeat('e', 50)},
      {"run from a status row", 24, 75, Repeat('f', 12)},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen whole, bytes;
    AnsiState a, b;
    for (int r = 0; r < kScreenRows; ++r) {
      for (int col = 0; col < kScreenColumns; ++col) {
        whole.cells[r][col].character = bytes.cells[r][col].character = static_cast<std::uint8_t>('0' + r % 10);
      }
    }
    MoveCursor(whole, c.row, c.column);
    MoveCursor(bytes, c.row, c.column);
    AnsiText(whole, a, c.text);
    for (char ch : c.text) {
      KeepInWindow(bytes, b);
      AnsiByte(bytes, b, static_cast<std::uint8_t>(ch));
    }
    KeepInWindow(bytes, b);
    for (int r = 0; r < kScreenRows; ++r) {
      for (int col = 0; col < kScreenColumns; ++col) {
        ASSERT_EQ(whole.cells[r][col], bytes.cells[r][col]) << r << "," << col;
      }
    }
    EXPECT_EQ(whole.row, bytes.row);
    EXPECT_EQ(whole.column, bytes.column);
  }
}

TEST(AnsiTest, PrintingBelowTheWindowScrollsItFirst) {
  // A cursor that something else put on a status row: the byte lands on row 23.
  TextScreen screen;
  AnsiState state;
  screen.cells[22][0].character = 'p';
  MoveCursor(screen, 24, 40);
  AnsiByte(screen, state, 'q');
  EXPECT_EQ(screen.cells[21][0].character, 'p');
  EXPECT_EQ(screen.cells[22][0].character, 'q');
  EXPECT_EQ(screen.cells[24][40].character, ' ');
  EXPECT_EQ(screen.row, 22);
  EXPECT_EQ(screen.column, 1);
}

}  // namespace
