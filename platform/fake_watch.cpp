// The fake machine's watchers: slots in memory, queues with a settable room.
#include <array>
#include <cstring>
#include <limits>

#include "platform/fake_watch.h"
#include "platform/platform.h"

namespace {

// Holds a fixed set of watchers in memory and lets a test play them while the program publishes a
// node, sends screens and reads keys. Each watcher collects its own screen and notices, and a
// settable room decides whether a screen is accepted. Typing is shared: the first watcher to type
// becomes the typist, and its keys go into the one queue that WatchRead empties. It keeps that
// role until it detaches, the watch is closed or Reset is called.
constexpr int kSlots = 8;
// WatchCanSend asks for this much free room, 65536 bytes, whatever the size of the screen that
// follows.
constexpr std::size_t kRoomForScreen = 64 * 1024;
constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

struct FakeWatcher {
  bool attached = false;
  bool fresh = false;
  std::size_t room = kUnlimited;
  std::size_t queued = 0;
  std::string screen;
  std::string notices;
};

struct FakeWatch {
  int node = -1;
  platform::WatchSummary (*summary)() = nullptr;
  std::string closed_how;
  std::array<FakeWatcher, kSlots> watchers;
  int typist = -1;
  std::string keys;
};

FakeWatch& F() {
  static FakeWatch w;
  return w;
}

// Gives null for a slot that is out of range or not attached, which the callers use as their only
// check.
FakeWatcher* At(int slot) {
  if (slot < 0 || slot >= kSlots || !F().watchers[static_cast<std::size_t>(slot)].attached) return nullptr;
  return &F().watchers[static_cast<std::size_t>(slot)];
}

// The min keeps the unsigned subtraction from wrapping below zero. A room of 100 with 30 queued
// leaves 70.
std::size_t Room(const FakeWatcher& w) { return w.room == kUnlimited ? kUnlimited : w.room - std::min(w.room, w.queued); }

}  // namespace

namespace fake::watch {

void Reset() { F() = FakeWatch{}; }

int Attach() {
  for (int i = 0; i < kSlots; ++i) {
    FakeWatcher& w = F().watchers[static_cast<std::size_t>(i)];
    if (!w.attached) {
      // The lowest free slot is used again, so everything of its former watcher is wiped first.
      w = FakeWatcher{};
      w.attached = true;
      w.fresh = true;
      return i;
    }
  }
  return -1;
}

void Detach(int slot) {
  if (FakeWatcher* w = At(slot)) *w = FakeWatcher{};
  if (F().typist == slot) {
    F().typist = -1;
    // Keys the typist left unread go with it, and the next watcher to type can take over.
    F().keys.clear();
  }
}

void Type(int slot, std::string_view bytes) {
  FakeWatch& f = F();
  FakeWatcher* w = At(slot);
  if (w == nullptr) return;
  if (f.typist < 0) f.typist = slot;
  if (f.typist == slot) {
    f.keys.append(bytes);
  } else {
    w->notices += "Another watcher is typing: only one at a time may.\n";
  }
}

void SetRoom(int slot, std::size_t bytes) {
  if (FakeWatcher* w = At(slot)) {
    w->room = bytes;
    // The new room counts from now; what was sent earlier no longer uses it up.
    w->queued = 0;
  }
}

void Drain(int slot) {
  if (FakeWatcher* w = At(slot)) {
    w->room = kUnlimited;
    w->queued = 0;
  }
}

std::string TakeScreen(int slot) {
  FakeWatcher* w = At(slot);
  if (w == nullptr) return {};
  std::string out;
  // Taking the text does not give room back, as queued stays unchanged; SetRoom and Drain do that.
  out.swap(w->screen);
  return out;
}

std::string TakeNotices(int slot) {
  FakeWatcher* w = At(slot);
  if (w == nullptr) return {};
  std::string out;
  out.swap(w->notices);
  return out;
}

int PublishedNode() { return F().node; }
std::string ClosedHow() { return F().closed_how; }

platform::WatchSummary AskSummary() {
  return F().summary == nullptr ? platform::WatchSummary{} : F().summary();
}

}  // namespace fake::watch

namespace platform {

bool WatchPublish(int node, WatchSummary (*summary)()) {
  F().node = node;
  F().summary = summary;
  return true;
}

std::string WatchFailure() { return {}; }

void WatchClose(std::string_view how) {
  FakeWatch& f = F();
  // A second close does nothing, so the first reason is kept.
  if (f.node < 0) return;
  f.closed_how = std::string(how);
  f.node = -1;
  for (FakeWatcher& w : f.watchers) w = FakeWatcher{};
  f.typist = -1;
  f.keys.clear();
}

unsigned WatchersAttached() {
  unsigned bits = 0;
  for (int i = 0; i < kSlots; ++i) {
    // One bit for each slot: watchers in slots 0 and 2 give 5.
    if (F().watchers[static_cast<std::size_t>(i)].attached) bits |= 1u << i;
  }
  return bits;
}

bool WatchTakeNew(int slot) {
  FakeWatcher* w = At(slot);
  if (w == nullptr) return false;
  const bool fresh = w->fresh;
  // Cleared by the look itself, so each attachment is reported as new once.
  w->fresh = false;
  return fresh;
}

bool WatchCanSend(int slot) {
  const FakeWatcher* w = At(slot);
  return w != nullptr && Room(*w) >= kRoomForScreen;
}

bool WatchSend(int slot, std::string_view screen) {
  FakeWatcher* w = At(slot);
  // A screen is taken whole or not at all: with a room of 100 and 80 queued, 30 bytes are refused
  // and nothing is stored.
  if (w == nullptr || Room(*w) < screen.size()) return false;
  w->screen.append(screen);
  if (w->room != kUnlimited) w->queued += screen.size();
  return true;
}

void WatchNotice(int slot, std::string_view line) {
  if (FakeWatcher* w = At(slot)) {
    w->notices.append(line);
    w->notices.push_back('\n');
  }
}

int WatchRead(unsigned char* buf, int max) {
  std::string& keys = F().keys;
  // A negative max counts as 0, since the cast would otherwise turn it into a huge size.
  const std::size_t n = std::min(keys.size(), static_cast<std::size_t>(max < 0 ? 0 : max));
  std::memcpy(buf, keys.data(), n);
  keys.erase(0, n);
  return static_cast<int>(n);
}

int WatchTypist() { return F().typist; }

}  // namespace platform
