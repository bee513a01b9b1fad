#include "kit/doorcore.h"

#include <algorithm>
#include <limits>
#include <string>

#include "device/console.h"
#include "device/idle.h"
#include "device/keys.h"
#include "device/serial.h"
#include "kit/colours.h"
#include "kit/doorlog.h"
#include "kit/kit_internal.h"
#include "kit/limits.h"
#include "kit/session.h"
#include "platform/numbers.h"
#include "platform/platform.h"

namespace kit {

namespace {

constexpr const char* kInputColour = kWhite;
constexpr const char* kAlertColour = kRed;
constexpr const char* kNormalColour = kYellow;

constexpr const char* kMorePromptAnsi =
    "\x1b[1;31;40mMORE - \x1b[33m[\x1b[31mY\x1b[33m]es, [\x1b[31mN\x1b[33m]o, "
    "[\x1b[31mC\x1b[33m]ontinous, [\x1b[31mR\x1b[33m]edisplay\x1b[0m ";
constexpr const char* kMorePromptPlain = "MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay ";
constexpr const char* kMoreEraseAnsi = "\x1b[45D\x1b[K";
constexpr std::int16_t kMorePromptLength = 45;

constexpr const char* kAnyKeyPromptAnsi =
    "\x1b[1;33;40mPress [\x1b[31mAny Key\x1b[33m] To Continue\x1b[0m ";
constexpr const char* kAnyKeyPromptPlain = "Press [Any Key] To Continue ";
constexpr const char* kAnyKeyEraseAnsi = "\x1b[28D\x1b[K";
constexpr std::int16_t kAnyKeyPromptLength = 28;

constexpr const char* kNoResponse = "\r\n\r\nNo response in 4 minutes...";
constexpr const char* kEraseUnit = "\b \b";

constexpr std::int64_t kInactivityLimit = 240;  // seconds without a key
constexpr std::int64_t kClockRefresh = 60;      // seconds between status clock writes
constexpr device::CursorPlace kClockPosition{24, 75};  // the status line's clock

// Sleep between two polls of a wait that found nothing; a key or a caller
// byte ends the sleep at once.
constexpr int kPollSleepMs = 100;

// State of the status clock refresh.
std::int64_t refresh_timer = 0;
bool refresh_started = false;

bool IsLower(int k) { return k >= 'a' && k <= 'z'; }

// The sysop's hot keys, as the sysop's console installed them.
std::span<const HotKey> hot_keys;

// A local key that no hot key takes.
std::int16_t OrdinaryKey(std::int16_t k) {
  if (IsLower(k) && !Session.ChatActive) k = static_cast<std::int16_t>(k - 32);
  return k < 255 ? k : std::int16_t{0};
}

// Scan codes of the keys that MoreCheck serves in the middle of output:
// Home, End, PgDn, PgUp and F1 to F10.
bool ServedDuringOutput(int scan) {
  return scan == device::kScanHome || scan == device::kScanEnd || scan == device::kScanPgDn ||
         scan == device::kScanPgUp || (scan >= device::kScanF1 && scan <= device::kScanF10);
}

bool MoreAnswer(std::int16_t k) {
  return k == device::kKeyEnter || k == 'Y' || k == 'N' || k == 'C' || k == ' ' || k == 'R';
}

bool AnyKeyAnswer(std::int16_t k) {
  return (k >= 32 && k <= 126) || k == device::kKeyCtrlK || k == device::kKeyCtrlX ||
         k == device::kKeyEnter;
}

// Polls until a key in the set arrives, serving inactivity and time rules
// and sleeping between empty polls.
std::int16_t WaitForKey(bool (*wanted)(std::int16_t)) {
  for (;;) {
    CheckInactivity();
    const std::int16_t k = GetKey();
    if (wanted(k)) return k;
    if (k == 0) device::IdleWait(kPollSleepMs);
  }
}

}  // namespace

void PrintText(std::string_view text, Bell bell, LineEnd end) {
  device::SendText(text);
  if (end == LineEnd::kNewLine) NewLines(1);
  if (bell == Bell::kRing && !Session.LocalOnly) device::PortSendByte(7);
}

void SetHotKeys(std::span<const HotKey> keys) { hot_keys = keys; }

void NewLines(std::int16_t& count) {
  do {
    device::SendText(Session.CrLf);
    MoreCheck();
    count = static_cast<std::int16_t>(count - 1);
  } while (count > 0);
}

void Backspace(std::int16_t count) {
  std::string units;
  for (int i = 0; i < (count > 1 ? count : 1); ++i) units += kEraseUnit;
  device::SendText(units);
}

void ClearScreen() {
  device::ClearWindow();
  if (Session.LocalOnly) return;
  if (Session.HasAnsi()) {
    device::PortSendText(Session.ClearScreenCode);
  } else {
    device::PortSendByte(12);
  }
}

std::string TrimInput(std::string_view text) {
  std::string s(text);
  if (!s.empty() && s.back() == '\0') s.back() = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void InputLine(std::string& buffer) {
  SendAnsi(kInputColour);
  const std::size_t max = buffer.size();
  std::size_t pos = 0;
  for (;;) {
    Session.LastKeyTime = ReadClock();
    std::int16_t k = GetKey();
    while (k == 0) {
      CheckInactivity();
      device::IdleWait(kPollSleepMs);
      k = GetKey();
    }
    if (k == kKeyStatusChanged) {
      SendAnsi(kInputColour);
      continue;
    }
    if (k == device::kKeyEnter) break;
    if (k == device::kKeyBackspace) {
      if (pos > 0) {
        Backspace(1);
        --pos;
        buffer[pos] = ' ';
      }
      continue;
    }
    if (pos < max && k >= 32 && k <= 126) {
      if (IsLower(k)) k = static_cast<std::int16_t>(k - 32);
      buffer[pos] = static_cast<char>(k);
      device::SendText(std::string_view(&buffer[pos], 1));
      ++pos;
    }
    // Every other key is ignored; it still counted as activity.
  }
  buffer = TrimInput(buffer);
  NewLines(1);
}

std::int16_t GetKey() {
  UpdateClock();
  CheckTimeLeft();
  if (!Session.LocalOnly && device::PortRxEmpty() == 0) {
    // A byte from the caller is plain input, never a sysop key.
    const std::int16_t b = device::PortGetByte();
    if (b <= 0) return 0;
    if (Session.ChatActive) return b;
    return IsLower(b) ? static_cast<std::int16_t>(b - 32) : b;
  }
  if (device::PeekKey() == 0) return 0;
  const std::int16_t k = device::ReadKey();
  for (const HotKey& hot : hot_keys) {
    if (hot.code == k) return hot.action();
  }
  return OrdinaryKey(k);
}

namespace {

// A page is PageLength - 1 lines and the MORE prompt on the screen's last
// row (BBSes give the whole screen's height); a page length of 1 still
// stops after every line.
int PageLines() { return Session.PageLength > 1 ? Session.PageLength - 1 : Session.PageLength; }

}  // namespace

int QuietLines() {
  if (Session.PageLength == 0 || Session.Pager.MoreNonStop) return std::numeric_limits<int>::max();
  return std::max(0, PageLines() - Session.LinesShown - 1);
}

void CountQuietLines(int lines) {
  // MoreCheck's count, and at a filled page (the display running on) its
  // fresh start; with no key waiting it does nothing else.
  for (int i = 0; i < lines; ++i) {
    Session.LinesShown = static_cast<std::int16_t>(Session.LinesShown + 1);
    if (Session.LinesShown < PageLines()) continue;
    Session.LinesShown = 0;
    if (Session.PageLength == 0) Session.Pager.MoreNonStop = true;
  }
}

void MoreCheck() {
  PagerState& pager = Session.Pager;
  Session.LinesShown = static_cast<std::int16_t>(Session.LinesShown + 1);
  const int scan = (static_cast<std::uint16_t>(device::PeekKey()) >> 8) & 0xFF;
  if (ServedDuringOutput(scan)) GetKey();
  if (Session.LinesShown < PageLines()) return;
  Session.LinesShown = 0;
  if (Session.PageLength == 0) pager.MoreNonStop = true;
  // A chat's keys are the chat's own: none is read and dropped here.
  if (pager.MoreNonStop && !Session.ChatActive && device::PeekInput() != 0) {
    std::int16_t k = 0;
    if (device::PeekKey() != 0) k = device::ReadKey();
    if (!Session.LocalOnly && device::PortRxEmpty() == 0) k = device::PortGetByte();
    if (k == device::kKeyCtrlK || k == device::kKeyCtrlX) pager.MoreNonStop = false;
  }
  if (pager.MoreNonStop) return;
  Session.LastKeyTime = ReadClock();
  // No stop once the caller has said N: the display is ending (a page of
  // one line would otherwise stop again at the answer's own newline).
  if (!pager.MorePaging || pager.MoreStop) return;
  device::ShowCursor(1);
  if (pager.MoreStyle == MoreStyleKind::kAnyKey) {
    PressAnyKey();
    device::ShowCursor(0);
    return;
  }
  if (pager.MoreStyle != MoreStyleKind::kMore) {
    // No display style chosen: nothing to ask.
    device::ShowCursor(0);
    return;
  }
  PrintText(Session.HasAnsi() ? kMorePromptAnsi : kMorePromptPlain);
  const std::int16_t answer = WaitForKey(MoreAnswer);
  if (Session.HasAnsi()) {
    SendAnsi(kMoreEraseAnsi);
  } else {
    Backspace(kMorePromptLength);
  }
  SendAnsi(kNormalColour);
  pager.Answer(static_cast<char>(answer));
  if (pager.MoreStop) NewLines(1);
  device::ShowCursor(0);
}

void PressAnyKey() {
  PrintText(Session.HasAnsi() ? kAnyKeyPromptAnsi : kAnyKeyPromptPlain);
  Session.LastKeyTime = ReadClock();
  WaitForKey(AnyKeyAnswer);
  if (Session.HasAnsi()) {
    SendAnsi(kAnyKeyEraseAnsi);
  } else {
    Backspace(kAnyKeyPromptLength);
  }
  SendAnsi(kNormalColour);
}

void CheckInactivity() {
  const std::int64_t now = ReadClock();
  Session.LastClock = now;
  if (now - Session.LastKeyTime > kInactivityLimit) {
    // The session is ending: its message makes no page stop, which would
    // wait for the very caller who is not answering.
    Session.Pager.Suspend();
    SendAnsi(kAlertColour);
    PrintText(kNoResponse, Bell::kRing, LineEnd::kNewLine);
    SendAnsi(kNormalColour);
    WaitSeconds(2);
    NoteEnding(EndCause::kInactivity);
    LeaveDoor();
  }
  CheckTimeLeft();
}

void UpdateClock() {
  const std::int64_t now = ReadClock();
  if (!refresh_started) {
    refresh_timer = ReadClock();
    refresh_started = true;
    return;
  }
  if (!Session.StatusClockOn) return;
  if (now - refresh_timer < kClockRefresh) return;
  refresh_timer = ReadClock();
  Session.ClockText = TimeOfDay().substr(0, 5);
  const device::CursorPlace saved = device::CursorAt();
  device::PlaceCursor(kClockPosition);
  device::WriteAtCursor(Session.ClockText);
  device::PlaceCursor(saved);
}

void PrintTimeLeft() {
  CheckTimeLeft();
  SendAnsi(kNormalColour);
  PrintText("[");
  SendAnsi(kAlertColour);
  PrintText(platform::NumberText(Session.MinutesLeft) + " mins");
  SendAnsi(kNormalColour);
  PrintText("] ");
}

void ResetDoorCore() {
  refresh_timer = 0;
  refresh_started = false;
  ResetTimeCredit();
}

}  // namespace kit
