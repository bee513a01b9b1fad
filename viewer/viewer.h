// velmview: the once-a-day almanac question at log-on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace viewer {

struct ViewerCommand {
  std::string DoorSysDir;  // case kept, trailing blanks removed
  bool AlwaysAsk = false;  // "/A" given as a word of its own
};
ViewerCommand ParseViewerCommand(std::string_view line);

// The file's last-write date; month is -1 when it cannot be opened.
void FileDate(const std::string& name, std::int16_t& month, std::int16_t& day, std::int16_t& year);

// The whole flow, from start-up to one of the endings.
void RunViewer(const std::string& command_line);

}  // namespace viewer
