// The key decoder of the local keyboard: bytes from the sysop's terminal
// to PC keyboard words (scan code * 256 + character byte). Pure: it sees
// the bytes waiting and says what the first key is.
#pragma once

#include <cstdint>

enum class KeyDecode : std::uint8_t {
  kComplete,  // a key: its word, and length bytes taken
  kPartial,   // the start of a sequence: wait for more bytes
  kNone,      // not a key: length bytes to drop (an unknown sequence whole)
};

struct DecodedKey {
  KeyDecode result = KeyDecode::kNone;
  int length = 0;
  std::uint16_t word = 0;
};

constexpr std::uint16_t kEscapeKeyWord = 0x011B;

// The first key of bytes[0..count); count is at least 1. A lone ESC is
// partial: whether it is the ESC key is a question of time.
DecodedKey DecodeKey(const unsigned char* bytes, int count);
