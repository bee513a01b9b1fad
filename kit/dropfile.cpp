#include "kit/dropfile.h"

#include <cstdint>
#include <string>
#include <vector>

#include "kit/doorcore.h"
#include "kit/errors.h"

namespace kit {

namespace {

constexpr std::size_t kRequiredLines = 35;
constexpr std::size_t kLastLineRead = 52;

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
    {Take::kText, nullptr, nullptr, &S::LastCallDate},    // 17
    {Take::kIgnore},                                      // 18
    {Take::kNumber, &S::MinutesAllowed},                  // 19
    {Take::kGraphics, nullptr, nullptr, nullptr, &S::GraphicsMode},  // 20
    {Take::kNumber, &S::PageLength},                      // 21
    {Take::kExpert, nullptr, nullptr, nullptr, &S::ExpertMode},      // 22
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
      record.*row.i16 = line.size() >= 4 ? Number16(line.substr(3, 1)) : 0;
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
      break;  // the optional lines end here
    }
    TakeLine(record, kDoorSys[n - 1], lines[n - 1]);
  }
  return record;
}

}  // namespace kit
