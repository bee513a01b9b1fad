// The door's configuration file (ReadDoorConfig) on the fake machine: a
// random file, named with or without leading blanks. Its first three lines
// (each ended by CR LF, LF or CR; a Ctrl-Z ends the file; a last line
// without an end counts) become the drop-file place, the free text and the
// BBS type exactly as written; a file of fewer than three lines is error
// 62; a missing file ends the start-up with the configuration status, the
// message on the screen and the reason in the log, and takes nothing.
//
// Input: a byte of choices (the file missing; blanks before the name),
// then the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/console.h"
#include "device/console_state.h"
#include "device/screen.h"
#include "fuzz/fuzzing.h"
#include "kit/doorlog.h"
#include "kit/errors.h"
#include "kit/session.h"
#include "kit/startup.h"
#include "platform/fake.h"

using namespace kit;

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::ResetKit();
  ResetDoorLog();
  fuzzing::EmptyScratchDirectory();
  fuzzing::Input in(data, size);
  const std::uint8_t choices = in.Byte();
  const bool missing = (choices & 1) != 0;
  const std::string file = in.Rest();
  const std::string& root = fuzzing::ScratchDirectory();
  const std::string log = root + "/VELM.LOG";
  fake::SetEnv("VELM_LOG", log);
  const std::string path = root + "/Velm.cfg";
  if (!missing) fuzzing::WriteFile(path, file);
  const std::string name = std::string(choices >> 1 & 7, ' ') + path;

  const std::string kUntouched = "(untouched)";
  Session.DoorSysDir = Session.ConfigLine2 = Session.BbsType = kUntouched;
  int error = 0;
  bool ended = false;
  try {
    ReadDoorConfig(name);
  } catch (const RunTimeError& e) {
    error = e.number();
  } catch (const SessionEnded&) {
    ended = true;
  }
  const std::vector<std::string> lines = fuzzing::PlainSplit(file);
  const std::string about = (missing ? std::string("missing file") : "a file of " + std::to_string(lines.size()) +
                                                                        " lines: " + fuzzing::Printable(file));
  if (missing) {
    FUZZ_CHECK(ended && error == 0, about + ": the start-up did not end");
    FUZZ_CHECK(StartUpFailureStatus() == kExitConfig, about + ": status " + std::to_string(StartUpFailureStatus()));
    FUZZ_CHECK(fuzzing::ReadFile(log).find("start-up failure: configuration file") != std::string::npos,
               about + ": the log says " + fuzzing::Printable(fuzzing::ReadFile(log)));
    bool shown = false;
    for (int row = 0; row < device::kScreenRows; ++row)
      shown = shown || device::RowText(device::LocalScreen(), row).find("Cannot find config file!") != std::string::npos;
    FUZZ_CHECK(shown, about + ": no message on the screen");
    FUZZ_CHECK(Session.DoorSysDir == kUntouched && Session.ConfigLine2 == kUntouched && Session.BbsType == kUntouched,
               about + ": fields were taken from no file");
    return 0;
  }
  FUZZ_CHECK(!ended, about + ": the start-up ended");
  if (lines.size() < 3) {
    FUZZ_CHECK(error == kErrInputPastEnd, about + ": error " + std::to_string(error) + ", not 62");
    return 0;
  }
  FUZZ_CHECK(error == 0, about + ": error " + std::to_string(error));
  FUZZ_CHECK(Session.DoorSysDir == lines[0], about + ": line 1 taken as " + fuzzing::Printable(Session.DoorSysDir));
  FUZZ_CHECK(Session.ConfigLine2 == lines[1], about + ": line 2 taken as " + fuzzing::Printable(Session.ConfigLine2));
  FUZZ_CHECK(Session.BbsType == lines[2], about + ": line 3 taken as " + fuzzing::Printable(Session.BbsType));
  FUZZ_CHECK(Session.LocalOnly, about + ": not a local session while starting");
  FUZZ_CHECK(StartUpFailureStatus() == 0, about + ": a start-up failure noted");
  return 0;
}
