// The multi-node rule on real files: a write locks exactly the caller's
// 652 bytes, and a lock that another process holds is a failure.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "device/console.h"
#include "kit/errors.h"
#include "kit/session.h"
#include "kit/userrec.h"

namespace {

using namespace device;
using namespace kit;

class UserLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("velm-lock-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "USERS.DAT", std::ios::binary) << std::string(10 * kUserRecordSize, 'u');
    Session = SessionState{};
    Session.LocalOnly = 1;
    AttachLocalFlag(Session.LocalOnly);
    Session.MainPath = dir_.string();
    Session.UserRecordNumber = 3;
    std::memset(UserRecord, '#', sizeof UserRecord);
  }
  void TearDown() override {
    Release();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Another process takes a write lock on [start, start + length) of the
  // user file and holds it until Release.
  void HoldLock(off_t start, off_t length) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release_), 0);
    const std::string path = (dir_ / "USERS.DAT").string();
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      const int fd = open(path.c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = start;
      fl.l_len = length;
      const char ok = fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      char c;
      (void)!read(release_[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 'y');
  }

  void Release() {
    if (child_ <= 0) return;
    (void)!write(release_[1], "x", 1);
    close(release_[1]);
    close(release_[0]);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = 0;
  }

  static int WriteError() {
    try {
      EXPECT_EQ(WriteUserRecord(), 0);
    } catch (const RunTimeError& e) {
      return e.number();
    }
    return 0;
  }

  std::filesystem::path dir_;
  pid_t child_ = 0;
  int release_[2] = {-1, -1};
};

TEST_F(UserLockTest, WriteLocksExactlyTheRecordsBytes) {
  const struct {
    off_t start, length;
    int error;
  } rows[] = {
      {1955, 1, 0},             // the byte before record 3
      {2608, 1, 0},             // the byte after it
      {0, 1956, 0},             // records 0 to 2
      {2608, 1000, 0},          // the records after it
      {1956, 1, kErrPermissionDenied},  // its first byte
      {2607, 1, kErrPermissionDenied},  // its last byte
      {2000, 10, kErrPermissionDenied},
  };
  Session.NodeNumber = 2;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.start) + "+" + std::to_string(row.length));
    HoldLock(row.start, row.length);
    EXPECT_EQ(WriteError(), row.error);
    Release();
  }
}

TEST_F(UserLockTest, SingleNodeTakesNoLock) {
  Session.NodeNumber = 0;
  HoldLock(1956, 652);
  EXPECT_EQ(WriteError(), 0);
}

TEST_F(UserLockTest, ReadingTakesNoLock) {
  Session.NodeNumber = 2;
  HoldLock(0, 0);  // the whole file
  EXPECT_EQ(ReadUserRecord(), 0);
  EXPECT_EQ(UserRecord[0], 'u');
}

TEST_F(UserLockTest, LockIsReleasedAfterTheWrite) {
  Session.NodeNumber = 2;
  EXPECT_EQ(WriteUserRecord(), 0);
  HoldLock(1956, 652);  // would fail if this process still held it
  Release();
}

}  // namespace

namespace {

using namespace device;
using namespace kit;

// A door whose account may read the user file but not write it still reads
// the caller's record, on a single-node system as on a multi-node one.
TEST_F(UserLockTest, ReadOnlyUserFileIsStillRead) {
  std::filesystem::permissions(dir_ / "USERS.DAT", std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);
  for (std::int16_t node : {0, 2}) {
    SCOPED_TRACE(node);
    Session.NodeNumber = node;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Without root's rights, so that the file's mode counts.
      if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
      try {
        _exit(ReadUserRecord() == 0 && UserRecord[0] == 'u' ? 0 : 1);
      } catch (const RunTimeError&) {
        _exit(2);
      }
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
