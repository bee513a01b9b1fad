/*
 * Tables of typed inputs pin down how a caller's command text is read; the trace in each loop
 * makes a failure name its input.
 */
#include "door/door.h"

#include <gtest/gtest.h>

namespace {

using namespace door;

TEST(DoorInputTest, LeadingNumber) {
  struct Case {
    const char* text;
    double value;
  };
  // Reading stops at the first character that cannot continue the number: "07/04" gives 7, and the
  // second point ends "1.2.3" at 1.2.
  const Case cases[] = {
      {"07/04", 7}, {" 7/04", 7}, {"T", 0}, {"", 0},      {"-1", -1},
      {".5/05", 0.5}, {"12.5", 12.5}, {"+3", 3}, {"0", 0}, {"1.2.3", 1.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value);
  }
}

TEST(DoorInputTest, DateForm) {
  struct Case {
    const char* input;
    bool accepted;
  };
  // The day is not checked against the month, so 02/30 passes. A blank may only precede its digit:
  // " 7/04" passes, "7 /04" fails.
  const Case cases[] = {
      {"07/04", true},  {"12/31", true},  {"02/30", true}, {" 7/04", true}, {"07/ 4", true},
      {"7/4", false},   {"07-04", false}, {"00/04", false}, {"13/01", false}, {"07/00", false},
      {"12/32", false}, {"0704/", false}, {"1/234", false},
      // Only digits, or a blank and a digit, make a field.
      {"+7/+4", false}, {"07/.4", false}, {".4/15", false}, {"7 /04", false}, {"07/4 ", false},
      {"  /04", false}, {"07/-4", false}, {"1e/04", false}, {"07/04", true},  {" 1/ 1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(IsDateInput(c.input), c.accepted);
  }
}

}  // namespace
