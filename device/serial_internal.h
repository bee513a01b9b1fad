// Driver internals used by the idle wait and by tests.
#pragma once

namespace device {

// Moves every byte waiting on the line into the receive ring now (no rate
// limit); a line found gone is remembered for the next carrier check.
void SerialDrainLine();
// True when a port is open and its line has gone away (carrier lost).
bool SerialLineGone();
// Bytes waiting in the receive ring.
int SerialWaitingBytes();

}  // namespace device
