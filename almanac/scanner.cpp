#include "almanac/scanner.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "almanac/calendar.h"
#include "platform/errors.h"
#include "platform/platform.h"

namespace almanac {

namespace {

// Files are read in blocks of this size; a line longer than a block is
// followed to its end but only its head is kept.
constexpr std::size_t kBlockSize = 256 * 1024;

// Files larger than this show the progress text while they are scanned.
constexpr std::int64_t kQuietFileSize = 30000;
constexpr std::string_view kProgressText = "Scanning data file... ";
constexpr int kProgressErase = 22;  // the length of the progress text

constexpr char kEndOfFileMark = 0x1A;
constexpr std::string_view kContinuationBreak = "\r\n      ";
constexpr std::string_view kBlankYear = "    ";
constexpr std::string_view kProgressColour = "\x1b[0;1;35m";

// Closes the data file however the scan ends.
struct OpenFile {
  int handle;
  ~OpenFile() { platform::FileClose(handle); }
};

template <int Capacity>
void AddEntry(AlmanacList<Capacity>& list, std::string_view year, std::string_view text) {
  // The count goes on past the capacity (so that the continuations of an
  // entry that was not stored are dropped too), but never wraps around.
  if (list.Count < std::numeric_limits<std::int16_t>::max()) ++list.Count;
  if (list.Count > Capacity) return;
  AlmanacEntry& entry = list.Entries[static_cast<std::size_t>(list.Count)];
  entry.Year.assign(year);
  entry.Text.assign(text.substr(0, kEntryTextWidth));
  entry.Text.resize(kEntryTextWidth, ' ');
}

template <int Capacity>
void AppendContinuation(AlmanacList<Capacity>& list, std::string_view text) {
  if (list.Count < 1 || list.Count > Capacity) return;
  std::string& stored = list.Entries[static_cast<std::size_t>(list.Count)].Text;
  const std::size_t last = stored.find_last_not_of(' ');
  stored.resize(last == std::string::npos ? 0 : last + 1);
  // Appends no more than fits, so the text never grows past its width.
  for (std::string_view part : {kContinuationBreak, text}) {
    const std::size_t room = kEntryTextWidth - std::min<std::size_t>(stored.size(), kEntryTextWidth);
    stored.append(part.substr(0, room));
  }
  stored.resize(kEntryTextWidth, ' ');
}

template <int Capacity>
void File(AlmanacList<Capacity>& list, LineUse use, std::string_view year, std::string_view text) {
  if (use == LineUse::kNewEntry) AddEntry(list, year, text);
  if (use == LineUse::kContinuation) AppendContinuation(list, text);
}

// One line of a data file. `line` holds at least the line's first kLineHead
// characters; holds_entry tells whether the whole line is longer than ten
// characters without its trailing blanks.
void ApplyLine(std::string_view line, bool holds_entry, const RequestMatch& match,
               AlmanacLists& lists) {
  if (!holds_entry) return;
  const AlmanacLine parsed = ParseLine(line);
  const LineUse use = match.Use(parsed);
  if (use == LineUse::kNone) return;
  const std::string_view year = parsed.kind == 'R' ? kBlankYear : parsed.year;
  switch (parsed.kind) {
    case 'B': File(lists.Birthdays, use, year, parsed.text); break;
    case 'S': File(lists.Events, use, year, parsed.text); break;
    case 'R': File(lists.Reminders, use, year, parsed.text); break;
    default: File(lists.Wit, use, year, parsed.text); break;
  }
}

// A line longer than a whole block, taken in pieces: its head is kept and
// the rest is only looked at for the length rule.
struct LongLine {
  bool active = false;
  std::size_t length = 0;
  std::string head;
  bool nonblank_past_ten = false;

  void Take(std::string_view piece) {
    if (!active) {
      active = true;
      length = 0;
      head.clear();
      nonblank_past_ten = false;
    }
    if (head.size() < kLineHead) head.append(piece.substr(0, kLineHead - head.size()));
    if (!nonblank_past_ten) {
      const std::size_t skip = length < kMarkerColumn ? kMarkerColumn - length : 0;
      if (skip < piece.size() && piece.substr(skip).find_first_not_of(' ') != std::string_view::npos)
        nonblank_past_ten = true;
    }
    length += piece.size();
  }
};

}  // namespace

void ClearLists(AlmanacLists& lists) {
  auto clear = [](auto& list) {
    list.Count = 0;
    for (AlmanacEntry& entry : list.Entries) {
      entry.Year.assign(kEntryYearWidth, ' ');
      entry.Text.assign(kEntryTextWidth, ' ');
    }
  };
  clear(lists.Birthdays);
  clear(lists.Events);
  clear(lists.Reminders);
  clear(lists.Wit);
}

void ScanDataFile(const std::string& file_name, const ScanRequest& request, AlmanacLists& lists,
                  ScanProgress* progress) {
  {
    const int handle = platform::FileOpen(file_name, platform::kOpenRead);
    if (handle < 0) platform::RaiseError(-handle);
    OpenFile file{handle};

    const std::int64_t size = platform::FileSize(handle);
    if (size < 0) platform::RaiseError(static_cast<int>(-size));
    if (size > kQuietFileSize && progress != nullptr) progress->Begin(kProgressColour, kProgressText);

    // Lines end at LF; a CR before it is not part of the line. The last
    // line needs no line end, and a Ctrl-Z as the file's last byte is the
    // old end-of-file mark, not text. An empty file has no lines.
    const RequestMatch match(request);
    std::vector<char> block(kBlockSize);
    char* const data = block.data();
    std::size_t have = 0;
    LongLine long_line;
    auto finish_line = [&](std::string_view line) {
      if (long_line.active) {
        long_line.Take(line);
        long_line.active = false;
        ApplyLine(long_line.head, long_line.nonblank_past_ten, match, lists);
      } else {
        ApplyLine(line.substr(0, kLineHead), HoldsEntry(line), match, lists);
      }
    };
    for (;;) {
      const int got = platform::FileRead(handle, data + have, static_cast<int>(kBlockSize - have));
      if (got < 0) platform::RaiseError(-got);
      have += static_cast<std::size_t>(got);
      std::size_t pos = 0;
      while (const void* found = std::memchr(data + pos, '\n', have - pos)) {
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        std::string_view line(data + pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        finish_line(line);
        pos = end + 1;
      }
      if (got == 0) {
        std::string_view rest(data + pos, have - pos);
        if (!rest.empty() && rest.back() == kEndOfFileMark) rest.remove_suffix(1);
        if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
        if (!rest.empty() || long_line.active) finish_line(rest);
        break;
      }
      if (pos == 0 && have == kBlockSize) {
        // One line fills the block. Its last two bytes stay behind, since
        // they may yet turn out to be the line's CR or the end-of-file mark.
        constexpr std::size_t kHeldBack = 2;
        long_line.Take(std::string_view(data, have - kHeldBack));
        std::memmove(data, data + have - kHeldBack, kHeldBack);
        have = kHeldBack;
      } else {
        std::memmove(data, data + pos, have - pos);
        have -= pos;
      }
    }
  }
  if (progress != nullptr) progress->End(kProgressErase);
}

std::string MonthFileName(std::int16_t month) {
  std::string name = "TODAY.";
  const std::string month_name = MonthName(month);
  for (char c : std::string_view(month_name).substr(0, 3))
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace almanac
