#include "kit/startup.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "device/console.h"
#include "device/serial.h"
#include "kit/colours.h"
#include "kit/doorcore.h"
#include "kit/dropfile.h"
#include "kit/errors.h"
#include "kit/limits.h"
#include "kit/session.h"
#include "kit/sysop.h"
#include "kit/userrec.h"
#include "kit/watch.h"
#include "platform/platform.h"

namespace kit {

namespace {

// Lines of a drop file past this many are never read.
constexpr std::size_t kLastLineRead = 52;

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

// The first max lines of an open text file.
std::vector<std::string> ReadLines(int handle, std::size_t max) {
  TextLines text(handle);
  std::vector<std::string> lines;
  std::string line;
  while (lines.size() < max && text.Next(line)) lines.push_back(line);
  return lines;
}

// The session takes the drop file's record, with the start-up's rules: a
// GAP BBS without its lock file runs the door as node 0, a caller named
// SYSOP is the sysop by name, and COM0 is a local session unless the sysop
// has put a line behind it (some BBS packages write COM0 for a caller on
// standard input).
void ApplyDropFile(const DropFile& d) {
  SessionState& s = Session;
  s.CommPort = d.CommPort;
  s.BaudRate = d.BaudRate;
  s.DataBits = d.DataBits;
  s.NodeNumber = d.NodeNumber;
  s.PortSpeed = d.PortSpeed;
  s.ScreenDisplay = d.ScreenDisplay;
  s.PrinterOn = d.PrinterOn;
  s.PageBell = d.PageBell;
  s.CallerAlarm = d.CallerAlarm;
  s.CallerName = d.CallerName;
  s.FirstName = d.FirstName;
  s.LastName = d.LastName;
  s.CallerCity = d.CallerCity;
  s.HomePhone = d.HomePhone;
  s.BusinessPhone = d.BusinessPhone;
  s.CallerPassword = d.CallerPassword;
  s.SecurityLevel = d.SecurityLevel;
  s.TimesOn = d.TimesOn;
  s.LastCallDate = d.LastCallDate;
  s.MinutesAllowed = d.MinutesAllowed;
  s.GraphicsMode = d.GraphicsMode;
  s.PageLength = d.PageLength;
  s.ExpertMode = d.ExpertMode;
  s.ExpirationDate = d.ExpirationDate;
  s.UserRecordNumber = d.UserRecordNumber;
  s.Uploads = d.Uploads;
  s.Downloads = d.Downloads;
  s.DailyKbDownloaded = d.DailyKbDownloaded;
  s.DailyKbLimit = d.DailyKbLimit;
  s.BirthDate = d.BirthDate;
  s.MainPath = d.MainPath;
  s.GenPath = d.GenPath;
  s.SysopName = d.SysopName;
  s.AliasName = d.AliasName;
  s.EventTime = d.EventTime;
  s.TimeCredits = d.TimeCredits;
  s.LastScanDate = d.LastScanDate;
  s.MaxDailyFiles = d.MaxDailyFiles;
  s.FilesToday = d.FilesToday;
  s.KbUploaded = d.KbUploaded;
  s.KbDownloaded = d.KbDownloaded;
  s.DoorsOpened = d.DoorsOpened;
  s.MessagesLeft = d.MessagesLeft;

  if (s.BbsType == "GAP" && Access(s.MainPath + "\\DUMMYLOK.DAT") != 0) s.NodeNumber = 0;
  if (s.FirstName == "SYSOP") s.FirstName = TrimInput(s.SysopName);
  s.FirstName = Capitalised(s.FirstName);
  s.LocalOnly = s.CommPort == 0 && !platform::LineConfigured(0);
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
  Session.LocalOnly = true;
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
  const std::vector<std::string> lines = ReadLines(handle, kLastLineRead);
  platform::FileClose(handle);
  ApplyDropFile(ParseDoorSys(lines));
  return 0;
}

void StartDoorSession() {
  StartSysopConsole();
  Session.CrLf = "\r\n";
  Session.ExpiredText = Session.CrLf + Session.CrLf + "Your time has expired..." + Session.CrLf;
  Session.WarnText = Session.CrLf + "You have less than 5 minutes left!" + Session.CrLf + Session.CrLf;
  Session.ClearScreenCode = "\x1b[2J";
  Session.LinesShown = 0;
  Session.TimeWarning = TimeWarningState::kNotArmed;
  device::SendText(kYellow);
  device::ShowCursor(1);
  Session.SessionStart = ReadClock();
  Session.LastClock = Session.SessionStart;
  Session.StartClock = TimeOfDay().substr(0, 5);
  if (ReadDoorSys() == 1) {
    device::SendText(Session.CrLf + Session.CrLf + "Could Not Read DOOR.SYS" + Session.CrLf);
    LeaveDoor();
  }
  if (!Session.LocalOnly) {
    const auto index = static_cast<std::int16_t>(Session.CommPort - 1);
    const auto speed = static_cast<std::uint32_t>(Session.PortSpeed);
    bool ready = device::PortOpen(index, speed, 0, 0) == 0;
    if (ready && device::PortSetLine(0, 8) != 0) {
      device::PortClose();
      ready = false;
    }
    if (!ready) {
      Session.LocalOnly = true;
      device::SendText(Session.CrLf + Session.CrLf + "Could not initialize communications port" +
                       Session.CrLf);
      // The machine's reason (no such device, a descriptor not open, ...).
      if (const std::string why = platform::LineFailure(); !why.empty()) device::SendText(why + Session.CrLf);
      EndStartUp();
    }
  }
  ShowStatus(0);
  PublishSession();  // watchable from here on
  device::IgnoreBreak();
}

}  // namespace kit
