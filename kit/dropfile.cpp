#include "kit/dropfile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/doorcore.h"
#include "kit/errors.h"

namespace kit {

namespace {

// The short form of DOOR.SYS ends after line 31; later lines read as empty.
constexpr std::size_t kRequiredLines = 31;
constexpr std::size_t kLastLineRead = 52;

// The number at the start of a line: blanks skipped, an optional sign,
// digits and a decimal point, rounded to the nearest whole number with
// halves to the even neighbour, then held within [low, high] (a BBS that
// writes one past a field's range still starts the door). An empty line
// is 0; false for text with no number at all.
bool ReadWhole(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& held) {
  held = 0;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i == text.size()) return true;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool digits = false;
  // The whole part; past 12 significant digits every field is full anyway.
  std::int64_t whole = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    digits = true;
    if (whole < 1000000000000LL) whole = whole * 10 + (text[i] - '0');
    ++i;
  }
  // The fraction decides the rounding: above a half up, below down, an
  // exact half to the even neighbour.
  int first = -1;
  bool rest_nonzero = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      digits = true;
      if (first < 0) {
        first = text[i] - '0';
      } else if (text[i] != '0') {
        rest_nonzero = true;
      }
      ++i;
    }
  }
  if (!digits) return false;
  if (first > 5 || (first == 5 && (rest_nonzero || whole % 2 == 1))) ++whole;
  const std::int64_t value = negative ? -whole : whole;
  held = value < low ? low : value > high ? high : value;
  return true;
}

// The lines of one drop file as they are read, with the faults found so far.
class Reading {
 public:
  Reading(const std::vector<std::string>& lines, std::vector<DropFault>& faults)
      : lines_(lines), faults_(faults) {}

  // Line n (from 1); a line past the file's end reads as empty.
  const std::string& Line(std::size_t n) const {
    static const std::string kNone;
    return n <= lines_.size() ? lines_[n - 1] : kNone;
  }
  std::size_t Count() const { return lines_.size(); }

  void Fault(std::size_t line, std::string_view field, std::string why, int error) {
    faults_.push_back({line, std::string(field), std::move(why), error});
  }
  // A number field: text with no number reads as 0, and is noted (not refused).
  std::int16_t Number16(std::size_t n, std::string_view field) {
    return static_cast<std::int16_t>(Number(n, field, INT16_MIN, INT16_MAX));
  }
  std::int32_t Number32(std::size_t n, std::string_view field) {
    return static_cast<std::int32_t>(Number(n, field, INT32_MIN, INT32_MAX));
  }

 private:
  std::int64_t Number(std::size_t n, std::string_view field, std::int64_t low, std::int64_t high) {
    std::int64_t value = 0;
    if (!ReadWhole(Line(n), low, high, value))
      Fault(n, field, "\"" + Line(n) + "\" is not a number; it reads as 0", 0);
    return value;
  }

  const std::vector<std::string>& lines_;
  std::vector<DropFault>& faults_;
};

// The error of the first refused fault, raised as the programs raise it.
void RaiseFirstRefusal(const std::vector<DropFault>& faults) {
  for (const DropFault& fault : faults) {
    if (fault.Error != 0) RaiseError(fault.Error);
  }
}

// The digit that names a port (COM2: gives 2); anything else is port 0.
std::int16_t PortDigit(char c) { return c >= '0' && c <= '9' ? static_cast<std::int16_t>(c - '0') : 0; }

// A date as MM/DD/YY. BBSes also write MM-DD-YY and MM-DD-YYYY; other
// text is kept as written.
std::string DropDate(const std::string& text) {
  auto digits = [&](std::size_t from, std::size_t count) {
    for (std::size_t k = from; k < from + count; ++k) {
      if (k >= text.size() || text[k] < '0' || text[k] > '9') return false;
    }
    return true;
  };
  if (text.size() == 8 && digits(0, 2) && digits(3, 2) && digits(6, 2) && text[2] == text[5] &&
      (text[2] == '/' || text[2] == '-')) {
    return text.substr(0, 2) + "/" + text.substr(3, 2) + "/" + text.substr(6, 2);
  }
  if (text.size() == 10 && digits(0, 2) && digits(3, 2) && digits(6, 4) && text[2] == text[5] &&
      (text[2] == '/' || text[2] == '-')) {
    return text.substr(0, 2) + "/" + text.substr(3, 2) + "/" + text.substr(8, 2);
  }
  return text;
}

bool YFlag(const std::string& text) { return !text.empty() && text[0] == 'Y'; }

// ASCII letters only, as the BBS names are compared and capitalised.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

// How one line of DOOR.SYS is taken into the session record.
enum class Take {
  kIgnore,
  kComPort,    // the single fourth character as a number
  kDate,       // a date, kept as MM/DD/YY
  kNumber,     // into i16 or i32
  kPortSpeed,  // N: the connect rate; Y: 19200; else a number
  kYFlag,      // a leading capital Y
  kText,       // the whole line
  kName,       // the caller's name, split into first and last
  kPassword,   // a last NUL becomes a blank, trailing blanks removed
  kGraphics,   // true if the line is exactly GR
  kExpert,     // true if the line is exactly Y
  kNodeOff,    // a leading N clears the node number
  kUnused,     // read as a number, not kept
};

struct DoorSysLine {
  std::string_view field;  // what the line holds, for messages
  Take take;
  std::int16_t DropFile::*i16 = nullptr;
  std::int32_t DropFile::*i32 = nullptr;
  std::string DropFile::*text = nullptr;
  bool DropFile::*flag = nullptr;
};

using S = DropFile;
const DoorSysLine kDoorSys[kLastLineRead] = {
    {"comm port", Take::kComPort, &S::CommPort},  // 1
    {"baud rate", Take::kNumber, nullptr, &S::BaudRate},  // 2
    {"data bits", Take::kNumber, &S::DataBits},  // 3
    {"node number", Take::kNumber, &S::NodeNumber},  // 4
    {"port speed", Take::kPortSpeed, nullptr, &S::PortSpeed},  // 5
    {"screen display", Take::kYFlag, nullptr, nullptr, nullptr, &S::ScreenDisplay},  // 6
    {"printer", Take::kYFlag, nullptr, nullptr, nullptr, &S::PrinterOn},  // 7
    {"page bell", Take::kYFlag, nullptr, nullptr, nullptr, &S::PageBell},  // 8
    {"caller alarm", Take::kYFlag, nullptr, nullptr, nullptr, &S::CallerAlarm},  // 9
    {"caller's name", Take::kName, nullptr, nullptr, &S::CallerName},  // 10
    {"caller's city", Take::kText, nullptr, nullptr, &S::CallerCity},  // 11
    {"home phone", Take::kText, nullptr, nullptr, &S::HomePhone},  // 12
    {"business phone", Take::kText, nullptr, nullptr, &S::BusinessPhone},  // 13
    {"password", Take::kPassword, nullptr, nullptr, &S::CallerPassword},  // 14
    {"security level", Take::kNumber, &S::SecurityLevel},  // 15
    {"times on", Take::kNumber, nullptr, &S::TimesOn},  // 16
    {"last call date", Take::kDate, nullptr, nullptr, &S::LastCallDate},  // 17
    {"seconds left", Take::kIgnore},  // 18
    {"minutes left", Take::kNumber, &S::MinutesAllowed},  // 19
    {"graphics", Take::kGraphics, nullptr, nullptr, nullptr, &S::GraphicsMode},  // 20
    {"page length", Take::kNumber, &S::PageLength},  // 21
    {"expert mode", Take::kExpert, nullptr, nullptr, nullptr, &S::ExpertMode},  // 22
    {"conferences", Take::kIgnore},  // 23
    {"conference", Take::kIgnore},  // 24
    {"expiration date", Take::kDate, nullptr, nullptr, &S::ExpirationDate},  // 25
    {"user record number", Take::kNumber, nullptr, &S::UserRecordNumber},  // 26
    {"default protocol", Take::kIgnore},  // 27
    {"uploads", Take::kNumber, nullptr, &S::Uploads},  // 28
    {"downloads", Take::kNumber, nullptr, &S::Downloads},  // 29
    {"daily kilobytes downloaded", Take::kNumber, nullptr, &S::DailyKbDownloaded},  // 30
    {"daily kilobyte limit", Take::kNumber, nullptr, &S::DailyKbLimit},  // 31
    {"birth date", Take::kDate, nullptr, nullptr, &S::BirthDate},  // 32
    {"main directory", Take::kText, nullptr, nullptr, &S::MainPath},  // 33
    {"general directory", Take::kText, nullptr, nullptr, &S::GenPath},  // 34
    {"sysop's name", Take::kText, nullptr, nullptr, &S::SysopName},  // 35
    {"alias", Take::kText, nullptr, nullptr, &S::AliasName},  // 36
    {"event time", Take::kText, nullptr, nullptr, &S::EventTime},  // 37
    {"error-correcting", Take::kIgnore},  // 38
    {"ANSI allowed", Take::kIgnore},  // 39
    {"record locking", Take::kNodeOff},  // 40
    {"default colour", Take::kUnused},  // 41
    {"time credits", Take::kNumber, &S::TimeCredits},  // 42
    {"last new-files scan date", Take::kDate, nullptr, nullptr, &S::LastScanDate},  // 43
    {"time of this call", Take::kIgnore},  // 44
    {"time of last call", Take::kIgnore},  // 45
    {"daily file limit", Take::kNumber, &S::MaxDailyFiles},  // 46
    {"files downloaded today", Take::kNumber, &S::FilesToday},  // 47
    {"kilobytes uploaded", Take::kNumber, nullptr, &S::KbUploaded},  // 48
    {"kilobytes downloaded", Take::kNumber, nullptr, &S::KbDownloaded},  // 49
    {"comment", Take::kIgnore},  // 50
    {"doors opened", Take::kNumber, nullptr, &S::DoorsOpened},  // 51
    {"messages left", Take::kNumber, nullptr, &S::MessagesLeft},  // 52
};

void SplitName(DropFile& record, const std::string& name) {
  const std::size_t blank = name.find(' ');
  if (blank == std::string::npos) {
    record.FirstName = name;
    return;
  }
  record.FirstName = name.substr(0, blank);
  record.LastName = Capitalised(name.substr(blank + 1));
}

void TakeLine(DropFile& record, const DoorSysLine& row, Reading& reading, std::size_t n) {
  const std::string& line = reading.Line(n);
  switch (row.take) {
    case Take::kIgnore:
      break;
    case Take::kComPort:
      record.*row.i16 = line.size() >= 4 ? PortDigit(line[3]) : 0;
      break;
    case Take::kNumber:
      if (row.i16 != nullptr) record.*row.i16 = reading.Number16(n, row.field);
      if (row.i32 != nullptr) record.*row.i32 = reading.Number32(n, row.field);
      break;
    case Take::kPortSpeed:
      if (!line.empty() && line[0] == 'N') {
        record.*row.i32 = record.BaudRate;
      } else if (!line.empty() && line[0] == 'Y') {
        record.*row.i32 = 19200;
      } else {
        record.*row.i32 = reading.Number32(n, row.field);
      }
      break;
    case Take::kYFlag:
      record.*row.flag = YFlag(line);
      break;
    case Take::kText:
      record.*row.text = line;
      break;
    case Take::kDate:
      record.*row.text = DropDate(line);
      break;
    case Take::kName:
      record.*row.text = line;
      SplitName(record, line);
      break;
    case Take::kPassword:
      record.*row.text = TrimInput(line);
      break;
    case Take::kGraphics:
      record.*row.flag = line == "GR";
      break;
    case Take::kExpert:
      record.*row.flag = line == "Y";
      break;
    case Take::kNodeOff:
      if (!line.empty() && line[0] == 'N') record.NodeNumber = 0;
      break;
    case Take::kUnused:
      break;
  }
}

}  // namespace

std::string Capitalised(const std::string& text) {
  std::string s = Lower(text);
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
  return s;
}

DropReading ReadDoorSysLines(const std::vector<std::string>& lines) {
  DropReading result;
  result.Record.format = DropFormat::kDoorSys;
  Reading reading(lines, result.Faults);
  for (std::size_t n = 1; n <= kLastLineRead; ++n) {
    if (n > lines.size()) {
      if (n <= kRequiredLines)
        reading.Fault(n, kDoorSys[n - 1].field,
                      "missing: the file has " + std::to_string(lines.size()) + " lines, " +
                          std::to_string(kRequiredLines) + " at least are needed",
                      kErrInputPastEnd);
      break;  // the optional lines end here: empty text, 0 numbers
    }
    TakeLine(result.Record, kDoorSys[n - 1], reading, n);
  }
  return result;
}

DropFile ParseDoorSys(const std::vector<std::string>& lines) {
  DropReading result = ReadDoorSysLines(lines);
  RaiseFirstRefusal(result.Faults);
  return std::move(result.Record);
}

DropReading ReadDoor32SysLines(const std::vector<std::string>& lines) {
  constexpr std::size_t kDoor32Lines = 11;
  DropReading result;
  Reading reading(lines, result.Faults);
  if (lines.size() < kDoor32Lines)
    reading.Fault(lines.size() + 1, "", "missing: the file has " + std::to_string(lines.size()) +
                                            " lines, DOOR32.SYS has " + std::to_string(kDoor32Lines),
                  kErrInputPastEnd);
  DropFile& record = result.Record;
  record.format = DropFormat::kDoor32Sys;
  const std::int16_t comm_type = reading.Number16(1, "comm type");
  record.CommType = comm_type == 1   ? CommKind::kSerial
                    : comm_type == 2 ? CommKind::kTelnet
                                     : CommKind::kLocal;
  if (comm_type < 0 || comm_type > 2)
    reading.Fault(1, "comm type",
                  std::to_string(comm_type) +
                      " is none of 0 (local), 1 (serial) or 2 (telnet): taken as a local session",
                  0);
  record.Handle = reading.Number32(2, "comm or socket handle");
  record.BaudRate = reading.Number32(3, "baud rate");
  record.PortSpeed = record.BaudRate;
  record.BbsSoftware = reading.Line(4);
  record.UserRecordNumber = reading.Number32(5, "user record number");
  record.CallerName = reading.Line(6);
  SplitName(record, reading.Line(6));
  record.AliasName = reading.Line(7);
  record.SecurityLevel = reading.Number16(8, "security level");
  record.MinutesAllowed = reading.Number16(9, "minutes left");
  // Every emulation but plain text has ANSI.
  record.GraphicsMode = reading.Number16(10, "emulation") != 0;
  record.NodeNumber = reading.Number16(11, "node number");
  record.DataBits = 8;
  return result;
}

DropFile ParseDoor32Sys(const std::vector<std::string>& lines) {
  DropReading result = ReadDoor32SysLines(lines);
  RaiseFirstRefusal(result.Faults);
  return std::move(result.Record);
}

}  // namespace kit
