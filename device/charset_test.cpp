/*
 * Checks the two stream converters, CP437 out to UTF-8 and UTF-8 in to CP437, against tables of
 * cases, random streams and each other. Tables go through ExpectEverySplit, which cuts the input
 * in many ways and wants the same output, so whatever the converters carry from chunk to chunk is
 * tested with the mapping. Random streams compare the encoder with the local ANSI interpreter and
 * pass its output to an independent UTF-8 check. The round trips at the end feed the encoder's
 * output to the decoder.
 */
#include "device/charset.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "device/ansi.h"
#include "device/render.h"
#include "device/screen.h"

namespace {

using namespace device;
using namespace std::string_view_literals;

// One encoder serves all the pieces, so a sequence opened in one piece goes on in the next. The
// output gathers in one string because EncodeUtf8 appends.
std::string EncodePieces(const std::vector<std::string_view>& pieces) {
  Utf8Encoder encoder;
  std::string out;
  for (std::string_view piece : pieces) EncodeUtf8(encoder, piece, out);
  return out;
}

// The decoder's counterpart: the state and the bits gathered so far outlive each piece. A
// character still unfinished after the last piece leaves nothing in the result.
std::string DecodePieces(const std::vector<std::string_view>& pieces) {
  Utf8Decoder decoder;
  std::string out;
  for (std::string_view piece : pieces) DecodeUtf8(decoder, piece, out);
  return out;
}

// A fresh encoder on each call, so nothing carries over from one call to another; a test of
// continuation needs EncodePieces or an encoder of its own.
std::string Encode(std::string_view text) { return EncodePieces({text}); }
std::string Decode(std::string_view bytes) { return DecodePieces({bytes}); }

// Feeds bytes whole, split at every place, at every pair of places (short
// input), and byte by byte: the output is always the same.
void ExpectEverySplit(std::string_view in, std::string_view expected,
                      std::string (*convert)(const std::vector<std::string_view>&)) {
  EXPECT_EQ(convert({in}), expected);
  // Both ends are included, so an empty first or last chunk must change nothing.
  for (std::size_t i = 0; i <= in.size(); ++i) {
    SCOPED_TRACE("split at " + std::to_string(i));
    // The assertion leaves only this function at the first bad split; a caller's loop goes on with
    // its next case.
    ASSERT_EQ(convert({in.substr(0, i), in.substr(i)}), expected);
  }
  // Pairs grow with the square of the length: 64 bytes already make 65 * 66 / 2 = 2145
  // conversions. With j starting at i, the middle chunk may be empty too.
  if (in.size() <= 64) {
    for (std::size_t i = 0; i <= in.size(); ++i) {
      for (std::size_t j = i; j <= in.size(); ++j) {
        SCOPED_TRACE("split at " + std::to_string(i) + " and " + std::to_string(j));
        ASSERT_EQ(convert({in.substr(0, i), in.substr(i, j - i), in.substr(j)}), expected);
      }
    }
  }
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < in.size(); ++i) bytes.push_back(in.substr(i, 1));
  EXPECT_EQ(convert(bytes), expected) << "byte by byte";
}

// The sv literals give in and out their full length, so a NUL inside a case counts as a byte
// instead of ending it.
struct ConvertCase {
  const char* name;
  std::string_view in;
  std::string_view out;
};

// A case with a dropped sequence shows what is swallowed: in ESC [ 1 C4h ; 2 m 01h, the C4h
// becomes CAN, the bytes ; 2 m vanish, and 01h is text again and goes out as its picture. Literals
// such as "\x1b" "7" are in two parts because a hex escape would take the digit as its own.
const ConvertCase kEncodeCases[] = {
    {"ASCII as it is", "Hello, world! ~{}"sv, "Hello, world! ~{}"sv},
    {"teletype controls stay", "a\r\nb\bc\td\a"sv, "a\r\nb\bc\td\a"sv},
    {"FF stays the plain clear-screen", "\f"sv, "\f"sv},
    {"box characters", "\xC9\xCD\xBB\xBA\xC8\xCD\xBC"sv, "\u2554\u2550\u2557\u2551\u255A\u2550\u255D"sv},
    {"single lines and blocks", "\xDA\xC4\xBF\xB3\xB0\xB1\xB2\xDB"sv,
     "\u250C\u2500\u2510\u2502\u2591\u2592\u2593\u2588"sv},
    {"accented letters", "\x80\x81\x82\x9A\xA4"sv, "\u00C7\u00FC\u00E9\u00DC\u00F1"sv},
    {"Greek and signs", "\xE0\xE1\xE3\xF1\xF8\xFD"sv, "\u03B1\u00DF\u03C0\u00B1\u00B0\u00B2"sv},
    {"FFh the no-break space", "\xFF"sv, "\u00A0"sv},
    {"control pictures", "\x01\x02\x03\x04\x05\x06"sv, "\u263A\u263B\u2665\u2666\u2663\u2660"sv},
    {"more control pictures", "\x0B\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17"sv,
     "\u2642\u266B\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8"sv},
    {"CAN and SUB outside a sequence are arrows", "\x18\x19\x1A"sv, "\u2191\u2193\u2192"sv},
    {"pictures 1Ch-1Fh", "\x1C\x1D\x1E\x1F"sv, "\u221F\u2194\u25B2\u25BC"sv},
    {"DEL the house", "\x7F"sv, "\u2302"sv},
    {"NUL a blank", "a\x00" "b"sv, "a b"sv},
    {"colour sequence", "\x1b[0;1;33mHi\x1b[0m"sv, "\x1b[0;1;33mHi\x1b[0m"sv},
    {"clear, erase, moves", "\x1b[2J\x1b[K\x1b[10;20H\x1b[5C\x1b[s\x1b[u"sv,
     "\x1b[2J\x1b[K\x1b[10;20H\x1b[5C\x1b[s\x1b[u"sv},
    {"private sequence passes", "\x1b[?25l"sv, "\x1b[?25l"sv},
    {"sequence with intermediate", "\x1b[1 q"sv, "\x1b[1 q"sv},
    {"two-byte sequences", "\x1b" "7\x1b" "8\x1b" "c"sv, "\x1b" "7\x1b" "8\x1b" "c"sv},
    {"character set selection", "\x1b(B"sv, "\x1b(B"sv},
    {"box bytes right after a sequence", "\x1b[1m\xC4\x1b[m\x01"sv, "\x1b[1m\u2500\x1b[m\u263A"sv},
    {"digits after a sequence are text", "\x1b[1m12"sv, "\x1b[1m12"sv},
    {"ESC ESC starts again", "\x1b\x1b[1m\x01"sv, "\x1b\x1b[1m\u263A"sv},
    {"ESC at the end waits for the rest", "a\x1b"sv, "a\x1b"sv},
    {"CR LF inside a sequence act", "\x1b[1\r\nm\x01"sv, "\x1b[1\r\nm\u263A"sv},
    {"other controls inside do nothing", "\x1b[1\x01\x0C\x19\x1Fm"sv, "\x1b[1m"sv},
    {"CAN inside ends it", "\x1b[1\x18\x01"sv, "\x1b[1\x18\u263A"sv},
    {"SUB inside ends it", "\x1b[1\x1A\x01"sv, "\x1b[1\x1A\u263A"sv},
    {"CAN after ESC", "\x1b\x18\x01"sv, "\x1b\x18\u263A"sv},
    {"high byte in a sequence: dropped to its end", "\x1b[1\xC4;2m\x01"sv, "\x1b[1\x18\u263A"sv},
    {"DEL in a sequence: dropped to its end", "\x1b[1\x7Fm\x01"sv, "\x1b[1\x18\u263A"sv},
    {"dropped sequence: teletype controls act", "\x1b[\xC4\r\n5m"sv, "\x1b[\x18\r\n"sv},
    {"dropped sequence: ESC starts another", "\x1b[\xC4\x1b[1m\xC4"sv, "\x1b[\x18\x1b[1m\u2500"sv},
    {"dropped sequence: CAN ends it quietly", "\x1b[\xC4\x18\x01"sv, "\x1b[\x18\u263A"sv},
    {"high byte after ESC ends it", "\x1b\xC4\x01"sv, "\x1b\x18\u263A"sv},
    {"high byte after an intermediate", "\x1b(\xC4\x01"sv, "\x1b(\x18\u263A"sv},
};

TEST(Utf8EncoderTest, Cases) {
  for (const ConvertCase& c : kEncodeCases) {
    SCOPED_TRACE(c.name);
    ExpectEverySplit(c.in, c.out, EncodePieces);
  }
}

TEST(Utf8EncoderTest, EndlessSequenceIsGivenUpWhereTheInterpreterGivesItUp) {
  // ESC [ and parameter bytes up to the interpreter's limit pass; the byte
  // past it is dropped with a CAN, and what follows is text again.
  const std::string sequence = "\x1b[" + std::string(kAnsiMaxSequence - 2, '1');
  // ESC and [ count towards the limit, hence the 2 taken off above: the sequence is exactly
  // kAnsiMaxSequence bytes long and passes whole.
  const std::string expected = sequence + "\x18" + "\u263A";
  EXPECT_EQ(Encode(sequence + "1\x01"), expected);
  // Cut right at the limit: the count of sequence bytes has to survive between calls, or the extra
  // 1 would pass as one more parameter.
  EXPECT_EQ(EncodePieces({sequence, "1", "\x01"}), expected);
  // The interpreter: the same bytes leave it in text, where 01h is a cell.
  TextScreen screen;
  ResetScreen(screen);
  AnsiState state;
  ResetAnsi(state);
  AnsiText(screen, state, sequence + "1\x01");
  // The first cell holds 01h, so the byte that broke the limit was not drawn either.
  EXPECT_EQ(screen.cells[0][0].character, 0x01);
}

// Text bytes after random streams of sequence pieces: the encoder sends
// 01h as its picture exactly where the interpreter puts it on the screen.
TEST(Utf8EncoderTest, TextAndSequencesPartWhereTheInterpreterPartsThem) {
  // The fixed seed makes a failing round come back on every run, so the round number is enough to
  // find it.
  std::mt19937 rng(437);
  // The pieces are chosen to open, extend, finish, cancel and spoil sequences; plain random bytes
  // would seldom get that far.
  const std::string_view pieces[] = {"\x1b"sv, "["sv,   "1"sv,    ";"sv,    "m"sv, "?"sv,
                                     " "sv,    "("sv,   "\xC4"sv, "\x7F"sv, "\x18"sv,
                                     "\x1A"sv, "\r"sv,  "\x0C"sv, "A"sv,    ":"sv, "\x00"sv};
  for (int round = 0; round < 3000; ++round) {
    std::string stream;
    const int length = static_cast<int>(rng() % 12);
    for (int i = 0; i < length; ++i) stream += pieces[rng() % std::size(pieces)];
    TextScreen screen;
    ResetScreen(screen);
    AnsiState state;
    ResetAnsi(state);
    AnsiText(screen, state, stream);
    // The copy is taken before the probe byte 01h: if the interpreter shows it, the cursor moves;
    // inside a sequence it leaves the cursor where it was.
    const TextScreen before = screen;
    AnsiText(screen, state, "\x01");
    const bool shown_locally = screen.row != before.row || screen.column != before.column;
    Utf8Encoder encoder;
    std::string out;
    EncodeUtf8(encoder, stream, out);
    // EncodeUtf8 appends, so what lies past this size is the answer to the probe alone. The same
    // encoder is used again, as its state after the stream is what is being tested.
    const std::size_t size = out.size();
    EncodeUtf8(encoder, "\x01", out);
    const bool sent_as_picture = out.substr(size) == "\u263A";
    ASSERT_EQ(sent_as_picture, shown_locally) << "round " << round;
    if (!sent_as_picture) {
      // Inside a sequence the probe must send nothing at all, neither the raw control byte nor a
      // CAN.
      ASSERT_EQ(out.size(), size) << "round " << round;
    }
  }
}

// Well-formed UTF-8 by the book: no overlong forms, no surrogates, nothing
// past U+10FFFF, nothing cut off.
bool WellFormed(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    int tail = 0;
    // least is the smallest code that needs this many bytes. C0h AFh decodes to 2Fh, below 80h,
    // and so is refused as overlong.
    char32_t code = 0, least = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC0 && b < 0xE0) {
      tail = 1, code = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b < 0xF0) {
      tail = 2, code = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b < 0xF8) {
      tail = 3, code = b & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // The last tail byte must lie inside the text: a three-byte lead at 0 needs index 2, so a size
    // of 2 fails and a size of 3 passes.
    if (i + static_cast<std::size_t>(tail) >= s.size()) return false;
    for (int k = 1; k <= tail; ++k) {
      const auto t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((t & 0xC0) != 0x80) return false;
      code = (code << 6) | (t & 0x3F);
    }
    // Leads F5h-F7h get as far as this and fail here: F5h alone already gives 140000h, past
    // 10FFFFh.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(tail) + 1;
  }
  return true;
}

TEST(Utf8EncoderTest, OutputIsAlwaysWellFormed) {
  std::mt19937 rng(8);
  for (int round = 0; round < 2000; ++round) {
    std::string stream;
    const int length = static_cast<int>(rng() % 100);
    for (int i = 0; i < length; ++i) {
      // About one byte in three is ESC or [, so that sequences begin often; the others are any
      // byte value, which cuts and spoils them.
      stream += rng() % 3 == 0 ? "\x1b["[rng() % 2] : static_cast<char>(rng() % 256);
    }
    const std::string out = Encode(stream);
    ASSERT_TRUE(WellFormed(out)) << "round " << round;
  }
}

// A lone x as the result stands for two reasons to drop: ED A0 80 is a surrogate and malformed,
// while ED 9F BF is well-formed U+D7FF, which CP437 lacks. Where a character is broken off, the
// breaking byte is read afresh, so E2 95 followed by C3 A9 still yields 82h.
const ConvertCase kDecodeCases[] = {
    {"ASCII as it is", "abc XYZ 123"sv, "abc XYZ 123"sv},
    {"controls and key sequences", "\r\n\b\t\x1b[A\x1bOP\x7F\x00"sv, "\r\n\b\t\x1b[A\x1bOP\x7F\x00"sv},
    {"accented letters", "\u00E9\u00FC\u00C7\u00F1"sv, "\x82\x81\x80\xA4"sv},
    {"box characters", "\u2554\u2550\u2557"sv, "\xC9\xCD\xBB"sv},
    {"no-break space", "\u00A0"sv, "\xFF"sv},
    {"Greek alpha and beta-sharp-s", "\u03B1\u00DF"sv, "\xE0\xE1"sv},
    {"a character CP437 lacks", "a\u20ACb"sv, "ab"sv},
    {"a four-byte character", "a\U0001F600b"sv, "ab"sv},
    {"control pictures are no keys", "\u263A\u2302\u2190"sv, ""sv},
    {"a lone tail byte", "a\x80" "b"sv, "ab"sv},
    {"tail bytes without a lead", "\xBF\xA0\x90"sv, ""sv},
    {"a lead cut by ASCII", "\xC3" "a"sv, "a"sv},
    {"a three-byte lead cut by another character", "\xE2\x95\u00E9"sv, "\x82"sv},
    {"a lead cut by ESC", "\xE2\x1b[A"sv, "\x1b[A"sv},
    {"two-byte overlong", "\xC0\xAF\xC1\x81x"sv, "x"sv},
    {"three-byte overlong", "\xE0\x80\xAFx"sv, "x"sv},
    {"four-byte overlong", "\xF0\x80\x80\xAFx"sv, "x"sv},
    {"overlong e acute is not e acute", "\xE0\x83\xA9x"sv, "x"sv},
    {"overlong box corner is no corner", "\xF0\x82\x95\x94x"sv, "x"sv},
    {"surrogate", "\xED\xA0\x80x"sv, "x"sv},
    {"last before the surrogates", "\xED\x9F\xBFx"sv, "x"sv},
    {"first of three bytes", "\xE0\xA0\x80x"sv, "x"sv},
    {"last code point", "\xF4\x8F\xBF\xBFx"sv, "x"sv},
    {"past the last code point", "\xF4\x90\x80\x80x"sv, "x"sv},
    {"bytes that never occur", "\xF5\xF8\xFE\xFFx"sv, "x"sv},
    {"a raw CP437 byte", "\xC9" "a"sv, "a"sv},
    {"cut at the end waits", "a\xE2\x95"sv, "a"sv},
};

TEST(Utf8DecoderTest, Cases) {
  for (const ConvertCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    ExpectEverySplit(c.in, c.out, DecodePieces);
  }
}

TEST(Utf8DecoderTest, CharacterCutBetweenChunksIsCompletedByTheNext) {
  Utf8Decoder decoder;
  std::string out;
  DecodeUtf8(decoder, "x\xE2", out);
  DecodeUtf8(decoder, "\x95", out);
  EXPECT_EQ(out, "x");
  // E2 95 94 adds up to 2000h + 540h + 14h = 2554h, the box corner C9h. It can appear only now,
  // with its last tail byte.
  DecodeUtf8(decoder, "\x94", out);
  EXPECT_EQ(out, "x\xC9");
}

// Every CP437 byte sent to the caller and read back: the byte itself where
// its character is its own; the pictures of controls are characters, not
// control keys, and read back as nothing; NUL went as a blank.
TEST(Utf8RoundTripTest, EveryByte) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    const std::string sent = Encode(byte);
    // EncodeUtf8 reserves three bytes for each input byte and then writes through a pointer, so a
    // longer glyph would need a larger kMostPerByte.
    EXPECT_LE(sent.size(), 3u);  // the encoder's room for one byte
    // More than one byte sent for a code below 80h means a picture went out. This takes in DEL,
    // while ESC, CR and the other controls that pass as they are stay one byte and must read back
    // as themselves.
    const bool picture = sent.size() > 1 && b < 0x80;
    std::string expected = byte;
    if (picture) expected = "";
    if (b == 0) expected = " ";
    EXPECT_EQ(Decode(sent), expected);
    if (b >= 0x80) {
      EXPECT_EQ(sent, Cp437Utf8(static_cast<std::uint8_t>(b)));
    }
  }
}

TEST(Utf8RoundTripTest, TheUpperHalfAndAsciiSplitAnywhere) {
  std::string text;
  for (int b = 0x20; b < 0x100; ++b) {
    // DEL is left out because it goes out as a picture and would not read back; the controls added
    // below are ones that pass unchanged.
    if (b != 0x7F) text += static_cast<char>(b);
  }
  text += "\r\n\b\t\a\f";
  const std::string sent = Encode(text);
  // The text sent is longer than 64 bytes, so it is tried whole, at single splits and byte by
  // byte, but not at pairs of splits.
  ExpectEverySplit(sent, text, DecodePieces);
}

}  // namespace
