#include "kit/dropfile.h"

#include <cstdint>
#include <string>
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
// is 0; text with no number at all raises error 6.
std::int64_t ReadWhole(const std::string& text, std::int64_t low, std::int64_t high) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i == text.size()) return 0;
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
  if (!digits) RaiseError(kErrOverflow);
  if (first > 5 || (first == 5 && (rest_nonzero || whole % 2 == 1))) ++whole;
  const std::int64_t value = negative ? -whole : whole;
  return value < low ? low : value > high ? high : value;
}

std::int16_t Number16(const std::string& text) {
  return static_cast<std::int16_t>(ReadWhole(text, INT16_MIN, INT16_MAX));
}

std::int32_t Number32(const std::string& text) {
  return static_cast<std::int32_t>(ReadWhole(text, INT32_MIN, INT32_MAX));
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
  Take take;
  std::int16_t DropFile::*i16 = nullptr;
  std::int32_t DropFile::*i32 = nullptr;
  std::string DropFile::*text = nullptr;
  bool DropFile::*flag = nullptr;
};

using S = DropFile;
const DoorSysLine kDoorSys[kLastLineRead] = {
    {Take::kComPort, &S::CommPort},                       // 1
    {Take::kNumber, nullptr, &S::BaudRate},               // 2
    {Take::kNumber, &S::DataBits},                        // 3
    {Take::kNumber, &S::NodeNumber},                      // 4
    {Take::kPortSpeed, nullptr, &S::PortSpeed},           // 5
    {Take::kYFlag, nullptr, nullptr, nullptr, &S::ScreenDisplay},                    // 6
    {Take::kYFlag, nullptr, nullptr, nullptr, &S::PrinterOn},                        // 7
    {Take::kYFlag, nullptr, nullptr, nullptr, &S::PageBell},                         // 8
    {Take::kYFlag, nullptr, nullptr, nullptr, &S::CallerAlarm},                      // 9
    {Take::kName, nullptr, nullptr, &S::CallerName},      // 10
    {Take::kText, nullptr, nullptr, &S::CallerCity},      // 11
    {Take::kText, nullptr, nullptr, &S::HomePhone},       // 12
    {Take::kText, nullptr, nullptr, &S::BusinessPhone},   // 13
    {Take::kPassword, nullptr, nullptr, &S::CallerPassword},  // 14
    {Take::kNumber, &S::SecurityLevel},                   // 15
    {Take::kNumber, nullptr, &S::TimesOn},                // 16
    {Take::kDate, nullptr, nullptr, &S::LastCallDate},    // 17
    {Take::kIgnore},                                      // 18
    {Take::kNumber, &S::MinutesAllowed},                  // 19
    {Take::kGraphics, nullptr, nullptr, nullptr, &S::GraphicsMode},  // 20
    {Take::kNumber, &S::PageLength},                      // 21
    {Take::kExpert, nullptr, nullptr, nullptr, &S::ExpertMode},      // 22
    {Take::kIgnore},                                      // 23
    {Take::kIgnore},                                      // 24
    {Take::kDate, nullptr, nullptr, &S::ExpirationDate},  // 25
    {Take::kNumber, nullptr, &S::UserRecordNumber},       // 26
    {Take::kIgnore},                                      // 27
    {Take::kNumber, nullptr, &S::Uploads},                // 28
    {Take::kNumber, nullptr, &S::Downloads},              // 29
    {Take::kNumber, nullptr, &S::DailyKbDownloaded},      // 30
    {Take::kNumber, nullptr, &S::DailyKbLimit},           // 31
    {Take::kDate, nullptr, nullptr, &S::BirthDate},       // 32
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
    {Take::kDate, nullptr, nullptr, &S::LastScanDate},    // 43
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

void SplitName(DropFile& record, const std::string& name) {
  const std::size_t blank = name.find(' ');
  if (blank == std::string::npos) {
    record.FirstName = name;
    return;
  }
  record.FirstName = name.substr(0, blank);
  record.LastName = Capitalised(name.substr(blank + 1));
}

void TakeLine(DropFile& record, const DoorSysLine& row, const std::string& line) {
  switch (row.take) {
    case Take::kIgnore:
      break;
    case Take::kComPort:
      record.*row.i16 = line.size() >= 4 ? PortDigit(line[3]) : 0;
      break;
    case Take::kNumber:
      if (row.i16 != nullptr) record.*row.i16 = Number16(line);
      if (row.i32 != nullptr) record.*row.i32 = Number32(line);
      break;
    case Take::kPortSpeed:
      if (!line.empty() && line[0] == 'N') {
        record.*row.i32 = record.BaudRate;
      } else if (!line.empty() && line[0] == 'Y') {
        record.*row.i32 = 19200;
      } else {
        record.*row.i32 = Number32(line);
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

DropFile ParseDoorSys(const std::vector<std::string>& lines) {
  DropFile record;
  record.format = DropFormat::kDoorSys;
  for (std::size_t n = 1; n <= kLastLineRead; ++n) {
    if (n > lines.size()) {
      if (n <= kRequiredLines) RaiseError(kErrInputPastEnd);
      break;  // the optional lines end here: empty text, 0 numbers
    }
    TakeLine(record, kDoorSys[n - 1], lines[n - 1]);
  }
  return record;
}

DropFile ParseDoor32Sys(const std::vector<std::string>& lines) {
  if (lines.size() < 11) RaiseError(kErrInputPastEnd);
  DropFile record;
  record.format = DropFormat::kDoor32Sys;
  const std::int16_t comm_type = Number16(lines[0]);
  record.CommType = comm_type == 1   ? CommKind::kSerial
                    : comm_type == 2 ? CommKind::kTelnet
                                     : CommKind::kLocal;
  record.Handle = Number32(lines[1]);
  record.BaudRate = Number32(lines[2]);
  record.PortSpeed = record.BaudRate;
  record.BbsSoftware = lines[3];
  record.UserRecordNumber = Number32(lines[4]);
  record.CallerName = lines[5];
  SplitName(record, lines[5]);
  record.AliasName = lines[6];
  record.SecurityLevel = Number16(lines[7]);
  record.MinutesAllowed = Number16(lines[8]);
  record.GraphicsMode = Number16(lines[9]) != 0;  // every emulation but plain text has ANSI
  record.NodeNumber = Number16(lines[10]);
  record.DataBits = 8;
  return record;
}

}  // namespace kit
