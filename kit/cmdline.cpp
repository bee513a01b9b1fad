/*
 * Joins the program's arguments into one line and hands it to the session, unless an argument asks
 * for the usage, which is printed without starting a session.
 */
#include "kit/cmdline.h"

#include <string_view>

#include "kit/doorlog.h"
#include "kit/errors.h"
#include "platform/platform.h"

namespace kit {

// Argument boundaries are lost: "a" and "b c" give "a b c".
std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h" || a == "-?" || a == "/?") return true;
  }
  return false;
}

int RunProgram(int argc, char** argv, std::string_view name, std::string_view usage,
               void (*body)(const std::string& command_line)) {
  if (AsksForHelp(argc, argv)) {
    platform::WriteStandardOutput(usage);
    return 0;
  }
  SetProgramName(name);
  return RunSession(body, CommandLine(argc, argv));
}

}  // namespace kit
