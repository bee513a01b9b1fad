#include "kit/dropfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"

namespace {

using kit::DropFault;

// 52 lines of DOOR.SYS whose number lines all read 1.
std::vector<std::string> DoorSys() { return std::vector<std::string>(52, "1"); }

// The reader that lists every fault and the one that raises share their
// rules: the error raised is the first refused fault's, whatever follows.
TEST(DropFile, ReaderRaisesTheFirstOfTheFaultsItLists) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool door32;
    std::vector<std::size_t> fault_lines;
    int raised;  // 0: read without an error
  };
  std::vector<std::string> two_words = DoorSys();
  two_words[3] = "one";
  two_words[20] = "twenty";
  std::vector<std::string> word_then_short(two_words.begin(), two_words.begin() + 25);
  std::vector<std::string> held = DoorSys();
  held[45] = "32768";  // past a 16-bit field: held at its end, no fault
  std::vector<std::string> door32(11, "1");
  std::vector<std::string> door32_short = {"x", "4"};
  const std::vector<Case> cases = {
      {"clean", DoorSys(), false, {}, 0},
      // A word where a number belongs is noted and reads as 0: no refusal.
      {"two words", two_words, false, {4, 21}, 0},
      {"a word, then too short", word_then_short, false, {4, 21, 26}, platform::kErrInputPastEnd},
      {"number held", held, false, {}, 0},
      {"door32 clean", door32, true, {}, 0},
      // The missing lines are met first, as before any number is read.
      {"door32 short", door32_short, true, {3, 1}, platform::kErrInputPastEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kit::DropReading reading =
        c.door32 ? kit::ReadDoor32SysLines(c.lines) : kit::ReadDoorSysLines(c.lines);
    std::vector<std::size_t> lines;
    for (const DropFault& fault : reading.Faults) lines.push_back(fault.Line);
    EXPECT_EQ(lines, c.fault_lines);
    int raised = 0;
    try {
      c.door32 ? kit::ParseDoor32Sys(c.lines) : kit::ParseDoorSys(c.lines);
    } catch (const platform::RunTimeError& error) {
      raised = error.number();
    }
    EXPECT_EQ(raised, c.raised);
  }
  EXPECT_EQ(kit::ReadDoorSysLines(held).Record.MaxDailyFiles, 32767);
  EXPECT_EQ(kit::ReadDoorSysLines(two_words).Record.NodeNumber, 0);
}

}  // namespace
