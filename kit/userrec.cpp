#include "kit/userrec.h"

#include <cstring>
#include <string>

#include "device/console.h"
#include "kit/errors.h"
#include "kit/session.h"
#include "platform/platform.h"

namespace kit {

unsigned char UserRecord[kUserRecordSize] = {};

namespace {

constexpr int kErrBadRecordNumber = 63;

std::string UserFileName() { return Session.MainPath + "\\USERS.DAT"; }

// The caller's record position; a negative record number has none.
std::int64_t RecordOffset() {
  if (Session.UserRecordNumber < 0) RaiseError(kErrBadRecordNumber);
  return static_cast<std::int64_t>(Session.UserRecordNumber) * kUserRecordSize;
}

// An open user file, closed on every way out of the operation.
struct UserFile {
  int handle;
  explicit UserFile(platform::OpenMode mode)
      : handle(platform::FileOpen(UserFileName(), mode)) {
    if (handle < 0) RaiseError(-handle);
  }
  ~UserFile() { platform::FileClose(handle); }
  UserFile(const UserFile&) = delete;
  UserFile& operator=(const UserFile&) = delete;
};

void Check(int result) {
  if (result < 0) RaiseError(-result);
}

}  // namespace

std::int16_t Access(std::string_view name) {
  device::RegistersX open;
  open.ax = 0x3D40;  // open for reading, deny none
  open.text = std::string(name) + '\0';
  device::RegistersX opened;
  device::CallInterrupt(0x21, open, opened);
  if ((opened.flags & 1) != 0) return 1;
  device::Registers close;
  close.ax = 0x3E00;
  close.bx = opened.ax;
  device::CallInterrupt(0x21, close, close);
  return 0;
}

std::int16_t ReadUserRecord() {
  if (Access(UserFileName()) != 0) return 1;
  // Reading never needs write access: a user file the door may not write
  // is still read.
  UserFile file(platform::kOpenRead);
  Check(platform::FileSeek(file.handle, RecordOffset()));
  // A record that the file does not hold (wholly or in part) reads as zero
  // bytes where the file ends.
  unsigned char record[kUserRecordSize] = {};
  int got = 0;
  while (got < kUserRecordSize) {
    const int n = platform::FileRead(file.handle, record + got, kUserRecordSize - got);
    Check(n);
    if (n == 0) break;
    got += n;
  }
  std::memcpy(UserRecord, record, sizeof record);
  return 0;
}

std::int16_t WriteUserRecord() {
  if (Access(UserFileName()) != 0) return 1;
  const bool shared = Session.NodeNumber != 0;
  UserFile file(shared ? platform::kOpenWrite : platform::kOpenReadWrite);
  const std::int64_t offset = RecordOffset();
  Check(platform::FileSeek(file.handle, offset));
  // Other nodes use the file meanwhile: the record is locked for the write,
  // and a lock that another node holds is a failure, not a wait.
  if (shared && !platform::FileLock(file.handle, offset, kUserRecordSize)) {
    RaiseError(kErrPermissionDenied);
  }
  const int written = platform::FileWrite(file.handle, UserRecord, kUserRecordSize);
  if (shared) platform::FileUnlock(file.handle, offset, kUserRecordSize);
  Check(written);
  if (written != kUserRecordSize) RaiseError(kErrDiskFull);
  return 0;
}

}  // namespace kit
