// velmview from its start to its question on the caller's line, beside the
// start of /bin/true, both started the same way in the same run: with the
// sysop's terminal attached (a pseudo-terminal of its own) and headless.
// Run with: cmake -DVELM_BENCH=ON ... && build/velm_bench --benchmark_filter=Viewer
//
// Figures (milliseconds, medians of the runs):
//   question_ms  velmview started to the last byte of its question received
//   true_ms      /bin/true started to its end seen
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../tools/testing/bbs_files.h"
#include "../tools/testing/measure.h"
#include "../tools/testing/pty.h"

namespace {

constexpr int kRuns = 20;
constexpr int kTimeoutMs = 5000;
const std::string kViewer = std::string(VELM_BIN_DIR) + "/velmview";
const std::string kQuestion = "[45 mins] View Velm In History? [Y/n] : ";

struct ViewerNode {
  ptytest::ScratchDir scratch;

  ViewerNode() {
    bbstest::Caller caller;
    caller.port = "COM1:";
    caller.record = 2;
    caller.main_path = scratch.path();
    scratch.Write("NODE1/DOOR.SYS", bbstest::DoorSys(caller));
    scratch.Write("USERS.DAT", bbstest::UsersDat(2, bbstest::TodayShort() + '\0'));
    bbstest::WriteAlmanac(scratch.path(), 0);
  }
};

double TimeQuestion(const ViewerNode& node, ptytest::Console console) {
  ptytest::TerminalPair line = ptytest::OpenTerminalPair();
  double ms = -1;
  {
    ptytest::LineReader reader(line.master);
    // /A: asked although the caller was seen today.
    ptytest::MeasuredProgram viewer(kViewer, {node.scratch.path() + "/NODE1", "/A"},
                                    {{"VELM_COM1", line.slave_name}, {"TERM", "xterm"}},
                                    node.scratch.path(), console);
    ptytest::MeasureClock::time_point asked;
    if (reader.WaitFor(kQuestion, kTimeoutMs, asked)) ms = ptytest::Milliseconds(asked - viewer.start());
    // The run ends with the program killed: the question was all it was for.
  }
  ptytest::CloseFd(line.slave);
  ptytest::CloseFd(line.master);
  return ms;
}

double TimeTrue(const ViewerNode& node, ptytest::Console console) {
  ptytest::MeasuredProgram program("/bin/true", {}, {}, node.scratch.path(), console);
  ptytest::MeasureClock::time_point ended;
  return program.Wait(kTimeoutMs, ended) ? ptytest::Milliseconds(ended - program.start()) : -1;
}

void BM_ViewerStartToQuestion(benchmark::State& state) {
  const auto console = state.range(0) == 1 ? ptytest::Console::kAttached : ptytest::Console::kHeadless;
  state.SetLabel(console == ptytest::Console::kAttached ? "console attached" : "headless");
  ViewerNode node;
  for (auto _ : state) {
    std::vector<double> question, truth;
    for (int run = 0; run < kRuns; ++run) {
      question.push_back(TimeQuestion(node, console));
      truth.push_back(TimeTrue(node, console));
      if (question.back() < 0 || truth.back() < 0) {
        state.SkipWithError("a run did not finish");
        return;
      }
    }
    state.counters["question_ms"] = ptytest::MedianOf(question);
    state.counters["true_ms"] = ptytest::MedianOf(truth);
    state.counters["question_max_ms"] = *std::max_element(question.begin(), question.end());
  }
}
BENCHMARK(BM_ViewerStartToQuestion)
    ->ArgName("attached")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
