#include "kit/startup.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "device/console.h"
#include "device/serial.h"
#include "kit/doorcore.h"
#include "kit/errors.h"
#include "kit/limits.h"
#include "kit/session.h"
#include "kit/sysop.h"
#include "kit/userrec.h"
#include "platform/platform.h"

namespace kit {

namespace {

constexpr int kRequiredLines = 35;
constexpr int kLastLineRead = 52;

// Lines of a DOS text file read through the machine's file services. A
// line ends at CR LF, at a bare LF or at a bare CR; a Ctrl-Z ends the
// file, as DOS text does. Lines are kept whole however long they are.
class TextLines {
 public:
  explicit TextLines(int handle) : handle_(handle) {}

  // The next line without its end; false at the end of the file.
  bool Next(std::string& line) {
    line.clear();
    if (!Fill()) return false;
    if (buffer_[pos_] == '\x1a') {
      ended_ = true;
      return false;
    }
    for (;;) {
      if (pos_ == size_ && !Fill()) return true;  // last line without an end
      const char c = buffer_[pos_++];
      if (c == '\x1a') {
        ended_ = true;
        return true;
      }
      if (c == '\n') return true;
      if (c == '\r') {
        if (Fill() && buffer_[pos_] == '\n') ++pos_;
        return true;
      }
      line += c;
    }
  }

 private:
  // True while unread bytes remain (refilling the buffer when it is spent).
  bool Fill() {
    if (ended_) return false;
    if (pos_ < size_) return true;
    const int n = platform::FileRead(handle_, buffer_, sizeof buffer_);
    if (n < 0) RaiseError(-n);
    pos_ = 0;
    size_ = n;
    if (n == 0) ended_ = true;
    return !ended_;
  }

  int handle_;
  char buffer_[4096];
  int pos_ = 0;
  int size_ = 0;
  bool ended_ = false;
};

// The number at the start of a line: blanks skipped, an optional sign,
// digits and a decimal point, rounded to the nearest whole number with
// halves to the even neighbour. Exact however many digits there are;
// false when the value lies outside [low, high].
bool ReadWhole(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The whole part; past 12 significant digits no field can hold it.
  std::int64_t whole = 0;
  bool too_big = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (whole >= 1000000000000LL) {
      too_big = true;
    } else {
      whole = whole * 10 + (text[i] - '0');
    }
    ++i;
  }
  // The fraction decides the rounding: above a half up, below down, an
  // exact half to the even neighbour.
  int first = -1;
  bool rest_nonzero = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (first < 0) {
        first = text[i] - '0';
      } else if (text[i] != '0') {
        rest_nonzero = true;
      }
      ++i;
    }
  }
  if (too_big) return false;
  if (first > 5 || (first == 5 && (rest_nonzero || whole % 2 == 1))) ++whole;
  value = negative ? -whole : whole;
  return value >= low && value <= high;
}

std::int16_t Number16(const std::string& text) {
  std::int64_t v = 0;
  if (!ReadWhole(text, -32768, 32767, v)) RaiseError(kErrOverflow);
  return static_cast<std::int16_t>(v);
}

std::int32_t Number32(const std::string& text) {
  std::int64_t v = 0;
  if (!ReadWhole(text, INT32_MIN, INT32_MAX, v)) RaiseError(kErrOverflow);
  return static_cast<std::int32_t>(v);
}

std::int16_t YFlag(const std::string& text) { return !text.empty() && text[0] == 'Y' ? 1 : 0; }

// ASCII letters only, as the BBS names are compared and capitalised.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

std::string Capitalised(const std::string& text) {
  std::string s = Lower(text);
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
  return s;
}

// How one line of DOOR.SYS is taken into the session record.
enum class Take {
  kIgnore,
  kComPort,    // the single fourth character as a number
  kNumber,     // into i16 or i32
  kPortSpeed,  // N: the connect rate; Y: 19200; else a number
  kYFlag,      // a leading capital Y
  kText,       // the whole line
  kName,       // the caller's name, split into first and last
  kPassword,   // a last NUL becomes a blank, trailing blanks removed
  kExact,      // 1 if the line is exactly the given text
  kNodeOff,    // a leading N clears the node number
  kUnused,     // read as a number, not kept
};

struct DoorSysLine {
  Take take;
  std::int16_t SessionState::*i16 = nullptr;
  std::int32_t SessionState::*i32 = nullptr;
  std::string SessionState::*text = nullptr;
  const char* exact = nullptr;
};

using S = SessionState;
const DoorSysLine kDoorSys[kLastLineRead] = {
    {Take::kComPort, &S::CommPort},                       // 1
    {Take::kNumber, nullptr, &S::BaudRate},               // 2
    {Take::kNumber, &S::DataBits},                        // 3
    {Take::kNumber, &S::NodeNumber},                      // 4
    {Take::kPortSpeed, nullptr, &S::PortSpeed},           // 5
    {Take::kYFlag, &S::ScreenDisplay},                    // 6
    {Take::kYFlag, &S::PrinterOn},                        // 7
    {Take::kYFlag, &S::PageBell},                         // 8
    {Take::kYFlag, &S::CallerAlarm},                      // 9
    {Take::kName, nullptr, nullptr, &S::CallerName},      // 10
    {Take::kText, nullptr, nullptr, &S::CallerCity},      // 11
    {Take::kText, nullptr, nullptr, &S::HomePhone},       // 12
    {Take::kText, nullptr, nullptr, &S::BusinessPhone},   // 13
    {Take::kPassword, nullptr, nullptr, &S::CallerPassword},  // 14
    {Take::kNumber, &S::SecurityLevel},                   // 15
    {Take::kNumber, nullptr, &S::TimesOn},                // 16
    {Take::kText, nullptr, nullptr, &S::LastCallDate},    // 17
    {Take::kIgnore},                                      // 18
    {Take::kNumber, &S::MinutesAllowed},                  // 19
    {Take::kExact, &S::GraphicsMode, nullptr, nullptr, "GR"},  // 20
    {Take::kNumber, &S::PageLength},                      // 21
    {Take::kExact, &S::ExpertMode, nullptr, nullptr, "Y"},     // 22
    {Take::kIgnore},                                      // 23
    {Take::kIgnore},                                      // 24
    {Take::kText, nullptr, nullptr, &S::ExpirationDate},  // 25
    {Take::kNumber, nullptr, &S::UserRecordNumber},       // 26
    {Take::kIgnore},                                      // 27
    {Take::kNumber, nullptr, &S::Uploads},                // 28
    {Take::kNumber, nullptr, &S::Downloads},              // 29
    {Take::kNumber, nullptr, &S::DailyKbDownloaded},      // 30
    {Take::kNumber, nullptr, &S::DailyKbLimit},           // 31
    {Take::kText, nullptr, nullptr, &S::BirthDate},       // 32
    {Take::kText, nullptr, nullptr, &S::MainPath},        // 33
    {Take::kText, nullptr, nullptr, &S::GenPath},         // 34
    {Take::kText, nullptr, nullptr, &S::SysopName},       // 35
    {Take::kText, nullptr, nullptr, &S::AliasName},       // 36
    {Take::kText, nullptr, nullptr, &S::EventTime},       // 37
    {Take::kIgnore},                                      // 38
    {Take::kIgnore},                                      // 39
    {Take::kNodeOff},                                     // 40
    {Take::kUnused},                                      // 41
    {Take::kNumber, &S::TimeCredits},                     // 42
    {Take::kText, nullptr, nullptr, &S::LastScanDate},    // 43
    {Take::kIgnore},                                      // 44
    {Take::kIgnore},                                      // 45
    {Take::kNumber, &S::MaxDailyFiles},                   // 46
    {Take::kNumber, &S::FilesToday},                      // 47
    {Take::kNumber, nullptr, &S::KbUploaded},             // 48
    {Take::kNumber, nullptr, &S::KbDownloaded},           // 49
    {Take::kIgnore},                                      // 50
    {Take::kNumber, nullptr, &S::DoorsOpened},            // 51
    {Take::kNumber, nullptr, &S::MessagesLeft},           // 52
};

void SplitName(const std::string& name) {
  const std::size_t blank = name.find(' ');
  if (blank == std::string::npos) {
    Session.FirstName = name;
    return;
  }
  Session.FirstName = name.substr(0, blank);
  Session.LastName = Capitalised(name.substr(blank + 1));
}

void TakeLine(const DoorSysLine& row, const std::string& line) {
  switch (row.take) {
    case Take::kIgnore:
      break;
    case Take::kComPort:
      Session.*row.i16 = line.size() >= 4 ? Number16(line.substr(3, 1)) : 0;
      break;
    case Take::kNumber:
      if (row.i16 != nullptr) Session.*row.i16 = Number16(line);
      if (row.i32 != nullptr) Session.*row.i32 = Number32(line);
      break;
    case Take::kPortSpeed:
      if (!line.empty() && line[0] == 'N') {
        Session.*row.i32 = Session.BaudRate;
      } else if (!line.empty() && line[0] == 'Y') {
        Session.*row.i32 = 19200;
      } else {
        Session.*row.i32 = Number32(line);
      }
      break;
    case Take::kYFlag:
      Session.*row.i16 = YFlag(line);
      break;
    case Take::kText:
      Session.*row.text = line;
      break;
    case Take::kName:
      Session.*row.text = line;
      SplitName(line);
      break;
    case Take::kPassword:
      Session.*row.text = TrimInput(line);
      break;
    case Take::kExact:
      Session.*row.i16 = line == row.exact ? 1 : 0;
      break;
    case Take::kNodeOff:
      if (!line.empty() && line[0] == 'N') Session.NodeNumber = 0;
      break;
    case Take::kUnused:
      break;
  }
}

// An ending of start-up itself: files closed, nothing more shown.
[[noreturn]] void EndStartUp() {
  platform::CloseAllFiles();
  throw SessionEnded{0};
}

}  // namespace

void ReadDoorConfig(const std::string& file_name) {
  // The name keeps the case it was typed in (a Linux path); an upper-cased
  // DOS name still finds its file through the machine's name matching.
  const std::string name = file_name.substr(std::min(file_name.find_first_not_of(' '), file_name.size()));
  Session.LocalOnly = 1;
  device::AttachLocalFlag(Session.LocalOnly);
  if (Access(name) != 0) {
    device::SendText("\r\n\r\n\x07" "Cannot find config file!");
    WaitSeconds(3);
    EndStartUp();
  }
  const int handle = platform::FileOpen(name, platform::kOpenRead);
  if (handle < 0) RaiseError(-handle);
  // The file stays open; the program closes it after start-up.
  TextLines lines(handle);
  std::string* fields[] = {&Session.DoorSysDir, &Session.ConfigLine2, &Session.BbsType};
  for (std::string* field : fields) {
    if (!lines.Next(*field)) RaiseError(kErrInputPastEnd);
  }
}

std::int16_t ReadDoorSys() {
  const std::string name = Session.DoorSysDir + "\\DOOR.SYS";
  if (Access(name) != 0) return 1;
  const int handle = platform::FileOpen(name, platform::kOpenRead);
  if (handle < 0) RaiseError(-handle);
  TextLines lines(handle);
  std::string line;
  for (int n = 1; n <= kLastLineRead; ++n) {
    if (!lines.Next(line)) {
      if (n <= kRequiredLines) RaiseError(kErrInputPastEnd);
      break;  // the optional lines end here
    }
    TakeLine(kDoorSys[n - 1], line);
  }
  platform::FileClose(handle);
  if (Session.BbsType == "GAP" && Access(Session.MainPath + "\\DUMMYLOK.DAT") != 0) {
    Session.NodeNumber = 0;
  }
  if (Session.FirstName == "SYSOP") Session.FirstName = TrimInput(Session.SysopName);
  Session.FirstName = Capitalised(Session.FirstName);
  // COM0 is a local session, unless the sysop has put a line behind it
  // (some BBS packages write COM0 for a caller on standard input).
  Session.LocalOnly = Session.CommPort == 0 && !platform::LineConfigured(0) ? 1 : 0;
  return 0;
}

void StartDoorSession() {
  Session.CrLf = "\r\n";
  Session.ExpiredText = Session.CrLf + Session.CrLf + "Your time has expired..." + Session.CrLf;
  Session.WarnText = Session.CrLf + "You have less than 5 minutes left!" + Session.CrLf + Session.CrLf;
  Session.ClearScreenCode = "\x1b[2J";
  Session.LinesShown = 0;
  Session.TimeWarning = 0;
  device::SendText("\x1b[0;1;33m");
  device::ShowCursor(1);
  Session.SessionStart = ReadClock();
  Session.LastClock = Session.SessionStart;
  Session.StartClock = TimeOfDay().substr(0, 5);
  if (ReadDoorSys() == 1) {
    device::SendText(Session.CrLf + Session.CrLf + "Could Not Read DOOR.SYS" + Session.CrLf);
    LeaveDoor();
  }
  if (Session.LocalOnly == 0) {
    const auto index = static_cast<std::int16_t>(Session.CommPort - 1);
    const auto speed = static_cast<std::uint32_t>(Session.PortSpeed);
    bool ready = device::PortOpen(index, speed, 0, 0) == 0;
    if (ready && device::PortSetLine(0, 8) != 0) {
      device::PortClose();
      ready = false;
    }
    if (!ready) {
      Session.LocalOnly = 1;
      device::SendText(Session.CrLf + Session.CrLf + "Could not initialize communications port" +
                       Session.CrLf);
      // The machine's reason (no such device, a descriptor not open, ...).
      if (const std::string why = platform::LineFailure(); !why.empty()) device::SendText(why + Session.CrLf);
      EndStartUp();
    }
  }
  ShowStatus(0);
  device::IgnoreBreak();
}

}  // namespace kit
