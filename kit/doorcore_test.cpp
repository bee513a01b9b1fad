/*
 * Drives the door's input and output through a fake keyboard, caller line, screen and clock, and
 * checks the exact bytes sent, the codes returned and the Session fields changed. A test types or
 * sends keys at once, or schedules them for a fake time with KeysAt and CallerAt, then calls the
 * code under test, which may wait in fake time until they come. Line() hands over what the caller
 * was sent since it was last called, so successive checks do not overlap. Keys that must arrive
 * during a blocking call have to be scheduled before it, and calls that end the session run inside
 * kittest::Ends.
 */
#include "kit/doorcore.h"

#include <gtest/gtest.h>

#include <string>

#include "device/keys.h"
#include "kit/kit_testing.h"
#include "kit/sysop.h"

namespace {

using namespace device;
using namespace kit;

using kittest::KitTest;

// Polls GetKey until it gives something or half a fake second passes,
// idling between polls as every wait does (a lone ESC needs the time).
std::int16_t PollKey() {
  // A 0 may mean that no key came or that a hot key was used up without a result. The loop goes on
  // after both, so one PollKey can take several keys.
  for (int i = 0; i < 50; ++i) {
    const std::int16_t k = GetKey();
    if (k != 0) return k;
    IdleWait(10);
  }
  return 0;
}

class DoorCoreTest : public KitTest {};

// ---------------------------------------------------------------- GetKey

struct LocalKeyRow {
  const char* name;
  std::string typed;
  // 1 stands for a chat in progress, where letters keep their case instead of being capitalised.
  std::int16_t chat_active;
  std::int16_t expected;
};

TEST_F(DoorCoreTest, LocalKeysFollowTheDispatchTable) {
  const LocalKeyRow rows[] = {
      {"letter a capitalised", "a", 0, 'A'},
      {"letter a in a chat", "a", 1, 'a'},
      {"capital stays", "Q", 0, 'Q'},
      {"digit", "7", 0, '7'},
      {"ESC", "\x1b", 0, kKeyEscape},
      {"Ctrl-F10 handed back", kittest::kCtrlF10, 0, kKeyCtrlF10},
      {"F1 is no key for a prompt", kittest::kF1, 0, 0},
      {"PgUp is no key for a prompt", kittest::kPgUp, 0, 0},
      {"F10 during a chat", kittest::kF10, 1, 0},
      {"F5 without a command processor", kittest::kF5, 0, 0},
      {"Enter", "\r", 0, kKeyEnter},
  };
  for (const LocalKeyRow& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    Session.ChatActive = row.chat_active;
    fake::TypeKeys(row.typed);
    EXPECT_EQ(PollKey(), row.expected);
    // For the rows that expect 0 the first PollKey has already run its full 50 polls, so this one
    // shows that nothing turns up late either.
    EXPECT_EQ(PollKey(), 0) << "one key, one code";
    EXPECT_EQ(fake::CommandProcessorRuns(), 0);
  }
}

// The rows build on each other, with no Fresh between them: End turns the clock flag from 1 to 0,
// PgDn leaves it 0 and Home sets it back to 1.
TEST_F(DoorCoreTest, StatusKeysSwitchPagesAndReturnMinusTwo) {
  const struct {
    const char* key;
    std::int16_t clock_on;
    const char* row24_start;
  } rows[] = {
      {kittest::kEnd, 0, "            [F5] = Dos Shell"},
      {kittest::kPgDn, 0, " "},
      {kittest::kHome, 1, " 0 (Local) "},
  };
  Session.StatusClockOn = 1;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row24_start);
    fake::TypeKeys(row.key);
    EXPECT_EQ(PollKey(), -2);
    EXPECT_EQ(Session.StatusClockOn, row.clock_on);
    // rfind with position 0 looks at the start of the row only, so a result of 0 means the row
    // begins with the text.
    EXPECT_EQ(kittest::ScreenRow(24).rfind(row.row24_start, 0), 0u) << kittest::ScreenRow(24);
  }
}

// Each press moves the adjustment by 5 minutes: 0, 5, 15 after two more, then 10.
TEST_F(DoorCoreTest, TimeKeysChangeOnlyTheAdjustment) {
  fake::TypeKeys(kittest::kUp);
  EXPECT_EQ(PollKey(), 0);
  EXPECT_EQ(Session.TimeAdjust, 5);
  // Both presses are served by the one PollKey below, because the first gives 0 and the polling
  // goes on.
  fake::TypeKeys(std::string(kittest::kUp) + kittest::kUp);
  PollKey();
  EXPECT_EQ(Session.TimeAdjust, 15);
  fake::TypeKeys(kittest::kDown);
  PollKey();
  EXPECT_EQ(Session.TimeAdjust, 10);
}

TEST_F(DoorCoreTest, DownToNothingEndsAtTheNextTimeCheck) {
  Session.MinutesAllowed = 5;
  fake::TypeKeys(kittest::kDown);
  // GetKey is called directly here: PollKey would poll again after the 0, and that next time check
  // would end the session before the -5 could be seen.
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(Session.TimeAdjust, -5);
  EXPECT_TRUE(kittest::Ends([] { GetKey(); }));
}

// A finished shell comes back to the prompt as an Enter key, and the caller is told that the sysop
// has returned.
TEST_F(DoorCoreTest, F5RunsTheShellOnlyWhenOneIsNamed) {
  Remote();
  fake::SetEnv("COMSPEC", "/bin/sh");
  fake::TypeKeys(kittest::kF5);
  EXPECT_EQ(PollKey(), kKeyEnter);
  EXPECT_EQ(fake::CommandProcessorRuns(), 1);
  EXPECT_NE(Line().find("I'm Back!"), std::string::npos);
}

TEST_F(DoorCoreTest, F5WithoutCommandProcessorDoesNothingAtAll) {
  Remote();
  Session.SysopName = "JOHN DOE";
  // The x behind the F5 proves that the hot key is consumed without blocking or swallowing what
  // follows it.
  fake::TypeKeys(std::string(kittest::kF5) + "x");
  EXPECT_EQ(PollKey(), 'X') << "the F5 was dropped, the next key comes";
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(Session.TimeAdjust, 0);
  EXPECT_EQ(fake::CommandProcessorRuns(), 0);
}

TEST_F(DoorCoreTest, F8EjectsTheCaller) {
  Remote();
  fake::TypeKeys(kittest::kF8);
  EXPECT_TRUE(kittest::Ends([] { PollKey(); }));
  const std::string out = Line();
  EXPECT_NE(out.find("\r\n\r\nReturning You To The BBS\r\n"), std::string::npos);
  EXPECT_NE(out.find("Thanks for visiting Velm In History!"), std::string::npos);
  EXPECT_FALSE(fake::LineIsOpen());
  // The line is closed but DTR stays up, since dropping it would make a modem hang up on a caller
  // who is to go back to the BBS.
  EXPECT_TRUE(fake::Dtr());
}

TEST_F(DoorCoreTest, F10ChatsAndReturnsEnter) {
  Remote();
  fake::TypeKeys(kittest::kF10);
  // The ESC that ends the chat is scheduled a second ahead, because the GetKey that takes F10 does
  // not return until the chat is over.
  kittest::KeysAt(1000, "\x1b");
  EXPECT_EQ(PollKey(), kKeyEnter);
  EXPECT_EQ(Session.ChatActive, 0);
  EXPECT_NE(Line().find("Hi, This is "), std::string::npos);
}

struct CallerByteRow {
  const char* name;
  std::string sent;
  std::int16_t chat_active;
  std::int16_t expected;
};

// A NUL from the caller looks the same as no key, while byte 255 is passed on as 255, unlike the
// same character typed locally.
TEST_F(DoorCoreTest, CallerBytesArePlainCharacters) {
  const CallerByteRow rows[] = {
      {"q capitalised", "q", 0, 'Q'},
      {"q in a chat", "q", 1, 'q'},
      {"NUL", std::string(1, '\0'), 0, 0},
      {"byte 255", "\xff", 0, 255},
      {"ESC", "\x1b", 0, kKeyEscape},
      {"z", "z", 0, 'Z'},
      {"brace", "{", 0, '{'},
  };
  for (const CallerByteRow& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    Remote();
    Session.ChatActive = row.chat_active;
    fake::CallerSends(row.sent);
    // One GetKey is enough, even for ESC: a caller's byte is not held back to see whether a key
    // sequence follows, as a lone local ESC is.
    EXPECT_EQ(GetKey(), row.expected);
  }
}

// The local key was typed first, yet the caller's byte is returned first; the local one is kept
// for the next poll.
TEST_F(DoorCoreTest, CallerByteComesBeforeLocalKey) {
  Remote();
  fake::TypeKeys("l");
  fake::CallerSends("r");
  EXPECT_EQ(PollKey(), 'R');
  EXPECT_EQ(PollKey(), 'L');
}

TEST_F(DoorCoreTest, LocalCharacter255GivesNothing) {
  fake::TypeKeys("\xff");
  EXPECT_EQ(PollKey(), 0);
}

// ---------------------------------------------------------------- output

TEST_F(DoorCoreTest, SmallOutputOperations) {
  Remote();
  // A count of 0 still gives one newline. What is left in the variable is only required to be no
  // more than 0, whereas a count of 3 must end at exactly 0.
  std::int16_t count = 0;
  NewLines(count);
  EXPECT_EQ(Line(), "\r\n");
  EXPECT_LE(count, 0);
  std::int16_t three = 3;
  NewLines(three);
  EXPECT_EQ(Line(), "\r\n\r\n\r\n");
  EXPECT_EQ(three, 0);
  Backspace(0);
  EXPECT_EQ(Line(), "\b \b");
  Backspace(3);
  EXPECT_EQ(Line(), "\b \b\b \b\b \b");
  // Without graphics SendAnsi drops the sequence; the same call after GraphicsMode is set sends it
  // unchanged.
  SendAnsi("\x1b[0m");
  EXPECT_EQ(Line(), "");
  Session.GraphicsMode = 1;
  SendAnsi("\x1b[0m");
  EXPECT_EQ(Line(), "\x1b[0m");
  // The bell follows the line end, so the caller gets CR LF before BEL.
  PrintText("Hi", Bell::kRing, LineEnd::kNewLine);
  EXPECT_EQ(Line(), "Hi\r\n\a");
  PrintText("Hi");
  EXPECT_EQ(Line(), "Hi");
}

TEST_F(DoorCoreTest, BellNeverInALocalSession) {
  PrintText("Hi", Bell::kRing);
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(kittest::ScreenRow(1).substr(0, 3), "Hi ");
}

TEST_F(DoorCoreTest, ClearScreenByGraphics) {
  Remote(1);
  SendText("junk");
  // Empties the record of sent text, so that the next check sees the clear sequence alone.
  Line();
  ClearScreen();
  EXPECT_EQ(Line(), "\x1b[2J");
  EXPECT_EQ(kittest::ScreenRow(1), std::string(80, ' '));
  Session.GraphicsMode = 0;
  ClearScreen();
  EXPECT_EQ(Line(), "\f");
}

// Only a NUL in the very last place becomes a blank, and blanks are trimmed after that. Nine NULs
// therefore leave eight, and in "a", NUL, blank the NUL stays because the blank is last. The
// lengths are given explicitly since a plain literal would end at its first NUL.
TEST_F(DoorCoreTest, TrimInputCases) {
  EXPECT_EQ(TrimInput(""), "");
  EXPECT_EQ(TrimInput("abc   "), "abc");
  EXPECT_EQ(TrimInput(std::string("07/04/95\0", 9)), "07/04/95");
  EXPECT_EQ(TrimInput(std::string(9, '\0')), std::string(8, '\0'));
  EXPECT_EQ(TrimInput("  lead"), "  lead");
  EXPECT_EQ(TrimInput(std::string("a\0 ", 3)), std::string("a\0", 2));
}

TEST_F(DoorCoreTest, PrintTimeLeftPrefix) {
  Remote();
  Session.MinutesAllowed = 45;
  PrintTimeLeft();
  EXPECT_EQ(Line(), "[45 mins] ");
  Session.GraphicsMode = 1;
  PrintTimeLeft();
  EXPECT_EQ(Line(), "\x1b[0;1;33m[\x1b[0;1;31m45 mins\x1b[0;1;33m] ");
}

// ---------------------------------------------------------------- InputLine

std::string Typed(std::size_t width, const std::string& keys) {
  fake::TypeKeys(keys);
  // The length of the blanks is the input limit; InputLine replaces them with the trimmed text.
  std::string buffer(width, ' ');
  InputLine(buffer);
  return buffer;
}

// Each row's keys end in Enter, without which InputLine would wait until the inactivity limit.
// With width 5, "ABC" and two backspaces leave "A", and the D then gives "AD".
TEST_F(DoorCoreTest, InputLineEditing) {
  const struct {
    const char* name;
    std::size_t width;
    std::string keys;
    std::string result;
  } rows[] = {
      {"letters upper-cased", 10, "07/04\r", "07/04"},
      {"lower case", 10, "quit\r", "QUIT"},
      {"full buffer ignores the rest", 1, "AB\r", "A"},
      {"BS then Enter is empty", 1, "A\b\r", ""},
      {"BS at the start", 5, "\b\bX\r", "X"},
      {"BS in the middle", 5, "ABC\b\bD\r", "AD"},
      {"controls ignored", 5, "A\x01\tB\r", "AB"},
      {"trailing blanks trimmed", 5, "A  \r", "A"},
      {"Ctrl-F10 ignored", 5, std::string("A") + kittest::kCtrlF10 + "\r", "A"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    EXPECT_EQ(Typed(row.width, row.keys), row.result);
  }
}

TEST_F(DoorCoreTest, InputLineEchoesToTheCaller) {
  Remote();
  fake::CallerSends("ab\bc\r");
  std::string buffer(4, ' ');
  InputLine(buffer);
  EXPECT_EQ(buffer, "AC");
  // The erased B was already on the caller's screen, so it is wiped with BS, blank, BS before the
  // C is echoed.
  EXPECT_EQ(Line(), "AB\b \bC\r\n");
}

// A backspace with nothing typed must not erase, or it would eat into the prompt to the left of
// the input. Only the input colour and the newline go out.
TEST_F(DoorCoreTest, InputLineFirstBackspaceSendsNothing) {
  Remote(1);
  fake::CallerSends("\b\r");
  std::string buffer(4, ' ');
  InputLine(buffer);
  EXPECT_EQ(Line(), "\x1b[0;1;37m\r\n");
}

// The End key makes GetKey return -2 in the middle of the input. InputLine then sends its colour
// again and goes on with the "AB" it has, so the C lands third.
TEST_F(DoorCoreTest, StatusChangeDuringInputKeepsTheText) {
  Remote(1);
  fake::CallerSends("ab");
  kittest::KeysAt(500, kittest::kEnd);
  kittest::CallerAt(1000, "c\r");
  std::string buffer(8, ' ');
  InputLine(buffer);
  EXPECT_EQ(buffer, "ABC");
  EXPECT_EQ(Line(), "\x1b[0;1;37mAB\x1b[0;1;37mC\r\n");
  EXPECT_EQ(Session.StatusClockOn, 0);
}

// ---------------------------------------------------------------- inactivity

TEST_F(DoorCoreTest, InactivityLimitIsStrictlyMoreThan240Seconds) {
  Remote();
  // Exactly 240 seconds of silence pass and 241 end the session, which fixes the comparison as
  // greater than.
  Session.LastKeyTime = ReadClock() - 240;
  EXPECT_FALSE(kittest::Ends([] { CheckInactivity(); }));
  EXPECT_EQ(Line(), "");
  Session.LastKeyTime = ReadClock() - 241;
  EXPECT_TRUE(kittest::Ends([] { CheckInactivity(); }));
  const std::string out = Line();
  EXPECT_EQ(out.rfind("\r\n\r\nNo response in 4 minutes...\r\n\a", 0), 0u) << out;
}

// The x at 10 s moves the limit, so the notice is due at 10000 + 241000 = 251000 ms, with 200 ms
// allowed for the polling interval.
TEST_F(DoorCoreTest, IdlePromptEndsAfter241Seconds) {
  Remote(1);
  kittest::CallerAt(10000, "x");  // a key restarts the limit
  std::string buffer(4, ' ');
  EXPECT_TRUE(kittest::Ends([&] { InputLine(buffer); }));
  const std::int64_t noticed = kittest::FirstSentMs("No response");
  EXPECT_GE(noticed, 10000 + 241000);
  EXPECT_LT(noticed, 10000 + 241000 + 200);
  const std::int64_t ended = kittest::FirstSentMs("Thanks for visiting");
  EXPECT_GE(ended - noticed, 1500) << "a 2-second pause before the exit line";
  EXPECT_LT(ended - noticed, 2600);
  const std::string out = Line();
  EXPECT_NE(out.find("\x1b[0;1;31m\r\n\r\nNo response in 4 minutes...\r\n\a\x1b[0;1;33m"),
            std::string::npos);
}

// The whole wait of 400 s is past the limit, but neither gap is longer than 200 s. The control
// character is not put into the input, yet it still restarts the timer.
TEST_F(DoorCoreTest, IgnoredKeysCountAsActivity) {
  Remote();
  kittest::CallerAt(200000, "\x01");
  kittest::CallerAt(400000, "\r");
  std::string buffer(4, ' ');
  EXPECT_FALSE(kittest::Ends([&] { InputLine(buffer); }));
}

// ---------------------------------------------------------------- MORE stop

class MoreTest : public DoorCoreTest {
 protected:
  void SetUp() override {
    DoorCoreTest::SetUp();
    Remote();
    Session.PageLength = 4;  // three lines, then the prompt on the fourth row
    Session.Pager.MorePaging = 1;
    Session.Pager.MoreStyle = MoreStyleKind::kMore;
  }
  // Three newlines: the third is the page end.
  void Page() {
    for (int i = 0; i < 3; ++i) NewLines(1);
  }
};

// 45 characters with the final blank, which is why the erasing takes 45 units, or a cursor move of
// 45 columns with graphics. A change to the prompt must change these counts too.
constexpr const char* kMorePlain = "MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay ";

TEST_F(MoreTest, AnswersAtTheStop) {
  const struct {
    const char* answer;
    std::int16_t stop, non_stop, redisplay;
    // Answering N moves to a new line after the erase, and that newline already counts as one line
    // of the next page.
    bool extra_newline;
  } rows[] = {
      {"Y", 0, 0, 0, false}, {"y", 0, 0, 0, false}, {" ", 0, 0, 0, false},
      {"\r", 0, 0, 0, false}, {"N", 1, 0, 0, true},  {"n", 1, 0, 0, true},
      {"C", 0, 1, 0, false}, {"c", 0, 1, 0, false}, {"R", 0, 0, 1, false},
      {"r", 0, 0, 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    Fresh();
    fake::CallerSends(row.answer);
    Page();
    EXPECT_EQ(Session.Pager.MoreStop, row.stop);
    EXPECT_EQ(Session.Pager.MoreNonStop, row.non_stop);
    EXPECT_EQ(Session.Pager.MoreRedisplay, row.redisplay);
    std::string expected = "\r\n\r\n\r\n" + std::string(kMorePlain);
    for (int i = 0; i < 45; ++i) expected += "\b \b";
    if (row.extra_newline) expected += "\r\n";
    EXPECT_EQ(Line(), expected);
    EXPECT_EQ(Session.LinesShown, row.extra_newline ? 1 : 0);
  }
}

// None of ESC, BS, 5 and Q is an answer, so the stop lasts until the n at 3 s.
TEST_F(MoreTest, OtherKeysLeaveThePromptWaiting) {
  fake::CallerSends("\x1b\b5Q");
  kittest::CallerAt(3000, "n");
  Page();
  EXPECT_EQ(Session.Pager.MoreStop, 1);
  EXPECT_GE(Elapsed(), 3000) << "the ignored keys did not answer";
}

// With graphics the prompt is removed by moving the cursor back and erasing to the end of the
// line, and the text colour is then set again.
TEST_F(MoreTest, GraphicsPromptAndErase) {
  Session.GraphicsMode = 1;
  fake::CallerSends("y");
  Page();
  EXPECT_EQ(Line(),
            "\r\n\r\n\r\n"
            "\x1b[1;31;40mMORE - \x1b[33m[\x1b[31mY\x1b[33m]es, [\x1b[31mN\x1b[33m]o, "
            "[\x1b[31mC\x1b[33m]ontinous, [\x1b[31mR\x1b[33m]edisplay\x1b[0m "
            "\x1b[45D\x1b[K\x1b[0;1;33m");
}

TEST_F(MoreTest, PlainFormsSendNoEscape) {
  fake::CallerSends("y");
  Page();
  Session.Pager.MoreStyle = MoreStyleKind::kAnyKey;
  fake::CallerSends("k");
  Page();
  EXPECT_EQ(Line().find('\x1b'), std::string::npos);
}

TEST_F(MoreTest, NoStopOutsideAFileDisplay) {
  Session.Pager.MorePaging = 0;
  Page();
  EXPECT_EQ(Line(), "\r\n\r\n\r\n");
  // With paging off the lines are not even counted, so a later display starts its page at 0.
  EXPECT_EQ(Session.LinesShown, 0);
}

TEST_F(MoreTest, AnyKeyStyle) {
  Session.Pager.MoreStyle = MoreStyleKind::kAnyKey;
  fake::CallerSends("\x1b\b");
  kittest::CallerAt(2000, "x");
  Page();
  std::string expected = "\r\n\r\n\r\nPress [Any Key] To Continue ";
  // This prompt is 28 characters long with its final blank.
  for (int i = 0; i < 28; ++i) expected += "\b \b";
  EXPECT_EQ(Line(), expected);
  EXPECT_GE(Elapsed(), 2000) << "ESC and BS do not answer";
}

// A page is the page length less the prompt's row: the prompt comes on
// the screen's last row, and the page's first line stays in sight.
TEST_F(MoreTest, APageLeavesTheLastRowToThePrompt) {
  // The stop comes after the page length less one, but never before one line: length 2 and length
  // 1 both stop after a single line. Length 0 does not stop at all.
  const struct {
    std::int16_t page_length;
    int lines_before_stop;  // 0: never stops
  } rows[] = {{25, 24}, {24, 23}, {23, 22}, {2, 1}, {1, 1}, {0, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.page_length);
    Fresh();
    Remote();
    Session.Pager.MorePaging = true;
    Session.Pager.MoreStyle = MoreStyleKind::kMore;
    Session.PageLength = row.page_length;
    kittest::CallerAt(0, "C");
    int stopped_after = 0;
    // Thirty newlines are more than the longest page here, 24, so a result of 0 really means that
    // no stop came.
    for (int i = 1; i <= 30 && stopped_after == 0; ++i) {
      NewLines(1);
      if (Line().find("MORE") != std::string::npos) stopped_after = i;
    }
    EXPECT_EQ(stopped_after, row.lines_before_stop);
  }
}

// A page length of 0 switches the display to non-stop by itself. Ctrl-K makes a single stop, and
// answering y does not turn paging back on.
TEST_F(MoreTest, PageLengthZeroNeverStopsUntilCtrlK) {
  Session.PageLength = 0;
  for (int i = 0; i < 10; ++i) NewLines(1);
  EXPECT_EQ(Session.Pager.MoreNonStop, 1);
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "\r\n";
  EXPECT_EQ(Line(), ten);
  fake::CallerSends("\x0b");  // Ctrl-K: one stop at the next newline
  kittest::CallerAt(1000, "y");
  NewLines(1);
  EXPECT_EQ(Line(), "\r\n" + std::string(kMorePlain) + [] {
    std::string s;
    for (int i = 0; i < 45; ++i) s += "\b \b";
    return s;
  }());
  NewLines(1);
  EXPECT_EQ(Line(), "\r\n") << "non-stop again";
}

// Three newlines pass with two keys waiting, and only the a is lost. A read at each newline would
// have taken the b as well.
TEST_F(MoreTest, OtherKeysDuringNonStopOutputAreDropped) {
  Session.Pager.MoreNonStop = 1;
  fake::CallerSends("ab");
  Page();
  EXPECT_EQ(Session.Pager.MoreNonStop, 1);
  EXPECT_EQ(GetKey(), 'B') << "one waiting key was read and dropped at the page end";
}

TEST_F(MoreTest, InactivityAtTheStop) {
  EXPECT_TRUE(kittest::Ends([this] { Page(); }));
  const std::int64_t noticed = kittest::FirstSentMs("No response");
  EXPECT_GE(noticed, 241000);
  EXPECT_LT(noticed, 241200);
}

// With one-line pages the newlines of the ending are page ends themselves. If they stopped, each
// stop would wait out the inactivity limit again and the time would go far past 245 s.
TEST_F(MoreTest, OneLinePagesStillEndOnInactivity) {
  Session.PageLength = 1;
  EXPECT_TRUE(kittest::Ends([] { NewLines(1); }));
  EXPECT_LT(Elapsed(), 245000);
  const std::string out = Line();
  // The first and the last match are at the same place only when the prompt was not sent twice.
  EXPECT_EQ(out.find("MORE"), out.rfind("MORE")) << "one stop, no stop inside the ending";
}

// The newline that follows the answer N would be a page end here, so it must not open a second
// stop.
TEST_F(MoreTest, AnswerNOnAOneLinePageStopsOnce) {
  Session.PageLength = 1;
  fake::CallerSends("N");
  NewLines(1);
  EXPECT_EQ(Session.Pager.MoreStop, 1);
  const std::string out = Line();
  EXPECT_EQ(out.find("MORE"), out.rfind("MORE"));
}

TEST_F(MoreTest, EjectDuringOutputMakesNoStop) {
  fake::TypeKeys(kittest::kF8);
  IdleWait(10);
  Session.LinesShown = 2;  // the eject's own newline is a page end
  EXPECT_TRUE(kittest::Ends([] { NewLines(1); }));
  EXPECT_EQ(Line().find("MORE"), std::string::npos);
}

// Newlines serve the status page keys even with paging off. The Up key is not consumed by them: it
// stays in the queue, and the time is unchanged, until a prompt reads it.
TEST_F(MoreTest, SysopHotKeysServedAtEveryLine) {
  Session.PageLength = 100;
  Session.Pager.MorePaging = 0;
  fake::TypeKeys(kittest::kEnd);
  IdleWait(10);
  NewLines(1);
  EXPECT_EQ(Session.StatusClockOn, 0);
  fake::TypeKeys(kittest::kUp);  // left waiting for a prompt
  IdleWait(10);
  NewLines(1);
  EXPECT_EQ(Session.TimeAdjust, 0);
  EXPECT_NE(PeekKey(), 0);
}

// ---------------------------------------------------------------- the clock

TEST_F(DoorCoreTest, StatusClockRefreshesOnceAMinute) {
  ShowStatus(0);
  const std::string before = kittest::Columns(24, 75, 79);
  EXPECT_EQ(before, "12:00");
  UpdateClock();  // the first call starts the timer
  // 59 s after the timer began nothing is redrawn; one more second makes 60 and the display moves
  // to 12:01.
  fake::AdvanceMs(59000);
  UpdateClock();
  EXPECT_EQ(kittest::Columns(24, 75, 79), "12:00") << "less than 60 seconds since the timer began";
  fake::AdvanceMs(1000);
  UpdateClock();
  EXPECT_EQ(kittest::Columns(24, 75, 79), "12:01");
  EXPECT_EQ(Session.ClockText, "12:01");
  fake::AdvanceMs(30000);
  UpdateClock();
  EXPECT_EQ(Session.ClockText, "12:01");
}

// The clock jumps five minutes, so a refresh is due, but on page 2 both the row and
// Session.ClockText keep their old contents.
TEST_F(DoorCoreTest, StatusClockNotWrittenOnOtherPages) {
  ShowStatus(2);
  UpdateClock();
  fake::SetClock({2026, 1, 1, 12, 5, 0});
  UpdateClock();
  EXPECT_EQ(kittest::ScreenRow(24).substr(0, 16), "            [F5]");
  EXPECT_EQ(Session.ClockText, "12:00");
}

// Writing the time moves the cursor to the status row. It has to be put back, or the next text
// would be printed there.
TEST_F(DoorCoreTest, ClockRefreshLeavesTheCursor) {
  ShowStatus(0);
  UpdateClock();
  SetCursor(0x0305);
  fake::SetClock({2026, 1, 1, 12, 5, 0});
  UpdateClock();
  EXPECT_EQ(GetCursor(), 0x0305);
}

// ---------------------------------------------------------------- security

// A caller who sends the terminal sequences of every sysop key gets plain
// input, never a sysop action.
class CallerSequencesTest : public DoorCoreTest {
 protected:
  void SetUp() override {
    DoorCoreTest::SetUp();
    Remote();
    Session.BaudRate = 2400;
    // A command processor is named so that an F5 taken from the caller would really run it and be
    // noticed.
    fake::SetEnv("COMSPEC", "/bin/sh");
    ShowStatus(0);
  }
  // F5 would show in the run count, F8 in a closed line, and a status page key in the clock flag
  // or the start of row 24.
  void ExpectNoSysopAction() {
    EXPECT_EQ(fake::CommandProcessorRuns(), 0);
    EXPECT_EQ(Session.TimeAdjust, 0);
    EXPECT_EQ(Session.StatusClockOn, 1);
    EXPECT_EQ(kittest::ScreenRow(24).substr(0, 10), " 0 ( 2400)");
    EXPECT_TRUE(fake::LineIsOpen());
  }
};

// The ESC bytes are ignored as control characters, and the printable rest becomes ordinary input
// of 29 characters, well inside the 60 allowed.
TEST_F(CallerSequencesTest, AtAPrompt) {
  fake::CallerSends(kittest::kAllSysopSequences + "\r");
  std::string buffer(60, ' ');
  EXPECT_FALSE(kittest::Ends([&] { InputLine(buffer); }));
  EXPECT_EQ(buffer, "[15~[19~[21~[H[F[6~[A[B[21;5~");
  ExpectNoSysopAction();
}

// The sequences contain none of Y, N, C, R, blank or Enter, so the stop is still waiting when the
// N arrives at 2 s.
TEST_F(CallerSequencesTest, AtAMoreStop) {
  Session.PageLength = 1;
  Session.Pager.MorePaging = 1;
  Session.Pager.MoreStyle = MoreStyleKind::kMore;
  fake::CallerSends(kittest::kAllSysopSequences);
  kittest::CallerAt(2000, "N");
  EXPECT_FALSE(kittest::Ends([] { NewLines(1); }));
  EXPECT_EQ(Session.Pager.MoreStop, 1);
  EXPECT_GE(Elapsed(), 2000) << "none of the sequences answered the stop";
  ExpectNoSysopAction();
}

// The caller's ESC does not close the chat, as the text after the first one still appears; the
// sysop's own ESC at 2 s does.
TEST_F(CallerSequencesTest, InAChat) {
  fake::CallerSends(kittest::kAllSysopSequences);
  kittest::KeysAt(2000, "\x1b");
  EXPECT_FALSE(kittest::Ends([] { DoChat(); }));
  const std::string out = Line();
  EXPECT_NE(out.find("[15~[19~[21~[H[F[6~[A[B[21;5~"), std::string::npos) << out;
  EXPECT_EQ(Session.ChatActive, 0);
  ExpectNoSysopAction();
}

}  // namespace
