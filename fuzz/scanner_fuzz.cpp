// The data-file scanner (ScanDataFile) on a random file for a random day,
// against a plain reading of the whole file in memory by the data-file
// rules: the four lists (count, and each stored entry's year and text) must
// be the same. The same lines behind a leading line of blanks of random
// length (which files nothing) put the read blocks' ends elsewhere and must
// give the same lists. BuildListing of the day, with the first file as the
// month file and the second as the wit file, must not raise, must leave the
// listing file and no temporary one, and its lists must be both files'
// lines filed in turn.
//
// Input: a byte of month, a byte of day, two bytes of year, a byte of
// choices (the range day is the day itself or the next two bytes; the date
// typed with blanks for leading zeros; ANSI or plain listing; the shift in
// single blanks or in 1031s; runs in the file), a byte of shift, then the
// file. With runs, 0xFF starts one: 0xFF 0x00 is the byte 0xFF itself,
// 0xFF n d c is the byte c repeated (n % 17) * 64 KiB + d - 128 times, so
// that lines reach past a read block (inputs without them stay small and
// fast).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "almanac/listing.h"
#include "almanac/scanner.h"
#include "fuzz/fuzzing.h"
#include "platform/errors.h"
#include "platform/fake.h"
#include "platform/numbers.h"
#include "platform/platform.h"

using namespace almanac;

namespace {

constexpr std::size_t kLargestFile = 1300 * 1024;
constexpr std::size_t kWidth = 365;
constexpr std::int16_t kLargestCount = 32767;

// ---------------------------------------------------------------- the reference

struct Entry {
  std::string year;
  std::string text;  // kWidth characters
};
struct List {
  explicit List(std::size_t room) : capacity(room) {}
  std::size_t capacity;
  std::int32_t count = 0;
  std::vector<Entry> stored;
};
struct Lists {
  List birthdays{100}, events{100}, reminders{50}, wit{50};
};

// The day asked for, as the reference sees it.
struct Asked {
  std::string key;   // month and day fields as given: "0704" or " 7 4"
  int weekday = 0;   // 1 Sunday .. 7; 0 for no such day
  int range_day = 0;
  int range_month_day = 0;
};

bool Leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days from 1 January 1900 (a Monday) counted one by one.
int WeekdayByCounting(int month, int day, int year) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1900 || month < 1 || month > 12 || day < 1) return 0;
  if (day > kDays[month - 1] + (month == 2 && Leap(year) ? 1 : 0)) return 0;
  long days = 0;
  for (int y = 1900; y < year; ++y) days += Leap(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += kDays[m - 1] + (m == 2 && Leap(year) ? 1 : 0);
  days += day - 1;
  return static_cast<int>((days + 1) % 7) + 1;  // day 0 a Monday: weekday 2
}

// Each line of the file: LF ends a line and a CR before it goes; after
// the last LF, a final Ctrl-Z and then a final CR go.
std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = file.find('\n', start);
    if (lf == std::string::npos) break;
    std::string line = file.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = lf + 1;
  }
  std::string last = file.substr(start);
  if (!last.empty() && last.back() == '\x1a') last.pop_back();
  if (!last.empty() && last.back() == '\r') last.pop_back();
  if (!last.empty()) lines.push_back(last);
  return lines;
}

int Number(const std::string& field) { return platform::ReadNumber(field); }

bool Between(int low, int high, int value) {
  if (low < high) return low <= value && value <= high;
  if (low > high) return value >= low || value <= high;
  return false;
}

std::string Padded(std::string text) {
  if (text.size() > kWidth) text.resize(kWidth);
  text.resize(kWidth, ' ');
  return text;
}

void NewEntry(List& list, const std::string& year, const std::string& text) {
  if (list.count < kLargestCount) ++list.count;
  if (static_cast<std::size_t>(list.count) <= list.capacity) list.stored.push_back({year, Padded(text)});
}

void Continue(List& list, const std::string& text) {
  if (list.count < 1 || static_cast<std::size_t>(list.count) > list.capacity) return;
  std::string& stored = list.stored.back().text;
  while (!stored.empty() && stored.back() == ' ') stored.pop_back();
  stored = Padded(stored + "\r\n      " + text);
}

void File(Lists& lists, const std::string& line, const Asked& asked) {
  std::size_t length = line.size();
  while (length > 0 && line[length - 1] == ' ') --length;
  if (length <= 10) return;
  const char kind = line[0];
  const std::string key = line.substr(1, 4);
  const std::string year = line.substr(5, 4);
  const char marker = line[9];
  const std::string text = line.substr(10, kWidth);
  List* list = kind == 'B'   ? &lists.birthdays
               : kind == 'S' ? &lists.events
               : kind == 'R' ? &lists.reminders
               : kind == 'F' ? &lists.wit
                             : nullptr;
  if (list == nullptr) return;
  const std::string day_field = asked.key.substr(2, 2);
  const bool key_matches =
      key == asked.key || key == "00" + day_field || key == asked.key.substr(0, 2) + "00";
  const bool day_range = key.substr(0, 2) == "00" && year.substr(0, 2) == "00";
  const bool in_day_range = day_range && Between(Number(key.substr(2)), Number(year.substr(2)), asked.range_day);
  const bool in_month_range = !day_range && Between(Number(key), Number(year), asked.range_month_day);
  bool new_entry = false;
  bool continuation = false;
  if (marker == ' ') {
    new_entry = kind == 'R' ? (day_range ? in_day_range : key_matches || in_month_range) : key_matches;
  } else if (marker >= '1' && marker <= '7') {
    new_entry = key_matches && marker - '0' == asked.weekday;
  } else if (marker == 'C') {
    continuation = kind == 'R' ? (day_range ? in_day_range : key_matches) : key_matches;
  }
  if (new_entry) NewEntry(*list, kind == 'R' ? "    " : year, text);
  if (continuation) Continue(*list, text);
}

void FileAll(Lists& lists, const std::string& file, const Asked& asked) {
  for (const std::string& line : Lines(file)) File(lists, line, asked);
}

// ---------------------------------------------------------------- comparing

template <int Capacity>
void Compare(const char* name, const AlmanacList<Capacity>& got, const List& expected,
             const std::string& about) {
  const std::string what = about + ", " + name;
  FUZZ_CHECK(got.Count == expected.count, what + ": count " + std::to_string(got.Count) + ", expected " +
                                              std::to_string(expected.count));
  for (std::size_t i = 0; i < expected.stored.size(); ++i) {
    const AlmanacEntry& entry = got.Entries[i + 1];
    const Entry& want = expected.stored[i];
    FUZZ_CHECK(entry.Year == want.year, what + " " + std::to_string(i + 1) + ": year \"" +
                                            fuzzing::Printable(entry.Year) + "\", expected \"" +
                                            fuzzing::Printable(want.year) + "\"");
    FUZZ_CHECK(entry.Text == want.text, what + " " + std::to_string(i + 1) + ": text \"" +
                                            fuzzing::Printable(entry.Text) + "\", expected \"" +
                                            fuzzing::Printable(want.text) + "\"");
  }
}

void CompareAll(const AlmanacLists& got, const Lists& expected, const std::string& about) {
  Compare("birthdays", got.Birthdays, expected.birthdays, about);
  Compare("events", got.Events, expected.events, about);
  Compare("reminders", got.Reminders, expected.reminders, about);
  Compare("wit", got.Wit, expected.wit, about);
}

// Begin only for a file above 30000 bytes, End once after it.
struct CountedProgress : ScanProgress {
  int begun = 0;
  int ended = 0;
  void Begin(std::string_view, std::string_view) override { ++begun; }
  void End(int) override { ++ended; }
};

// The file's bytes with the runs written out.
std::string Expanded(const std::string& spec) {
  std::string out;
  for (std::size_t i = 0; i < spec.size() && out.size() < kLargestFile; ++i) {
    const auto c = static_cast<unsigned char>(spec[i]);
    if (c != 0xFF) {
      out.push_back(spec[i]);
      continue;
    }
    const auto n = i + 1 < spec.size() ? static_cast<unsigned char>(spec[i + 1]) : 0;
    if (n == 0) {
      out.push_back(spec[i]);
      ++i;
      continue;
    }
    const auto d = i + 2 < spec.size() ? static_cast<unsigned char>(spec[i + 2]) : 128;
    const char fill = i + 3 < spec.size() ? spec[i + 3] : ' ';
    i += 3;
    const long run = static_cast<long>(n % 17) * 65536 + d - 128;
    if (run > 0) out.append(static_cast<std::size_t>(run), fill);
  }
  if (out.size() > kLargestFile) out.resize(kLargestFile);
  return out;
}

void ScanInto(const std::string& name, const ScanRequest& request, AlmanacLists& lists, std::size_t size,
              const std::string& about) {
  CountedProgress progress;
  ClearLists(lists);
  try {
    ScanDataFile(name, request, lists, &progress);
  } catch (const platform::RunTimeError& e) {
    fuzzing::Fail(about + ": the scan raised error " + std::to_string(e.number()));
  }
  FUZZ_CHECK(progress.begun == (size > 30000 ? 1 : 0) && progress.ended == 1,
             about + ": progress begun " + std::to_string(progress.begun) + " times, ended " +
                 std::to_string(progress.ended) + " times, for " + std::to_string(size) + " bytes");
}

// BuildListing finds the wit file in the working directory: the scratch
// directory while it runs, the one libFuzzer was started in again after.
struct InScratch {
  std::filesystem::path before = std::filesystem::current_path();
  InScratch() { std::filesystem::current_path(fuzzing::ScratchDirectory()); }
  ~InScratch() { std::filesystem::current_path(before); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fake::Reset();
  platform::CloseAllFiles();
  fuzzing::EmptyScratchDirectory();
  fuzzing::Input in(data, size);
  const auto month = static_cast<std::int16_t>(1 + in.Byte() % 12);
  const auto day = static_cast<std::int16_t>(1 + in.Byte() % 31);
  const std::uint16_t year_word = in.Word();
  const auto year = static_cast<std::int16_t>((year_word & 0x8000) != 0 ? year_word : 1895 + year_word % 300);
  const std::uint8_t choices = in.Byte();
  std::int16_t range_month = month;
  std::int16_t range_day = day;
  if ((choices & 1) != 0) {
    range_month = static_cast<std::int16_t>(1 + in.Byte() % 12);
    range_day = static_cast<std::int16_t>(1 + in.Byte() % 31);
  }
  const std::size_t shift = static_cast<std::size_t>(in.Byte()) * ((choices & 8) != 0 ? 1031 : 1);
  const std::string file = (choices & 16) != 0 ? Expanded(in.Rest()) : in.Rest();

  ListingDay listing_day = DayOf(month, day, year);
  Asked asked;
  asked.key = listing_day.Key;
  if ((choices & 2) != 0) {
    // Typed with a blank for each leading zero.
    auto field = [](int n) { return (n < 10 ? " " : "") + std::to_string(n); };
    const std::string typed = field(month) + "/" + field(day);
    FUZZ_CHECK(ReadDateInput(typed, year, listing_day), "the typed date " + typed + " is refused");
    asked.key = field(month) + field(day);
  }
  asked.weekday = WeekdayByCounting(month, day, year);
  asked.range_day = range_day;
  asked.range_month_day = 100 * range_month + range_day;
  const DayListing listing = ListingFor(listing_day, range_month, range_day);

  const std::string about = "day \"" + asked.key + "\" of " + std::to_string(year) + " (weekday " +
                            std::to_string(asked.weekday) + "), range " + std::to_string(asked.range_month_day) +
                            ", a file of " + std::to_string(file.size()) + " bytes";
  Lists expected;
  FileAll(expected, file, asked);

  static AlmanacLists lists;
  const std::string& root = fuzzing::ScratchDirectory();
  const std::string month_file = MonthFileName(month);
  const std::string month_path = root + "/" + month_file;
  const std::string wit_path = root + "/TODAY.WIT";
  fuzzing::WriteFile(month_path, file);
  ScanInto(month_path, listing.Request, lists, file.size(), about);
  CompareAll(lists, expected, about);

  // The same lines behind a line that files nothing: every block ends
  // elsewhere in them.
  const std::string shifted = std::string(shift, ' ') + "\n" + file;
  fuzzing::WriteFile(wit_path, shifted);
  ScanInto(wit_path, listing.Request, lists, shifted.size(), about + ", behind " + std::to_string(shift) + " blanks");
  CompareAll(lists, expected, about + ", behind " + std::to_string(shift) + " blanks");

  // The listing of both files: the month file's lines, then the wit file's.
  FileAll(expected, shifted, asked);
  const std::string listing_file = ListingName(ListingOwner::kDoor, 1, (choices & 4) != 0 ? ListingKind::kAnsi
                                                                                           : ListingKind::kPlain);
  int handle = 0;
  try {
    const InScratch in_scratch;
    handle = BuildListing(root + "/" + listing_file, month_path, listing.Request, listing.Date,
                          (choices & 4) != 0 ? ListingKind::kAnsi : ListingKind::kPlain, lists);
  } catch (const platform::RunTimeError& e) {
    fuzzing::Fail(about + ": BuildListing raised error " + std::to_string(e.number()));
  }
  FUZZ_CHECK(handle > 0, about + ": BuildListing gave handle " + std::to_string(handle));
  platform::FileClose(handle);
  CompareAll(lists, expected, about + ", the listing's lists");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    FUZZ_CHECK(name == month_file || name == "TODAY.WIT" || name == listing_file,
               about + ": BuildListing left " + name);
    ++files;
  }
  FUZZ_CHECK(files == 3, about + ": the listing file is missing");
  return 0;
}
