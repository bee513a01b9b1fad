/*
 * Checks the scanner by writing small data files, scanning them for one day and comparing the
 * lists that result. The tests of the filing rules give tables of rows to Check, which scans each
 * row as a file of its own and compares a compact text of the lists; others read the entries
 * directly for what that text leaves out, such as padding. A line is a kind letter, four
 * characters of month and day, four of year, one marker and then the text. A scan adds to what the
 * lists hold, so ScanBytes clears them first.
 */
#include "almanac/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "almanac/almanac_testing.h"
#include "platform/errors.h"
#include "platform/fake.h"

namespace {

using namespace almanac;
using platform::RunTimeError;

using almanac_testing::AlmanacTest;
using almanac_testing::Day;
using almanac_testing::DosText;
using almanac_testing::ReadBytes;
using almanac_testing::RequestFor;
using almanac_testing::WriteBytes;

// Days of 2024 used below, with their weekdays.
constexpr Day kJul2{7, 2, 2024};    // Tuesday
constexpr Day kJul4{7, 4, 2024};    // Thursday
constexpr Day kJul5{7, 5, 2024};    // Friday
constexpr Day kJul9{7, 9, 2024};    // Tuesday
constexpr Day kJul10{7, 10, 2024};  // Wednesday
// The same day of the month as kJul4 in another month: a 00DD key matches both, an MM00 key only
// one.
constexpr Day kAug4{8, 4, 2024};
constexpr Day kAug6{8, 6, 2024};    // Tuesday
constexpr Day kAug14{8, 14, 2024};  // Wednesday
constexpr Day kFeb29Common{2, 29, 2023};  // no such day: no weekday

constexpr const char* kBreak = "\r\n      ";  // a continuation inside a text

// The lists in a compact form: per kind with entries, its letter and count,
// then each stored entry as [year|text without trailing blanks].
std::string Render(const AlmanacLists& lists) {
  std::string out;
  auto one = [&](char kind, const auto& list) {
    if (list.Count == 0) return;
    if (!out.empty()) out += "\n";
    // This is the full count, which can pass the number of entries shown after it: 101 birthdays
    // give B101 and 100 entries.
    out += kind + std::to_string(list.Count) + ":";
    for (int i = 1; i <= list.Stored(); ++i) {
      const AlmanacEntry& e = list.Entries[static_cast<std::size_t>(i)];
      // A text of 365 blanks gives npos and is shown as empty, [1732|]. Leading blanks stay.
      const std::size_t last = e.Text.find_last_not_of(' ');
      out += " [" + e.Year + "|" + e.Text.substr(0, last == std::string::npos ? 0 : last + 1) + "]";
    }
  };
  one('B', lists.Birthdays);
  one('S', lists.Events);
  one('R', lists.Reminders);
  one('F', lists.Wit);
  return out;
}

// One row of a table. day and range differ only where a row must tell which of the two dates a
// rule looks at.
struct ScanCase {
  const char* name;
  std::vector<std::string> lines;
  Day day;
  std::string expected;  // Render of the lists after the scan
  Day range{};           // the range reference date; the day itself when unset
};

class ScannerTest : public AlmanacTest {
 protected:
  std::string ScanBytes(const std::string& bytes, Day day, Day range) {
    WriteBytes("TODAY.DAT", bytes);
    ClearLists(lists_);
    // Month 0 marks a range date that was not given; the requested day then serves for both.
    ScanDataFile("TODAY.DAT", RequestFor(day, range.month == 0 ? day : range), lists_);
    return Render(lists_);
  }
  std::string ScanBytes(const std::string& bytes, Day day) { return ScanBytes(bytes, day, day); }

  void Check(const std::vector<ScanCase>& cases) {
    for (const ScanCase& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(ScanBytes(DosText(c.lines), c.day, c.range), c.expected);
    }
  }

  AlmanacLists lists_;
};

// Ten characters are all prefix, so a line needs an eleventh that is not a trailing blank. In the
// first row the key 0704 and the marker 5, Thursday, both match the day, which leaves the length
// as the only reason to skip it. A continuation with nothing after its C does not even add a line
// break.
TEST_F(ScannerTest, LengthRule) {
  Check({
      {"ten characters with a weekday marker are skipped", {"B070417325"}, kJul4, ""},
      {"eleven characters are taken", {"B070417325X"}, kJul4, "B1: [1732|X]"},
      {"one-character text", {"B07041732 X"}, kJul4, "B1: [1732|X]"},
      {"trailing blanks do not count", {"B07041732 " + std::string(50, ' ')}, kJul4, ""},
      {"ten characters of continuation add nothing",
       {"B07041732 George", "B07041732C", "B07041732C   "},
       kJul4,
       "B1: [1732|George]"},
      {"empty and short lines", {"", "B", "B0704", "B0704 1732"}, kJul4, ""},
  });
}

// 00 for the month takes that day in any month and 00 for the day takes the whole month, but 0000
// matches nothing. A blank does not stand for a zero, so " 704" is not July 4. The year plays no
// part in the match and is copied as it stands.
TEST_F(ScannerTest, KeyForms) {
  Check({
      {"MMDD on its day", {"B07041732 Day"}, kJul4, "B1: [1732|Day]"},
      {"MMDD not on the next day", {"B07041732 Day"}, kJul5, ""},
      {"MMDD not in another month", {"B08041732 Day"}, kJul4, ""},
      {"00DD on that day of this month", {"S00041900 Monthly"}, kJul4, "S1: [1900|Monthly]"},
      {"00DD on that day of any month", {"S00041900 Monthly"}, kAug4, "S1: [1900|Monthly]"},
      {"00DD not on another day", {"S00041900 Monthly"}, kJul5, ""},
      {"MM00 on a day of that month", {"S07001900 July"}, kJul5, "S1: [1900|July]"},
      {"MM00 not in another month", {"S07001900 July"}, kAug4, ""},
      {"0000 never", {"B00001900 Never", "S00001900 Never", "F00001900 Never"}, kJul4, ""},
      {"blank for a leading zero", {"B 7041732 A", "B07 41732 B", "B  041732 C"}, kJul4, ""},
      {"year kept as written", {"B0704  32 Blanks", "B0704c.50 Circa"}, kJul4,
       "B2: [  32|Blanks] [c.50|Circa]"},
      {"leading blanks of the text kept", {"B07041732    Indented"}, kJul4,
       "B1: [1732|   Indented]"},
      {"three keys, one file, in file order",
       {"B07001900 Month", "B07041900 Day", "B00041900 Monthly", "B07051900 Other"},
       kJul4,
       "B3: [1900|Month] [1900|Day] [1900|Monthly]"},
  });
}

// The kind must be a capital B, S, R or F in the first column, and the tenth character a blank, a
// C or a weekday digit, which 0 and 8 are not. A reminder's year field holds the end of its range,
// so its entry gets four blanks as the year.
TEST_F(ScannerTest, KindsAndMarkers) {
  Check({
      {"each kind to its list",
       {"B07041732 Born", "S07041776 Happened", "R07040704 Remember", "F07040000 Quip"},
       kJul4,
       "B1: [1732|Born]\nS1: [1776|Happened]\nR1: [    |Remember]\nF1: [0000|Quip]"},
      {"lower-case kind ignored", {"b07041732 x", "s07041732 x", "r07040704 x", "f07040000 x"},
       kJul4, ""},
      {"lower-case continuation ignored", {"B07041732 George", "B07041732cmore"}, kJul4,
       "B1: [1732|George]"},
      {"other kinds ignored", {"X07041732 x", " B0704173 x", "\x1a" "07041732 x"}, kJul4, ""},
      {"other markers ignored",
       {"B07041732Xx", "B070417328x", "B070417320x", std::string("B07041732\0x", 11),
        "B07041732\tx"},
       kJul4,
       ""},
      {"NUL in the key never matches", {std::string("B07\0" "41732 x", 11)}, kJul4, ""},
      {"reminder year is blank", {"R07040704 Ind"}, kJul4, "R1: [    |Ind]"},
  });
}

// A weekday marker adds a condition to the key and, for reminders, switches the ranges off:
// R00100015 with marker 4 is taken on Wednesday July 10, its key day, but not on Wednesday August
// 14, though 14 lies between 10 and 15. A date that does not exist has no weekday, and marker 0
// must not match it.
TEST_F(ScannerTest, WeekdayMarkers) {
  // Key 0700, year 1900, marker 3 for Tuesday. July 4 fails on the weekday and August 6 on the
  // month.
  const std::string tuesdays = "S070019003Tuesdays in July";
  Check({
      {"weekday and key", {tuesdays}, kJul2, "S1: [1900|Tuesdays in July]"},
      {"another Tuesday", {tuesdays}, kJul9, "S1: [1900|Tuesdays in July]"},
      {"not on a Thursday", {tuesdays}, kJul4, ""},
      {"not on a Tuesday of another month", {tuesdays}, kAug6, ""},
      {"weekday entry of any kind", {"B070019003B", "F070000003F"}, kJul2,
       "B1: [1900|B]\nF1: [0000|F]"},
      {"a day without a weekday", {"S022919993Weekday", "S02291999 Plain"}, kFeb29Common,
       "S1: [1999|Plain]"},
      {"marker 0 is no weekday, even on a day without one", {"S022919990Zero"}, kFeb29Common,
       ""},
      {"reminder weekday entry compares keys only", {"R001000154Wed 10th"}, kJul10,
       "R1: [    |Wed 10th]"},
      {"reminder weekday entry ignores the day range", {"R001000154Wed 10th"}, kAug14, ""},
      {"reminder weekday entry ignores the month range", {"R070107314Wed"}, kJul10, ""},
  });
}

// With month 00 at both ends, a reminder runs between two days of any month, both included. When
// the start is the larger, the range goes over the month end: 25 to 05 takes days from 25 up or to
// 5, so 31 and 1 pass and 24 and 6 fail. Equal days never match, not even on the 15th, when the
// key 0015 alone would.
TEST_F(ScannerTest, ReminderDayOfMonthRanges) {
  const std::string ten_to_fifteen = "R00100015 Mid";
  const std::string over_month_end = "R00250005 Turn";
  const std::string equal_days = "R00150015 Never";
  auto day = [](int d) { return Day{7, d, 2024}; };
  Check({
      {"10-15 on the 9th", {ten_to_fifteen}, day(9), ""},
      {"10-15 on the 10th", {ten_to_fifteen}, day(10), "R1: [    |Mid]"},
      {"10-15 on the 12th", {ten_to_fifteen}, day(12), "R1: [    |Mid]"},
      {"10-15 on the 15th", {ten_to_fifteen}, day(15), "R1: [    |Mid]"},
      {"10-15 on the 16th", {ten_to_fifteen}, day(16), ""},
      {"10-15 in another month", {ten_to_fifteen}, Day{2, 11, 2024}, "R1: [    |Mid]"},
      {"25-05 on the 24th", {over_month_end}, day(24), ""},
      {"25-05 on the 25th", {over_month_end}, day(25), "R1: [    |Turn]"},
      {"25-05 on the 31st", {over_month_end}, day(31), "R1: [    |Turn]"},
      {"25-05 on the 1st", {over_month_end}, day(1), "R1: [    |Turn]"},
      {"25-05 on the 5th", {over_month_end}, day(5), "R1: [    |Turn]"},
      {"25-05 on the 6th", {over_month_end}, day(6), ""},
      {"15-15 on the 15th, key matching too", {equal_days}, day(15), ""},
      {"15-15 on the 14th", {equal_days}, day(14), ""},
      {"range follows the reference date", {ten_to_fifteen}, day(4), "R1: [    |Mid]", day(12)},
      {"not the requested day", {ten_to_fifteen}, day(12), "", day(4)},
  });
}

TEST_F(ScannerTest, ReminderMonthDayRanges) {
  // The range goes over the year end: 1231 and 0101 pass, while 0704 lies below 1215 and above
  // 0115 and fails.
  const std::string winter = "R12150115 Winter";
  const std::string early_march = "R03010315 Early March";
  // Four blanks in place of the end mean December 31; January 1 is out, as 0101 is below 1101.
  const std::string to_year_end = "R1101     To the year end";
  // Start and end are equal, so the entry comes in through its key, which is compared with the
  // requested day and not with the reference date.
  const std::string single = "R07040704 Fourth";
  // The key takes it on the 15th. On other days the range does: it starts at 0015, which is below
  // the MMDD of any date, such as 0101 for January 1.
  const std::string fifteenth = "R0015     Fifteenth";
  Check({
      {"12/15-01/15 on Dec 14", {winter}, Day{12, 14, 2024}, ""},
      {"12/15-01/15 on Dec 15", {winter}, Day{12, 15, 2024}, "R1: [    |Winter]"},
      {"12/15-01/15 on Dec 31", {winter}, Day{12, 31, 2024}, "R1: [    |Winter]"},
      {"12/15-01/15 on Jan 1", {winter}, Day{1, 1, 2025}, "R1: [    |Winter]"},
      {"12/15-01/15 on Jan 15", {winter}, Day{1, 15, 2025}, "R1: [    |Winter]"},
      {"12/15-01/15 on Jan 16", {winter}, Day{1, 16, 2025}, ""},
      {"12/15-01/15 on Jul 4", {winter}, kJul4, ""},
      {"03/01-03/15 on Feb 29", {early_march}, Day{2, 29, 2024}, ""},
      {"03/01-03/15 on Mar 1", {early_march}, Day{3, 1, 2024}, "R1: [    |Early March]"},
      {"03/01-03/15 on Mar 15", {early_march}, Day{3, 15, 2024}, "R1: [    |Early March]"},
      {"03/01-03/15 on Mar 16", {early_march}, Day{3, 16, 2024}, ""},
      {"blank end on Oct 31", {to_year_end}, Day{10, 31, 2024}, ""},
      {"blank end on Nov 1", {to_year_end}, Day{11, 1, 2024}, "R1: [    |To the year end]"},
      {"blank end on Dec 31", {to_year_end}, Day{12, 31, 2024}, "R1: [    |To the year end]"},
      {"blank end not past the year end", {to_year_end}, Day{1, 1, 2025}, ""},
      {"single day by its key", {single}, kJul4, "R1: [    |Fourth]"},
      {"single day not the next day", {single}, kJul5, ""},
      {"0015 with blank end by its key", {fifteenth}, Day{7, 15, 2024}, "R1: [    |Fifteenth]"},
      {"0015 with blank end on Jan 1", {fifteenth}, Day{1, 1, 2024}, "R1: [    |Fifteenth]"},
      {"0015 with blank end on Jul 4", {fifteenth}, kJul4, "R1: [    |Fifteenth]"},
      {"range from the reference date, key from the request", {winter, single}, kJul4,
       "R2: [    |Winter] [    |Fourth]", Day{12, 20, 2024}},
      {"key never from the reference date", {single}, Day{12, 20, 2024}, "", kJul4},
  });
}

// A continuation is matched by its own key, whether or not its parent was taken, and goes to the
// last entry of its kind. It can therefore join an earlier entry, as in the Tuesday parade row,
// where the parent fails on a Thursday. For reminders the key or a range of days lets it in, but a
// range of month and day does not: on December 20 the winter entry stays without its second line.
TEST_F(ScannerTest, Continuations) {
  Check({
      {"adds to its entry on a new indented line",
       {"B07041732 George", "B07041732CFirst president", "B07041732Cof the USA"},
       kJul4,
       std::string("B1: [1732|George") + kBreak + "First president" + kBreak + "of the USA]"},
      {"trailing blanks of the entry are dropped first",
       {"B07041732 George   ", "B07041732C  indented"}, kJul4,
       std::string("B1: [1732|George") + kBreak + "  indented]"},
      {"goes to the last entry of its kind",
       {"S07041776 Independence", "B07041732 George", "S07041776CDeclared"}, kJul4,
       std::string("B1: [1732|George]\nS1: [1776|Independence") + kBreak + "Declared]"},
      {"parent that did not apply: appended to the one before",
       {"S07041776 Independence", "S070419003Tuesday parade", "S07041900CWith bands"}, kJul4,
       std::string("S1: [1776|Independence") + kBreak + "With bands]"},
      {"continuation of another day is dropped", {"B07041732 George", "B07051732CNot today"},
       kJul4, "B1: [1732|George]"},
      {"orphan with a count of 0 is dropped", {"B07041732COrphan", "S07041776 Event"}, kJul4,
       "S1: [1776|Event]"},
      {"orphan then entry", {"F07040000COrphan", "F07040000 Quip"}, kJul4, "F1: [0000|Quip]"},
      {"reminder continuation by the day range",
       {"R00100015 Mid", "R00100015CMore"}, Day{7, 12, 2024},
       std::string("R1: [    |Mid") + kBreak + "More]"},
      {"reminder continuation by its key", {"R12150115 Winter", "R12150115CMore"},
       Day{12, 15, 2024}, std::string("R1: [    |Winter") + kBreak + "More]"},
      {"reminder continuation never by the month range", {"R12150115 Winter", "R12150115CMore"},
       Day{12, 20, 2024}, "R1: [    |Winter]"},
      {"reminder continuation, equal days, matching key", {"R0015     Fifteenth", "R00150015CNever"},
       Day{7, 15, 2024}, "R1: [    |Fifteenth]"},
  });
}

// The limit counts the line break of a continuation too. 360 characters leave room for 5, which
// take CR, LF and three of the six blanks; Render drops the blanks, so only CR LF shows.
TEST_F(ScannerTest, TextIsCutAfter365Characters) {
  const std::string long_text(400, 'x');
  Check({
      {"one long line", {"B07041732 " + long_text}, kJul4,
       "B1: [1732|" + std::string(365, 'x') + "]"},
      {"a continuation past the end",
       {"B07041732 " + std::string(360, 'a'), "B07041732C" + long_text}, kJul4,
       "B1: [1732|" + std::string(360, 'a') + "\r\n]"},
      {"a continuation on a full entry", {"B07041732 " + long_text, "B07041732CMore"}, kJul4,
       "B1: [1732|" + std::string(365, 'x') + "]"},
  });
  // The rendered text hides the padding, so the sizes are read from the entry: a full one must
  // stay at 365 whatever is added.
  ScanBytes(DosText({"B07041732 " + long_text, "B07041732CMore"}), kJul4);
  EXPECT_EQ(lists_.Birthdays.Entries[1].Text.size(), 365u);
  EXPECT_EQ(lists_.Birthdays.Entries[1].Year.size(), 4u);
}

// The 101st birthday raises the count to 101 but is not stored, and its continuation must vanish
// with it instead of landing on entry 100.
TEST_F(ScannerTest, CountsRunPastTheCapacity) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 100; ++i) lines.push_back("B0704" + std::to_string(1800 + i) + " Born " +
                                                 std::to_string(i));
  lines.push_back("B07041900CHundredth");
  lines.push_back("B07041901 The 101st");
  lines.push_back("B07041901CIts continuation");
  ScanBytes(DosText(lines), kJul4);
  EXPECT_EQ(lists_.Birthdays.Count, 101);
  ASSERT_EQ(lists_.Birthdays.Stored(), 100);
  EXPECT_EQ(lists_.Birthdays.Entries[1].Text.substr(0, 7), "Born 1 ");
  // 8 characters of text, 8 of line break and 9 of continuation make 25; the two blanks after them
  // show that nothing else was added.
  EXPECT_EQ(lists_.Birthdays.Entries[100].Text.substr(0, 27),
            std::string("Born 100") + kBreak + "Hundredth" + "  ");

  lines.clear();
  for (int i = 1; i <= 60; ++i) lines.push_back("R07040704 Reminder " + std::to_string(i));
  lines.push_back("R07040704CPast the end");
  ScanBytes(DosText(lines), kJul4);
  EXPECT_EQ(lists_.Reminders.Count, 60);
  EXPECT_EQ(lists_.Reminders.Stored(), 50);
  EXPECT_EQ(lists_.Reminders.Entries[50].Text.substr(0, 12), "Reminder 50 ");
}

// 40001 matching lines are more than the 16-bit count can hold. It must stay at 32767: a wrapped
// count would be negative, and Stored() would return it as it is.
TEST_F(ScannerTest, CountStopsAtItsLargestValue) {
  std::string bytes = DosText({"B07041732 First"});
  for (int i = 0; i < 40000; ++i) bytes += "B07041732 x\r\n";
  bytes += "B07041732CNot for the first";
  ScanBytes(bytes, kJul4);
  EXPECT_EQ(lists_.Birthdays.Count, 32767);
  // The blank after the word shows that the continuation was not added here, since it would have
  // started with a CR.
  EXPECT_EQ(lists_.Birthdays.Entries[1].Text.substr(0, 6), "First ");
  EXPECT_EQ(lists_.Birthdays.Entries[100].Text.substr(0, 2), "x ");
}

TEST_F(ScannerTest, ClearListsEmptiesEveryList) {
  ScanBytes(DosText({"B07041732 B", "S07041776 S", "R07040704 R", "F07040000 F"}), kJul4);
  ClearLists(lists_);
  EXPECT_EQ(Render(lists_), "");
  // Render skips a list with a count of 0, so the entries themselves are read: clearing must blank
  // them, not just reset the count.
  EXPECT_EQ(lists_.Birthdays.Entries[1].Year, "    ");
  EXPECT_EQ(lists_.Wit.Entries[1].Text, std::string(365, ' '));
}

TEST_F(ScannerTest, ScansAddToTheListsUntilCleared) {
  WriteBytes("TODAY.JUL", DosText({"F07040000 From the month"}));
  WriteBytes("TODAY.WIT", DosText({"F00000000 Never", "F07000000 From the wit file"}));
  ClearLists(lists_);
  ScanDataFile("TODAY.JUL", RequestFor(kJul4), lists_);
  ScanDataFile("TODAY.WIT", RequestFor(kJul4), lists_);
  EXPECT_EQ(Render(lists_), "F2: [0000|From the month] [0000|From the wit file]");
}

// How a file's bytes become lines.
TEST_F(ScannerTest, LineEnds) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  const std::string megabyte(1 << 20, 'y');
  const std::string blanks(1 << 20, ' ');
  // A line ends at LF, and one CR before the end goes as well; Ctrl-Z is an end only as the last
  // byte of the file. Trailing blanks are judged over the whole line: B0704 and a megabyte of
  // blanks count as 5 characters, but a z after the blanks makes the line long enough and files an
  // entry whose 365 characters are all blank. The 9 taken from 365 is the A and the eight
  // characters of the break.
  for (const Row& row : std::vector<Row>{
           {"0-byte file", "", ""},
           {"only CR LF", "\r\n", ""},
           {"LF only", "B07041732 A\nB07041732 B\n", "B2: [1732|A] [1732|B]"},
           {"no final line end", "B07041732 A\r\nB07041732 B", "B2: [1732|A] [1732|B]"},
           {"last line ends in CR only", "B07041732 A\r", "B1: [1732|A]"},
           {"end-of-file mark after the last line", "B07041732 A\r\n\x1a", "B1: [1732|A]"},
           {"end-of-file mark ends the last line", "B07041732 A\x1a", "B1: [1732|A]"},
           {"Ctrl-Z inside a line is text", "B07041732 A\x1a" "B\r\n", "B1: [1732|A\x1a" "B]"},
           {"a lone CR inside a line is text", "B07041732 A\rB\r\n", "B1: [1732|A\rB]"},
           {"only the CR before LF goes", "B07041732 A\r\r\n", "B1: [1732|A\r]"},
           {"NUL bytes are text", std::string("B07041732 A\0B\r\n", 15),
            std::string("B1: [1732|A\0B]", 14)},
           {"1 MB line keeps its first 365 characters, then the next line",
            "B07041732 " + megabyte + "\r\nB07041732 Next\r\n",
            "B2: [1732|" + std::string(365, 'y') + "] [1732|Next]"},
           {"1 MB line of blanks is short", "B0704" + blanks + "\r\nB07041732 Next\r\n",
            "B1: [1732|Next]"},
           {"1 MB line of blanks with LF only", "B0704" + blanks + "\nB07041732 Next",
            "B1: [1732|Next]"},
           {"1 MB line of blanks at the end with CR and Ctrl-Z", "B0704" + blanks + "\r\x1a", ""},
           {"1 MB line ending in one character", "B07041732 " + blanks + "z\r\n",
            "B1: [1732|]"},
           {"1 MB continuation", "B07041732 A\r\nB07041732C" + megabyte + "\x1a",
            "B1: [1732|A" + std::string(kBreak) + std::string(365 - 9, 'y') + "]"},
       }) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ScanBytes(row.bytes, kJul4), row.expected);
  }
}

TEST_F(ScannerTest, LineEndMarksAtEveryBlockEnd) {
  // A short line padded with blanks to around each power of two from 64 KB
  // to 1 MB, so that its CR, its LF or the end-of-file mark falls on the last
  // or first byte of a read block, whatever block size is in use. A CR or
  // Ctrl-Z mistaken for text would make the line long enough to be taken.
  for (std::size_t block = 1u << 16; block <= 1u << 20; block <<= 1) {
    for (std::size_t length = block - 3; length <= block + 3; ++length) {
      SCOPED_TRACE(length);
      // B0704 is 5 characters, so the first mark falls at offset length. A length of 65535 puts
      // the CR on the last byte of the first 64 KB and the LF on the first byte after it.
      const std::string line = "B0704" + std::string(length - 5, ' ');
      EXPECT_EQ(ScanBytes(line + "\r\nB07041732 Next\r\n", kJul4), "B1: [1732|Next]");
      EXPECT_EQ(ScanBytes(line + "\r\x1a", kJul4), "");
      EXPECT_EQ(ScanBytes(line + "\x1a", kJul4), "");
    }
  }
}

TEST_F(ScannerTest, BinaryBytesAreScannedWithoutHarm) {
  std::string bytes;
  // 7 is odd, so each run of 256 bytes holds every byte value, and CR, LF, NUL and Ctrl-Z all turn
  // up in the middle of the file.
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>((i * 7 + i / 256) % 256);
  bytes += "\r\nB07041732 After the noise\r\n";
  ScanBytes(bytes, kJul4);
  ASSERT_GE(lists_.Birthdays.Count, 1);
  const int last = lists_.Birthdays.Stored();
  EXPECT_EQ(lists_.Birthdays.Entries[static_cast<std::size_t>(last)].Text.substr(0, 15),
            "After the noise");
}

TEST_F(ScannerTest, LinesAcrossBlockBoundaries) {
  // Lines of many lengths, so that block ends fall on every part of a
  // line, its CR and its LF; every line must arrive whole.
  std::string bytes;
  int lines = 0;
  // The texts grow from 1 to 500 letters and start again. 3 MB hold about 11,000 pairs, well under
  // the 32767 at which the count would stop.
  for (int i = 0; bytes.size() < 3u * 1024 * 1024; ++i) {
    bytes += "R07040704 " + std::string(static_cast<std::size_t>(1 + i % 500), 'r') + "\r\n";
    bytes += "R07040704C" + std::to_string(i) + "\r\n";
    ++lines;
  }
  ScanBytes(bytes, kJul4);
  EXPECT_EQ(lists_.Reminders.Count, lines);
  for (int i = 1; i <= 50; ++i) {
    SCOPED_TRACE(i);
    // Entry i was built with i letters, so the CR of its continuation must stand at index i. A
    // lost or doubled byte would move it.
    EXPECT_EQ(lists_.Reminders.Entries[static_cast<std::size_t>(i)].Text.find('\r'),
              static_cast<std::size_t>(i));
  }
}

TEST_F(ScannerTest, MissingFileIsError53) {
  ClearLists(lists_);
  try {
    ScanDataFile("TODAY.JUL", RequestFor(kJul4), lists_);
    FAIL() << "no error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number(), 53);
  }
}

TEST_F(ScannerTest, FailedOpenReportsTheMachinesError) {
  WriteBytes("TODAY.JUL", DosText({"B07041732 A"}));
  ClearLists(lists_);
  // The file exists, so the 70 can only come from this failure; a missing file would give 53. It
  // is set up last, so that the scan's open meets it.
  fake::FailNextOpen(70);
  try {
    ScanDataFile("TODAY.JUL", RequestFor(kJul4), lists_);
    FAIL() << "no error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number(), 70);
  }
}

TEST_F(ScannerTest, FindsTheFileInAnyLetterCase) {
  WriteBytes("today.jul", DosText({"B07041732 A"}));
  ClearLists(lists_);
  ScanDataFile("TODAY.JUL", RequestFor(kJul4), lists_);
  EXPECT_EQ(Render(lists_), "B1: [1732|A]");
}

TEST(MonthFileName, EveryMonth) {
  const std::vector<std::string> names = {"TODAY.JAN", "TODAY.FEB", "TODAY.MAR", "TODAY.APR",
                                          "TODAY.MAY", "TODAY.JUN", "TODAY.JUL", "TODAY.AUG",
                                          "TODAY.SEP", "TODAY.OCT", "TODAY.NOV", "TODAY.DEC"};
  for (int m = 1; m <= 12; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(MonthFileName(static_cast<std::int16_t>(m)), names[static_cast<std::size_t>(m - 1)]);
  }
}

// A sink that records what the scan reports.
struct RecordedProgress : ScanProgress {
  std::string log;
  void Begin(std::string_view colour, std::string_view text) override {
    log += "[begin " + std::string(colour) + std::string(text) + "]";
  }
  void End(int count) override { log += "[end " + std::to_string(count) + "]"; }
};

// Begin comes only above 30000 bytes, but End comes after a short file too. The 22 is the length
// of "Scanning data file... " with its last blank; the colour codes take no place on the screen
// and are not counted.
TEST_F(ScannerTest, ProgressIsReportedForFilesAbove30000Bytes) {
  struct Case {
    std::size_t size;
    std::string expected;
  };
  for (const Case& c : {Case{0, "[end 22]"}, Case{20, "[end 22]"}, Case{30000, "[end 22]"},
                        Case{30001, "[begin \x1b[0;1;35mScanning data file... ][end 22]"}}) {
    SCOPED_TRACE(c.size);
    std::string bytes;
    // An empty file has no room for the entry, and the subtraction below would wrap round.
    // Otherwise a line of z, which is no kind, fills the file to the exact size.
    if (c.size > 0) {
      bytes = DosText({"B07041732 Sized"});
      bytes += std::string(c.size - bytes.size() - 2, 'z') + "\r\n";
    }
    WriteBytes("TODAY.JUL", bytes);
    RecordedProgress progress;
    ClearLists(lists_);
    ScanDataFile("TODAY.JUL", RequestFor(kJul4), lists_, &progress);
    EXPECT_EQ(progress.log, c.expected);
    EXPECT_EQ(Render(lists_), c.size > 0 ? "B1: [1732|Sized]" : "");
    // Without a sink the scan files the same lines.
    ClearLists(lists_);
    ScanDataFile("TODAY.JUL", RequestFor(kJul4), lists_);
    EXPECT_EQ(Render(lists_), c.size > 0 ? "B1: [1732|Sized]" : "");
  }
}

// A failed scan reports no end: nothing of the text is erased twice.
TEST_F(ScannerTest, AFailedScanReportsNoEnd) {
  RecordedProgress progress;
  ClearLists(lists_);
  // No file of this name was written. The empty log shows that Begin was not called either.
  EXPECT_THROW(ScanDataFile("TODAY.NONE", RequestFor(kJul4), lists_, &progress), RunTimeError);
  EXPECT_EQ(progress.log, "");
}

}  // namespace
