// The one record of the running session: the caller and the BBS as DOOR.SYS
// describes them, the flags that steer output, the time accounting and a
// few fixed texts. One instance for the whole process, never freed.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// The page stop the file display has chosen.
enum class MoreStyleKind : std::int16_t {
  kNone = 0,    // no stop shown
  kMore = 1,    // the MORE prompt with Redisplay
  kAnyKey = 2,  // "Press [Any Key]"
};

// The pager: whether a file display is paging, which stop it shows, and the
// caller's answers at the stops. Only the file display and MoreCheck change
// it, through these operations.
struct PagerState {
  bool MorePaging = false;   // a file is being displayed with stops
  MoreStyleKind MoreStyle = MoreStyleKind::kNone;
  bool MoreStop = false;     // N: the display ends
  bool MoreNonStop = false;  // C (or a page length of 0): no more stops
  bool MoreRedisplay = false;  // R: the display starts again

  // A file display begins: stops on, no answer yet.
  void BeginDisplay() {
    MoreStop = false;
    MorePaging = true;
    MoreNonStop = false;
  }
  // The display has ended: no stops and no answer left over.
  void EndDisplay() {
    MorePaging = false;
    MoreStop = false;
    MoreStyle = MoreStyleKind::kNone;
    MoreRedisplay = false;
  }
  // No stops from here on (the session is ending, or a chat runs); returns
  // the earlier setting for Resume.
  bool Suspend() {
    const bool was = MorePaging;
    MorePaging = false;
    return was;
  }
  void Resume(bool paging) { MorePaging = paging; }
  // The caller's answer at a MORE stop.
  void Answer(char key) {
    if (key == 'N') {
      MoreStop = true;
      MoreNonStop = false;
    } else if (key == 'C') {
      MoreNonStop = true;
    } else if (key == 'R') {
      MoreRedisplay = true;
    }
  }
  // True once after an R answer.
  bool TakeRedisplay() {
    const bool was = MoreRedisplay;
    MoreRedisplay = false;
    return was;
  }
};

// The time warning's progress.
enum class TimeWarningState : std::int16_t { kNotArmed = 0, kArmed = 1, kGiven = 2 };

struct SessionState {
  std::int16_t CommPort = 0;
  std::int16_t NodeNumber = 0;
  bool ScreenDisplay = false;
  bool PrinterOn = false;
  bool PageBell = false;
  bool CallerAlarm = false;
  std::int16_t SecurityLevel = 0;
  std::int16_t MinutesAllowed = 0;
  bool GraphicsMode = false;  // the caller has ANSI: test it through HasAnsi()
  std::int16_t PageLength = 0;
  bool ExpertMode = false;
  bool LocalOnly = false;
  std::int16_t LinesShown = 0;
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
  std::string DropFilePath;  // the drop file read, as a Linux path
  bool Door32 = false;       // it was DOOR32.SYS (no BBS directory, no USERS.DAT)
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
  TimeWarningState TimeWarning = TimeWarningState::kNotArmed;
  PagerState Pager;
  bool StatusClockOn = false;
  bool ChatActive = false;
  std::int32_t UserRecordNumber = 0;
  std::int64_t LastKeyTime = 0;
  std::string WarnText;
  std::string ClearScreenCode;
  std::string StartClock;
  std::string ClockText;
  std::string ExpiredText;

  // Colour and cursor sequences go to this caller.
  bool HasAnsi() const { return GraphicsMode; }
};

extern SessionState Session;

}  // namespace kit
