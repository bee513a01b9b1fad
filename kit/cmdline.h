// The command line that the BBS gave a program.
#pragma once

#include <string>
#include <string_view>

namespace kit {

// The program's arguments joined with single blanks, as one line.
std::string CommandLine(int argc, char** argv);

// True when an argument asks for the usage (--help, -h, -?, /?).
bool AsksForHelp(int argc, char** argv);

// A program's main: the usage when asked for (status 0), else the session
// of the named program, run by RunSession; returns the exit status.
int RunProgram(int argc, char** argv, std::string_view name, std::string_view usage,
               void (*body)(const std::string& command_line));

}  // namespace kit
