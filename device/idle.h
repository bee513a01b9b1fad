// The wait between two polls of a waiting loop.
#pragma once

namespace device {

// Draws the screen, then sleeps in the machine's idle wait until a key or a
// caller byte arrives or max_ms pass. A caller's line that has gone away, or
// a request to end (SIGTERM, SIGHUP), throws LineDropped (device/serial.h).
void IdleWait(int max_ms);

}  // namespace device
