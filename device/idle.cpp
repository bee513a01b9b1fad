// The wait between two polls of a waiting loop.
#include "device/idle.h"

#include "device/console.h"
#include "device/serial.h"
#include "device/serial_internal.h"
#include "platform/platform.h"

namespace device {

void IdleWait(int max_ms) {
  ConsoleRefresh();
  platform::Idle(max_ms);
  SerialDrainLine();
  ConsolePump();
  if (platform::EndRequested() || SerialLineGone()) throw LineDropped{};
}

}  // namespace device
