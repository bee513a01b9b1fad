// The ending on carrier loss, reached from the serial driver's carrier
// check and from the idle wait.
#include "device/console.h"
#include "device/serial.h"
#include "kit/errors.h"
#include "kit/limits.h"
#include "kit/session.h"

void CarrierLost() {
  PortClose();
  Session.LocalOnly = 1;  // nothing more goes to the port
  SendText(Session.CrLf + Session.CrLf + "Lost Carrier!" + Session.CrLf + Session.CrLf);
  throw SessionEnded{0};
}
