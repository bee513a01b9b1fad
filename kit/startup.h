// Session start-up: the door's configuration file, DOOR.SYS, the port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// Reads the three-line configuration file; ends the program when it is missing.
void ReadDoorConfig(const std::string& file_name);
// The lines of an open drop file as the start-up reads them (the first 52,
// without their ends), and whether a drop file's name makes it DOOR32.SYS.
std::vector<std::string> ReadDropFileLines(int handle);
bool IsDoor32Name(const std::string& name);
std::int16_t ReadDoorSys();  // 0 read; 1 DOOR.SYS cannot be opened
void StartDoorSession();     // returns only when the session is ready

}  // namespace kit
