/*
 * Checks the CP437 glyph tables and the exact bytes that drawing a screen sends to the terminal.
 * The drawing tests share a fixture holding a screen and its render state: one first calls Render
 * to bring the terminal up to date, changes the screen, then compares what the next Render
 * appends. Whole strings are compared, so a change in the order or number of escape sequences
 * fails here.
 */
#include "device/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace device;

struct GlyphCase {
  std::uint8_t byte;
  char32_t code;
  const char* utf8;
};

const GlyphCase kGlyphs[] = {
    {0x00, 0x0020, " "},             // NUL shows as a blank
    {0x01, 0x263A, "\u263A"},        // smiley
    {0x03, 0x2665, "\u2665"},        // heart
    {0x18, 0x2191, "\u2191"},        // up arrow of the status line
    {0x19, 0x2193, "\u2193"},        // down arrow of the status line
    {0x1B, 0x2190, "\u2190"},
    {0x41, 0x0041, "A"},
    {0x7F, 0x2302, "\u2302"},        // house
    {0x80, 0x00C7, "\u00C7"},
    {0x82, 0x00E9, "\u00E9"},        // e acute
    {0x9A, 0x00DC, "\u00DC"},
    {0xB0, 0x2591, "\u2591"},
    {0xB3, 0x2502, "\u2502"},        // single vertical
    {0xBA, 0x2551, "\u2551"},        // double vertical
    {0xC4, 0x2500, "\u2500"},        // single horizontal
    {0xC9, 0x2554, "\u2554"},        // double top-left corner
    {0xCD, 0x2550, "\u2550"},        // double horizontal
    {0xDA, 0x250C, "\u250C"},
    {0xDB, 0x2588, "\u2588"},        // full block
    {0xE1, 0x00DF, "\u00DF"},
    {0xFE, 0x25A0, "\u25A0"},
};

TEST(Cp437Test, GlyphsAsThePcShowsThem) {
  for (const GlyphCase& g : kGlyphs) {
    // Cast to int so that a failure names the byte as a number, not as a raw character.
    SCOPED_TRACE(static_cast<int>(g.byte));
    EXPECT_EQ(Cp437ToUnicode(g.byte), g.code);
    EXPECT_EQ(Cp437Utf8(g.byte), g.utf8);
  }
}

TEST(Cp437Test, AsciiIsItselfAndTheHighHalfMapsBack) {
  for (int b = 0x20; b < 0x7F; ++b) EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(b)), char32_t(b));
  for (int b = 0x80; b < 0x100; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(Cp437FromUnicode(Cp437ToUnicode(static_cast<std::uint8_t>(b))), b);
  }
  EXPECT_EQ(Cp437FromUnicode(0x20AC), -1);  // euro: not on the PC
}

// Googletest builds a new fixture for each test, so the first Render in a test starts with drawn
// false and draws the whole screen.
class RenderTest : public ::testing::Test {
 protected:
  std::string Render() {
    std::string out;
    RenderScreen(state_, screen_, out);
    return out;
  }
  TextScreen screen_;
  RenderState state_;
};

TEST_F(RenderTest, FirstRenderingDrawsEverything) {
  screen_.cells[24][79] = Cell{'z', 0x70};
  MoveCursor(screen_, 22, 0);
  const std::string out = Render();
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  // The clear sequence is 4 bytes long, so the first position must follow it directly.
  EXPECT_EQ(out.find("\x1b[1;1H"), out.find("\x1b[2J") + 4);  // drawing starts top left
  // Every one of the 2000 cells is drawn: 1999 blanks and the z.
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 1999);
  EXPECT_NE(out.find("\x1b[0;30;47mz"), std::string::npos);
  EXPECT_NE(out.rfind("\x1b[23;1H\x1b[?25h"), std::string::npos);
}

TEST_F(RenderTest, NothingChangedSendsNothing) {
  Render();
  EXPECT_EQ(Render(), "");
}

TEST_F(RenderTest, ChangedCellsOnlyWithColourAndCursor) {
  Render();
  // 1Eh splits into background 1 and foreground 0Eh. The PC's blue is 1 but SGR's is 4, hence 44;
  // 0Eh is 6 plus the bright bit, hence 1;33.
  screen_.cells[4][9] = Cell{'H', 0x1E};   // bright yellow on blue
  screen_.cells[4][10] = Cell{'i', 0x1E};
  screen_.cells[10][0] = Cell{0xC9, 0x84};  // blinking red box corner
  // Drawing the corner at column 0 leaves the terminal's cursor at column 1, so no closing
  // position is expected.
  MoveCursor(screen_, 10, 1);
  EXPECT_EQ(Render(),
            "\x1b[?25l\x1b[5;10H\x1b[0;1;33;44mHi\x1b[11;1H\x1b[0;5;31;40m\u2554\x1b[?25h");
}

TEST_F(RenderTest, CursorMoveAlone) {
  Render();
  MoveCursor(screen_, 3, 4);
  EXPECT_EQ(Render(), "\x1b[4;5H");
}

TEST_F(RenderTest, CursorVisibilityFollows) {
  Render();
  screen_.cursor_shape = 0x2000;
  EXPECT_EQ(Render(), "\x1b[?25l");
  screen_.cells[0][0].character = 'x';
  // The colour is sent again although the first drawing ended in 07h too.
  EXPECT_EQ(Render(), "\x1b[0;37;40mx\x1b[1;1H");  // already there; stays hidden
  screen_.cursor_shape = 0x0607;
  EXPECT_EQ(Render(), "\x1b[?25h");
}

TEST_F(RenderTest, AfterTheLastColumnThePositionIsSentAgain) {
  Render();
  screen_.cells[0][79].character = 'a';
  screen_.cells[1][0].character = 'b';
  // The b needs its own position after column 80 but no new colour, as both cells are 07h.
  EXPECT_EQ(Render(), "\x1b[?25l\x1b[1;80H\x1b[0;37;40ma\x1b[2;1Hb\x1b[1;1H\x1b[?25h");
}

TEST_F(RenderTest, ArrowsAndBoxCharactersAsUtf8) {
  Render();
  const std::uint8_t row[] = {0x18, 0x19, 0xDA, 0xC4, 0xBF};
  // Only the characters change, so the five neighbours share one attribute and their glyphs come
  // out unbroken.
  for (int i = 0; i < 5; ++i) screen_.cells[23][i].character = row[i];
  const std::string out = Render();
  EXPECT_NE(out.find("\u2191\u2193\u250C\u2500\u2510"), std::string::npos) << out;
}

}  // namespace
