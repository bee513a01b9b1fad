// BuildListing over a 10 MB month file against `grep -c` over the same
// file, both measured in the same run. No session: the almanac alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "almanac/listing.h"
#include "almanac/scanner.h"
#include "platform/platform.h"

namespace {

using namespace almanac;

// The generator stops with the line that crosses this size, so the file ends up slightly larger;
// the byte rates use the counted size instead.
constexpr std::size_t kMonthFileSize = 10u * 1024 * 1024;

// A scratch directory holding a 10 MB TODAY.JUL of every kind of line, for
// every day of July, and a small TODAY.WIT; the benchmarks run inside it.
struct BenchData {
  std::filesystem::path dir;
  std::filesystem::path month_file;
  std::size_t size = 0;

  BenchData() {
    // create_directory returns false when the name is already taken, and the loop then draws
    // another; other failures throw.
    std::random_device random;
    do {
      dir = std::filesystem::temp_directory_path() / ("velm-bench-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(dir));
    month_file = dir / "TODAY.JUL";
    std::ofstream out(month_file, std::ios::binary);
    // A fixed seed keeps the data the same from run to run; only the directory name varies.
    std::mt19937 gen(1995);
    const char kinds[] = {'B', 'S', 'S', 'R', 'F'};
    std::string line;
    for (int n = 0; size < kMonthFileSize; ++n) {
      const int day = 1 + static_cast<int>(gen() % 31);
      const char kind = kinds[gen() % 5];
      line.clear();
      line += kind;
      line += "07";
      line += static_cast<char>('0' + day / 10);
      line += static_cast<char>('0' + day % 10);
      // Four characters in both cases, so the marker stays in its column. Years run from 1700 to
      // 2024.
      line += kind == 'R' ? std::string("0731") : std::to_string(1700 + gen() % 325);
      line += n % 7 == 6 ? 'C' : ' ';
      line += "An entry of the almanac, number " + std::to_string(n) + ", with some words";
      line.append(gen() % 60, '.');
      line += "\r\n";
      out << line;
      size += line.size();
    }
    std::ofstream wit(dir / "TODAY.WIT", std::ios::binary);
    for (int n = 0; n < 200; ++n) wit << "F00" << (n % 31 + 1 < 10 ? "0" : "") << (n % 31 + 1)
                                      << "0000 A quip, number " << n << "\r\n";
    std::filesystem::current_path(dir);
    platform::ConsoleDetach();
  }
  ~BenchData() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// Built on the first call, which both benchmarks make before their timed loop, so generating the
// data is never measured. By then the constructor's streams have closed and flushed both files.
BenchData& Data() {
  static BenchData data;
  return data;
}

// The day as the scanner's keys: month and day "0704", any month "0004", whole month "0700".
// RangeMonthDay is 7 * 100 + 4 = 704.
ScanRequest July4() {
  ScanRequest r;
  r.MatchKeyDay = "0704";
  r.MatchKeyMonthly = "0004";
  r.MatchKeyWholeMonth = "0700";
  r.WeekdayDigit = "5";
  r.RangeDay = 4;
  r.RangeMonthDay = 704;
  return r;
}

void BM_BuildListing10MB(benchmark::State& state) {
  BenchData& data = Data();
  const ScanRequest request = July4();
  const ListingDate date{"Thursday", "July", 4, "th"};
  AlmanacLists lists;
  for (auto _ : state) {
    // Each build returns an open handle, so it is closed on every pass; otherwise descriptors
    // would run out over many iterations.
    platform::FileClose(
        BuildListing("VELM1.ANS", "TODAY.JUL", request, date, ListingKind::kAnsi, lists));
    benchmark::DoNotOptimize(lists.Birthdays.Count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size));
  // Entries counted by the last build. The scanner counts on past the list's capacity, so this can
  // exceed what the listing shows.
  state.counters["births"] = lists.Birthdays.Count;
}
BENCHMARK(BM_BuildListing10MB)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same file through grep, started as a process and timed by hand.
void BM_GrepCount10MB(benchmark::State& state) {
  BenchData& data = Data();
  const std::string command = "grep -c '^B0704' '" + data.month_file.string() + "' > /dev/null";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The measured time includes starting the shell and grep. The work happens in a child process,
    // hence the manual wall clock.
    const int status = std::system(command.c_str());
    const auto stop = std::chrono::steady_clock::now();
    if (status == -1) state.SkipWithError("grep could not be started");
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size));
}
BENCHMARK(BM_GrepCount10MB)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
