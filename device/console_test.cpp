/*
 * Checks what text does to the session window and the cursor, what goes out to the caller, what an
 * attached terminal is given, how its input becomes keys, and which CallInterrupt services answer.
 * Tests act through the public calls, then read the result back from LocalScreen, GetCursor and
 * the fake platform's output. The console's state outlives a test, so the fixtures reset it before
 * and after. InterruptTest adds a scratch directory tree as the working directory. Row and
 * CursorRow count from 1, while packed cursors and cell indexes count from 0.
 */
#include "device/console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "device/ansi.h"
#include "device/console_state.h"
#include "device/keys.h"
#include "device/serial.h"
#include "platform/fake.h"

namespace {

using namespace device;

// Bit 0 of the flags word: a service sets it on failure and clears it on success. Some tests set
// it beforehand, so that success has to clear it.
constexpr std::uint16_t kCarry = 1;

class ConsoleTest : public ::testing::Test {
 protected:
  // The flag is attached last because ResetConsole detaches it.
  void SetUp() override {
    fake::Reset();
    ResetConsole();
    PortClose();
    local_only_ = true;
    AttachLocalFlag(local_only_);
  }
  // ResetConsole also makes the console let go of local_only_, a member that dies with the
  // fixture.
  void TearDown() override {
    PortClose();
    ResetConsole();
    fake::Reset();
  }

  // The caller's line open and output going to it.
  void Online() {
    // A failed ASSERT leaves only this helper: the test would go on with local_only_ still true.
    ASSERT_EQ(PortOpen(0, 2400, 4, 0x3F8), 0);
    local_only_ = false;
  }

  // Rows 1-23 each with its number, the status rows as the status lines draw them.
  void FillScreen() {
    // WriteAtCursor rather than SendText: it neither scrolls nor sends, so the caller's output is
    // still empty after filling.
    for (int r = 0; r < 23; ++r) {
      SetCursor(static_cast<std::int16_t>(r * 256));
      WriteAtCursor("row " + std::to_string(r + 1));
    }
    DrawStatusRows();
  }
  void DrawStatusRows() {
    // Function 06h with al = 0 blanks a rectangle: bh is the attribute (70h, black on light grey),
    // cx the top left corner 17h,00h (row 24, column 1) and dx the bottom right 18h,4Fh (row 25,
    // column 80).
    Registers r;
    r.ax = 0x0600;
    r.bx = 0x7000;
    r.cx = 0x1700;
    r.dx = 0x184F;
    // One record serves as input and output, here and in the other tests, so a service must read
    // what it needs before it writes results.
    CallInterrupt(0x10, r, r);
    SetCursor(0x1700);
    WriteAtCursor("status one");
    // The cursor ends on row 25 after this text. A test that cares where its own text lands has to
    // set the cursor first.
    SetCursor(0x1800);
    WriteAtCursor("status two");
  }
  // Attributes are checked as well as text, since a blank cell that changed colour would look the
  // same in Row. The ASSERT ends the helper at the first wrong cell.
  void ExpectStatusRowsUntouched() {
    EXPECT_EQ(Row(24), Padded("status one"));
    EXPECT_EQ(Row(25), Padded("status two"));
    for (int r = 23; r < 25; ++r) {
      for (const Cell& cell : LocalScreen().cells[r]) ASSERT_EQ(cell.attribute, 0x70) << "row " << r + 1;
    }
  }

  static std::string Row(int row) { return RowText(LocalScreen(), row - 1); }  // 1-based
  // The text must not exceed 80 characters, or the unsigned subtraction wraps round to a huge
  // count.
  static std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }
  // The high byte is the row and the low byte the column, both from 0: 184Fh gives row 25 and
  // column 80.
  static int CursorRow() { return (GetCursor() >> 8) + 1; }
  static int CursorColumn() { return (GetCursor() & 0xFF) + 1; }

  // The console holds a reference to this member, so assigning to it redirects output from the
  // next call on.
  bool local_only_ = true;
};

// ---------------------------------------------------------------- SendText

TEST_F(ConsoleTest, EmptyTextWritesAndSendsNothing) {
  Online();
  SetCursor(0x0505);
  SendText("");
  EXPECT_EQ(fake::TakeLineOutput(), "");
  EXPECT_EQ(GetCursor(), 0x0505);
  EXPECT_EQ(Row(6), Padded(""));
}

TEST_F(ConsoleTest, CrLfOnRow23ScrollsTheWindowOnly) {
  FillScreen();
  // Row 23, column 7, just behind the text "row 23". The line feed has no window row below it, so
  // rows 1-23 move up by one.
  SetCursor(22 * 256 + 6);
  SendText("\r\n");
  EXPECT_EQ(CursorRow(), 23);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(Row(1), Padded("row 2"));
  EXPECT_EQ(Row(22), Padded("row 23"));
  EXPECT_EQ(Row(23), Padded(""));
  for (const Cell& cell : LocalScreen().cells[22]) EXPECT_EQ(cell.attribute, 0x07);
  ExpectStatusRowsUntouched();
}

TEST_F(ConsoleTest, HundredCharactersFromRow23) {
  FillScreen();
  SetCursor(22 * 256);
  // The 80 a's fill row 23, the wrap scrolls them up to row 22, and the 20 b's leave the cursor in
  // column 21.
  SendText(std::string(80, 'a') + std::string(20, 'b'));
  EXPECT_EQ(Row(22), std::string(80, 'a'));
  EXPECT_EQ(Row(23), Padded(std::string(20, 'b')));
  EXPECT_EQ(Row(21), Padded("row 22"));
  EXPECT_EQ(CursorRow(), 23);
  EXPECT_EQ(CursorColumn(), 21);
  ExpectStatusRowsUntouched();
}

TEST_F(ConsoleTest, TextWhileTheCursorIsOnRow25StartsOnRow23) {
  FillScreen();
  SetCursor(24 * 256 + 30);
  SendText("hello");
  EXPECT_EQ(Row(23), Padded("hello"));
  EXPECT_EQ(Row(22), Padded("row 23"));  // one scroll
  EXPECT_EQ(Row(1), Padded("row 2"));
  EXPECT_EQ(CursorRow(), 23);
  EXPECT_EQ(CursorColumn(), 6);
  ExpectStatusRowsUntouched();
}

TEST_F(ConsoleTest, LastByteOntoRow24LeavesTheCursorOnRow23) {
  FillScreen();
  // Columns 76 to 80 take the five characters. The wrap scrolls at once instead of waiting for the
  // next character, which is why the text is already on row 22.
  SetCursor(22 * 256 + 75);
  SendText("12345");
  EXPECT_EQ(Row(22).substr(75), "12345");
  EXPECT_EQ(Row(23), Padded(""));
  EXPECT_EQ(CursorRow(), 23);
  EXPECT_EQ(CursorColumn(), 1);
  ExpectStatusRowsUntouched();
}

TEST_F(ConsoleTest, SequencesCannotReachTheStatusRows) {
  FillScreen();
  SetCursor(0x0A00);
  // Tries the ways out of the window in turn: addressing rows 24 and 25, moving down 99 rows,
  // erasing in a new colour, restoring a saved cursor, and line feeds from row 23.
  SendText("\x1b[24;1HA\x1b[25;80HB\x1b[s\x1b[99BC\x1b[2J\x1b[44m\x1b[KD\x1b[23;1H\x1b[u\n\n\nE");
  ExpectStatusRowsUntouched();
  EXPECT_LE(CursorRow(), 23);
}

TEST_F(ConsoleTest, LocalTextInAnyPiecesGivesTheScreenOfOneByteAtATime) {
  // Coloured lines well past what is kept before it is interpreted, and
  // lines without colour; an unfinished line and sequence at the end.
  std::string text;
  // Up to 89 dots follow the entry, so some lines pass column 80 and wrap while others do not. The
  // entries go through the colours 30 to 37.
  for (int n = 0; n < 3000; ++n) {
    text += n % 5 == 0 ? "plain line " + std::to_string(n)
                       : "\x1b[0;1;3" + std::to_string(n % 8) + "m" + std::to_string(n) + "\x1b[0;34m- event";
    text += std::string(static_cast<std::size_t>(n % 90), '.') + "\r\n";
  }
  // The sequence stops inside its second parameter, so the parser has to keep its state when the
  // text runs out.
  text += "tail \x1b[1;3";
  TextScreen expected;
  AnsiState state;
  // The reference is a separate screen and parser state fed one byte at a time. Whatever the
  // console gathers before interpreting must not show in the result.
  AnsiTextByteByByte(expected, state, text);
  // Size 1 cuts every escape sequence apart, 7 and 71 cut at shifting places within the lines, and
  // the last size sends all in one call.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{71}, std::size_t{1024},
                                  std::size_t{70000}, text.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    ResetConsole();
    for (std::size_t at = 0; at < text.size(); at += piece) SendText(std::string_view(text).substr(at, piece));
    const TextScreen& screen = LocalScreen();
    EXPECT_EQ(screen.row, expected.row);
    EXPECT_EQ(screen.column, expected.column);
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < kScreenColumns; ++c) {
        ASSERT_EQ(screen.cells[r][c], expected.cells[r][c]) << "row " << r + 1 << " column " << c + 1;
      }
    }
  }
}

TEST_F(ConsoleTest, CallerGetsExactlyTheBytesOfTheLocalScreen) {
  Online();
  const std::string text = "\x1b[0;1;33mHello\r\n\x1b[2J\x07\x0c\xC9";
  SendText(text);
  EXPECT_EQ(fake::TakeLineOutput(), text);
  // The clear sequence brought the cursor home and the bell left no cell behind, so the form feed,
  // stored as an ordinary character, is the first on row 1.
  EXPECT_EQ(Row(1).substr(0, 2), std::string("\x0c\xC9"));
}

TEST_F(ConsoleTest, LocalOnlyIsReadOnEveryCall) {
  Online();
  local_only_ = true;
  SendText("one");
  // Nothing is sent, but the local cursor does move to row 5, column 5, and that is where "two"
  // appears later.
  LocateCursor(5, 5);
  EXPECT_EQ(fake::TakeLineOutput(), "");
  local_only_ = false;
  SendText("two");
  LocateCursor(5, 5);
  EXPECT_EQ(fake::TakeLineOutput(), "two\x1b[5;5H");
  EXPECT_EQ(Row(1).substr(0, 3), "one");
  EXPECT_EQ(Row(5).substr(4, 3), "two");
}

TEST_F(ConsoleTest, WithoutAFlagOutputStaysLocal) {
  // Detaches the flag that SetUp attached. The port is open afterwards, so only the lack of a flag
  // keeps the text local.
  ResetConsole();
  ASSERT_EQ(PortOpen(0, 2400, 4, 0x3F8), 0);
  SendText("early");
  EXPECT_EQ(fake::TakeLineOutput(), "");
  EXPECT_EQ(Row(1).substr(0, 5), "early");
}

// ---------------------------------------------------------------- LocateCursor

TEST_F(ConsoleTest, LocateCursorSendsSevenBytesAlsoWithoutGraphics) {
  Online();
  LocateCursor(23, 1);
  EXPECT_EQ(fake::TakeLineOutput(), "\x1b[23;1H");
  EXPECT_EQ(GetCursor(), 22 * 256);
  EXPECT_EQ(Row(23), Padded(""));  // nothing shown locally
}

TEST_F(ConsoleTest, LocateCursorKeepsToTheScreen) {
  Online();
  // LocateCursor may go to the status rows, unlike a cursor sequence inside SendText.
  LocateCursor(25, 80);
  EXPECT_EQ(fake::TakeLineOutput(), "\x1b[25;80H");
  EXPECT_EQ(GetCursor(), 0x184F);
  // Row 0 becomes 1 and column 300 becomes 80. The caller is sent the corrected numbers, so both
  // screens agree.
  LocateCursor(0, 300);
  EXPECT_EQ(fake::TakeLineOutput(), "\x1b[1;80H");
  EXPECT_EQ(GetCursor(), 0x004F);
}

// ---------------------------------------------------------------- screen operations

TEST_F(ConsoleTest, ClearWindowLeavesTheStatusRows) {
  FillScreen();
  // Leaves a blue background as the current colour, to show that ClearWindow blanks with 07h and
  // not with the colour last set.
  SendText("\x1b[44mblue");
  ClearWindow();
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(Row(r), Padded("")) << r;
  for (int r = 0; r < 23; ++r) {
    for (const Cell& cell : LocalScreen().cells[r]) ASSERT_EQ(cell.attribute, 0x07);
  }
  EXPECT_EQ(GetCursor(), 0);
  ExpectStatusRowsUntouched();
}

TEST_F(ConsoleTest, ClearWholeScreenClearsTheStatusRowsToo) {
  FillScreen();
  SetCursor(0x0505);
  ClearWholeScreen();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(Row(r), Padded("")) << r;
  EXPECT_EQ(LocalScreen().cells[24][0].attribute, 0x07);
  EXPECT_EQ(GetCursor(), 0);
}

TEST_F(ConsoleTest, PackedCursor) {
  SetCursor(0x174A);
  EXPECT_EQ(GetCursor(), 0x174A);
  EXPECT_EQ(CursorRow(), 24);
  EXPECT_EQ(CursorColumn(), 75);
  // 30h and 90h mean row 48 and column 144 from 0. Each is limited by itself, to 18h and 4Fh.
  SetCursor(0x3090);  // off the screen: kept on it
  EXPECT_EQ(GetCursor(), 0x184F);
}

TEST_F(ConsoleTest, WriteAtCursorKeepsTheAttribute) {
  DrawStatusRows();
  SetCursor(0x1700);
  // Four of the ten characters of "status one" are replaced and the cursor moves on by four. The
  // cells keep the 70h that the clearing gave them.
  WriteAtCursor("Velm");
  EXPECT_EQ(Row(24).substr(0, 11), "Velmus one ");  // over "stat"
  for (const Cell& cell : LocalScreen().cells[23]) ASSERT_EQ(cell.attribute, 0x70);
  EXPECT_EQ(GetCursor(), 0x1704);
}

TEST_F(ConsoleTest, WriteAtCursorIsClippedAtColumn80) {
  DrawStatusRows();
  // Column 75 leaves room for six characters. The cursor then stays on column 80 (4Fh) instead of
  // moving past the edge.
  SetCursor(0x174A);
  WriteAtCursor("1234567890");
  EXPECT_EQ(Row(24).substr(74), "123456");
  EXPECT_EQ(Row(25), Padded("status two"));  // no wrap
  EXPECT_EQ(GetCursor(), 0x174F);
}

TEST_F(ConsoleTest, WriteAtCursorWithNothingLeavesTheCursor) {
  SetCursor(0x0303);
  WriteAtCursor("");
  EXPECT_EQ(GetCursor(), 0x0303);
}

TEST_F(ConsoleTest, ShowCursorHidesAndShows) {
  ShowCursor(0);
  EXPECT_FALSE(CursorVisible(LocalScreen()));
  EXPECT_EQ(LocalScreen().cursor_shape, 0x2000);
  ShowCursor(1);
  EXPECT_TRUE(CursorVisible(LocalScreen()));
  EXPECT_EQ(LocalScreen().cursor_shape, 0x0607);  // colour text: scan lines 6 to 7
  ShowCursor(0);
  // Any value but 0 shows the cursor, negative ones included.
  ShowCursor(-3);
  EXPECT_TRUE(CursorVisible(LocalScreen()));
}

// ---------------------------------------------------------------- terminal drawing

TEST_F(ConsoleTest, RefreshDrawsOnAnAttachedTerminalOnly) {
  SendText("headless");
  ConsoleRefresh();
  EXPECT_EQ(fake::TakeConsoleOutput(), "");
  // Text written while headless is kept on the virtual screen, so the first refresh after
  // attaching draws it. A second refresh with no change in between sends nothing.
  fake::SetAttached(true);
  ConsoleRefresh();
  const std::string first = fake::TakeConsoleOutput();
  EXPECT_NE(first.find("headless"), std::string::npos);
  ConsoleRefresh();
  EXPECT_EQ(fake::TakeConsoleOutput(), "");
  SendText(" more");
  ConsoleRefresh();
  const std::string next = fake::TakeConsoleOutput();
  EXPECT_NE(next.find("more"), std::string::npos);
  EXPECT_EQ(next.find("\x1b[2J"), std::string::npos);  // only the difference
}

TEST_F(ConsoleTest, AfterClearWholeScreenTheTerminalIsRedrawnWhole) {
  fake::SetAttached(true);
  ConsoleRefresh();
  // Throws away the first whole drawing, so the clear sequence found below can only come from the
  // second refresh. The screen was blank before ClearWholeScreen too, so comparing cells would
  // find nothing to draw.
  fake::TakeConsoleOutput();
  ClearWholeScreen();  // as after the sysop's shell
  ConsoleRefresh();
  EXPECT_NE(fake::TakeConsoleOutput().find("\x1b[2J"), std::string::npos);
}

TEST_F(ConsoleTest, HiddenCursorReachesTheTerminal) {
  fake::SetAttached(true);
  ConsoleRefresh();
  fake::TakeConsoleOutput();
  ShowCursor(0);
  ConsoleRefresh();
  // The exact comparison shows that a changed cursor shape sends no cells and no cursor movement.
  EXPECT_EQ(fake::TakeConsoleOutput(), "\x1b[?25l");
}

// ---------------------------------------------------------------- keyboard

TEST_F(ConsoleTest, ReadKeyGivesCharacterOrScanCode) {
  fake::SetAttached(true);
  // The literal is split after the ESC because a hex escape takes in every hex digit that follows,
  // and "a" is one.
  fake::TypeKeys("a\x1b[15~\x1b" "a\x1b[21;5~\r");
  EXPECT_EQ(ReadKey(), 97);
  EXPECT_EQ(ReadKey(), kKeyF5);
  // 256 + 30, where 30 (1Eh) is the scan code of the A key. Alt-A has no character, so ReadKey
  // returns the extended form.
  EXPECT_EQ(ReadKey(), 286);  // Alt-A
  EXPECT_EQ(ReadKey(), kKeyCtrlF10);
  EXPECT_EQ(ReadKey(), kKeyEnter);
}

TEST_F(ConsoleTest, PeekKeyGivesTheRawWordAndLeavesTheKey) {
  fake::SetAttached(true);
  EXPECT_EQ(PeekKey(), 0);
  fake::TypeKeys("\x1b[15~");
  EXPECT_EQ(PeekKey(), KeyWord(kScanF5));
  EXPECT_EQ(PeekKey(), KeyWord(kScanF5));
  EXPECT_EQ(ReadKey(), kKeyF5);
  EXPECT_EQ(PeekKey(), 0);
  fake::TypeKeys("a");
  // Scan code 1Eh in the high byte and character 61h in the low byte. ReadKey would return just 97
  // for the same key.
  EXPECT_EQ(PeekKey(), 0x1E61);
}

// Idle hook that types a key once the clock it is given reaches 3000 ms. ReadKey therefore has to
// go through the idle wait to get one.
void TypeLateKey(std::int64_t now_ms) {
  if (now_ms >= 3000) fake::TypeKeys("x");
}

TEST_F(ConsoleTest, ReadKeyWaitsInTheIdleWait) {
  fake::SetAttached(true);
  fake::SetIdleHook(&TypeLateKey);
  EXPECT_EQ(ReadKey(), 'x');
  EXPECT_GE(platform::MonotonicMs(), 3000);
  fake::SetIdleHook(nullptr);
}

TEST_F(ConsoleTest, LoneEscBecomesTheEscKeyAfterAPause) {
  fake::SetAttached(true);
  fake::TypeKeys("\x1b");
  EXPECT_EQ(PeekKey(), 0);
  // An ESC may be the start of a sequence, so it is held back for a while: still no key after 20
  // ms, but the Esc key after 60 ms in all.
  fake::AdvanceMs(20);
  EXPECT_EQ(PeekKey(), 0);
  fake::AdvanceMs(40);
  EXPECT_EQ(PeekKey(), kEscapeKeyWord);
  EXPECT_EQ(ReadKey(), kKeyEscape);
}

TEST_F(ConsoleTest, ReadKeyOfALoneEscDoesNotWaitForMore) {
  fake::SetAttached(true);
  fake::TypeKeys("\x1b");
  EXPECT_EQ(ReadKey(), kKeyEscape);
  EXPECT_LT(platform::MonotonicMs(), 200);
}

TEST_F(ConsoleTest, SequenceSplitAcrossReadsIsOneKey) {
  fake::SetAttached(true);
  fake::TypeKeys("\x1b[1");
  EXPECT_EQ(PeekKey(), 0);
  fake::AdvanceMs(10);
  // Joined with the bytes already held, this makes ESC[19~, which is F8. The 10 ms between the
  // parts is too short for the ESC to count as a key by itself.
  fake::TypeKeys("9~");
  EXPECT_EQ(ReadKey(), kKeyF8);
}

TEST_F(ConsoleTest, StaleUnfinishedSequenceIsEscAndTheRestDropped) {
  fake::SetAttached(true);
  fake::TypeKeys("\x1b[2");
  EXPECT_EQ(PeekKey(), 0);
  // After the pause the ESC becomes a key and the "[2" behind it is discarded. Otherwise the next
  // ReadKey would return "[" instead of "b".
  fake::AdvanceMs(100);
  EXPECT_EQ(ReadKey(), kKeyEscape);
  fake::TypeKeys("b");
  EXPECT_EQ(ReadKey(), 'b');
}

TEST_F(ConsoleTest, UnknownSequenceIsDroppedWhole) {
  fake::SetAttached(true);
  // After the x come two UTF-8 characters: the euro sign, which CP437 lacks, and e acute, which it
  // has at 82h.
  fake::TypeKeys("\x1b[1;5Px\xe2\x82\xac\xc3\xa9");
  EXPECT_EQ(ReadKey(), 'x');
  EXPECT_EQ(ReadKey(), 0x82);  // e acute in CP437; the euro sign is gone
}

TEST_F(ConsoleTest, KeyboardBufferHoldsFifteenKeys) {
  fake::SetAttached(true);
  // Twenty letters are typed and the first fifteen, a to o, are kept. Keys that find the buffer
  // full are lost and do not push out older ones.
  fake::TypeKeys("abcdefghijklmnopqrst");
  std::string got;
  while (PeekKey() != 0) got.push_back(static_cast<char>(ReadKey()));
  EXPECT_EQ(got, "abcdefghijklmno");
}

TEST_F(ConsoleTest, HeadlessConsoleGetsNoKeys) {
  fake::TypeKeys("a");
  EXPECT_EQ(PeekKey(), 0);
}

TEST_F(ConsoleTest, CallerBytesAreNeverKeys) {
  fake::SetAttached(true);
  Online();
  // These bytes would be F5 from the terminal. From the line they are neither decoded nor used up,
  // so the port still returns the ESC first.
  fake::CallerSends("\x1b[15~");
  EXPECT_EQ(PeekKey(), 0);
  EXPECT_EQ(PortGetByte(), 0x1B);
}

TEST_F(ConsoleTest, IgnoreBreakIsRecordedAndHarmlessTwice) {
  EXPECT_FALSE(BreakIgnored());
  IgnoreBreak();
  IgnoreBreak();
  EXPECT_TRUE(BreakIgnored());
  fake::SetAttached(true);
  fake::TypeKeys("\x03");  // Ctrl-C from the raw terminal is just a key
  EXPECT_EQ(ReadKey(), 3);
}

// ---------------------------------------------------------------- CallInterrupt

class InterruptTest : public ConsoleTest {
 protected:
  // The base fixture goes first. The test's name is part of the directory name, so tests do not
  // share a tree, and remove_all clears what an earlier run may have left.
  void SetUp() override {
    ConsoleTest::SetUp();
    saved_cwd_ = std::filesystem::current_path();
    base_ = std::filesystem::temp_directory_path() /
            ("velm_console_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(base_);
    deep_ = base_ / "doors" / "almanac_with_a_long_directory_name" / "and_one_more_level_below_it";
    std::filesystem::create_directories(deep_);
    std::ofstream(base_ / "doors" / "READ.ME") << "x";
    std::filesystem::current_path(deep_);
  }
  // The working directory is restored before the tree is removed, because it lies inside that
  // tree. The base part runs last, in reverse order of SetUp.
  void TearDown() override {
    std::filesystem::current_path(saved_cwd_);
    std::filesystem::remove_all(base_);
    ConsoleTest::TearDown();
  }

  static RegistersX Dos(std::uint16_t ax, std::string text = "") {
    RegistersX r;
    r.ax = ax;
    r.text = std::move(text);
    return r;
  }

  std::filesystem::path saved_cwd_, base_, deep_;
};

TEST_F(InterruptTest, OpenForReadingThenClose) {
  RegistersX r = Dos(0x3D40, (base_ / "doors" / "READ.ME").string() + '\0');
  r.flags = kCarry;
  CallInterrupt(0x21, r, r);
  ASSERT_EQ(r.flags & kCarry, 0);
  RegistersX close = Dos(0x3E00);
  // The open returned the handle in ax, and close expects it in bx.
  close.bx = r.ax;
  CallInterrupt(0x21, close, close);
  EXPECT_EQ(close.flags & kCarry, 0);
  CallInterrupt(0x21, close, close);  // closed already
  EXPECT_EQ(close.flags & kCarry, kCarry);
}

TEST_F(InterruptTest, OpenReportsWhatCannotBeRead) {
  // In order: a file that does not exist, a directory that does not exist, a directory in place of
  // a file, an empty name, and a name with a NUL inside. The length 5 is needed because a plain C
  // string would end at its leading NUL.
  const std::string names[] = {(base_ / "missing").string(), (base_ / "nodir" / "file").string(),
                               base_.string(), "",
                               // a NUL inside the name: never cut short to the file before it
                               (base_ / "doors" / "READ.ME").string() + std::string("\0junk", 5)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    RegistersX r = Dos(0x3D40, name + '\0');
    CallInterrupt(0x21, r, r);
    EXPECT_EQ(r.flags & kCarry, kCarry);
  }
}

TEST_F(InterruptTest, OpenThatTheMachineRefusesSetsCarry) {
  RegistersX r = Dos(0x3D40, (base_ / "doors" / "READ.ME").string());
  fake::FailNextOpen(70);
  CallInterrupt(0x21, r, r);
  EXPECT_EQ(r.flags & kCarry, kCarry);
}

TEST_F(InterruptTest, CurrentDriveIsTheDriveHoldingTheWorkingDirectory) {
  RegistersX r = Dos(0x1900);
  CallInterrupt(0x21, r, r);
  EXPECT_EQ(r.ax, 0x1902);  // no drive maps here: C
  fake::SetEnv("VELM_DRIVE_E", "/nowhere/at/all");
  // Both D and F hold the working directory, E does not. The longest matching root wins, and al
  // counts drives from 0, so F is 5. The slash at the end of D's root must not matter.
  fake::SetEnv("VELM_DRIVE_D", base_.string() + "/");
  fake::SetEnv("VELM_DRIVE_F", (base_ / "doors").string());
  r = Dos(0x1900);
  CallInterrupt(0x21, r, r);
  EXPECT_EQ(r.ax, 0x1905);  // F is the deeper of D and F
  EXPECT_EQ(r.flags & kCarry, 0);
}

TEST_F(InterruptTest, CurrentDirectoryIsNotCutAt64Bytes) {
  fake::SetEnv("VELM_DRIVE_D", base_.string());
  RegistersX r = Dos(0x4700);
  // This service counts drives from 1, with 0 for the current one, unlike 1900h, where A is 0.
  r.dx = 4;  // D
  r.flags = kCarry;
  CallInterrupt(0x21, r, r);
  ASSERT_EQ(r.flags & kCarry, 0);
  EXPECT_EQ(r.text, "doors\\almanac_with_a_long_directory_name\\and_one_more_level_below_it");
  EXPECT_GT(r.text.size(), 64U);
  r = Dos(0x4700);  // dl = 0: the current drive, D
  CallInterrupt(0x21, r, r);
  EXPECT_EQ(r.text, "doors\\almanac_with_a_long_directory_name\\and_one_more_level_below_it");
}

TEST_F(InterruptTest, CurrentDirectoryOfAnUnmappedDriveIsFromTheRoot) {
  RegistersX r = Dos(0x4700);
  r.dx = 3;  // C, not mapped: names on it are rooted at /
  CallInterrupt(0x21, r, r);
  ASSERT_EQ(r.flags & kCarry, 0);
  // The path is returned without its leading separator and with backslashes: /a/b becomes a\b.
  std::string expected = deep_.string().substr(1);
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(r.text, expected);
}

TEST_F(InterruptTest, CurrentDirectoryAtTheDriveRootIsEmpty) {
  fake::SetEnv("VELM_DRIVE_D", deep_.string());
  RegistersX r = Dos(0x4700);
  r.dx = 4;
  // Set beforehand so that an empty result has to be written by the service and cannot be a
  // leftover.
  r.text = "stale";
  CallInterrupt(0x21, r, r);
  EXPECT_EQ(r.flags & kCarry, 0);
  EXPECT_EQ(r.text, "");
}

TEST_F(InterruptTest, CurrentDirectoryOfADriveElsewhereFails) {
  fake::SetEnv("VELM_DRIVE_E", "/nowhere/at/all");
  RegistersX r = Dos(0x4700);
  // E is mapped, but to a place that does not contain the working directory, so there is no path
  // on that drive to return.
  r.dx = 5;
  CallInterrupt(0x21, r, r);
  EXPECT_EQ(r.flags & kCarry, kCarry);
  r = Dos(0x4700);
  r.dx = 40;  // no such drive
  CallInterrupt(0x21, r, r);
  EXPECT_EQ(r.flags & kCarry, kCarry);
}

TEST_F(InterruptTest, SelectDriveIsAccepted) {
  RegistersX r = Dos(0x0E00);
  r.dx = 3;
  r.flags = kCarry;
  CallInterrupt(0x21, r, r);
  EXPECT_EQ(r.flags & kCarry, 0);
  // Selecting a drive reports success but leaves the process's working directory alone.
  EXPECT_EQ(std::filesystem::current_path(), deep_);
}

TEST_F(InterruptTest, VideoClearWindowUsesTheAttributeAndRectangle) {
  SetCursor(0x0102);
  Registers r;
  r.ax = 0x0600;
  r.bx = 0x1F00;
  r.cx = 0x0203;  // row 3, column 4 (from 1)
  r.dx = 0x0405;  // row 5, column 6
  // Starting at row 2, column 3, the 480 characters reach row 8, so each cell checked below held a
  // # before the call. The checks take two opposite corners, which are inclusive, and one cell
  // each to the left, below and above.
  SendText(std::string(80 * 6, '#'));
  SetCursor(0x0102);
  CallInterrupt(0x10, r, r);
  const TextScreen& s = LocalScreen();
  EXPECT_EQ(s.cells[2][3], (Cell{' ', 0x1F}));
  EXPECT_EQ(s.cells[4][5], (Cell{' ', 0x1F}));
  EXPECT_EQ(s.cells[2][2].character, '#');
  EXPECT_EQ(s.cells[5][3].character, '#');
  EXPECT_EQ(s.cells[1][6].character, '#');
  EXPECT_EQ(GetCursor(), 0x0102);  // the cursor stays
}

TEST_F(InterruptTest, OtherServicesSetCarry) {
  struct Other {
    int number;
    std::uint16_t ax;
  };
  // Several are near misses of served calls: 3D00h beside 3D40h, 1901h beside 1900h, 0601h beside
  // 0600h, and 1900h under another interrupt number. The whole ax and the number must match.
  const Other others[] = {{0x21, 0x4C00}, {0x21, 0x3D00}, {0x21, 0x1901}, {0x10, 0x0601},
                          {0x10, 0x0200}, {0x16, 0x0000}, {0x13, 0x1900}};
  for (const Other& o : others) {
    SCOPED_TRACE(o.ax);
    RegistersX r = Dos(o.ax);
    CallInterrupt(o.number, r, r);
    EXPECT_EQ(r.flags & kCarry, kCarry);
  }
}

TEST_F(InterruptTest, ServicesNeedingABufferNeedTheExtendedForm) {
  Registers r;
  r.ax = 0x4700;
  CallInterrupt(0x21, r, r);
  EXPECT_EQ(r.flags & kCarry, kCarry);
}

// ---------------------------------------------------------------- robustness

// Random bytes, truncated and endless sequences, huge parameters and a
// status-line drawing that leaves the cursor on the status rows now and then:
// nothing of it may land on rows 24 and 25, and the caller gets every byte.
TEST_F(ConsoleTest, GarbageNeverReachesTheStatusRows) {
  Online();
  fake::SetAttached(true);
  FillScreen();
  // A copy, because LocalScreen returns a reference to the live screen that the rounds go on
  // changing.
  const TextScreen before = LocalScreen();
  // The fixed seed lets a failing round be repeated.
  std::mt19937 rng(1234567);
  const std::string pieces[] = {
      "\x1b[", "\x1b[12;", "\x1b", "\x1b[2J", "\x1b[K", "\x1b[24;1H", "\x1b[25;80f", "\x1b[99B",
      "\x1b[s", "\x1b[u", "\x1b[1;5;7;44;31m", "\r\n", "\n\n\n", "\t", "\b", "\x1b[" + std::string(3000, '9'),
      "\x1b[" + std::string(9000, ';'), "\x1b[?25h", "\x1bO", "\x1b(", "\x18", "\x1a"};
  std::string sent;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // May be 0, which gives an empty text. A sequence left open by one round runs on into the text
    // of the next.
    const int parts = static_cast<int>(rng() % 6);
    for (int p = 0; p < parts; ++p) {
      if (rng() % 2 == 0) {
        text += pieces[rng() % std::size(pieces)];
      } else {
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) text.push_back(static_cast<char>(rng() % 256));
      }
    }
    if (rng() % 10 == 0) SetCursor(static_cast<std::int16_t>((23 + rng() % 2) * 256 + rng() % 80));
    SendText(text);
    sent += text;
    // Empty text does not bring the cursor back, so after the SetCursor above it may rightly still
    // be on row 24 or 25.
    if (!text.empty()) {
      ASSERT_LE(CursorRow(), 23) << "round " << round;
    }
    if (round % 100 == 0) ConsoleRefresh();
  }
  for (int r = 23; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) ASSERT_EQ(LocalScreen().cells[r][c], before.cells[r][c]) << r << "," << c;
  }
  // Compared as one string over all rounds, NUL bytes included, so a byte lost, added or out of
  // order would show.
  EXPECT_EQ(fake::TakeLineOutput(), sent);
}

}  // namespace
