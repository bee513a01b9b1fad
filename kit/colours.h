// The colour sequences of the door's own texts (bright foregrounds on the
// default background), sent through SendAnsi to callers with ANSI only.
#pragma once

namespace kit {

constexpr const char* kRed = "\x1b[0;1;31m";      // alerts, time left, answers to choose
constexpr const char* kGreen = "\x1b[0;1;32m";    // prompt names, the sysop's chat
constexpr const char* kYellow = "\x1b[0;1;33m";   // ordinary text
constexpr const char* kMagenta = "\x1b[0;1;35m";  // progress while a listing is built
constexpr const char* kCyan = "\x1b[0;1;36m";     // the chat greeting
constexpr const char* kWhite = "\x1b[0;1;37m";    // the caller's typing, the exit line

}  // namespace kit
