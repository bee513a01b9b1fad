// Speed of the local console: SendText of a listing into the headless
// console beside writing the same lines to /dev/null, and decoding terminal
// input into keys.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "device/console.h"
#include "device/console_state.h"
#include "device/keys.h"
#include "platform/platform.h"

namespace {

using namespace device;

constexpr std::size_t kListingBytes = 1 << 20;

// A day's listing as the listing writer makes it for a caller with ANSI
// graphics: coloured headings, entries of year and text, CR LF line ends.
const std::vector<std::string>& Listing() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    std::size_t total = 0;
    unsigned seed = 7;
    const char* words[] = {"born", "in", "the", "city", "of", "famous", "painter", "treaty",
                           "signed", "war", "ends", "first", "flight", "over", "river", "king"};
    for (int n = 0; total < kListingBytes; ++n) {
      std::string line;
      if (n % 25 == 0) {
        line = "\x1b[0;1;32m\xC4\xC4\xC4 \x1b[0;1;33mBirthdays on July 4th \x1b[0;1;32m\xC4\xC4\xC4\r\n";
      } else {
        line = "\x1b[0;1;31m" + std::to_string(1500 + n % 500) + "\x1b[0;1;33m ";
        while (line.size() < 70) {
          seed = seed * 1103515245 + 12345;
          line += words[(seed >> 16) % 16];
          line += ' ';
        }
        line += "\r\n";
      }
      total += line.size();
      out.push_back(std::move(line));
    }
    return out;
  }();
  return lines;
}

std::size_t ListingSize() {
  std::size_t total = 0;
  for (const std::string& line : Listing()) total += line.size();
  return total;
}

bool g_local_only = false;

void BM_SendTextListing(benchmark::State& state) {
  platform::ConsoleDetach();  // headless: the screen is kept, nothing is drawn
  ResetConsole();
  AttachLocalFlag(g_local_only);  // false: the (closed) port is asked as well
  const auto& lines = Listing();
  for (auto _ : state) {
    for (const std::string& line : lines) SendText(line);
    benchmark::DoNotOptimize(GetCursor());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ListingSize()));
}
BENCHMARK(BM_SendTextListing)->Unit(benchmark::kMillisecond);

void BM_WriteListingToDevNull(benchmark::State& state) {
  std::FILE* null = std::fopen("/dev/null", "wb");
  if (null == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  const auto& lines = Listing();
  for (auto _ : state) {
    for (const std::string& line : lines) {
      std::fwrite(line.data(), 1, line.size(), null);
      std::fflush(null);  // one write per line, as a line-by-line writer does
    }
  }
  std::fclose(null);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ListingSize()));
}
BENCHMARK(BM_WriteListingToDevNull)->Unit(benchmark::kMillisecond);

// What a sysop's terminal sends: typing, Enter, arrows and function keys,
// a few accented letters and now and then an unknown sequence.
std::string TerminalInput() {
  const std::string pieces[] = {"hello there ", "\r", "\x1b[A", "\x1b[B", "\x1b[15~", "\x1bOP",
                                "\x1b[21;5~", "\xc3\xa9", "07/04", "\x7f", "\x1b[1;5C", "Q"};
  std::string input;
  unsigned seed = 3;
  while (input.size() < kListingBytes) {
    seed = seed * 1103515245 + 12345;
    input += pieces[(seed >> 16) % std::size(pieces)];
  }
  return input;
}

void BM_DecodeTerminalInput(benchmark::State& state) {
  const std::string input = TerminalInput();
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  const int size = static_cast<int>(input.size());
  for (auto _ : state) {
    unsigned sum = 0;
    int pos = 0;
    while (pos < size) {
      const DecodedKey k = DecodeKey(bytes + pos, size - pos);
      if (k.result == KeyDecode::kPartial) break;
      sum += k.word;
      pos += k.length;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_DecodeTerminalInput)->Unit(benchmark::kMillisecond);

}  // namespace
