/*
 * Checks how a data line is cut into columns, which lines can ever apply, and how number fields
 * are read. The lines are written out in full, so each case depends on its column positions: kind
 * in 1, key in 2 to 5, year or range end in 6 to 9, marker in 10 and text from 11.
 */
#include "almanac/grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "almanac/calendar.h"

namespace {

using namespace almanac;

TEST(Grammar, ParseLineTakesTheColumns) {
  const std::string line = "R07040715 Independence";
  // ParseLine subtracts ten from the line's length without checking it, so a shorter line must be
  // turned away first.
  ASSERT_TRUE(HoldsEntry(line));
  const AlmanacLine parsed = ParseLine(line);
  EXPECT_EQ(parsed.kind, 'R');
  EXPECT_EQ(parsed.key, "0704");
  EXPECT_EQ(parsed.year, "0715");
  EXPECT_EQ(parsed.marker, ' ');
  EXPECT_EQ(parsed.text, "Independence");
  // 400 characters of text are cut to the 365 an entry holds. The views point into the temporary
  // string, which lives only until the end of this statement, so the size is taken within it.
  EXPECT_EQ(ParseLine("B07041732C" + std::string(400, 'x')).text.size(), 365u);
}

// The last character that is not a blank must stand in column 11 or later. Trailing blanks do not
// help a line of nine characters, and a marker in column 10 with no text after it is not enough.
TEST(Grammar, HoldsEntryNeedsMoreThanTenCharacters) {
  EXPECT_FALSE(HoldsEntry(""));
  EXPECT_FALSE(HoldsEntry("B07041732       "));
  EXPECT_FALSE(HoldsEntry("B070417321"));
  EXPECT_TRUE(HoldsEntry("B07041732 x"));
}

TEST(Grammar, WhyNever) {
  struct Case {
    const char* line;
    std::int16_t month;  // the file's month, 0 for the wit file
    NeverReason expected;
  };
  // WhyNever returns the first reason it meets, so each faulty line is sound in whatever is tested
  // before its fault. A range between two different dates may apply in any month's file, which
  // lets December 15 to January 15 pass in January. If both ends are equal the line counts by its
  // key alone, so 0704 to 0704 passes in July and fails in August. A continuation ignores such
  // ranges, hence the wrong month for 0801 to 0805 in July.
  const std::vector<Case> cases = {
      {"B07041732 Born", 7, NeverReason::kMayApply},
      {"B00041732 Every fourth", 7, NeverReason::kMayApply},
      {"S07001776 All July", 7, NeverReason::kMayApply},
      {"F08040000 Any month in the wit file", 0, NeverReason::kMayApply},
      {"S07003776 Weekday entry", 7, NeverReason::kMayApply},
      {"B07041732CContinued", 7, NeverReason::kMayApply},
      {"B0704", 7, NeverReason::kTooShort},
      {"B07041732           ", 7, NeverReason::kTooShort},
      {"b07041732 Lower-case kind", 7, NeverReason::kUnknownKind},
      {"X07041732 Unknown kind", 7, NeverReason::kUnknownKind},
      {"B07041732cLower-case marker", 7, NeverReason::kBadMarker},
      {"B070417328Weekday 8", 7, NeverReason::kBadMarker},
      {"B 7041732 Blank for a zero", 7, NeverReason::kKeyNotDigits},
      {"B08041732 August in July", 7, NeverReason::kWrongMonth},
      {"B13041732 Month 13 in the wit file", 0, NeverReason::kWrongMonth},
      {"B02301732 February 30th", 2, NeverReason::kNoSuchDay},
      {"B02291732 February 29th", 2, NeverReason::kMayApply},
      {"B00321732 Day 32", 7, NeverReason::kNoSuchDay},
      {"B00001732 No day", 7, NeverReason::kKeyZero},
      {"R00100015 Days 10 to 15", 7, NeverReason::kMayApply},
      {"R00150015 Days 15 to 15", 7, NeverReason::kEmptyRange},
      {"R00150015CContinued", 7, NeverReason::kEmptyRange},
      {"R00100035 Day 35", 7, NeverReason::kNoSuchDay},
      {"R12150115 Over the new year, in January's file", 1, NeverReason::kMayApply},
      {"R07040704 One day", 7, NeverReason::kMayApply},
      {"R07040704 One day, wrong file", 8, NeverReason::kWrongMonth},
      {"R1101     From November on", 1, NeverReason::kMayApply},
      {"R07040732 End past the month", 7, NeverReason::kNoSuchDay},
      {"R0704 7 4 End not digits", 7, NeverReason::kKeyNotDigits},
      {"R08010805COnly by key", 7, NeverReason::kWrongMonth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(WhyNever(c.line, c.month), c.expected);
  }
  EXPECT_EQ(ReasonText(NeverReason::kMayApply), "");
  // ReasonText indexes its table by the reason's value, and kKeyZero is the last reason, so this
  // reaches the table's final entry.
  EXPECT_NE(ReasonText(NeverReason::kKeyZero), "");
}

TEST(Grammar, FieldNumberReadsAsReadNumberDoes) {
  struct Case {
    const char* field;
    std::int32_t expected;
  };
  // Digits, and the characters next to them that the word test must refuse.
  const std::vector<Case> cases = {
      {"0704", 704}, {"1231", 1231}, {"0000", 0},   {"07", 7},      {"99", 99},
      {"    ", 0},   {" 7 4", 74},   {"07a4", 7},   {"070:", 70},   {"07/4", 7},
      {"0?04", 0},   {"x704", 0},    {"\xb7\xb0", 0}, {"7", 7},   {"", 0},
      {"12345", 12345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(FieldNumber(c.field), c.expected);
    // FieldNumber has a short cut for two and four digits and must agree with ReadNumber on
    // everything else. In "070:" the colon is 0x3A, which passes the first mask, but adding 6
    // gives 0x40 and sends the field to ReadNumber, which stops there and yields 70.
    EXPECT_EQ(FieldNumber(c.field), ReadNumber(c.field));
  }
}

}  // namespace
