// A small program for measuring the file display in a real process:
// start-up from its configuration file, then ShowFile of one file between
// two markers on the caller's line, then the quiet ending.
// Command line: the configuration file and the file to show.
#include <string>

#include "device/serial.h"
#include "device/serial_internal.h"
#include "kit/cmdline.h"
#include "kit/errors.h"
#include "kit/limits.h"
#include "kit/session.h"
#include "kit/showfile.h"
#include "kit/startup.h"
#include "platform/platform.h"

namespace kit {

namespace {

constexpr const char* kBeginMarker = "\x02SHOWFILE-BEGIN\x02";
constexpr const char* kEndMarker = "\x02SHOWFILE-END\x02";

// The marker goes out now, not with the next batch of the line.
void SendMarker(const char* marker) {
  if (Session.LocalOnly != 0) return;
  device::PortSendText(marker);
  device::SerialDrainLine();  // a drain writes what is pending first
}

void Probe(const std::string& command_line) {
  const std::size_t blank = command_line.find(' ');
  ReadDoorConfig(command_line.substr(0, blank));
  StartDoorSession();
  platform::CloseAllFiles();
  const std::string file = blank == std::string::npos ? "" : command_line.substr(blank + 1);
  SendMarker(kBeginMarker);
  ShowFile(file);
  SendMarker(kEndMarker);
  CloseAndExit();
}

}  // namespace

}  // namespace kit

int main(int argc, char** argv) {
  return kit::RunSession(kit::Probe, kit::CommandLine(argc, argv));
}
