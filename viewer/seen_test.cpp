/*
 * Checks AskedToday by both its answer and the exact bytes it leaves in the data file. The cases
 * cover repeated calls on one day and the next, lines that must be dropped or kept, and a record
 * that cannot be stored.
 */
#include "viewer/seen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kit/kit_testing.h"

namespace {

using kittest::KitTest;
using viewer::AskedToday;
using viewer::Day;

std::string SeenFile() {
  std::ifstream in(viewer::kSeenFile, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SeenTest : public KitTest {};

TEST_F(SeenTest, OnceADayPerCallerWhateverTheCase) {
  const Day today{2026, 12, 21};
  EXPECT_FALSE(AskedToday("John Smith", today));
  EXPECT_TRUE(AskedToday("JOHN SMITH", today)) << "the same caller in another case";
  EXPECT_FALSE(AskedToday("Jane Doe", today));
  EXPECT_FALSE(AskedToday("John Smith", {2026, 12, 22})) << "the next day";
  EXPECT_TRUE(AskedToday("john smith", {2026, 12, 22}));
  // John Smith keeps the first place because his entry is changed where it stands, and takes the
  // spelling of the last call.
  EXPECT_EQ(SeenFile(), "2026-12-22 john smith\n2026-12-21 Jane Doe\n");
}

TEST_F(SeenTest, TornForeignAndOldLinesAreSkipped) {
  // Against 2026-12-21, 2025-12-19 is 367 days old and dropped, while 2025-12-21 is 365 and kept.
  // The binary row gives its length of 4 because its bytes start with a NUL, which would otherwise
  // end the string.
  const struct {
    const char* name;
    std::string file;
    bool asked;        // John Smith asked on 2026-12-21 already
    std::string kept;  // the file afterwards
  } rows[] = {
      {"a foreign line", "garbage\n2026-12-21 John Smith\n", true, "2026-12-21 John Smith\n"},
      {"a torn last line", "2026-12-20 Jane Doe\n2026-12-21 John Sm", false,
       "2026-12-20 Jane Doe\n2026-12-21 John Smith\n"},
      {"a bad date", "2026-13-21 John Smith\n", false, "2026-12-21 John Smith\n"},
      {"CR LF line ends", "2026-12-21 John Smith\r\n", true, "2026-12-21 John Smith\n"},
      {"older than a year", "2025-12-19 Old Caller\n2025-12-21 Year Ago\n", false,
       "2025-12-21 Year Ago\n2026-12-21 John Smith\n"},
      {"binary bytes", std::string("\0\xff\x1a\n", 4) + "2026-12-21 John Smith\n", true,
       "2026-12-21 John Smith\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    WriteFile(viewer::kSeenFile, row.file);
    EXPECT_EQ(AskedToday("John Smith", {2026, 12, 21}), row.asked);
    EXPECT_EQ(SeenFile(), row.kept);
  }
}

TEST_F(SeenTest, ARecordThatCannotBeWrittenStillAsks) {
  // A file cannot be renamed onto a directory, so the first call stores nothing and the second has
  // no entry to find.
  std::filesystem::create_directories(viewer::kSeenFile);  // a directory in its place
  EXPECT_FALSE(AskedToday("John Smith", {2026, 12, 21}));
  EXPECT_FALSE(AskedToday("John Smith", {2026, 12, 21}));
}

}  // namespace
