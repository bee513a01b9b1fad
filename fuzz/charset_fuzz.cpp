// The UTF-8 encoder and decoder of a caller's character set against their
// properties. Input: one byte that chooses a cut, then the text.
//  - Cut in two, cut at every few bytes, or fed whole: the same output.
//  - The encoder's output is well-formed UTF-8, whatever it is given.
//  - After every byte, the encoder is in text exactly where the local ANSI
//    interpreter is: a following 01h goes out as its picture just where
//    the interpreter would put it on the screen; inside a sequence only
//    ASCII bytes go out.
//  - The decoder never gives more bytes than it got.
//  - Text of bytes that are their own characters (ASCII letters and the
//    teletype controls, the whole upper half) comes back from the decoder
//    as it went into the encoder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "device/ansi.h"
#include "device/charset.h"
#include "device/screen.h"

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "\nproperty failed: %s\n", what);
  std::abort();
}

template <typename Coder, typename Step>
std::string Pieces(const std::vector<std::string_view>& pieces, Step step) {
  Coder coder;
  std::string out;
  for (std::string_view piece : pieces) step(coder, piece, out);
  return out;
}

std::vector<std::string_view> Cut(std::string_view s, std::size_t step) {
  std::vector<std::string_view> pieces;
  for (std::size_t i = 0; i < s.size(); i += step) pieces.push_back(s.substr(i, step));
  return pieces;
}

bool WellFormed(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t tail = 0;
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
    if (i + tail >= s.size()) return false;
    for (std::size_t k = 1; k <= tail; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      code = (code << 6) | (t & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += tail + 1;
  }
  return true;
}

// Bytes that go out as themselves or as a character of their own.
bool OwnCharacter(unsigned char b) {
  return (b >= 0x20 && b < 0x7F) || b >= 0x80 || b == '\r' || b == '\n' || b == '\b' ||
         b == '\t' || b == '\a' || b == '\f';
}

// Whether 01h would be a cell on the local screen now, and whether the
// encoder would send it as its picture; neither state moves.
bool ShownLocally(const device::AnsiState& state) {
  static device::TextScreen scratch;
  device::ResetScreen(scratch);
  device::AnsiState probe = state;
  device::AnsiText(scratch, probe, "\x01");
  return scratch.cells[0][0].character == 0x01;
}

bool SentAsPicture(const device::Utf8Encoder& encoder) {
  device::Utf8Encoder probe = encoder;
  std::string out;
  device::EncodeUtf8(probe, "\x01", out);
  return out == "\u263A";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = text.empty() ? 0 : data[0] % (text.size() + 1);
  const std::size_t step = 1 + data[0] % 7;
  const auto encode = [](device::Utf8Encoder& e, std::string_view s, std::string& out) {
    device::EncodeUtf8(e, s, out);
  };
  const auto decode = [](device::Utf8Decoder& d, std::string_view s, std::string& out) {
    device::DecodeUtf8(d, s, out);
  };

  const std::string sent = Pieces<device::Utf8Encoder>({text}, encode);
  Require(WellFormed(sent), "the encoder sent malformed UTF-8");
  Require(Pieces<device::Utf8Encoder>({text.substr(0, cut), text.substr(cut)}, encode) == sent,
          "a cut in two changes the encoding");
  Require(Pieces<device::Utf8Encoder>(Cut(text, step), encode) == sent,
          "cuts at every few bytes change the encoding");

  {
    static device::TextScreen screen;
    device::ResetScreen(screen);
    device::AnsiState local;
    device::ResetAnsi(local);
    device::Utf8Encoder encoder;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool in_sequence = !SentAsPicture(encoder);
      device::AnsiText(screen, local, text.substr(i, 1));
      out.clear();
      device::EncodeUtf8(encoder, text.substr(i, 1), out);
      for (char c : out) {
        Require(!in_sequence || static_cast<unsigned char>(c) < 0x80,
                "a sequence went out with a byte that is not ASCII");
      }
      Require(SentAsPicture(encoder) == ShownLocally(local),
              "the encoder and the interpreter part text and sequences differently");
    }
  }

  const std::string read = Pieces<device::Utf8Decoder>({text}, decode);
  Require(read.size() <= text.size(), "the decoder gave more than it got");
  Require(Pieces<device::Utf8Decoder>({text.substr(0, cut), text.substr(cut)}, decode) == read,
          "a cut in two changes the decoding");
  Require(Pieces<device::Utf8Decoder>(Cut(text, step), decode) == read,
          "cuts at every few bytes change the decoding");

  std::string own;
  for (char c : text) {
    if (OwnCharacter(static_cast<unsigned char>(c))) own += c;
  }
  const std::string own_sent = Pieces<device::Utf8Encoder>({own}, encode);
  Require(Pieces<device::Utf8Decoder>(Cut(own_sent, step), decode) == own,
          "text of own characters does not come back");
  return 0;
}
