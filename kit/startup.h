// Session start-up: the door's configuration file, DOOR.SYS, the port.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// Reads the three-line configuration file; ends the program when it is missing.
void ReadDoorConfig(const std::string& file_name);
std::int16_t ReadDoorSys();  // 0 read; 1 DOOR.SYS cannot be opened
void StartDoorSession();     // returns only when the session is ready

}  // namespace kit
