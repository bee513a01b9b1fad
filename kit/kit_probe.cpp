// A small program driven by the session kit alone, for end-to-end tests
// and measurements: start-up from its configuration file, then a prompt
// that echoes what the caller typed, until Q.
#include <string>

#include "kit/cmdline.h"
#include "kit/doorcore.h"
#include "kit/doorlog.h"
#include "kit/errors.h"
#include "kit/limits.h"
#include "kit/startup.h"
#include "platform/platform.h"

namespace kit {

namespace {

void Probe(const std::string& command_line) {
  ReadDoorConfig(command_line);
  StartDoorSession();
  platform::CloseAllFiles();
  for (;;) {
    PrintTimeLeft();
    PrintText("Probe: ");
    std::string buffer(400, ' ');
    InputLine(buffer);
    if (buffer == "Q") LeaveDoor();
    PrintText("You typed: " + buffer, kit::Bell::kSilent, kit::LineEnd::kNewLine);
  }
}

}  // namespace

}  // namespace kit

int main(int argc, char** argv) {
  kit::SetProgramName("kit_probe");
  return kit::RunSession(kit::Probe, kit::CommandLine(argc, argv));
}
