// Speed of the socket caller's byte layers: the telnet filter over 1 MB of
// caller input (in large reads and key by key) and of pasted text, 0xFF
// doubling and the UTF-8 encoding of 1 MB of listing output, each beside a
// memcpy of the same size, the floor of any pass over the bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>

#include "device/charset.h"
#include "device/telnet.h"

namespace {

constexpr std::size_t kBytes = 1 << 20;

// What a telnet caller sends: typing and answers with CR NUL or CR LF as
// Enter, cursor keys, now and then a 0xFF doubled, a window-size report
// and an option answer.
const std::string& CallerInput() {
  static const std::string input = [] {
    const std::string_view pieces[] = {
        "hello there ", "\r\x00", "\r\n", "\x1b[A", "\x1b[B", "y", "n", "07/04", "\b",
        "\xFF\xFF", "\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", "\xFF\xFB\x01", "Q", "the quick brown fox "};
    std::string s;
    unsigned seed = 9;
    while (s.size() < kBytes) {
      seed = seed * 1103515245 + 12345;
      s += pieces[(seed >> 16) % std::size(pieces)];
    }
    s.resize(kBytes);
    return s;
  }();
  return input;
}

// Text pasted into a message: lines of words ending in CR LF.
const std::string& PastedInput() {
  static const std::string input = [] {
    std::string s;
    while (s.size() < kBytes) {
      s += "The quick brown fox jumps over the lazy dog, then naps in the sun.\r\n";
    }
    s.resize(kBytes);
    return s;
  }();
  return input;
}

// A day's listing for an ANSI caller: coloured headings with box lines,
// entries of year and text, CR LF line ends, a no-break space here and there.
const std::string& ListingOutput() {
  static const std::string listing = [] {
    const char* words[] = {"born", "in", "the", "city", "of", "famous", "painter", "treaty",
                           "signed", "war", "ends", "first", "flight", "over", "river", "caf\x82"};
    std::string s;
    unsigned seed = 7;
    for (int n = 0; s.size() < kBytes; ++n) {
      if (n % 25 == 0) {
        s += "\x1b[0;1;32m\xC4\xC4\xC4 \x1b[0;1;33mBirthdays on July 4th \x1b[0;1;32m\xC4\xC4\xC4\r\n";
        continue;
      }
      std::string line = "\x1b[0;1;31m" + std::to_string(1500 + n % 500) + "\x1b[0;1;33m ";
      while (line.size() < 70) {
        seed = seed * 1103515245 + 12345;
        line += words[(seed >> 16) % 16];
        line += (seed >> 8) % 40 == 0 ? '\xFF' : ' ';
      }
      s += line + "\r\n";
    }
    s.resize(kBytes);
    return s;
  }();
  return listing;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void BM_Memcpy1MB(benchmark::State& state) {
  const std::string& from = CallerInput();
  std::string to(kBytes, '\0');
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBytes);
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_Memcpy1MB)->Unit(benchmark::kMicrosecond);

// The filter over input in reads of `read` bytes.
void FilterInReads(benchmark::State& state, std::string_view input, std::size_t read) {
  std::string out;
  for (auto _ : state) {
    device::TelnetInput telnet;
    out.clear();
    for (std::size_t i = 0; i < input.size(); i += read) {
      device::TelnetFilter(telnet, input.substr(i, read), out);
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state);
}

// Caller input as reads of range(0) bytes: 4096 a burst, 1 a typist.
void BM_TelnetFilterCallerInput(benchmark::State& state) {
  FilterInReads(state, CallerInput(), static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_TelnetFilterCallerInput)->Arg(4096)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TelnetFilterPastedText(benchmark::State& state) {
  FilterInReads(state, PastedInput(), 4096);
}
BENCHMARK(BM_TelnetFilterPastedText)->Unit(benchmark::kMicrosecond);

void BM_TelnetEscapeListing(benchmark::State& state) {
  const std::string& listing = ListingOutput();
  std::string out;
  for (auto _ : state) {
    out.clear();
    device::TelnetEscape(listing, out);
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state);
}
BENCHMARK(BM_TelnetEscapeListing)->Unit(benchmark::kMicrosecond);

void BM_EncodeUtf8Listing(benchmark::State& state) {
  const std::string& listing = ListingOutput();
  std::string out;
  for (auto _ : state) {
    device::Utf8Encoder encoder;
    out.clear();
    device::EncodeUtf8(encoder, listing, out);
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state);
}
BENCHMARK(BM_EncodeUtf8Listing)->Unit(benchmark::kMicrosecond);

}  // namespace
