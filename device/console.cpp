// The local console over the machine: the screen is a record kept here and
// drawn on the sysop's terminal when one is attached; the keyboard is that
// terminal's bytes, decoded; the operating-system services of CallInterrupt
// are the machine's files and working directory.
#include "device/console.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "device/ansi.h"
#include "device/console_state.h"
#include "device/idle.h"
#include "device/keys.h"
#include "device/render.h"
#include "device/screen.h"
#include "device/serial.h"
#include "device/watch.h"
#include "platform/platform.h"

namespace device {

namespace {

constexpr int kKeyBufferSize = 15;      // keys the PC's keyboard buffer holds
constexpr int kEscapeTimeoutMs = 50;    // a lone ESC after this long is the ESC key
constexpr int kKeyWaitMs = 200;         // ReadKey's wait between polls otherwise
constexpr int kRefreshIntervalMs = 40;  // SendText draws at most this often
constexpr int kMaxReadsPerPump = 64;

constexpr Window kSessionWindow{0, 0, kSessionLastRow, kScreenColumns - 1};
constexpr Window kWholeScreen{0, 0, kScreenRows - 1, kScreenColumns - 1};

// Cursor shapes: start and end scan line; bit 13 of the start hides it.
constexpr std::uint16_t kCursorHidden = 0x2000;
constexpr std::uint16_t kCursorColour = 0x0607;  // the virtual screen is a colour text mode

constexpr std::uint16_t kCarryFlag = 0x0001;

// DOS error numbers in ax with the carry flag.
enum DosError : std::uint16_t {
  kDosInvalidFunction = 1,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInvalidDrive = 15,
};

constexpr std::size_t kUnseenLimit = 64 * 1024;  // local text kept before it is interpreted

struct ConsoleRecord {
  TextScreen screen;  // read through Screen(), which brings it up to date
  AnsiState ansi;
  // Local text not yet interpreted: it is taken in one piece when the
  // screen is next read, so that text which scrolls out is passed over.
  std::string unseen;
  RenderState render;
  std::string rendered;  // buffer of the last rendering, kept for its capacity
  std::int64_t last_refresh_ms = 0;
  const bool* local_only = nullptr;
  bool held = false;  // nothing is drawn on the terminal yet
  std::array<std::uint16_t, kKeyBufferSize> keys{};
  int key_head = 0;
  int key_count = 0;
  KeyBytes pending;  // undecoded terminal bytes
  bool break_ignored = false;
  std::vector<int> handles;  // files opened through interrupt 21h, ax = 3D40h
};

ConsoleRecord& C() {
  static ConsoleRecord console;
  return console;
}

// The screen with every piece of local text sent so far on it.
TextScreen& Screen() {
  ConsoleRecord& c = C();
  if (!c.unseen.empty()) {
    AnsiText(c.screen, c.ansi, c.unseen);
    c.unseen.clear();
  }
  return c.screen;
}

bool LocalOnly() {
  const bool* flag = C().local_only;
  return flag == nullptr || *flag;  // before start-up hands it over: local
}

// ---------------------------------------------------------------- keyboard

void QueueKey(std::uint16_t word) {
  ConsoleRecord& c = C();
  if (c.key_count == kKeyBufferSize) return;  // buffer full: the key is lost, as on the PC
  c.keys[(c.key_head + c.key_count) % kKeyBufferSize] = word;
  ++c.key_count;
}

std::uint16_t TakeKey() {
  ConsoleRecord& c = C();
  const std::uint16_t word = c.keys[c.key_head];
  c.key_head = (c.key_head + 1) % kKeyBufferSize;
  --c.key_count;
  return word;
}

// ---------------------------------------------------------------- services

void Fail(Registers& r, std::uint16_t error) {
  r.ax = error;
  r.flags |= kCarryFlag;
}

// The name in an ASCIIZ buffer: the text before its terminating NULs. A
// NUL inside the name stays in it, and the file services refuse it whole.
std::string_view NameIn(const std::string& text) {
  const std::string_view view(text);
  const std::size_t end = view.find_last_not_of('\0');
  return view.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

void OpenReadOnly(RegistersX& r) {
  const std::string_view name = NameIn(r.text);
  if (!platform::CanOpenForReading(name)) return Fail(r, kDosFileNotFound);
  const int handle = platform::FileOpen(name, platform::kOpenRead);
  if (handle < 0) {
    return Fail(r, handle == -53 ? kDosFileNotFound : handle == -76 ? kDosPathNotFound : kDosAccessDenied);
  }
  C().handles.push_back(handle);
  r.ax = static_cast<std::uint16_t>(handle);
}

void CloseHandle(RegistersX& r) {
  std::vector<int>& handles = C().handles;
  const auto it = std::find(handles.begin(), handles.end(), static_cast<int>(r.bx));
  if (it == handles.end()) return Fail(r, kDosInvalidHandle);
  platform::FileClose(*it);
  handles.erase(it);
}

void GetCurrentDirectory(RegistersX& r) {
  const int dl = r.dx & 0xFF;
  if (dl > 26) return Fail(r, kDosInvalidDrive);
  const int drive = dl == 0 ? platform::WorkingDrive() : dl - 1;
  std::optional<std::string> dir = platform::WorkingDirectoryOn(drive);
  if (!dir) return Fail(r, kDosInvalidDrive);
  r.text = std::move(*dir);
}

void ClearBiosWindow(RegistersX& r) {
  const Window w{r.cx >> 8, r.cx & 0xFF, r.dx >> 8, r.dx & 0xFF};
  ClearScreenWindow(Screen(), w, static_cast<std::uint8_t>(r.bx >> 8));
}

enum Service : std::uint8_t {
  kOpenReadOnly,
  kCloseHandle,
  kGetDrive,
  kGetDirectory,
  kSelectDrive,
  kClearWindowService,
};

struct ServiceRow {
  int number;
  std::uint16_t ax, ax_mask;  // the service when (ax & ax_mask) == ax
  bool needs_buffer;          // only in the extended form (the text)
  Service service;
};

// The services the kit calls; any other gets the carry flag.
constexpr ServiceRow kServices[] = {
    {0x21, 0x3D40, 0xFFFF, true, kOpenReadOnly},   // open, read only, deny none
    {0x21, 0x3E00, 0xFF00, false, kCloseHandle},   // close handle bx
    {0x21, 0x1900, 0xFFFF, false, kGetDrive},      // current drive in al, 0 = A
    {0x21, 0x4700, 0xFFFF, true, kGetDirectory},   // current directory of drive dl
    {0x21, 0x0E00, 0xFFFF, false, kSelectDrive},   // select drive dl
    {0x10, 0x0600, 0xFFFF, false, kClearWindowService},  // clear window to attribute bh
};

void RunService(int number, RegistersX& r, bool extended) {
  const auto* row = std::find_if(std::begin(kServices), std::end(kServices), [&](const ServiceRow& s) {
    return s.number == number && (r.ax & s.ax_mask) == s.ax;
  });
  if (row == std::end(kServices) || (row->needs_buffer && !extended)) {
    return Fail(r, kDosInvalidFunction);
  }
  r.flags &= static_cast<std::uint16_t>(~kCarryFlag);
  switch (row->service) {
    case kOpenReadOnly:
      OpenReadOnly(r);
      break;
    case kCloseHandle:
      CloseHandle(r);
      break;
    case kGetDrive:
      r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00) | platform::WorkingDrive());
      break;
    case kGetDirectory:
      GetCurrentDirectory(r);
      break;
    case kSelectDrive:  // one working directory: the drive follows from it
      break;
    case kClearWindowService:
      ClearBiosWindow(r);
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------- keyboard bytes

void DecodeKeyBytes(KeyBytes& keys, std::int64_t now, void (*take)(std::uint16_t word)) {
  int start = 0;
  while (start < keys.count) {
    const DecodedKey key = DecodeKey(keys.bytes + start, keys.count - start);
    if (key.result == KeyDecode::kPartial) break;
    if (key.result == KeyDecode::kComplete) take(key.word);
    start += std::max(key.length, 1);
  }
  if (start > 0) {
    std::memmove(keys.bytes, keys.bytes + start, static_cast<std::size_t>(keys.count - start));
    keys.count -= start;
    keys.partial_since = -1;
  }
  if (keys.count == 0) {
    keys.partial_since = -1;
    return;
  }
  if (keys.partial_since < 0) keys.partial_since = now;
  if (now - keys.partial_since >= kEscapeTimeoutMs) {
    if (keys.bytes[0] == kKeyEscape) take(kEscapeKeyWord);
    keys.count = 0;
    keys.partial_since = -1;
  }
}

void QueueLocalKey(std::uint16_t word) { QueueKey(word); }

// ---------------------------------------------------------------- screen

void AttachLocalFlag(bool& local_only) { C().local_only = &local_only; }

void SendLocalText(std::string_view text) {
  if (text.empty()) return;
  ConsoleRecord& c = C();
  c.unseen.append(text);
  if (c.unseen.size() >= kUnseenLimit) {
    // Taken up to its last line end: a sequence is never cut in two there,
    // so the text that scrolls out can be passed over.
    const std::size_t cut = c.unseen.rfind('\n') + 1;  // 0 when there is none: all of it
    const std::size_t count = cut == 0 ? c.unseen.size() : cut;
    AnsiText(c.screen, c.ansi, std::string_view(c.unseen).substr(0, count));
    c.unseen.erase(0, count);
  }
  if ((platform::ConsoleAttached() || platform::WatchersAttached() != 0) &&
      platform::MonotonicMs() - c.last_refresh_ms >= kRefreshIntervalMs) {
    ConsoleRefresh();
  }
}

void SendText(std::string_view text) {
  if (text.empty()) return;
  SendLocalText(text);
  if (!LocalOnly()) PortSendText(text);
}

void LocateCursor(std::int16_t row, std::int16_t column) {
  const int r = std::clamp<int>(row, 1, kScreenRows);
  const int col = std::clamp<int>(column, 1, kScreenColumns);
  MoveCursor(Screen(), r - 1, col - 1);
  if (LocalOnly()) return;
  std::string sequence = "\x1b[";
  sequence += std::to_string(r);
  sequence += ';';
  sequence += std::to_string(col);
  sequence += 'H';
  PortSendText(sequence);
}

void ClearWindow() {
  TextScreen& screen = Screen();
  ClearScreenWindow(screen, kSessionWindow, kBlankAttribute);
  MoveCursor(screen, 0, 0);
}

void ClearWholeScreen() {
  ConsoleRecord& c = C();
  TextScreen& screen = Screen();
  ClearScreenWindow(screen, kWholeScreen, kBlankAttribute);
  MoveCursor(screen, 0, 0);
  c.render.drawn = false;  // the terminal may show anything now (after the shell): redraw all
}

std::int16_t GetCursor() {
  const TextScreen& screen = Screen();
  return static_cast<std::int16_t>(screen.row * 256 + screen.column);
}

void SetCursor(std::int16_t packed) {
  const auto p = static_cast<std::uint16_t>(packed);
  MoveCursor(Screen(), p >> 8, p & 0xFF);
}

CursorPlace CursorAt() {
  const TextScreen& screen = Screen();
  return {screen.row + 1, screen.column + 1};
}

void PlaceCursor(CursorPlace place) { MoveCursor(Screen(), place.row - 1, place.column - 1); }

void ClearStatusRows() {
  constexpr std::uint8_t kStatusAttribute = 0x70;  // black on light grey
  ClearScreenWindow(Screen(), Window{kSessionLastRow + 1, 0, kScreenRows - 1, kScreenColumns - 1},
                    kStatusAttribute);
}

void ShowCursor(std::int16_t on) { Screen().cursor_shape = on == 0 ? kCursorHidden : kCursorColour; }

void WriteAtCursor(std::string_view text) {
  TextScreen& screen = Screen();
  int column = screen.column;
  for (const char ch : text) {
    if (column >= kScreenColumns) break;  // clipped at the right edge
    screen.cells[screen.row][column++].character = static_cast<std::uint8_t>(ch);
  }
  screen.column = std::min(column, kScreenColumns - 1);
}

// ---------------------------------------------------------------- keyboard

std::int16_t ReadKey() {
  ConsoleRecord& c = C();
  ConsolePump();
  while (c.key_count == 0) {
    IdleWait(c.pending.count > 0 ? kEscapeTimeoutMs : kKeyWaitMs);
    ConsolePump();
  }
  const std::uint16_t word = TakeKey();
  const std::uint16_t character = word & 0xFF;
  return static_cast<std::int16_t>(character != 0 ? character : kExtendedKey + (word >> 8));
}

std::int16_t PeekKey() {
  ConsolePump();
  const ConsoleRecord& c = C();
  return c.key_count == 0 ? 0 : static_cast<std::int16_t>(c.keys[c.key_head]);
}

void IgnoreBreak() {
  // The machine ignores SIGINT and SIGQUIT and keeps the terminal in raw
  // mode, so Ctrl-C and Ctrl-Break reach no handler; this records that the
  // program has asked for it.
  C().break_ignored = true;
}

void CallInterrupt(int number, const Registers& in, Registers& out) {
  RegistersX r;
  static_cast<Registers&>(r) = in;
  RunService(number, r, false);
  out = static_cast<const Registers&>(r);
}

void CallInterrupt(int number, const RegistersX& in, RegistersX& out) {
  RegistersX r = in;
  RunService(number, r, true);
  out = std::move(r);
}

// ---------------------------------------------------------------- terminal

void HoldConsole(bool held) { C().held = held; }
bool ConsoleHeld() { return C().held; }

void ConsoleRefresh() {
  ConsoleRecord& c = C();
  const bool watched = platform::WatchersAttached() != 0;
  if (watched) {
    WatchRefresh(Screen());
    c.last_refresh_ms = platform::MonotonicMs();
  }
  if (c.held || !platform::ConsoleAttached()) return;
  if (platform::ConsoleTakeRedraw()) c.render.drawn = false;  // resized, or continued
  c.rendered.clear();
  RenderScreen(c.render, Screen(), c.rendered);
  if (!c.rendered.empty()) platform::ConsoleWrite(c.rendered);
  c.last_refresh_ms = platform::MonotonicMs();
}

std::string SessionWindowTail(int max_rows) {
  const TextScreen& screen = Screen();
  const int last = std::min(screen.row, kSessionLastRow);
  int first = std::max(0, last - max_rows + 1);
  std::vector<std::string> rows;
  for (int row = first; row <= last; ++row) {
    std::string text = RowText(screen, row);
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(std::move(text));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::size_t start = 0;
  while (start < rows.size() && rows[start].empty()) ++start;
  std::string out;
  for (std::size_t i = start; i < rows.size(); ++i) {
    for (unsigned char c : rows[i]) out += Cp437Utf8(c);
    out += '\n';  // the terminal is back in its own mode, which ends lines itself
  }
  return out;
}

void ConsolePump() {
  ConsoleRecord& c = C();
  WatchPump();  // a watcher's keys are local keys too
  if (!platform::ConsoleAttached()) return;  // headless: no key from the terminal
  for (int reads = 0; reads < kMaxReadsPerPump; ++reads) {
    const int room = KeyBytes::kSize - c.pending.count;
    const int n = platform::ConsoleRead(c.pending.bytes + c.pending.count, room);
    if (n <= 0) break;
    c.pending.count += n;
    DecodeKeyBytes(c.pending, platform::MonotonicMs(), QueueKey);
  }
  if (c.pending.count > 0) DecodeKeyBytes(c.pending, platform::MonotonicMs(), QueueKey);
}

// ---------------------------------------------------------------- state

const TextScreen& LocalScreen() { return Screen(); }

void ResetConsole() {
  ConsoleRecord& c = C();
  for (const int handle : c.handles) platform::FileClose(handle);
  c = ConsoleRecord{};
  ResetWatchers();
}

bool BreakIgnored() { return C().break_ignored; }

}  // namespace device
