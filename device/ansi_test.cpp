/*
 * Checks the ANSI interpreter in two ways. A table of short inputs and a few single tests state
 * the expected cursor, text and attributes outright. The rest run the same bytes through AnsiText
 * and through a byte-by-byte route from equal starting screens, and require equal results. For the
 * fast path, CompareFastWithBytes drives both routes part by part and Difference compares screen
 * and parser state after each part; hand-picked texts and seeded random ones both go through it.
 * Parser state lives in AnsiState and carries over between calls, so one state must stay with one
 * screen for a whole case.
 */
#include "device/ansi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace device;

// One row of the table, filled by position, so the order of the fields matters. Rows and columns
// count from 0 here, while the sequences count from 1: "\x1b[5;10HX" prints X at row 4, column 9
// and leaves the cursor at column 10. The length of text decides how many cells are compared.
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

// GoogleTest prints a parameter through this operator when a case fails; without it the message
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const AnsiCase& c) { return os << c.name; }

// Parentheses, not braces: with braces the string would be built from a list of two characters.
std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Attributes hold blink in the top bit, the background in the next three and the foreground with
// its bright bit in the low four, in PC colour order: 1;33 is PC colour 6 plus 8, 0x0E, and 5;31
// is 0x80 plus 4, 0x84. Literals such as "\x1b" "7b" are split because a hex escape takes in every
// hex digit that follows. Inputs with a NUL need an explicit length. A byte printed in column 79
// moves the cursor on at once, so such cases end in column 0 of the next row.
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
       // With the first 1 this makes 41 parameters, so the 33 after them is the 42nd and must not
       // count. Only bright is left on the default white: 0x0F, not the yellow 0x0E.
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

// Sets up the screen, sends the input in one AnsiText call and checks only what the case asks for.
// The status rows are checked in each case, whatever its input.
TEST_P(AnsiTableTest, ScreenAfterBytes) {
  const AnsiCase& c = GetParam();
  TextScreen screen;
  AnsiState state;
  if (c.prefill) {
    // Only the characters of the session window change; the attributes stay as a new screen has
    // them, so an erase shows as dots turning into blanks.
    for (int r = 0; r <= kSessionLastRow; ++r) {
      for (Cell& cell : screen.cells[r]) cell.character = '.';
    }
  }
  // Marks the rows below the window with a cell that the inputs do not produce, so that a stray
  // write or a scroll reaching too far down shows in the last loop.
  for (int r = kSessionLastRow + 1; r < kScreenRows; ++r) {
    for (Cell& cell : screen.cells[r]) cell = Cell{'S', 0x70};
  }
  MoveCursor(screen, c.start_row, c.start_column);

  // AnsiText, not AnsiByte, because the bottom-row cases need the window rule after the last byte:
  // "\n" at row 22, column 4 leaves the cursor below the window, and the rule brings it back to
  // row 22, column 0.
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

// Each case becomes a test with a readable name. GoogleTest wants these names unique, so two cases
// must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Sequences, AnsiTableTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AnsiCase>& row) {
                           std::string name;
                           for (const char* p = row.param.name; *p != '\0'; ++p) {
                             // Test names may hold only letters, digits and underscores: "CR to
                             // column 1" becomes CR_to_column_1. The cast is needed because
                             // isalnum is undefined for negative char values.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST(AnsiTest, EndlessSequenceIsGivenUpAndTextFollows) {
  TextScreen screen;
  AnsiState state;
  // The sequence passes kAnsiMaxSequence, so over 91,000 of the ones are left to print as text and
  // scroll the window. The second text then clears and homes, which puts END at the top left.
  AnsiText(screen, state, "\x1b[" + Repeat('1', 100000));
  AnsiText(screen, state, "\r\x1b[2J\x1b[1;32mEND");
  EXPECT_EQ(RowText(screen, 0).substr(0, 3), "END");
  EXPECT_EQ(screen.cells[0][0].attribute, 0x0A);
}

TEST(AnsiTest, SequenceSplitAcrossTextsIsOneSequence) {
  TextScreen screen;
  AnsiState state;
  // The cut falls inside the number 31. The half-read 3 has to survive in the state, or R would
  // not come out bright red (0x0C); the blank after R shows that no byte of the sequence was
  // printed.
  AnsiText(screen, state, "\x1b[1;3");
  AnsiText(screen, state, "1mR");
  EXPECT_EQ(RowText(screen, 0).substr(0, 2), "R ");
  EXPECT_EQ(screen.cells[0][0].attribute, 0x0C);
}

TEST(AnsiTest, ByteByByteMatchesWholeText) {
  // In row 4 the X lands in column 4, the TAB goes from column 5 to 8, "tab" fills 8 to 10, and 3D
  // goes back from 11 to 8, so the ! replaces the t and the cursor ends in column 9.
  const std::string text = "\x1b[2J\x1b[1;33mHello\r\n\x1b[0;44mworld\x1b[5;5H\x1b[KX\ttab\x1b[3D!";
  TextScreen whole, bytes;
  AnsiState a, b;
  AnsiText(whole, a, text);
  // AnsiByte alone is enough here because the text stays in rows 0 to 4, where the window rule has
  // nothing to do. A text that reaches the bottom needs KeepInWindow between the bytes.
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
  // The first case puts 10 cells in row 21, 80 in row 22, then scrolls twice for the next 80 and
  // the last 30, ending at row 22, column 30. In the second the wrap scrolls before the CR is read
  // and the LF scrolls again, which leaves an empty row above the d. The last starts below the
  // window, so the rule moves it to row 22, column 0 before the first f.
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
        // Each row gets its own digit, so a scroll by one or two rows too many or too few changes
        // what the rows hold.
        whole.cells[r][col].character = bytes.cells[r][col].character = static_cast<std::uint8_t>('0' + r % 10);
      }
    }
    MoveCursor(whole, c.row, c.column);
    MoveCursor(bytes, c.row, c.column);
    AnsiText(whole, a, c.text);
    // The window rule is spelt out here instead of calling AnsiTextByteByByte, so this test does
    // not depend on that function.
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
  // The mark in the window's last row shows how far it scrolled: one line takes it to row 21.
  screen.cells[22][0].character = 'p';
  MoveCursor(screen, 24, 40);
  // Called without KeepInWindow, so AnsiByte itself must bring the cursor back before it prints.
  // From row 24, column 40 the q goes to row 22, column 0, and the cursor ends in column 1.
  AnsiByte(screen, state, 'q');
  EXPECT_EQ(screen.cells[21][0].character, 'p');
  EXPECT_EQ(screen.cells[22][0].character, 'q');
  EXPECT_EQ(screen.cells[24][40].character, ' ');
  EXPECT_EQ(screen.row, 22);
  EXPECT_EQ(screen.column, 1);
}

}  // namespace

// ---------------------------------------------------------------- fast path
//
// AnsiText takes short cuts (runs of cells, whole SGR sequences, text that
// scrolls out of the window before the text ends passed over); the screen
// and the state must be those of one byte at a time, for every input.

// The first difference of screen and state, or "".
std::string Difference(const TextScreen& a, const AnsiState& sa, const TextScreen& b, const AnsiState& sb) {
  // The cursor comes first, then the cells and last the parser state; the function returns at the
  // first mismatch, so later ones go unreported.
  if (a.row != b.row || a.column != b.column) {
    return "cursor " + std::to_string(a.row) + "," + std::to_string(a.column) + " against " +
           std::to_string(b.row) + "," + std::to_string(b.column);
  }
  if (a.cursor_shape != b.cursor_shape) return "cursor shape";
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      if (!(a.cells[r][c] == b.cells[r][c])) {
        // Attributes are printed in decimal: 0x0A reads as 10.
        return "cell " + std::to_string(r) + "," + std::to_string(c) + ": '" +
               std::string(1, static_cast<char>(a.cells[r][c].character)) + "' " +
               std::to_string(a.cells[r][c].attribute) + " against '" +
               std::string(1, static_cast<char>(b.cells[r][c].character)) + "' " +
               std::to_string(b.cells[r][c].attribute);
      }
    }
  }
  // The scalar fields of AnsiState, widened to long so that one loop can compare and name them. A
  // field added to AnsiState must be added here too, or a difference in it goes unseen.
  const struct {
    const char* name;
    long x, y;
  } fields[] = {
      {"parser", sa.parser, sb.parser},
      {"attribute", sa.attribute, sb.attribute},
      {"foreground", sa.foreground, sb.foreground},
      {"background", sa.background, sb.background},
      {"bright", sa.bright, sb.bright},
      {"blink", sa.blink, sb.blink},
      {"reverse", sa.reverse, sb.reverse},
      {"unknown", sa.unknown, sb.unknown},
      {"parameter count", sa.parameter_count, sb.parameter_count},
      {"length", sa.length, sb.length},
      {"saved row", sa.saved_row, sb.saved_row},
      {"saved column", sa.saved_column, sb.saved_column},
      {"last row", sa.last_row, sb.last_row},
  };
  for (const auto& f : fields) {
    if (f.x != f.y) return std::string(f.name) + " " + std::to_string(f.x) + " against " + std::to_string(f.y);
  }
  // All the slots are compared, not just the first parameter_count. Values left over from a
  // finished sequence count as well, so a short cut must leave the same leftovers as the slow
  // route.
  for (int i = 0; i < kAnsiMaxParameters; ++i) {
    if (sa.parameters[i] != sb.parameters[i]) return "parameter " + std::to_string(i);
  }
  return "";
}

// A screen whose every cell differs from its neighbours, so that a row
// left where it should have moved shows.
void Prefill(TextScreen& screen) {
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      // The character steps by 1 along a row and by 3 down a column, within the 58 codes from 'A'
      // to 'z'. Characters repeat across rows, so the attribute tells the rows apart: row 1,
      // column 7 and row 2, column 4 both hold 'K', but with 0x11 and 0x12.
      screen.cells[r][c] = Cell{static_cast<std::uint8_t>('A' + (r * 3 + c) % 58),
                                static_cast<std::uint8_t>(0x10 + r)};
    }
  }
}

// The cases fill this by position and leave off trailing defaults, so a new field belongs at the
// end.
struct FastCase {
  std::string name;
  std::string text;
  std::vector<std::size_t> cuts;  // the text is sent in parts, cut here
  int row = 0, column = 0;        // cursor before
  int last_row = kSessionLastRow;
  bool prefill = true;
};

// Both ways from the same start; "" when they agree.
std::string CompareFastWithBytes(const FastCase& c) {
  TextScreen fast, bytes;
  AnsiState fast_state, byte_state;
  // Both states need the same window before the first byte, since last_row decides when a line
  // scrolls.
  fast_state.last_row = byte_state.last_row = c.last_row;
  if (c.prefill) {
    Prefill(fast);
    Prefill(bytes);
  }
  MoveCursor(fast, c.row, c.column);
  MoveCursor(bytes, c.row, c.column);
  std::size_t from = 0;
  std::vector<std::size_t> cuts = c.cuts;
  // The end of the text is the last cut, so the remainder is sent too, and a case without cuts
  // goes as one part.
  cuts.push_back(c.text.size());
  for (std::size_t cut : cuts) {
    // Keeps the cut between the end of the previous part and the end of the text. A cut that is
    // too small gives an empty part, and substr never starts past the end.
    cut = std::min(std::max(cut, from), c.text.size());
    const std::string_view part = std::string_view(c.text).substr(from, cut - from);
    AnsiText(fast, fast_state, part);
    AnsiTextByteByByte(bytes, byte_state, part);
    // Compared after each part, not just at the end: the state between two calls must match as
    // well, and a later clear could hide an earlier difference.
    const std::string diff = Difference(fast, fast_state, bytes, byte_state);
    if (!diff.empty()) return "after the part ending at " + std::to_string(cut) + ": " + diff;
    from = cut;
  }
  return "";
}

// Coloured lines as the listing writer makes them, CR LF ended.
std::string ListingLines(int count, int width = 60) {
  std::string out;
  for (int n = 0; n < count; ++n) {
    // The three colour sequences take 25 bytes and the visible number and dash 6, so the head is
    // 31 bytes long.
    std::string line = "\x1b[0;1;31m" + std::to_string(1500 + n) + "\x1b[0;34m- \x1b[0;1;36m";
    while (static_cast<int>(line.size()) < width) line += "event " + std::to_string(n) + " ";
    // The width counts bytes, escapes included: a line of 60 shows 35 cells. A width of 23 to 30
    // cuts the third sequence short, so CR LF arrives inside it and the ESC of the next line
    // starts over.
    line.resize(static_cast<std::size_t>(width));
    out += line + "\r\n";
  }
  return out;
}

// Neighbouring lines use different letters, so a line that ends up one row off shows.
std::string Lines(int count, int length, const std::string& end) {
  std::string out;
  for (int n = 0; n < count; ++n) out += std::string(static_cast<std::size_t>(length), static_cast<char>('a' + n % 26)) + end;
  return out;
}

TEST(AnsiFastPathTest, TrickyTextsMatchByteByByte) {
  const std::string listing = ListingLines(100);
  const std::string long_sgr = "\x1b[" + std::string(8189, '1') + "m";   // 8192 bytes: taken
  const std::string longer_sgr = "\x1b[" + std::string(8190, '1') + "m";  // 8193: given up
  const FastCase cases[] = {
      {"a listing", listing, {}},
      {"a listing from a status row", listing, {}, 24, 40},
      {"a listing from the window's last row", listing, {}, 22, 79},
      {"a listing on a blank screen", listing, {}, 0, 0, kSessionLastRow, false},
      {"a listing in parts", listing, {1, 500, 501, 2000, 4000}},
      {"a listing cut inside its sequences", listing, {3, 1203, 1207, 3001, 5555}},
      {"lines of exactly 80 cells", Lines(60, 80, "\r\n"), {}},
      {"lines of 79 and 81 cells", Lines(30, 79, "\r\n") + Lines(30, 81, "\r\n"), {}},
      {"long lines that wrap twice", Lines(40, 200, "\r\n"), {}},
      {"bare line feeds keep the column", Lines(80, 30, "\n"), {}, 3, 10},
      {"TAB, BS and BEL among the lines", Lines(60, 20, "\t\b\b\a\tx\r\n"), {}},
      {"a TAB at the row's end", Lines(60, 75, "\t\t\tz\r\n"), {}},
      {"a BS after a wrap", Lines(60, 80, "\b\bq\r\n"), {}},
      {"22 line feeds: none passed over", Lines(22, 70, "\r\n") + std::string(2000, 'x'), {}},
      {"23 line feeds", std::string(2000, 'x') + Lines(23, 70, "\r\n"), {}},
      {"24 line feeds", std::string(2000, 'x') + Lines(24, 70, "\r\n"), {}},
      {"23 line feeds after a long line", std::string(2000, 'x') + "\r\n" + Lines(22, 10, "\r\n") + "tail", {}},
      {"a cursor move among the last lines", listing + "\x1b[5;10Hmoved" + ListingLines(5), {}},
      {"a cursor move early", "\x1b[10;10H" + listing, {}},
      {"cursor up in the tail", listing + "\x1b[20A" + "up" + Lines(3, 5, "\r\n"), {}},
      {"save early, restore late", "\x1b[s" + listing + "\x1b[u!", {}, 7, 33},
      {"save in the middle, restore at the end", listing + "\x1b[s" + listing + "\x1b[uX", {}},
      {"erase in the tail", listing + "\x1b[2J" + Lines(3, 10, "\r\n") + "\x1b[K", {}},
      {"erase line in the middle", listing + "abc\x1b[1K\r\n" + listing, {}},
      {"SGR of more than 16 parameters", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;33;44m" + listing, {}},
      {"SGR with huge parameters", "\x1b[999999999;1m" + listing + "\x1b[;;;;m", {}},
      {"SGR empty and bare", "\x1b[m" + listing + "\x1b[;m" + listing, {}},
      {"SGR at the sequence limit", listing + long_sgr + listing, {}},
      {"SGR past the sequence limit", listing + longer_sgr + listing, {}},
      {"the limit across parts", listing + longer_sgr + listing, {listing.size() + 4000}},
      {"a part that begins inside a sequence", "\x1b[1;" + listing, {4}, 5, 5},
      {"sequence cut at the part's end, listing after", "\x1b[1;3" + std::string("1m") + listing, {5}},
      {"CAN and SUB in sequences", listing + "\x1b[1\x18m" + listing + "\x1b[3\x1a" "4m" + listing, {}},
      {"ESC inside a sequence", listing + "\x1b[1\x1b[32m" + listing, {}},
      {"unknown and private sequences", "\x1b[?25h\x1b(B\x1b[>5c\x1b[1 q\x1b[6n" + listing + "\x1b[?7l", {}},
      {"a line feed inside a sequence", listing + "\x1b[3\n1m" + listing, {}},
      {"malformed: colon and markers", listing + "\x1b[1:2m\x1b[1?m\x1b[=m" + listing, {}},
      {"ends with a line feed at the bottom", listing + "\n", {}},
      {"ends with line feeds only", listing + std::string(30, '\n'), {}},
      {"glyph bytes", Lines(40, 50, std::string("\x01\x02\x0b\x0c\x0e\x1a\x1c\xff\x00", 9) + "\r\n"), {}},
      {"a smaller window", listing, {}, 3, 3, 10},
      {"a window down to the last row: no scrolling", listing, {}, 0, 0, kScreenRows - 1},
      {"a window of one row", listing, {}, 0, 0, 0},
  };
  for (const FastCase& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT lets the remaining cases run after a failure; an empty string means that both routes
    // agree.
    EXPECT_EQ(CompareFastWithBytes(c), "");
  }
}

// Random texts of lines, colours, moves, erases and broken sequences, in
// random parts: a case that differs is shown with its seed.
class RandomText {
 public:
  explicit RandomText(unsigned seed) : seed_(seed) {}
  // A linear congruential generator giving 0 to n - 1; n must not be 0. The low bits of such a
  // generator repeat after short periods, so the lowest 8 are dropped. Seed 1 becomes 1103527590,
  // which shifts to 4310654, and Next(20000) gives 10654.
  unsigned Next(unsigned n) {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 8) % n;
  }
  // Gives a left-out parameter, one of ordinary size, or one up to 199999, far past any row or
  // column.
  std::string Number() {
    switch (Next(4)) {
      case 0: return "";
      case 1: return std::to_string(Next(10));
      case 2: return std::to_string(Next(100));
      default: return std::to_string(Next(200000));
    }
  }
  std::string Piece(unsigned plain_weight) {
    // plain_weight is the percentage of pieces that are ordinary text and colours; the others are
    // moves, erases and broken sequences. A piece may be empty.
    if (Next(100) < plain_weight) {
      switch (Next(6)) {
        case 0: return std::string(Next(120), static_cast<char>('a' + Next(26)));
        case 1: return "\r\n";
        case 2: return "\n";
        case 3: return "\x1b[" + Number() + ";" + Number() + "m";
        case 4: return std::string(1, "\r\t\b\a"[Next(4)]);
        default: return ListingLines(1 + static_cast<int>(Next(30)), 20 + static_cast<int>(Next(100)));
      }
    }
    const char finals[] = "ABCDHfJKsumhlnX";
    switch (Next(8)) {
      // The - 1 keeps the terminating NUL of the array out of the choice.
      case 0: return "\x1b[" + Number() + std::string(1, finals[Next(sizeof finals - 1)]);
      case 1: return "\x1b[" + Number() + ";" + Number() + std::string(1, "Hf"[Next(2)]);
      case 2: return "\x1b[2J";
      case 3: return std::string("\x1b[") + "012"[Next(3)] + "K";
      // Pieces need not be whole. A lone ESC here, or an ESC [ from the next case, joins with
      // whatever piece follows.
      case 4: return std::string(1, "\x1b\x18\x1a"[Next(3)]);
      case 5: return "\x1b" + std::string(1, static_cast<char>(Next(256)));
      // A marker, an intermediate byte or a colon makes the SGR one that must be swallowed, so
      // neither route may change the colour.
      case 6: return "\x1b[" + std::string(1, "?>= !:"[Next(6)]) + Number() + "m";
      default: return std::string(1, static_cast<char>(Next(256)));
    }
  }

 private:
  unsigned seed_;
};

TEST(AnsiFastPathTest, RandomTextsInRandomPartsMatchByteByByte) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    RandomText random(seed);
    FastCase c;
    c.name = "seed " + std::to_string(seed);
    // Every fourth seed uses 60, which gives about 40 noisy pieces in 100 instead of 3. Long plain
    // stretches let much text scroll away; the noise interrupts them.
    const unsigned plain_weight = seed % 4 == 0 ? 60 : 97;  // mostly listings, some noise
    // A lower bound for the text, since the last piece may run past it. It can be 0, which leaves
    // an empty text. Every fifth seed stays short, so that its text may not fill the window.
    const std::size_t length = random.Next(seed % 5 == 0 ? 200 : 20000);
    while (c.text.size() < length) c.text += random.Piece(plain_weight);
    // Up to four cuts. The + 1 allows a cut at the very end and keeps Next from dividing by 0 when
    // the text is empty.
    for (unsigned cuts = random.Next(5); cuts > 0; --cuts) c.cuts.push_back(random.Next(static_cast<unsigned>(c.text.size()) + 1));
    // CompareFastWithBytes takes the cuts in rising order; an unsorted one below its predecessor
    // would only give an empty part.
    std::sort(c.cuts.begin(), c.cuts.end());
    // Status rows are included, so some texts start below the window.
    c.row = static_cast<int>(random.Next(kScreenRows));
    c.column = static_cast<int>(random.Next(kScreenColumns));
    c.prefill = random.Next(2) == 0;
    const std::string diff = CompareFastWithBytes(c);
    // Stops at the first seed that differs; its message names the seed and the part of the text.
    ASSERT_EQ(diff, "") << c.name;
  }
}
