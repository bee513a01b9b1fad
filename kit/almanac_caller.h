// What the almanac needs of the session: the kind of listing the caller
// gets, and the scan's progress text sent to the caller.
#pragma once

#include <string_view>

#include "almanac/listing.h"
#include "almanac/scanner.h"

namespace kit {

// ANSI for a caller with graphics, plain for the others.
almanac::ListingKind CallerListingKind();

// Shows the progress text of a long scan to the caller and the session
// window, and erases it after the scan.
class CallerProgress final : public almanac::ScanProgress {
 public:
  void Begin(std::string_view colour, std::string_view text) override;
  void End(int count) override;
};

}  // namespace kit
