// Shared fixture of the kit's unit tests: the fake machine reset, a fresh
// session record, a scratch directory as the working directory, events
// scripted at fake times, and the caller's line collected as it goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "device/console.h"
#include "device/console_state.h"
#include "device/idle.h"
#include "device/serial.h"
#include "kit/doorcore.h"
#include "kit/doorlog.h"
#include "kit/errors.h"
#include "kit/limits.h"
#include "kit/session.h"
#include "kit/sysop.h"
#include "platform/fake.h"

namespace kittest {

using namespace device;
using namespace kit;

// Terminal byte sequences of the sysop's keys.
inline constexpr const char* kF5 = "\x1b[15~";
inline constexpr const char* kF8 = "\x1b[19~";
inline constexpr const char* kF10 = "\x1b[21~";
inline constexpr const char* kCtrlF10 = "\x1b[21;5~";
inline constexpr const char* kHome = "\x1b[H";
inline constexpr const char* kEnd = "\x1b[F";
inline constexpr const char* kPgDn = "\x1b[6~";
inline constexpr const char* kPgUp = "\x1b[5~";
inline constexpr const char* kUp = "\x1b[A";
inline constexpr const char* kDown = "\x1b[B";
inline constexpr const char* kF1 = "\x1bOP";

// Every sysop key's sequence, as a caller might send them.
inline const std::string kAllSysopSequences = std::string(kF5) + kF8 + kF10 + kHome + kEnd +
                                              kPgDn + kUp + kDown + kCtrlF10;

struct Event {
  std::int64_t at_ms;
  enum Kind { kKeys, kCaller, kHangUp, kTerminate } kind;
  std::string bytes;
  bool done = false;
};

inline std::vector<Event>& Events() {
  static std::vector<Event> events;
  return events;
}

// Everything sent to the caller so far, with the fake time it went out.
struct Sent {
  std::int64_t at_ms;
  std::string bytes;
};
inline std::vector<Sent>& LineLog() {
  static std::vector<Sent> log;
  return log;
}

inline void Collect(std::int64_t now_ms) {
  std::string out = fake::TakeLineOutput();
  if (!out.empty()) LineLog().push_back({now_ms, out});
}

inline void Hook(std::int64_t now_ms) {
  Collect(now_ms);
  for (Event& e : Events()) {
    if (e.done || now_ms < e.at_ms) continue;
    e.done = true;
    switch (e.kind) {
      case Event::kKeys: fake::TypeKeys(e.bytes); break;
      case Event::kCaller: fake::CallerSends(e.bytes); break;
      case Event::kHangUp: fake::SetCarrier(false); break;
      case Event::kTerminate: fake::RequestEnd(); break;
    }
  }
}

// Keys the sysop types, or bytes the caller sends, once the fake clock
// has run at_ms milliseconds.
inline void KeysAt(std::int64_t at_ms, std::string bytes) {
  Events().push_back({at_ms, Event::kKeys, std::move(bytes)});
}
inline void CallerAt(std::int64_t at_ms, std::string bytes) {
  Events().push_back({at_ms, Event::kCaller, std::move(bytes)});
}
inline void HangUpAt(std::int64_t at_ms) { Events().push_back({at_ms, Event::kHangUp, {}}); }

// The fake time (ms since the test began) when text first went to the
// caller; -1 when it never did.
inline std::int64_t FirstSentMs(const std::string& text) {
  Collect(platform::MonotonicMs());
  std::string all;
  for (const Sent& s : LineLog()) {
    all += s.bytes;
    if (all.find(text) != std::string::npos) return s.at_ms;
  }
  return -1;
}

// The row (1-based) of the local screen as it stands.
inline std::string ScreenRow(int row) { return RowText(LocalScreen(), row - 1); }
// Columns first..last (1-based, inclusive) of a screen row.
inline std::string Columns(int row, int first, int last) {
  return ScreenRow(row).substr(static_cast<std::size_t>(first - 1),
                               static_cast<std::size_t>(last - first + 1));
}

// Runs a flow; true when it ended the session. A line that drops in it
// ends it the way RunSession does, through CarrierLost.
template <class Flow>
bool Ends(Flow flow) {
  try {
    try {
      flow();
    } catch (const LineDropped&) {
      CarrierLost();
    }
  } catch (const SessionEnded& e) {
    EXPECT_EQ(e.exit_code, 0);
    return true;
  }
  return false;
}

// The run-time error a flow raised, 0 when none.
template <class Flow>
int ErrorOf(Flow flow) {
  try {
    flow();
  } catch (const RunTimeError& e) {
    return e.number();
  }
  return 0;
}

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    PortClose();
    PortFlush();
    ResetConsole();
    ResetDoorCore();
    StartSysopConsole();
    ResetDoorLog();
    Session = SessionState{};
    Events().clear();
    LineLog().clear();
    fake::SetIdleHook(Hook);
    fake::SetAttached(true);
    Session.CrLf = "\r\n";
    Session.ExpiredText = "\r\n\r\nYour time has expired...\r\n";
    Session.WarnText = "\r\nYou have less than 5 minutes left!\r\n\r\n";
    Session.ClearScreenCode = "\x1b[2J";
    Session.MinutesAllowed = 60;
    Session.LocalOnly = 1;
    AttachLocalFlag(Session.LocalOnly);
    Session.SessionStart = ReadClock();
    Session.LastClock = Session.SessionStart;
    Session.LastKeyTime = Session.SessionStart;
    static int serial = 0;
    std::random_device rd;
    scratch_ = std::filesystem::temp_directory_path() /
               ("velm-kit-" + std::to_string(rd()) + "-" + std::to_string(++serial));
    std::filesystem::create_directories(scratch_);
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(scratch_);
  }

  void TearDown() override {
    fake::SetIdleHook(nullptr);
    platform::CloseAllFiles();
    std::filesystem::current_path(home_);
    std::error_code ec;
    std::filesystem::remove_all(scratch_, ec);
  }

  // A fresh start inside a table test, for the next row.
  void Fresh() {
    TearDown();
    SetUp();
  }

  // A caller on the line (COM1), with or without ANSI graphics.
  void Remote(std::int16_t graphics = 0) {
    ASSERT_EQ(PortOpen(0, 2400, 0, 0), 0);
    Session.LocalOnly = 0;
    Session.GraphicsMode = graphics;
  }

  // Everything sent to the caller since the last call.
  std::string Line() {
    Collect(platform::MonotonicMs());
    std::string all;
    for (const Sent& s : LineLog()) all += s.bytes;
    LineLog().clear();
    return all;
  }

  // Milliseconds the fake clock has run since the test began.
  static std::int64_t Elapsed() { return platform::MonotonicMs(); }

  static void WriteFile(const std::string& name, const std::string& bytes) {
    std::filesystem::path p(name);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  std::filesystem::path scratch_;
  std::filesystem::path home_;
};

}  // namespace kittest
