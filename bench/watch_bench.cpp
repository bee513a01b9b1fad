// What a watcher costs a session: the caller's echo and the processor time
// of a session idle at its prompt, unwatched and with one watcher attached,
// measured one beside the other in the same run. The sessions run as a BBS
// runs them without a terminal: the caller on a line, no sysop's screen.
// Run with: cmake -DVELM_BENCH=ON ... && build/velm_bench --benchmark_filter=Watch
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tools/testing/bbs_files.h"
#include "../tools/testing/measure.h"
#include "../tools/testing/pty.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kKeys = 400;
constexpr int kIdleSeconds = 10;

// A watcher that reads everything the session sends, as velmwatch does.
class DrainingWatcher {
 public:
  explicit DrainingWatcher(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    attached_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::write(fd_, "A", 1) == 1;
    thread_ = std::thread([this] {
      char buf[16384];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        received_ += static_cast<std::size_t>(n);
      }
    });
  }
  ~DrainingWatcher() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  bool attached() const { return attached_; }
  std::size_t received() const { return received_; }

 private:
  int fd_ = -1;
  bool attached_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> received_{0};
  std::thread thread_;
};

// The probe at its prompt with the caller on a terminal pair and no
// terminal of its own; watched, one watcher drains its socket.
struct Session {
  ptytest::ScratchDir scratch;
  ptytest::TerminalPair line = ptytest::OpenTerminalPair();
  std::unique_ptr<ptytest::MeasuredProgram> program;
  std::unique_ptr<DrainingWatcher> watcher;
  std::string seen;

  bool Start(bool watched) {
    scratch.Write("velm.cfg", "NODE1\r\nx\r\nPCB\r\n");
    bbstest::Caller caller;
    caller.port = "COM1:";
    scratch.Write("NODE1/DOOR.SYS", bbstest::DoorSys(caller));
    program = std::make_unique<ptytest::MeasuredProgram>(
        std::string(VELM_BIN_DIR) + "/kit_probe", std::vector<std::string>{"velm.cfg"},
        std::vector<std::pair<std::string, std::string>>{{"VELM_COM1", line.slave_name}, {"TERM", "xterm"}},
        scratch.path(), ptytest::Console::kHeadless);
    if (!ptytest::ReadUntil(line.master, "Probe: ", 5000, seen)) return false;
    ptytest::CloseFd(line.slave);
    if (!watched) return true;
    watcher = std::make_unique<DrainingWatcher>(scratch.path() + "/RUN/node1.sock");
    // The first drawing has arrived: the watcher is attached and drawn.
    for (int i = 0; i < 100 && watcher->received() == 0; ++i) ::usleep(10000);
    return watcher->attached() && watcher->received() > 0;
  }
  void Quit() {
    ptytest::WriteAll(line.master, "\rq\r");
    ptytest::MeasureClock::time_point at;
    program->Wait(5000, at);
    watcher.reset();
    ptytest::CloseFd(line.master);
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Microseconds from a key to its echo (the prompt echoes capitals); 0 when
// it did not come back.
double Echo(Session& s, int i) {
  const char key = static_cast<char>('a' + i % 26);
  const auto t0 = Clock::now();
  if (!ptytest::WriteAll(s.line.master, std::string(1, key))) return 0;
  if (!ptytest::ReadUntil(s.line.master, std::string(1, static_cast<char>(key - 32)), 2000, s.seen)) return 0;
  s.seen.clear();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// Both sessions run at once and take their keys in turn, so that the
// machine's other load falls on both alike.
void BM_WatchEchoUnwatchedAndWatched(benchmark::State& state) {
  for (auto _ : state) {
    Session sessions[2];
    for (int watched = 0; watched < 2; ++watched) {
      if (!sessions[watched].Start(watched == 1)) {
        state.SkipWithError(watched ? "the watcher did not attach" : "the probe did not start");
        return;
      }
    }
    std::vector<double> us[2];
    for (int i = 0; i < kKeys; ++i) {
      for (int watched = 0; watched < 2; ++watched) {
        const double t = Echo(sessions[watched], i);
        if (t == 0) {
          state.SkipWithError("an echo did not come back");
          return;
        }
        us[watched].push_back(t);
      }
    }
    for (Session& s : sessions) s.Quit();
    const double unwatched = Median(us[0]), watched = Median(us[1]);
    state.counters["unwatched_median_us"] = unwatched;
    state.counters["watched_median_us"] = watched;
    state.counters["watched_ratio"] = watched / unwatched;
  }
}
BENCHMARK(BM_WatchEchoUnwatchedAndWatched)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WatchIdleUnwatchedAndWatched(benchmark::State& state) {
  for (auto _ : state) {
    double cpu_ms[2] = {0, 0};
    for (int watched = 0; watched < 2; ++watched) {
      Session s;
      if (!s.Start(watched == 1)) {
        state.SkipWithError(watched ? "the watcher did not attach" : "the probe did not start");
        return;
      }
      const pid_t pid = s.program->pid();
      const double before = ptytest::ProcessCpuSeconds(pid);
      ::sleep(kIdleSeconds);
      cpu_ms[watched] = 1000.0 * (ptytest::ProcessCpuSeconds(pid) - before);
      s.Quit();
    }
    state.counters["unwatched_cpu_ms"] = cpu_ms[0];
    state.counters["watched_cpu_ms"] = cpu_ms[1];
    state.counters["idle_seconds"] = kIdleSeconds;
  }
}
BENCHMARK(BM_WatchIdleUnwatchedAndWatched)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
