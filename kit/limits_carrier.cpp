// The ending on carrier loss: what a device::LineDropped (from the serial
// driver's carrier check or the idle wait) becomes, in RunSession and in the
// endings that wait on the line themselves.
#include "device/console.h"
#include "device/serial.h"
#include "kit/doorlog.h"
#include "kit/errors.h"
#include "kit/limits.h"
#include "kit/session.h"

namespace kit {

void CarrierLost() {
  NoteEnding(EndCause::kCarrierLost);
  device::PortClose();
  Session.LocalOnly = 1;  // nothing more goes to the port
  device::SendText(Session.CrLf + Session.CrLf + "Lost Carrier!" + Session.CrLf + Session.CrLf);
  throw SessionEnded{0};
}

}  // namespace kit
