// The telnet filter and escaper against their properties. Input: two bytes
// that choose the places where the stream is cut, then the stream.
//  - Cut in two, cut at the bytes' places, or fed whole: the same output.
//  - The output equals a plain two-pass reading of the protocol, and is
//    never longer than the input.
//  - Escaping the stream and filtering it gives the stream back, but for
//    CR NUL and CR LF, which become one CR.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "device/telnet.h"

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "\nproperty failed: %s\n", what);
  std::abort();
}

std::string FilterPieces(const std::vector<std::string_view>& pieces) {
  device::TelnetInput input;
  std::string out;
  for (std::string_view piece : pieces) device::TelnetFilter(input, piece, out);
  return out;
}

std::string CrPairsAsOne(std::string_view data) {
  std::string out;
  bool after_cr = false;
  for (char c : data) {
    if (after_cr && (c == '\0' || c == '\n')) {
      after_cr = false;
      continue;
    }
    out += c;
    after_cr = c == '\r';
  }
  return out;
}

// The commands out of the stream, then the CR pairs out of the data.
std::string ReferenceFilter(std::string_view s) {
  std::string data;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\xFF') {
      data += s[i++];
      continue;
    }
    if (i + 1 >= s.size()) break;
    const auto command = static_cast<unsigned char>(s[i + 1]);
    if (command == 0xFF) {
      data += '\xFF';
      i += 2;
    } else if (command >= 0xFB) {
      i += 3;
    } else if (command == 0xFA) {
      i += 2;
      while (i < s.size()) {
        if (s[i] != '\xFF') {
          ++i;
        } else if (i + 1 >= s.size()) {
          i = s.size();
        } else if (s[i + 1] == '\xFF') {
          i += 2;
        } else if (s[i + 1] == '\xF0') {
          i += 2;
          break;
        } else {
          break;  // a lost SE: IAC and the command that follows
        }
      }
    } else {
      i += 2;
    }
  }
  return CrPairsAsOne(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t cut = stream.empty() ? 0 : data[0] % (stream.size() + 1);
  const std::size_t step = 1 + data[1] % 16;

  const std::string whole = FilterPieces({stream});
  Require(whole.size() <= stream.size(), "the output is longer than the input");
  Require(whole == ReferenceFilter(stream), "the filter differs from the two-pass reading");
  Require(FilterPieces({stream.substr(0, cut), stream.substr(cut)}) == whole,
          "a cut in two changes the output");
  std::vector<std::string_view> pieces;
  for (std::size_t i = 0; i < stream.size(); i += step) pieces.push_back(stream.substr(i, step));
  Require(FilterPieces(pieces) == whole, "cuts at every few bytes change the output");

  std::string wire;
  device::TelnetEscape(stream, wire);
  std::size_t ff = 0;
  for (char c : stream) ff += c == '\xFF' ? 1 : 0;
  Require(wire.size() == stream.size() + ff, "escaping adds something else than the IACs");
  Require(FilterPieces({wire}) == CrPairsAsOne(stream), "escaping and filtering lose the text");
  return 0;
}
