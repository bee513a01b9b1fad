// Measurements of the kit in a real process on pseudo-terminals: the
// processor time of a session idle at a prompt, and how fast a caller's key
// comes back as its echo, beside the same round trip through `cat`.
// Run with: cmake -DVELM_BENCH=ON ... && build/velm_bench --benchmark_filter=Kit
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../tools/testing/bbs_files.h"
#include "../tools/testing/pty.h"

namespace {

using Clock = std::chrono::steady_clock;

// Also the mark of success: fewer times than this mean that a reply was missed.
constexpr int kKeys = 200;

// The probe at its prompt, the caller on a terminal pair.
struct ProbeAtPrompt {
  // Declared first and so destroyed last, after the program that is given this directory.
  ptytest::ScratchDir scratch;
  ptytest::TerminalPair line = ptytest::OpenTerminalPair();
  std::unique_ptr<ptytest::TerminalProgram> program;
  std::string seen;

  bool Start() {
    scratch.Write("velm.cfg", "NODE1\r\nx\r\nPCB\r\n");
    bbstest::Caller caller;
    // The door file names COM1: and VELM_COM1 ties that port to the slave side of the pair, so the
    // probe finds its caller there.
    caller.port = "COM1:";
    scratch.Write("NODE1/DOOR.SYS", bbstest::DoorSys(caller));
    program = std::make_unique<ptytest::TerminalProgram>(
        std::string(VELM_BIN_DIR) + "/kit_probe", std::vector<std::string>{"velm.cfg"},
        std::vector<std::pair<std::string, std::string>>{{"VELM_COM1", line.slave_name},
                                                         {"TERM", "xterm"}},
        scratch.path());
    const bool ok = ptytest::ReadUntil(line.master, "Probe: ", 5000, seen);
    // Closed only after the wait for the prompt, when the probe has the line open: with no slave
    // open, the master would report a hang-up.
    ptytest::CloseFd(line.slave);
    return ok;
  }
  void Quit() {
    // The first CR ends the input still at the prompt, such as the letters of the echo run; q is
    // then an answer of its own.
    ptytest::WriteAll(line.master, "\rq\r");
    int status = 0;
    program->WaitExit(5000, status);
    ptytest::CloseFd(line.master);
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // The upper of the two middle values when the size is even: index 100 of 200. The vector must
  // not be empty.
  return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // p runs from 0 to 1 and the index is cut, not rounded: 0.9 of 199 is 179.1, so element 179; 1.0
  // gives the maximum.
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Sends kKeys single keys through fd and times each until expect(key)
// comes back; microseconds.
template <class Expected>
std::vector<double> RoundTrips(int fd, std::string& seen, Expected expect) {
  std::vector<double> us;
  for (int i = 0; i < kKeys; ++i) {
    const char key = static_cast<char>('a' + i % 26);
    const auto t0 = Clock::now();
    if (!ptytest::WriteAll(fd, std::string(1, key))) break;
    if (!ptytest::ReadUntil(fd, std::string(1, expect(key)), 2000, seen)) break;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    // Emptied because the letters repeat after 26 keys and an old echo must not pass for a new
    // one.
    seen.clear();
  }
  return us;
}

void BM_KitIdleAtPrompt(benchmark::State& state) {
  for (auto _ : state) {
    ProbeAtPrompt probe;
    if (!probe.Start()) {
      state.SkipWithError("probe did not start");
      return;
    }
    // Read with the prompt already up, so that start-up is not counted. 0.01 s of processor time
    // in 10 s gives 0.1 percent and 10 ms.
    const double before = ptytest::ProcessCpuSeconds(probe.program->pid());
    const auto t0 = Clock::now();
    ::sleep(10);
    const double after = ptytest::ProcessCpuSeconds(probe.program->pid());
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["cpu_percent"] = 100.0 * (after - before) / wall;
    state.counters["cpu_ms"] = 1000.0 * (after - before);
    probe.Quit();
  }
}
// One iteration, as the body itself waits ten seconds and the counters hold the values of a single
// run.
BENCHMARK(BM_KitIdleAtPrompt)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_KitCallerEcho(benchmark::State& state) {
  for (auto _ : state) {
    ProbeAtPrompt probe;
    if (!probe.Start()) {
      state.SkipWithError("probe did not start");
      return;
    }
    std::string seen;
    const std::vector<double> us = RoundTrips(probe.line.master, seen, [](char key) {
      return static_cast<char>(key - 32);  // the prompt echoes capitals
    });
    if (us.size() != kKeys) {
      state.SkipWithError("an echo did not come back");
      return;
    }
    state.counters["median_us"] = Median(us);
    state.counters["p90_us"] = Percentile(us, 0.9);
    state.counters["max_us"] = Percentile(us, 1.0);
    probe.Quit();
  }
}
BENCHMARK(BM_KitCallerEcho)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PtyCatRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    ptytest::TerminalPair pair = ptytest::OpenTerminalPair();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(pair.slave, 0);
      ::dup2(pair.slave, 1);
      // The hang-up at the end is no error worth printing.
      ::close(2);
      ::execlp("cat", "cat", static_cast<char*>(nullptr));
      // _exit leaves alone any output buffers copied from the parent; exit would write them a
      // second time.
      _exit(127);
    }
    ptytest::CloseFd(pair.slave);
    std::string seen;
    const std::vector<double> us = RoundTrips(pair.master, seen, [](char key) { return key; });
    // Closing the master hangs up the line, which ends cat, so it has to come before the wait.
    ptytest::CloseFd(pair.master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (us.size() != kKeys) {
      state.SkipWithError("cat did not echo");
      return;
    }
    state.counters["median_us"] = Median(us);
    state.counters["p90_us"] = Percentile(us, 0.9);
  }
}
BENCHMARK(BM_PtyCatRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
