#include "device/keys.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "device/render.h"

namespace device {

namespace {

struct KeySequence {
  std::string_view bytes;
  std::uint16_t word;
};

// What xterm, VT and Linux-console terminals send for the keys that have a
// character byte of 0 on the PC. No entry is the start of another.
constexpr KeySequence kSequences[] = {
    {"\x1bOP", KeyWord(kScanF1)},     {"\x1b[11~", KeyWord(kScanF1)},  {"\x1b[[A", KeyWord(kScanF1)},
    {"\x1bOQ", KeyWord(kScanF2)},     {"\x1b[12~", KeyWord(kScanF2)},  {"\x1b[[B", KeyWord(kScanF2)},
    {"\x1bOR", KeyWord(kScanF3)},     {"\x1b[13~", KeyWord(kScanF3)},  {"\x1b[[C", KeyWord(kScanF3)},
    {"\x1bOS", KeyWord(kScanF4)},     {"\x1b[14~", KeyWord(kScanF4)},  {"\x1b[[D", KeyWord(kScanF4)},
    {"\x1b[15~", KeyWord(kScanF5)},   {"\x1b[[E", KeyWord(kScanF5)},
    {"\x1b[17~", KeyWord(kScanF6)},   {"\x1b[18~", KeyWord(kScanF7)},
    {"\x1b[19~", KeyWord(kScanF8)},   {"\x1b[20~", KeyWord(kScanF9)},
    {"\x1b[21~", KeyWord(kScanF10)},  {"\x1b[21;5~", KeyWord(kScanCtrlF10)},
    {"\x1b[H", KeyWord(kScanHome)},   {"\x1b[1~", KeyWord(kScanHome)},
    {"\x1bOH", KeyWord(kScanHome)},   {"\x1b[7~", KeyWord(kScanHome)},
    {"\x1b[F", KeyWord(kScanEnd)},    {"\x1b[4~", KeyWord(kScanEnd)},
    {"\x1bOF", KeyWord(kScanEnd)},    {"\x1b[8~", KeyWord(kScanEnd)},
    {"\x1b[5~", KeyWord(kScanPgUp)},  {"\x1b[6~", KeyWord(kScanPgDn)},
    {"\x1b[A", KeyWord(kScanUp)},     {"\x1bOA", KeyWord(kScanUp)},
    {"\x1b[B", KeyWord(kScanDown)},   {"\x1bOB", KeyWord(kScanDown)},
    {"\x1b[C", KeyWord(kScanRight)},  {"\x1bOC", KeyWord(kScanRight)},
    {"\x1b[D", KeyWord(kScanLeft)},   {"\x1bOD", KeyWord(kScanLeft)},
    {"\x1b[2~", KeyWord(kScanInsert)}, {"\x1b[3~", KeyWord(kScanDelete)},
};

constexpr bool PrefixFree() {
  for (const KeySequence& a : kSequences) {
    for (const KeySequence& b : kSequences) {
      if (&a != &b && a.bytes.size() <= b.bytes.size() && b.bytes.substr(0, a.bytes.size()) == a.bytes) {
        return false;
      }
    }
  }
  return true;
}
static_assert(PrefixFree(), "a key sequence must not begin another");

constexpr auto kSorted = [] {
  std::array<KeySequence, std::size(kSequences)> sorted{};
  std::copy(std::begin(kSequences), std::end(kSequences), sorted.begin());
  std::sort(sorted.begin(), sorted.end(),
            [](const KeySequence& a, const KeySequence& b) { return a.bytes < b.bytes; });
  return sorted;
}();

// An unknown sequence still unfinished after this many bytes is dropped.
constexpr int kMaxSequence = 16;

// The US keyboard: scan codes of the keys and their characters, unshifted
// and shifted.
struct KeyRow {
  std::uint8_t first_scan;
  std::string_view plain, shifted;
};
constexpr KeyRow kKeyRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
};

// Words of the control characters a terminal sends that are not Ctrl plus
// the letter of their code.
struct ControlKey {
  std::uint8_t byte;
  std::uint16_t word;
};
constexpr ControlKey kControlKeys[] = {
    {0x00, 0x0300},  // Ctrl-@: character byte 0
    {kKeyBackspace, KeyWord(kScanBackspace, kKeyBackspace)},
    {0x09, KeyWord(kScanTab, 0x09)},
    {0x0A, KeyWord(kScanEnter, kKeyEnter)},  // LF: Enter
    {kKeyEnter, KeyWord(kScanEnter, kKeyEnter)},
    {kKeyEscape, kEscapeKeyWord},
    {0x1C, 0x2B1C},  // Ctrl-backslash
    {0x1D, 0x1B1D},  // Ctrl-]
    {0x1E, 0x071E},  // Ctrl-^
    {0x1F, 0x0C1F},  // Ctrl-_
    {kKeyDelete, KeyWord(kScanBackspace, kKeyBackspace)},  // DEL from a terminal
};

constexpr std::array<std::uint16_t, 128> BuildAsciiWords() {
  std::array<std::uint16_t, 128> words{};
  std::array<std::uint8_t, 128> scan_of{};
  for (const KeyRow& row : kKeyRows) {
    for (std::size_t i = 0; i < row.plain.size(); ++i) {
      const auto scan = static_cast<std::uint8_t>(row.first_scan + i);
      const auto plain = static_cast<unsigned char>(row.plain[i]);
      const auto shifted = static_cast<unsigned char>(row.shifted[i]);
      words[plain] = static_cast<std::uint16_t>(scan << 8 | plain);
      words[shifted] = static_cast<std::uint16_t>(scan << 8 | shifted);
      scan_of[plain] = scan;
    }
  }
  for (int c = 1; c <= 26; ++c) {  // Ctrl-A .. Ctrl-Z: the letter's scan code
    words[c] = static_cast<std::uint16_t>(scan_of['a' + c - 1] << 8 | c);
  }
  for (const ControlKey& k : kControlKeys) words[k.byte] = k.word;
  return words;
}

constexpr std::array<std::uint16_t, 128> kAsciiWords = BuildAsciiWords();

DecodedKey Complete(int length, std::uint16_t word) { return {KeyDecode::kComplete, length, word}; }
DecodedKey Partial() { return {KeyDecode::kPartial, 0, 0}; }
DecodedKey Drop(int length) { return {KeyDecode::kNone, length, 0}; }

bool IsLetter(unsigned char b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

// An unknown ESC [ or ESC O sequence: parameter and intermediate bytes up
// to a final byte. A byte that cannot be in it ends it before that byte.
DecodedKey UnknownSequence(const unsigned char* bytes, int count) {
  int i = 2;
  if (bytes[1] == '[' && count > 2 && bytes[2] == '[') {  // Linux console: ESC [ [ x
    return count >= 4 ? Drop(4) : Partial();
  }
  for (; i < count && i < kMaxSequence; ++i) {
    const unsigned char b = bytes[i];
    if (b >= 0x40 && b <= 0x7E) return Drop(i + 1);
    if (b < 0x20 || b > 0x3F) return Drop(i);
  }
  return i < kMaxSequence ? Partial() : Drop(i);
}

DecodedKey EscapeKey(const unsigned char* bytes, int count) {
  if (count == 1) return Partial();
  // In the sorted table the key that begins the bytes is the last entry
  // not above them; a key that the bytes begin is the first entry not below.
  const std::string_view have(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
  const auto it = std::lower_bound(kSorted.begin(), kSorted.end(), have,
                                    [](const KeySequence& s, std::string_view h) { return s.bytes < h; });
  if (it != kSorted.end() && it->bytes.starts_with(have)) {
    if (it->bytes.size() == have.size()) return Complete(count, it->word);
    return Partial();
  }
  if (it != kSorted.begin() && have.starts_with((it - 1)->bytes)) {
    return Complete(static_cast<int>((it - 1)->bytes.size()), (it - 1)->word);
  }
  const unsigned char second = bytes[1];
  if (second == '[' || second == 'O') return UnknownSequence(bytes, count);
  if (IsLetter(second)) {  // Alt and a letter: the letter's scan code, character 0
    return Complete(2, static_cast<std::uint16_t>(kAsciiWords[second] & 0xFF00));
  }
  return Complete(1, kEscapeKeyWord);  // ESC, then another key
}

// A UTF-8 character: its CP437 byte with scan code 0, or dropped whole
// when CP437 has no such character. Malformed bytes are dropped one by one.
DecodedKey Utf8Key(const unsigned char* bytes, int count) {
  const unsigned char lead = bytes[0];
  int length = 0;
  char32_t code = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return Drop(1);
  }
  for (int i = 1; i < length; ++i) {
    if (i >= count) return Partial();
    const unsigned char b = bytes[i];
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return Drop(i);
    code = code << 6 | (b & 0x3F);
  }
  const int cp437 = Cp437FromUnicode(code);
  if (cp437 < 0) return Drop(length);
  return Complete(length, static_cast<std::uint16_t>(cp437));
}

}  // namespace

DecodedKey DecodeKey(const unsigned char* bytes, int count) {
  if (count <= 0) return Partial();
  const unsigned char first = bytes[0];
  if (first == kKeyEscape) return EscapeKey(bytes, count);
  if (first < 0x80) return Complete(1, kAsciiWords[first]);
  return Utf8Key(bytes, count);
}

}  // namespace device
