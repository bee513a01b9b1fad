/*
 * Checks the status rows, chat, shell, eject and directory functions against a scripted world:
 * tests set Session fields, the clock and the environment, and queue keys and caller bytes at set
 * milliseconds. The call under test then runs through, and the result is read back from the local
 * screen or from Line(), the bytes sent to the caller. Input has to be queued before DoChat is
 * called, because DoChat comes back only after an Escape or Ctrl-X. Calls that end the door run
 * inside Ends, and calls that raise an error inside ErrorOf.
 */
#include "kit/sysop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/kit_testing.h"

namespace {

using namespace device;
using namespace kit;

using kittest::Columns;
using kittest::KitTest;
using kittest::ScreenRow;

// Gives known values to the session fields that the status pages and notices print, so the tests
// can spell out whole rows. The expected columns below depend on the lengths of these values.
class SysopTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    Session.NodeNumber = 1;
    Session.CallerName = "JOHN SMITH";
    Session.StartClock = "11:58";
    Session.LastCallDate = "07/04/95";
    Session.TimesOn = 23;
    Session.SecurityLevel = 10;
    Session.Uploads = 5;
    Session.Downloads = 0;
    Session.CallerCity = "SPRINGFIELD, IL";
    Session.HomePhone = "555-1212";
    Session.BusinessPhone = "555-3434";
    Session.CallerPassword = "SECRET";
    Session.ExpirationDate = "12/31/99";
    Session.PageLength = 24;
    Session.SysopName = "JOHN DOE";
  }
};

// ---------------------------------------------------------------- status

TEST_F(SysopTest, UserPageColumnByColumn) {
  // Columns takes a row and its first and last column, counted from 1 and inclusive. The fields
  // add up to 2+2+5+2+30+26+5+2+5 = 79 characters, so column 80 is only padding.
  ShowStatus(0);
  EXPECT_EQ(Columns(24, 1, 2), " 1");
  EXPECT_EQ(Columns(24, 3, 4), " (");
  EXPECT_EQ(Columns(24, 5, 9), "Local");
  EXPECT_EQ(Columns(24, 10, 11), ") ");
  EXPECT_EQ(Columns(24, 12, 41), "JOHN SMITH" + std::string(20, ' '));
  EXPECT_EQ(Columns(24, 42, 67), std::string(26, ' '));
  EXPECT_EQ(Columns(24, 68, 72), "11:58");
  EXPECT_EQ(Columns(24, 73, 74), "  ");
  EXPECT_EQ(Columns(24, 75, 79), "12:00");
  // Numbers that are not negative carry a blank in their sign place, hence "TO = 23" with one
  // blank after the equals sign.
  const std::string row25 = " 07/04/95  TO = 23    Level = 10    U = 5    D = 0      [End]=Keys";
  EXPECT_EQ(ScreenRow(25), row25 + std::string(80 - row25.size(), ' '));
  EXPECT_EQ(Session.StatusClockOn, 1);
  EXPECT_EQ(Session.ClockText, "12:00");
}

TEST_F(SysopTest, StatusRowsAreBlackOnGrey) {
  SendText("hello");
  ShowStatus(0);
  // Cells are indexed from 0, so 23 and 24 are screen rows 24 and 25.
  for (int row : {23, 24}) {
    for (int column = 0; column < 80; ++column) {
      EXPECT_EQ(LocalScreen().cells[row][column].attribute, 0x70) << row << "," << column;
    }
  }
  EXPECT_EQ(LocalScreen().cells[0][0].attribute, 0x07);
}

// The rate field is five columns wide. 300 is padded on the left to "  300", while 115200 has six
// digits and becomes 115200 / 1000 = 115 with a "k", padded to " 115k". The columns after it must
// not move.
TEST_F(SysopTest, ConnectRateColumns) {
  const struct {
    std::int32_t rate;
    const char* shown;
  } rows[] = {{2400, " 2400"}, {14400, "14400"}, {300, "  300"}, {115200, " 115k"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown);
    // A local session shows the word "Local" in this field, whatever the rate is.
    Session.LocalOnly = 0;
    Session.BaudRate = row.rate;
    ShowStatus(0);
    EXPECT_EQ(Columns(24, 5, 9), row.shown);
    EXPECT_EQ(Columns(24, 10, 11), ") ");
    EXPECT_EQ(Columns(24, 68, 72), "11:58");
  }
}

TEST_F(SysopTest, LongValuesKeepTheOtherColumns) {
  Session.CallerName = std::string(30, 'N');
  ShowStatus(0);
  EXPECT_EQ(Columns(24, 12, 41), std::string(30, 'N'));
  EXPECT_EQ(Columns(24, 42, 42), " ");
  // Text is cut to its field, 45 characters to 30, but a number is never cut: 123 does not fit two
  // columns and shows as "**", since a shortened number would read as a different one.
  Session.CallerName = std::string(45, 'M');
  Session.NodeNumber = 123;
  ShowStatus(0);
  EXPECT_EQ(Columns(24, 1, 2), "**");
  EXPECT_EQ(Columns(24, 12, 41), std::string(30, 'M'));
  EXPECT_EQ(Columns(24, 42, 67), std::string(26, ' '));
  EXPECT_EQ(Columns(24, 68, 72), "11:58");
}

TEST_F(SysopTest, NegativeNumbersShowTheirSign) {
  Session.SecurityLevel = -1;
  ShowStatus(0);
  // The minus sign takes the place of the blank, so nothing stands between it and the equals sign.
  EXPECT_NE(ScreenRow(25).find("Level =-1    U"), std::string::npos) << ScreenRow(25);
}

TEST_F(SysopTest, KeysPage) {
  ShowStatus(2);
  const std::string row24 =
      "            [F5] = Dos Shell        [F8] = Twit            [F10] = Chat";
  const std::string row25 =
      "          [Home] = User Info      [CF10] = Answer Page      [\x18\x19] = Time";
  // Each arrow byte, \x18 and \x19, counts as one character and one column. With 71 characters in
  // the text, nine blanks fill the row to 80, which also overwrites what stood there before.
  EXPECT_EQ(row24.size(), 71u);
  EXPECT_EQ(row25.size(), 71u);
  EXPECT_EQ(ScreenRow(24), row24 + std::string(9, ' '));
  EXPECT_EQ(ScreenRow(25), row25 + std::string(9, ' '));
  EXPECT_EQ(Session.StatusClockOn, 0);
}

TEST_F(SysopTest, DetailsPageMasksThePassword) {
  ShowStatus(4);
  // The city has 15 characters in a field of 29, which leaves 14 blanks before the phone labels.
  const std::string row24 = " " + std::string("SPRINGFIELD, IL") + std::string(14, ' ') +
                            "   Home : 555-1212   Bus : 555-3434";
  const std::string row25 = " Pwrd : ******" + std::string(6, ' ') +
                            "     Subscription : 12/31/99       Page : 24";
  EXPECT_EQ(ScreenRow(24), row24 + std::string(80 - row24.size(), ' '));
  EXPECT_EQ(ScreenRow(25), row25 + std::string(80 - row25.size(), ' '));
  EXPECT_EQ(Session.StatusClockOn, 0);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(ScreenRow(row).find("SECRET"), std::string::npos);
  // A mask of 20 asterisks is cut to the 12 columns after the eight of " Pwrd : ", so it cannot
  // run into the next label.
  Session.CallerPassword = std::string(20, 'P');
  ShowStatus(4);
  EXPECT_EQ(Columns(25, 9, 20), std::string(12, '*'));
  EXPECT_EQ(Columns(25, 21, 25), "     ");
}

TEST_F(SysopTest, StatusLeavesTheCursorAndTheWindow) {
  SendText("abc");
  const std::int16_t cursor = GetCursor();
  ShowStatus(4);
  EXPECT_EQ(GetCursor(), cursor);
  EXPECT_EQ(ScreenRow(1).substr(0, 3), "abc");
}

TEST_F(SysopTest, HomeBringsBackTheCurrentTime) {
  // The keys page turns StatusClockOn off. Going back to page 0 must turn it on again and read the
  // clock anew, not show the time from an earlier call.
  ShowStatus(2);
  fake::SetClock({2026, 1, 1, 13, 45, 0});
  ShowStatus(0);
  EXPECT_EQ(Columns(24, 75, 79), "13:45");
  EXPECT_EQ(Session.StatusClockOn, 1);
}

// ---------------------------------------------------------------- chat

class ChatTest : public SysopTest {
 protected:
  // DoChat reads the port only while Session.LocalOnly is zero, so these tests need a caller on
  // the line.
  void SetUp() override {
    SysopTest::SetUp();
    Remote();
  }
  // The caller types text; the sysop ends the chat with ESC a second later.
  // Gives what the caller saw after the greeting.
  std::string CallerChats(const std::string& text) {
    kittest::CallerAt(0, text);
    kittest::KeysAt(1000, "\x1b");
    EXPECT_FALSE(kittest::Ends([] { DoChat(); }));
    const std::string out = Line();
    // PrintText adds its own line end after the one in the greeting text, and the bell comes last.
    const std::string greeting = "\r\n\r\nHi, This is JOHN DOE\r\n\r\n\a";
    EXPECT_EQ(out.rfind(greeting, 0), 0u) << out;
    // The min keeps substr from throwing when the output is shorter than the greeting, so the
    // failed check above is what gets reported.
    return out.substr(std::min(out.size(), greeting.size()));
  }
};

// What the caller receives when n characters are rubbed out: step back, overwrite with a blank,
// step back again.
std::string Erase(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}

TEST_F(ChatTest, WrapAt76Columns) {
  const std::string a70(70, 'a');
  // In the carried word case, 70 letters, a blank and "wordy" fill columns 1 to 76. The "z" joins
  // the stored word before the wrap and is not yet on the screen, so the six erasures remove
  // "wordy" and the blank before it, and "wordyz" follows on the new line. A blank typed at column
  // 76 is turned into Enter and is not sent. Without a stored word, only the new character moves
  // down.
  const struct {
    const char* name;
    std::string typed;
    std::string shown;
  } rows[] = {
      {"76 characters and one more", std::string(76, 'x') + "y",
       std::string(76, 'x') + "\r\ny"},
      {"a word is carried", a70 + " wordyz", a70 + " wordy" + Erase(6) + "\r\nwordyz"},
      {"BS after a blank ends the word", std::string(74, 'a') + " \bbcd",
       std::string(74, 'a') + " \b \bbc\r\nd"},
      {"a blank at the end breaks the line", std::string(76, 'a') + " b",
       std::string(76, 'a') + "\r\nb"},
      {"Enter carries the word first", a70 + " bcdef\r",
       a70 + " bcdef" + Erase(6) + "\r\nbcdef\r\n"},
      {"BS at the line start does nothing", "\ba", "a"},
      {"DEL erases like BS", "ab\x7f" "c", "ab\b \bc"},
      {"lower case stays", "Hello there", "Hello there"},
      {"the carried word's line wraps at 76 again", a70 + " bcdefg" + std::string(70, 'h') + "i",
       a70 + " bcdef" + Erase(6) + "\r\nbcdefg" + std::string(70, 'h') + "\r\ni"},
      {"Enter ends a line", "ab\rcd", "ab\r\ncd"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    EXPECT_EQ(CallerChats(row.typed), row.shown);
  }
}

TEST_F(ChatTest, NoKeyIsLostAtLineEndsWithoutPaging) {
  // With a page length of 0 every line end is a page boundary; the chat's
  // keys still all reach the chat.
  Session.PageLength = 0;
  EXPECT_EQ(CallerChats("ab\rcd\ref"), "ab\r\ncd\r\nef");
}

TEST_F(ChatTest, EachSideInItsColour) {
  Session.GraphicsMode = 1;
  // The two sides type at different times, so each run of text directly follows one colour
  // sequence.
  kittest::CallerAt(0, "hi");
  kittest::KeysAt(500, "yo");
  kittest::KeysAt(1000, "\x1b");
  DoChat();
  const std::string out = Line();
  EXPECT_NE(out.find("\x1b[0;1;37mhi"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[0;1;32myo"), std::string::npos) << out;
  EXPECT_EQ(out.rfind("\x1b[0;1;36m\r\n\r\nHi, This is JOHN DOE\r\n", 0), 0u);
  // The closing colour sequence is nine characters long and must be the last thing the chat sends.
  EXPECT_EQ(out.substr(out.size() - 9), "\x1b[0;1;33m");
  EXPECT_EQ(Session.ChatActive, 0);
}

TEST_F(ChatTest, PagingIsOffDuringTheChatAndBackAfter) {
  Session.Pager.MorePaging = 1;
  Session.Pager.MoreStyle = MoreStyleKind::kMore;
  Session.PageLength = 2;
  // ChatChar calls MoreCheck after every Enter, so four lines on two-line pages would reach a page
  // stop if DoChat had not suspended the pager.
  kittest::CallerAt(0, "a\rb\rc\rd\r");
  kittest::KeysAt(1000, "\x1b");
  DoChat();
  EXPECT_EQ(Line().find("MORE"), std::string::npos);
  EXPECT_EQ(Session.Pager.MorePaging, 1);
}

TEST_F(ChatTest, CallersLoneEscEndsTheChat) {
  kittest::CallerAt(0, "hi");
  kittest::CallerAt(1000, "\x1b[A");  // an arrow key: ESC with more bytes
  kittest::CallerAt(2000, "\x1b");
  kittest::KeysAt(5000, "\x1b");
  DoChat();
  // An end before 2000 would mean that the arrow key's leading ESC closed the chat. An end at 5000
  // would mean that only the sysop's Escape did, which is queued so that the loop ends in any
  // case.
  EXPECT_GE(Elapsed(), 2000);
  EXPECT_LT(Elapsed(), 3000);
}

TEST_F(ChatTest, CtrlXEndsTheChat) {
  kittest::KeysAt(500, "\x18");
  DoChat();
  EXPECT_LT(Elapsed(), 1000);
  EXPECT_EQ(Session.ChatActive, 0);
}

TEST_F(ChatTest, HotKeysInsideTheChat) {
  fake::SetEnv("COMSPEC", "/bin/sh");
  kittest::KeysAt(300, kittest::kF10);  // nothing: a chat runs already
  kittest::KeysAt(600, kittest::kF5);   // the shell, then the chat goes on
  kittest::KeysAt(900, "ok");
  kittest::KeysAt(1500, "\x1b");
  DoChat();
  const std::string out = Line();
  EXPECT_EQ(fake::CommandProcessorRuns(), 1);
  EXPECT_EQ(out.find("Hi, This is"), out.rfind("Hi, This is")) << "no second chat";
  const std::size_t back = out.find("I'm Back!");
  ASSERT_NE(back, std::string::npos);
  // The F5 hot key returns Enter, which the chat shows like a typed one. The shell's notice ends
  // with a bell, so the line end right before "ok" can only be that Enter.
  EXPECT_NE(out.find("\r\nok", back), std::string::npos) << out;
}

TEST_F(ChatTest, ShellInsideTheChatKeepsTheWholeChatCredited) {
  fake::SetEnv("COMSPEC", "/bin/sh");
  kittest::KeysAt(60000, kittest::kF5);
  kittest::KeysAt(180000, "\x1b");
  DoChat();
  // The chat lasts 180000 ms, three minutes. DosShell opens and closes a credit of its own at
  // 60000, inside the chat's; counting anew from there would give two.
  EXPECT_EQ(Session.TimeAdjust, 3);
}

TEST_F(ChatTest, EjectInsideTheChat) {
  kittest::KeysAt(300, kittest::kF8);
  // EjectCaller does not return, so the chat loop is left without an Escape.
  EXPECT_TRUE(kittest::Ends([] { DoChat(); }));
  EXPECT_NE(Line().find("Returning You To The BBS"), std::string::npos);
}

TEST_F(ChatTest, LocalSessionChat) {
  Session.LocalOnly = 1;
  kittest::KeysAt(100, "hi");
  kittest::KeysAt(500, "\x1b");
  DoChat();
  EXPECT_EQ(Line(), "");
  bool shown = false;
  // Rows 24 and 25 are left out because they belong to the status lines. The match is
  // case-sensitive and at the row's start, so the greeting's "Hi" does not count.
  for (int row = 1; row <= 23; ++row) shown = shown || ScreenRow(row).rfind("hi", 0) == 0;
  EXPECT_TRUE(shown);
}

// ---------------------------------------------------------------- shell

TEST_F(SysopTest, ShellWithACommandProcessor) {
  Remote();
  fake::SetEnv("COMSPEC", "/bin/sh");
  const auto before = std::filesystem::current_path();
  // Cleared so that the later comparison proves DosShell set it.
  Session.LastKeyTime = 0;
  DosShell();
  EXPECT_EQ(fake::CommandProcessorRuns(), 1);
  EXPECT_EQ(Line(),
            "\r\n\r\nJOHN DOE Has Exited To Dos, Please Wait ...\r\n\a"
            "\r\nI'm Back!\r\n\a");
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_EQ(Session.LastKeyTime, ReadClock());
  EXPECT_EQ(ScreenRow(1), std::string(80, ' ')) << "the whole screen was cleared";
  // The notice starts with a line end, so after the clearing it lands on row 2 and leaves row 1
  // blank.
  EXPECT_EQ(ScreenRow(2).substr(0, 9), "I'm Back!");
  EXPECT_EQ(Columns(24, 12, 21), "JOHN SMITH");
  EXPECT_EQ(Session.StatusClockOn, 1);
}

TEST_F(SysopTest, ShellThatCannotStartIsARunTimeError) {
  fake::SetEnv("COMSPEC", "/no/such/shell");
  fake::SetCommandProcessorFails(true);
  // COMSPEC is set, so DosShell passes its first check, and the failed start is what raises the
  // error.
  EXPECT_EQ(kittest::ErrorOf([] { DosShell(); }), kErrFileNotFound);
}

TEST_F(SysopTest, NoShellWithoutCommandProcessor) {
  Remote();
  // With COMSPEC empty, DosShell returns before its first notice and before any time credit
  // begins.
  DosShell();
  EXPECT_EQ(fake::CommandProcessorRuns(), 0);
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(Session.TimeAdjust, 0);
}

TEST_F(SysopTest, EjectNoticeThenTheExitLine) {
  Remote(1);
  EXPECT_TRUE(kittest::Ends([] { EjectCaller(); }));
  EXPECT_EQ(Line(),
            "\x1b[0;1;31m\r\n\r\nReturning You To The BBS\r\n\a"
            "\x1b[0;1;37m\r\n\r\nThanks for visiting Velm In History!\r\n");
  // The two seconds are the wait between the notice and LeaveDoor, which give the caller time to
  // read it.
  EXPECT_GE(Elapsed(), 2000);
}

// ---------------------------------------------------------------- directories

TEST_F(SysopTest, DirectoryRoundTrip) {
  EXPECT_EQ(CurrentDrive(), "C:");
  std::string deep = "a-rather-long-directory-name-for-the-door";
  std::filesystem::path path = scratch_;
  for (int i = 0; i < 4; ++i) path /= deep;
  std::filesystem::create_directories(path);
  std::filesystem::current_path(path);
  const std::string saved = CurrentDirectory();
  // Four names of 41 characters, each with a separator, already make 168.
  EXPECT_GT(saved.size(), 64u) << "kept whole";
  EXPECT_EQ(saved.rfind("C:\\", 0), 0u);
  EXPECT_EQ(saved.substr(saved.size() - deep.size() - 1), "\\" + deep);
  std::filesystem::current_path(scratch_);
  ChangeDirectory(saved);
  EXPECT_EQ(std::filesystem::current_path(), path);
}

TEST_F(SysopTest, DriveOfAMappedDirectory) {
  fake::SetEnv("VELM_DRIVE_D", scratch_.string());
  EXPECT_EQ(CurrentDrive(), "D:");
  // At the top of a mapped directory the path after the drive is empty, and the backslash still
  // follows the colon.
  EXPECT_EQ(CurrentDirectory(), "D:\\");
  std::filesystem::create_directories(scratch_ / "doors");
  std::filesystem::current_path(scratch_ / "doors");
  EXPECT_EQ(CurrentDirectory(), "D:\\doors");
  std::filesystem::current_path(scratch_);
  // The drive letter is accepted in lower case too.
  ChangeDirectory("d:\\doors");
  EXPECT_EQ(std::filesystem::current_path(), scratch_ / "doors");
}

TEST_F(SysopTest, DirectoryOutsideEveryMappedDriveStillComesBack) {
  // C: names the BBS tree, the door runs elsewhere: the next free drive
  // letter stands for the root, so the shell can bring the door back.
  fake::SetEnv("VELM_DRIVE_C", "/nowhere/at/all");
  const std::string saved = CurrentDirectory();
  EXPECT_EQ(saved.rfind("D:\\", 0), 0u) << saved;
  // Moves away first, so that the last check shows ChangeDirectory itself brought the door back.
  std::filesystem::current_path("/");
  ChangeDirectory(saved);
  EXPECT_EQ(std::filesystem::current_path(), scratch_);
}

TEST_F(SysopTest, MissingDirectoryIsARunTimeError) {
  EXPECT_EQ(kittest::ErrorOf([] { ChangeDirectory("C:\\no\\such\\place"); }), kErrPathNotFound);
  // An empty path is an error and does not mean "stay here". CurrentDirectory returns one when the
  // directory cannot be read.
  EXPECT_EQ(kittest::ErrorOf([] { ChangeDirectory(""); }), kErrPathNotFound);
}

}  // namespace
