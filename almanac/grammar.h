// The data-file grammar: what a line of an almanac file says, and whether
// it applies to a request. The scanner files lines by these rules; the
// checker uses the same ones to say why a line never applies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/numbers.h"

namespace almanac {

// The day a scan is for: the three keys and the weekday digit describe the
// requested day, the two range values the day that reminder ranges are
// judged against.
struct ScanRequest {
  std::string MatchKeyDay;         // MMDD
  std::string MatchKeyMonthly;     // 00DD
  std::string MatchKeyWholeMonth;  // MM00
  std::string WeekdayDigit;        // "1".."7", "0" when not valid
  std::int16_t RangeDay = 0;
  std::int16_t RangeMonthDay = 0;
};

constexpr int kEntryYearWidth = 4;
constexpr int kEntryTextWidth = 365;

// Columns, counted from 1: kind 1, key 2-5, year or range end 6-9, marker
// 10, text from 11. A line's head, the part the rules ever look at, ends
// with the longest text an entry holds.
constexpr std::size_t kMarkerColumn = 10;
constexpr std::size_t kLineHead = kMarkerColumn + kEntryTextWidth;

enum class EntryKind { kBirthday, kEvent, kReminder, kWit };

// The fields of a line that holds an entry. The views point into the line.
struct AlmanacLine {
  char kind = ' ';        // B, S, R or F for an entry
  std::string_view key;   // MMDD
  std::string_view year;  // the year shown (B, S, F) or a reminder's end MMDD
  char marker = ' ';      // blank new entry, C continuation, 1-7 weekday entry
  std::string_view text;  // at most kEntryTextWidth characters
};

// Whether a line is looked at at all: longer than ten characters without
// its trailing blanks.
inline bool HoldsEntry(std::string_view line) {
  const std::size_t last = line.find_last_not_of(' ');
  return last != std::string_view::npos && last >= kMarkerColumn;
}

// The fields of a line that holds an entry (at least 11 characters).
inline AlmanacLine ParseLine(std::string_view line) {
  // Views made directly: the length is known, and this runs for every line.
  const char* data = line.data();
  const std::size_t text_length = line.size() - kMarkerColumn;
  AlmanacLine parsed;
  parsed.kind = data[0];
  parsed.key = std::string_view(data + 1, 4);
  parsed.year = std::string_view(data + 5, 4);
  parsed.marker = data[kMarkerColumn - 1];
  parsed.text = std::string_view(data + kMarkerColumn,
                                 text_length < kEntryTextWidth ? text_length : kEntryTextWidth);
  return parsed;
}

// Whether the four characters at p are all digits, tested as one word: each
// byte must read 0x3_, and still 0x3_ with 6 added.
inline bool FourDigits(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return (word & 0xF0F0F0F0u) == 0x30303030u && ((word + 0x06060606u) & 0xF0F0F0F0u) == 0x30303030u;
}

// The number a field of a line reads as (a key, a year, a range end or
// half of one): digits directly, anything else as ReadNumber reads it.
// Inline: the scanner and the checker read fields of every line.
inline std::int32_t FieldNumber(std::string_view field) {
  const char* p = field.data();
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (field.size() == 4 && FourDigits(p))
    return (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
  if (field.size() == 2 && digit(p[0]) && digit(p[1])) return (p[0] - '0') * 10 + (p[1] - '0');
  return platform::ReadNumber(field);
}

// The list a kind letter files into; false for a letter of no kind.
inline bool KindOf(char letter, EntryKind& kind) {
  switch (letter) {
    case 'B': kind = EntryKind::kBirthday; return true;
    case 'S': kind = EntryKind::kEvent; return true;
    case 'R': kind = EntryKind::kReminder; return true;
    case 'F': kind = EntryKind::kWit; return true;
    default: return false;
  }
}

// A reminder whose start and end months both read 00 is a range of days of
// every month; its keys are not compared.
inline bool IsDayRange(const AlmanacLine& line) {
  return line.key.substr(0, 2) == "00" && line.year.substr(0, 2) == "00";
}

// What a line does for a request.
enum class LineUse { kNone, kNewEntry, kContinuation };

// A request prepared for judging many lines: its keys held as fixed fields.
class RequestMatch {
 public:
  explicit RequestMatch(const ScanRequest& request);
  // What the line does for the request. Inline: the scanner asks it of
  // every line of a file.
  LineUse Use(const AlmanacLine& line) const {
    const char kind = line.kind;
    if (kind != 'B' && kind != 'S' && kind != 'R' && kind != 'F') return LineUse::kNone;
    const char marker = line.marker;
    const bool key_matches = KeyMatches(line.key);
    if (marker == ' ') {
      const bool applies = kind == 'R' ? ReminderApplies(line, key_matches, true) : key_matches;
      return applies ? LineUse::kNewEntry : LineUse::kNone;
    }
    if (marker >= '1' && marker <= '7') {
      return marker == weekday_ && key_matches ? LineUse::kNewEntry : LineUse::kNone;
    }
    if (marker == 'C') {
      const bool applies = kind == 'R' ? ReminderApplies(line, key_matches, false) : key_matches;
      return applies ? LineUse::kContinuation : LineUse::kNone;
    }
    return LineUse::kNone;
  }

 private:
  // The four characters compared as one word against each request key.
  // Without branches: most lines match none of the keys. Slots past the
  // request's keys repeat its first, so all three are always compared.
  bool KeyMatches(std::string_view key) const {
    std::uint32_t word;
    std::memcpy(&word, key.data(), 4);
    const int any = static_cast<int>(keys_[0] == word) | static_cast<int>(keys_[1] == word) |
                    static_cast<int>(keys_[2] == word);
    return has_keys_ && any != 0;
  }
  // The reminder rule. A continuation (month_ranges false) never applies
  // through a month-and-day range.
  bool ReminderApplies(const AlmanacLine& line, bool key_matches, bool month_ranges) const {
    if (IsDayRange(line)) {
      return InRange(FieldNumber(line.key.substr(2, 2)), FieldNumber(line.year.substr(2, 2)),
                     range_day_);
    }
    if (key_matches) return true;
    if (!month_ranges) return false;
    return InRange(FieldNumber(line.key), FieldNumber(line.year), range_month_day_);
  }
  // A range from low to high, running over the end when high < low; a
  // range whose ends are equal holds nothing.
  static bool InRange(std::int32_t low, std::int32_t high, std::int32_t value) {
    if (low < high) return low <= value && value <= high;
    if (high < low) return value >= low || value <= high;
    return false;
  }

  std::array<std::uint32_t, 3> keys_{};
  bool has_keys_ = false;
  char weekday_ = 0;  // 0 when the request's weekday digit is not one character
  std::int16_t range_day_ = 0;
  std::int16_t range_month_day_ = 0;
};

// Why a line can never apply, for a file of one month (1-12) or for the wit
// file (month 0, scanned for every day).
enum class NeverReason {
  kMayApply,
  kTooShort,      // no text past the marker column
  kUnknownKind,   // not B, S, R or F
  kBadMarker,     // not blank, C or 1-7
  kKeyNotDigits,  // columns 2-5
  kWrongMonth,    // neither the file's month nor 00
  kNoSuchDay,     // past the end of its month (key or reminder end)
  kEmptyRange,    // a day range whose ends are equal
  kKeyZero,       // 0000 names no day
};
NeverReason WhyNever(std::string_view line, std::int16_t file_month);

// The reason in words, for a message.
std::string_view ReasonText(NeverReason reason);

}  // namespace almanac
