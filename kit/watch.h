// A session with a caller on a line publishes its screen for velmwatch:
// the sysop watches it, chats, gives or takes minutes and ejects from a
// terminal of their own.
#pragma once

#include "platform/platform.h"

namespace kit {

// Publishes the session for watchers unless it is local; a node that
// another live session publishes stays with it (the door runs unwatched).
void PublishSession();
// What a watcher's list shows of this session now.
platform::WatchSummary SessionSummary();

}  // namespace kit
