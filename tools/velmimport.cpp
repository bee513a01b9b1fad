// velmimport: turns entries kept in calendar(1)-style files and fortune
// files into Velm data lines, on standard output or merged into the month
// files of a door directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "almanac/calendar.h"
#include "almanac/scanner.h"
#include "device/render.h"
#include "platform/platform.h"

namespace {

constexpr const char* kUsage =
    "usage: velmimport [--kind B|S|R] [--into DIR] FILE...\n"
    "\n"
    "Turns entries kept in other forms into Velm data lines:\n"
    "  - a calendar(1)-style file: MM/DD, a tab, the text; a line that starts\n"
    "    with a tab continues the entry above. A text with \"born\" in it becomes\n"
    "    a birthday (B), any other an event (S); a year in the text goes into\n"
    "    the year columns. Dates marked * (variable) are skipped and reported.\n"
    "  - a fortune file (a line of a lone % between entries): wit (F lines for\n"
    "    TODAY.WIT), the entries spread over the days of the month.\n"
    "UTF-8 text is converted to CP437; a character CP437 lacks becomes ? and is\n"
    "counted.\n"
    "\n"
    "  --kind K   every calendar entry becomes kind K: B birthday, S event, R\n"
    "             reminder (a reminder of that one day)\n"
    "  --into DIR merge the lines into TODAY.JAN ... TODAY.DEC and TODAY.WIT in\n"
    "             DIR: existing lines stay as they are, no line is added twice,\n"
    "             each file is replaced in one rename\n"
    "  --help     this text\n"
    "\n"
    "Without --into the lines go to standard output. A report of what went where\n"
    "and what was skipped goes to standard error.\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 bad arguments.\n";

constexpr const char* kMonthExtensions[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr char kReplacement = '?';

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string Count(int n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// Text as CP437: UTF-8 sequences decoded and mapped, a character that CP437
// lacks replaced (and counted); bytes that are no UTF-8 kept as they are,
// tabs and other control characters made blanks.
std::string ToCp437(std::string_view text, int& replaced) {
  // The lead byte tells how many bytes follow and gives the top bits; each following byte adds six
  // more. The bytes C3 A9 have one follower: 3 from the lead, shifted by six and joined with 0x29,
  // is U+00E9.
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      out += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
      ++i;
      continue;
    }
    // C0, C1 and bytes above F4 never start a valid sequence, so they get 0 here, as does a stray
    // continuation byte.
    std::size_t follow = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2
                                                   : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    char32_t code = follow == 1 ? c & 0x1F : follow == 2 ? c & 0x0F : c & 0x07;
    bool valid = follow > 0 && i + follow < n + 1;
    // The bound is tested again for each byte, so a sequence cut off by the end of the text turns
    // invalid before anything past the end is read.
    for (std::size_t k = 1; valid && k <= follow; ++k) {
      valid = i + k < n && (p[i + k] & 0xC0) == 0x80;
      if (valid) code = (code << 6) | (p[i + k] & 0x3F);
    }
    // Only the one byte is used up; the next is examined afresh and may start a valid sequence.
    if (!valid) {
      out += static_cast<char>(c);  // not UTF-8: taken as CP437 already
      ++i;
      continue;
    }
    i += follow + 1;
    const int mapped = device::Cp437FromUnicode(code);
    // A result in the control range, or 0x7F, counts as lacking too: written out, it would be a
    // control byte inside a data line.
    if (mapped >= 0x20 && mapped != 0x7F) {
      out += static_cast<char>(mapped);
    } else {
      out += kReplacement;
      ++replaced;
    }
  }
  return out;
}

// Strips blanks only, not tabs. Text that went through ToCp437 has its tabs turned into blanks
// already; a raw line has not.
std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// The text is lowered but the word is not, so the word must be given in lower case. Only letters
// next to a match spoil it: "Born 1879" and "born1879" match, "newborn" does not.
bool ContainsWord(std::string_view text, std::string_view word) {
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    bool same = true;
    for (std::size_t k = 0; k < word.size() && same; ++k)
      same = std::tolower(static_cast<unsigned char>(text[at + k])) == word[k];
    if (!same) continue;
    const bool starts = at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]));
    const std::size_t end = at + word.size();
    const bool ends = end == text.size() || !std::isalpha(static_cast<unsigned char>(text[end]));
    if (starts && ends) return true;
  }
  return false;
}

// The first number of four digits standing alone in the text, or empty.
std::string YearIn(std::string_view text) {
  // Only digits on either side disqualify a match, so "12345" yields nothing, while "1879-1955"
  // yields 1879, the first of the two.
  for (std::size_t at = 0; at + 4 <= text.size(); ++at) {
    bool digits = true;
    for (std::size_t k = 0; k < 4 && digits; ++k)
      digits = std::isdigit(static_cast<unsigned char>(text[at + k])) != 0;
    if (!digits) continue;
    const bool starts = at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]));
    const bool ends = at + 4 == text.size() || !std::isdigit(static_cast<unsigned char>(text[at + 4]));
    if (starts && ends) return std::string(text.substr(at, 4));
  }
  return {};
}

// The lines made from the inputs, grouped per target file; an entry and
// its continuations stay together.
struct Group {
  std::vector<std::string> lines;
};
// Groups are kept in the order the inputs gave them, which is also the order they are written in.
struct Target {
  std::vector<Group> groups;
};

// One object collects from all input files, so entries for the same month from several files end
// up in one target.
struct Import {
  // 0 means no --kind was given and the text decides.
  char kind_override = 0;
  std::map<std::string, Target> targets;  // "TODAY.JUL", ...
  std::vector<std::string> order;         // targets in the order first used
  int replaced = 0;
  int skipped = 0;
  bool failed = false;

  // The name is recorded before operator[] creates the entry, so each appears in the order list
  // once. Later insertions into the map leave the returned reference valid.
  Target& TargetFor(const std::string& name) {
    if (targets.find(name) == targets.end()) order.push_back(name);
    return targets[name];
  }
  void Skip(const std::string& file, std::size_t line, const std::string& why) {
    std::fprintf(stderr, "%s:%zu: skipped: %s\n", file.c_str(), line, why.c_str());
    ++skipped;
  }
};

// MM/DD at the start of a calendar line (one or two digits each): month
// and day, the length taken, false when the line has none.
bool ReadCalendarDate(std::string_view line, int& month, int& day, std::size_t& length) {
  std::size_t i = 0;
  auto number = [&](int& value) {
    const std::size_t start = i;
    value = 0;
    while (i < line.size() && i - start < 2 && std::isdigit(static_cast<unsigned char>(line[i])))
      value = value * 10 + (line[i++] - '0');
    return i > start;
  };
  if (!number(month) || i >= line.size() || line[i] != '/') return false;
  ++i;
  if (!number(day)) return false;
  length = i;
  return true;
}

void ImportCalendar(const std::string& name, const std::vector<std::string>& lines, Import& import) {
  // Points into the target's vector, where a later push_back may move the groups. It is set anew
  // after each push_back here and does not outlive the call.
  Group* open = nullptr;  // the entry that a tab-led line continues
  std::string open_prefix;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& raw = lines[n];
    const std::size_t number = n + 1;
    // From here on the line has at least one character, which the raw[0] tests rely on. A line of
    // tabs alone passes this test and is handled as a continuation without text.
    if (Trimmed(raw).empty()) {
      open = nullptr;
      continue;
    }
    if (raw[0] == '#') {  // preprocessor lines of calendar files
      open = nullptr;
      continue;
    }
    // The leading tab becomes a blank in ToCp437 and is then trimmed away.
    if (raw[0] == '\t') {
      const std::string text = Trimmed(ToCp437(raw, import.replaced));
      if (open == nullptr) {
        import.Skip(name, number, "a continuation with no entry above it");
      } else if (!text.empty()) {
        open->lines.push_back(open_prefix + "C" + text);
      }
      continue;
    }
    // Cleared before the date is read, so when this line is skipped its continuations are reported
    // as well and do not attach themselves to the entry before it.
    open = nullptr;
    int month = 0, day = 0;
    std::size_t length = 0;
    if (!ReadCalendarDate(raw, month, day, length)) {
      import.Skip(name, number, "not a MM/DD date line");
      continue;
    }
    if (length < raw.size() && raw[length] == '*') {
      import.Skip(name, number, "a variable date (*)");
      continue;
    }
    if (length >= raw.size() || raw[length] != '\t') {
      import.Skip(name, number, "no tab after the date");
      continue;
    }
    // The month is checked first, so DaysInMonth only sees 1 to 12. The year 2000 is a leap year:
    // 02/29 is accepted, 02/30 is not.
    if (month < 1 || month > 12 || day < 1 ||
        day > almanac::DaysInMonth(static_cast<std::int16_t>(month), 2000)) {
      import.Skip(name, number, "no such day");
      continue;
    }
    // Steps over the one tab that was required; further tabs turn into blanks and are trimmed.
    const std::string text = Trimmed(ToCp437(std::string_view(raw).substr(length + 1), import.replaced));
    if (text.empty()) {
      import.Skip(name, number, "no text");
      continue;
    }
    const std::string key = TwoDigits(month) + TwoDigits(day);
    char kind = ContainsWord(text, "born") ? 'B' : 'S';
    if (import.kind_override != 0) kind = import.kind_override;
    // A reminder holds its end date in the year columns; repeating the start date there makes it
    // last one day.
    std::string year = kind == 'R' ? key : YearIn(text);
    // An entry without a year gets four blanks, so the text starts in the same column in every
    // line.
    year.resize(4, ' ');
    Target& target = import.TargetFor(std::string("TODAY.") + kMonthExtensions[month - 1]);
    // The group receives its first line just below and is never left empty; MergeInto calls
    // front() on it without a check.
    target.groups.push_back(Group{});
    open = &target.groups.back();
    // Kind, date and year make nine columns, then comes a blank for a first line or C for a
    // continuation. "07/20", a tab and "Moon landing 1969" become "S07201969 Moon landing 1969".
    open_prefix = std::string(1, kind) + key + year;
    open->lines.push_back(open_prefix + " " + text);
  }
}

void ImportFortunes(const std::string& name, const std::vector<std::string>& lines, Import& import) {
  Target& target = import.TargetFor("TODAY.WIT");
  // Counts finished entries of this file only, so each fortune file starts again at day 01.
  int entry = 0;
  Group group;
  auto finish = [&] {
    // A % at the top of the file or two in a row leave an empty group, which is dropped and uses
    // up no day.
    if (!group.lines.empty()) {
      target.groups.push_back(group);
      ++entry;
    }
    group.lines.clear();
  };
  for (const std::string& raw : lines) {
    if (raw == "%") {
      finish();
      continue;
    }
    const std::string text = Trimmed(ToCp437(raw, import.replaced));
    // A blank line inside a fortune is left out but does not end the entry; only % does.
    if (text.empty()) continue;
    // Entries take the days of the month in turn: each day of every month
    // gets its share of the wit.
    const std::string prefix = "F00" + TwoDigits(entry % 31 + 1) + "    ";
    group.lines.push_back(prefix + (group.lines.empty() ? " " : "C") + text);
  }
  // The last entry usually has no % after it and would be lost without this call.
  finish();
  (void)name;
}

// Splits at line feeds and drops one carriage return before each, so "%" is recognised in files
// with either line ending. An empty file gives no lines, and a final line feed adds no empty one.
bool ReadLines(const std::string& name, std::vector<std::string>& lines) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    // For a last line without an end, pos then becomes size + 1 and the loop stops.
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = end + 1;
  }
  return true;
}

// Merges a target's groups into the file in dir: groups whose first line is
// there already are left out; the file is written beside and renamed.
bool MergeInto(const std::string& dir, const std::string& name, const Target& target,
               int& added, int& present) {
  const std::string path = platform::HostPath(dir + "/" + name);
  std::string bytes;
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "velmimport: %s: cannot read: %s\n", path.c_str(), std::strerror(errno));
      return false;
    }
    bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Holds the lines without their ends, the same form the groups have, so the two compare
  // directly.
  std::set<std::string> have;
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    have.insert(line);
    pos = end + 1;
  }
  // The old end-of-file mark is dropped; a last line without an end gets one.
  if (!bytes.empty() && bytes.back() == 0x1A) bytes.pop_back();
  // Without this the first added line would run on from the last existing one.
  if (!bytes.empty() && bytes.back() != '\n') bytes += "\r\n";
  added = present = 0;
  for (const Group& group : target.groups) {
    // Only the first line is compared: if it is there, the continuations are left out with it and
    // counted as present.
    if (have.count(group.lines.front()) != 0) {
      present += static_cast<int>(group.lines.size());
      continue;
    }
    // Also catches a repeat within the same run, for example when one entry stands in two input
    // files.
    have.insert(group.lines.front());
    for (const std::string& line : group.lines) bytes += line + "\r\n";
    added += static_cast<int>(group.lines.size());
  }
  // With nothing to add the file is not touched at all, so importing the same input again does not
  // rewrite it.
  if (added == 0) return true;

  std::random_device random;
  // Placed next to the target because rename cannot cross file systems; the random number keeps it
  // apart from the temporary of another run.
  const std::string temporary = path + "." + std::to_string(random()) + ".TMP";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Brings buffered bytes out now, so a full disk shows in the test below, while the old file is
    // still in place.
    out.flush();
    if (!out) {
      std::fprintf(stderr, "velmimport: %s: cannot write: %s\n", temporary.c_str(),
                   std::strerror(errno));
      out.close();
      ::unlink(temporary.c_str());
      return false;
    }
  }
  // The new file would otherwise carry default permissions after the rename; with this a month
  // file of mode 0660 stays 0660. A file that did not exist keeps the defaults.
  if (exists) ::chmod(temporary.c_str(), st.st_mode & 07777);
  // On POSIX the rename is atomic: a reader opening the file gets either the old or the new
  // content, never half of one.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "velmimport: %s: cannot replace: %s\n", path.c_str(), std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Import import;
  std::string into;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--kind" || arg == "--into") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "velmimport: %s needs a value\n%s", argv[i], kUsage);
        return 2;
      }
      // The next argument is taken as the value whatever it looks like, even if it starts with a
      // dash.
      const std::string value = argv[++i];
      if (arg == "--into") {
        into = value;
      } else if (value == "B" || value == "S" || value == "R") {
        import.kind_override = value[0];
      } else {
        std::fprintf(stderr, "velmimport: --kind takes B, S or R, not %s\n", value.c_str());
        return 2;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "velmimport: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "velmimport: no file named\n%s", kUsage);
    return 2;
  }
  // Checked before any input is read, so a wrong directory ends the run with nothing written.
  if (!into.empty()) {
    struct stat st;
    if (::stat(into.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "velmimport: %s: not a directory\n", into.c_str());
      return 2;
    }
  }

  int status = 0;
  for (const std::string& name : files) {
    std::vector<std::string> lines;
    if (!ReadLines(name, lines)) {
      std::fprintf(stderr, "velmimport: %s: cannot read: %s\n", name.c_str(), std::strerror(errno));
      // An unreadable file is passed over and the rest still imported; the 1 stays until the end.
      status = 1;
      continue;
    }
    bool fortune = false;
    // One lone % anywhere makes the whole file a fortune file.
    for (const std::string& line : lines) fortune = fortune || line == "%";
    if (fortune) {
      ImportFortunes(name, lines, import);
    } else {
      ImportCalendar(name, lines, import);
    }
  }

  // Runs only after all inputs are read, so each month file is replaced at most once per run.
  for (const std::string& name : import.order) {
    const Target& target = import.targets[name];
    if (into.empty()) {
      int count = 0;
      for (const Group& group : target.groups) {
        for (const std::string& line : group.lines) {
          std::fputs((line + "\r\n").c_str(), stdout);
          ++count;
        }
      }
      std::fprintf(stderr, "velmimport: %s: %s\n", name.c_str(), Count(count, "line").c_str());
      continue;
    }
    int added = 0, present = 0;
    if (!MergeInto(into, name, target, added, present)) {
      // Months merged before the failure stay merged, and the remaining ones are still tried.
      status = 1;
      continue;
    }
    std::fprintf(stderr, "velmimport: %s: %s added, %d already there\n", name.c_str(),
                 Count(added, "line").c_str(), present);
  }
  // Skipped lines and replaced characters are only reported; they do not change the exit status.
  if (import.skipped > 0)
    std::fprintf(stderr, "velmimport: %s skipped\n", Count(import.skipped, "line").c_str());
  if (import.replaced > 0)
    std::fprintf(stderr, "velmimport: %s not in CP437 replaced by %c\n",
                 Count(import.replaced, "character").c_str(), kReplacement);
  // Output still in the buffer may fail only here, so the result counts towards the exit status.
  if (std::fflush(stdout) != 0) status = 1;
  return status;
}
