// The one wait of the real machine: registered descriptors and timers.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace {

using platform::MonotonicMs;

// A pipe's read end as a source that records what poll reported.
class PipeSource final : public platform::posix::WaitSource {
 public:
  PipeSource() {
    EXPECT_EQ(::pipe(fds_), 0);
    platform::posix::Register(this);
  }
  ~PipeSource() {
    // Unregistered before the closes, so the wait can't poll a descriptor number that is closed or
    // already reused.
    platform::posix::Unregister(this);
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // A copy would close the same two descriptors again, and the wait holds the address of the
  // original only.
  PipeSource(const PipeSource&) = delete;
  PipeSource& operator=(const PipeSource&) = delete;

  void Poke() { EXPECT_EQ(::write(fds_[1], "x", 1), 1); }
  int WaitFd() override { return fds_[0]; }
  void BeforeWait() override { ++before; }
  void Ready(short revents) override {
    ready.push_back(revents);
    char c;
    // Takes the byte out; left in the pipe, it would keep the descriptor readable and end the next
    // wait as well.
    EXPECT_EQ(::read(fds_[0], &c, 1), 1);
  }
  void AfterWait() override { ++after; }

  std::vector<short> ready;
  int before = 0;
  int after = 0;

 private:
  int fds_[2] = {-1, -1};
};

TEST(WaitTest, ARegisteredDescriptorEndsTheWaitAndIsServed) {
  PipeSource source;
  source.Poke();
  const std::int64_t start = MonotonicMs();
  // The byte is already in the pipe, so the wait should end almost at once; the 1000 ms bound
  // below leaves room for a slow machine.
  platform::Idle(5000);
  EXPECT_LT(MonotonicMs() - start, 1000);
  ASSERT_EQ(source.ready.size(), 1u);
  EXPECT_TRUE(source.ready[0] & POLLIN);
  EXPECT_EQ(source.before, 1);
  EXPECT_EQ(source.after, 1);
}

TEST(WaitTest, AQuietDescriptorLetsTheWaitRunItsTime) {
  PipeSource source;
  const std::int64_t start = MonotonicMs();
  platform::Idle(120);
  // Asks for 100 of the 120 ms, leaving slack for clock rounding.
  EXPECT_GE(MonotonicMs() - start, 100);
  EXPECT_TRUE(source.ready.empty());
  EXPECT_EQ(source.after, 1);
}

TEST(WaitTest, AnUnregisteredSourceIsNoLongerPolled) {
  PipeSource source;
  // The destructor unregisters the source again, so this test also relies on a second call being
  // harmless.
  platform::posix::Unregister(&source);
  source.Poke();
  platform::Idle(50);
  EXPECT_TRUE(source.ready.empty());
  EXPECT_EQ(source.before, 0);
}

TEST(WaitTest, TheNextTimerEndsTheWaitAndFiresOnce) {
  int fired = 0;
  const std::int64_t start = MonotonicMs();
  platform::posix::AddTimer(start + 80, [&] { ++fired; });
  // Due before the other timer and worth 100: if cancelling failed, fired would show it, and a
  // wait ended at 40 ms would miss the 70 ms bound.
  const auto cancelled = platform::posix::AddTimer(start + 40, [&] { fired += 100; });
  platform::posix::CancelTimer(cancelled);
  platform::Idle(5000);
  EXPECT_LT(MonotonicMs() - start, 1000);
  EXPECT_GE(MonotonicMs() - start, 70);
  EXPECT_EQ(fired, 1);
  // The due time has passed by now, so a timer still armed would fire again here and make fired 2.
  platform::Idle(10);
  EXPECT_EQ(fired, 1);
}

}  // namespace
