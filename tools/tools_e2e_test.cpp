// The sysop's tools run as a sysop runs them: velmcheck over a directory of
// faults and over the bundled data, velmimport over a calendar file and a
// fortune file, velmlist against the listing file that velmdoor builds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tools/testing/bbs_files.h"
#include "../tools/testing/program_test.h"

namespace {

// Runs the built programs as separate processes and judges them by exit status, output bytes and
// the files they leave. RunCommand starts a tool through the shell and returns what it printed as
// a ToolRun. The tests work in scratch directories, and the velmcheck ones start from a directory
// without faults, so each problem reported comes from what the test added. The velmlist tests
// first drive velmdoor through a session and then hold its listing file against the tool's output.
const std::string kBin = VELM_BIN_DIR;
const std::string kDataDir = std::string(VELM_SOURCE_DIR) + "/data";

struct ToolRun {
  // Stays -1 when the command could not be started or its shell did not exit normally, so it
  // matches no exit status that a test expects.
  int status = -1;
  std::string out;  // standard output, and standard error when asked
};

// Runs a command line through the shell with the redirection given; the
// default captures standard output only.
constexpr const char* kOutput = " 2>/dev/null";
constexpr const char* kOutputAndErrors = " 2>&1";
// The order matters: standard error is joined to the pipe first, and only then is standard output
// thrown away. The other way round both would be lost.
constexpr const char* kErrors = " 2>&1 >/dev/null";
// The redirection is appended to the end of the text, so in a list such as "cd X && tool" it
// applies to the last command only.
ToolRun RunCommand(const std::string& command, const char* redirect = kOutput) {
  ToolRun run;
  FILE* pipe = ::popen((command + redirect).c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Binary mode keeps CR LF and CP437 bytes as they are. A file that cannot be opened gives an empty
// string, so a caller that needs the file must check for that.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps blanks and other shell characters literal. The text must not hold a single quote, which
// would end the quoting.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// A door directory where every month file holds one good line, and the
// screen files are in order; a case adds its faults.
void WriteCleanDirectory(const ptytest::ScratchDir& dir) {
  const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  for (int m = 0; m < 12; ++m) {
    // Two digits in every case: m = 8 gives "09" and m = 9 gives "10". The line for March is then
    // "B03011900 Someone", an entry for March 1st, which is right for that file's month.
    const std::string mm = std::string(m < 9 ? "0" : "") + std::to_string(m + 1);
    dir.Write(std::string("TODAY.") + months[m], "B" + mm + "011900 Someone\r\n");
  }
  // Month 00 stands for every month, so this wit applies on the 1st of each.
  dir.Write("TODAY.WIT", "F00010000 A quip\r\n");
  dir.Write("VELMSCR", "Welcome\r\n");
  // The G forms need an ANSI sequence and the plain forms must have none, or velmcheck reports
  // them.
  dir.Write("VELMSCRG", "\x1b[0;1;33mWelcome\r\n");
  dir.Write("VELMHLP", "Help\r\n");
  dir.Write("VELMHLPG", "\x1b[0;1;33mHelp\r\n");
}

// One directory collects all the faults and velmcheck runs over it once. The messages name the
// lines by number, so a line put into the July text shifts the numbers expected for those after
// it.
TEST(VelmcheckTest, ReportsEachFaultWithItsFileAndLine) {
  ptytest::ScratchDir dir;
  WriteCleanDirectory(dir);
  std::string july =
      "B07041732 Fine\r\n"                       // 1
      "X07041732 Unknown kind\r\n"               // 2
      "B07041732cLower-case marker\r\n"          // 3
      "B07 41732 Blank in the key\r\n"           // 4
      "B08041732 August in July\r\n"             // 5
      "B07321732 July 32nd\r\n"                  // 6
      "R00100010 Days 10 to 10\r\n"              // 7
      "R07040704CNo reminder above\r\n"          // 8
      "B0704\r\n"                                // 9
      "B07041732 Caf\xc3\xa9 in UTF-8\r\n"       // 10
      "B07041732 " + std::string(400, 'x') + "\r\n"  // 11
      "\r\n"                                     // 12: blank, harmless
      "B00001732 No day at all\r\n";             // 13
  for (int i = 0; i < 101; ++i) july += "S07051776 Event " + std::to_string(i) + "\r\n";  // 14-114
  const std::string d0 = dir.path();
  dir.Write("TODAY.JUL", july);
  dir.Write("TODAY.WIT", "F00010000 A quip\r\nB00011900 A birthday in the wit file\r\n");
  std::remove((dir.path() + "/TODAY.MAR").c_str());
  // An empty file is reported otherwise than a missing one, so April and March test the two
  // messages.
  dir.Write("TODAY.APR", "");
  // The messages must show the name as it is on disk, hence today.jul in the expected lines below.
  ASSERT_EQ(std::rename((d0 + "/TODAY.JUL").c_str(), (d0 + "/today.jul").c_str()), 0);
  // Both line ends are bare, but the file gets one message, with the first such line and the
  // count.
  dir.Write("VELMSCR", "Bare\nline ends\n");
  dir.Write("VELMSCRG", "No colour here\r\n");
  dir.Write("VELMHLP", "Colour \x1b[0;1;31mhere\r\n");
  std::remove((dir.path() + "/VELMHLPG").c_str());

  const ToolRun run = RunCommand(kBin + "/velmcheck " + Quote(dir.path()));
  EXPECT_EQ(run.status, 1);
  const std::string d = dir.path() + "/";
  const std::vector<std::string> expected = {
      d + "TODAY.MAR: missing: a caller's request for March would end in a fatal error",
      d + "TODAY.APR: empty: April lists nothing",
      d + "today.jul:2: never applies: unknown kind letter (column 1 must be B, S, R or F)",
      d + "today.jul:3: never applies: unknown marker (column 10 must be blank, C or 1-7)",
      d + "today.jul:4: never applies: key is not digits (columns 2-5 must be MMDD)",
      d + "today.jul:5: never applies: month is not this file's month or 00",
      d + "today.jul:6: never applies: day past the end of its month",
      d + "today.jul:7: never applies: reminder range whose two ends are equal",
      d + "today.jul:8: continuation with no entry of its kind above it",
      d + "today.jul:9: never applies: too short to hold a text (nothing past column 10)",
      d + "today.jul:10: text in UTF-8: callers see other characters; save the file as CP437",
      d + "today.jul:11: text cut in the listing: 400 characters, the listing keeps 365",
      d + "today.jul:13: never applies: key 0000 names no day",
      d + "today.jul:114: July 5th: 101 events apply, the listing keeps 100 (1 dropped from this "
          "line on)",
      d + "TODAY.WIT:2: never shows: the wit file is read after the other sections are written, "
          "so only F lines of it reach the listing",
      d + "VELMSCR:1: line ends in a bare LF (2 lines so): callers' screens need CR LF",
      d + "VELMSCRG: graphics form holds no ANSI sequence",
      d + "VELMHLP:1: plain form holds an ANSI sequence: callers without graphics see it as text",
      d + "VELMHLPG: missing: callers with graphics get the plain VELMHLP",
  };
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < run.out.size();) {
    const std::size_t end = run.out.find('\n', pos);
    // Without a last LF, end is npos and substr takes the rest of the text.
    lines.push_back(run.out.substr(pos, end - pos));
    pos = end == std::string::npos ? run.out.size() : end + 1;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "velmcheck: " + dir.path() + ": " + std::to_string(expected.size()) +
                              " problems");
  // The summary is not a problem itself; it must go before the sizes are compared.
  lines.pop_back();
  // The order of the messages is left open. As the expected ones all differ, finding each of them
  // and then the same number of lines proves that nothing else was reported.
  for (const std::string& message : expected) {
    SCOPED_TRACE(message);
    EXPECT_NE(std::find(lines.begin(), lines.end(), message), lines.end()) << run.out;
  }
  EXPECT_EQ(lines.size(), expected.size()) << run.out;
}

// The output has to be the summary line alone, so a stray message fails the test even with status
// 0. The last run changes directory before it starts the tool, so kBin must be an absolute path.
TEST(VelmcheckTest, CleanDirectoryAndTheBundledDataPass) {
  ptytest::ScratchDir dir;
  WriteCleanDirectory(dir);
  // Names are found in any letter case, as the programs find them.
  ASSERT_EQ(std::rename((dir.path() + "/TODAY.MAY").c_str(), (dir.path() + "/today.may").c_str()), 0);
  ASSERT_EQ(std::rename((dir.path() + "/VELMHLP").c_str(), (dir.path() + "/velmhlp").c_str()), 0);
  for (const std::string& path : {dir.path(), kDataDir}) {
    SCOPED_TRACE(path);
    const ToolRun run = RunCommand(kBin + "/velmcheck " + Quote(path));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "velmcheck: " + path + ": clean\n");
  }
  // The working directory is the default.
  const ToolRun here = RunCommand("cd " + Quote(kDataDir) + " && " + kBin + "/velmcheck");
  EXPECT_EQ(here.status, 0) << here.out;
}

// Status 2 is kept for a run that could not check anything, apart from the 1 for problems found.
// The second command fails because only one directory is accepted. The usage text must come on
// standard output, since standard error is discarded here.
TEST(VelmcheckTest, UnreadableDirectoryAndHelp) {
  EXPECT_EQ(RunCommand(kBin + "/velmcheck /nonexistent/velm").status, 2);
  EXPECT_EQ(RunCommand(kBin + "/velmcheck a b").status, 2);
  const ToolRun help = RunCommand(kBin + "/velmcheck --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: velmcheck [--drop FILE] [DIR]"), std::string::npos);
}

// The lines of a drop file, split at CR LF or LF, and joined again.
std::vector<std::string> SplitLines(const std::string& text) {
  // A line end at the end of the text adds no empty line, while empty lines within it are kept, so
  // an index into the result is always the line number less one.
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}
// Every line gets CR LF, whatever its end was before SplitLines.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Starts from sample drop files and spoils single lines, so that each case differs from an
// accepted file in a known place. The size checks come before the indexing and also fail the test
// early if a sample changes.
TEST(VelmcheckTest, DropFileLinesThatTheProgramsRefuse) {
  const std::string bbs = std::string(VELM_SOURCE_DIR) + "/tools/testing/bbs/";
  std::vector<std::string> bad_numbers = SplitLines(ReadFile(bbs + "enigma-DOOR.SYS"));
  ASSERT_GE(bad_numbers.size(), 52u);
  bad_numbers[3] = "one";      // line 4, node number
  bad_numbers[20] = "twenty";  // line 21, page length
  std::vector<std::string> short_file = SplitLines(ReadFile(bbs + "short31-door.sys"));
  ASSERT_EQ(short_file.size(), 31u);
  // Leaves 30 lines. The whole file with its 31 passes clean below, so this tests the limit from
  // both sides.
  short_file.pop_back();
  std::vector<std::string> door32 = SplitLines(ReadFile(bbs + "magicka-door32.sys"));
  ASSERT_EQ(door32.size(), 11u);
  std::vector<std::string> comm_word = door32;
  comm_word[0] = "telnet";
  std::vector<std::string> comm_seven = door32;
  // A number, unlike "telnet" above, but outside the known values, which gives a different
  // message.
  comm_seven[0] = "7";

  struct Case {
    const char* name;        // the drop file's name on disk
    std::string bytes;
    // Each text starts with the line number, because the loop puts only the path and a colon
    // before it.
    std::vector<std::string> expected;  // after "NAME:"; none: clean
  };
  const char* kReadAs0 = "; it reads as 0";
  const char* kError62 = " (the programs end with run-time error 62)";
  const std::vector<Case> cases = {
      // The drop files of the BBS packages, as they write them, pass clean.
      {"door.sys", ReadFile(bbs + "magicka-door.sys"), {}},
      {"door32.sys", ReadFile(bbs + "magicka-door32.sys"), {}},
      {"DOOR.SYS", ReadFile(bbs + "enigma-DOOR.SYS"), {}},
      {"DOOR.SYS", ReadFile(bbs + "synchronet-DOOR.SYS"), {}},
      {"door.sys", ReadFile(bbs + "short31-door.sys"), {}},
      // Every line the programs take otherwise than written is named, not
      // only the first.
      {"DOOR.SYS", JoinLines(bad_numbers),
       {std::string("4: node number: \"one\" is not a number") + kReadAs0,
        std::string("21: page length: \"twenty\" is not a number") + kReadAs0}},
      {"DOOR.SYS", JoinLines(short_file),
       {std::string("31: daily kilobyte limit: missing: the file has 30 lines, 31 at least are "
                    "needed") + kError62}},
      {"DOOR32.SYS", JoinLines(comm_word),
       {std::string("1: comm type: \"telnet\" is not a number") + kReadAs0}},
      {"DOOR32.SYS", JoinLines(comm_seven),
       {"1: comm type: 7 is none of 0 (local), 1 (serial) or 2 (telnet): taken as a local "
        "session"}},
      {"DOOR32.SYS", "2\r\n4\r\n",
       {std::string("3: missing: the file has 2 lines, DOOR32.SYS has 11") + kError62}},
  };
  // Each case gets a directory of its own without other faults, so the drop file is the only
  // source of problems. Its name matters as well as its bytes: velmcheck picks the DOOR32.SYS
  // reader by name.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "\n" + c.bytes.substr(0, 60));
    ptytest::ScratchDir dir;
    WriteCleanDirectory(dir);
    dir.Write(c.name, c.bytes);
    const std::string drop = dir.path() + "/" + c.name;
    const ToolRun run = RunCommand(kBin + "/velmcheck --drop " + Quote(drop) + " " + Quote(dir.path()));
    std::string expected;
    for (const std::string& line : c.expected) expected += drop + ":" + line + "\n";
    if (c.expected.empty()) {
      expected += "velmcheck: " + dir.path() + ": clean\n";
    } else {
      // The count is written "1 problem" but "2 problems".
      expected += "velmcheck: " + dir.path() + ": " + std::to_string(c.expected.size()) +
                  (c.expected.size() == 1 ? " problem\n" : " problems\n");
    }
    // The whole output is compared, so here the order of the messages counts, unlike in the
    // directory test.
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.status, c.expected.empty() ? 0 : 1);
  }
  // A drop file that is not there is a problem of its own.
  ptytest::ScratchDir dir;
  WriteCleanDirectory(dir);
  const ToolRun missing =
      RunCommand(kBin + "/velmcheck --drop " + Quote(dir.path() + "/DOOR.SYS") + " " + Quote(dir.path()));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("DOOR.SYS: cannot be opened"), std::string::npos) << missing.out;
}

TEST(VelmimportTest, CalendarAndFortuneFilesBecomeDataLines) {
  ptytest::ScratchDir dir;
  dir.Write("dates",
            "#include <calendar.usholiday>\n"
            "01/27\tMozart born 1756 in Salzburg\n"
            "07/04\tIndependence declared, 1776\n"
            "\tin Philadelphia\n"
            "05/01*\tA variable date\n"
            "02/30\tNo such day\n"
            "not a date\n"
            "12/25\tCaf\xc3\xa9 \xe2\x82\xac \xe2\x94\x80\n");
  dir.Write("quips", "First quip\nits second line\n%\nSecond quip\n%\n");
  const ToolRun run = RunCommand(kBin + "/velmimport " + Quote(dir.path() + "/dates") + " " +
                             Quote(dir.path() + "/quips"));
  EXPECT_EQ(run.status, 0);
  // Column 1 is the kind, then come four digits of key, four columns for the year and the marker.
  // A year found in the text fills its columns, else they stay blank. An indented line repeats the
  // key of its entry with marker C. Fortunes are numbered by day under month 00, and their second
  // lines become continuations.
  const std::vector<std::string> expected = {
      "B01271756 Mozart born 1756 in Salzburg",
      "S07041776 Independence declared, 1776",
      "S07041776Cin Philadelphia",
      "S1225     Caf\x82 ? \xc4",  // e-acute and a box line in CP437; the euro is not there
      "F0001     First quip",
      "F0001    Cits second line",
      "F0002     Second quip",
  };
  std::string lines;
  for (const std::string& line : expected) lines += line + "\r\n";
  // Equality of the whole text also shows that the skipped lines left no trace on standard output.
  EXPECT_EQ(run.out, lines);

  // Only standard error is captured, which proves that the notes about skipped lines stay out of
  // the data.
  const ToolRun report = RunCommand(kBin + "/velmimport " + Quote(dir.path() + "/dates"), kErrors);
  for (const std::string& message :
       {std::string(":5: skipped: a variable date (*)"), std::string(":6: skipped: no such day"),
        std::string(":7: skipped: not a MM/DD date line"),
        std::string("velmimport: 1 character not in CP437 replaced by ?")}) {
    SCOPED_TRACE(message);
    EXPECT_NE(report.out.find(message), std::string::npos) << report.out;
  }
}

// With --kind R the date is written as both key and end, so 07/04 becomes R07040704. Running the
// same command twice shows that lines already in the file are recognised.
TEST(VelmimportTest, KindOptionAndMergingIntoADirectory) {
  ptytest::ScratchDir dir;
  dir.Write("dates", "07/04\tIndependence Day\n07/14\tBastille Day\n");
  dir.Write("door/today.jul", "B07041732 Kept as it was\r\n");  // found in any letter case
  const std::string command = kBin + "/velmimport --kind R --into " + Quote(dir.path() + "/door") +
                              " " + Quote(dir.path() + "/dates");
  // Both streams are captured, so the check of the summary does not depend on which one carries
  // it.
  const ToolRun first = RunCommand(command, kOutputAndErrors);
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("TODAY.JUL: 2 lines added, 0 already there"), std::string::npos)
      << first.out;
  const std::string merged = "B07041732 Kept as it was\r\n"
                             "R07040704 Independence Day\r\n"
                             "R07140714 Bastille Day\r\n";
  // The old line stays first and unchanged, and the new ones follow in the file that was there,
  // despite its lower-case name.
  EXPECT_EQ(ReadFile(dir.path() + "/door/today.jul"), merged);
  // Once more: nothing is added twice.
  const ToolRun again = RunCommand(command, kOutputAndErrors);
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("TODAY.JUL: 0 lines added, 2 already there"), std::string::npos)
      << again.out;
  EXPECT_EQ(ReadFile(dir.path() + "/door/today.jul"), merged);
  // An unknown kind is a usage error and ends with status 2.
  EXPECT_EQ(RunCommand(kBin + "/velmimport --kind X " + Quote(dir.path() + "/dates")).status, 2);
  EXPECT_EQ(RunCommand(kBin + "/velmimport --help").status, 0);
}

// velmlist prints the bytes of the listing file that velmdoor builds for
// the same date.
class VelmlistTest : public ptytest::ProgramTest {
 protected:
  void SetUp() override {
    bbstest::WriteAlmanac(scratch_.path(), 3);
    // CP437 text, a continuation and a reminder range around today.
    scratch_.Write("TODAY.JUL", ReadFile(scratch_.path() + "/TODAY.JUL") +
                                    "B07041900 Caf\x82 owner\r\nB07041900Cand the line under it\r\n"
                                    "R00010031 All month long\r\n");
    scratch_.Write("VELM.CFG", "NODE1\r\nVelm In History\r\nGENERIC\r\n");
  }

  // The listing file velmdoor writes for the date typed.
  std::string DoorListing(const std::string& typed, bool graphics) {
    // Plays a whole session: the date at the prompt, a space at the pause, then q and its
    // confirmation. Each Expect comes before the key that answers it. The listing is read only
    // after the clean exit, when the door can no longer be writing it.
    bbstest::Caller caller;
    caller.port = "COM1:";
    caller.graphics = graphics;
    caller.page_length = 60;
    scratch_.Write("NODE1/DOOR.SYS", bbstest::DoorSys(caller));
    Start(std::string(VELM_BIN_DIR) + "/velmdoor", {"VELM.CFG"}, true);
    Expect("] : ");
    Send(typed + "\r");
    Expect("To Continue");
    Send(" ");
    Expect("] : ");
    Send("q\r");
    Expect("] : ");
    Send("y\r");
    ExpectCleanExit();
    // A graphics caller's listing is in the .ANS file, a plain caller's in the .ASC file.
    return ReadFile(scratch_.path() + (graphics ? "/VELM1.ANS" : "/VELM1.ASC"));
  }

  // The arguments go to the shell unquoted so that one string can hold a date and an option; a
  // date with blanks must bring its own quotes.
  std::string List(const std::string& args) {
    const ToolRun run = RunCommand(kBin + "/velmlist " + args + " " + Quote(scratch_.path()));
    EXPECT_EQ(run.status, 0);
    return run.out;
  }
};

// Each case pairs the caller's graphics setting with the matching form, so --ansi is held against
// the .ANS file and --plain against the .ASC file. The date with blanks and the short form for
// today check that both programs read such input alike.
TEST_F(VelmlistTest, SameBytesAsTheDoorsListingFile) {
  struct Case {
    const char* typed;   // at the door's prompt
    const char* listed;  // velmlist's date
    bool graphics;
    const char* form;
  };
  for (const Case& c : {Case{"07/04", "07/04", false, "--plain"}, Case{"07/04", "07/04", true, "--ansi"},
                        Case{" 7/ 4", "' 7/ 4'", false, "--plain"}, Case{"t", "today", true, "--ansi"}}) {
    SCOPED_TRACE(std::string(c.typed) + " " + c.form);
    const std::string door = DoorListing(c.typed, c.graphics);
    // ReadFile gives an empty string for a missing file, so without this check an empty output
    // from velmlist could pass as equal.
    ASSERT_FALSE(door.empty());
    EXPECT_EQ(List(std::string(c.listed) + " " + c.form), door);
  }
}

// The 1900 and the owner's name come from the lines that SetUp added. The CP437 byte 82 must
// arrive as the UTF-8 pair C3 A9, and no escape or carriage return may be left in the page.
TEST_F(VelmlistTest, HtmlFormAndRefusedDates) {
  const std::string html = List("07/04 --html");
  EXPECT_NE(html.find("<span class=\"velm-heading\">Famous Birthdays for "), std::string::npos)
      << html;
  EXPECT_NE(html.find("<span class=\"velm-year\">1900</span>"), std::string::npos) << html;
  EXPECT_NE(html.find("Caf\xc3\xa9 owner"), std::string::npos) << "CP437 shown as Unicode";
  EXPECT_EQ(html.find('\x1b'), std::string::npos);
  EXPECT_EQ(html.find('\r'), std::string::npos);
  // Signs, points, a month 13 and a missing digit are all refused with status 2. "7/4" fails
  // although " 7/ 4" is accepted in the test above, because the blanks keep each number two
  // columns wide.
  for (const char* bad : {"+7/+4", "07/.4", ".4/15", "13/01", "7/4"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(RunCommand(kBin + "/velmlist " + Quote(bad) + " " + Quote(scratch_.path())).status, 2);
  }
  EXPECT_EQ(RunCommand(kBin + "/velmlist 07/04 /nonexistent/velm").status, 2);
  std::remove((scratch_.path() + "/TODAY.WIT").c_str());
  // A missing data file gives status 1, apart from the 2 for a bad date or directory. The file is
  // removed only now because the runs above needed it.
  EXPECT_EQ(RunCommand(kBin + "/velmlist 07/04 " + Quote(scratch_.path())).status, 1);
  EXPECT_EQ(RunCommand(kBin + "/velmlist --help").status, 0);
}

}  // namespace
