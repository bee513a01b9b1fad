// The command line that the BBS gave a program.
#pragma once

#include <string>

namespace kit {

// The program's arguments joined with single blanks, as one line.
std::string CommandLine(int argc, char** argv);

// True when an argument asks for the usage (--help, -h, -?, /?).
bool AsksForHelp(int argc, char** argv);

}  // namespace kit
