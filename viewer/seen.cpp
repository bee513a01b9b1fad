/*
 * Remembers in a text file the day each caller was last asked, and answers whether that was today.
 * AskedToday takes the lock, parses the file line by line into a list in file order, with an index
 * from upper-cased name to list position, then sets the caller's entry to today and writes the
 * list to a second file that is renamed over the first. The lock has to be held from the read
 * through the rename, or one session could undo another's entry.
 */
#include "viewer/seen.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kit/doorlog.h"
#include "platform/platform.h"

namespace viewer {

namespace {

// A file of its own, because the rename replaces the data file: a lock on the old one would not
// keep out a session that opens the new one.
constexpr const char* kLockFile = "VELMSEEN.LCK";
constexpr const char* kNewFile = "VELMSEEN.NEW";
constexpr int kKeepDays = 366;
constexpr int kLockTries = 200;  // with 50 ms between them: 10 seconds
constexpr int kLockWaitMs = 50;

// Days since 1970-01-01 of a calendar date.
long DayNumber(const Day& d) {
  // Years are counted from 1 March, so the leap day comes last and January and February belong to
  // the year before. 2026-12-21 gives era 5, yoe 26, doy 295 and doe 9791, so 730485 + 9791 -
  // 719468 = 20808.
  const long y = d.month <= 2 ? d.year - 1 : d.year;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long mp = (d.month + 9) % 12;
  const long doy = (153 * mp + 2) / 5 + d.day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string Key(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return key;
}

bool Digits(const std::string& text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// One line of the file; false for a torn or foreign line.
bool ParseLine(const std::string& line, Day& day, std::string& name) {
  // Ten characters of date, a space and at least one of name make 12. The digit checks come first
  // so that std::stoi cannot throw.
  if (line.size() < 12 || !Digits(line, 0, 4) || line[4] != '-' || !Digits(line, 5, 2) ||
      line[7] != '-' || !Digits(line, 8, 2) || line[10] != ' ') {
    return false;
  }
  day.year = std::stoi(line.substr(0, 4));
  day.month = std::stoi(line.substr(5, 2));
  day.day = std::stoi(line.substr(8, 2));
  if (day.month < 1 || day.month > 12 || day.day < 1 || day.day > 31) return false;
  name = line.substr(11);
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 32) return false;
  }
  return !name.empty();
}

std::string DayText(const Day& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year % 10000, d.month % 100, d.day % 100);
  return text;
}

std::string ReadAll(const char* file) {
  std::string bytes;
  const int handle = platform::FileOpen(file, platform::kOpenRead);
  if (handle < 0) return bytes;
  char buffer[4096];
  for (;;) {
    const int n = platform::FileRead(handle, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  platform::FileClose(handle);
  return bytes;
}

bool WriteAll(const char* file, const std::string& bytes) {
  const int handle = platform::FileOpen(file, platform::kOpenCreate);
  if (handle < 0) return false;
  // A short write counts as failure, which keeps AskedToday from renaming an incomplete file into
  // place.
  const bool ok = bytes.empty() ||
                  platform::FileWrite(handle, bytes.data(), static_cast<int>(bytes.size())) ==
                      static_cast<int>(bytes.size());
  platform::FileClose(handle);
  return ok;
}

// Holds the lock file's lock while it lives.
class SeenLock {
 public:
  SeenLock() : handle_(platform::FileOpen(kLockFile, platform::kOpenCreate)) {
    if (handle_ < 0) return;
    for (int i = 0; i < kLockTries; ++i) {
      if (platform::FileLock(handle_, 0, 1)) {
        locked_ = true;
        return;
      }
      platform::Idle(kLockWaitMs);
    }
  }
  ~SeenLock() {
    if (handle_ < 0) return;
    if (locked_) platform::FileUnlock(handle_, 0, 1);
    platform::FileClose(handle_);
  }
  SeenLock(const SeenLock&) = delete;
  SeenLock& operator=(const SeenLock&) = delete;
  bool locked() const { return locked_; }

 private:
  int handle_;
  bool locked_ = false;
};

}  // namespace

bool AskedToday(const std::string& caller, const Day& today) {
  std::string name = caller;
  for (char& c : name) {
    // A line feed in the name would split the record, and ParseLine refuses control characters, so
    // the caller would not be found again.
    if (static_cast<unsigned char>(c) < 32) c = '?';
  }
  const SeenLock lock;
  if (!lock.locked()) {
    kit::LogEvent(std::string("cannot lock ") + kLockFile + ": the caller is asked");
    return false;
  }
  const long today_number = DayNumber(today);
  // Kept in the order of the file; a later line of the same caller wins.
  std::vector<std::pair<std::string, Day>> entries;
  std::map<std::string, std::size_t> index;
  const std::string bytes = ReadAll(kSeenFile);
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    // A line without its end is torn (a write cut short): skipped.
    if (end == std::string::npos) break;
    std::string line = bytes.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Day day;
    std::string who;
    if (!ParseLine(line, day, who)) continue;
    // An age of exactly 366 days is still kept; a date ahead of today gives a negative age and
    // stays too.
    const long age = today_number - DayNumber(day);
    if (age > kKeepDays) continue;
    const std::string key = Key(who);
    const auto found = index.find(key);
    if (found == index.end()) {
      index[key] = entries.size();
      entries.emplace_back(who, day);
    } else {
      // The entry keeps the place of the caller's first line but takes the date and spelling of
      // the later one.
      entries[found->second] = {who, day};
    }
  }
  bool asked = false;
  const std::string key = Key(name);
  const auto found = index.find(key);
  if (found != index.end()) {
    const Day& last = entries[found->second].second;
    // Compared before the next line overwrites the entry, since last refers to it.
    asked = DayNumber(last) == today_number;
    entries[found->second] = {name, today};
  } else {
    entries.emplace_back(name, today);
  }
  std::string out;
  for (const auto& [who, day] : entries) out += DayText(day) + " " + who + "\n";
  // If either step fails, the answer still comes from what was read.
  if (!WriteAll(kNewFile, out) || platform::FileRename(kNewFile, kSeenFile) != 0) {
    kit::LogEvent(std::string("cannot write ") + kSeenFile);
  }
  return asked;
}

}  // namespace viewer
