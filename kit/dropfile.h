// Drop files as data: the lines a BBS wrote, turned into one record of what
// they say about the caller and the BBS. No session and no policy here: the
// start-up applies the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit {

enum class DropFormat { kDoorSys, kDoor32Sys };
// Where DOOR32.SYS puts the caller: nowhere (a local session), or on the
// descriptor in its second line.
enum class CommKind { kLocal, kSerial, kTelnet };

struct DropFile {
  DropFormat format = DropFormat::kDoorSys;
  CommKind CommType = CommKind::kLocal;  // DOOR32.SYS only
  std::int32_t Handle = -1;              // DOOR32.SYS only: the caller's descriptor
  std::string BbsSoftware;               // DOOR32.SYS only
  std::int16_t CommPort = 0;  // the n of COMn; 0 a local session
  std::int32_t BaudRate = 0;
  std::int16_t DataBits = 0;
  std::int16_t NodeNumber = 0;
  std::int32_t PortSpeed = 0;
  bool ScreenDisplay = false;
  bool PrinterOn = false;
  bool PageBell = false;
  bool CallerAlarm = false;
  std::string CallerName;
  std::string FirstName;  // as written
  std::string LastName;   // capitalised
  std::string CallerCity;
  std::string HomePhone;
  std::string BusinessPhone;
  std::string CallerPassword;
  std::int16_t SecurityLevel = 0;
  std::int32_t TimesOn = 0;
  std::string LastCallDate;
  std::int16_t MinutesAllowed = 0;
  bool GraphicsMode = false;
  std::int16_t PageLength = 0;
  bool ExpertMode = false;
  std::string ExpirationDate;
  std::int32_t UserRecordNumber = 0;
  std::int32_t Uploads = 0;
  std::int32_t Downloads = 0;
  std::int32_t DailyKbDownloaded = 0;
  std::int32_t DailyKbLimit = 0;
  std::string BirthDate;
  std::string MainPath;
  std::string GenPath;
  std::string SysopName;
  std::string AliasName;
  std::string EventTime;
  std::int16_t TimeCredits = 0;
  std::string LastScanDate;
  std::int16_t MaxDailyFiles = 0;
  std::int16_t FilesToday = 0;
  std::int32_t KbUploaded = 0;
  std::int32_t KbDownloaded = 0;
  std::int32_t DoorsOpened = 0;
  std::int32_t MessagesLeft = 0;
};

// A line of a drop file that the programs refuse (Error is the run-time
// error they end with), or take otherwise than written (Error 0). Numbers
// held at their field's ends are not faults.
struct DropFault {
  std::size_t Line = 0;  // from 1; for missing lines the first one missing
  std::string Field;     // what the line holds, e.g. "node number"
  std::string Why;
  int Error = 0;
};

// A drop file read without raising: the record, and every fault in the
// order the reader meets them. The Parse functions below raise the first
// fault with an error.
struct DropReading {
  DropFile Record;
  std::vector<DropFault> Faults;
};
DropReading ReadDoorSysLines(const std::vector<std::string>& lines);
DropReading ReadDoor32SysLines(const std::vector<std::string>& lines);

// The record of DOOR.SYS's lines (line 1 first, without their ends): 31
// lines at least (the short form), 52 read at most. Raises error 62 when a
// required line is missing; a number field with no number reads as 0,
// numbers past a field's range are held at its ends, and dates are kept
// as MM/DD/YY.
DropFile ParseDoorSys(const std::vector<std::string>& lines);
// The record of DOOR32.SYS's 11 lines, with the same rules. The fields that
// only DOOR.SYS has stay empty or 0; its page length is the start-up's.
DropFile ParseDoor32Sys(const std::vector<std::string>& lines);

// A name as a BBS name is shown: first letter capital, the rest small (ASCII).
std::string Capitalised(const std::string& text);

}  // namespace kit
