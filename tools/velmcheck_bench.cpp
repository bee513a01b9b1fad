// velmcheck over a year of data, 1 MB per month, against `grep -c` over the
// same files, both run as processes and measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

constexpr std::size_t kMonthFileSize = 1024 * 1024;
constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// A scratch directory holding the twelve month files of every kind of line,
// a wit file and the four screen files.
struct YearData {
  std::filesystem::path dir;
  std::size_t size = 0;

  YearData() {
    std::random_device random;
    // create_directory returns false for a name already in use, and the loop then draws another,
    // so the destructor never removes a directory that was there before.
    do {
      dir = std::filesystem::temp_directory_path() / ("velm-check-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(dir));
    // The fixed seed gives each run the same lines; only the directory name differs.
    std::mt19937 gen(1995);
    const char kinds[] = {'B', 'S', 'S', 'R', 'F'};
    for (int m = 1; m <= 12; ++m) {
      std::ofstream out(dir / (std::string("TODAY.") + kMonths[m - 1]), std::ios::binary);
      std::size_t month_size = 0;
      for (int n = 0; month_size < kMonthFileSize; ++n) {
        const int day = 1 + static_cast<int>(gen() % static_cast<unsigned>(kMonthDays[m - 1]));
        const char kind = kinds[gen() % 5];
        std::string line(1, kind);
        line += TwoDigits(m) + TwoDigits(day);
        // In a reminder the year columns hold an end date, three days on but kept inside the
        // month: 30 January gives 33, cut to 31, so 0131. The other kinds get a year from 1700 to
        // 2024.
        line += kind == 'R' ? TwoDigits(m) + TwoDigits(std::min(day + 3, kMonthDays[m - 1]))
                            : std::to_string(1700 + gen() % 325);
        // Every seventh line is a continuation; the first comes at n = 6, so no file opens with
        // one.
        line += n % 7 == 6 ? 'C' : ' ';
        line += "An entry of the almanac, number " + std::to_string(n) + ", with some words";
        line.append(gen() % 60, '.');
        line += "\r\n";
        out << line;
        month_size += line.size();
      }
      // Sums the month files only; the wit and screen files stay out of the throughput.
      size += month_size;
    }
    std::ofstream wit(dir / "TODAY.WIT", std::ios::binary);
    for (int n = 0; n < 200; ++n) wit << "F00" << TwoDigits(n % 31 + 1) << "0000 A quip " << n << "\r\n";
    for (const char* name : {"VELMSCR", "VELMHLP"}) {
      std::ofstream(dir / name, std::ios::binary) << "Text\r\n";
      std::ofstream(dir / (std::string(name) + "G"), std::ios::binary) << "\x1b[0;1;33mText\r\n";
    }
  }
  ~YearData() {
    // The error code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// Built on the first call, shared by both benchmarks and removed at program exit.
YearData& Data() {
  static YearData data;
  return data;
}

void TimeCommand(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto stop = std::chrono::steady_clock::now();
    if (status == -1) state.SkipWithError("the command could not be started");
    // Wall time of the shell and the command together, reported through UseManualTime because the
    // work happens in a child process.
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Data().size));
}

void BM_VelmcheckYear(benchmark::State& state) {
  // Data() runs while the command string is built, before the clock starts, so writing the files
  // is not timed.
  TimeCommand(state, std::string(VELM_BIN_DIR) + "/velmcheck '" + Data().dir.string() +
                         "' > /dev/null");
}
BENCHMARK(BM_VelmcheckYear)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_GrepCountYear(benchmark::State& state) {
  TimeCommand(state, "cd '" + Data().dir.string() + "' && grep -c '^B' TODAY.* > /dev/null");
}
BENCHMARK(BM_GrepCountYear)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
