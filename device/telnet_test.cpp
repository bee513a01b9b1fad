/*
 * Holds TelnetFilter and TelnetEscape to exact output bytes. Each table case goes through
 * FilterPieces under many different cuts, so a state lost between two chunks shows as a wrong
 * result, and its expected text is also checked against ReferenceFilter, a second implementation
 * that sees the whole stream at once. Once the tables have vouched for that model, it judges the
 * random streams, for which there are no written answers. The escape tests have a table of their
 * own and then run escaped text back through the filter.
 */
#include "device/telnet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace device;
using namespace std::string_view_literals;

// Telnet bytes, to write the cases as the wire has them.
#define IAC "\xFF"
#define SE "\xF0"
#define NOP "\xF1"
#define DM "\xF2"
#define BRK "\xF3"
#define IP "\xF4"
#define AO "\xF5"
#define AYT "\xF6"
#define EC "\xF7"
#define EL "\xF8"
#define GA "\xF9"
#define SB "\xFA"
#define WILL "\xFB"
#define WONT "\xFC"
#define DO "\xFD"
#define DONT "\xFE"
#define ECHO "\x01"
#define SGA "\x03"
#define TTYPE "\x18"
#define NAWS "\x1F"
// A literal with a NUL in it: text built from this needs the sv suffix, which carries the length,
// since a plain const char* would end here.
#define BINARY "\x00"

// The filter over pieces of one stream, with one state.
std::string FilterPieces(const std::vector<std::string_view>& pieces) {
  // One state for the whole list of pieces. With a fresh one for each piece, the SE of an IAC SE
  // cut in the middle would come out as data.
  TelnetInput input;
  std::string out;
  for (std::string_view piece : pieces) TelnetFilter(input, piece, out);
  return out;
}

std::string Filter(std::string_view bytes) { return FilterPieces({bytes}); }

// The filter as the protocol reads: first the commands out of the stream,
// then the CR pairs out of the data that is left.
std::string CrPairsAsOne(std::string_view data) {
  std::string out;
  bool after_cr = false;
  for (char c : data) {
    // The flag is cleared with the byte it swallows, so a CR takes at most one partner: CR LF LF
    // gives CR LF. In CR CR LF the second CR is kept and sets the flag again, which gives CR CR.
    if (after_cr && (c == '\0' || c == '\n')) {
      after_cr = false;
      continue;
    }
    out += c;
    after_cr = c == '\r';
  }
  return out;
}

std::string ReferenceFilter(std::string_view s) {
  constexpr char kIac = '\xFF';
  std::string data;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != kIac) {
      data += s[i++];
      continue;
    }
    if (i + 1 >= s.size()) break;  // unfinished: nothing more
    const auto command = static_cast<unsigned char>(s[i + 1]);
    if (command == 0xFF) {
      data += kIac;
      i += 2;
    } else if (command >= 0xFB) {  // WILL WONT DO DONT and the option
      // The option byte is skipped unseen, so a 0xFF or CR there is neither a command nor data. If
      // the stream ends before it, i passes the end and the loop stops with nothing added.
      i += 3;
    } else if (command == 0xFA) {  // SB: to IAC SE; IAC IAC is part of it
      i += 2;
      // Scans for the end of the subnegotiation and adds nothing to data. A single IAC as the last
      // byte counts as unfinished and ends both loops.
      while (i < s.size()) {
        if (s[i] != kIac) {
          ++i;
        } else if (i + 1 >= s.size()) {
          i = s.size();
        } else if (s[i + 1] == kIac) {
          // Both bytes must go in one step. In IAC IAC SE the second IAC would otherwise pair with
          // the SE and end the subnegotiation too early.
          i += 2;
        } else if (s[i + 1] == '\xF0') {
          i += 2;
          break;
        } else {
          // i stays on the IAC so that the outer loop reads the command afresh: in IAC SB NAWS 01
          // IAC WILL ECHO x, the WILL takes its option with it and x is the first data byte.
          break;  // IAC and a command: the SE was lost; read it as that command
        }
      }
    } else {
      // Any command byte below 0xFA takes two bytes in all, whether defined or not: IAC A b leaves
      // b, and an SE with no subnegotiation open goes the same way.
      i += 2;
    }
  }
  // This has to be the second pass: CR IAC NOP LF becomes CR LF once the command is gone, and then
  // one CR.
  return CrPairsAsOne(data);
}

// The texts are string_views because many hold NUL bytes. They point into string literals, which
// live as long as the program, so the table owns nothing.
struct FilterCase {
  const char* name;
  std::string_view in;
  std::string_view out;
};

// Two habits of spelling matter when adding a case. A macro cannot take a suffix itself, so a text
// that ends in one is closed with an empty ""sv, which gives the joined literal its type. And a
// hex escape takes in every hex digit that follows, so a byte before a letter from a to f, or
// before a digit, is cut off by closing the quotes, as in "\x00" "b".
const FilterCase kFilterCases[] = {
    {"plain text", "hello world"sv, "hello world"sv},
    {"empty", ""sv, ""sv},
    {"IAC IAC is one 0xFF", IAC IAC ""sv, "\xFF"sv},
    {"0xFF amid text", "a" IAC IAC "b"sv, "a\xFF" "b"sv},
    {"four IACs are two 0xFF", IAC IAC IAC IAC ""sv, "\xFF\xFF"sv},
    {"WILL and its option", "a" IAC WILL ECHO "b"sv, "ab"sv},
    {"WONT and its option", IAC WONT SGA "x"sv, "x"sv},
    {"DO and its option", IAC DO ECHO "x"sv, "x"sv},
    {"DONT and its option", IAC DONT ECHO "x"sv, "x"sv},
    {"option byte NUL", IAC DO BINARY "x"sv, "x"sv},
    {"option byte 0xFF is an option", IAC DO IAC "x"sv, "x"sv},
    {"option byte CR is an option", IAC WILL "\r\n"sv, "\n"sv},
    {"a volley of negotiations", IAC WILL ECHO IAC WILL SGA IAC DO NAWS IAC DONT TTYPE "k"sv,
     "k"sv},
    {"window size subnegotiation", "a" IAC SB NAWS "\x00\x50\x00\x18" IAC SE "b"sv, "ab"sv},
    {"terminal type subnegotiation", IAC SB TTYPE "\x00" "ANSI" IAC SE "z"sv, "z"sv},
    {"IAC IAC inside a subnegotiation", IAC SB NAWS "\x00" IAC IAC "\x00\x18" IAC SE "q"sv,
     "q"sv},
    {"IAC IAC SE inside is not the end", IAC SB NAWS IAC IAC SE "x" IAC SE "y"sv, "y"sv},
    {"SE without IAC inside", IAC SB TTYPE SE "abc" IAC SE "d"sv, "d"sv},
    {"CR LF inside a subnegotiation", IAC SB TTYPE "\r\n" IAC SE "\r\n"sv, "\r"sv},
    {"empty subnegotiation", IAC SB IAC SE "e"sv, "e"sv},
    {"lost SE: a negotiation ends it", IAC SB NAWS "\x01\x02" IAC WILL ECHO "x"sv, "x"sv},
    {"lost SE: a NOP ends it", IAC SB NAWS "\x01" IAC NOP "x"sv, "x"sv},
    {"lost SE: a new subnegotiation", IAC SB NAWS "\x01" IAC SB TTYPE "t" IAC SE "x"sv, "x"sv},
    {"NOP", "a" IAC NOP "b"sv, "ab"sv},
    {"GA", "a" IAC GA "b"sv, "ab"sv},
    {"AYT", "a" IAC AYT "b"sv, "ab"sv},
    {"BRK", "a" IAC BRK "b"sv, "ab"sv},
    {"IP", "a" IAC IP "b"sv, "ab"sv},
    {"AO", "a" IAC AO "b"sv, "ab"sv},
    {"EC", "a" IAC EC "b"sv, "ab"sv},
    {"EL", "a" IAC EL "b"sv, "ab"sv},
    {"DM", "a" IAC DM "b"sv, "ab"sv},
    {"SE outside a subnegotiation", "a" IAC SE "b"sv, "ab"sv},
    {"IAC and an undefined byte", "a" IAC "Ab"sv, "ab"sv},
    {"IAC and NUL", "a" IAC "\x00" "b"sv, "ab"sv},
    {"IAC at the end waits", "ab" IAC ""sv, "ab"sv},
    {"unfinished negotiation waits", "ab" IAC DO ""sv, "ab"sv},
    {"unfinished subnegotiation waits", "ab" IAC SB NAWS "\x00"sv, "ab"sv},
    {"CR NUL is one CR", "a\r\x00" "b"sv, "a\rb"sv},
    {"CR LF is one CR", "a\r\nb"sv, "a\rb"sv},
    {"lone CR and a letter", "a\rb"sv, "a\rb"sv},
    {"CR at the end", "a\r"sv, "a\r"sv},
    {"CR CR", "\r\r"sv, "\r\r"sv},
    {"CR CR LF", "\r\r\n"sv, "\r\r"sv},
    {"CR LF LF", "\r\n\n"sv, "\r\n"sv},
    {"CR NUL NUL", "\r\x00\x00"sv, "\r\x00"sv},
    {"CR LF CR NUL", "\r\n\r\x00"sv, "\r\r"sv},
    {"bare LF", "a\nb"sv, "a\nb"sv},
    {"bare NUL", "a\x00" "b"sv, "a\x00" "b"sv},
    {"LF CR", "\n\r"sv, "\n\r"sv},
    {"a command between CR and LF", "\r" IAC NOP "\n"sv, "\r"sv},
    {"a negotiation between CR and NUL", "\r" IAC DO ECHO "\x00"sv, "\r"sv},
    {"a subnegotiation between CR and LF", "\r" IAC SB NAWS "\x00" IAC SE "\n"sv, "\r"sv},
    {"CR then 0xFF data", "\r" IAC IAC "\n"sv, "\r\xFF\n"sv},
    {"0xFF data then CR LF", IAC IAC "\r\n"sv, "\xFF\r"sv},
    {"cursor key sequence", "\x1b[A\x1b[B"sv, "\x1b[A\x1b[B"sv},
    {"high CP437 bytes", "\xC9\xCD\xBB"sv, "\xC9\xCD\xBB"sv},
    {"every control byte passes", "\x01\x02\x07\x08\x09\x0B\x0C\x1b\x7F"sv,
     "\x01\x02\x07\x08\x09\x0B\x0C\x1b\x7F"sv},
};

// Feeds a case whole, split at every place, at every pair of places (short
// cases), and byte by byte: the output is always the same.
void ExpectEverySplit(std::string_view in, std::string_view expected,
                      std::string (*filter)(const std::vector<std::string_view>&)) {
  EXPECT_EQ(filter({in}), expected);
  // i runs up to and including the size, so the first and last cuts hand over an empty chunk,
  // which must change nothing.
  for (std::size_t i = 0; i <= in.size(); ++i) {
    SCOPED_TRACE("split at " + std::to_string(i));
    // ASSERT returns from this helper alone: the first bad cut ends the case without a flood of
    // messages, and the caller goes on to the next case.
    ASSERT_EQ(filter({in.substr(0, i), in.substr(i)}), expected);
  }
  // The number of pairs grows with the square of the length: 64 bytes already take 65 * 66 / 2 =
  // 2145 runs, hence the limit.
  if (in.size() <= 64) {
    for (std::size_t i = 0; i <= in.size(); ++i) {
      for (std::size_t j = i; j <= in.size(); ++j) {
        SCOPED_TRACE("split at " + std::to_string(i) + " and " + std::to_string(j));
        ASSERT_EQ(filter({in.substr(0, i), in.substr(i, j - i), in.substr(j)}), expected);
      }
    }
  }
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < in.size(); ++i) bytes.push_back(in.substr(i, 1));
  EXPECT_EQ(filter(bytes), expected) << "byte by byte";
}

TEST(TelnetFilterTest, Cases) {
  for (const FilterCase& c : kFilterCases) {
    SCOPED_TRACE(c.name);
    ExpectEverySplit(c.in, c.out, FilterPieces);
    // Ties the model to the answers written by hand. The random test has no other judge, so a case
    // added to the table should pass here as well.
    EXPECT_EQ(ReferenceFilter(c.in), c.out) << "the reference model disagrees";
  }
}

TEST(TelnetFilterTest, LongSubnegotiationWithoutKeepingIt) {
  // Megabytes of subnegotiation, sent in many reads, are taken out whole
  // and leave nothing behind but the bytes after IAC SE.
  std::string body(1 << 20, 'x');
  // The 0xFF bytes have to be doubled on the wire: one alone followed by x would read as IAC and a
  // command, end the subnegotiation there and let the rest of the body through as data.
  for (std::size_t i = 0; i < body.size(); i += 97) body[i] = '\xFF';  // doubled below
  std::string wire = "a" IAC SB TTYPE;
  for (char c : body) {
    wire += c;
    if (c == '\xFF') wire += '\xFF';
  }
  wire += IAC SE "b";
  TelnetInput input;
  std::string out;
  // input lives across the reads, so all but the first start in the middle of the subnegotiation
  // and depend on what the state remembers.
  for (std::size_t i = 0; i < wire.size(); i += 4093) {
    TelnetFilter(input, std::string_view(wire).substr(i, 4093), out);
  }
  EXPECT_EQ(out, "ab");
  EXPECT_EQ(ReferenceFilter(wire), "ab");
  // The same, cut at every byte near the end of the body.
  const std::size_t tail = wire.size() - 8;
  // The last eight bytes are five x of the body, then IAC, SE and b. The cuts therefore include
  // one between IAC and SE, and the final one leaves the second piece empty.
  for (std::size_t i = tail; i <= wire.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(FilterPieces({std::string_view(wire).substr(0, i), std::string_view(wire).substr(i)}),
              "ab");
  }
}

TEST(TelnetFilterTest, AppendsToWhatIsThere) {
  TelnetInput input;
  std::string out = "kept";
  // The LF goes with its CR, the empty chunk adds nothing, and x follows directly; "kept" in front
  // shows that out is never cleared.
  TelnetFilter(input, "\r\n", out);
  TelnetFilter(input, "", out);
  TelnetFilter(input, "x", out);
  EXPECT_EQ(out, "kept\rx");
}

// Random streams of the bytes that matter, cut at random places, against
// the reference model.
TEST(TelnetFilterTest, RandomStreamsMatchTheReference) {
  // A fixed seed, and plain remainders instead of the library's distributions, give the same
  // streams on each run and platform, so the round number in a failure is enough to find the
  // stream again.
  std::mt19937 rng(854);
  const std::string_view tokens[] = {
      IAC ""sv, IAC IAC ""sv, IAC WILL ""sv, IAC DO ECHO ""sv, IAC SB ""sv, IAC SE ""sv, IAC NOP ""sv,
      SE ""sv,  SB ""sv,      WILL ""sv,     "\r"sv,       "\n"sv,   "\x00"sv,  "\r\n"sv,
      "\r\x00"sv, "a"sv,  "\x1b["sv,  "\xC4"sv};
  for (int round = 0; round < 3000; ++round) {
    std::string stream;
    const int length = static_cast<int>(rng() % 120);
    for (int i = 0; i < length; ++i) {
      // One draw in four is an arbitrary byte, which can land as an option, a command or data. The
      // rest are tokens, since bare random bytes would seldom form a whole sequence.
      if (rng() % 4 == 0) {
        stream += static_cast<char>(rng() % 256);
      } else {
        stream += tokens[rng() % std::size(tokens)];
      }
    }
    std::vector<std::string_view> pieces;
    std::string_view rest = stream;
    while (!rest.empty()) {
      // Pieces are 0 to 8 bytes long. A zero adds an empty piece and leaves rest as it is, so the
      // loop simply draws again.
      const std::size_t n = std::min<std::size_t>(rest.size(), rng() % 9);
      // The pieces are views into stream, which must not change from here until the filter has
      // run.
      pieces.push_back(rest.substr(0, n));
      rest.remove_prefix(n);
    }
    const std::string expected = ReferenceFilter(stream);
    const std::string got = FilterPieces(pieces);
    ASSERT_EQ(got, expected) << "round " << round;
    ASSERT_EQ(Filter(stream), expected) << "round " << round << ", whole";
    ASSERT_LE(got.size(), stream.size());
  }
}

struct EscapeCase {
  const char* name;
  std::string_view in;
  std::string_view out;
};

// Only 0xFF grows. 0xFE and 0xF0 are command codes just after an IAC and plain data elsewhere, so
// they stay single, and no NUL is put after a bare CR.
const EscapeCase kEscapeCases[] = {
    {"empty", ""sv, ""sv},
    {"plain", "Hello\r\n"sv, "Hello\r\n"sv},
    {"one 0xFF", "\xFF"sv, IAC IAC ""sv},
    {"0xFF amid text", "a\xFF" "b"sv, "a" IAC IAC "b"sv},
    {"two together", "\xFF\xFF"sv, IAC IAC IAC IAC ""sv},
    {"at both ends", "\xFFmid\xFF"sv, IAC IAC "mid" IAC IAC ""sv},
    {"other high bytes stay", "\xFE\xC9\xF0"sv, "\xFE\xC9\xF0"sv},
    {"NUL and CR stay", "\r\x00\r\n"sv, "\r\x00\r\n"sv},
};

TEST(TelnetEscapeTest, Cases) {
  for (const EscapeCase& c : kEscapeCases) {
    SCOPED_TRACE(c.name);
    std::string out = "kept";
    TelnetEscape(c.in, out);
    EXPECT_EQ(out, "kept" + std::string(c.out));
  }
}

TEST(TelnetEscapeTest, TheFilterGivesTheTextBack) {
  // Every byte value, then random text: escaping and filtering leave the
  // text, but for the CR pairs that the filter makes one.
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  std::mt19937 rng(255);
  // The doubled text adds a neighbourhood the single one lacks: its first half ends in 0xFF and
  // the second begins with 0x00, so the wire has IAC IAC NUL, and the NUL must survive as data.
  std::vector<std::string> texts = {every, every + every};
  for (int round = 0; round < 500; ++round) {
    std::string text;
    const int length = static_cast<int>(rng() % 200);
    for (int i = 0; i < length; ++i) text += static_cast<char>(rng() % 4 == 0 ? 0xFF : rng() % 256);
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    std::string wire;
    TelnetEscape(text, wire);
    EXPECT_EQ(Filter(wire), CrPairsAsOne(text));
  }
}

}  // namespace
