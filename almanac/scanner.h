// The almanac's data files and the scanner that files their lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "almanac/grammar.h"

namespace almanac {

struct AlmanacEntry {
  std::string Year;  // 4 characters
  std::string Text;  // 365 characters, blank-padded
};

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

// Where a scan shows that it is under way: the programs send it to the
// caller, the tools pass none.
class ScanProgress {
 public:
  virtual ~ScanProgress() = default;
  // Before a long file is read: a line of its own, the colour (for callers
  // with graphics only) and the text.
  virtual void Begin(std::string_view colour, std::string_view text) = 0;
  // After every scan that ends normally: erases count characters.
  virtual void End(int count) = 0;
};

void ClearLists(AlmanacLists& lists);
// Files the lines of a data file that apply to the request into the lists.
void ScanDataFile(const std::string& file_name, const ScanRequest& request, AlmanacLists& lists,
                  ScanProgress* progress = nullptr);
std::string MonthFileName(std::int16_t month);  // "TODAY.JAN" ...

}  // namespace almanac
