// velmcheck: reads a door directory as the programs would and reports every
// problem in its data and screen files as FILE:LINE: message.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "almanac/calendar.h"
#include "almanac/grammar.h"
#include "almanac/listing.h"
#include "almanac/scanner.h"
#include "kit/dropfile.h"
#include "kit/startup.h"
#include "platform/errors.h"
#include "platform/platform.h"

namespace {

constexpr const char* kUsage =
    "usage: velmcheck [--drop FILE] [DIR]\n"
    "\n"
    "Checks the door directory DIR (default: the working directory) as velmview\n"
    "and velmdoor read it, and reports each problem as FILE:LINE: message:\n"
    "  - month files TODAY.JAN ... TODAY.DEC and TODAY.WIT that are missing or\n"
    "    empty, and each line that can never apply, with the reason;\n"
    "  - continuations with no entry of their kind above them, texts that the\n"
    "    listing cuts, days on which more entries apply than the listing keeps,\n"
    "    and text in UTF-8 rather than CP437;\n"
    "  - the screen files VELMSCR, VELMHLP and their G forms: missing, bare LF\n"
    "    line ends, a G form without ANSI sequences or a plain form with one;\n"
    "  - with --drop FILE, the drop file FILE (DOOR.SYS, or DOOR32.SYS by its\n"
    "    name): each line that the programs refuse, and why.\n"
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

// The problems found, as FILE:LINE: message lines, kept until they are
// printed: the month files are checked at once, their reports in order.
class Report {
 public:
  void Add(const std::string& file, std::size_t line, const std::string& message) {
    text_ += file;
    if (line > 0) text_ += ":" + std::to_string(line);
    text_ += ": " + message + "\n";
    ++problems_;
  }
  void Take(const Report& other) {
    text_ += other.text_;
    problems_ += other.problems_;
  }
  void Print() const { std::fwrite(text_.data(), 1, text_.size(), stdout); }
  int problems() const { return problems_; }

 private:
  std::string text_;
  int problems_ = 0;
};

// Whether any byte is past ASCII, a block at a time: the loop over a block
// has no exit, so that the compiler can take it in vector registers.
bool HasHighByte(std::string_view text) {
  constexpr std::size_t kBlock = 256;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    unsigned char any = 0;
    for (std::size_t k = 0; k < kBlock; ++k) any |= p[i + k];
    if (any & 0x80) return true;
  }
  unsigned char any = 0;
  for (; i < n; ++i) any |= p[i];
  return (any & 0x80) != 0;
}

// A file of the directory, found as the programs find it (any letter case).
struct DirFile {
  std::string shown;  // the name in messages: DIR/NAME as the sysop named DIR
  std::string path;   // the file on disk
  bool exists = false;
  std::size_t size = 0;
};

DirFile FindDirFile(const std::string& dir, std::string_view name) {
  DirFile file;
  file.shown = dir == "." ? std::string(name) : dir + "/" + std::string(name);
  file.path = platform::HostPath(dir + "/" + std::string(name));
  struct stat st;
  if (::stat(file.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return file;
  file.exists = true;
  file.size = static_cast<std::size_t>(st.st_size);
  // Messages name the file as it is on disk, so that an editor finds it.
  const std::size_t slash = file.path.rfind('/');
  const std::string on_disk = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
  file.shown = dir == "." ? on_disk : dir + "/" + on_disk;
  return file;
}

// An open file, closed however the check of it ends.
struct OpenFile {
  int fd;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads into buffer from offset `have` on; the bytes read, 0 at the end,
// -1 on a read error (errno says which).
ssize_t ReadSome(int fd, std::vector<char>& buffer, std::size_t have) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data() + have, buffer.size() - have);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// A whole file (the screen files, which are small); false when it cannot be read.
bool ReadWhole(const DirFile& file, std::string& bytes) {
  bytes.clear();
  OpenFile open{::open(file.path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (open.fd < 0) return false;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = ReadSome(open.fd, buffer, 0);
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

// Data files are read in blocks of this size, which stay in the processor's
// cache while their lines are judged; a line longer than a block grows it.
constexpr std::size_t kBlockSize = 128 * 1024;

// The lines of a data file as the scanner reads them: ended by LF, a CR
// before it dropped, a Ctrl-Z as the file's last byte not part of the text.
// Calls visit(number, line, high) where high tells whether the block that
// holds the line has any byte past ASCII. 0 when the whole file was read,
// else the error number.
template <typename Visit>
int ForEachLine(const DirFile& file, Visit visit) {
  OpenFile open{::open(file.path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (open.fd < 0) return errno;
  std::vector<char> buffer(kBlockSize);
  std::size_t have = 0;
  std::size_t number = 0;
  for (;;) {
    if (have == buffer.size()) buffer.resize(2 * buffer.size());  // one line fills it
    const ssize_t got = ReadSome(open.fd, buffer, have);
    if (got < 0) return errno;
    const std::size_t fresh = have;
    have += static_cast<std::size_t>(got);
    // The lines that are whole: up to the last LF, or everything at the end.
    std::size_t whole = have;
    if (got > 0) {
      const void* last_end = ::memrchr(buffer.data() + fresh, '\n', have - fresh);
      if (last_end == nullptr) continue;
      whole = static_cast<std::size_t>(static_cast<const char*>(last_end) - buffer.data()) + 1;
    }
    std::string_view bytes(buffer.data(), whole);
    if (got == 0 && !bytes.empty() && bytes.back() == kEndOfFileMark) bytes.remove_suffix(1);
    const bool high = HasHighByte(bytes);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
      const void* found = std::memchr(bytes.data() + pos, '\n', bytes.size() - pos);
      const std::size_t end =
          found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
                : bytes.size();
      std::string_view line = bytes.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      visit(++number, line, high);
      pos = end + 1;
    }
    if (got == 0) return 0;
    std::memmove(buffer.data(), buffer.data() + whole, have - whole);
    have -= whole;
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

std::size_t TrimmedLength(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? 0 : last + 1;
}

int KindIndex(almanac::EntryKind kind) { return static_cast<int>(kind); }

// The days of one month, as the viewer requests them (each day its own
// range reference), with the entries that apply per day and kind.
struct MonthDays {
  std::int16_t month = 0;
  std::int16_t year = 0;
  std::int16_t days = 0;
  std::vector<almanac::RequestMatch> matches;  // [day - 1]
  std::array<std::array<int, kKinds>, 32> counts{};
  std::array<std::array<std::size_t, kKinds>, 32> first_dropped{};  // line numbers
  std::array<std::array<bool, kKinds>, 32> dropped_in_wit{};

  MonthDays(std::int16_t m, std::int16_t of_year)
      : month(m), year(of_year), days(almanac::DaysInMonth(m, of_year)) {}

  // The requests of the month's days, made before any line is counted.
  void Prepare() {
    for (std::int16_t d = 1; d <= days; ++d) {
      matches.emplace_back(almanac::ListingFor(almanac::DayOf(month, d, year), month, d).Request);
    }
  }

  // Counts a line that may apply as a new entry on the days it applies to.
  // Only the days its key or its reminder ranges can reach are judged, each
  // once and by the scanner's own rule. The line's key is digits (the
  // grammar passed it), and so is a reminder's end, or blank.
  void Count(const almanac::AlmanacLine& line, int kind, std::size_t number, bool wit_file) {
    const std::int32_t key_month = almanac::FieldNumber(line.key.substr(0, 2));
    const std::int32_t key_day = almanac::FieldNumber(line.key.substr(2, 2));
    DayMask reach = 0;
    if (key_month == 0 || key_month == month) reach = key_day == 0 ? Days(1, days) : Days(key_day, key_day);
    if (line.kind == 'R' && line.marker == ' ') {
      // The days a range can reach (a quick bound; the rule itself
      // decides): from start to end, or over the end of the month or year
      // when end < start.
      const bool day_range = almanac::IsDayRange(line);
      const std::int32_t offset = day_range ? 0 : 100 * month;
      const std::int32_t start =
          almanac::FieldNumber(day_range ? line.key.substr(2, 2) : line.key) - offset;
      const std::int32_t end =
          almanac::FieldNumber(day_range ? line.year.substr(2, 2) : line.year) - offset;
      reach |= start < end ? Days(start, end) : Days(start, days) | Days(1, end);
    }
    for (; reach != 0; reach &= reach - 1) {
      const auto day = static_cast<std::size_t>(std::countr_zero(reach));
      if (matches[day - 1].Use(line) != almanac::LineUse::kNewEntry) continue;
      const auto k = static_cast<std::size_t>(kind);
      if (++counts[day][k] == kCapacity[k] + 1) {
        first_dropped[day][k] = number;
        dropped_in_wit[day][k] = wit_file;
      }
    }
  }

 private:
  // A set of days of the month, bit d for day d.
  using DayMask = std::uint32_t;
  // The days first..last of this month; none when the two do not meet it.
  DayMask Days(std::int32_t first, std::int32_t last) const {
    first = std::max<std::int32_t>(first, 1);
    last = std::min<std::int32_t>(last, days);
    if (first > last) return 0;
    // Bits first..last; shifting 2 by 31 gives 0, which still subtracts right.
    return (DayMask{2} << last) - (DayMask{1} << first);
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
  const int error = ForEachLine(file, [&](std::size_t number, std::string_view line, bool high) {
    if (line.find_first_not_of(' ') == std::string_view::npos) return;  // blank: harmless
    if (high && HasHighByte(line) && HoldsUtf8(line))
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
    if (!almanac::KindOf(parsed.kind, entry_kind)) return;  // the grammar passed it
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
  if (error != 0)
    report.Add(file.shown, 0, std::string("cannot be read: ") + std::strerror(error));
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
  const DirFile file = FindDirFile(dir, screen.name);
  if (!file.exists) {
    report.Add(file.shown, 0, screen.missing);
    return;
  }
  std::string whole;
  if (!ReadWhole(file, whole)) {
    report.Add(file.shown, 0, std::string("cannot be read: ") + std::strerror(errno));
    return;
  }
  const std::string_view bytes = whole;
  std::size_t bare = 0;
  std::size_t first_bare = 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    if (i == 0 || bytes[i - 1] != '\r') {
      if (bare++ == 0) first_bare = line;
    }
    ++line;
  }
  if (bare > 0)
    report.Add(file.shown, first_bare,
               "line ends in a bare LF (" + std::to_string(bare) +
                   (bare == 1 ? " line" : " lines") + " so): callers' screens need CR LF");
  const std::size_t escape = bytes.find('\x1b');
  if (screen.graphics && bytes.find("\x1b[") == std::string_view::npos) {
    report.Add(file.shown, 0, "graphics form holds no ANSI sequence");
  } else if (!screen.graphics && escape != std::string_view::npos) {
    const std::size_t at_line =
        1 + static_cast<std::size_t>(std::count(bytes.begin(),
                                                bytes.begin() + static_cast<long>(escape), '\n'));
    report.Add(file.shown, at_line,
               "plain form holds an ANSI sequence: callers without graphics see it as text");
  }
}

// A drop file, read by the programs' own reader: each line that they refuse
// or take otherwise than written.
void CheckDropFile(const std::string& path, Report& report) {
  const int handle = platform::FileOpen(path, platform::kOpenRead);
  if (handle < 0) {
    report.Add(path, 0, "cannot be opened: run-time error " + std::to_string(-handle));
    return;
  }
  std::vector<std::string> lines;
  try {
    lines = kit::ReadDropFileLines(handle);
  } catch (const platform::RunTimeError& error) {
    platform::FileClose(handle);
    report.Add(path, 0, "cannot be read: run-time error " + std::to_string(error.number()));
    return;
  }
  platform::FileClose(handle);
  const kit::DropReading reading =
      kit::IsDoor32Name(path) ? kit::ReadDoor32SysLines(lines) : kit::ReadDoorSysLines(lines);
  for (const kit::DropFault& fault : reading.Faults) {
    std::string message = fault.Field.empty() ? fault.Why : fault.Field + ": " + fault.Why;
    if (fault.Error != 0)
      message += " (the programs end with run-time error " + std::to_string(fault.Error) + ")";
    report.Add(path, fault.Line, message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  std::string drop;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--drop" && i + 1 < argc && drop.empty()) {
      drop = argv[++i];
      continue;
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

  // The month files are checked a few at once, each into its own month's
  // counts and its own report; the wit file, which counts into every month,
  // after them.
  std::vector<MonthDays> months;
  std::vector<DirFile> month_files;
  std::vector<Report> month_reports(12);
  for (std::int16_t m = 1; m <= 12; ++m) {
    months.emplace_back(m, year);
    month_files.push_back(FindDirFile(dir, kMonthFiles[m - 1]));
  }
  auto check_month = [&](std::size_t i) {
    const DirFile& file = month_files[i];
    const auto m = static_cast<std::int16_t>(i + 1);
    Report& month_report = month_reports[i];
    months[i].Prepare();
    if (!file.exists) {
      month_report.Add(file.shown, 0,
                       "missing: a caller's request for " + almanac::MonthName(m) +
                           " would end in a fatal error");
      return;
    }
    if (file.size == 0)
      month_report.Add(file.shown, 0, "empty: " + almanac::MonthName(m) + " lists nothing");
    CheckDataFile(file, m, months, month_report);
  };
  // Two files a thread take most of the gain; more threads only crowd a
  // busy machine.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> failures(workers);
  auto work = [&](unsigned w) {
    try {
      for (std::size_t i; (i = next++) < month_files.size();) check_month(i);
    } catch (...) {
      failures[w] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> threads;
    for (unsigned w = 1; w < workers; ++w) {
      try {
        threads.emplace_back(work, w);
      } catch (const std::system_error&) {
        break;  // the threads there are (this one at least) do the rest
      }
    }
    work(0);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  for (const Report& month_report : month_reports) report.Take(month_report);
  const DirFile wit = FindDirFile(dir, kWitFile);
  if (!wit.exists) {
    report.Add(wit.shown, 0, "missing: every caller's request would end in a fatal error");
  } else {
    if (wit.size == 0) report.Add(wit.shown, 0, "empty: no day has wit");
    CheckDataFile(wit, 0, months, report);
  }
  for (std::int16_t m = 1; m <= 12; ++m)
    ReportDropped(months, month_files[static_cast<std::size_t>(m - 1)].shown, m, wit.shown, report);

  for (const ScreenFile& screen : kScreenFiles) CheckScreenFile(dir, screen, report);
  if (!drop.empty()) CheckDropFile(drop, report);

  report.Print();
  if (report.problems() == 0) {
    std::printf("velmcheck: %s: clean\n", dir.c_str());
    return 0;
  }
  std::printf("velmcheck: %s: %d problem%s\n", dir.c_str(), report.problems(),
              report.problems() == 1 ? "" : "s");
  return 1;
}
