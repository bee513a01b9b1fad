// The local console's own record, for those who read the screen back (the
// tests of the console and of the status lines) and for test set-up.
#pragma once

#include "device/screen.h"

namespace device {

// The screen with all local text sent so far; text sent later reaches it
// at the next call (or any other read of the screen).
const TextScreen& LocalScreen();
// Blank screen, cursor home and visible, no keys, no flag attached, the
// next refresh draws everything; handles opened by CallInterrupt closed.
void ResetConsole();
bool BreakIgnored();  // IgnoreBreak has run

}  // namespace device
