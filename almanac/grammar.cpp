#include "almanac/grammar.h"

#include <array>
#include <cstring>

#include "almanac/calendar.h"

namespace almanac {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
  if (text.size() == 4) return FourDigits(text.data());
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Two characters known to be digits.
std::int32_t TwoDigits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The longest month that a month number (0-12) may name: 00 stands for any.
// Taken from the calendar once, in a leap year.
const std::array<std::int16_t, 13> kLongestDay = [] {
  std::array<std::int16_t, 13> days{};
  days[0] = 31;
  for (std::int16_t m = 1; m <= 12; ++m) days[static_cast<std::size_t>(m)] = DaysInMonth(m, 2000);
  return days;
}();
std::int16_t LongestDay(std::int32_t month) { return kLongestDay[static_cast<std::size_t>(month)]; }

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

RequestMatch::RequestMatch(const ScanRequest& request)
    : range_day_(request.RangeDay), range_month_day_(request.RangeMonthDay) {
  // A request key that is not four characters long can equal no line's key
  // and is left out.
  std::size_t count = 0;
  for (const std::string* key :
       {&request.MatchKeyDay, &request.MatchKeyMonthly, &request.MatchKeyWholeMonth}) {
    if (key->size() != 4) continue;
    std::memcpy(&keys_[count++], key->data(), 4);
  }
  has_keys_ = count > 0;
  for (std::size_t i = count; has_keys_ && i < keys_.size(); ++i) keys_[i] = keys_[0];
  if (request.WeekdayDigit.size() == 1) weekday_ = request.WeekdayDigit[0];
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

  // The key is digits from here on.
  const std::int32_t key_month = TwoDigits(parsed.key.data());
  const std::int32_t key_day = TwoDigits(parsed.key.data() + 2);
  if (key_month > 12) return NeverReason::kWrongMonth;
  if (key_day > LongestDay(key_month)) return NeverReason::kNoSuchDay;

  const bool reminder_ranges = kind == EntryKind::kReminder && (marker == ' ' || marker == 'C');
  if (reminder_ranges && IsDayRange(parsed)) {
    const std::int32_t end_day = FieldNumber(parsed.year.substr(2, 2));
    if (end_day > 31) return NeverReason::kNoSuchDay;
    if (end_day == key_day) return NeverReason::kEmptyRange;
    return NeverReason::kMayApply;
  }
  if (kind == EntryKind::kReminder && marker == ' ') {
    // A month-and-day range applies on the days between its ends, in any
    // month's file; a blank end reads as 0, the end of the year.
    if (parsed.year != "    ") {
      if (!AllDigits(parsed.year)) return NeverReason::kKeyNotDigits;
      const std::int32_t end_month = TwoDigits(parsed.year.data());
      const std::int32_t end_day = TwoDigits(parsed.year.data() + 2);
      if (end_month > 12 || end_day > LongestDay(end_month)) return NeverReason::kNoSuchDay;
    }
    if (FieldNumber(parsed.key) != FieldNumber(parsed.year)) return NeverReason::kMayApply;
  }
  if (parsed.key == "0000") return NeverReason::kKeyZero;
  if (key_month != 0 && file_month != 0 && key_month != file_month) return NeverReason::kWrongMonth;
  return NeverReason::kMayApply;
}

std::string_view ReasonText(NeverReason reason) {
  return kReasonTexts[static_cast<std::size_t>(reason)];
}

}  // namespace almanac
