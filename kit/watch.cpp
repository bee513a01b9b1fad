#include "kit/watch.h"

#include <cmath>

#include "kit/limits.h"
#include "kit/session.h"

namespace kit {

platform::WatchSummary SessionSummary() {
  platform::WatchSummary s;
  s.caller = Session.CallerName;
  s.started = Session.SessionStart;
  s.last_key = Session.LastKeyTime != 0 ? Session.LastKeyTime : Session.SessionStart;
  // As the time limit reckons it, now rather than at the last prompt.
  const double used = static_cast<double>(ReadClock() - Session.SessionStart) / 60.0;
  s.minutes_left = static_cast<int>(
      std::nearbyint(static_cast<double>(Session.TimeAdjust + Session.MinutesAllowed) - used));
  return s;
}

void PublishSession() {
  if (Session.LocalOnly) return;  // the caller is at the sysop's own keyboard
  // A session that cannot publish runs on unwatched; the machine has said why.
  platform::WatchPublish(Session.NodeNumber, SessionSummary);
}

}  // namespace kit
