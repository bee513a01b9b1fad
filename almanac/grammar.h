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

// The list a kind letter files into; false for a letter of no kind.
bool KindOf(char letter, EntryKind& kind);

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
  bool KeyMatches(std::string_view key) const {
    std::uint32_t word;
    std::memcpy(&word, key.data(), 4);
    // Without branches: most lines match none of the keys.
    bool match = false;
    for (int i = 0; i < 3; ++i)
      match |= (i < key_count_) & (keys_[static_cast<std::size_t>(i)] == word);
    return match;
  }
  // The reminder rule; a continuation (month_ranges false) never applies
  // through a month-and-day range.
  bool ReminderApplies(const AlmanacLine& line, bool key_matches, bool month_ranges) const;

  std::array<std::uint32_t, 3> keys_{};
  int key_count_ = 0;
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
