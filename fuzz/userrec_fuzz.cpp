// The caller's record in a random USERS.DAT on the fake machine, in a
// scratch directory named the DOS way. Reading gives the file's bytes at
// the record's offset, zeros where the file ends, and leaves no handle
// open; a negative record number is a run-time error that leaves the
// record as it was; a missing file is reported and changes nothing. A
// record written (at offsets up to a few hundred records) changes only its
// own bytes and reads back the same.
//
// Input: four bytes of record number, a byte of choices, a byte of fill
// for the record, then the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fuzzing.h"
#include "kit/errors.h"
#include "kit/session.h"
#include "kit/userrec.h"
#include "platform/fake.h"
#include "platform/platform.h"

using namespace kit;

namespace {

constexpr std::int64_t kLargestWrite = 300 * kUserRecordSize;

std::string Record() { return std::string(reinterpret_cast<const char*>(UserRecord), kUserRecordSize); }

// Every handle is free again: the next open gets handle 1.
bool NoHandleOpen(const std::string& any_file) {
  const int handle = platform::FileOpen(any_file, platform::kOpenRead);
  platform::FileClose(handle);
  return handle == 1;
}

// The run-time error number a call raised, 0 for none.
template <class Call>
int ErrorOf(Call call, std::int16_t& result) {
  try {
    result = call();
  } catch (const RunTimeError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::ResetKit();
  fuzzing::EmptyScratchDirectory();
  fuzzing::Input in(data, size);
  const auto number = static_cast<std::int32_t>(in.Long());
  const std::uint8_t choices = in.Byte();
  const std::uint8_t fill = in.Byte();
  const std::string file = in.Rest();

  const std::string& root = fuzzing::ScratchDirectory();
  const bool present = (choices & 1) == 0;
  Session.UserRecordNumber = (choices & 2) != 0 ? number : static_cast<std::int32_t>(number % 400);
  Session.NodeNumber = (choices & 4) != 0 ? 3 : 0;
  // The BBS's directory the DOS way: through a drive, or as a path in
  // another letter case.
  std::filesystem::create_directories(root + "/Main");
  if ((choices & 8) != 0) {
    fake::SetEnv("VELM_DRIVE_M", root);
    Session.MainPath = "M:\\MAIN";
  } else {
    Session.MainPath = root + "/main";
  }
  const std::string path = root + "/Main/Users.dat";
  if (present) fuzzing::WriteFile(path, file);
  std::memset(UserRecord, fill, sizeof UserRecord);
  const std::string before = Record();
  const std::int64_t offset = static_cast<std::int64_t>(Session.UserRecordNumber) * kUserRecordSize;

  std::int16_t result = -1;
  const int error = ErrorOf([] { return ReadUserRecord(); }, result);
  const std::string about =
      "record " + std::to_string(Session.UserRecordNumber) + " of " + std::to_string(file.size()) + " bytes";
  if (!present) {
    FUZZ_CHECK(error == 0 && result == 1, "missing user file: read gave " + std::to_string(result));
    FUZZ_CHECK(Record() == before, "missing user file: the record changed");
    FUZZ_CHECK(!std::filesystem::exists(path), "missing user file: reading created it");
    return 0;
  }
  if (Session.UserRecordNumber < 0) {
    FUZZ_CHECK(error != 0, about + ": a negative record number was read");
    FUZZ_CHECK(Record() == before, about + ": a failed read changed the record");
  } else {
    FUZZ_CHECK(error == 0 && result == 0, about + ": read failed with error " + std::to_string(error));
    std::string expected(kUserRecordSize, '\0');
    if (offset < static_cast<std::int64_t>(file.size())) {
      const std::string held = file.substr(static_cast<std::size_t>(offset), kUserRecordSize);
      expected.replace(0, held.size(), held);
    }
    FUZZ_CHECK(Record() == expected, about + ": the record read is not the file's bytes");
  }
  FUZZ_CHECK(NoHandleOpen(path), about + ": a handle was left open");

  if (Session.UserRecordNumber < 0 || offset > kLargestWrite) return 0;
  for (int i = 0; i < kUserRecordSize; ++i) UserRecord[i] = static_cast<unsigned char>(fill + i * 13);
  const std::string written = Record();
  FUZZ_CHECK(ErrorOf([] { return WriteUserRecord(); }, result) == 0 && result == 0, about + ": write failed");
  const std::string after = fuzzing::ReadFile(path);
  const auto end = static_cast<std::size_t>(offset) + kUserRecordSize;
  FUZZ_CHECK(after.size() == std::max(file.size(), end),
             about + ": the file is " + std::to_string(after.size()) + " bytes after the write");
  const std::string head = file.substr(0, std::min(file.size(), static_cast<std::size_t>(offset)));
  FUZZ_CHECK(after.compare(0, head.size(), head) == 0, about + ": bytes before the record changed");
  FUZZ_CHECK(after.find_first_not_of('\0', head.size()) >= static_cast<std::size_t>(offset),
             about + ": the gap before the record is not zeros");
  FUZZ_CHECK(after.compare(static_cast<std::size_t>(offset), kUserRecordSize, written) == 0,
             about + ": the record was not written at its offset");
  if (file.size() > end)
    FUZZ_CHECK(after.compare(end, std::string::npos, file, end) == 0,
               about + ": bytes after the record changed");
  std::memset(UserRecord, 0, sizeof UserRecord);
  FUZZ_CHECK(ErrorOf([] { return ReadUserRecord(); }, result) == 0 && Record() == written,
             about + ": the record written does not read back");
  FUZZ_CHECK(NoHandleOpen(path), about + ": a handle was left open after the write");
  return 0;
}
