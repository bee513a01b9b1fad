/*
 * Runs the watcher code from the console's side on a fake platform. Text goes to the screen,
 * ConsoleRefresh sends the drawings, and a terminal model for each slot turns the sent bytes back
 * into rows to compare. Keys typed at a fake watcher are looked for with PeekKey and ReadKey.
 * TakeScreen removes what it returns, so bytes taken for inspection must still be fed to the
 * slot's model.
 */
#include "device/watch.h"

#include <gtest/gtest.h>

#include <string>

#include "../tools/testing/terminal_model.h"
#include "device/console.h"
#include "device/console_state.h"
#include "device/keys.h"
#include "platform/fake.h"
#include "platform/fake_watch.h"

namespace {

using namespace device;

class WatchDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    fake::watch::Reset();
    ResetConsole();
    AttachLocalFlag(local_only_);
    fake::SetAttached(false);  // a caller on standard input and output: no local terminal
  }
  void TearDown() override {
    ResetConsole();
    fake::watch::Reset();
    fake::Reset();
  }

  void Write(std::int16_t row, const std::string& text) {
    // The row goes in the high byte and column 0 in the low one: row 24 is 24 * 256 = 6144, or
    // 0x1800.
    SetCursor(static_cast<std::int16_t>(row * 256));
    WriteAtCursor(text);
  }

  // What slot's watcher shows after everything it was sent.
  ptytest::TerminalModel& Shown(int slot) {
    // The model is kept between calls because later drawings hold just the changes and make sense
    // only on top of the earlier ones.
    models_[slot].Feed(fake::watch::TakeScreen(slot));
    return models_[slot];
  }

  bool local_only_ = true;
  ptytest::TerminalModel models_[8];
};

TEST_F(WatchDeviceTest, EachWatcherIsDrawnWholeWhenItComesThenOnlyTheChanges) {
  Write(0, "first row");
  Write(24, "status");
  const int a = fake::watch::Attach();
  ConsoleRefresh();
  EXPECT_EQ(Shown(a).RowText(0), "first row");
  EXPECT_EQ(Shown(a).RowText(24), "status");

  Write(1, "second");
  const int b = fake::watch::Attach();
  ConsoleRefresh();
  const std::string to_a = fake::watch::TakeScreen(a);
  models_[a].Feed(to_a);
  // ESC [2J erases the screen, so it marks a whole drawing.
  EXPECT_EQ(to_a.find("\x1b[2J"), std::string::npos) << "a watcher already drawn got everything again";
  EXPECT_EQ(to_a.find("first row"), std::string::npos);
  EXPECT_EQ(models_[a].RowText(1), "second");
  EXPECT_EQ(Shown(b).RowText(0), "first row") << "the newcomer is drawn whole";
  EXPECT_EQ(Shown(b).RowText(1), "second");
  EXPECT_EQ(ptytest::CompareScreens(Shown(a), Shown(b)), "");

  ConsoleRefresh();
  EXPECT_EQ(fake::watch::TakeScreen(a), "") << "nothing changed, nothing sent";
}

TEST_F(WatchDeviceTest, AWatcherThatIsBehindGetsTheWholeScreenOnceItHasCaughtUp) {
  const int slow = fake::watch::Attach();
  const int quick = fake::watch::Attach();
  ConsoleRefresh();
  Shown(slow);
  Shown(quick);
  fake::watch::SetRoom(slow, 100);  // behind: no room for a screen's drawing
  Write(3, "while behind");
  ConsoleRefresh();
  EXPECT_EQ(fake::watch::TakeScreen(slow), "");
  EXPECT_EQ(Shown(quick).RowText(3), "while behind") << "the other watcher is not held back";
  // A second change is missed while the watcher is behind, so the later redraw has to bring both
  // rows.
  Write(4, "still behind");
  ConsoleRefresh();
  fake::watch::Drain(slow);
  // Nothing was written since the last refresh; a drawing is due solely because the slot was
  // marked as not drawn.
  ConsoleRefresh();
  const std::string redraw = fake::watch::TakeScreen(slow);
  EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos) << "not drawn whole: " << redraw;
  models_[slow].Feed(redraw);
  EXPECT_EQ(ptytest::CompareScreens(models_[slow], Shown(quick)), "");
}

TEST_F(WatchDeviceTest, TheTypistsKeysAreLocalKeysAndF5IsRefused) {
  const int typist = fake::watch::Attach();
  const int other = fake::watch::Attach();
  struct Row {
    const char* bytes;
    std::int16_t key;  // as ReadKey gives it; 0: nothing queued
  };
  const Row rows[] = {
      {"\x1b[19~", kKeyF8}, {"\x1b[21~", kKeyF10}, {"\x1b[A", kKeyUp}, {"\x1b[6~", kKeyPgDn}, {"x", 'x'},
      {"\x1b[15~", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    fake::watch::Type(typist, row.bytes);
    if (row.key == 0) {
      EXPECT_EQ(PeekKey(), 0);
      EXPECT_NE(fake::watch::TakeNotices(typist).find("F5 is not available to a watcher"), std::string::npos);
    } else {
      // ReadKey waits for a key, so an empty queue is caught here first.
      ASSERT_NE(PeekKey(), 0);
      EXPECT_EQ(ReadKey(), row.key);
    }
  }
  // Another watcher waits its turn until the typist leaves.
  fake::watch::Type(other, "y");
  EXPECT_EQ(PeekKey(), 0);
  EXPECT_NE(fake::watch::TakeNotices(other).find("only one at a time"), std::string::npos);
  fake::watch::Type(typist, "\x1b[1");  // the start of a key, then the typist leaves
  // Called for its effect: it moves ESC [ 1 into the key buffer before the typist leaves, which is
  // the leftover that must be dropped.
  PeekKey();
  fake::watch::Detach(typist);
  fake::watch::Type(other, "~");
  ASSERT_NE(PeekKey(), 0);
  // The y typed out of turn was not kept either, or it would come first.
  EXPECT_EQ(ReadKey(), '~') << "the leaver's half key joined the next typist's bytes (ESC [ 1 ~ is Home)";
}

TEST_F(WatchDeviceTest, ALoneEscapeFromTheWatcherIsTheEscapeKeyAfterItsWait) {
  const int slot = fake::watch::Attach();
  fake::watch::Type(slot, "\x1b");
  EXPECT_EQ(PeekKey(), 0) << "a lone ESC may begin a sequence";
  EXPECT_EQ(ReadKey(), kKeyEscape);
}

}  // namespace
