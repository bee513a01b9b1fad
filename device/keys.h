// The key decoder of the local keyboard: bytes from the sysop's terminal
// to PC keyboard words (scan code * 256 + character byte). Pure: it sees
// the bytes waiting and says what the first key is.
#pragma once

#include <cstdint>

namespace device {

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

// Scan codes of the PC keyboard: the high byte of a keyboard word.
constexpr std::uint8_t kScanEscape = 0x01;
constexpr std::uint8_t kScanBackspace = 0x0E;
constexpr std::uint8_t kScanTab = 0x0F;
constexpr std::uint8_t kScanEnter = 0x1C;
constexpr std::uint8_t kScanF1 = 0x3B;
constexpr std::uint8_t kScanF2 = 0x3C;
constexpr std::uint8_t kScanF3 = 0x3D;
constexpr std::uint8_t kScanF4 = 0x3E;
constexpr std::uint8_t kScanF5 = 0x3F;
constexpr std::uint8_t kScanF6 = 0x40;
constexpr std::uint8_t kScanF7 = 0x41;
constexpr std::uint8_t kScanF8 = 0x42;
constexpr std::uint8_t kScanF9 = 0x43;
constexpr std::uint8_t kScanF10 = 0x44;
constexpr std::uint8_t kScanHome = 0x47;
constexpr std::uint8_t kScanUp = 0x48;
constexpr std::uint8_t kScanPgUp = 0x49;
constexpr std::uint8_t kScanLeft = 0x4B;
constexpr std::uint8_t kScanRight = 0x4D;
constexpr std::uint8_t kScanEnd = 0x4F;
constexpr std::uint8_t kScanDown = 0x50;
constexpr std::uint8_t kScanPgDn = 0x51;
constexpr std::uint8_t kScanInsert = 0x52;
constexpr std::uint8_t kScanDelete = 0x53;
constexpr std::uint8_t kScanCtrlF10 = 0x67;

// The keyboard word of a key: scan code * 256 + character byte.
constexpr std::uint16_t KeyWord(int scan, int character = 0) {
  return static_cast<std::uint16_t>(scan << 8 | character);
}

// Key codes as ReadKey, PeekInput and the kit's GetKey give them: the
// character byte, or kExtendedKey + the scan code of a key whose character
// byte is 0.
constexpr std::int16_t kExtendedKey = 256;
constexpr std::int16_t kKeyBackspace = 8;
constexpr std::int16_t kKeyCtrlK = 11;
constexpr std::int16_t kKeyEnter = 13;
constexpr std::int16_t kKeyCtrlX = 24;
constexpr std::int16_t kKeyEscape = 27;
constexpr std::int16_t kKeySpace = 32;
constexpr std::int16_t kKeyDelete = 127;  // DEL, which a chat takes as Backspace
constexpr std::int16_t kKeyF1 = kExtendedKey + kScanF1;
constexpr std::int16_t kKeyF5 = kExtendedKey + kScanF5;
constexpr std::int16_t kKeyF8 = kExtendedKey + kScanF8;
constexpr std::int16_t kKeyF10 = kExtendedKey + kScanF10;
constexpr std::int16_t kKeyCtrlF10 = kExtendedKey + kScanCtrlF10;
constexpr std::int16_t kKeyHome = kExtendedKey + kScanHome;
constexpr std::int16_t kKeyUp = kExtendedKey + kScanUp;
constexpr std::int16_t kKeyPgUp = kExtendedKey + kScanPgUp;
constexpr std::int16_t kKeyEnd = kExtendedKey + kScanEnd;
constexpr std::int16_t kKeyDown = kExtendedKey + kScanDown;
constexpr std::int16_t kKeyPgDn = kExtendedKey + kScanPgDn;

constexpr std::uint16_t kEscapeKeyWord = KeyWord(kScanEscape, kKeyEscape);  // 0x011B

// The first key of bytes[0..count); count is at least 1. A lone ESC is
// partial: whether it is the ESC key is a question of time.
DecodedKey DecodeKey(const unsigned char* bytes, int count);

}  // namespace device
