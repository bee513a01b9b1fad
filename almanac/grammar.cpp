#include "almanac/grammar.h"

#include <cstring>

#include "almanac/calendar.h"

namespace almanac {

namespace {

// A range from low to high, running over the end when high < low; a range
// whose ends are equal holds nothing.
bool InRange(std::int32_t low, std::int32_t high, std::int32_t value) {
  if (low < high) return low <= value && value <= high;
  if (high < low) return value >= low || value <= high;
  return false;
}

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A reminder whose start and end months both read 00 is a range of days
// of every month; its keys are not compared.
bool IsDayRange(const AlmanacLine& line) {
  return line.key.substr(0, 2) == "00" && line.year.substr(0, 2) == "00";
}

// The longest month that a month number may name: 00 stands for any.
std::int16_t LongestDay(std::int32_t month) {
  return month == 0 ? 31 : DaysInMonth(static_cast<std::int16_t>(month), 2000);
}

constexpr std::string_view kReasonTexts[] = {
    "",
    "too short to hold a text (nothing past column 10)",
    "unknown kind letter (column 1 must be B, S, R or F)",
    "unknown marker (column 10 must be blank, C or 1-7)",
    "key is not digits (columns 2-5 must be MMDD)",
    "month is not this file's month or 00",
    "day past the end of its month",
    "reminder range whose two ends are equal",
    "key 0000 names no day",
};

}  // namespace

bool KindOf(char letter, EntryKind& kind) {
  switch (letter) {
    case 'B': kind = EntryKind::kBirthday; return true;
    case 'S': kind = EntryKind::kEvent; return true;
    case 'R': kind = EntryKind::kReminder; return true;
    case 'F': kind = EntryKind::kWit; return true;
    default: return false;
  }
}

RequestMatch::RequestMatch(const ScanRequest& request)
    : range_day_(request.RangeDay), range_month_day_(request.RangeMonthDay) {
  // A request key that is not four characters long can equal no line's key
  // and is left out.
  for (const std::string* key :
       {&request.MatchKeyDay, &request.MatchKeyMonthly, &request.MatchKeyWholeMonth}) {
    if (key->size() != 4) continue;
    std::memcpy(&keys_[static_cast<std::size_t>(key_count_)], key->data(), 4);
    ++key_count_;
  }
  if (request.WeekdayDigit.size() == 1) weekday_ = request.WeekdayDigit[0];
}

// The reminder rule. A continuation line (month_ranges false) never applies
// through a month-and-day range.
bool RequestMatch::ReminderApplies(const AlmanacLine& line, bool key_matches,
                                   bool month_ranges) const {
  if (IsDayRange(line)) {
    return InRange(ReadNumber(line.key.substr(2, 2)), ReadNumber(line.year.substr(2, 2)),
                   range_day_);
  }
  if (key_matches) return true;
  if (!month_ranges) return false;
  return InRange(ReadNumber(line.key), ReadNumber(line.year), range_month_day_);
}

NeverReason WhyNever(std::string_view line, std::int16_t file_month) {
  if (!HoldsEntry(line)) return NeverReason::kTooShort;
  const AlmanacLine parsed = ParseLine(line);
  EntryKind kind;
  if (!KindOf(parsed.kind, kind)) return NeverReason::kUnknownKind;
  const char marker = parsed.marker;
  if (marker != ' ' && marker != 'C' && (marker < '1' || marker > '7'))
    return NeverReason::kBadMarker;
  if (!AllDigits(parsed.key)) return NeverReason::kKeyNotDigits;

  const std::int32_t key_month = ReadNumber(parsed.key.substr(0, 2));
  const std::int32_t key_day = ReadNumber(parsed.key.substr(2, 2));
  if (key_month > 12) return NeverReason::kWrongMonth;
  if (key_day > LongestDay(key_month)) return NeverReason::kNoSuchDay;

  const bool reminder_ranges = kind == EntryKind::kReminder && (marker == ' ' || marker == 'C');
  if (reminder_ranges && IsDayRange(parsed)) {
    const std::int32_t end_day = ReadNumber(parsed.year.substr(2, 2));
    if (end_day > 31) return NeverReason::kNoSuchDay;
    if (end_day == key_day) return NeverReason::kEmptyRange;
    return NeverReason::kMayApply;
  }
  if (kind == EntryKind::kReminder && marker == ' ') {
    // A month-and-day range applies on the days between its ends, in any
    // month's file; a blank end reads as 0, the end of the year.
    if (parsed.year != "    ") {
      if (!AllDigits(parsed.year)) return NeverReason::kKeyNotDigits;
      const std::int32_t end_month = ReadNumber(parsed.year.substr(0, 2));
      const std::int32_t end_day = ReadNumber(parsed.year.substr(2, 2));
      if (end_month > 12 || end_day > LongestDay(end_month)) return NeverReason::kNoSuchDay;
    }
    if (ReadNumber(parsed.key) != ReadNumber(parsed.year)) return NeverReason::kMayApply;
  }
  if (parsed.key == "0000") return NeverReason::kKeyZero;
  if (key_month != 0 && file_month != 0 && key_month != file_month) return NeverReason::kWrongMonth;
  return NeverReason::kMayApply;
}

std::string_view ReasonText(NeverReason reason) {
  return kReasonTexts[static_cast<std::size_t>(reason)];
}

}  // namespace almanac
