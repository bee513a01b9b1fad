// The session's screen for watchers: a listening Unix-domain socket in the
// run directory, polled by the one wait loop, and up to eight watchers in
// fixed slots. Nothing here ever waits for a watcher: every write is
// non-blocking into a bounded queue, and a watcher that stops taking its
// bytes is dropped.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/watch_protocol.h"

namespace platform {
namespace {

constexpr int kSlots = 8;
constexpr std::size_t kQueueLimit = 128 * 1024;  // queued bytes past which a drawing is dropped
constexpr int kSocketBuffer = 32 * 1024;  // the kernel's share (it doubles it) of a watcher's backlog
constexpr std::size_t kRoomForScreen = 64 * 1024;  // a whole screen's drawing fits below this
constexpr std::int64_t kStallMs = 10000;  // a queue that moves no byte this long: dropped
constexpr std::size_t kKeyLimit = 512;    // key bytes kept for the session to read
constexpr std::int64_t kBusyNoticeMs = 3000;  // "another watcher types" at most this often
// Frames wait this long to go out together: a watcher's drawing never
// competes with the caller's echo, and a burst of changes is one write.
constexpr std::int64_t kGatherMs = 15;

constexpr const char kBusyNotice[] = "Another watcher is typing: only one at a time may.";
constexpr const char kFullNotice[] = "Too many watchers on this session.";

enum class PeerState { kFree, kGreeting, kWatching, kClosing };

class Peer final : public posix::WaitSource {
 public:
  int fd = -1;
  PeerState state = PeerState::kFree;
  std::string out;           // frames not yet taken by the socket
  std::size_t out_pos = 0;   // bytes of out already written
  std::int64_t moved_ms = 0;  // when the queue last moved (or began to wait)
  std::int64_t busy_notice_ms = -kBusyNoticeMs;
  bool fresh = false;  // a new watcher: WatchTakeNew has not told of it yet
  bool blocked = false;  // the socket took less than it was given: wait until it takes more
  int slot = 0;

  std::size_t Pending() const { return out.size() - out_pos; }
  int WaitFd() override { return fd; }
  short WaitEvents() override { return static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)); }
  void Ready(short revents) override;
};

struct WatchRecord {
  int listen_fd = -1;
  std::string path;
  std::string failure;
  WatchSummary (*summary)() = nullptr;
  int node = 0;
  std::array<Peer, kSlots> peers;
  int typist = -1;
  std::string keys;  // the typist's key bytes not yet read
  std::int64_t serviced_ms = -1;
  posix::TimerId gather_timer = 0;  // 0: none armed
  int watching = 0;  // peers in kWatching: with none, nothing is drawn for watchers
};

WatchRecord& W() {
  static WatchRecord* record = [] {
    auto* r = new WatchRecord;  // never destroyed: the wait loop may hold its peers
    for (int i = 0; i < kSlots; ++i) r->peers[static_cast<std::size_t>(i)].slot = i;
    return r;
  }();
  return *record;
}

// The socket's path for the signal handlers, which may not touch a string.
char g_signal_path[sizeof(sockaddr_un::sun_path)] = {};

void Free(Peer& p) {
  if (p.state == PeerState::kWatching) --W().watching;
  if (p.fd >= 0) ::close(p.fd);
  posix::Unregister(&p);
  p.fd = -1;
  p.state = PeerState::kFree;
  p.out.clear();
  p.out_pos = 0;
  p.fresh = false;
  p.blocked = false;
  WatchRecord& w = W();
  if (w.typist == p.slot) {
    w.typist = -1;
    w.keys.clear();
  }
}

// Writes what the socket takes now; false when the peer is gone.
bool Flush(Peer& p) {
  while (p.Pending() > 0) {
    const ssize_t n = ::send(p.fd, p.out.data() + p.out_pos, p.Pending(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      p.out_pos += static_cast<std::size_t>(n);
      p.moved_ms = MonotonicMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return false;
  }
  p.blocked = p.Pending() > 0;
  if (p.Pending() == 0) {
    p.out.clear();
    p.out_pos = 0;
  }
  return true;
}

// Every peer's queue as far as its socket takes it now; an answered list
// request ends its peer.
void FlushAll() {
  W().gather_timer = 0;
  for (Peer& p : W().peers) {
    if (p.state == PeerState::kFree) continue;
    if (!Flush(p) || (p.state == PeerState::kClosing && p.Pending() == 0)) Free(p);
  }
}

// The frame goes out with the others gathered within kGatherMs.
void Queue(Peer& p, watch::FrameType type, std::string_view payload) {
  if (p.Pending() == 0) p.moved_ms = MonotonicMs();
  watch::AppendFrame(p.out, type, payload);
  WatchRecord& w = W();
  if (w.gather_timer == 0 && !p.blocked) w.gather_timer = posix::AddTimer(MonotonicMs() + kGatherMs, FlushAll);
}

void Answer(Peer& p) {
  WatchRecord& w = W();
  watch::WatchInfo info;
  info.node = w.node;
  info.program = program_invocation_short_name;
  info.pid = static_cast<long>(::getpid());
  if (w.summary != nullptr) {
    const WatchSummary s = w.summary();
    info.caller = s.caller;
    info.started = s.started;
    info.minutes_left = s.minutes_left;
    info.last_key = s.last_key;
  }
  info.watchers = __builtin_popcount(WatchersAttached());
  p.state = PeerState::kClosing;  // freed once the answer is out
  Queue(p, watch::FrameType::kInfo, watch::EncodeInfo(info));
}

// Key bytes of a watcher: the typist's are kept, the others told to wait.
void TakeKeys(Peer& p, const char* bytes, std::size_t count) {
  WatchRecord& w = W();
  if (w.typist < 0) w.typist = p.slot;
  if (w.typist == p.slot) {
    w.keys.append(bytes, std::min(count, kKeyLimit - std::min(kKeyLimit, w.keys.size())));
    return;
  }
  const std::int64_t now = MonotonicMs();
  if (now - p.busy_notice_ms < kBusyNoticeMs) return;
  p.busy_notice_ms = now;
  Queue(p, watch::FrameType::kNotice, kBusyNotice);
}

// Reads what the peer sent; false when it has gone.
bool Receive(Peer& p) {
  char buf[512];
  for (;;) {
    const ssize_t n = ::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    std::size_t start = 0;
    if (p.state == PeerState::kGreeting) {
      if (buf[0] == watch::kListRequest) {
        Answer(p);
        return true;  // anything after the request is not read
      }
      if (buf[0] != watch::kAttachRequest) return false;
      p.state = PeerState::kWatching;
      ++W().watching;
      p.fresh = true;
      start = 1;
    }
    if (p.state == PeerState::kClosing) return true;
    if (static_cast<std::size_t>(n) > start) TakeKeys(p, buf + start, static_cast<std::size_t>(n) - start);
    if (p.state == PeerState::kFree) return true;  // dropped while answering
  }
}

void Peer::Ready(short revents) {
  if (state == PeerState::kFree) return;
  if ((revents & POLLOUT) && !Flush(*this)) return Free(*this);
  if (state == PeerState::kClosing && Pending() == 0) return Free(*this);
  if (revents & POLLIN) {
    if (!Receive(*this)) return Free(*this);
  } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    return Free(*this);
  }
}

bool PeerAllowed(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
  return cred.uid == ::geteuid() || cred.uid == 0;
}

void Accept() {
  WatchRecord& w = W();
  for (;;) {
    const int fd = ::accept4(w.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (!PeerAllowed(fd)) {
      ::close(fd);
      continue;
    }
    Peer* free_peer = nullptr;
    for (Peer& p : w.peers) {
      if (p.state == PeerState::kFree) {
        free_peer = &p;
        break;
      }
    }
    if (free_peer == nullptr) {
      std::string frame;
      watch::AppendFrame(frame, watch::FrameType::kEnd, kFullNotice);
      (void)!::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      ::close(fd);
      continue;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
    free_peer->fd = fd;
    free_peer->state = PeerState::kGreeting;
    free_peer->moved_ms = MonotonicMs();
    posix::Register(free_peer);
  }
}

// A socket that has taken nothing for long, or a greeting that never came,
// ends its peer. (A queue that waits only because the session was busy, in
// a shell say, is no fault of the watcher's.)
void DropStalled() {
  const std::int64_t now = MonotonicMs();
  for (Peer& p : W().peers) {
    if (p.state == PeerState::kFree) continue;
    const bool waiting = p.blocked || p.state == PeerState::kGreeting;
    if (waiting && now - p.moved_ms >= kStallMs) Free(p);
  }
}

class Listener final : public posix::WaitSource {
 public:
  void BeforeWait() override {
    for (const Peer& p : W().peers) {
      if (p.state != PeerState::kFree) return DropStalled();
    }
  }
  int WaitFd() override { return W().listen_fd; }
  void Ready(short) override { Accept(); }
};
Listener g_listener;

// Said on standard error unless that is the caller's line (or the sysop's
// terminal, where it would land in the middle of the drawn screen).
void Report(const std::string& text) {
  if (::isatty(2) == 1) return;
  const std::string line = std::string(program_invocation_short_name) + ": " + text + "\n";
  (void)!::write(2, line.data(), line.size());
}

// The run directory, made when missing, the owner's only; false with the
// failure said otherwise.
bool PrepareDirectory(const std::string& dir) {
  WatchRecord& w = W();
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    w.failure = "cannot make the run directory " + dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    w.failure = "the run directory " + dir + " is not a directory";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    w.failure = "the run directory " + dir + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    w.failure = "cannot make the run directory " + dir + " private: " + std::strerror(errno);
    return false;
  }
  return true;
}

int BindSocket(const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const mode_t saved = ::umask(0177);  // the socket is born 0600
  const int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bind_errno = errno;
  ::umask(saved);
  if (rc != 0) {
    ::close(fd);
    errno = bind_errno;
    return -1;
  }
  return fd;
}

// True when a session listens on the address now.
bool SomeoneListens(const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const bool listens = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
  ::close(fd);
  return listens;
}

}  // namespace

namespace posix {

void WatchRemoveFromSignal() {
  if (g_signal_path[0] != '\0') ::unlink(g_signal_path);
}

}  // namespace posix

bool WatchPublish(int node, WatchSummary (*summary)()) {
  WatchRecord& w = W();
  if (w.listen_fd >= 0) return true;
  w.failure.clear();
  std::string dir = GetEnv("VELM_RUN_DIR");
  if (dir.empty()) dir = CurrentDirectory() + "/RUN";
  const std::string path = dir + "/" + watch::SocketName(node);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    w.failure = "the socket's path " + path + " is too long";
    Report("not watchable: " + w.failure);
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (!PrepareDirectory(dir)) {
    Report("not watchable: " + w.failure);
    return false;
  }
  int fd = BindSocket(address);
  if (fd < 0 && errno == EADDRINUSE) {
    struct stat st {};
    if (SomeoneListens(address)) {
      w.failure = "another running session publishes node " + std::to_string(node) + " at " + path;
    } else if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
      w.failure = path + " is in the way and is not a socket";
    } else if (::unlink(path.c_str()) == 0) {  // left by a session that died
      fd = BindSocket(address);
    }
  }
  if (fd < 0) {
    if (w.failure.empty()) w.failure = "cannot publish " + path + ": " + std::strerror(errno);
    Report("not watchable: " + w.failure);
    return false;
  }
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, kSlots) != 0) {
    w.failure = "cannot publish " + path + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    Report("not watchable: " + w.failure);
    return false;
  }
  w.listen_fd = fd;
  w.path = path;
  w.node = node;
  w.summary = summary;
  std::memcpy(g_signal_path, path.c_str(), path.size() + 1);
  posix::Register(&g_listener);
  posix::RestoreAtExit();
  return true;
}

std::string WatchFailure() { return W().failure; }

void WatchClose(std::string_view how) {
  WatchRecord& w = W();
  if (w.listen_fd < 0) return;
  for (Peer& p : w.peers) {
    if (p.state == PeerState::kFree) continue;
    if (p.state == PeerState::kWatching) watch::AppendFrame(p.out, watch::FrameType::kEnd, how);
    (void)Flush(p);  // what the socket takes now; the rest is lost with the watcher
    Free(p);
  }
  if (w.gather_timer != 0) posix::CancelTimer(w.gather_timer);
  w.gather_timer = 0;
  posix::Unregister(&g_listener);
  ::close(w.listen_fd);
  w.listen_fd = -1;
  g_signal_path[0] = '\0';
  ::unlink(w.path.c_str());
  w.path.clear();
  w.summary = nullptr;
}

unsigned WatchersAttached() {
  if (W().watching == 0) return 0;
  unsigned bits = 0;
  for (const Peer& p : W().peers) {
    if (p.state == PeerState::kWatching) bits |= 1u << p.slot;
  }
  return bits;
}

bool WatchTakeNew(int slot) {
  if (slot < 0 || slot >= kSlots) return false;
  Peer& p = W().peers[static_cast<std::size_t>(slot)];
  const bool fresh = p.fresh && p.state == PeerState::kWatching;
  p.fresh = false;
  return fresh;
}

bool WatchCanSend(int slot) {
  if (slot < 0 || slot >= kSlots) return false;
  const Peer& p = W().peers[static_cast<std::size_t>(slot)];
  return p.state == PeerState::kWatching && p.Pending() < kRoomForScreen;
}

bool WatchSend(int slot, std::string_view screen) {
  if (slot < 0 || slot >= kSlots) return false;
  Peer& p = W().peers[static_cast<std::size_t>(slot)];
  if (p.state != PeerState::kWatching) return false;
  if (p.Pending() + screen.size() + watch::kFrameHeader > kQueueLimit) {
    if (p.blocked && MonotonicMs() - p.moved_ms >= kStallMs) Free(p);
    return false;
  }
  Queue(p, watch::FrameType::kScreen, screen);
  return true;
}

void WatchNotice(int slot, std::string_view line) {
  if (slot < 0 || slot >= kSlots) return;
  Peer& p = W().peers[static_cast<std::size_t>(slot)];
  if (p.state != PeerState::kWatching || p.Pending() + line.size() > kQueueLimit) return;
  Queue(p, watch::FrameType::kNotice, line);
}

int WatchRead(unsigned char* buf, int max) {
  WatchRecord& w = W();
  if (max <= 0 || w.listen_fd < 0) return 0;
  if (w.keys.empty()) {
    // Between two waits (a long output), the watchers are looked at here,
    // at most once a millisecond.
    const std::int64_t now = MonotonicMs();
    if (now == w.serviced_ms || WatchersAttached() == 0) return 0;
    w.serviced_ms = now;
    for (Peer& p : w.peers) {
      if (p.state == PeerState::kWatching && (!Flush(p) || !Receive(p))) Free(p);
    }
  }
  const std::size_t n = std::min(w.keys.size(), static_cast<std::size_t>(max));
  std::memcpy(buf, w.keys.data(), n);
  w.keys.erase(0, n);
  return static_cast<int>(n);
}

int WatchTypist() { return W().typist; }

}  // namespace platform
