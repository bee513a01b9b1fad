// Measurements of the caller on a socket (VELM_COM1=fd:N, telnet on), in
// real processes and in the same run as their anchors:
//   - ShowFile of a 1 MB listing to the socket caller (continuous, no page
//     stops) beside `cat` of the file into the same kind of socket;
//   - the caller's key echo at a prompt over the socket beside a round trip
//     through `cat` on the same kind of socket.
// Run with: cmake -DVELM_BENCH=ON ... && build/velm_bench --benchmark_filter=Socket
//
// Figures (medians of the rounds):
//   cat_net_ms / show_net_ms  start to the last byte, less the same for an
//                             empty file; ratio = show / cat (target 1.5)
//   cat_us / echo_us          one key's round trip; ratio = echo / cat
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../tools/testing/bbs_files.h"
#include "../tools/testing/measure.h"
#include "../tools/testing/pty.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kListingBytes = 1u << 20;
constexpr int kRounds = 11;
constexpr int kKeys = 200;
constexpr int kTimeoutMs = 20000;
const std::string kShowProbe = std::string(VELM_BIN_DIR) + "/showfile_probe";
const std::string kKitProbe = std::string(VELM_BIN_DIR) + "/kit_probe";
const std::string kEndMarker = "\x02SHOWFILE-END\x02";

// A connected socket pair: the caller's end stays here, the door's end is
// inherited by the program started next.
struct Socket {
  int caller = -1;
  int door = -1;
  Socket() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
    caller = fds[0];
    door = fds[1];
    ::fcntl(caller, F_SETFD, FD_CLOEXEC);
  }
  ~Socket() {
    ptytest::CloseFd(caller);
    ptytest::CloseFd(door);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  std::string Spec() const { return "fd:" + std::to_string(door); }
};

// A coloured listing of 60 to 80 byte lines with CR LF, as the listing
// writer makes it for a caller with graphics.
std::string Listing() {
  std::string out;
  unsigned seed = 1995;
  for (int n = 0; out.size() < kListingBytes; ++n) {
    std::string line = "\x1b[0;1;31m" + std::to_string(1500 + n % 500) + "\x1b[0;34m- \x1b[0;1;36m";
    seed = seed * 1103515245 + 12345;
    const std::size_t length = 58 + (seed >> 16) % 21;
    while (line.size() < length) line += "event of the day ";
    line.resize(length);
    out += line + "\r\n";
  }
  out.resize(kListingBytes - 2);
  return out + "\r\n";
}

struct Node {
  ptytest::ScratchDir scratch;
  std::size_t listing_size = 0;
  Node() {
    bbstest::Caller caller;
    caller.port = "COM1:";
    caller.graphics = true;
    caller.page_length = 0;
    scratch.Write("NODE1/DOOR.SYS", bbstest::DoorSys(caller));
    scratch.Write("VELM.CFG", "NODE1\r\nVelm In History\r\nGENERIC\r\n");
    scratch.Write("velm.cfg", "NODE1\r\nx\r\nPCB\r\n");
    const std::string listing = Listing();
    listing_size = listing.size();
    scratch.Write("VELM1.ANS", listing);
    scratch.Write("EMPTY.ANS", "");
  }
};

// cat of file into a fresh socket: start to `count` bytes received (count
// 0: to cat's end).
double TimeCat(const Node& node, const std::string& file, std::size_t count) {
  Socket socket;
  ptytest::LineReader reader(socket.caller);
  ptytest::MeasuredProgram cat("/bin/cat", {node.scratch.path() + "/" + file}, {}, node.scratch.path(),
                               ptytest::Console::kHeadless, socket.door);
  ptytest::MeasureClock::time_point last, ended;
  const bool received = count == 0 || reader.WaitForBytes(count, kTimeoutMs, last);
  if (!cat.Wait(kTimeoutMs, ended) || !received) return -1;
  return ptytest::Milliseconds((count == 0 ? ended : last) - cat.start());
}

// The probe's start to its end marker on a fresh socket.
double TimeShow(const Node& node, const std::string& file) {
  Socket socket;
  ptytest::LineReader reader(socket.caller);
  ptytest::MeasuredProgram probe(kShowProbe, {"VELM.CFG", file}, {{"VELM_COM1", socket.Spec()}, {"TERM", "xterm"}},
                                 node.scratch.path(), ptytest::Console::kHeadless);
  ptytest::MeasureClock::time_point end, ended;
  const bool shown = reader.WaitFor(kEndMarker, kTimeoutMs, end);
  if (!probe.Wait(kTimeoutMs, ended) || !shown) return -1;
  return ptytest::Milliseconds(end - probe.start());
}

void BM_SocketShowfile1MB(benchmark::State& state) {
  Node node;
  for (auto _ : state) {
    std::vector<double> cat, cat_empty, show, show_empty;
    for (int round = 0; round < kRounds; ++round) {  // interleaved: the same load for both
      cat.push_back(TimeCat(node, "VELM1.ANS", node.listing_size));
      cat_empty.push_back(TimeCat(node, "EMPTY.ANS", 0));
      show.push_back(TimeShow(node, "VELM1.ANS"));
      show_empty.push_back(TimeShow(node, "EMPTY.ANS"));
      if (cat.back() < 0 || cat_empty.back() < 0 || show.back() < 0 || show_empty.back() < 0) {
        state.SkipWithError("a run did not finish");
        return;
      }
    }
    const double cat_net = ptytest::MedianOf(cat) - ptytest::MedianOf(cat_empty);
    const double show_net = ptytest::MedianOf(show) - ptytest::MedianOf(show_empty);
    state.counters["cat_net_ms"] = cat_net;
    state.counters["show_net_ms"] = show_net;
    state.counters["ratio"] = show_net / cat_net;
  }
}
BENCHMARK(BM_SocketShowfile1MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// kKeys keys through fd, each timed until its echo has come back: a key
// and its erasure in turn, so that the prompt's field never fills.
std::vector<double> EchoTimes(int fd, bool capitals) {
  std::vector<double> us;
  std::string seen;
  for (int i = 0; i < kKeys; ++i) {
    const bool erase = i % 2 == 1;
    const std::string key = erase ? "\b" : std::string(1, static_cast<char>('a' + i % 26));
    const std::string echo = erase ? (capitals ? "\b \b" : "\b") : capitals ? std::string(1, static_cast<char>(key[0] - 32)) : key;
    const auto t0 = Clock::now();
    if (!ptytest::WriteAll(fd, key) || !ptytest::ReadUntil(fd, echo, 2000, seen)) break;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    seen.clear();
  }
  return us;
}

double CatRoundTrip() {
  Socket socket;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(socket.door, 0);
    ::dup2(socket.door, 1);
    ::execlp("cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::vector<double> us = EchoTimes(socket.caller, false);
  ptytest::CloseFd(socket.caller);
  ptytest::CloseFd(socket.door);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return us.size() == kKeys ? ptytest::MedianOf(us) : -1;
}

double ProbeEcho(const Node& node) {
  Socket socket;
  ptytest::MeasuredProgram probe(kKitProbe, {"velm.cfg"}, {{"VELM_COM1", socket.Spec()}, {"TERM", "xterm"}},
                                 node.scratch.path(), ptytest::Console::kHeadless);
  std::string seen;
  if (!ptytest::ReadUntil(socket.caller, "Probe: ", 5000, seen)) return -1;
  const std::vector<double> us = EchoTimes(socket.caller, true);
  ptytest::CloseFd(socket.caller);  // the caller hangs up: the probe ends
  ptytest::MeasureClock::time_point ended;
  probe.Wait(5000, ended);
  return us.size() == kKeys ? ptytest::MedianOf(us) : -1;
}

void BM_SocketCallerEcho(benchmark::State& state) {
  Node node;
  for (auto _ : state) {
    std::vector<double> cat, echo;
    for (int round = 0; round < 5; ++round) {
      cat.push_back(CatRoundTrip());
      echo.push_back(ProbeEcho(node));
      if (cat.back() < 0 || echo.back() < 0) {
        state.SkipWithError("an echo did not come back");
        return;
      }
    }
    state.counters["cat_us"] = ptytest::MedianOf(cat);
    state.counters["echo_us"] = ptytest::MedianOf(echo);
    state.counters["ratio"] = ptytest::MedianOf(echo) / ptytest::MedianOf(cat);
  }
}
BENCHMARK(BM_SocketCallerEcho)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
