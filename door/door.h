// velmdoor: the interactive almanac door.
#pragma once

#include <string>
#include <string_view>

namespace door {

// The number at the start of a text: leading blanks skipped, an optional
// sign, digits and one decimal point; 0 when there is none.
double LeadingNumber(std::string_view text);

// Whether a command input is a date MM/DD that the door accepts: each
// field two digits or a blank and a digit, month 1-12, day 1-31.
bool IsDateInput(std::string_view input);

// The whole flow, from start-up to one of the endings.
void RunDoor(const std::string& command_line);

}  // namespace door
