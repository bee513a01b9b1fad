/*
 * Checks when a session is published and what its summary tells a watcher, with a fake in place of
 * the watch service.
 */
#include "kit/watch.h"

#include <gtest/gtest.h>

#include "kit/kit_testing.h"
#include "platform/fake_watch.h"

namespace {

using namespace kittest;
using namespace kit;

class WatchKitTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The fake keeps its state outside the fixture, so it is reset before and after.
    fake::watch::Reset();
    Session.NodeNumber = 3;
    Session.CallerName = "JOHN SMITH";
  }
  void TearDown() override {
    fake::watch::Reset();
    KitTest::TearDown();
  }
};

TEST_F(WatchKitTest, OnlyASessionWithACallerOnALineIsPublished) {
  PublishSession();
  EXPECT_EQ(fake::watch::PublishedNode(), -1) << "a local session has the sysop at its keyboard";
  Remote();
  PublishSession();
  EXPECT_EQ(fake::watch::PublishedNode(), 3);
}

TEST_F(WatchKitTest, TheSummaryReckonsTheMinutesLeftNowWithTheSysopsMinutes) {
  Remote();
  PublishSession();
  const std::int64_t start = Session.SessionStart;
  fake::AdvanceMs(10 * 60 * 1000 + 20 * 1000);  // 10 minutes 20 seconds on
  Session.TimeAdjust = 5;                        // the sysop gave five
  Session.LastKeyTime = start + 30;
  // The summary is worked out when asked for, so it sees the changes made since publishing.
  const platform::WatchSummary s = fake::watch::AskSummary();
  EXPECT_EQ(s.caller, "JOHN SMITH");
  EXPECT_EQ(s.started, start);
  EXPECT_EQ(s.last_key, start + 30);
  // 65 less 10.33 is 54.67, which rounds to 55.
  EXPECT_EQ(s.minutes_left, 60 + 5 - 10) << "60 allowed, 5 given, 10.33 used";
}

}  // namespace
