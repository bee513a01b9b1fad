// velmcheck: reads a door directory as the programs would and reports every
// problem in its data and screen files as FILE:LINE: message.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "almanac/calendar.h"
#include "almanac/grammar.h"
#include "almanac/listing.h"
#include "almanac/scanner.h"
#include "platform/platform.h"

namespace {

constexpr const char* kUsage =
    "usage: velmcheck [DIR]\n"
    "\n"
    "Checks the door directory DIR (default: the working directory) as velmview\n"
    "and velmdoor read it, and reports each problem as FILE:LINE: message:\n"
    "  - month files TODAY.JAN ... TODAY.DEC and TODAY.WIT that are missing or\n"
    "    empty, and each line that can never apply, with the reason;\n"
    "  - continuations with no entry of their kind above them, texts that the\n"
    "    listing cuts, days on which more entries apply than the listing keeps,\n"
    "    and text in UTF-8 rather than CP437;\n"
    "  - the screen files VELMSCR, VELMHLP and their G forms: missing, bare LF\n"
    "    line ends, a G form without ANSI sequences or a plain form with one.\n"
    "\n"
    "Exit status: 0 clean, 1 problems found, 2 the directory cannot be read.\n";

constexpr std::string_view kMonthFiles[] = {"TODAY.JAN", "TODAY.FEB", "TODAY.MAR", "TODAY.APR",
                                            "TODAY.MAY", "TODAY.JUN", "TODAY.JUL", "TODAY.AUG",
                                            "TODAY.SEP", "TODAY.OCT", "TODAY.NOV", "TODAY.DEC"};
constexpr std::string_view kWitFile = "TODAY.WIT";
constexpr char kEndOfFileMark = 0x1A;

// Per kind (birthdays, events, reminders, wit): the list's capacity and the
// words for a count of its entries.
constexpr int kKinds = 4;
using Lists = almanac::AlmanacLists;
constexpr std::array<int, kKinds> kCapacity = {
    decltype(Lists::Birthdays)::kCapacity, decltype(Lists::Events)::kCapacity,
    decltype(Lists::Reminders)::kCapacity, decltype(Lists::Wit)::kCapacity};
constexpr std::array<const char*, kKinds> kKindWords = {"birthdays", "events", "reminders",
                                                        "wit entries"};

class Report {
 public:
  void Add(const std::string& file, std::size_t line, const std::string& message) {
    if (line > 0) {
      std::printf("%s:%zu: %s\n", file.c_str(), line, message.c_str());
    } else {
      std::printf("%s: %s\n", file.c_str(), message.c_str());
    }
    ++problems_;
  }
  int problems() const { return problems_; }

 private:
  int problems_ = 0;
};

// A file of the directory, found as the programs find it (any letter case).
struct DirFile {
  std::string shown;  // the name in messages: DIR/NAME as the sysop named DIR
  std::string path;   // the file on disk
  bool exists = false;
  std::string_view bytes;  // valid until the next file is read
};

// The one buffer that the files are read into, one after the other.
std::string& ReadBuffer() {
  static std::string buffer;
  return buffer;
}

DirFile ReadDirFile(const std::string& dir, std::string_view name) {
  DirFile file;
  file.shown = dir == "." ? std::string(name) : dir + "/" + std::string(name);
  file.path = platform::HostPath(dir + "/" + std::string(name));
  struct stat st;
  if (::stat(file.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return file;
  std::FILE* f = std::fopen(file.path.c_str(), "rb");
  if (f == nullptr) return file;
  file.exists = true;
  // Messages name the file as it is on disk, so that an editor finds it.
  const std::size_t slash = file.path.rfind('/');
  const std::string on_disk = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
  file.shown = dir == "." ? on_disk : dir + "/" + on_disk;
  std::string& buffer = ReadBuffer();
  const auto size = static_cast<std::size_t>(st.st_size);
  if (buffer.size() < size) buffer.resize(size);
  const std::size_t got = std::fread(buffer.data(), 1, size, f);
  file.bytes = std::string_view(buffer.data(), got);
  std::fclose(f);
  return file;
}

// The lines of a file as the scanner reads them: ended by LF, a CR before
// it dropped, a Ctrl-Z at the very end not part of the text.
template <typename Visit>
void ForEachLine(std::string_view bytes, Visit visit) {
  if (!bytes.empty() && bytes.back() == kEndOfFileMark) bytes.remove_suffix(1);
  std::size_t number = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const void* found = std::memchr(bytes.data() + pos, '\n', bytes.size() - pos);
    const std::size_t end =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
              : bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(++number, line);
    pos = end + 1;
  }
}

// Whether text holds a UTF-8 sequence of two to four bytes: text that a
// Linux editor wrote, which callers' CP437 terminals show as other signs.
bool HoldsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < 0xC2 || p[i] > 0xF4) continue;
    const std::size_t follow = p[i] < 0xE0 ? 1 : p[i] < 0xF0 ? 2 : 3;
    bool ok = true;
    for (std::size_t k = 1; k <= follow && ok; ++k) ok = i + k < n && (p[i + k] & 0xC0) == 0x80;
    if (ok) return true;
  }
  return false;
}

// Whether any byte is past ASCII, 64 bytes at a time.
bool HasHighByte(std::string_view text) {
  std::size_t i = 0;
  for (; i + 64 <= text.size(); i += 64) {
    std::uint64_t words[8];
    std::memcpy(words, text.data() + i, 64);
    std::uint64_t any = 0;
    for (std::uint64_t word : words) any |= word;
    if (any & 0x8080808080808080ull) return true;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
  }
  return false;
}

std::size_t TrimmedLength(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? 0 : last + 1;
}

int KindIndex(almanac::EntryKind kind) { return static_cast<int>(kind); }

// The days of one month, as the viewer requests them (each day its own
// range reference), with the entries that apply per day and kind.
struct MonthDays {
  std::int16_t month = 0;
  std::int16_t days = 0;
  std::vector<almanac::RequestMatch> matches;  // [day - 1]
  std::array<std::array<int, kKinds>, 32> counts{};
  std::array<std::array<std::size_t, kKinds>, 32> first_dropped{};  // line numbers
  std::array<std::array<bool, kKinds>, 32> dropped_in_wit{};

  MonthDays(std::int16_t m, std::int16_t year) : month(m), days(almanac::DaysInMonth(m, year)) {
    for (std::int16_t d = 1; d <= days; ++d) {
      matches.emplace_back(almanac::ListingFor(almanac::DayOf(m, d, year), m, d).Request);
    }
  }

  // Counts a line that may apply as a new entry on the days it applies to.
  // Only the days its key or its reminder ranges can reach are judged, each
  // by the scanner's own rule.
  void Count(const almanac::AlmanacLine& line, int kind, std::size_t number, bool wit_file) {
    auto judge = [&](std::int16_t day) {
      if (matches[static_cast<std::size_t>(day - 1)].Use(line) != almanac::LineUse::kNewEntry)
        return;
      int& count = counts[static_cast<std::size_t>(day)][static_cast<std::size_t>(kind)];
      if (++count == kCapacity[static_cast<std::size_t>(kind)] + 1) {
        first_dropped[static_cast<std::size_t>(day)][static_cast<std::size_t>(kind)] = number;
        dropped_in_wit[static_cast<std::size_t>(day)][static_cast<std::size_t>(kind)] = wit_file;
      }
    };
    const std::int32_t key_month = almanac::ReadNumber(line.key.substr(0, 2));
    const std::int32_t key_day = almanac::ReadNumber(line.key.substr(2, 2));
    if (line.kind == 'R' && line.marker == ' ') {
      // A reminder with ranges: only the days its ranges or its key reach
      // are judged (a quick bound; the rule itself decides).
      auto within = [](std::int32_t low, std::int32_t high, std::int32_t value) {
        return low < high ? low <= value && value <= high : value >= low || value <= high;
      };
      const bool day_range = key_month == 0 && line.year.substr(0, 2) == "00";
      const std::int32_t start = almanac::ReadNumber(day_range ? line.key.substr(2, 2) : line.key);
      const std::int32_t end =
          almanac::ReadNumber(day_range ? line.year.substr(2, 2) : line.year);
      for (std::int16_t d = 1; d <= days; ++d) {
        const bool reach = day_range ? within(start, end, d)
                                     : within(start, end, 100 * month + d) ||
                                           ((key_day == d || key_day == 0) &&
                                            (key_month == month || key_month == 0));
        if (reach) judge(d);
      }
      return;
    }
    if (key_month != 0 && key_month != month) return;
    if (key_day == 0) {
      for (std::int16_t d = 1; d <= days; ++d) judge(d);
    } else if (key_day <= days) {
      judge(static_cast<std::int16_t>(key_day));
    }
  }
};

std::string DayWords(std::int16_t month, std::int16_t day) {
  return almanac::MonthName(month) + " " + almanac::NumberText(day) + almanac::OrdinalSuffix(day);
}

// One data file: file_month 1-12, or 0 for the wit file. Counts the
// entries per day into the months given.
void CheckDataFile(const DirFile& file, std::int16_t file_month, std::vector<MonthDays>& months,
                   Report& report) {
  struct KindState {
    bool has_entry = false;
    std::size_t length = 0;
    bool cut_reported = false;
  };
  std::array<KindState, kKinds> state{};
  const bool wit_file = file_month == 0;
  const bool any_high_byte = HasHighByte(file.bytes);
  ForEachLine(file.bytes, [&](std::size_t number, std::string_view line) {
    if (line.find_first_not_of(' ') == std::string_view::npos) return;  // blank: harmless
    if (any_high_byte && HasHighByte(line) && HoldsUtf8(line))
      report.Add(file.shown, number,
                 "text in UTF-8: callers see other characters; save the file as CP437");
    const almanac::NeverReason reason = almanac::WhyNever(line, file_month);
    if (reason != almanac::NeverReason::kMayApply) {
      report.Add(file.shown, number,
                 "never applies: " + std::string(almanac::ReasonText(reason)));
      return;
    }
    const almanac::AlmanacLine parsed = almanac::ParseLine(line);
    almanac::EntryKind entry_kind;
    almanac::KindOf(parsed.kind, entry_kind);
    const int kind = KindIndex(entry_kind);
    if (wit_file && entry_kind != almanac::EntryKind::kWit) {
      report.Add(file.shown, number,
                 "never shows: the wit file is read after the other sections are written, so "
                 "only F lines of it reach the listing");
      return;
    }
    KindState& s = state[static_cast<std::size_t>(kind)];
    const std::size_t text_length = TrimmedLength(line.substr(almanac::kMarkerColumn));
    const std::size_t width = almanac::kEntryTextWidth;
    if (parsed.marker == 'C') {
      if (!s.has_entry) {
        report.Add(file.shown, number, "continuation with no entry of its kind above it");
        return;
      }
      s.length += 8 + text_length;  // CR LF and six blanks, then the text
      if (s.length > width && !s.cut_reported) {
        report.Add(file.shown, number,
                   "text cut in the listing: the entry and its continuations come to " +
                       std::to_string(s.length) + " characters, the listing keeps " +
                       std::to_string(width));
        s.cut_reported = true;
      }
      return;
    }
    s.has_entry = true;
    s.length = text_length;
    s.cut_reported = text_length > width;
    if (s.cut_reported)
      report.Add(file.shown, number,
                 "text cut in the listing: " + std::to_string(text_length) +
                     " characters, the listing keeps " + std::to_string(width));
    if (wit_file) {
      for (MonthDays& m : months) m.Count(parsed, kind, number, true);
    } else {
      months[static_cast<std::size_t>(file_month - 1)].Count(parsed, kind, number, false);
    }
  });
}

void ReportDropped(const std::vector<MonthDays>& months, const std::string& month_shown,
                   std::int16_t month, const std::string& wit_shown, Report& report) {
  for (const MonthDays& m : months) {
    if (m.month != month) continue;
    for (std::int16_t d = 1; d <= m.days; ++d) {
      for (int k = 0; k < kKinds; ++k) {
        const int count = m.counts[static_cast<std::size_t>(d)][static_cast<std::size_t>(k)];
        const int capacity = kCapacity[static_cast<std::size_t>(k)];
        if (count <= capacity) continue;
        const auto day = static_cast<std::size_t>(d);
        const auto kind = static_cast<std::size_t>(k);
        report.Add(m.dropped_in_wit[day][kind] ? wit_shown : month_shown, m.first_dropped[day][kind],
                   DayWords(month, d) + ": " + std::to_string(count) + " " +
                       kKindWords[static_cast<std::size_t>(k)] + " apply, the listing keeps " +
                       std::to_string(capacity) + " (" + std::to_string(count - capacity) +
                       " dropped from this line on)");
      }
    }
  }
}

struct ScreenFile {
  std::string_view name;
  bool graphics;
  const char* missing;
};
constexpr ScreenFile kScreenFiles[] = {
    {"VELMSCR", false, "missing: velmdoor shows no welcome screen"},
    {"VELMSCRG", true, "missing: callers with graphics get the plain VELMSCR"},
    {"VELMHLP", false, "missing: the door's ? command shows nothing"},
    {"VELMHLPG", true, "missing: callers with graphics get the plain VELMHLP"},
};

void CheckScreenFile(const std::string& dir, const ScreenFile& screen, Report& report) {
  const DirFile file = ReadDirFile(dir, screen.name);
  if (!file.exists) {
    report.Add(file.shown, 0, screen.missing);
    return;
  }
  std::size_t bare = 0;
  std::size_t first_bare = 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < file.bytes.size(); ++i) {
    if (file.bytes[i] != '\n') continue;
    if (i == 0 || file.bytes[i - 1] != '\r') {
      if (bare++ == 0) first_bare = line;
    }
    ++line;
  }
  if (bare > 0)
    report.Add(file.shown, first_bare,
               "line ends in a bare LF (" + std::to_string(bare) +
                   (bare == 1 ? " line" : " lines") + " so): callers' screens need CR LF");
  const std::size_t escape = file.bytes.find('\x1b');
  if (screen.graphics && file.bytes.find("\x1b[") == std::string_view::npos) {
    report.Add(file.shown, 0, "graphics form holds no ANSI sequence");
  } else if (!screen.graphics && escape != std::string_view::npos) {
    const std::size_t at_line =
        1 + static_cast<std::size_t>(std::count(file.bytes.begin(),
                                                file.bytes.begin() + static_cast<long>(escape), '\n'));
    report.Add(file.shown, at_line,
               "plain form holds an ANSI sequence: callers without graphics see it as text");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if ((!arg.empty() && arg[0] == '-') || !dir.empty()) {
      std::fprintf(stderr, "velmcheck: unexpected argument %s\n%s", argv[i], kUsage);
      return 2;
    }
    dir = arg;
  }
  if (dir.empty()) dir = ".";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (DIR* d = ::opendir(dir.c_str())) {
    ::closedir(d);
  } else {
    std::fprintf(stderr, "velmcheck: %s: cannot read the directory: %s\n", dir.c_str(),
                 std::strerror(errno));
    return 2;
  }

  Report report;
  const std::string today = almanac::SystemDate();
  const auto year = static_cast<std::int16_t>(almanac::ReadNumber(today.substr(6, 4)));

  std::vector<MonthDays> months;
  std::vector<DirFile> month_files;
  for (std::int16_t m = 1; m <= 12; ++m) months.emplace_back(m, year);
  for (std::int16_t m = 1; m <= 12; ++m) {
    month_files.push_back(ReadDirFile(dir, kMonthFiles[m - 1]));
    const DirFile& file = month_files.back();
    if (!file.exists) {
      report.Add(file.shown, 0,
                 "missing: a caller's request for " + almanac::MonthName(m) +
                     " would end in a fatal error");
    } else if (file.bytes.empty()) {
      report.Add(file.shown, 0, "empty: " + almanac::MonthName(m) + " lists nothing");
    }
    CheckDataFile(file, m, months, report);
  }
  const DirFile wit = ReadDirFile(dir, kWitFile);
  if (!wit.exists) {
    report.Add(wit.shown, 0, "missing: every caller's request would end in a fatal error");
  } else if (wit.bytes.empty()) {
    report.Add(wit.shown, 0, "empty: no day has wit");
  }
  CheckDataFile(wit, 0, months, report);
  for (std::int16_t m = 1; m <= 12; ++m)
    ReportDropped(months, month_files[static_cast<std::size_t>(m - 1)].shown, m, wit.shown, report);

  for (const ScreenFile& screen : kScreenFiles) CheckScreenFile(dir, screen, report);

  if (report.problems() == 0) {
    std::printf("velmcheck: %s: clean\n", dir.c_str());
    return 0;
  }
  std::printf("velmcheck: %s: %d problem%s\n", dir.c_str(), report.problems(),
              report.problems() == 1 ? "" : "s");
  return 1;
}
