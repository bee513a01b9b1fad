/*
 * Runs byte strings through the key decoder and compares the result, the length taken and the
 * keyboard word. One table of cases drives a parameterized test, and its longer escape sequences
 * are used again, cut short at each point, to check that the decoder waits. Other tests go through
 * the letters and the printable characters, and push seeded random input through a loop that
 * removes the bytes taken, as a reader of a terminal would. The decoder keeps nothing between
 * calls, so the tests need no set-up and can run in any order.
 */
#include "device/keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

namespace {

using namespace device;

// The length comes from the string and not from a terminator, so a zero byte in random input gets
// through. The cast matters for bytes from 0x80 up, which the decoder compares as unsigned values.
DecodedKey Decode(const std::string& bytes) {
  return DecodeKey(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}

struct KeyCase {
  // Also becomes the test's name, so names must still differ once their punctuation is turned into
  // underscores.
  const char* name;
  std::string bytes;
  KeyDecode result;
  int length;  // complete or none
  std::uint16_t word;
};

constexpr KeyDecode kKey = KeyDecode::kComplete;
constexpr KeyDecode kWait = KeyDecode::kPartial;
constexpr KeyDecode kDrop = KeyDecode::kNone;

// A word is the scan code times 256 plus the character: z is the second key of the row that starts
// at 0x2B, so 0x2C7A. The length counts the bytes of the first key, not of the input, which is why
// some rows carry a trailing x or y. For waiting rows the length and word are placeholders and are
// not compared. The Alt-A literal is split in two because a hex escape would take the a as another
// digit.
const KeyCase kKeyCases[] = {
    {"a", "a", kKey, 1, 0x1E61},
    {"A", "A", kKey, 1, 0x1E41},
    {"z", "z", kKey, 1, 0x2C7A},
    {"digit 1", "1", kKey, 1, 0x0231},
    {"digit 0", "0", kKey, 1, 0x0B30},
    {"exclamation", "!", kKey, 1, 0x0221},
    {"slash", "/", kKey, 1, 0x352F},
    {"question mark", "?", kKey, 1, 0x353F},
    {"space", " ", kKey, 1, 0x3920},
    {"tilde", "~", kKey, 1, 0x297E},
    {"Enter as CR", "\r", kKey, 1, KeyWord(kScanEnter, kKeyEnter)},
    {"Enter as LF", "\n", kKey, 1, KeyWord(kScanEnter, kKeyEnter)},
    {"Backspace", "\b", kKey, 1, KeyWord(kScanBackspace, kKeyBackspace)},
    {"DEL is Backspace", "\x7f", kKey, 1, KeyWord(kScanBackspace, kKeyBackspace)},
    {"Tab", "\t", kKey, 1, KeyWord(kScanTab, 0x09)},
    {"Ctrl-A", "\x01", kKey, 1, 0x1E01},
    {"Ctrl-K", "\x0b", kKey, 1, 0x250B},
    {"Ctrl-X", "\x18", kKey, 1, 0x2D18},
    {"Ctrl-Z", "\x1a", kKey, 1, 0x2C1A},
    {"Ctrl-C", "\x03", kKey, 1, 0x2E03},
    {"F1 SS3", "\x1bOP", kKey, 3, KeyWord(kScanF1)},
    {"F2 SS3", "\x1bOQ", kKey, 3, KeyWord(kScanF2)},
    {"F3 SS3", "\x1bOR", kKey, 3, KeyWord(kScanF3)},
    {"F4 SS3", "\x1bOS", kKey, 3, KeyWord(kScanF4)},
    {"F1 CSI", "\x1b[11~", kKey, 5, KeyWord(kScanF1)},
    {"F2 CSI", "\x1b[12~", kKey, 5, KeyWord(kScanF2)},
    {"F3 CSI", "\x1b[13~", kKey, 5, KeyWord(kScanF3)},
    {"F4 CSI", "\x1b[14~", kKey, 5, KeyWord(kScanF4)},
    {"F5", "\x1b[15~", kKey, 5, KeyWord(kScanF5)},
    {"F6", "\x1b[17~", kKey, 5, KeyWord(kScanF6)},
    {"F7", "\x1b[18~", kKey, 5, KeyWord(kScanF7)},
    {"F8", "\x1b[19~", kKey, 5, KeyWord(kScanF8)},
    {"F9", "\x1b[20~", kKey, 5, KeyWord(kScanF9)},
    {"F10", "\x1b[21~", kKey, 5, KeyWord(kScanF10)},
    {"Ctrl-F10", "\x1b[21;5~", kKey, 7, KeyWord(kScanCtrlF10)},
    {"Home CSI H", "\x1b[H", kKey, 3, KeyWord(kScanHome)},
    {"Home CSI 1~", "\x1b[1~", kKey, 4, KeyWord(kScanHome)},
    {"Home SS3", "\x1bOH", kKey, 3, KeyWord(kScanHome)},
    {"End CSI F", "\x1b[F", kKey, 3, KeyWord(kScanEnd)},
    {"End CSI 4~", "\x1b[4~", kKey, 4, KeyWord(kScanEnd)},
    {"End SS3", "\x1bOF", kKey, 3, KeyWord(kScanEnd)},
    {"PgUp", "\x1b[5~", kKey, 4, KeyWord(kScanPgUp)},
    {"PgDn", "\x1b[6~", kKey, 4, KeyWord(kScanPgDn)},
    {"Up CSI", "\x1b[A", kKey, 3, KeyWord(kScanUp)},
    {"Up SS3", "\x1bOA", kKey, 3, KeyWord(kScanUp)},
    {"Down CSI", "\x1b[B", kKey, 3, KeyWord(kScanDown)},
    {"Down SS3", "\x1bOB", kKey, 3, KeyWord(kScanDown)},
    {"key followed by more", "\x1b[Ax", kKey, 3, KeyWord(kScanUp)},
    {"Alt-A", "\x1b" "a", kKey, 2, 0x1E00},
    {"ESC ESC is one ESC key first", "\x1b\x1b", kKey, 1, kEscapeKeyWord},
    {"ESC then Enter", "\x1b\r", kKey, 1, kEscapeKeyWord},
    {"lone ESC waits", "\x1b", kWait, 0, 0},
    {"ESC [ waits", "\x1b[", kWait, 0, 0},
    {"ESC [ 1 waits", "\x1b[1", kWait, 0, 0},
    {"ESC [ 21 ; 5 waits", "\x1b[21;5", kWait, 0, 0},
    {"ESC O waits", "\x1bO", kWait, 0, 0},
    {"unknown CSI still open waits", "\x1b[99", kWait, 0, 0},
    {"UTF-8 lead waits", "\xc3", kWait, 0, 0},
    {"UTF-8 three bytes, two there, waits", "\xe2\x96", kWait, 0, 0},
    {"unknown CSI dropped whole", "\x1b[99~x", kDrop, 5, 0},
    {"unknown CSI with parameters dropped whole", "\x1b[1;2;3Xy", kDrop, 8, 0},
    {"modified arrow dropped whole", "\x1b[1;5A", kDrop, 6, 0},
    {"unknown SS3 dropped whole", "\x1bOz", kDrop, 3, 0},
    {"private CSI dropped whole", "\x1b[?1;2c", kDrop, 7, 0},
    {"CSI cut by a new ESC dropped before it", "\x1b[1\x1b[A", kDrop, 3, 0},
    {"Linux console key not known dropped", "\x1b[[Z", kDrop, 4, 0},
    {"e acute to CP437", "\xc3\xa9", kKey, 2, 0x0082},
    {"u umlaut to CP437", "\xc3\xbc", kKey, 2, 0x0081},
    {"light shade to CP437", "\xe2\x96\x91", kKey, 3, 0x00B0},
    {"euro sign has no CP437 byte", "\xe2\x82\xac", kDrop, 3, 0},
    {"emoji has no CP437 byte", "\xf0\x9f\x98\x80", kDrop, 4, 0},
    {"stray continuation byte", "\x80", kDrop, 1, 0},
    {"invalid lead byte", "\xff", kDrop, 1, 0},
    {"overlong form", "\xc0\xaf", kDrop, 1, 0},
    {"lead without continuation", "\xc3(", kDrop, 1, 0},
    {"surrogate half", "\xed\xa0\x80", kDrop, 1, 0},
};

class KeyTableTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTableTest, Decodes) {
  const KeyCase& c = GetParam();
  const DecodedKey k = Decode(c.bytes);
  // Stops here on a mismatch, since the checks below are chosen by the expected result and would
  // only add noise.
  ASSERT_EQ(k.result, c.result);
  if (c.result != KeyDecode::kPartial) {
    EXPECT_EQ(k.length, c.length);
  }
  if (c.result == KeyDecode::kComplete) {
    EXPECT_EQ(k.word, c.word) << std::hex << k.word;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTableTest, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& row) {
                           std::string name;
                           for (const char* p = row.param.name; *p != '\0'; ++p) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter name, so "F1 SS3" becomes F1_SS3. The cast keeps isalnum
                             // defined for negative char values.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// Every key sequence of the table waits while cut short and is the key
// once whole: keys split across reads come out right.
TEST(KeyDecoderTest, EveryCutOfASequenceWaits) {
  for (const KeyCase& c : kKeyCases) {
    // Leaves out plain characters, the ESC rows of length 1 and Alt-A of length 2, which are not
    // in the decoder's sequence table.
    if (c.result != KeyDecode::kComplete || c.bytes[0] != '\x1b' || c.length < 3) continue;
    SCOPED_TRACE(c.name);
    // Runs to the key's length, not the input's: the row with a trailing x has four bytes but is
    // cut at 1 and 2 only, as three bytes already make the key.
    for (int cut = 1; cut < c.length; ++cut) {
      EXPECT_EQ(Decode(c.bytes.substr(0, static_cast<std::size_t>(cut))).result, KeyDecode::kPartial)
          << "cut at " << cut;
    }
  }
}

TEST(KeyDecoderTest, LettersShareScanCodeAcrossCase) {
  for (char c = 'a'; c <= 'z'; ++c) {
    SCOPED_TRACE(std::string(1, c));
    const DecodedKey lower = Decode(std::string(1, c));
    // ASCII distances: a is 97, A is 97 - 32 = 65 and Ctrl-A is 97 - 96 = 1.
    const DecodedKey upper = Decode(std::string(1, static_cast<char>(c - 32)));
    const DecodedKey ctrl = Decode(std::string(1, static_cast<char>(c - 96)));
    EXPECT_EQ(lower.word & 0xFF, c);
    EXPECT_EQ(upper.word >> 8, lower.word >> 8);
    EXPECT_NE(lower.word >> 8, 0);
    // Codes 8, 9, 10 and 13 are set from the decoder's control key table after its Ctrl loop, so
    // they carry the scan code of their own key and not the letter's.
    if (c != 'h' && c != 'i' && c != 'j' && c != 'm') {  // BS, Tab, LF and CR keys
      EXPECT_EQ(ctrl.word, (lower.word & 0xFF00) | (c - 96));
    }
  }
}

TEST(KeyDecoderTest, EveryPrintableCharacterHasItsByteAndAScanCode) {
  // Stops before 0x7F, because DEL decodes to the Backspace word, whose character byte is 8.
  for (int c = 0x20; c < 0x7F; ++c) {
    SCOPED_TRACE(c);
    const DecodedKey k = Decode(std::string(1, static_cast<char>(c)));
    ASSERT_EQ(k.result, KeyDecode::kComplete);
    EXPECT_EQ(k.word & 0xFF, c);
    // A character missing from the decoder's keyboard rows would keep the word 0 and fail here.
    EXPECT_NE(k.word >> 8, 0);
  }
}

// Random input decoded the way the console does it: every answer takes
// bytes that are there, a wait only happens on a short unfinished start,
// and the whole input is used up.
TEST(KeyDecoderTest, RandomBytesAlwaysMakeProgress) {
  // The fixed seed makes a failing round repeatable; the generator's output is set by the C++
  // standard, and plain remainders are used in place of distributions, whose results may differ
  // between libraries.
  std::mt19937 rng(20260101);
  // Starts and parts of sequences, mixed in about one time in three, since evenly random bytes
  // would seldom put a bracket after an ESC.
  const std::string pieces[] = {"\x1b", "\x1b[", "\x1bO", "[", "~", ";", "1", "5", "A", "\xc3", "\xe2"};
  for (int round = 0; round < 200; ++round) {
    std::string input;
    const int size = static_cast<int>(rng() % 300);
    while (static_cast<int>(input.size()) < size) {
      if (rng() % 3 == 0) {
        input += pieces[rng() % std::size(pieces)];
      } else {
        input.push_back(static_cast<char>(rng() % 256));
      }
    }
    std::size_t pos = 0;
    while (pos < input.size()) {
      const DecodedKey k = Decode(input.substr(pos));
      const std::size_t left = input.size() - pos;
      if (k.result == KeyDecode::kPartial) {
        // The decoder gives up on an unknown sequence at 16 bytes, so at most 15 can be left
        // waiting. A change of kMaxSequence must be carried over to this number.
        ASSERT_LT(left, 16U) << "round " << round << " at " << pos;
        break;
      }
      // A length of 0 would leave the position where it is and the loop would not end.
      ASSERT_GE(k.length, 1);
      ASSERT_LE(static_cast<std::size_t>(k.length), left);
      pos += static_cast<std::size_t>(k.length);
    }
  }
}

TEST(KeyDecoderTest, LongUnfinishedSequenceIsDroppedNotWaitedFor) {
  // 42 bytes with no final byte: the decoder's scan stops at index 16 and drops 16 bytes.
  const DecodedKey k = Decode("\x1b[" + std::string(40, '1'));
  EXPECT_EQ(k.result, KeyDecode::kNone);
  // Asks only that more than the two opening bytes go, so this test does not depend on the exact
  // limit.
  EXPECT_GE(k.length, 3);
}

}  // namespace
