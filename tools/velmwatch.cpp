// velmwatch: the sysop's screen and keys for the sessions of Velm's doors.
// Without a node it lists the running sessions; with one it attaches to
// that session's socket, draws its screen in this terminal and sends the
// keys typed here, which the session takes as its local keyboard's.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/watch_protocol.h"

namespace {

namespace watch = platform::watch;

// Works in one of two modes, chosen in main by whether a node was given. List scans the run
// directory for socket names and has AskSession query each over a short connection with a time
// limit on the answer. Watch keeps one connection, puts the terminal in raw mode and passes keys
// out and frames in until the user detaches or either side goes away. EnterRaw, RestoreTerminal
// and the signal handler share g_saved and g_raw, so the terminal is put back on an ordinary exit
// and on a handled signal alike.
constexpr char kDetachKey = 0x1D;  // Ctrl-]
// Limits the wait for one session's answer. List asks them one after another, so three silent
// sessions can take about six seconds.
constexpr int kListTimeoutMs = 2000;
// Switches to the alternate screen, turns automatic wrap off so that a character in the last
// column does not move the drawing down a row, and clears.
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?7l\x1b[2J";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

constexpr char kUsage[] =
    "Usage: velmwatch [--run-dir DIR] [NODE]\n"
    "\n"
    "Without NODE, lists the running sessions of Velm's doors: node, program,\n"
    "caller, time on, minutes left and seconds since the last key.\n"
    "With NODE, watches that session: its screen with the status lines is drawn\n"
    "here and the keys typed here act as the door's local keys (F8 ejects the\n"
    "caller, F10 opens a chat, Up and Down give and take five minutes, Home, End\n"
    "and PgDn show the status pages). Ctrl-] leaves the session as it is.\n"
    "\n"
    "The sessions publish their sockets in the run directory: DIR, else\n"
    "VELM_RUN_DIR, else RUN in the working directory (the door's directory).\n"
    "Only the doors' own user and root may watch.\n";

// ---------------------------------------------------------------- the terminal

termios g_saved{};
// Set while g_saved holds a mode that has to be put back. The signal handler reads and writes it,
// hence the type.
volatile sig_atomic_t g_raw = 0;

// Runs from Watch, at exit and in the signal handler; clearing the flag first makes later calls do
// nothing. It uses write and tcsetattr, which POSIX permits in a handler, and not stdio.
void RestoreTerminal() {
  if (!g_raw) return;
  g_raw = 0;
  (void)!::write(1, kLeaveScreen, sizeof kLeaveScreen - 1);
  ::tcsetattr(0, TCSANOW, &g_saved);
}

// Raises the signal again under its default action, so that the parent sees a death by SIGTERM,
// say, and not an ordinary exit.
void OnSignal(int sig) {
  RestoreTerminal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Watch calls this before EnterRaw, so the handlers are in place when the terminal turns raw. With
// SIGTTOU ignored, tcsetattr works from the background too instead of stopping the program.
void InstallSignals() {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
    ::signal(sig, OnSignal);
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGTTOU, SIG_IGN);
  ::signal(SIGTSTP, SIG_IGN);  // a stop would leave the terminal raw under the shell
}

bool EnterRaw() {
  if (::tcgetattr(0, &g_saved) != 0) return false;
  termios raw = g_saved;
  // Ends echo, line buffering and the signal keys, so Ctrl-C is read as a byte for the session
  // instead of raising SIGINT.
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(0, TCSANOW, &raw) != 0) return false;
  g_raw = 1;
  std::atexit(RestoreTerminal);
  return true;
}

// Repeats until all is taken: if 60 of 100 bytes go out, the next call starts at byte 60. Sockets
// get MSG_NOSIGNAL because List runs without InstallSignals, and a closed peer would otherwise end
// it with SIGPIPE.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = fd == 1 ? ::write(fd, bytes.data(), bytes.size())
                              : ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int TerminalRows() {
  winsize size{};
  if (::ioctl(1, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return 25;
  return size.ws_row;
}

// ---------------------------------------------------------------- the sockets

std::string RunDirectory(const std::string& given) {
  if (!given.empty()) return given;
  const char* env = std::getenv("VELM_RUN_DIR");
  if (env != nullptr && *env != '\0') return env;
  return "RUN";
}

// A connected socket, or -1 with errno saying why.
int Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL needs a byte as well: where sun_path has 108, the longest path is 107.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // close may change errno, which the callers use to tell a stale socket from other failures.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// The node of a socket's file name (node<N>.sock), or -1.
int NodeOf(std::string_view name) {
  constexpr std::string_view kPrefix = "node", kSuffix = ".sock";
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return -1;
  }
  const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  int node = -1;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), node);
  // The number must fill the whole middle part: node1x.sock stops at x, and node-1.sock parses but
  // is negative.
  if (result.ec != std::errc{} || result.ptr != digits.data() + digits.size() || node < 0) return -1;
  return node;
}

// ---------------------------------------------------------------- the list

enum class Listed { kRunning, kStale, kUnreadable };

// Sends the list request and waits for one frame. info is filled only for kRunning and why only
// for kUnreadable.
Listed AskSession(const std::string& path, watch::WatchInfo& info, std::string& why) {
  const int fd = Connect(path);
  if (fd < 0) {
    if (errno == ECONNREFUSED) return Listed::kStale;
    why = std::strerror(errno);
    return Listed::kUnreadable;
  }
  const char request = watch::kListRequest;
  watch::FrameReader reader;
  std::optional<watch::Frame> frame;
  // Fixed once for all reads, so an answer arriving in pieces cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kListTimeoutMs);
  bool sent = WriteAll(fd, std::string_view(&request, 1));
  while (sent && !frame && !reader.Broken()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    reader.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    frame = reader.Next();
  }
  ::close(fd);
  if (frame && frame->type == watch::FrameType::kInfo) {
    if (auto decoded = watch::DecodeInfo(frame->payload)) {
      info = *decoded;
      return Listed::kRunning;
    }
  }
  why = frame ? "it did not answer as a session does" : "no answer (busy, or refused this user)";
  return Listed::kUnreadable;
}

// 3725 seconds give 1:02:05 and 125 give 2:05. A negative time, as when a session started after
// List read the clock, counts as zero.
std::string Duration(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

int List(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    if (errno == ENOENT) {
      std::printf("No sessions running (no run directory %s).\n", dir.c_str());
      return 0;
    }
    std::fprintf(stderr, "velmwatch: cannot read the run directory %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<int> nodes;
  while (const dirent* entry = ::readdir(d)) {
    const int node = NodeOf(entry->d_name);
    if (node >= 0) nodes.push_back(node);
  }
  ::closedir(d);
  // readdir promises no order; sorting numbers, not names, puts node 2 before node 10.
  std::sort(nodes.begin(), nodes.end());
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  int running = 0;
  std::vector<std::string> notes;
  for (const int node : nodes) {
    const std::string path = dir + "/" + watch::SocketName(node);
    watch::WatchInfo info;
    std::string why;
    switch (AskSession(path, info, why)) {
      case Listed::kRunning:
        if (running++ == 0) {
          std::printf("%-5s %-10s %-8s %-25s %8s %5s %5s\n", "Node", "Program", "PID", "Caller", "On", "Left",
                      "Idle");
        }
        // %-25.25s cuts a long caller name to keep the columns in line. A key pressed after now
        // was taken would give a negative idle time, hence the lower limit of 0.
        std::printf("%-5d %-10s %-8ld %-25.25s %8s %5d %4llds%s\n", info.node, info.program.c_str(), info.pid,
                    info.caller.c_str(), Duration(now - info.started).c_str(), info.minutes_left,
                    static_cast<long long>(std::max<std::int64_t>(0, now - info.last_key)),
                    info.watchers > 0 ? "  (watched)" : "");
        break;
      case Listed::kStale:
        notes.push_back("node " + std::to_string(node) + ": a socket left by a session that ended (" + path + ")");
        break;
      case Listed::kUnreadable:
        notes.push_back("node " + std::to_string(node) + ": " + why + " (" + path + ")");
        break;
    }
  }
  if (running == 0) std::printf("No sessions running (run directory %s).\n", dir.c_str());
  for (const std::string& note : notes) std::printf("%s\n", note.c_str());
  return 0;
}

// ---------------------------------------------------------------- watching

// A notice of the session on the row below its screen, or over its last
// row on a terminal of 25 rows; the session's drawing is left as it was.
void ShowNotice(std::string_view text, int rows) {
  const int row = rows > 25 ? 26 : 25;
  // ESC 7 and ESC 8 save and restore the cursor and colours. The literal is split after \x1b
  // because the compiler would read a following 7 as a further hex digit.
  std::string out = "\x1b" "7\x1b[" + std::to_string(row) + ";1H\x1b[0;1;37;41m";
  out += text.substr(0, 79);
  out += "\x1b[0m\x1b[K\x1b" "8";
  WriteAll(1, out);
}

// Connects and attaches before touching the terminal, so failures up to there print as ordinary
// lines. Once EnterRaw has succeeded, each break out of the loop leads to the common ending below
// it.
int Watch(const std::string& dir, int node) {
  const std::string path = dir + "/" + watch::SocketName(node);
  const int fd = Connect(path);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ECONNREFUSED) {
      std::fprintf(stderr, "velmwatch: no session on node %d (%s: %s)\n", node, path.c_str(),
                   err == ENOENT ? "no such socket" : "left by a session that ended");
    } else {
      std::fprintf(stderr, "velmwatch: cannot reach node %d (%s: %s)\n", node, path.c_str(), std::strerror(err));
    }
    return 1;
  }
  if (::isatty(0) != 1 || ::isatty(1) != 1) {
    std::fprintf(stderr, "velmwatch: watching needs a terminal as standard input and output\n");
    ::close(fd);
    return 1;
  }
  const char request = watch::kAttachRequest;
  if (!WriteAll(fd, std::string_view(&request, 1))) {
    std::fprintf(stderr, "velmwatch: node %d: the session closed the connection\n", node);
    ::close(fd);
    return 1;
  }
  InstallSignals();
  if (!EnterRaw()) {
    std::fprintf(stderr, "velmwatch: cannot set the terminal's mode: %s\n", std::strerror(errno));
    ::close(fd);
    return 1;
  }
  const int rows = TerminalRows();
  WriteAll(1, kEnterScreen);
  if (rows > 25) ShowNotice("Watching node " + std::to_string(node) + ": Ctrl-] leaves.", rows);

  watch::FrameReader reader;
  std::string ending;
  int status = 0;
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ending = std::string("velmwatch: ") + std::strerror(errno);
      status = 1;
      break;
    }
    // Any event counts, not only POLLIN: a hang-up or error then shows in the result of read.
    if (fds[1].revents != 0) {
      char buf[16384];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        ending = "velmwatch: node " + std::to_string(node) + ": the session has gone.";
        status = 1;
        break;
      }
      reader.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
      bool ended = false;
      // One read can bring several frames or part of one; whole ones are handled here and reader
      // keeps the rest for the next read.
      while (auto frame = reader.Next()) {
        if (frame->type == watch::FrameType::kScreen) {
          WriteAll(1, frame->payload);
        } else if (frame->type == watch::FrameType::kNotice) {
          ShowNotice(frame->payload, rows);
        } else if (frame->type == watch::FrameType::kEnd) {
          // An announced end leaves status at 0, while a connection that closes without this frame
          // gives 1. The break leaves only the inner loop, so ended carries the news outwards.
          ending = "velmwatch: node " + std::to_string(node) + ": " + frame->payload;
          ended = true;
          break;
        }
      }
      if (reader.Broken()) {
        ending = "velmwatch: node " + std::to_string(node) + ": the session sent what no session sends.";
        status = 1;
        break;
      }
      if (ended) break;
    }
    if (fds[0].revents != 0) {
      char keys[256];
      const ssize_t n = ::read(0, keys, sizeof keys);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        ending = "velmwatch: the terminal has gone.";
        break;
      }
      const std::string_view typed(keys, static_cast<std::size_t>(n));
      // Keys before Ctrl-] are still sent and those after it are dropped: ab, Ctrl-], cd sends ab.
      // When it is absent, detach is npos and substr takes everything.
      const std::size_t detach = typed.find(kDetachKey);
      if (!typed.substr(0, detach).empty() && !WriteAll(fd, typed.substr(0, detach))) {
        ending = "velmwatch: node " + std::to_string(node) + ": the session has gone.";
        status = 1;
        break;
      }
      if (detach != std::string_view::npos) {
        ending = "velmwatch: left node " + std::to_string(node) + "; the session goes on.";
        break;
      }
    }
  }
  ::close(fd);
  // Comes before the message, which would otherwise be lost with the alternate screen.
  RestoreTerminal();
  std::fprintf(stderr, "%s\n", ending.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int node = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--run-dir" && i + 1 < argc) {
      dir = argv[++i];
      continue;
    }
    int value = -1;
    const auto result = std::from_chars(arg.data(), arg.data() + arg.size(), value);
    // Refuses a second node, text that is not wholly a number such as 5x, an overflow and a
    // negative value.
    if (node >= 0 || result.ec != std::errc{} || result.ptr != arg.data() + arg.size() || value < 0) {
      std::fprintf(stderr, "velmwatch: unexpected argument %s\n\n%s", argv[i], kUsage);
      return 2;
    }
    node = value;
  }
  dir = RunDirectory(dir);
  return node < 0 ? List(dir) : Watch(dir, node);
}
