#include "kit/startup.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "almanac/calendar.h"
#include "device/console.h"
#include "device/serial.h"
#include "kit/colours.h"
#include "kit/doorcore.h"
#include "kit/doorlog.h"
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

// Rows of a caller's screen that DOOR32.SYS does not give: a 24-row screen
// less the row of the MORE prompt.
constexpr std::int16_t kDoor32PageLength = 23;

// Where the caller is, as the drop file says, in the form LineName takes,
// and in words for the log.
struct CallerPlace {
  bool local = false;
  std::string spec;  // empty: the port's own configuration (VELM_COMn or its default)
  std::string words;
};

std::string ComVariable(int com) { return "VELM_COM" + std::to_string(com); }

// A line's spec in words for the log.
std::string LineWords(const std::string& spec) {
  if (spec.empty() || spec == "-") return "standard input and output";
  if (spec.rfind("fd:", 0) == 0) return "descriptor " + spec.substr(3);
  return "tty " + spec;
}

// A local session's terminal is the sysop's console only when VELM_LOCAL=1
// says so: BBS packages write COM0 (or comm type 0) for remote callers on a
// pseudo-terminal too, and they must not get the sysop's keys. Without it
// the caller is on standard input and output, unless VELM_COM0 names a line.
CallerPlace LocalPlace() {
  const std::string named = platform::GetEnv("VELM_COM0");
  if (!named.empty()) return {false, "", LineWords(named)};
  if (platform::GetEnv("VELM_LOCAL") == "1") return {true, "", "local (the sysop's console)"};
  return {false, "-", LineWords("-")};
}

// The drop file's word on the caller's line. DOOR32.SYS names the caller's
// descriptor; DOOR.SYS names COMn, where COM3 and above without a VELM_COMn
// of their own name descriptor n (as some BBS packages write them).
CallerPlace PlaceOf(const DropFile& d, std::int16_t& comm_port) {
  if (d.format == DropFormat::kDoor32Sys) {
    if (d.CommType == CommKind::kLocal) {
      comm_port = 0;
      return LocalPlace();
    }
    comm_port = 1;
    const std::string spec = "fd:" + platform::NumberText(d.Handle);
    return {false, spec, (d.CommType == CommKind::kTelnet ? "socket " : "") + LineWords(spec)};
  }
  comm_port = d.CommPort;
  if (comm_port == 0) return LocalPlace();
  const std::string named = platform::GetEnv(ComVariable(comm_port).c_str());
  if (comm_port >= 3 && named.empty()) {
    const std::string spec = "fd:" + platform::NumberText(comm_port);
    comm_port = 1;
    return {false, spec, LineWords(spec)};
  }
  return {false, "", LineWords(named)};
}

// The almanac's data files that a door directory holds.
bool DataFilesHere() {
  static const char* const kFiles[] = {"TODAY.JAN", "TODAY.FEB", "TODAY.MAR", "TODAY.APR", "TODAY.MAY",
                                       "TODAY.JUN", "TODAY.JUL", "TODAY.AUG", "TODAY.SEP", "TODAY.OCT",
                                       "TODAY.NOV", "TODAY.DEC", "TODAY.WIT"};
  for (const char* file : kFiles) {
    if (Access(file) == 0) return true;
  }
  return false;
}

// The session takes the drop file's record, with the start-up's rules: a
// GAP BBS without its lock file runs the door as node 0, a caller named
// SYSOP is the sysop by name, DOOR32.SYS's page length is 23 unless
// VELM_PAGE_LENGTH says otherwise, and the caller's line is chosen above.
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
  s.Door32 = d.format == DropFormat::kDoor32Sys;
  if (s.Door32) {
    s.PageLength = kDoor32PageLength;
    const std::string page = platform::GetEnv("VELM_PAGE_LENGTH");
    if (!page.empty()) {
      const long value = std::strtol(page.c_str(), nullptr, 10);
      s.PageLength = static_cast<std::int16_t>(std::clamp<long>(value, 0, 32767));
    }
  }

  const CallerPlace place = PlaceOf(d, s.CommPort);
  s.LocalOnly = place.local;
  if (!place.spec.empty()) platform::LineName(s.CommPort, place.spec);
  std::string spec = place.spec;
  if (spec.empty() && !place.local) {
    spec = platform::GetEnv(ComVariable(s.CommPort).c_str());
    if (spec.empty()) spec = "-";
  }
  NoteCallerLine(place.local ? "-" : spec);
  std::string event = "start: " + s.DropFilePath + ", caller on " + place.words;
  if (!d.BbsSoftware.empty()) event += ", BBS " + d.BbsSoftware;
  if (!DataFilesHere()) {
    event += "; the working directory " + platform::CurrentDirectory() + " has no almanac data files";
  }
  LogEvent(event);
}

// An ending of start-up itself: files closed, nothing more shown.
[[noreturn]] void EndStartUp() {
  platform::CloseAllFiles();
  throw SessionEnded{0};
}

// The drop file that where names: the file itself, or in that directory
// DOOR.SYS, else DOOR32.SYS (any letter case). Empty when there is none.
std::string FindDropFile(const std::string& where) {
  if (!where.empty() && platform::CanOpenForReading(where)) return where;
  for (const char* name : {"\\DOOR.SYS", "\\DOOR32.SYS"}) {
    if (Access(where + name) == 0) return where + name;
  }
  return {};
}

// Why no drop file was read, for the log and standard error.
std::string drop_file_failure;

}  // namespace

bool IsDoor32Name(const std::string& name) {
  const std::size_t cut = name.find_last_of("/\\:");
  std::string base = name.substr(cut == std::string::npos ? 0 : cut + 1);
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return base == "DOOR32.SYS";
}

std::vector<std::string> ReadDropFileLines(int handle) { return ReadLines(handle, kLastLineRead); }

void ReadDoorConfig(const std::string& file_name) {
  // Nothing is drawn on the terminal until the drop file says whose it is.
  device::HoldConsole(true);
  // The name keeps the case it was typed in (a Linux path); an upper-cased
  // DOS name still finds its file through the machine's name matching.
  const std::string name = file_name.substr(std::min(file_name.find_first_not_of(' '), file_name.size()));
  Session.LocalOnly = true;
  device::AttachLocalFlag(Session.LocalOnly);
  if (Access(name) != 0) {
    device::SendText("\r\n\r\n\x07" "Cannot find config file!");
    NoteStartUpFailure(kExitConfig, name.empty() ? std::string("no configuration file named on the command line")
                                                 : "configuration file " + platform::HostPath(name) +
                                                       " cannot be read");
    WaitSeconds(3);
    EndStartUp();
  }
  const Doing doing("reading the configuration file " + platform::HostPath(name));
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
  const std::string name = FindDropFile(Session.DoorSysDir);
  if (name.empty()) {
    drop_file_failure = "no DOOR.SYS or DOOR32.SYS in " + platform::HostPath(Session.DoorSysDir);
    return 1;
  }
  Session.DropFilePath = platform::HostPath(name);
  const Doing doing("reading the drop file " + Session.DropFilePath);
  const int handle = platform::FileOpen(name, platform::kOpenRead);
  if (handle < 0) RaiseError(-handle);
  const std::vector<std::string> lines = ReadDropFileLines(handle);
  platform::FileClose(handle);
  ApplyDropFile(IsDoor32Name(name) ? ParseDoor32Sys(lines) : ParseDoorSys(lines));
  return 0;
}

void StartDoorSession() {
  device::HoldConsole(true);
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
    NoteStartUpFailure(kExitDropFile, drop_file_failure);
    LeaveDoor();
  }
  if (!Session.LocalOnly) {
    const auto index = static_cast<std::int16_t>(Session.CommPort - 1);
    const auto speed = static_cast<std::uint32_t>(Session.PortSpeed);
    const bool opened = device::PortOpen(index, speed, 0, 0) == 0;
    bool ready = opened;
    if (ready && device::PortSetLine(0, 8) != 0) {
      device::PortClose();
      ready = false;
    }
    if (!ready) {
      Session.LocalOnly = true;
      device::SendText(Session.CrLf + Session.CrLf + "Could not initialize communications port" +
                       Session.CrLf);
      std::string why = platform::LineFailure();
      if (opened && why.empty()) why = "speed " + platform::NumberText(Session.PortSpeed) + " refused";
      if (why.empty()) why = "the port cannot be opened";
      NoteStartUpFailure(kExitPort, "COM" + platform::NumberText(Session.CommPort) + " of " +
                                        Session.DropFilePath + ": " + why);
      EndStartUp();
    }
  }
  // The caller's place is known and the line is open: the terminal, where
  // it is the sysop's, gets the screen.
  device::HoldConsole(false);
  ShowStatus(0);
  PublishSession();  // watchable from here on
  device::IgnoreBreak();
}

}  // namespace kit
