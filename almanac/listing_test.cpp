/*
 * Builds listings from small data files and compares the resulting bytes, directory contents and
 * error numbers with what is expected. Build writes the month and wit files, runs BuildListing,
 * closes the returned handle and reads the listing back by name; ExpectBuildFails runs a build on
 * whatever files are already there. Both share lists_, so entries left by one build could reach
 * the next within a test. The later tests check that a listing is replaced whole or not at all,
 * and that a returned handle keeps its own build's bytes.
 */
#include "almanac/listing.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

#include "almanac/almanac_testing.h"
#include "platform/errors.h"
#include "platform/fake.h"

namespace {

using namespace almanac;
using platform::RunTimeError;

using almanac_testing::AlmanacTest;
using almanac_testing::DateFor;
using almanac_testing::Day;
using almanac_testing::DosText;
using almanac_testing::ReadBytes;
using almanac_testing::RequestFor;
using almanac_testing::WriteBytes;

constexpr Day kJul4{7, 4, 2024};  // Thursday
// Used for ANSI builds too: the layout follows the kind passed to BuildListing, not the extension.
constexpr const char* kListing = "VELM1.ASC";

// Each sequence starts with 0, which resets earlier attributes. Blue has no 1, so that reset is
// what ends the bold of the red year before it. In the expected listings green opens a heading,
// red the year, blue the dash and cyan the text.
const std::string kGreen = "\x1b[0;1;32m";
const std::string kRed = "\x1b[0;1;31m";
const std::string kBlue = "\x1b[0;34m";
const std::string kCyan = "\x1b[0;1;36m";

struct ListingCase {
  const char* name;
  std::vector<std::string> month_lines;
  std::vector<std::string> wit_lines;
  Day day;
  // 1 asks for the ANSI layout; other values give plain text.
  int graphics;
  std::string expected;
};

class ListingTest : public AlmanacTest {
 protected:
  // Writes the month file of the day and the wit file, builds the listing
  // and returns its bytes.
  std::string Build(const std::vector<std::string>& month_lines,
                    const std::vector<std::string>& wit_lines, Day day, int graphics) {
    // The name follows the month of the day, so July gives TODAY.JUL and the February case
    // TODAY.FEB.
    const std::string month_file = MonthFileName(static_cast<std::int16_t>(day.month));
    WriteBytes(month_file, DosText(month_lines));
    WriteBytes("TODAY.WIT", DosText(wit_lines));
    platform::FileClose(BuildListing(kListing, month_file, RequestFor(day), DateFor(day),
                                     graphics == 1 ? ListingKind::kAnsi : ListingKind::kPlain,
                                     lists_));
    return ReadBytes(kListing);
  }

  // Builds and expects a run-time error with the number.
  void ExpectBuildFails(Day day, int number) {
    // A build that unexpectedly succeeds still has its handle closed before the failure is
    // recorded. The checks here are not fatal, so the caller's remaining steps run, which the disk
    // test needs to restore its limit.
    try {
      platform::FileClose(BuildListing(kListing,
                                       MonthFileName(static_cast<std::int16_t>(day.month)),
                                       RequestFor(day), DateFor(day), ListingKind::kPlain, lists_));
      ADD_FAILURE() << "no error";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.number(), number);
    }
  }

  // Kept across the builds of one test; googletest makes a fresh fixture, and so fresh lists, for
  // each test.
  AlmanacLists lists_;
};

// Birthdays, events and reminders each end in an empty line, even with no entries, while wit adds
// none. Empty lists therefore give three CRLFs, and a single birthday gives heading, entry and the
// same three. Colours appear only in sections that have entries.
TEST_F(ListingTest, Layouts) {
  const std::string heading_b = "Famous Birthdays for Thursday, July 4th\r\n\r\n";
  const std::string heading_s = "Events in History for Thursday, July 4th\r\n\r\n";
  const std::string heading_r = "Reminders for Thursday, July 4th\r\n\r\n";
  const std::string heading_f = "Wit for Thursday, July 4th\r\n\r\n";
  // The second B line carries C in the marker column and so continues the first one's text. The
  // trailing blanks of the reminder must not reach the listing. F0700 matches the whole month.
  const std::vector<std::string> every_kind = {
      "B07041732 George Washington's friend",
      "B07041732Cwith a second line",
      "S07041776 Independence declared",
      "R07040704 Independence Day   ",
      "F07000000 A month's quip",
  };
  // F0004 matches the 4th of any month, while F0000 matches no key of the request and must stay
  // out.
  const std::vector<std::string> wit = {"F00000000 Never shown", "F00040000 Fourth of the month",
                                        "F00040000CIts second line"};
  for (const ListingCase& c : std::vector<ListingCase>{
           {"all lists empty", {}, {}, kJul4, 0, "\r\n\r\n\r\n"},
           {"all lists empty with graphics", {"B07051732 Not today"}, {}, kJul4, 1, "\r\n\r\n\r\n"},
           {"one birthday", {"B07041732 George"}, {}, kJul4, 0,
            heading_b + "1732- George\r\n" + "\r\n\r\n\r\n"},
           {"one birthday with graphics", {"B07041732 George"}, {}, kJul4, 1,
            kGreen + heading_b + kRed + "1732" + kBlue + "- " + kCyan + "George\r\n" +
                "\r\n\r\n\r\n"},
           {"one event", {"S07041776 Declared"}, {}, kJul4, 0,
            "\r\n" + heading_s + "1776- Declared\r\n" + "\r\n\r\n"},
           {"one reminder has a blank year", {"R07040704 Holiday"}, {}, kJul4, 0,
            "\r\n\r\n" + heading_r + "    - Holiday\r\n\r\n"},
           {"wit only: no empty line after it", {}, {"F07040000 Quip"}, kJul4, 0,
            "\r\n\r\n\r\n" + heading_f + "      Quip\r\n"},
           {"wit with graphics", {}, {"F07040000 Quip", "F07040000 Two"}, kJul4, 1,
            "\r\n\r\n\r\n" + kGreen + heading_f + kCyan + "      Quip\r\n" + kCyan +
                "      Two\r\n"},
           {"every section, plain", every_kind, wit, kJul4, 0,
            heading_b + "1732- George Washington's friend\r\n      with a second line\r\n\r\n" +
                heading_s + "1776- Independence declared\r\n\r\n" + heading_r +
                "    - Independence Day\r\n\r\n" + heading_f + "      A month's quip\r\n" +
                "      Fourth of the month\r\n      Its second line\r\n"},
           {"every section, graphics", every_kind, wit, kJul4, 1,
            kGreen + heading_b + kRed + "1732" + kBlue + "- " + kCyan +
                "George Washington's friend\r\n      with a second line\r\n\r\n" + kGreen +
                heading_s + kRed + "1776" + kBlue + "- " + kCyan + "Independence declared\r\n\r\n" +
                kGreen + heading_r + kRed + "    " + kBlue + "- " + kCyan +
                "Independence Day\r\n\r\n" + kGreen + heading_f + kCyan +
                "      A month's quip\r\n" + kCyan + "      Fourth of the month\r\n" +
                "      Its second line\r\n"},
           {"year blanks kept", {"B0704  32 Blanks"}, {}, kJul4, 0,
            heading_b + "  32- Blanks\r\n\r\n\r\n\r\n"},
           {"day without a weekday", {"R0229     Leap", "B02291900 Leap"}, {}, Day{2, 29, 2023}, 0,
            "Famous Birthdays for , February 29th\r\n\r\n1900- Leap\r\n\r\n\r\n"
            "Reminders for , February 29th\r\n\r\n    - Leap\r\n\r\n"},
           {"two-digit day", {"B12221900 Born"}, {}, Day{12, 22, 2024}, 0,
            "Famous Birthdays for Sunday, December 22nd\r\n\r\n1900- Born\r\n\r\n\r\n\r\n"},
           {"an F line in the month file comes before the wit file's",
            {"F07040000 From the month"}, {"F07040000 From the wit file"}, kJul4, 0,
            "\r\n\r\n\r\n" + heading_f + "      From the month\r\n      From the wit file\r\n"},
           {"a B, S or R line in the wit file never shows", {},
            {"B07041732 Late", "S07041776 Late", "R07040704 Late"}, kJul4, 0, "\r\n\r\n\r\n"},
       }) {
    // Names the case in a failure message, since all cases run inside one test.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Build(c.month_lines, c.wit_lines, c.day, c.graphics), c.expected);
  }
}

TEST_F(ListingTest, PlainListingHoldsNoEscape) {
  std::vector<std::string> lines = {"B07041732 A", "B07041732CB", "S07001776 C", "R07040704 D",
                                    "F07040000 E"};
  const std::string plain = Build(lines, {"F00040000 F"}, kJul4, 0);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  // The same lines in ANSI form must contain an escape, which shows that the search above could
  // have found one.
  EXPECT_NE(Build(lines, {"F00040000 F"}, kJul4, 1).find('\x1b'), std::string::npos);
}

TEST_F(ListingTest, EveryLineEndsInCrLf) {
  const std::string text = Build({"B07041732 A", "B07041732CB", "S07001776 C", "R07040704 D"},
                                 {"F00040000 E", "F00040000CF"}, kJul4, 1);
  // Checked both ways: an LF needs a CR before it, and a CR needs an LF after it. This also covers
  // the break the scanner inserts before a continuation.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "LF at " << i;
    }
    if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "CR at " << i;
    }
  }
  // Stops the test on a shorter text, where size() - 2 would wrap around and substr would throw.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// 150 events and 70 quips go in; 100 and 50 must come out. The scanner keeps the first entries and
// drops later ones, so Event 100 is the last shown, directly followed by the section's empty line.
TEST_F(ListingTest, SectionsShowAtMostTheirCapacity) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 150; ++i) lines.push_back("S07041776 Event " + std::to_string(i));
  std::vector<std::string> wit;
  for (int i = 1; i <= 70; ++i) wit.push_back("F07040000 Wit " + std::to_string(i));
  const std::string text = Build(lines, wit, kJul4, 0);
  std::size_t events = 0, wits = 0;
  for (std::size_t at = text.find("1776- Event "); at != std::string::npos;
       at = text.find("1776- Event ", at + 1))
    ++events;
  for (std::size_t at = text.find("      Wit "); at != std::string::npos;
       at = text.find("      Wit ", at + 1))
    ++wits;
  EXPECT_EQ(events, 100u);
  EXPECT_EQ(wits, 50u);
  EXPECT_NE(text.find("1776- Event 100\r\n\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Event 101"), std::string::npos);
  EXPECT_NE(text.find("      Wit 50\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Wit 51"), std::string::npos);
}

// Both builds fill the same lists_. Without the emptying, the first entry would show up again and
// Count would be 2.
TEST_F(ListingTest, BuildEmptiesTheListsFirst) {
  Build({"B07041732 First build"}, {}, kJul4, 0);
  EXPECT_EQ(Build({"B07041732 Second build"}, {}, kJul4, 0),
            "Famous Birthdays for Thursday, July 4th\r\n\r\n1732- Second build\r\n\r\n\r\n\r\n");
  EXPECT_EQ(lists_.Birthdays.Count, 1);
}

// The second listing is only six bytes long. Writing it over the old file without truncating or
// replacing would leave the tail of the 100 entries behind.
TEST_F(ListingTest, RebuildLeavesNothingOfALongerListing) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 100; ++i) lines.push_back("B07041732 Long entry " + std::to_string(i));
  Build(lines, {"F07040000 Quip"}, kJul4, 1);
  EXPECT_EQ(Build({}, {}, kJul4, 0), "\r\n\r\n\r\n");
}

TEST_F(ListingTest, NoTemporaryFileIsLeft) {
  Build({"B07041732 A"}, {}, kJul4, 0);
  EXPECT_EQ(Files(), (std::vector<std::string>{"TODAY.JUL", "TODAY.WIT", kListing}));
  // A file under the old fixed temporary name (another build's) is not
  // written through or taken over.
  const std::string other = std::string(kListing) + ".TMP";
  WriteBytes(other, "another build's file");
  Build({"B07041732 B"}, {}, kJul4, 0);
  EXPECT_EQ(ReadBytes(other), "another build's file");
  EXPECT_EQ(Files(), (std::vector<std::string>{"TODAY.JUL", "TODAY.WIT", kListing, other}));
}

// The handle a build returns reads that build's listing, also after another
// build (another session on the same node) has replaced the file.
TEST_F(ListingTest, TheReturnedHandleReadsThisBuildsListing) {
  // Both days stand in one month file, so the second build needs only another request and heading,
  // and the data files stay unchanged between the builds.
  WriteBytes("TODAY.JUL", DosText({"B07041732 Fourth", "B07051732 Fifth"}));
  WriteBytes("TODAY.WIT", "");
  const int fourth = BuildListing(kListing, "TODAY.JUL", RequestFor(kJul4), DateFor(kJul4),
                                  ListingKind::kPlain, lists_);
  ASSERT_GT(fourth, 0);
  // Read by name before the second build, as the reference for what the handle must still deliver
  // afterwards.
  const std::string fourth_bytes = ReadBytes(kListing);
  const Day jul5{7, 5, 2024};
  platform::FileClose(BuildListing(kListing, "TODAY.JUL", RequestFor(jul5), DateFor(jul5),
                                   ListingKind::kPlain, lists_));
  // Shows that the file really was replaced; otherwise reading the old bytes through the handle
  // would prove nothing.
  EXPECT_NE(ReadBytes(kListing).find("Fifth"), std::string::npos);
  // Ten bytes more than expected, so extra content would make the comparison fail instead of being
  // cut off unnoticed.
  std::string read(fourth_bytes.size() + 10, '\0');
  const int got = platform::FileRead(fourth, read.data(), static_cast<int>(read.size()));
  platform::FileClose(fourth);
  ASSERT_GE(got, 0);
  read.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(read, fourth_bytes);
  EXPECT_NE(read.find("Fourth"), std::string::npos);
}

// A failed build keeps the earlier listing (or none) and removes its
// temporary file.
TEST_F(ListingTest, MissingWitFileKeepsTheEarlierListing) {
  const std::string earlier = Build({"B07041732 Earlier"}, {}, kJul4, 0);
  std::filesystem::remove("TODAY.WIT");
  // The new month file differs from the one behind the earlier listing, so even a partly built
  // replacement would show in the comparison below.
  WriteBytes("TODAY.JUL", DosText({"B07041732 Later"}));
  ExpectBuildFails(kJul4, 53);
  EXPECT_EQ(ReadBytes(kListing), earlier);
  EXPECT_EQ(Files(), (std::vector<std::string>{"TODAY.JUL", kListing}));
}

TEST_F(ListingTest, MissingMonthFileLeavesNoListing) {
  // With the wit file present, only the missing month file can cause error 53. No earlier listing
  // exists, so the wit file must be all that remains.
  WriteBytes("TODAY.WIT", DosText({"F07040000 Quip"}));
  ExpectBuildFails(kJul4, 53);
  EXPECT_EQ(Files(), (std::vector<std::string>{"TODAY.WIT"}));
}

TEST_F(ListingTest, ListingThatCannotBeCreated) {
  const std::string earlier = Build({"B07041732 Earlier"}, {}, kJul4, 0);
  // The number injected here must come out of BuildListing unchanged as the error's number.
  fake::FailNextOpen(70);
  ExpectBuildFails(kJul4, 70);
  EXPECT_EQ(ReadBytes(kListing), earlier);
  EXPECT_EQ(Files(), (std::vector<std::string>{"TODAY.JUL", "TODAY.WIT", kListing}));
}

TEST_F(ListingTest, FullDiskKeepsTheEarlierListing) {
  // This build also writes the data files before the limit is set. The failing build reads the
  // same files, so its listing has this length too, and the size check below ensures that it
  // exceeds the limit.
  const std::string earlier = Build({"B07041732 Earlier"}, {}, kJul4, 0);
  // Files may grow to 16 bytes only: the write of the new listing fails as
  // on a full disk.
  ASSERT_GT(earlier.size(), 16u);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit drops. The hard limit stays, so the process may raise the soft one again
  // afterwards.
  small.rlim_cur = 16;
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error that the build can report.
  void (*saved_signal)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ExpectBuildFails(kJul4, 61);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit and the signal action belong to the whole process, so both are put back before the
  // remaining checks and later tests.
  std::signal(SIGXFSZ, saved_signal);
  EXPECT_EQ(ReadBytes(kListing), earlier);
  EXPECT_EQ(Files(), (std::vector<std::string>{"TODAY.JUL", "TODAY.WIT", kListing}));
}

// Empty files are valid input, unlike missing ones, which raise error 53. The three line ends come
// from the layout alone.
TEST_F(ListingTest, EmptyDataFilesGiveAnEmptyListing) {
  WriteBytes("TODAY.JUL", "");
  WriteBytes("TODAY.WIT", "");
  platform::FileClose(BuildListing(kListing, "TODAY.JUL", RequestFor(kJul4), DateFor(kJul4),
                                   ListingKind::kPlain, lists_));
  EXPECT_EQ(ReadBytes(kListing), "\r\n\r\n\r\n");
}

}  // namespace
