// DOS names on the Linux file system and the file services, on a scratch
// directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// Runs the platform's file services on real files in a scratch directory and checks their results
// against the disk. Each test gets a fresh tree, hands DOS-style names to the platform calls, and
// compares mapped paths, byte counts or negative error numbers. Open handles, VELM_DRIVE_C and the
// working directory belong to the whole process, so clean-up closes handles and clears the
// variable, while a test that changes directory must go back itself. Two tests fork, because
// dropped privileges and a lock held by someone else need a second process.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/velm_files_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ + "/bbs/node1");
    // Disk names mix cases on purpose, lower here and upper for DOOR.SYS: a mapping that merely
    // converted names to one case would miss one of them.
    Write("today.jan", "January\r\n");
    Write("bbs/node1/DOOR.SYS", "COM1:\r\n");
    ::unsetenv("VELM_DRIVE_C");
  }
  void TearDown() override {
    // Handles outlive a test object; one left open here would change the numbers the next test is
    // given.
    platform::CloseAllFiles();
    ::unsetenv("VELM_DRIVE_C");
    fs::remove_all(root_);
  }

  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the next platform call. The folder must exist already.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(root_ + "/" + name, std::ios::binary) << text;
  }
  // The result has no drive letter and starts at the root: with tail "\BBS", /tmp/x becomes
  // \tmp\x\BBS.
  std::string Dos(const std::string& tail) const {
    std::string name = root_ + tail;
    for (char& c : name) {
      if (c == '/') c = '\\';
    }
    return name;
  }

  std::string root_;
};

TEST_F(FilesTest, NamesMapToExistingFilesIgnoringCase) {
  ::setenv("VELM_DRIVE_C", root_.c_str(), 1);
  struct Row {
    std::string dos;
    std::string host;
  };
  // Repeated separators collapse and a trailing one stays. In the last row only BBS exists, so it
  // takes its disk spelling while MISSING\NEW.TXT keeps the letters as typed.
  const Row rows[] = {
      {root_ + "/TODAY.JAN", root_ + "/today.jan"},
      {root_ + "/today.jan", root_ + "/today.jan"},
      {Dos("\\BBS\\NODE1\\door.sys"), root_ + "/bbs/node1/DOOR.SYS"},
      {root_ + "//BBS\\\\Node1//Door.Sys", root_ + "/bbs/node1/DOOR.SYS"},
      {"C:\\BBS\\NODE1\\DOOR.SYS", root_ + "/bbs/node1/DOOR.SYS"},
      {"c:\\today.JAN", root_ + "/today.jan"},
      {"C:\\BBS\\NODE1\\", root_ + "/bbs/node1/"},
      {"C:\\BBS\\MISSING\\NEW.TXT", root_ + "/bbs/MISSING/NEW.TXT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dos);
    EXPECT_EQ(platform::HostPath(row.dos), row.host);
  }
}

TEST_F(FilesTest, DriveWithoutItsVariableIsDropped) {
  EXPECT_EQ(platform::HostPath("D:\\NOWHERE\\FILE.TXT"), "/NOWHERE/FILE.TXT");
  // Without a backslash after the colon the name is relative, so no leading slash appears once the
  // letter is dropped.
  EXPECT_EQ(platform::HostPath("C:FILE.TXT"), "FILE.TXT");
}

TEST_F(FilesTest, TheWorkingDirectorysDosNameLeadsBackToIt) {
  // The drive and directory named for the working directory are the ones
  // that names on that drive map to, whichever way the drive is set.
  struct Row {
    std::optional<std::string> drive_c;  // VELM_DRIVE_C, or unset
    int drive;
    std::string directory;
  };
  // WorkingDirectoryOn gives no leading backslash, so the expected text loses its first character
  // too.
  const std::string from_root = Dos("\\bbs\\node1").substr(1);
  // Unset, empty and "/" all put C: at the root. A directory that does not hold the working
  // directory rules C: out, and the answer moves on to drive 3.
  const Row rows[] = {
      {std::nullopt, 2, from_root},
      {"", 2, from_root},
      {"/", 2, from_root},
      {root_ + "/", 2, "bbs\\node1"},
      {root_ + "/bbs/node1//", 2, ""},
      {"/nowhere/at/all", 3, from_root},  // the first unmapped drive, D:
  };
  // The tree is deleted after the test, so the process must not be left standing inside it.
  const std::string saved = platform::CurrentDirectory();
  ASSERT_TRUE(platform::ChangeDirectory(root_ + "/bbs/node1"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.drive_c.value_or("unset"));
    if (row.drive_c) {
      ::setenv("VELM_DRIVE_C", row.drive_c->c_str(), 1);
    } else {
      ::unsetenv("VELM_DRIVE_C");
    }
    const int drive = platform::WorkingDrive();
    EXPECT_EQ(drive, row.drive);
    const std::optional<std::string> dir = platform::WorkingDirectoryOn(drive);
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, row.directory);
    // Drive 2 gives 'C'. When the directory is empty the full name holds two backslashes in a row,
    // which HostPath folds into one.
    const std::string dos = std::string(1, static_cast<char>('A' + drive)) + ":\\" + *dir;
    EXPECT_EQ(platform::HostPath(dos + "\\DOOR.SYS"), root_ + "/bbs/node1/DOOR.SYS");
  }
  ASSERT_TRUE(platform::ChangeDirectory(saved));
  // Valid drives run from 0 to 25; 26 and -1 lie just outside either end.
  EXPECT_FALSE(platform::DriveDirectory(26).has_value());
  EXPECT_FALSE(platform::WorkingDirectoryOn(-1).has_value());
}

TEST_F(FilesTest, RelativeNamesAreMatchedInTheWorkingDirectory) {
  std::string saved = platform::CurrentDirectory();
  ASSERT_TRUE(platform::ChangeDirectory(Dos("\\BBS")));
  // The path reported has the disk's spelling, bbs, not the BBS that was asked for.
  EXPECT_EQ(platform::CurrentDirectory(), root_ + "/bbs");
  EXPECT_EQ(platform::HostPath("NODE1\\DOOR.SYS"), "node1/DOOR.SYS");
  EXPECT_TRUE(platform::CanOpenForReading("Node1\\Door.Sys"));
  ASSERT_TRUE(platform::ChangeDirectory(saved));
  EXPECT_FALSE(platform::ChangeDirectory(Dos("\\NOPE")));
  // A failed change leaves the working directory as it was.
  EXPECT_EQ(platform::CurrentDirectory(), saved);
}

TEST_F(FilesTest, ATrailingBackslashStaysASlashHoweverShortTheName) {
  std::string saved = platform::CurrentDirectory();
  ASSERT_TRUE(platform::ChangeDirectory(root_));
  struct Row {
    const char* dos;
    const char* host;
  };
  // Nothing in the scratch root is called N or NODE, so the letters come back unchanged and only
  // separators and the drive are at work.
  const Row rows[] = {
      {"N\\", "N/"}, {"C:N\\", "N/"}, {".\\", "./"}, {"\\", "/"}, {"\\\\", "/"}, {"NODE\\\\", "NODE/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dos);
    EXPECT_EQ(platform::HostPath(row.dos), row.host);
  }
  ASSERT_TRUE(platform::ChangeDirectory(saved));
}

TEST_F(FilesTest, ReadWriteSeekAndSize) {
  int h = platform::FileOpen(Dos("\\BBS\\NEW.TXT"), platform::kOpenCreate);
  ASSERT_GE(h, 1);
  EXPECT_EQ(platform::FileWrite(h, "hello world", 11), 11);
  platform::FileClose(h);
  EXPECT_TRUE(fs::exists(root_ + "/bbs/NEW.TXT"));  // created as written

  h = platform::FileOpen(Dos("\\BBS\\new.txt"), platform::kOpenReadWrite);
  ASSERT_GE(h, 1);
  EXPECT_EQ(platform::FileSize(h), 11);
  EXPECT_EQ(platform::FileSeek(h, 6), 0);
  char buf[16] = {};
  // From offset 6 only 5 of the 11 bytes remain: a short read returns what there is, and the next
  // one returns 0, not an error.
  EXPECT_EQ(platform::FileRead(h, buf, 16), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(platform::FileRead(h, buf, 16), 0);
  platform::FileClose(h);
  EXPECT_EQ(platform::FileRead(h, buf, 1), -52);  // closed handle
}

TEST_F(FilesTest, CreatingAnExistingNameInAnotherCaseUsesTheExistingFile) {
  int h = platform::FileOpen(root_ + "/TODAY.JAN", platform::kOpenCreate);
  ASSERT_GE(h, 1);
  EXPECT_EQ(platform::FileWrite(h, "new", 3), 3);
  platform::FileClose(h);
  EXPECT_FALSE(fs::exists(root_ + "/TODAY.JAN"));
  // The file held 9 bytes; a size of 3 shows that it was emptied before the write.
  EXPECT_EQ(fs::file_size(root_ + "/today.jan"), 3u);
}

TEST_F(FilesTest, OpenFailuresGiveDosErrorNumbers) {
  struct Row {
    std::string name;
    platform::OpenMode mode;
    int error;
  };
  // A missing file in an existing folder gives -53. A missing folder, or a file used as one, gives
  // -76, even when creating. A directory gives -75 in each mode tried.
  const Row rows[] = {
      {root_ + "/TODAY.FEB", platform::kOpenRead, -53},
      {root_ + "/NOPE/TODAY.JAN", platform::kOpenRead, -76},
      {root_ + "/NOPE/NEW.TXT", platform::kOpenCreate, -76},
      {root_ + "/today.jan/x", platform::kOpenRead, -76},
      {root_ + "/BBS", platform::kOpenRead, -75},
      {root_ + "/BBS", platform::kOpenReadWrite, -75},
      {root_ + "/BBS", platform::kOpenCreate, -75},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(platform::FileOpen(row.name, row.mode), row.error);
  }
}

TEST_F(FilesTest, UnreadableFileIsPermissionDenied) {
  ::chmod(root_.c_str(), 0755);
  ::chmod((root_ + "/today.jan").c_str(), 0);
  // Permissions do not bind the superuser: check as an ordinary user.
  std::fflush(nullptr);
  // Giving up root cannot be undone, so a child does it and the test process keeps its rights for
  // clean-up.
  pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(10);
    // The child reports by exit status, since its own test failures would not reach the parent: 1
    // for the open, 2 for the readability check, 10 for a failed change of user.
    if (platform::FileOpen(root_ + "/TODAY.JAN", platform::kOpenRead) != -70) ::_exit(1);
    if (platform::CanOpenForReading(root_ + "/TODAY.JAN")) ::_exit(2);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FilesTest, OnlyOrdinaryReadableFilesCanBeOpenedForReading) {
  EXPECT_TRUE(platform::CanOpenForReading(root_ + "/TODAY.JAN"));
  EXPECT_FALSE(platform::CanOpenForReading(root_ + "/BBS"));
  EXPECT_FALSE(platform::CanOpenForReading(root_ + "/MISSING"));
  EXPECT_FALSE(platform::CanOpenForReading(""));
}

TEST_F(FilesTest, FileDateIsTheModificationDayInLocalTime) {
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 6;
  tm.tm_mday = 4;
  // Late evening tells local time from UTC: five hours west of UTC, 23:30 on 4 July is already 5
  // July in UTC.
  tm.tm_hour = 23;
  tm.tm_min = 30;
  // Lets mktime work out whether daylight saving applies on that day.
  tm.tm_isdst = -1;
  timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root_ + "/today.jan").c_str(), times, 0), 0);
  int month = 0, day = 0, year = 0;
  ASSERT_TRUE(platform::FileDate(root_ + "/TODAY.JAN", month, day, year));
  EXPECT_EQ(month, 7);
  EXPECT_EQ(day, 4);
  EXPECT_EQ(year, 2025);
  EXPECT_FALSE(platform::FileDate(root_ + "/TODAY.FEB", month, day, year));
  EXPECT_FALSE(platform::FileDate(root_ + "/BBS", month, day, year));
}

TEST_F(FilesTest, LockHeldByAnotherProcessMakesFileLockFail) {
  Write("users.dat", std::string(2000, 'u'));
  // The child sends its byte only after trying the lock, so the parent's read keeps it from
  // testing too early.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    int h = platform::FileOpen(root_ + "/USERS.DAT", platform::kOpenReadWrite);
    char ok = platform::FileLock(h, 652, 652) ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  int h = platform::FileOpen(root_ + "/USERS.DAT", platform::kOpenReadWrite);
  ASSERT_GE(h, 1);
  // The child holds bytes 652 to 1303. The neighbours, 0 to 651 and 1304 to 1955, stay free, so a
  // lock must cover exactly its range.
  EXPECT_FALSE(platform::FileLock(h, 652, 652));
  EXPECT_FALSE(platform::FileLock(h, 1303, 1));  // the range's last byte
  EXPECT_TRUE(platform::FileLock(h, 0, 652));    // the record before it
  EXPECT_TRUE(platform::FileLock(h, 1304, 652)); // the record after it
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child has been waited for, so its end has released the lock and the same range can now be
  // taken.
  EXPECT_TRUE(platform::FileLock(h, 652, 652));
  platform::FileUnlock(h, 652, 652);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(FilesTest, CloseAllFilesClosesEveryHandle) {
  int a = platform::FileOpen(root_ + "/today.jan", platform::kOpenRead);
  int b = platform::FileOpen(root_ + "/bbs/node1/door.sys", platform::kOpenRead);
  ASSERT_GE(a, 1);
  ASSERT_GE(b, 1);
  EXPECT_NE(a, b);
  platform::CloseAllFiles();
  char c;
  EXPECT_EQ(platform::FileRead(a, &c, 1), -52);
  EXPECT_EQ(platform::FileRead(b, &c, 1), -52);
  EXPECT_EQ(platform::FileOpen(root_ + "/today.jan", platform::kOpenRead), a);  // slot reused
}

TEST_F(FilesTest, RenameAndRemove) {
  EXPECT_EQ(platform::FileRename(root_ + "/TODAY.JAN", root_ + "/TODAY.OLD"), 0);
  EXPECT_TRUE(fs::exists(root_ + "/TODAY.OLD"));
  // The first rename took the source away, so the same name now gives the not-found error.
  EXPECT_EQ(platform::FileRename(root_ + "/TODAY.JAN", root_ + "/X"), -53);
  // An existing target, found in any letter case, is replaced whole.
  Write("other", "x");
  // The target is typed in lower case but must land on TODAY.OLD; its content afterwards is just
  // "x", with nothing left of the longer old text.
  EXPECT_EQ(platform::FileRename(root_ + "/OTHER", root_ + "/today.old"), 0);
  EXPECT_FALSE(fs::exists(root_ + "/other"));
  std::ifstream replaced(root_ + "/TODAY.OLD");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), "x");
  platform::FileRemove(root_ + "/today.OLD");
  EXPECT_FALSE(fs::exists(root_ + "/TODAY.OLD"));
}

}  // namespace
