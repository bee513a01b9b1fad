// The almanac's data files and the scanner that files their lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace almanac {

struct AlmanacEntry {
  std::string Year;  // 4 characters
  std::string Text;  // 365 characters, blank-padded
};

constexpr int kEntryYearWidth = 4;
constexpr int kEntryTextWidth = 365;

// A list indexed from 1; the count runs on past the capacity.
template <int Capacity>
struct AlmanacList {
  static constexpr int kCapacity = Capacity;
  std::int16_t Count = 0;
  std::array<AlmanacEntry, Capacity + 1> Entries;  // [0] unused
  int Stored() const { return Count < Capacity ? Count : Capacity; }
};

struct AlmanacLists {
  AlmanacList<100> Birthdays;
  AlmanacList<100> Events;
  AlmanacList<50> Reminders;
  AlmanacList<50> Wit;
};

struct ScanRequest {
  std::string MatchKeyDay;         // MMDD
  std::string MatchKeyMonthly;     // 00DD
  std::string MatchKeyWholeMonth;  // MM00
  std::string WeekdayDigit;        // "1".."7", "0" when not valid
  std::int16_t RangeDay = 0;
  std::int16_t RangeMonthDay = 0;
};

void ClearLists(AlmanacLists& lists);
void ScanDataFile(const std::string& file_name, const ScanRequest& request, AlmanacLists& lists);
std::string MonthFileName(std::int16_t month);  // "TODAY.JAN" ...

}  // namespace almanac
