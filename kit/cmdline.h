// The command line that the BBS gave a program.
#pragma once

#include <string>

// The program's arguments joined with single blanks, as one line.
std::string CommandLine(int argc, char** argv);
