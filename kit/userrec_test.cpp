/*
 * Checks reading and writing one user record of BBS/USERS.DAT, and the Access test for a readable
 * file. A test lays out the file, sets Session.UserRecordNumber, calls ReadUserRecord or
 * WriteUserRecord, then compares the shared UserRecord buffer or the file's bytes. Records count
 * from 0 and lie end to end at 652 bytes apiece, so record n starts at n * 652. A missing file is
 * a returned 1, while a failure past that check is raised as an error.
 */
#include "kit/userrec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kit/doorcore.h"
#include "kit/kit_testing.h"

namespace {

using namespace device;
using namespace kit;

using kittest::KitTest;

class UserRecordTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    Session.MainPath = "BBS";
    // UserRecord outlives a test, so bytes left by the one before must not pass for a result.
    std::memset(UserRecord, 0, sizeof UserRecord);
  }
  // A user file of count records; record n is filled with the byte 'A' + n.
  void WriteUsers(int count, int extra_bytes = 0) {
    std::string bytes;
    for (int n = 0; n < count; ++n) bytes += std::string(kUserRecordSize, static_cast<char>('A' + n));
    bytes += std::string(static_cast<std::size_t>(extra_bytes), 'z');
    WriteFile("BBS/USERS.DAT", bytes);
  }
  static std::string FileBytes() {
    std::ifstream in("BBS/USERS.DAT", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The explicit length keeps zero bytes, at which a C string would end.
  static std::string Record() { return std::string(reinterpret_cast<char*>(UserRecord), kUserRecordSize); }
};

TEST_F(UserRecordTest, AccessTellsWhetherAFileCanBeRead) {
  WriteFile("empty.txt", "");
  std::filesystem::create_directories("adir");
  EXPECT_EQ(Access("empty.txt"), 0);
  EXPECT_EQ(Access("EMPTY.TXT"), 0) << "DOS names match in any case";
  EXPECT_EQ(Access("adir"), 1);
  EXPECT_EQ(Access("missing.txt"), 1);
  EXPECT_EQ(Access("nodir\\missing.txt"), 1);
  EXPECT_EQ(Access(""), 1);
  EXPECT_FALSE(std::filesystem::exists("missing.txt")) << "the test creates nothing";
}

TEST_F(UserRecordTest, AccessLeavesNoHandleOpen) {
  WriteFile("f.txt", "x");
  // 200 calls are over three times the 64 entries of the platform's handle table, so a handle kept
  // per call would run it out.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(Access("f.txt"), 0);
}

TEST_F(UserRecordTest, RecordsAtTheirOffsets) {
  WriteUsers(5);
  for (std::int16_t node : {0, 2}) {
    for (int n : {0, 3, 4}) {
      SCOPED_TRACE(std::to_string(node) + "/" + std::to_string(n));
      Session.NodeNumber = node;
      Session.UserRecordNumber = n;
      EXPECT_EQ(ReadUserRecord(), 0);
      EXPECT_EQ(Record(), std::string(kUserRecordSize, static_cast<char>('A' + n)));
    }
  }
}

TEST_F(UserRecordTest, RecordPastTheEndReadsAsZeros) {
  WriteUsers(2, 100);
  Session.UserRecordNumber = 2;  // only 100 bytes of it exist
  EXPECT_EQ(ReadUserRecord(), 0);
  EXPECT_EQ(Record(), std::string(100, 'z') + std::string(kUserRecordSize - 100, '\0'));
  Session.UserRecordNumber = 100000;  // offset 65200000, far beyond
  EXPECT_EQ(ReadUserRecord(), 0);
  // The 100 'z' bytes of the read before must be gone too: a read that finds nothing still
  // overwrites the whole record.
  EXPECT_EQ(Record(), std::string(kUserRecordSize, '\0'));
}

TEST_F(UserRecordTest, MissingUserFileLeavesTheRecord) {
  UserRecord[0] = 'q';
  EXPECT_EQ(ReadUserRecord(), 1);
  EXPECT_EQ(WriteUserRecord(), 1);
  EXPECT_EQ(UserRecord[0], 'q');
  EXPECT_FALSE(std::filesystem::exists("BBS/USERS.DAT"));
}

TEST_F(UserRecordTest, WriteChangesOnlyTheCallersRecord) {
  for (std::int16_t node : {0, 2}) {
    SCOPED_TRACE(node);
    // Laid out again for the second node, as the first round has changed record 3.
    WriteUsers(5);
    Session.NodeNumber = node;
    Session.UserRecordNumber = 3;
    std::memset(UserRecord, '#', sizeof UserRecord);
    EXPECT_EQ(WriteUserRecord(), 0);
    const std::string bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 5u * kUserRecordSize);
    // Record 3 covers bytes 1956 (3 * 652) to 2607; its neighbours on both sides must be
    // untouched.
    EXPECT_EQ(bytes.substr(0, 1956), std::string(652, 'A') + std::string(652, 'B') + std::string(652, 'C'));
    EXPECT_EQ(bytes.substr(1956, 652), std::string(652, '#'));
    EXPECT_EQ(bytes.substr(2608), std::string(652, 'E'));
  }
}

TEST_F(UserRecordTest, CallDateOfTheRecordCleans) {
  std::string bytes(kUserRecordSize, '\0');
  // The length 9 takes in the closing NUL, which a plain literal would drop.
  bytes.replace(kUserCallDateOffset, 9, std::string("07/04/95\0", 9));
  WriteFile("BBS/USERS.DAT", bytes);
  EXPECT_EQ(ReadUserRecord(), 0);
  EXPECT_EQ(TrimInput(std::string(reinterpret_cast<char*>(UserRecord) + kUserCallDateOffset, 9)),
            "07/04/95");
}

TEST_F(UserRecordTest, FailuresAfterTheTestAreRunTimeErrors) {
  WriteUsers(1);
  // The file exists, so the check for it passes and the failure comes from the negative record
  // number.
  Session.UserRecordNumber = -1;
  EXPECT_NE(kittest::ErrorOf([] { ReadUserRecord(); }), 0);
  EXPECT_NE(kittest::ErrorOf([] { WriteUserRecord(); }), 0);
}

}  // namespace
