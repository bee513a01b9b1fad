// The fake machine's controls, which every unit test relies on.
#include "platform/fake.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Drives the fake machine through the same platform calls the program uses, with the fake controls
// setting up each case and reading back the result. The machine's state is shared by the whole
// process, so the fixture resets it before each test and again afterwards, which keeps leftovers
// from tests of other fixtures. The cases cover time, the idle hook, the caller line, keys, file
// opening, the environment and the naming of lines.
class FakeTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  void TearDown() override { fake::Reset(); }
};

TEST_F(FakeTest, ClockStartsAtNewYearNoonAndIdleMovesIt) {
  platform::DateTime t = platform::LocalNow();
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 12);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  std::int64_t before = platform::MonotonicMs();
  platform::Idle(1500);
  // The clock reads whole seconds, so 1500 ms shows as second 1, while the monotonic count below
  // keeps all 1500.
  EXPECT_EQ(platform::LocalNow().second, 1);
  EXPECT_EQ(platform::MonotonicMs() - before, 1500);
}

TEST_F(FakeTest, ClockRollsOverDaysMonthsAndLeapYears) {
  struct Row {
    platform::DateTime start;
    std::int64_t advance_ms;
    platform::DateTime end;
  };
  // The rows cross a year's end, enter 29 February in a leap year, skip it in 2100, which is
  // divisible by 100 but not by 400, and pass the last second that a signed 32-bit time can hold.
  const Row rows[] = {
      {{2026, 12, 31, 23, 59, 59}, 1000, {2027, 1, 1, 0, 0, 0}},
      {{2028, 2, 28, 23, 59, 0}, 60000, {2028, 2, 29, 0, 0, 0}},
      {{2100, 2, 28, 23, 0, 0}, 3600000, {2100, 3, 1, 0, 0, 0}},
      {{2038, 1, 19, 3, 14, 7}, 2000, {2038, 1, 19, 3, 14, 9}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.start.year << "-" << row.start.month);
    fake::SetClock(row.start);
    fake::AdvanceMs(row.advance_ms);
    platform::DateTime t = fake::Clock();
    EXPECT_EQ(t.year, row.end.year);
    EXPECT_EQ(t.month, row.end.month);
    EXPECT_EQ(t.day, row.end.day);
    EXPECT_EQ(t.hour, row.end.hour);
    EXPECT_EQ(t.minute, row.end.minute);
    EXPECT_EQ(t.second, row.end.second);
  }
}

// A global because IdleHook is a plain function pointer, so the lambda given to it cannot capture
// a local.
std::int64_t g_hook_seen = -1;

TEST_F(FakeTest, IdleHookSeesTheTimeBeforeTheWait) {
  g_hook_seen = -1;
  // Runs before the hook is set and brings the count to 250. The next Idle must then report 250,
  // not the 350 reached after its wait.
  platform::Idle(250);
  fake::SetIdleHook([](std::int64_t now_ms) { g_hook_seen = now_ms; });
  platform::Idle(100);
  EXPECT_EQ(g_hook_seen, 250);
}

TEST_F(FakeTest, LineCarriesBytesUntilTheCarrierDrops) {
  EXPECT_EQ(platform::LineOpen(1), 0);
  fake::CallerSends("hi");
  unsigned char buf[8];
  EXPECT_EQ(platform::LineRead(buf, 8), 2);
  EXPECT_TRUE(platform::LineWrite(reinterpret_cast<const unsigned char*>("ok"), 2));
  EXPECT_EQ(fake::TakeLineOutput(), "ok");
  fake::SetCarrier(false);
  EXPECT_EQ(platform::LineRead(buf, 8), -1);
  EXPECT_FALSE(platform::LineWrite(reinterpret_cast<const unsigned char*>("x"), 1));
  EXPECT_FALSE(platform::LineCarrier());
}

TEST_F(FakeTest, KeysArriveOnlyAtAnAttachedTerminal) {
  fake::TypeKeys("a");
  unsigned char buf[4];
  // Nothing is delivered while detached, yet the key is not lost: the same "a" is read once the
  // terminal is attached.
  EXPECT_EQ(platform::ConsoleRead(buf, 4), 0);
  fake::SetAttached(true);
  EXPECT_EQ(platform::ConsoleRead(buf, 4), 1);
  EXPECT_EQ(buf[0], 'a');
}

TEST_F(FakeTest, FailNextOpenFailsOnlyTheNextOpen) {
  const std::string path = std::filesystem::temp_directory_path() / "velm_fake_test.txt";
  // The file has to exist, so that the first open can fail only through the armed error and the
  // second can succeed.
  std::ofstream(path) << "x";
  fake::FailNextOpen(57);
  EXPECT_EQ(platform::FileOpen(path, platform::kOpenRead), -57);
  int h = platform::FileOpen(path, platform::kOpenRead);
  EXPECT_GE(h, 1);
  platform::FileClose(h);
  std::filesystem::remove(path);
}

TEST_F(FakeTest, EnvironmentIsTheFakesOwn) {
  // PATH is set in nearly every real process, so an empty answer shows that the real environment
  // is not consulted.
  EXPECT_EQ(platform::GetEnv("PATH"), "");
  fake::SetEnv("COMSPEC", "/bin/sh");
  EXPECT_EQ(platform::GetEnv("COMSPEC"), "/bin/sh");
  fake::Reset();
  EXPECT_EQ(platform::GetEnv("COMSPEC"), "");
}

}  // namespace

namespace {

TEST_F(FakeTest, LineNameOverridesTheEnvironmentUntilForgotten) {
  fake::SetEnv("VELM_COM0", "/dev/ttyS0");
  // Without this mark the open of "fd:5" below would be refused.
  fake::SetDescriptorOpen(5);
  ASSERT_EQ(platform::LineOpen(0), 0);
  EXPECT_EQ(fake::LineSpecOpened(), "/dev/ttyS0");
  platform::LineName(0, "fd:5");
  ASSERT_EQ(platform::LineOpen(0), 0);
  EXPECT_EQ(fake::LineSpecOpened(), "fd:5");
  // An empty name removes the naming, and the next open falls back to the environment's value.
  platform::LineName(0, "");
  ASSERT_EQ(platform::LineOpen(0), 0);
  EXPECT_EQ(fake::LineSpecOpened(), "/dev/ttyS0");
}

TEST_F(FakeTest, LineNameGivesAComItsLineAndAFailureIsExplained) {
  EXPECT_FALSE(platform::LineConfigured(3));
  // COM3 has neither a default line nor a name yet, so the open fails and the message must say
  // which port was meant.
  EXPECT_EQ(platform::LineOpen(3), 1);
  EXPECT_NE(platform::LineFailure().find("COM3"), std::string::npos) << platform::LineFailure();
  platform::LineName(3, "fd:9");
  fake::SetDescriptorOpen(9);
  EXPECT_TRUE(platform::LineConfigured(3));
  EXPECT_EQ(platform::LineOpen(3), 0);
  // A successful open also clears the text left by the failure before it.
  EXPECT_EQ(platform::LineFailure(), "");
  // COM3 is still named here, so this failure comes from the missing line and not from a missing
  // configuration.
  fake::SetLinePresent(false);
  EXPECT_EQ(platform::LineOpen(3), 1);
  EXPECT_NE(platform::LineFailure(), "");
  fake::Reset();
  EXPECT_FALSE(platform::LineConfigured(3)) << "Reset forgets the naming";
}

}  // namespace
