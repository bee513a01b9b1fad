// Publishing a session's socket on the real machine: the run directory and
// what may already lie where the socket goes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "../tools/testing/pty.h"
#include "platform/platform.h"

namespace {

// WatchPublish keeps this pointer and calls it only to answer a list request, which no test here
// sends.
platform::WatchSummary Summary() { return {}; }

class WatchPosixTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("VELM_RUN_DIR", run_.c_str(), 1); }
  void TearDown() override {
    // The publishing record is shared by the whole process: a listener left open would make the
    // next test's WatchPublish return true at once, without looking at its directory. After a
    // failed publish, or a second close, this does nothing.
    platform::WatchClose("test over");
    ::unsetenv("VELM_RUN_DIR");
  }
  std::string Socket() const { return run_ + "/node4.sock"; }
  static mode_t ModeOf(const std::string& path) {
    // lstat looks at the entry itself, not at a link's target. The result 0 can stand for a
    // missing entry because an existing one has file type bits set.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
  }

  ptytest::ScratchDir scratch_;
  // Must stay below scratch_, since members are initialized in the order they are declared.
  std::string run_ = scratch_.path() + "/RUN";
};

TEST_F(WatchPosixTest, PublishesInAPrivateFolderAndRemovesTheSocketAtTheEnd) {
  ASSERT_EQ(::mkdir(run_.c_str(), 0755), 0);  // made by hand, too open
  ASSERT_TRUE(platform::WatchPublish(4, Summary)) << platform::WatchFailure();
  EXPECT_EQ(ModeOf(run_) & 0777, 0700u);
  EXPECT_TRUE(S_ISSOCK(ModeOf(Socket())));
  EXPECT_EQ(ModeOf(Socket()) & 0777, 0600u);
  platform::WatchClose("done");
  EXPECT_EQ(ModeOf(Socket()), 0u) << "the socket is still there";
}

TEST_F(WatchPosixTest, WhatCannotBeUsedIsNamedAndLeftAlone) {
  struct Row {
    const char* name;
    std::function<void(const std::string& run, const std::string& socket)> arrange;
    const char* failure;
  };
  const Row rows[] = {
      {"a file in the socket's place",
       [](const std::string& run, const std::string& socket) {
         ::mkdir(run.c_str(), 0700);
         // The temporary stream closes at the end of the statement, so the text is on disk before
         // WatchPublish runs.
         std::ofstream(socket) << "keep me";
       },
       "is in the way and is not a socket"},
      {"a file in the run directory's place",
       [](const std::string& run, const std::string&) { std::ofstream(run) << "keep me"; }, "is not a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ptytest::ScratchDir scratch;
    const std::string run = scratch.path() + "/RUN";
    ::setenv("VELM_RUN_DIR", run.c_str(), 1);
    row.arrange(run, run + "/node4.sock");
    // A failed publish leaves no listener behind, so the next row is tried afresh.
    EXPECT_FALSE(platform::WatchPublish(4, Summary));
    EXPECT_NE(platform::WatchFailure().find(row.failure), std::string::npos) << platform::WatchFailure();
    std::string kept;
    // In the second row the run path is itself a file, so nothing can be found beneath it, ModeOf
    // gives 0 and the run path is read instead. Reading stops at the blank, hence "keep" from
    // "keep me".
    std::ifstream(ModeOf(run + "/node4.sock") != 0 ? run + "/node4.sock" : run) >> kept;
    EXPECT_EQ(kept, "keep") << "what was there was touched";
  }
}

TEST_F(WatchPosixTest, ALiveSocketOfTheNodeIsNotTaken) {
  ASSERT_EQ(::mkdir(run_.c_str(), 0700), 0);
  const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Socket().c_str());
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // No accept is needed: a connection waiting in the backlog already tells WatchPublish that
  // someone listens. Closing the descriptor later leaves the socket's file on disk but refuses
  // connections, which is the state the second publish replaces.
  ASSERT_EQ(::listen(other, 1), 0);
  EXPECT_FALSE(platform::WatchPublish(4, Summary));
  EXPECT_NE(platform::WatchFailure().find("another running session"), std::string::npos) << platform::WatchFailure();
  EXPECT_TRUE(S_ISSOCK(ModeOf(Socket()))) << "the live socket was removed";
  ::close(other);
  // Once its session is gone, the socket left behind is replaced.
  EXPECT_TRUE(platform::WatchPublish(4, Summary)) << platform::WatchFailure();
}

}  // namespace
