#include "kit/sysop.h"

#include <optional>
#include <string>

#include "device/console.h"
#include "device/idle.h"
#include "device/keys.h"
#include "device/serial.h"
#include "kit/colours.h"
#include "kit/doorcore.h"
#include "kit/doorlog.h"
#include "kit/errors.h"
#include "kit/limits.h"
#include "kit/session.h"
#include "platform/numbers.h"
#include "platform/platform.h"

namespace kit {

namespace {

constexpr int kScreenWidth = 80;
constexpr device::CursorPlace kRow24{24, 1};  // where the status lines begin
constexpr device::CursorPlace kRow25{25, 1};

constexpr const char* kKeysRow24 =
    "            [F5] = Dos Shell        [F8] = Twit            [F10] = Chat";
constexpr const char* kKeysRow25 =
    "          [Home] = User Info      [CF10] = Answer Page      [\x18\x19] = Time";

constexpr const char* kEjectColour = kRed;
constexpr const char* kGreetingColour = kCyan;
constexpr const char* kSysopColour = kGreen;
constexpr const char* kCallerColour = kWhite;
constexpr const char* kAfterChatColour = kYellow;

constexpr int kChatPollSleepMs = 100;

// Text cut or padded with blanks to exactly width characters.
std::string Fit(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// A number right-aligned in width columns. One too wide for its field
// shows as asterisks, so the fields after it keep their columns.
std::string RightNumber(std::int32_t value, std::size_t width) {
  std::string digits = platform::NumberText(value);
  if (digits.size() > width) return std::string(width, '*');
  return std::string(width - digits.size(), ' ') + digits;
}

// A connect rate in the five columns of row 24; rates of six digits and
// more (115200) are shown in thousands ("115k").
std::string RateField(std::int32_t rate) {
  const std::string digits = platform::NumberText(rate);
  if (digits.size() <= 5 || rate < 0) return RightNumber(rate, 5);
  const std::string thousands = platform::NumberText(rate / 1000) + "k";
  if (thousands.size() > 5) return std::string(5, '*');
  return std::string(5 - thousands.size(), ' ') + thousands;
}

// A number with its sign place: a blank before a number that is not negative.
std::string Signed(std::int32_t value) {
  return value >= 0 ? " " + platform::NumberText(value) : platform::NumberText(value);
}

std::string UserRow24() {
  return RightNumber(Session.NodeNumber, 2) + " (" +
         (Session.LocalOnly ? std::string("Local") : RateField(Session.BaudRate)) + ") " +
         Fit(Session.CallerName, 30) + std::string(26, ' ') + Fit(Session.StartClock, 5) + "  " +
         Fit(Session.ClockText, 5);
}

std::string UserRow25() {
  return " " + Session.LastCallDate + "  TO =" + Signed(Session.TimesOn) + "    Level =" +
         Signed(Session.SecurityLevel) + "    U =" + Signed(Session.Uploads) + "    D =" +
         Signed(Session.Downloads) + "      [End]=Keys";
}

std::string KeysRow24() { return kKeysRow24; }
std::string KeysRow25() { return kKeysRow25; }

std::string DetailsRow24() {
  return " " + Fit(Session.CallerCity, 29) + "   Home : " + Session.HomePhone +
         "   Bus : " + Session.BusinessPhone;
}

// The password appears only as one asterisk per character.
std::string DetailsRow25() {
  return " Pwrd : " + Fit(std::string(Session.CallerPassword.size(), '*'), 12) +
         "     Subscription : " + Session.ExpirationDate + "       Page :" +
         Signed(Session.PageLength);
}

struct StatusPage {
  std::int16_t page;
  std::string (*row24)();
  std::string (*row25)();
  bool clock_on;
};

constexpr StatusPage kStatusPages[] = {
    {0, UserRow24, UserRow25, true},
    {2, KeysRow24, KeysRow25, false},
    {4, DetailsRow24, DetailsRow25, false},
};

// State of one chat.
struct ChatState {
  std::int16_t width = 76;   // wrap width
  std::int16_t column = 0;   // characters on the current line
  std::string word;          // the word a wrap would carry (90 places)
  std::int16_t word_pos = 0; // next place in word, 1-based; 0 = no word
  std::int16_t newest = 0;   // the character that made the wrap
};
ChatState chat;

constexpr std::size_t kWordBuffer = 90;

bool ChatShows(std::int16_t key) {
  return key == device::kKeyBackspace || key == device::kKeyEnter || (key >= 32 && key <= 255);
}

std::int16_t TimeAdjusted(int minutes) {
  int adjusted = Session.TimeAdjust + minutes;
  if (adjusted > 32767) adjusted = 32767;
  if (adjusted < -32768) adjusted = -32768;
  Session.TimeAdjust = static_cast<std::int16_t>(adjusted);
  return 0;
}

// The sysop's hot keys of the local keyboard, as GetKey runs them.
constexpr HotKey kHotKeys[] = {
    {device::kKeyEscape, [] { return device::kKeyEscape; }},
    {device::kKeyF5,  // the sysop's shell, only where one is set up
     [] {
       if (platform::GetEnv("COMSPEC").empty()) return std::int16_t{0};
       DosShell();
       return device::kKeyEnter;
     }},
    {device::kKeyF8, []() -> std::int16_t { EjectCaller(); }},
    {device::kKeyF10,  // chat, unless one runs already
     [] {
       if (Session.ChatActive) return std::int16_t{0};
       DoChat();
       return device::kKeyEnter;
     }},
    {device::kKeyCtrlF10, [] { return device::kKeyCtrlF10; }},  // handed back
    {device::kKeyHome, [] { ShowStatus(0); return kKeyStatusChanged; }},
    {device::kKeyEnd, [] { ShowStatus(2); return kKeyStatusChanged; }},
    {device::kKeyPgDn, [] { ShowStatus(4); return kKeyStatusChanged; }},
    {device::kKeyUp, [] { return TimeAdjusted(5); }},
    {device::kKeyDown, [] { return TimeAdjusted(-5); }},
};

}  // namespace

void StartSysopConsole() {
  chat = ChatState{};
  SetHotKeys(kHotKeys);
}

void ShowStatus(std::int16_t page) {
  const StatusPage* chosen = nullptr;
  for (const StatusPage& p : kStatusPages) {
    if (p.page == page) chosen = &p;
  }
  if (chosen == nullptr) return;
  const device::CursorPlace saved = device::CursorAt();
  Session.ClockText = TimeOfDay().substr(0, 5);
  device::ClearStatusRows();
  device::PlaceCursor(kRow24);
  device::WriteAtCursor(Fit(chosen->row24(), kScreenWidth));
  device::PlaceCursor(kRow25);
  device::WriteAtCursor(Fit(chosen->row25(), kScreenWidth));
  Session.StatusClockOn = chosen->clock_on;
  device::PlaceCursor(saved);
}

void DosShell() {
  // A door started on a pseudo-terminal cannot tell the sysop's terminal
  // from a caller's, so the shell exists only where the sysop named one.
  const std::string comspec = platform::GetEnv("COMSPEC");
  if (comspec.empty()) return;
  TimeCredit(Credit::kBegin);
  PrintText(Session.CrLf + Session.CrLf + Session.SysopName + " Has Exited To Dos, Please Wait ...",
            Bell::kRing, LineEnd::kNewLine);
  const std::string saved = CurrentDirectory();
  if (!platform::RunCommandProcessor(comspec)) RaiseError(kErrFileNotFound);
  ChangeDirectory(saved);
  device::ClearWholeScreen();
  ShowStatus(0);
  Session.LastKeyTime = ReadClock();
  TimeCredit(Credit::kEnd);
  PrintText(Session.CrLf + "I'm Back!", Bell::kRing, LineEnd::kNewLine);
}

void EjectCaller() {
  NoteEnding(EndCause::kEject);
  Session.Pager.Suspend();  // the caller is leaving: no page stop on the way
  SendAnsi(kEjectColour);
  PrintText(Session.CrLf + Session.CrLf + "Returning You To The BBS", Bell::kRing, LineEnd::kNewLine);
  WaitSeconds(2);
  LeaveDoor();
}

void DoChat() {
  chat = ChatState{};
  chat.word.assign(kWordBuffer, ' ');
  Session.ChatActive = true;
  const bool saved_paging = Session.Pager.Suspend();
  TimeCredit(Credit::kBegin);
  SendAnsi(kGreetingColour);
  PrintText(Session.CrLf + Session.CrLf + "Hi, This is " + Session.SysopName + Session.CrLf,
            Bell::kRing, LineEnd::kNewLine);
  std::int16_t key = 0;
  while (key != device::kKeyEscape && key != device::kKeyCtrlX) {
    bool took = false;
    if (device::PeekKey() != 0) {
      SendAnsi(kSysopColour);
      while (device::PeekKey() != 0) {
        key = GetKey();
        took = true;
        if (key == device::kKeyEscape || key == device::kKeyCtrlX) break;
        if (ChatShows(key)) ChatChar(key);
      }
    }
    if (!Session.LocalOnly && device::PortRxEmpty() == 0) {
      SendAnsi(kCallerColour);
      while (!Session.LocalOnly && device::PortRxEmpty() == 0) {
        key = device::PortGetByte();
        took = true;
        if (ChatShows(key)) ChatChar(key);
      }
    }
    if (!took) device::IdleWait(kChatPollSleepMs);
  }
  Session.ChatActive = false;
  Session.LastKeyTime = ReadClock();
  TimeCredit(Credit::kEnd);
  SendAnsi(kAfterChatColour);
  Session.Pager.Resume(saved_paging);
  chat.word.clear();
}

void ChatChar(std::int16_t ch) {
  if (ch == device::kKeySpace) {
    chat.word.assign(kWordBuffer, ' ');
    chat.word_pos = 1;
    if (chat.column >= chat.width) {
      ch = device::kKeyEnter;
      chat.word_pos = 0;
      chat.column = 0;
    }
  }
  if (ch != device::kKeySpace && ch != device::kKeyBackspace && ch != device::kKeyDelete &&
      chat.word_pos >= 1) {
    if (chat.word.size() < kWordBuffer) chat.word.resize(kWordBuffer, ' ');
    if (static_cast<std::size_t>(chat.word_pos) <= kWordBuffer) {
      chat.word[static_cast<std::size_t>(chat.word_pos) - 1] = static_cast<char>(ch);
      ++chat.word_pos;
    }
  }
  if (ch == device::kKeyBackspace || ch == device::kKeyDelete) {
    if (chat.column > 0) {
      Backspace(1);
      --chat.column;
      if (chat.word_pos > 0) --chat.word_pos;
    }
    return;
  }
  if (chat.column >= chat.width) {
    chat.newest = ch;
    WrapWord();
  } else {
    const char c = static_cast<char>(ch);
    device::SendText(std::string_view(&c, 1));
    ++chat.column;
  }
  if (ch == device::kKeyEnter) {
    device::SendText("\n");
    chat.column = 0;
    chat.word_pos = 0;
    MoreCheck();
  }
}

void WrapWord() {
  if (chat.word_pos >= 1) {
    const std::string word = chat.word.substr(0, static_cast<std::size_t>(chat.word_pos) - 1);
    Backspace(static_cast<std::int16_t>(word.size()));
    device::SendText(Session.CrLf);
    device::SendText(word);
    chat.column = static_cast<std::int16_t>(word.size());
  } else {
    const char c = static_cast<char>(chat.newest);
    device::SendText(Session.CrLf);
    device::SendText(std::string_view(&c, 1));
    chat.column = 1;
  }
  Session.LinesShown = static_cast<std::int16_t>(Session.LinesShown + 1);
  chat.word_pos = 0;
  chat.word.assign(kWordBuffer, ' ');
}

std::string CurrentDrive() { return std::string(1, static_cast<char>('A' + platform::WorkingDrive())) + ":"; }

std::string CurrentDirectory() {
  const std::string drive = CurrentDrive();
  const std::optional<std::string> path = platform::WorkingDirectoryOn(drive[0] - 'A');
  if (!path) return {};
  // The whole path, however long: no 64-byte buffer limits it here.
  return drive + "\\" + *path;
}

void ChangeDirectory(const std::string& path) {
  // One working directory: the drive follows from the path itself.
  if (!platform::ChangeDirectory(path)) RaiseError(kErrPathNotFound);
}

}  // namespace kit
