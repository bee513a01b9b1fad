/*
 * Draws one screen for up to eight watchers and turns the bytes of the one who types into local
 * keys. Each slot has its own RenderState, and clearing its drawn flag is how the code asks for a
 * whole drawing instead of the changes. All state sits in the record behind R(), which
 * ResetWatchers replaces.
 */
#include "device/watch.h"

#include <array>
#include <string>

#include "device/keys.h"
#include "device/render.h"
#include "platform/platform.h"

namespace device {

namespace {

constexpr int kSlots = 8;
constexpr char kShellRefused[] =
    "F5 is not available to a watcher: a shell cannot run inside the BBS's process.";

struct WatchersRecord {
  std::array<RenderState, kSlots> views;
  std::string rendered;  // kept for its capacity
  KeyBytes keys;
  int typist = -1;  // whose bytes keys holds
};

WatchersRecord& R() {
  static WatchersRecord record;
  return record;
}

void TakeWatcherKey(std::uint16_t word) {
  if (word == KeyWord(kScanF5)) {
    platform::WatchNotice(R().typist, kShellRefused);
    return;
  }
  QueueLocalKey(word);
}

}  // namespace

void WatchRefresh(const TextScreen& screen) {
  const unsigned attached = platform::WatchersAttached();
  if (attached == 0) return;
  WatchersRecord& r = R();
  for (int slot = 0; slot < kSlots; ++slot) {
    if ((attached & (1u << slot)) == 0) continue;
    RenderState& view = r.views[static_cast<std::size_t>(slot)];
    // A newcomer may take a slot used before, whose view still describes the former watcher's
    // screen.
    if (platform::WatchTakeNew(slot)) view.drawn = false;
    if (!platform::WatchCanSend(slot)) {
      view.drawn = false;  // behind: drawn whole once it has caught up
      continue;
    }
    r.rendered.clear();
    RenderScreen(view, screen, r.rendered);
    // A failed send leaves the watcher without this drawing, so changes counted from it would not
    // fit.
    if (!r.rendered.empty() && !platform::WatchSend(slot, r.rendered)) view.drawn = false;
  }
}

void WatchPump() {
  if (platform::WatchersAttached() == 0) return;
  WatchersRecord& r = R();
  const int typist = platform::WatchTypist();
  if (typist != r.typist) {
    r.keys = KeyBytes{};  // the start of a key of one who left is no key
    r.typist = typist;
  }
  if (typist < 0) return;
  for (;;) {
    const int room = KeyBytes::kSize - r.keys.count;
    const int n = platform::WatchRead(r.keys.bytes + r.keys.count, room);
    if (n <= 0) break;
    r.keys.count += n;
    DecodeKeyBytes(r.keys, platform::MonotonicMs(), TakeWatcherKey);
  }
  // Needed even when nothing was read: a lone ESC becomes a key merely by waiting.
  if (r.keys.count > 0) DecodeKeyBytes(r.keys, platform::MonotonicMs(), TakeWatcherKey);
}

void ResetWatchers() { R() = WatchersRecord{}; }

}  // namespace device
