// The drop-file readers on random lines. The lines go into a file three
// times, ended with CR LF, LF and CR, and the start-up's line reader
// (ReadDropFileLines) must give the same lines from each, the lines
// written (52 at most); raw bytes read must be the lines that a plain
// split of the whole file gives (up to a Ctrl-Z; CR LF, LF or CR ending a
// line; a last line without an end counts). Then DOOR.SYS or DOOR32.SYS:
// ParseDoorSys/ParseDoor32Sys raise exactly the error of the first fault
// with one that ReadDoorSysLines/ReadDoor32SysLines list, or nothing and
// the same record when none has one; a file of fewer than 31 lines (11
// for DOOR32.SYS) is refused with error 62; every number field holds the
// number at the start of its line rounded and held within the field's
// range (0, and a fault, for a line with no number); text fields are their
// lines as written.
//
// Input: a byte of choices (the format; raw bytes or lines; a Ctrl-Z at
// the end; a line end after the last line), a byte of padding for raw
// bytes, then the lines, one per LF of the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzzing.h"
#include "kit/dropfile.h"
#include "kit/errors.h"
#include "kit/startup.h"
#include "platform/platform.h"

using namespace kit;

namespace {

constexpr std::size_t kMostLines = 52;

std::vector<std::string> ReadBack(const std::string& path, std::string_view bytes) {
  fuzzing::WriteFile(path, bytes);
  const int handle = platform::FileOpen(path, platform::kOpenRead);
  FUZZ_CHECK(handle > 0, "cannot open " + path);
  std::vector<std::string> lines;
  try {
    lines = ReadDropFileLines(handle);
  } catch (const RunTimeError& e) {
    fuzzing::Fail("ReadDropFileLines raised error " + std::to_string(e.number()));
  }
  platform::FileClose(handle);
  return lines;
}

// The whole file split plainly, as far as the reader reads.
std::vector<std::string> PlainSplit(const std::string& bytes) {
  std::vector<std::string> lines = fuzzing::PlainSplit(bytes);
  if (lines.size() > kMostLines) lines.resize(kMostLines);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "[" + fuzzing::Printable(line, 60) + "]";
  return out;
}

// The number at the start of a line as the reference reads it: blanks and
// tabs, a sign, digits, a point and digits; rounded to the nearest whole
// number, halves to the even one; held within [low, high]. False when the
// line has text but no digits.
bool Reference(const std::string& line, std::int64_t low, std::int64_t high, std::int64_t& value) {
  value = 0;
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos) return true;
  bool negative = false;
  if (line[i] == '+' || line[i] == '-') negative = line[i++] == '-';
  std::string whole, fraction;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') whole += line[i++];
  if (i < line.size() && line[i] == '.') {
    ++i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') fraction += line[i++];
  }
  if (whole.empty() && fraction.empty()) return false;
  whole.erase(0, whole.find_first_not_of('0'));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (whole.size() > 15) {
    value = negative ? low : high;
    return true;
  }
  std::int64_t n = whole.empty() ? 0 : std::stoll(whole);
  const bool odd = n % 2 == 1;
  if (fraction > "5" || (fraction == "5" && odd)) ++n;
  n = negative ? -n : n;
  value = n < low ? low : n > high ? high : n;
  return true;
}

// The fields that the two Parse results must share.
std::string Dump(const DropFile& d) {
  std::string out;
  auto add = [&](const char* name, const std::string& value) { out += std::string(name) + "=" + value + ";"; };
  auto num = [&](const char* name, std::int64_t value) { add(name, std::to_string(value)); };
  num("format", static_cast<int>(d.format));
  num("comm type", static_cast<int>(d.CommType));
  num("handle", d.Handle);
  add("software", d.BbsSoftware);
  num("port", d.CommPort);
  num("baud", d.BaudRate);
  num("bits", d.DataBits);
  num("node", d.NodeNumber);
  num("speed", d.PortSpeed);
  num("flags", d.ScreenDisplay + 2 * d.PrinterOn + 4 * d.PageBell + 8 * d.CallerAlarm + 16 * d.GraphicsMode +
                   32 * d.ExpertMode);
  for (const std::string* text :
       {&d.CallerName, &d.FirstName, &d.LastName, &d.CallerCity, &d.HomePhone, &d.BusinessPhone,
        &d.CallerPassword, &d.LastCallDate, &d.ExpirationDate, &d.BirthDate, &d.MainPath, &d.GenPath,
        &d.SysopName, &d.AliasName, &d.EventTime, &d.LastScanDate})
    add("text", *text);
  for (const std::int64_t n :
       {std::int64_t{d.SecurityLevel}, std::int64_t{d.TimesOn}, std::int64_t{d.MinutesAllowed},
        std::int64_t{d.PageLength}, std::int64_t{d.UserRecordNumber}, std::int64_t{d.Uploads},
        std::int64_t{d.Downloads}, std::int64_t{d.DailyKbDownloaded}, std::int64_t{d.DailyKbLimit},
        std::int64_t{d.TimeCredits}, std::int64_t{d.MaxDailyFiles}, std::int64_t{d.FilesToday},
        std::int64_t{d.KbUploaded}, std::int64_t{d.KbDownloaded}, std::int64_t{d.DoorsOpened},
        std::int64_t{d.MessagesLeft}})
    num("number", n);
  return out;
}

struct Checker {
  const std::vector<std::string>& lines;
  const DropReading& reading;

  const std::string& Line(std::size_t n) const {
    static const std::string kNone;
    return n <= lines.size() ? lines[n - 1] : kNone;
  }
  bool FaultAt(std::size_t n) const {
    for (const DropFault& f : reading.Faults) {
      if (f.Line == n && f.Error == 0) return true;
    }
    return false;
  }
  // A number line: its value, and a fault noted exactly when it holds no number.
  void Number(std::size_t n, std::int64_t got, std::int64_t low, std::int64_t high, const char* field) const {
    std::int64_t want = 0;
    const bool number = Reference(Line(n), low, high, want);
    const std::string about = std::string(field) + " (line " + std::to_string(n) + " \"" +
                              fuzzing::Printable(Line(n)) + "\")";
    FUZZ_CHECK(got == want, about + " reads as " + std::to_string(got) + ", expected " + std::to_string(want));
    FUZZ_CHECK(FaultAt(n) == !number, about + (number ? ": a fault for a number" : ": no fault for no number"));
  }
  void Text(std::size_t n, const std::string& got, const std::string& want, const char* field) const {
    FUZZ_CHECK(got == want, std::string(field) + " is \"" + fuzzing::Printable(got) + "\", its line " +
                                std::to_string(n) + " \"" + fuzzing::Printable(want) + "\"");
  }
};

bool Digits(const std::string& s, std::size_t from, std::size_t count) {
  for (std::size_t k = from; k < from + count; ++k) {
    if (k >= s.size() || s[k] < '0' || s[k] > '9') return false;
  }
  return true;
}

// Dates are kept as MM/DD/YY: MM/DD/YY, MM-DD-YY and MM-DD-YYYY (or with
// slashes) are put in that form, other text is kept.
std::string ExpectedDate(const std::string& s) {
  const bool separated = s.size() >= 6 && s[2] == s[5] && (s[2] == '/' || s[2] == '-') && Digits(s, 0, 2) &&
                         Digits(s, 3, 2);
  if (separated && s.size() == 8 && Digits(s, 6, 2)) return s.substr(0, 2) + "/" + s.substr(3, 2) + "/" + s.substr(6);
  if (separated && s.size() == 10 && Digits(s, 6, 4))
    return s.substr(0, 2) + "/" + s.substr(3, 2) + "/" + s.substr(8);
  return s;
}

std::string Capital(const std::string& s) {
  std::string out;
  for (const char c : s) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

void CheckName(const Checker& c, std::size_t n, const DropFile& d) {
  const std::string& name = c.Line(n);
  c.Text(n, d.CallerName, name, "caller's name");
  const std::size_t blank = name.find(' ');
  c.Text(n, d.FirstName, name.substr(0, blank), "first name");
  c.Text(n, d.LastName, blank == std::string::npos ? "" : Capital(name.substr(blank + 1)), "last name");
}

void CheckDoorSys(const Checker& c, const DropFile& d) {
  constexpr std::int64_t kLow16 = INT16_MIN, kHigh16 = INT16_MAX, kLow32 = INT32_MIN, kHigh32 = INT32_MAX;
  const std::string& port = c.Line(1);
  FUZZ_CHECK(d.CommPort == (port.size() >= 4 && port[3] >= '0' && port[3] <= '9' ? port[3] - '0' : 0),
             "comm port " + std::to_string(d.CommPort) + " of line 1 \"" + fuzzing::Printable(port) + "\"");
  c.Number(2, d.BaudRate, kLow32, kHigh32, "baud rate");
  c.Number(3, d.DataBits, kLow16, kHigh16, "data bits");
  const bool node_off = !c.Line(40).empty() && c.Line(40)[0] == 'N';
  if (node_off) {
    FUZZ_CHECK(d.NodeNumber == 0, "line 40 begins with N, node " + std::to_string(d.NodeNumber));
  } else {
    c.Number(4, d.NodeNumber, kLow16, kHigh16, "node number");
  }
  const std::string& speed = c.Line(5);
  if (!speed.empty() && speed[0] == 'N') {
    FUZZ_CHECK(d.PortSpeed == d.BaudRate, "port speed N is not the baud rate");
  } else if (!speed.empty() && speed[0] == 'Y') {
    FUZZ_CHECK(d.PortSpeed == 19200, "port speed Y is not 19200");
  } else {
    c.Number(5, d.PortSpeed, kLow32, kHigh32, "port speed");
  }
  const bool flags[] = {d.ScreenDisplay, d.PrinterOn, d.PageBell, d.CallerAlarm};
  for (std::size_t n = 6; n <= 9; ++n)
    FUZZ_CHECK(flags[n - 6] == (!c.Line(n).empty() && c.Line(n)[0] == 'Y'), "flag of line " + std::to_string(n));
  CheckName(c, 10, d);
  c.Text(11, d.CallerCity, c.Line(11), "city");
  c.Text(12, d.HomePhone, c.Line(12), "home phone");
  c.Text(13, d.BusinessPhone, c.Line(13), "business phone");
  std::string password = c.Line(14);
  if (!password.empty() && password.back() == '\0') password.back() = ' ';
  password.erase(password.find_last_not_of(' ') + 1);
  c.Text(14, d.CallerPassword, password, "password");
  c.Number(15, d.SecurityLevel, kLow16, kHigh16, "security level");
  c.Number(16, d.TimesOn, kLow32, kHigh32, "times on");
  c.Text(17, d.LastCallDate, ExpectedDate(c.Line(17)), "last call date");
  c.Number(19, d.MinutesAllowed, kLow16, kHigh16, "minutes left");
  FUZZ_CHECK(d.GraphicsMode == (c.Line(20) == "GR"), "graphics of line 20");
  c.Number(21, d.PageLength, kLow16, kHigh16, "page length");
  FUZZ_CHECK(d.ExpertMode == (c.Line(22) == "Y"), "expert mode of line 22");
  c.Text(25, d.ExpirationDate, ExpectedDate(c.Line(25)), "expiration date");
  c.Number(26, d.UserRecordNumber, kLow32, kHigh32, "user record number");
  c.Number(28, d.Uploads, kLow32, kHigh32, "uploads");
  c.Number(29, d.Downloads, kLow32, kHigh32, "downloads");
  c.Number(30, d.DailyKbDownloaded, kLow32, kHigh32, "daily kilobytes");
  c.Number(31, d.DailyKbLimit, kLow32, kHigh32, "daily kilobyte limit");
  c.Text(32, d.BirthDate, ExpectedDate(c.Line(32)), "birth date");
  c.Text(33, d.MainPath, c.Line(33), "main directory");
  c.Text(34, d.GenPath, c.Line(34), "general directory");
  c.Text(35, d.SysopName, c.Line(35), "sysop's name");
  c.Text(36, d.AliasName, c.Line(36), "alias");
  c.Text(37, d.EventTime, c.Line(37), "event time");
  c.Number(42, d.TimeCredits, kLow16, kHigh16, "time credits");
  c.Text(43, d.LastScanDate, ExpectedDate(c.Line(43)), "last scan date");
  c.Number(46, d.MaxDailyFiles, kLow16, kHigh16, "daily file limit");
  c.Number(47, d.FilesToday, kLow16, kHigh16, "files today");
  c.Number(48, d.KbUploaded, kLow32, kHigh32, "kilobytes uploaded");
  c.Number(49, d.KbDownloaded, kLow32, kHigh32, "kilobytes downloaded");
  c.Number(51, d.DoorsOpened, kLow32, kHigh32, "doors opened");
  c.Number(52, d.MessagesLeft, kLow32, kHigh32, "messages left");
  FUZZ_CHECK(d.BbsSoftware.empty() && d.Handle == -1, "DOOR.SYS filled a DOOR32.SYS field");
}

void CheckDoor32Sys(const Checker& c, const DropFile& d) {
  constexpr std::int64_t kLow16 = INT16_MIN, kHigh16 = INT16_MAX, kLow32 = INT32_MIN, kHigh32 = INT32_MAX;
  std::int64_t comm = 0;
  Reference(c.Line(1), kLow16, kHigh16, comm);
  const CommKind kind = comm == 1 ? CommKind::kSerial : comm == 2 ? CommKind::kTelnet : CommKind::kLocal;
  FUZZ_CHECK(d.CommType == kind, "comm type of line 1 \"" + fuzzing::Printable(c.Line(1)) + "\"");
  bool noted = false;
  for (const DropFault& f : c.reading.Faults) noted = noted || (f.Line == 1 && f.Error == 0);
  std::int64_t ignored = 0;
  const bool number = Reference(c.Line(1), kLow16, kHigh16, ignored);
  FUZZ_CHECK(noted == (!number || comm < 0 || comm > 2), "comm type " + std::to_string(comm) + " noted " +
                                                             std::to_string(noted));
  c.Number(2, d.Handle, kLow32, kHigh32, "handle");
  c.Number(3, d.BaudRate, kLow32, kHigh32, "baud rate");
  FUZZ_CHECK(d.PortSpeed == d.BaudRate, "port speed is not the baud rate");
  c.Text(4, d.BbsSoftware, c.Line(4), "BBS software");
  c.Number(5, d.UserRecordNumber, kLow32, kHigh32, "user record number");
  CheckName(c, 6, d);
  c.Text(7, d.AliasName, c.Line(7), "alias");
  c.Number(8, d.SecurityLevel, kLow16, kHigh16, "security level");
  c.Number(9, d.MinutesAllowed, kLow16, kHigh16, "minutes left");
  std::int64_t emulation = 0;
  Reference(c.Line(10), kLow16, kHigh16, emulation);
  FUZZ_CHECK(d.GraphicsMode == (emulation != 0), "graphics of emulation " + std::to_string(emulation));
  c.Number(11, d.NodeNumber, kLow16, kHigh16, "node number");
  FUZZ_CHECK(d.DataBits == 8 && d.CommPort == 0 && d.MainPath.empty() && d.SysopName.empty() &&
                 d.PageLength == 0 && d.CallerCity.empty(),
             "DOOR32.SYS filled a field only DOOR.SYS has");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const std::uint8_t choices = in.Byte();
  const bool door32 = (choices & 1) != 0;
  const bool raw = (choices & 2) != 0;
  const bool end_mark = (choices & 4) != 0;
  const bool last_end = (choices & 8) != 0;
  const std::size_t padding = static_cast<std::size_t>(in.Byte()) * 37;
  const std::string rest = in.Rest();
  const std::string path = fuzzing::ScratchDirectory() + "/DROP";
  platform::CloseAllFiles();

  std::vector<std::string> lines;
  if (raw) {
    // The bytes as they are, behind a first line made long by the padding
    // so that buffer ends fall anywhere.
    const std::string bytes = std::string(padding, 'p') + rest;
    lines = ReadBack(path, bytes);
    const std::vector<std::string> expected = PlainSplit(bytes);
    FUZZ_CHECK(lines == expected, "raw bytes read as " + Joined(lines) + ", split as " + Joined(expected));
  } else {
    std::vector<std::string> written;
    std::string line;
    for (const char c : rest) {
      if (c == '\n') {
        written.push_back(line);
        line.clear();
      } else if (c != '\r' && c != '\x1a') {
        line += c;
      }
    }
    written.push_back(line);
    for (const char* end : {"\r\n", "\n", "\r"}) {
      std::string bytes;
      for (std::size_t i = 0; i < written.size(); ++i) {
        bytes += written[i];
        if (i + 1 < written.size() || last_end) bytes += end;
      }
      if (end_mark) bytes += '\x1a';
      const std::vector<std::string> got = ReadBack(path, bytes);
      std::vector<std::string> expected = written;
      // A last line without an end is a line only when it holds something.
      if (!last_end && expected.back().empty()) expected.pop_back();
      if (expected.size() > kMostLines) expected.resize(kMostLines);
      FUZZ_CHECK(got == expected, "lines ended with " + fuzzing::Printable(end) + " read as " + Joined(got) +
                                      ", written " + Joined(expected));
      lines = got;
    }
  }

  const DropReading reading = door32 ? ReadDoor32SysLines(lines) : ReadDoorSysLines(lines);
  int raised = 0;
  DropFile parsed;
  try {
    parsed = door32 ? ParseDoor32Sys(lines) : ParseDoorSys(lines);
  } catch (const RunTimeError& e) {
    raised = e.number();
  }
  int first = 0;
  for (const DropFault& f : reading.Faults) {
    if (f.Error != 0) {
      first = f.Error;
      break;
    }
  }
  const std::string about = std::string(door32 ? "DOOR32.SYS" : "DOOR.SYS") + " of " +
                            std::to_string(lines.size()) + " lines " + Joined(lines);
  FUZZ_CHECK(raised == first, about + ": Parse raised " + std::to_string(raised) + ", the first refusal is " +
                                  std::to_string(first));
  const std::size_t required = door32 ? 11 : 31;
  if (lines.size() < required) {
    FUZZ_CHECK(raised == kErrInputPastEnd, about + ": too short, but raised " + std::to_string(raised));
    bool listed = false;
    for (const DropFault& f : reading.Faults) listed = listed || (f.Error == kErrInputPastEnd && f.Line == lines.size() + 1);
    FUZZ_CHECK(listed, about + ": the first missing line is not listed");
  } else {
    FUZZ_CHECK(raised == 0, about + ": refused with " + std::to_string(raised));
    FUZZ_CHECK(Dump(parsed) == Dump(reading.Record), about + ": Parse and Read give different records");
  }
  for (const DropFault& f : reading.Faults) {
    FUZZ_CHECK(f.Line >= 1 && f.Line <= kMostLines && !f.Why.empty(),
               about + ": a fault at line " + std::to_string(f.Line) + ": " + f.Why);
    FUZZ_CHECK(f.Error == 0 || f.Error == kErrInputPastEnd, about + ": a fault with error " + std::to_string(f.Error));
  }
  const Checker checker{lines, reading};
  if (door32) {
    CheckDoor32Sys(checker, reading.Record);
  } else {
    CheckDoorSys(checker, reading.Record);
  }
  return 0;
}
