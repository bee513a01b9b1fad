// The session's screen for its watchers (velmwatch): every watcher gets the
// screen drawn by the renderer from a RenderState of its own, and the keys
// of the watcher who types are decoded as the local keyboard's and act as
// local keys. With nobody watching, each call returns at once.
#pragma once

#include <cstdint>

#include "device/screen.h"

namespace device {

// Sends every watcher the changes of screen since its last drawing; a
// watcher that is behind gets the whole screen once it has caught up.
void WatchRefresh(const TextScreen& screen);
// Decodes the typing watcher's bytes into local keys. F5 (the shell) is
// refused from a watcher with a notice on its screen.
void WatchPump();
void ResetWatchers();  // new watchers' state: nothing drawn, nothing pending

// Undecoded key bytes of one keyboard: a sequence may arrive in pieces.
struct KeyBytes {
  static constexpr int kSize = 64;
  unsigned char bytes[kSize] = {};
  int count = 0;
  std::int64_t partial_since = -1;  // when the undecoded start of a key began to wait
};
// Decodes the waiting bytes, each key passed to take; the start of a
// sequence stays until it completes or has waited too long (then a leading
// ESC is the ESC key).
void DecodeKeyBytes(KeyBytes& keys, std::int64_t now, void (*take)(std::uint16_t word));
// Queues a key word as the local keyboard's (the buffer holds 15).
void QueueLocalKey(std::uint16_t word);

}  // namespace device
