// Watching a session: what a session and velmwatch say to each other on the
// session's Unix-domain socket, <run dir>/node<N>.sock.
//
// The watcher speaks first, with one byte:
//   'L'  list: the session answers one 'I' frame and closes.
//   'A'  attach: the session sends frames until either side closes; every
//        byte the watcher sends after the 'A' is a key byte of its terminal
//        (the session decodes them as it decodes its own keyboard's).
// The session sends frames: a type byte, the payload's length in two bytes
// (high byte first), then the payload (at most 65535 bytes):
//   'S'  screen bytes, ready for the watcher's terminal (cursor moves, SGR
//        colours, UTF-8 glyphs); the first one after attaching draws it all.
//   'N'  a notice for the watcher's sysop, one line of plain UTF-8.
//   'I'  the session's summary: the fields of WatchInfo, separated by tabs.
//   'E'  the session has ended; the payload says how.
// A peer whose user id is neither the session's nor root's is closed at
// once, before anything is said.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::watch {

constexpr char kListRequest = 'L';
constexpr char kAttachRequest = 'A';

enum class FrameType : char { kScreen = 'S', kNotice = 'N', kInfo = 'I', kEnd = 'E' };

constexpr std::size_t kFrameHeader = 3;
constexpr std::size_t kMaxPayload = 65535;

// Appends one frame to out; a payload longer than a frame holds goes out in
// as many frames of the same type as it needs.
void AppendFrame(std::string& out, FrameType type, std::string_view payload);

struct Frame {
  FrameType type = FrameType::kScreen;
  std::string payload;
};

// Gathers frames from a byte stream that arrives in pieces.
class FrameReader {
 public:
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole frame, if one has arrived. A type byte that names no
  // frame makes the stream unreadable: Broken() is true from then on.
  std::optional<Frame> Next();
  bool Broken() const { return broken_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  bool broken_ = false;
};

// What the list shows of a running session.
struct WatchInfo {
  int node = 0;
  std::string program;      // the program's name (velmdoor, velmview)
  long pid = 0;
  std::string caller;       // the caller's name
  std::int64_t started = 0;  // session start, seconds since 1970
  int minutes_left = 0;
  std::int64_t last_key = 0;  // the caller's or sysop's last key, seconds since 1970
  int watchers = 0;
};

// Tabs and control characters in the text fields become blanks.
std::string EncodeInfo(const WatchInfo& info);
std::optional<WatchInfo> DecodeInfo(std::string_view payload);

// The socket's file name for a node.
std::string SocketName(int node);

}  // namespace platform::watch
