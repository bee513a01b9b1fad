#include "kit/almanac_caller.h"

#include <cstdint>

#include "device/idle.h"
#include "kit/doorcore.h"
#include "kit/session.h"

namespace kit {

almanac::ListingKind CallerListingKind() {
  return Session.HasAnsi() ? almanac::ListingKind::kAnsi : almanac::ListingKind::kPlain;
}

void CallerProgress::Begin(std::string_view colour, std::string_view text) {
  NewLines(1);
  SendAnsi(colour);
  PrintText(text);
  // Sent now, not when the scan is over: the text matters while it runs.
  device::IdleWait(0);
}

void CallerProgress::End(int count) { Backspace(static_cast<std::int16_t>(count)); }

}  // namespace kit
