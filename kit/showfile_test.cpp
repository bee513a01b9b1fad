/*
 * Runs ShowFile against a fake machine and checks what reaches the caller's line, the local screen
 * and the pager's state. The fixture gives each test an empty temporary directory as working
 * directory, an open port and a remote caller. A test writes a file there, queues caller or sysop
 * keys, and calls Show, which returns the bytes sent during that one display. Keys queued
 * beforehand are seen while output runs; keys in pending_answers arrive one by one when the
 * program idles, so they reach the page prompts. The last large test compares the two output modes
 * that SetLineRuns selects.
 */
#include "kit/showfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/console.h"
#include "device/console_state.h"
#include "device/screen.h"
#include "device/serial.h"
#include "kit/doorcore.h"
#include "kit/errors.h"
#include "kit/kit_internal.h"
#include "kit/limits.h"
#include "kit/session.h"
#include "kit/sysop.h"
#include "platform/fake.h"

namespace {

using namespace device;
using namespace kit;

// These are 45 characters, the number the erase strings below count on: each character is taken
// back with backspace, blank, backspace. The spelling has to match what is sent byte for byte, or
// the prompt counts drop to zero.
const std::string kMorePlain = "MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay ";
const std::string kAnyKeyPlain = "Press [Any Key] To Continue ";

// Caller keys handed over one at a time whenever the program waits.
std::string pending_answers;
// Sending all the keys at once would let the display's own key check swallow them as it swallows
// "abc" in a later test. With one key per idle call, "YN" gives Y to the first prompt and N to the
// second. Once the string is empty the hook does nothing.
void AnswerWhenIdle(std::int64_t) {
  if (pending_answers.empty()) return;
  fake::CallerSends(pending_answers.substr(0, 1));
  pending_answers.erase(0, 1);
}

// Matches do not overlap, since the search resumes behind the last one. The needle must not be
// empty: an empty one would be found at the same place forever.
int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

std::string Lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

class ShowFileTest : public ::testing::Test {
 protected:
  // Session is replaced before its LocalOnly flag is attached and before the values below are set,
  // so nothing survives from the test before. RunsOfLinesGiveWhatLineByLineGives also calls this
  // by hand between displays, so everything a display depends on has to be set again here.
  void SetUp() override {
    fake::Reset();
    Session = SessionState{};
    ResetDoorCore();
    StartSysopConsole();
    pending_answers.clear();
    fake::SetIdleHook(AnswerWhenIdle);
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/velm-showfile-XXXXXX";
    dir_ = mkdtemp(pattern);
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);

    Session.CrLf = "\r\n";
    Session.ClearScreenCode = "\x1b[2J";
    Session.MinutesAllowed = 60;
    Session.SessionStart = ReadClock();
    // High enough that the short files never reach a page stop; tests of the prompts set a smaller
    // length after SetUp.
    Session.PageLength = 100;
    Session.LocalOnly = 0;
    AttachLocalFlag(Session.LocalOnly);
    // The same two calls in the same order as StartDoorSession makes: open the port by its index
    // from zero, then set the line.
    ASSERT_EQ(PortOpen(0, 2400, 0, 0), 0);
    ASSERT_EQ(PortSetLine(0, 8), 0);
  }

  // The working directory goes back to the old one before the temporary one is removed, so the
  // process is never left standing in a deleted directory.
  void TearDown() override {
    PortClose();
    fake::SetIdleHook(nullptr);
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

  // Replaces a file of the same name. Binary mode keeps the byte counts exact, which the block
  // boundary cases need, and the temporary stream closes at the end of the statement, so the bytes
  // are in the file before ShowFile opens it.
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }

  // Runs the display; an ending (none expected) fails the test.
  std::string Show(const std::string& name) {
    // Drops output left from earlier steps, so the result holds this display alone. Keys the
    // caller has already sent are not touched.
    fake::TakeLineOutput();
    try {
      ShowFile(name);
    } catch (const SessionEnded&) {
      ADD_FAILURE() << "the session ended during the display";
    }
    return fake::TakeLineOutput();
  }

  std::filesystem::path dir_, old_dir_;
};

// Not even the line breaks that frame an empty file are sent.
TEST_F(ShowFileTest, MissingFileSendsNothingAtAll) {
  EXPECT_EQ(Show("NOSUCH"), "");
}

// The variant's name is the plain name with a G added: MENU and MENUG. The last case shows that a
// caller without graphics gets nothing when only the variant exists.
TEST_F(ShowFileTest, GraphicsVariantOnlyForGraphicsCallers) {
  struct Case {
    std::int16_t graphics;
    bool plain_exists, variant_exists;
    std::string shown;
  };
  const Case cases[] = {
      {1, true, true, "variant"}, {1, true, false, "plain"},
      {0, true, true, "plain"},   {1, false, true, "variant"},
      {0, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("graphics " + std::to_string(c.graphics) + " plain " + std::to_string(c.plain_exists) +
                 " variant " + std::to_string(c.variant_exists));
    // Both files go first, because the cases share one directory and a file left by the case
    // before would change the choice.
    std::filesystem::remove("MENU");
    std::filesystem::remove("MENUG");
    if (c.plain_exists) Write("MENU", "plain\r\n");
    if (c.variant_exists) Write("MENUG", "variant\r\n");
    Session.GraphicsMode = c.graphics;
    const std::string out = Show("MENU");
    if (c.shown.empty()) {
      EXPECT_EQ(out, "");
    } else {
      // A search and not an exact match, since with graphics on a colour sequence comes before the
      // text.
      EXPECT_NE(out.find(c.shown + "\r\n"), std::string::npos) << out;
      EXPECT_EQ(out.find(c.shown == "plain" ? "variant" : "plain"), std::string::npos);
    }
  }
}

TEST_F(ShowFileTest, EmptyFileGivesOnlyTheFrame) {
  Write("EMPTY", "");
  Session.GraphicsMode = 1;
  EXPECT_EQ(Show("EMPTY"), "\r\n\x1b[0;1;33m\r\n");
  EXPECT_EQ(Session.Pager.MorePaging, 0);
  EXPECT_EQ(Session.Pager.MoreStyle, MoreStyleKind::kNone);
  EXPECT_EQ(Session.StatusClockOn, 1);  // status lines redrawn in their first form
}

// Files are sent in blocks of 1024 bytes. In the case with 1023 letters the CR is byte 1024 and
// the LF byte 1025, so the pair is split between two blocks and must still count as one line. Text
// after the last line end is not counted: "one\r\ntwo" gives 1, and the closing break makes
// LinesShown 2.
TEST_F(ShowFileTest, BlockBoundariesSendEveryByteAndCountEachLineOnce) {
  struct Case {
    const char* name;
    std::string bytes;
    int lines;  // lines counted by the display itself
  };
  const Case cases[] = {
      {"1024 bytes, one block", std::string(1022, 'a') + "\r\n", 1},
      {"1025 bytes, last block one byte", std::string(1023, 'a') + "\r\n", 1},
      {"line across the boundary", std::string(1000, 'a') + "\r\n" + std::string(100, 'b') + "\r\nc\r\n", 3},
      {"LF as byte 1023", std::string(1021, 'a') + "\r\nbc\r\n", 2},
      {"CR LF across the boundary", std::string(1023, 'a') + "\r\nbc\r\n", 2},
      {"no final line end", "one\r\ntwo", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("F", c.bytes);
    EXPECT_EQ(Show("F"), "\r\n" + c.bytes + "\r\n");
    EXPECT_EQ(Session.LinesShown, c.lines + 1);  // and the closing line break
  }
}

// Whether an LF is bare depends on the byte before it, even when that byte was in the previous
// block. With 1024 letters the LF opens the second block after a letter and gains a CR; the split
// CR LF of the test above must not gain one.
TEST_F(ShowFileTest, BareLineFeedsGoOutAsCrLfToTheCallerAndLocally) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string sent;
  };
  const Case cases[] = {
      {"Linux line ends", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"mixed line ends", "one\r\ntwo\nthree\r\n", "one\r\ntwo\r\nthree\r\n"},
      {"empty lines", "\n\n", "\r\n\r\n"},
      {"LF as byte 1024", std::string(1023, 'a') + "\nb\n", std::string(1023, 'a') + "\r\nb\r\n"},
      {"LF alone in the next block", std::string(1024, 'a') + "\n", std::string(1024, 'a') + "\r\n"},
      {"a lone CR stays", "one\rtwo\n", "one\rtwo\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("F", c.bytes);
    EXPECT_EQ(Show("F"), "\r\n" + c.sent + "\r\n");
  }
  Write("F", "first\nsecond\n");
  Show("F");
  bool at_line_start = false;  // locally a line each, not a staircase
  for (int row = 0; row < 23; ++row) {
    // rfind with position 0 asks whether the row starts with the word. Rows from 23 down hold the
    // status lines and are left out.
    at_line_start = at_line_start || device::RowText(device::LocalScreen(), row).rfind("second", 0) == 0;
  }
  EXPECT_TRUE(at_line_start);
}

TEST_F(ShowFileTest, BraceMarkerMeansNoPageStopsAndIsSentAsNul) {
  Session.PageLength = 3;
  Write("F", "{" + Lines(1, 9));
  const std::string out = Show("F");
  EXPECT_EQ(Count(out, kMorePlain), 0);
  EXPECT_EQ(out, "\r\n" + std::string(1, '\0') + Lines(1, 9).substr(0) + "\r\n");
}

TEST_F(ShowFileTest, AtMarkerStopsWithAnyKeyAndLeavesTypedKeysForThePrompt) {
  Session.PageLength = 3;
  Write("F", "@" + Lines(1, 5));
  fake::CallerSends("\x0b");  // a Ctrl-K typed during output only answers a prompt
  pending_answers = " ";
  const std::string out = Show("F");
  EXPECT_EQ(Count(out, kAnyKeyPlain), 2);
  EXPECT_NE(out.find("line 5\r\n"), std::string::npos);
  EXPECT_EQ(Count(out, kMorePlain), 0);
}

TEST_F(ShowFileTest, MoreAnswers) {
  struct Case {
    std::string answers;
    int more_prompts;
    int first_line_shown;
    bool last_line_shown;
  };
  // Eight lines, two to a page.
  const Case cases[] = {
      {"YY Y", 4, 1, true},   // Y, space go on; the last line ends a page too
      {"N", 1, 1, false},     // N stops after the page
      {"C", 1, 1, true},      // C runs on without stops
      {"xR C", 3, 2, true},   // x ignored; R starts again from line 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("answers " + c.answers);
    Session.PageLength = 3;
    Write("F", Lines(1, 8));
    pending_answers = c.answers;
    const std::string out = Show("F");
    EXPECT_EQ(Count(out, kMorePlain), c.more_prompts) << out;
    EXPECT_EQ(Count(out, "line 1\r\n"), c.first_line_shown);
    EXPECT_EQ(out.find("line 8\r\n") != std::string::npos, c.last_line_shown);
  }
}

// The prompt is erased first; then one line break belongs to the stop and one to the closing
// frame.
TEST_F(ShowFileTest, AnswerNEndsWithTwoLineBreaks) {
  Session.PageLength = 3;
  Write("F", Lines(1, 6));
  pending_answers = "N";
  const std::string out = Show("F");
  const std::string erase = [] {
    std::string e;
    for (int i = 0; i < 45; ++i) e += "\b \b";
    return e;
  }();
  EXPECT_EQ(out, "\r\n" + Lines(1, 2) + kMorePlain + erase + "\r\n" + "\r\n");
}

TEST_F(ShowFileTest, CtrlKOrCtrlXFromTheCallerEndsAfterTheCurrentLine) {
  for (const char* key : {"\x0b", "\x18"}) {
    // The key is a control byte, so the trace prints its number, 11 or 24.
    SCOPED_TRACE(static_cast<int>(key[0]));
    Write("F", Lines(1, 5));
    fake::TakeLineOutput();
    fake::CallerSends(key);
    const std::string out = Show("F");
    EXPECT_EQ(out, "\r\n" + Lines(1, 1) + "\r\n\r\n");
    EXPECT_EQ(Session.LinesShown, 2);  // the stop's line break and the closing one
  }
}

// The empty receive queue at the end shows the bytes were taken and not left to answer a later
// prompt.
TEST_F(ShowFileTest, OtherCallerKeysDuringOutputAreDropped) {
  Write("F", Lines(1, 3));
  fake::CallerSends("abc");
  EXPECT_EQ(Show("F"), "\r\n" + Lines(1, 3) + "\r\n");
  EXPECT_EQ(PortRxEmpty(), 1);
}

TEST_F(ShowFileTest, ClearScreenInFirstLineReachesTheCallerUnchanged) {
  Session.GraphicsMode = 1;
  Write("F", "\x1b[2JWelcome\r\nsecond \x1b[2J\r\n");
  EXPECT_EQ(Show("F"), "\r\n\x1b[0;1;33m\x1b[2JWelcome\r\nsecond \x1b[2J\r\n\r\n");
}

TEST_F(ShowFileTest, SysopsCtrlKEndsTheDisplayUnlessACallerByteWaits) {
  fake::SetAttached(true);
  Write("F", Lines(1, 5));
  fake::TypeKeys("\x0b");
  EXPECT_EQ(Show("F"), "\r\n" + Lines(1, 1) + "\r\n\r\n");
  // A waiting caller byte counts in place of the sysop's key, and an
  // ordinary byte is dropped: the display runs on.
  fake::TypeKeys("\x0b");
  fake::CallerSends("a");
  EXPECT_EQ(Show("F"), "\r\n" + Lines(1, 5) + "\r\n");
}

TEST_F(ShowFileTest, RedisplayFromTheLastBlockShowsTheEarlierBlocksWhole) {
  // Forty lines of sixty bytes: three blocks, the stop after line 38 falls
  // in the last one.
  std::string file;
  for (int i = 1; i <= 40; ++i) {
    std::string line = "line " + std::to_string(100 + i);
    file += line + std::string(58 - line.size(), '.') + "\r\n";
  }
  // Every line is padded to 58 characters plus CR LF, so line n starts at byte 60 * (n - 1):
  // lines(39, 40) is 120 bytes from offset 2280.
  auto lines = [&](int from, int to) {
    return file.substr(static_cast<std::size_t>(60 * (from - 1)), static_cast<std::size_t>(60 * (to - from + 1)));
  };
  Write("F", file);
  Session.PageLength = 39;
  pending_answers = "RC";
  std::string erase;
  for (int i = 0; i < 45; ++i) erase += "\b \b";
  EXPECT_EQ(Show("F"), "\r\n" + lines(1, 38) + kMorePlain + erase + lines(1, 38) + kMorePlain + erase +
                           lines(39, 40) + "\r\n");
}

TEST_F(ShowFileTest, RedisplayPastTheFirstReadShowsTheFileFromItsStart) {
  // 1200 lines of sixty bytes: 71 blocks; the stop after line 1099 falls
  // in block 65, beyond the first read of the file.
  std::string file;
  for (int i = 1; i <= 1200; ++i) {
    std::string line = "line " + std::to_string(1000 + i);
    file += line + std::string(58 - line.size(), '.') + "\r\n";
  }
  auto lines = [&](int from, int to) {
    return file.substr(static_cast<std::size_t>(60 * (from - 1)), static_cast<std::size_t>(60 * (to - from + 1)));
  };
  Write("F", file);
  Session.PageLength = 1100;
  pending_answers = "RC";
  std::string erase;
  for (int i = 0; i < 45; ++i) erase += "\b \b";
  EXPECT_EQ(Show("F"), "\r\n" + lines(1, 1099) + kMorePlain + erase + lines(1, 1099) + kMorePlain + erase +
                           lines(1100, 1200) + "\r\n");
}

TEST_F(ShowFileTest, ClearScreenInFirstLineClearsOnlyTheLocalWindow) {
  SendText("old text\r\n");
  Write("F", "\x1b[2JHello\r\n");
  Show("F");
  const TextScreen& screen = LocalScreen();
  for (int row = 0; row < 23; ++row) EXPECT_EQ(RowText(screen, row).find("old text"), std::string::npos);
  EXPECT_NE(RowText(screen, 0).find("Hello"), std::string::npos) << RowText(screen, 0);
  EXPECT_EQ(RowText(screen, 0).find("[2J"), std::string::npos) << "the sequence is not shown";
  EXPECT_EQ(RowText(screen, 23).substr(2, 2), " (") << "status lines drawn";
}

// What one display left behind: the caller's bytes, the local screen and
// the pager's count and state.
struct Shown {
  std::string line;
  std::vector<Cell> cells;
  int row, column;
  int lines_shown;
  bool paging, non_stop, stop;
};

// Output with line runs switched off is the reference, and the same file, keys and page length
// with runs on must leave identical results. Six files, ten key sets and six page lengths give 360
// pairs of displays.
TEST_F(ShowFileTest, RunsOfLinesGiveWhatLineByLineGives) {
  std::string coloured;  // 60 to 80 byte coloured lines over more blocks than one read takes
  for (int n = 0; n < 1200; ++n) {
    std::string line = "\x1b[0;1;31m" + std::to_string(1500 + n) + "\x1b[0;34m- \x1b[0;1;36m";
    while (line.size() < static_cast<std::size_t>(58 + n % 21)) line += "event of the day ";
    // The colour codes and number take 31 bytes, so a cut at 58 to 78 falls in the filler text and
    // never splits an escape sequence.
    coloured += line.substr(0, static_cast<std::size_t>(58 + n % 21)) + "\r\n";
  }
  std::string ragged;  // bare LFs, empty and wrapping lines, a CR cut off by a block's end
  for (int n = 0; n < 300; ++n) {
    ragged += std::string(static_cast<std::size_t>(n * 7 % 170), static_cast<char>('a' + n % 26));
    ragged += n % 3 ? "\n" : "\r\n";
  }
  // Fills the last block to 1023 bytes, so the CR becomes its last byte and the LF opens the next
  // block. With 1000 bytes in the block, 23 are added.
  ragged += std::string(1023 - ragged.size() % 1024, 'z') + "\r\nlast";
  struct File {
    const char* name;
    std::string bytes;
  };
  const File files[] = {
      {"short lines", Lines(1, 30)},
      {"coloured listing", coloured},
      {"ragged", ragged},
      {"no page stops", "{" + Lines(1, 60)},
      {"any-key stops", "@" + Lines(1, 60)},
      {"clear screen first", "\x1b[2JWelcome\r\n" + Lines(1, 40)},
  };
  struct Keys {
    const char* name;
    std::string caller_before, sysop_before, answers;
  };
  // More than three times the 1200 lines of the longest file, so even a stop after every line
  // finds an answer.
  const std::string spaces(4000, ' ');
  const Keys keys[] = {
      {"none", "", "", spaces},
      {"caller bytes dropped", "abc", "", spaces},
      {"caller Ctrl-K", "\x0b", "", spaces},
      {"caller Ctrl-X", "\x18", "", spaces},
      {"sysop Ctrl-K", "", "\x0b", spaces},
      {"sysop Home, served", "", "\x1b[H", spaces},
      {"continuous", "", "", "C" + spaces},
      {"Y then continuous", "", "", "YYC" + spaces},
      {"no at the second stop", "", "", "YN" + spaces},
      {"redisplay then continuous", "", "", "xR YC" + spaces},
  };
  const int page_lengths[] = {0, 1, 3, 24, 100, 1100};

  // Each run gets a new directory, session and port. The keys and page length are set after SetUp,
  // which would otherwise overwrite them.
  auto show = [&](const File& file, const Keys& k, int page_length, bool runs) {
    TearDown();
    ResetConsole();  // no screen or key left from the run before
    SetUp();
    fake::SetAttached(true);
    SetLineRuns(runs);
    Session.PageLength = static_cast<std::int16_t>(page_length);
    Write("F", file.bytes);
    fake::CallerSends(k.caller_before);
    fake::TypeKeys(k.sysop_before);
    pending_answers = k.answers;
    Shown out;
    out.line = Show("F");
    // Switched back on so that later tests do not inherit line by line output.
    SetLineRuns(true);
    const TextScreen& screen = LocalScreen();
    for (const auto& row : screen.cells) out.cells.insert(out.cells.end(), std::begin(row), std::end(row));
    out.row = screen.row;
    out.column = screen.column;
    out.lines_shown = Session.LinesShown;
    out.paging = Session.Pager.MorePaging;
    out.non_stop = Session.Pager.MoreNonStop;
    out.stop = Session.Pager.MoreStop;
    return out;
  };
  for (const File& file : files) {
    for (const Keys& k : keys) {
      for (const int page_length : page_lengths) {
        SCOPED_TRACE(std::string(file.name) + ", keys " + k.name + ", page length " +
                     std::to_string(page_length));
        const Shown alone = show(file, k, page_length, false);
        const Shown runs = show(file, k, page_length, true);
        EXPECT_EQ(runs.line, alone.line);
        EXPECT_TRUE(runs.cells == alone.cells) << "the local screen";
        EXPECT_EQ(runs.row, alone.row);
        EXPECT_EQ(runs.column, alone.column);
        EXPECT_EQ(runs.lines_shown, alone.lines_shown);
        EXPECT_EQ(runs.paging, alone.paging);
        EXPECT_EQ(runs.non_stop, alone.non_stop);
        EXPECT_EQ(runs.stop, alone.stop);
      }
    }
  }
}

// SetUp has already opened the port, so the silence comes from the flag and not from a closed
// line.
TEST_F(ShowFileTest, LocalSessionSendsNothingToTheLine) {
  Session.LocalOnly = 1;
  Write("F", Lines(1, 3));
  EXPECT_EQ(Show("F"), "");
}

}  // namespace
