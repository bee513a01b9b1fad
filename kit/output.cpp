/*
 * Sends colour sequences only to sessions with ANSI, and window-only text without condition.
 */
#include "kit/output.h"

#include "device/console.h"
#include "kit/session.h"

namespace kit {

void SendAnsi(std::string_view text) {
  if (Session.HasAnsi()) device::SendText(text);
}

void SendLocal(std::string_view text) { device::SendLocalText(text); }

}  // namespace kit
