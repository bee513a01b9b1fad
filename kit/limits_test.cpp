/*
 * Drives the clock, the time limit, the credit periods and the endings on a fake clock and a fake
 * serial line, and checks what the caller received, how much fake time passed and how the port was
 * left. Endings throw SessionEnded, so flows run inside kittest::Ends, which turns the throw into
 * true and sends a dropped line through CarrierLost; the last group runs bodies through RunSession
 * and checks its exit status. The fixture starts a local session, so tests with a caller call
 * Remote first. Line() empties the log it returns, so a check sees only what went out since the
 * one before.
 */
#include "kit/limits.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "kit/doorlog.h"
#include "kit/kit_testing.h"
#include "kit/sysop.h"

namespace {

using namespace device;
using namespace kit;

using kittest::KitTest;

class LimitsTest : public KitTest {
 protected:
  // The fake clock moved to seconds after the session began.
  static void At(std::int64_t seconds) {
    // The step is the target less the time already run, so targets count from the start of the
    // test: after At(270), At(271) moves one second.
    fake::AdvanceMs(seconds * 1000 - Elapsed());
  }
};

// ---------------------------------------------------------------- clock

TEST_F(LimitsTest, ReadClockCountsSecondsSince1970) {
  // The 1 March rows fall just after the day a leap-year rule adds or leaves out, so a wrong rule
  // is off by 86400 seconds.
  const struct {
    platform::DateTime when;
    std::int64_t seconds;
  } rows[] = {
      {{1980, 1, 1, 0, 0, 0}, 315532800},
      {{1995, 7, 4, 12, 30, 15}, 804861015},
      {{2000, 3, 1, 0, 0, 0}, 951868800},
      {{2038, 1, 19, 3, 14, 8}, 2147483648LL},  // one past the 32-bit end
      {{2100, 3, 1, 0, 0, 0}, 4107542400LL},    // 2100 is no leap year
      {{2400, 3, 1, 0, 0, 0}, 13574649600LL},   // 2400 is one
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.seconds);
    fake::SetClock(row.when);
    EXPECT_EQ(ReadClock(), row.seconds);
  }
}

TEST_F(LimitsTest, ClockDifferencesAcrossMidnightAndYears) {
  // From 23:59 to 00:01 is 120 seconds whatever date changes in between; the row of February 2028
  // also crosses the 29th, which adds a full day.
  const struct {
    platform::DateTime from, to;
    std::int64_t seconds;
  } rows[] = {
      {{2026, 5, 1, 23, 59, 0}, {2026, 5, 2, 0, 1, 0}, 120},
      {{2026, 12, 31, 23, 59, 0}, {2027, 1, 1, 0, 1, 0}, 120},
      {{2027, 12, 31, 23, 59, 0}, {2028, 1, 1, 0, 1, 0}, 120},
      {{2028, 2, 28, 23, 59, 0}, {2028, 3, 1, 0, 1, 0}, 86400 + 120},
      {{2038, 1, 19, 3, 14, 0}, {2038, 1, 19, 3, 15, 0}, 60},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.seconds);
    fake::SetClock(row.from);
    const std::int64_t start = ReadClock();
    fake::SetClock(row.to);
    EXPECT_EQ(ReadClock() - start, row.seconds);
  }
}

TEST_F(LimitsTest, TimeOfDayText) {
  fake::SetClock({2026, 3, 4, 7, 5, 9});
  EXPECT_EQ(TimeOfDay(), "07:05:09");
}

TEST_F(LimitsTest, WaitSecondsEndsWhenTheSecondsCountHasMoved) {
  fake::AdvanceMs(900);  // 12:00:00.9
  // The seconds count moves 100 ms from here, so a wait of 1 ends after a tenth of a second, plus
  // at most one 50 ms sleep.
  WaitSeconds(1);
  EXPECT_GE(Elapsed(), 1000);
  EXPECT_LE(Elapsed(), 1050);
  const std::int64_t before = Elapsed();
  WaitSeconds(0);
  WaitSeconds(-3);
  EXPECT_EQ(Elapsed(), before);
  WaitSeconds(5);
  EXPECT_GE(Elapsed() - before, 4000);
  EXPECT_LE(Elapsed() - before, 5050);
}

TEST_F(LimitsTest, WaitSecondsReadsNoKeys) {
  Remote();
  fake::CallerSends("x");
  WaitSeconds(2);
  // The byte that came in before the pause is still queued after it, and GetKey returns it in
  // upper case.
  EXPECT_EQ(GetKey(), 'X');
}

// ---------------------------------------------------------------- time limit

TEST_F(LimitsTest, TenMinutesWithACaller) {
  Remote();
  Session.MinutesAllowed = 10;
  CheckTimeLeft();
  EXPECT_EQ(Session.MinutesLeft, 10);
  EXPECT_EQ(Session.TimeWarning, TimeWarningState::kArmed);
  // 10 - 270/60 = 5.5 goes to the even neighbour 6, still above the warning limit of 5; one second
  // later 5.48 rounds to 5 and warns.
  At(270);
  CheckTimeLeft();
  EXPECT_EQ(Session.MinutesLeft, 6) << "5.5 rounds to 6";
  EXPECT_EQ(Line(), "");
  At(271);
  CheckTimeLeft();
  EXPECT_EQ(Session.MinutesLeft, 5);
  EXPECT_EQ(Session.TimeWarning, TimeWarningState::kGiven);
  EXPECT_EQ(Line(), "\r\nYou have less than 5 minutes left!\r\n\r\n");
  At(400);
  CheckTimeLeft();
  EXPECT_EQ(Line(), "") << "the warning comes once";
  // 10 - 569/60 = 0.52 rounds to 1 and keeps the session alive; at 570 seconds the 0.5 left goes
  // to the even 0, so time ends half a minute before the full ten.
  At(569);
  CheckTimeLeft();
  EXPECT_EQ(Session.MinutesLeft, 1);
  At(570);
  EXPECT_TRUE(kittest::Ends([] { CheckTimeLeft(); }));
  EXPECT_EQ(Session.MinutesLeft, 0) << "0.5 rounds to 0";
  const std::string out = Line();
  EXPECT_EQ(out.rfind("\r\n\r\nYour time has expired...\r\n", 0), 0u) << out;
  EXPECT_NE(out.find("Thanks for visiting Velm In History!"), std::string::npos);
}

TEST_F(LimitsTest, ExpiryInGraphicsIsRedThenYellow) {
  Remote(1);
  Session.MinutesAllowed = 1;
  // 1 - 90/60 = -0.5 rounds to zero, so this first check ends the session. Expiry is tested before
  // the warning and leaves by a throw, so no warning goes out; the last colour, white, comes from
  // LeaveDoor.
  At(90);
  EXPECT_TRUE(kittest::Ends([] { CheckTimeLeft(); }));
  EXPECT_EQ(Line().rfind("\x1b[0;1;31m\r\n\r\nYour time has expired...\r\n\x1b[0;1;33m\x1b[0;1;37m", 0),
            0u);
}

TEST_F(LimitsTest, LocalSessionNeverWarnsButStillEnds) {
  Session.MinutesAllowed = 10;
  // The warning is armed only while LocalOnly is off, so passing the 5-minute mark at 271 seconds
  // shows nothing; the limit itself does not look at that flag.
  for (int s : {0, 271, 400, 569}) {
    At(s);
    CheckTimeLeft();
  }
  EXPECT_EQ(Session.TimeWarning, TimeWarningState::kNotArmed);
  EXPECT_EQ(kittest::ScreenRow(1), std::string(80, ' ')) << "nothing shown locally either";
  At(570);
  EXPECT_TRUE(kittest::Ends([] { CheckTimeLeft(); }));
}

TEST_F(LimitsTest, NoSecondWarningAfterAddedTime) {
  Remote();
  Session.MinutesAllowed = 10;
  At(300);
  CheckTimeLeft();
  EXPECT_NE(Line().find("less than 5 minutes"), std::string::npos);
  // 5 + 10 - 5 gives ten minutes again, but the state stays kGiven, so falling back to 5 at 600
  // seconds cannot warn anew.
  Session.TimeAdjust = 5;  // the sysop's Up key
  CheckTimeLeft();
  EXPECT_EQ(Session.MinutesLeft, 10);
  At(600);
  CheckTimeLeft();
  EXPECT_EQ(Session.MinutesLeft, 5);
  EXPECT_EQ(Line(), "");
}

TEST_F(LimitsTest, NoTimeCheckDuringAChat) {
  Remote();
  Session.MinutesAllowed = 1;
  Session.ChatActive = 1;
  At(600);
  // With ChatActive set the check returns before it computes anything, so being nine minutes over
  // the limit neither ends the session nor arms the warning.
  EXPECT_FALSE(kittest::Ends([] { CheckTimeLeft(); }));
  EXPECT_EQ(Session.TimeWarning, TimeWarningState::kNotArmed);
}

TEST_F(LimitsTest, ChatMinutesAreCredited) {
  Remote();
  Session.MinutesAllowed = 2;
  // The chat lasts three and a half minutes; without the credit the caller's
  // two minutes would be gone.
  kittest::KeysAt(210000, "\x1b");
  EXPECT_FALSE(kittest::Ends([] { DoChat(); }));
  EXPECT_EQ(Session.TimeAdjust, 4) << "3.5 minutes round to 4";
  // 4 + 2 - 3.5 = 2.5, which rounds to the even 2.
  EXPECT_EQ(Session.MinutesLeft, 2);
}

TEST_F(LimitsTest, TimeCreditRoundsTheSumHalfToEven) {
  Remote();
  Session.TimeAdjust = 1;
  TimeCredit(Credit::kBegin);
  // The half minute is added to the old adjustment before rounding; rounded alone, 0.5 would
  // become 0 and the sum would stay 1.
  At(30);
  TimeCredit(Credit::kEnd);
  EXPECT_EQ(Session.TimeAdjust, 2) << "1.5 rounds to 2";
  TimeCredit(Credit::kBegin);
  At(60);
  TimeCredit(Credit::kEnd);
  EXPECT_EQ(Session.TimeAdjust, 2) << "2.5 rounds to 2";
}

TEST_F(LimitsTest, TimeCreditEndWithoutABeginningCreditsNothing) {
  Remote();
  At(600);
  TimeCredit(Credit::kEnd);
  EXPECT_EQ(Session.TimeAdjust, 0);
}

// ---------------------------------------------------------------- endings

TEST_F(LimitsTest, LeaveDoorShowsTheExitLineAndKeepsDtr) {
  Remote(1);
  EXPECT_TRUE(kittest::Ends([] { LeaveDoor(); }));
  EXPECT_EQ(Line(), "\x1b[0;1;37m\r\n\r\nThanks for visiting Velm In History!\r\n");
  EXPECT_GE(Elapsed(), 950);
  EXPECT_FALSE(fake::LineIsOpen());
  // Dropping DTR makes a modem hang up, so the port must close with the signal still raised.
  EXPECT_TRUE(fake::Dtr());
  EXPECT_TRUE(fake::Rts());
}

TEST_F(LimitsTest, LocalEndingsNeverTouchThePort) {
  // A port that was opened by someone else while the session is local.
  ASSERT_EQ(PortOpen(0, 2400, 0, 0), 0);
  // LocalOnly is still set by the fixture, and these endings close the port only when it is off.
  EXPECT_TRUE(kittest::Ends([] { LeaveDoor(); }));
  EXPECT_TRUE(fake::LineIsOpen());
  EXPECT_TRUE(kittest::Ends([] { CloseAndExit(); }));
  EXPECT_TRUE(fake::LineIsOpen());
  EXPECT_TRUE(kittest::Ends([] { FatalErrorExit(5); }));
  EXPECT_TRUE(fake::LineIsOpen());
}

TEST_F(LimitsTest, CloseAndExitIsQuiet) {
  Remote(1);
  const int handle = platform::FileOpen("X.TXT", platform::kOpenCreate);
  ASSERT_GT(handle, 0);
  EXPECT_TRUE(kittest::Ends([] { CloseAndExit(); }));
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(Elapsed(), 0);
  EXPECT_FALSE(fake::LineIsOpen());
  EXPECT_TRUE(fake::Dtr());
  EXPECT_LT(platform::FileWrite(handle, "x", 1), 0) << "files are closed";
}

TEST_F(LimitsTest, FatalLineAndPause) {
  Remote();
  EXPECT_TRUE(kittest::Ends([] { FatalErrorExit(62); }));
  // Numbers from zero up get an extra space where a minus sign would stand, hence two spaces here
  // and one before -1.
  EXPECT_EQ(Line(), "\r\n\r\nFatal Program Error.  Error Number =  62\r\n\r\n");
  EXPECT_GE(Elapsed(), 4000);
  EXPECT_LE(Elapsed(), 5050);
  EXPECT_FALSE(fake::LineIsOpen());
  EXPECT_TRUE(fake::Dtr());
}

TEST_F(LimitsTest, FatalLineOfANegativeNumber) {
  Remote();
  EXPECT_TRUE(kittest::Ends([] { FatalErrorExit(-1); }));
  EXPECT_EQ(Line(), "\r\n\r\nFatal Program Error.  Error Number = -1\r\n\r\n");
}

TEST_F(LimitsTest, FatalEndingSurvivesACarrierLoss) {
  Remote();
  kittest::HangUpAt(1000);
  // The hang-up strikes in the five-second pause: the wait throws LineDropped, FatalErrorExit
  // closes the files and rethrows it, and Ends passes it to CarrierLost.
  EXPECT_TRUE(kittest::Ends([] { FatalErrorExit(62); }));
  EXPECT_LT(Elapsed(), 1500) << "the hang-up ended the pause";
  EXPECT_FALSE(fake::LineIsOpen());
  EXPECT_EQ(Session.LocalOnly, 1);
  bool lost = false;
  for (int row = 1; row <= 23; ++row) lost = lost || kittest::ScreenRow(row).find("Lost Carrier!") == 0;
  EXPECT_TRUE(lost);
}

TEST_F(LimitsTest, FatalEndingWithTheLineAlreadyGone) {
  Remote();
  fake::SetCarrier(false);
  EXPECT_TRUE(kittest::Ends([] { FatalErrorExit(57); }));
  // Remote cleared this flag and CarrierLost sets it, so the value shows which ending ran.
  EXPECT_EQ(Session.LocalOnly, 1);
}

// ---------------------------------------------------------------- RunSession

void FailsWith62(const std::string&) { RaiseError(62); }
void RunsOutOfMemory(const std::string&) { throw std::bad_alloc(); }
void ThrowsSomethingElse(const std::string&) { throw std::logic_error("x"); }
void EndsWithLeaveDoor(const std::string&) { LeaveDoor(); }
// The bodies are plain function pointers and cannot capture, so the command line comes back
// through this variable.
std::string seen_command_line;
void JustReturns(const std::string& line) { seen_command_line = line; }

TEST_F(LimitsTest, RunSessionTurnsFailuresIntoTheFatalEnding) {
  const struct {
    const char* name;
    void (*body)(const std::string&);
    std::string shown;
    int status;
  } rows[] = {
      {"run-time error", FailsWith62, "Fatal Program Error.  Error Number =  62", kExitFatal},
      {"out of memory", RunsOutOfMemory, "Fatal Program Error.  Error Number =  7", kExitFatal},
      {"internal error", ThrowsSomethingElse, "Fatal Program Error.  Error Number =  51", kExitFatal},
      {"an ending", EndsWithLeaveDoor, "Thanks for visiting Velm In History!", kExitNormal},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row ends its session, so the next needs a new one; Fresh must come before Remote
    // because it makes the session local again.
    Fresh();
    Remote();
    EXPECT_EQ(RunSession(row.body, "cmd"), row.status);
    EXPECT_NE(Line().find(row.shown), std::string::npos);
    EXPECT_NE(fake::Farewell().find(row.shown), std::string::npos) << "left on the sysop's screen";
    EXPECT_FALSE(fake::LineIsOpen());
    EXPECT_TRUE(fake::Dtr());
  }
}

void WaitsForKeys(const std::string&) {
  // The loop has no exit of its own: only an exception out of IdleWait, here for the lost carrier,
  // leaves it.
  for (;;) IdleWait(100);
}
void SendsAfterTheHangUp(const std::string&) {
  fake::SetCarrier(false);
  PortSendText("never sent");
}

TEST_F(LimitsTest, RunSessionEndsADroppedLineWithLostCarrier) {
  const struct {
    const char* name;
    void (*body)(const std::string&);
  } rows[] = {
      {"hang-up while waiting", WaitsForKeys},
      {"hang-up before a send", SendsAfterTheHangUp},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    Remote();
    // This matters to the waiting body; the other drops the carrier itself before any fake time
    // passes.
    kittest::HangUpAt(300);
    EXPECT_EQ(RunSession(row.body, ""), 0);
    EXPECT_EQ(Line(), "");
    EXPECT_FALSE(fake::LineIsOpen());
    EXPECT_TRUE(fake::Dtr());
    EXPECT_EQ(Session.LocalOnly, 1);
    EXPECT_NE(fake::Farewell().find("Lost Carrier!"), std::string::npos) << fake::Farewell();
    EXPECT_LT(Elapsed(), 500);
  }
}

TEST_F(LimitsTest, RunSessionBodyThatReturnsStillLeavesInOrder) {
  Remote();
  EXPECT_EQ(RunSession(JustReturns, "/A"), 0);
  EXPECT_EQ(seen_command_line, "/A");
  // The body threw no ending, so closing the port here is the work of RunSession.
  EXPECT_FALSE(fake::LineIsOpen());
  EXPECT_TRUE(fake::Dtr());
}

}  // namespace
