// The listing writer: the day's listing file, in ANSI or plain form.
#pragma once

#include <cstdint>
#include <string>

#include "almanac/scanner.h"

namespace almanac {

struct ListingDate {
  std::string WeekdayText;
  std::string MonthText;
  std::int16_t Day = 0;
  std::string Suffix;
};

void BuildListing(const std::string& listing_file, const std::string& month_file,
                  const ScanRequest& request, const ListingDate& date, AlmanacLists& lists);

}  // namespace almanac
