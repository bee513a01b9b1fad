// The one record of the running session: the caller and the BBS as DOOR.SYS
// describes them, the flags that steer output, the time accounting and a
// few fixed texts. One instance for the whole process, never freed.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

struct SessionState {
  std::int16_t CommPort = 0;
  std::int16_t NodeNumber = 0;
  std::int16_t ScreenDisplay = 0;
  std::int16_t PrinterOn = 0;
  std::int16_t PageBell = 0;
  std::int16_t CallerAlarm = 0;
  std::int16_t SecurityLevel = 0;
  std::int16_t MinutesAllowed = 0;
  std::int16_t GraphicsMode = 0;
  std::int16_t PageLength = 0;
  std::int16_t ExpertMode = 0;
  std::int16_t LocalOnly = 0;
  std::int16_t LinesShown = 0;
  std::int16_t MorePaging = 0;
  std::int16_t MinutesLeft = 0;
  std::int16_t TimeAdjust = 0;
  std::int16_t TimeCredits = 0;
  std::int16_t MaxDailyFiles = 0;
  std::int16_t FilesToday = 0;
  std::string BbsType;
  std::string MainPath;
  std::string GenPath;
  std::string SysopName;
  std::string BirthDate;
  std::string DoorSysDir;
  std::string ConfigLine2;
  std::string CallerName;
  std::string FirstName;
  std::string LastName;
  std::string CallerCity;
  std::string HomePhone;
  std::string BusinessPhone;
  std::string CallerPassword;
  std::string LastCallDate;
  std::string ExpirationDate;
  std::string CrLf;
  std::string AliasName;
  std::string EventTime;
  std::string LastScanDate;
  std::int32_t BaudRate = 0;
  std::int32_t PortSpeed = 0;
  std::int32_t TimesOn = 0;
  std::int32_t Uploads = 0;
  std::int32_t Downloads = 0;
  std::int32_t KbUploaded = 0;
  std::int32_t DailyKbDownloaded = 0;
  std::int32_t DailyKbLimit = 0;
  std::int64_t LastClock = 0;  // clock readings are 64-bit (past 2038)
  std::int64_t SessionStart = 0;
  std::int32_t DoorsOpened = 0;
  std::int32_t MessagesLeft = 0;
  std::int32_t KbDownloaded = 0;
  std::int16_t DataBits = 0;
  std::int16_t TimeWarning = 0;  // 0 not armed, 1 armed, 2 given
  std::int16_t MoreStyle = 0;    // 0 no display, 1 MORE prompt, 2 any-key prompt
  std::int16_t MoreRedisplay = 0;
  std::int16_t MoreStop = 0;
  std::int16_t MoreNonStop = 0;
  std::int16_t StatusClockOn = 0;
  std::int16_t ChatActive = 0;
  std::int32_t UserRecordNumber = 0;
  std::int64_t LastKeyTime = 0;
  std::string WarnText;
  std::string ClearScreenCode;
  std::string StartClock;
  std::string ClockText;
  std::string ExpiredText;
};

extern SessionState Session;

}  // namespace kit
