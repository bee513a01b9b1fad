// The session clock, the time limit and the four endings. The endings never
// return: they do their work and unwind to the program's main.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

std::int64_t ReadClock();  // whole seconds since 1970 of the local clock
std::string TimeOfDay();   // HH:MM:SS now
void WaitSeconds(std::int16_t n);
void CheckTimeLeft();  // minutes left, the 5-minute warning, the end of time
// A credit period (the shell, a chat) is time that the caller's limit does not count.
enum class Credit { kBegin, kEnd };
void TimeCredit(Credit mode);

[[noreturn]] void LeaveDoor();     // exit line, 1-second pause, end
[[noreturn]] void CarrierLost();   // "Lost Carrier!" locally, end (after device::LineDropped)
[[noreturn]] void CloseAndExit();  // quiet end
[[noreturn]] void FatalErrorExit(int number);

}  // namespace kit
