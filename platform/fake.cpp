// The fake machine of the unit tests: a clock that moves only when told or
// when the program idles, a scripted keyboard, an in-memory caller line with
// a switchable carrier. Files are real (common_files.cpp).
#include "platform/fake.h"

#include <deque>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "platform/files_impl.h"
#include "platform/line.h"
#include "platform/platform.h"

namespace {

// Carries out the platform calls on one shared record in memory, so a test can script the world
// around the program and look at what came out. The fake functions set or take parts of that
// record, and the platform functions use the same parts when the program calls them. Time is held
// in milliseconds and turned into calendar fields on demand; Idle runs the test's hook and then
// moves the clock. Opening a file goes on to the real file layer unless a failure is armed. The
// record lives as long as the process, so tests must call Reset to be independent of each other.
constexpr std::int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(int y, int m, int d) {
  // January and February count as months 10 and 11 of the year before, which puts the leap day
  // last in the counted year and spares the month formula a leap case.
  y -= m <= 2;
  // An era is 400 years or 146097 days. Division truncates toward zero, so 399 is taken off first
  // to round negative years down: year -1 gives era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March, which is 0. For 1 January the month index is 10, so (153
  // * 10 + 2) / 5 gives 306.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant moves day 0 to 1970-01-01: that date has era 4 and doe 135080, and 584388 +
  // 135080 - 719468 is 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing by 365, which keeps yoe within 0 to 399. The last day
  // of an era, doe 146096, becomes 145999 and gives 399; undivided by this correction it would
  // give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month index with March as 0. Day 306 gives 1532 / 153 = 10, hence month 1, day 1, and the year
  // goes up by one because m <= 2.
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

std::int64_t ToMs(const platform::DateTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * kMsPerDay +
         ((t.hour * 60LL + t.minute) * 60LL + t.second) * 1000LL;
}

// The initial values here are the state a test starts from, except for the clock, which M and
// Reset set themselves.
struct FakeMachine {
  std::int64_t clock_ms = 0;      // local time, ms since 1970
  std::int64_t monotonic_ms = 0;  // moves with the clock, never back
  bool attached = false;
  std::string console_out;
  std::string farewell;
  std::deque<unsigned char> keys;
  bool line_present = true;
  bool com_configured[5] = {false, true, true, false, false};
  bool has_speed = false;
  bool line_open = false;
  std::string line_spec;  // what named the line at its last open
  platform::LineKind kind = platform::LineKind::kStdio;
  platform::LineWaitService wait_service = nullptr;
  bool carrier = true;
  bool dtr = false;
  bool rts = false;
  long speed = 0;
  std::deque<unsigned char> from_caller;
  std::string to_caller;
  // Zero means that no failure is armed.
  int fail_next_open = 0;
  bool end_requested = false;
  std::map<std::string, std::string> env;
  int shell_runs = 0;
  bool shell_fails = false;
  fake::IdleHook idle_hook = nullptr;
  std::string standard_error;
  std::string standard_output;
  bool error_is_line = false;
  std::set<std::string> open_descriptors;  // "fd:N" lines that open
};

// Built at first use with the clock already at its start, so code that runs before any Reset still
// sees a sensible date.
FakeMachine& M() {
  static FakeMachine m = [] {
    FakeMachine f;
    f.clock_ms = ToMs({2026, 1, 1, 12, 0, 0});
    f.monotonic_ms = 0;
    return f;
  }();
  return m;
}

}  // namespace

namespace fake {

void Reset() {
  // The line names are not part of the record, so replacing the record would not forget them; each
  // one is cleared by naming it empty.
  platform::LineClose();
  for (int com = 0; com <= 4; ++com) platform::LineName(com, "");
  M() = FakeMachine{};
  M().clock_ms = ToMs({2026, 1, 1, 12, 0, 0});
  M().monotonic_ms = 0;
}

void SetClock(const platform::DateTime& t) { M().clock_ms = ToMs(t); }

void AdvanceMs(std::int64_t ms) {
  // Zero and negative steps are ignored, which keeps monotonic_ms from going back.
  if (ms <= 0) return;
  M().clock_ms += ms;
  M().monotonic_ms += ms;
}

platform::DateTime Clock() {
  std::int64_t ms = M().clock_ms;
  // Rounds down for times before 1970 so that in_day stays positive: -1 ms gives day -1 and second
  // 86399, which is 23:59:59 on 1969-12-31.
  std::int64_t days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
  std::int64_t in_day = (ms - days * kMsPerDay) / 1000;
  platform::DateTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(in_day / 3600);
  t.minute = static_cast<int>(in_day / 60 % 60);
  t.second = static_cast<int>(in_day % 60);
  return t;
}

void SetAttached(bool attached) { M().attached = attached; }

void TypeKeys(std::string_view bytes) {
  // The cast keeps bytes from 128 up positive whether or not char is signed.
  for (char c : bytes) M().keys.push_back(static_cast<unsigned char>(c));
}

std::string Farewell() { return M().farewell; }

std::string TakeConsoleOutput() {
  std::string out;
  // The swap empties the store, so the next take returns only what was written since.
  out.swap(M().console_out);
  return out;
}

void SetLinePresent(bool present) { M().line_present = present; }
void SetCom0Configured(bool configured) { M().com_configured[0] = configured; }
void SetComConfigured(int com, bool configured) {
  if (com >= 0 && com <= 4) M().com_configured[com] = configured;
}
void SetLineHasSpeed(bool has_speed) { M().has_speed = has_speed; }
bool LineIsOpen() { return M().line_open; }
std::string LineSpecOpened() { return M().line_spec; }
std::string LineNameOf(int com) { return platform::NamedLine(com); }
std::string TakeStandardError() { return std::exchange(M().standard_error, {}); }
std::string TakeStandardOutput() { return std::exchange(M().standard_output, {}); }
void SetStandardErrorIsLine(bool is_line) { M().error_is_line = is_line; }
void SetDescriptorOpen(int fd) { M().open_descriptors.insert(std::to_string(fd)); }
void SetLineKind(platform::LineKind kind) { M().kind = kind; }
platform::LineWaitService LineWaitServiceSet() { return M().wait_service; }

void CallerSends(std::string_view bytes) {
  for (char c : bytes) M().from_caller.push_back(static_cast<unsigned char>(c));
  // Bytes take time to arrive: a reader that looks at most once a
  // millisecond sees them at its next look.
  M().monotonic_ms += 1;
}

std::string TakeLineOutput() {
  std::string out;
  out.swap(M().to_caller);
  return out;
}

void SetCarrier(bool on) { M().carrier = on; }
bool Dtr() { return M().dtr; }
bool Rts() { return M().rts; }
long LineSpeed() { return M().speed; }

void FailNextOpen(int error_number) { M().fail_next_open = error_number; }

void RequestEnd() { M().end_requested = true; }

void SetEnv(const std::string& name, const std::string& value) { M().env[name] = value; }
int CommandProcessorRuns() { return M().shell_runs; }
void SetCommandProcessorFails(bool fails) { M().shell_fails = fails; }

void SetIdleHook(IdleHook hook) { M().idle_hook = hook; }

}  // namespace fake

namespace platform {

DateTime LocalNow() { return fake::Clock(); }
std::int64_t MonotonicMs() { return M().monotonic_ms; }
std::int64_t ClockSeconds() {
  const std::int64_t ms = M().clock_ms;
  // Rounds down like Clock does: -1 ms is second -1, not 0.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

void Idle(int max_ms) {
  // The hook runs before the clock moves, even for a wait of 0, so what it types or sends is there
  // when Idle returns.
  if (M().idle_hook != nullptr) M().idle_hook(M().monotonic_ms);
  fake::AdvanceMs(max_ms);
}

bool EndRequested() { return M().end_requested; }

bool ConsoleAttached() { return M().attached; }

void ConsoleWrite(std::string_view bytes) {
  if (M().attached) M().console_out.append(bytes);
}

int ConsoleRead(unsigned char* buf, int max) {
  // Keys typed while detached stay queued and are delivered once a terminal is attached.
  if (!M().attached) return 0;
  int n = 0;
  while (n < max && !M().keys.empty()) {
    buf[n++] = M().keys.front();
    M().keys.pop_front();
  }
  return n;
}

void ConsoleSuspend() {}
void ConsoleResume() {}
void ConsoleDetach() { M().attached = false; }
bool ConsoleTakeRedraw() { return false; }
void ConsoleFarewell(std::string_view text) {
  if (M().attached) M().farewell.append(text);
}

// The in-memory line: what the caller sends waits in the machine's queue,
// what goes to the caller is collected, the carrier is a switch.
class FakeLine final : public Line {
 public:
  LineKind Kind() const override { return M().kind; }
  bool HasSpeed() const override { return M().has_speed; }
  bool SetSpeed(long bits_per_second, std::string&) override {
    // The speed is recorded only on a line that has one, but the call succeeds either way.
    if (M().has_speed) M().speed = bits_per_second;
    return true;
  }
  int Read(unsigned char* buf, int max) override {
    // A lost carrier gives -1 even when bytes are waiting; they stay queued. With the carrier up,
    // 0 means that nothing has arrived.
    if (!M().carrier) return -1;
    int n = 0;
    while (n < max && !M().from_caller.empty()) {
      buf[n++] = M().from_caller.front();
      M().from_caller.pop_front();
    }
    return n;
  }
  bool Write(const unsigned char* bytes, int count) override {
    if (!M().carrier) return false;
    M().to_caller.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    return true;
  }
  bool Carrier() override { return M().carrier; }
  void SetDtr(bool on) override { M().dtr = on; }
  void SetRts(bool on) override { M().rts = on; }
  void Close() override { M().line_open = false; }
};

void SetLineWaitService(LineWaitService service) { M().wait_service = service; }

// The range is tested before the array of five is indexed.
bool DefaultLine(int com) { return com >= 0 && com <= 4 && M().com_configured[com]; }

std::unique_ptr<Line> OpenLineBackend(int, const std::string& spec, std::string& failure) {
  if (!M().line_present) {
    failure = "no line is present";
    return nullptr;
  }
  // Only "fd:" names are checked: "fd:5" needs "5" in the set, while a device path passes straight
  // on.
  if (spec.rfind("fd:", 0) == 0 && M().open_descriptors.count(spec.substr(3)) == 0) {
    failure = "descriptor " + spec.substr(3) + " is not open";
    return nullptr;
  }
  // Set after both refusals, so a failed open leaves the earlier spec and signals as they were.
  M().line_open = true;
  M().line_spec = spec;
  M().dtr = true;
  M().rts = true;
  return std::make_unique<FakeLine>();
}

int FileOpen(std::string_view dos_name, OpenMode mode) {
  if (M().fail_next_open != 0) {
    int err = M().fail_next_open;
    // Cleared before returning, so one armed error fails one open: 57 comes back as -57 and the
    // next call reaches the real file.
    M().fail_next_open = 0;
    return -err;
  }
  return files::OpenFile(dos_name, mode);
}

std::string GetEnv(const char* name) {
  auto it = M().env.find(name);
  // An unset name and one set to nothing both give an empty string; EnvSet tells them apart.
  return it == M().env.end() ? std::string() : it->second;
}

bool RunCommandProcessor(const std::string& program) {
  // A refused run is not counted, and nothing is really started in either case.
  if (program.empty() || M().shell_fails) return false;
  ++M().shell_runs;
  return true;
}

bool EnvSet(const char* name) { return M().env.count(name) != 0; }

bool AppendToFile(const std::string& path, std::string_view text) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first so that the file is closed even after a short write, and its result counts
  // because buffered bytes may fail only then.
  return std::fclose(f) == 0 && ok;
}

void WriteStandardError(std::string_view text) { M().standard_error.append(text); }
void WriteStandardOutput(std::string_view text) { M().standard_output.append(text); }
bool StandardErrorIsLine(std::string_view) { return M().error_is_line; }

void Shutdown() {}

}  // namespace platform
