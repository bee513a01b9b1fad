// Drop files as data: the lines a BBS wrote, turned into one record of what
// they say about the caller and the BBS. No session and no policy here: the
// start-up applies the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

enum class DropFormat { kDoorSys };

struct DropFile {
  DropFormat format = DropFormat::kDoorSys;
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

// The record of DOOR.SYS's lines (line 1 first, without their ends).
// Raises error 62 when a required line is missing and error 6 when a
// number does not fit its field.
DropFile ParseDoorSys(const std::vector<std::string>& lines);

// A name as a BBS name is shown: first letter capital, the rest small (ASCII).
std::string Capitalised(const std::string& text);

}  // namespace kit
