// Numbers as text and text as numbers, the one way both are done.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace platform {

// A number as decimal digits, with a sign when negative and no leading blank.
inline std::string NumberText(std::int32_t value) { return std::to_string(value); }

// Reads a number out of text: blanks skipped, digits read up to the first
// character that is neither; no digits give 0 ("07" 7, "0704" 704). A
// longer digit string than the type holds stays at the largest value.
inline std::int32_t ReadNumber(std::string_view text) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int32_t value = 0;
  for (char c : text) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

}  // namespace platform
