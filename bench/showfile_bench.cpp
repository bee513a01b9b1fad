// ShowFile of a 1 MB listing to a caller on a pseudo-terminal line in
// continuous mode (PageLength 0: every line ends at a page boundary, with
// the key check and no stop), beside `cat` of the same file to the same
// kind of line, in the same run; once with the sysop's terminal attached
// (a second pseudo-terminal, drained) and once headless.
// Run with: cmake -DVELM_BENCH=ON ... && build/velm_bench --benchmark_filter=Showfile
//
// Figures (milliseconds, medians of the rounds):
//   cat_ms        cat started to the last byte received on the line
//   cat_net_ms    the same less the run of cat on an empty file (its start)
//   show_ms       the probe's marker before ShowFile to its marker after
//   show_net_ms   the probe started to its end marker, less the same for
//                 an empty file (start-up and ending taken away)
//   ratio         show_net_ms / cat_net_ms (the target is 3 at most)
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tools/testing/bbs_files.h"
#include "../tools/testing/measure.h"
#include "../tools/testing/pty.h"

namespace {

constexpr std::size_t kListingBytes = 1u << 20;
constexpr int kRounds = 11;
constexpr int kTimeoutMs = 20000;
const std::string kProbe = std::string(VELM_BIN_DIR) + "/showfile_probe";
const std::string kBeginMarker = "\x02SHOWFILE-BEGIN\x02";
const std::string kEndMarker = "\x02SHOWFILE-END\x02";

// A listing as the listing writer makes it for a caller with graphics:
// headings and entries of a coloured year and text, 60 to 80 bytes a line
// with CR LF.
std::string Listing() {
  const char* words[] = {"born", "in", "the", "city", "of", "famous", "painter", "treaty",
                         "signed", "war", "ends", "first", "flight", "over", "river", "king"};
  const char* headings[] = {"Famous Birthdays for ", "Events in History for ", "Reminders for "};
  std::string out;
  unsigned seed = 1995;
  for (int n = 0; out.size() < kListingBytes; ++n) {
    if (n % 40 == 0) {
      out += "\x1b[0;1;32m";
      out += headings[(n / 40) % 3];
      out += "Thursday, July 4th\r\n\r\n";
      continue;
    }
    std::string line = "\x1b[0;1;31m" + std::to_string(1500 + n % 500) + "\x1b[0;34m- \x1b[0;1;36m";
    seed = seed * 1103515245 + 12345;
    const std::size_t length = 58 + (seed >> 16) % 21;  // 60 to 80 with the line end
    while (line.size() < length) {
      seed = seed * 1103515245 + 12345;
      line += words[(seed >> 16) % 16];
      line += ' ';
    }
    line.resize(length);
    out += line + "\r\n";
  }
  out.resize(kListingBytes - 2);
  out += "\r\n";
  return out;
}

struct Node {
  ptytest::ScratchDir scratch;
  std::size_t listing_size = 0;

  Node() {
    bbstest::Caller caller;
    caller.port = "COM1:";
    caller.graphics = true;
    caller.page_length = 0;  // continuous: MoreNonStop at every line
    scratch.Write("NODE1/DOOR.SYS", bbstest::DoorSys(caller));
    scratch.Write("VELM.CFG", "NODE1\r\nVelm In History\r\nGENERIC\r\n");
    const std::string listing = Listing();
    listing_size = listing.size();
    scratch.Write("VELM1.ANS", listing);
    scratch.Write("EMPTY.ANS", "");
  }
  std::string Path(const std::string& name) const { return scratch.path() + "/" + name; }
};

// cat of file to a fresh line; milliseconds from the start to `count`
// bytes received (count 0: to the end of cat).
double TimeCat(const Node& node, const std::string& file, std::size_t count) {
  ptytest::TerminalPair line = ptytest::OpenTerminalPair();
  double ms = -1;
  {
    ptytest::LineReader reader(line.master);
    ptytest::MeasuredProgram cat("/bin/cat", {node.Path(file)}, {}, node.scratch.path(),
                                 ptytest::Console::kHeadless, line.slave);
    ptytest::MeasureClock::time_point last;
    ptytest::MeasureClock::time_point ended;
    const bool received = count == 0 || reader.WaitForBytes(count, kTimeoutMs, last);
    if (cat.Wait(kTimeoutMs, ended) && received) ms = ptytest::Milliseconds((count == 0 ? ended : last) - cat.start());
  }
  ptytest::CloseFd(line.slave);
  ptytest::CloseFd(line.master);
  return ms;
}

struct ShowTimes {
  double from_start = -1;  // probe started to its end marker
  double display = -1;     // begin marker to end marker
};

ShowTimes TimeShow(const Node& node, const std::string& file, ptytest::Console console) {
  ptytest::TerminalPair line = ptytest::OpenTerminalPair();
  ShowTimes times;
  {
    ptytest::LineReader reader(line.master);
    ptytest::MeasuredProgram probe(kProbe, {"VELM.CFG", file},
                                   {{"VELM_COM1", line.slave_name}, {"TERM", "xterm"}},
                                   node.scratch.path(), console);
    ptytest::MeasureClock::time_point begin;
    ptytest::MeasureClock::time_point end;
    ptytest::MeasureClock::time_point ended;
    const bool shown = reader.WaitFor(kBeginMarker, kTimeoutMs, begin) &&
                       reader.WaitFor(kEndMarker, kTimeoutMs, end);
    if (probe.Wait(kTimeoutMs, ended) && shown) {
      times.from_start = ptytest::Milliseconds(end - probe.start());
      times.display = ptytest::Milliseconds(end - begin);
    }
  }
  ptytest::CloseFd(line.slave);
  ptytest::CloseFd(line.master);
  return times;
}

void BM_ShowfileContinuous1MB(benchmark::State& state) {
  const auto console = state.range(0) == 1 ? ptytest::Console::kAttached : ptytest::Console::kHeadless;
  state.SetLabel(console == ptytest::Console::kAttached ? "console attached" : "headless");
  Node node;
  for (auto _ : state) {
    std::vector<double> cat, cat_empty, show, show_start, show_empty;
    // Interleaved, so that both sides see the same load of the machine.
    for (int round = 0; round < kRounds; ++round) {
      cat.push_back(TimeCat(node, "VELM1.ANS", node.listing_size));
      cat_empty.push_back(TimeCat(node, "EMPTY.ANS", 0));
      const ShowTimes full = TimeShow(node, "VELM1.ANS", console);
      const ShowTimes empty = TimeShow(node, "EMPTY.ANS", console);
      if (cat.back() < 0 || cat_empty.back() < 0 || full.display < 0 || empty.display < 0) {
        state.SkipWithError("a run did not finish");
        return;
      }
      show.push_back(full.display);
      show_start.push_back(full.from_start);
      show_empty.push_back(empty.from_start);
    }
    const double cat_ms = ptytest::MedianOf(cat);
    const double cat_net = cat_ms - ptytest::MedianOf(cat_empty);
    const double show_net = ptytest::MedianOf(show_start) - ptytest::MedianOf(show_empty);
    state.counters["cat_ms"] = cat_ms;
    state.counters["cat_net_ms"] = cat_net;
    state.counters["show_ms"] = ptytest::MedianOf(show);
    state.counters["show_net_ms"] = show_net;
    state.counters["ratio"] = show_net / cat_net;
  }
}
BENCHMARK(BM_ShowfileContinuous1MB)
    ->ArgName("attached")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
