// File display (ShowFile) of a random file to a caller on the fake line,
// the caller answering the page stops with keys from the input and
// hanging up when they run out. The display must end (by itself, or by the
// hang-up) within a bounded number of waits; it raises no run-time error;
// what reaches the caller begins with the frame and the file's first line
// and holds all the file's bytes in order (a leading "{" or "@" sent as
// NUL) unless a key stopped the display early or the caller left, and
// without page stops ("{") is exactly the frame and the file; the
// sysop's terminal gets well-formed UTF-8; the local cursor stays on the
// grid.
//
// Input: a byte of choices, a byte giving the number of caller keys, the
// keys, then the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/console.h"
#include "device/console_state.h"
#include "device/keys.h"
#include "device/serial.h"
#include "fuzz/fuzzing.h"
#include "kit/errors.h"
#include "kit/limits.h"
#include "kit/session.h"
#include "kit/showfile.h"
#include "platform/fake.h"

using namespace device;
using namespace kit;

namespace {

constexpr int kMostWaits = 20000;

std::string g_keys;
std::size_t g_next_key = 0;
int g_waits = 0;

// Each wait hands over the caller's next key; with none left, the caller
// hangs up.
void CallerAnswers(std::int64_t) {
  ++g_waits;
  FUZZ_CHECK(g_waits <= kMostWaits, "the display is still waiting after the caller hung up");
  if (g_next_key < g_keys.size()) {
    fake::CallerSends(g_keys.substr(g_next_key++, 1));
  } else {
    fake::SetCarrier(false);
  }
}

bool IsSubsequence(const std::string& needle, const std::string& haystack) {
  std::size_t at = 0;
  for (const char c : needle) {
    at = haystack.find(c, at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                                                        : 0;
    if (length == 0 || i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// What the caller gets of the file's text: a bare LF goes out as CR LF.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// Keys that stop a display before its end: N at a MORE prompt, Ctrl-K or
// Ctrl-X during the output or at an any-key prompt.
bool StopsEarly(const std::string& keys) {
  for (const char c : keys) {
    if (c == 'N' || c == 'n' || c == kKeyCtrlK || c == kKeyCtrlX) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::ResetKit();
  fuzzing::Input in(data, size);
  const std::uint8_t choices = in.Byte();
  g_keys = in.Bytes(in.Byte() % 32);
  g_next_key = 0;
  g_waits = 0;
  const std::string file = in.Rest();

  const std::string name = fuzzing::ScratchDirectory() + "/SHOW";
  fuzzing::EmptyScratchDirectory();
  fuzzing::WriteFile(name, file);
  Session.CrLf = "\r\n";
  Session.ClearScreenCode = "\x1b[2J";
  Session.MinutesAllowed = 60;
  Session.SessionStart = ReadClock();
  Session.LastKeyTime = Session.SessionStart;
  Session.GraphicsMode = (choices & 1) != 0;
  Session.PageLength = static_cast<std::int16_t>(choices >> 2 & 15);
  Session.LocalOnly = false;
  fake::SetAttached((choices & 2) != 0);
  fake::SetIdleHook(CallerAnswers);
  FUZZ_CHECK(PortOpen(0, 2400, 0, 0) == 0, "COM1 does not open");

  bool ended = false;
  try {
    ShowFile(name);
  } catch (const LineDropped&) {
    ended = true;
  } catch (const SessionEnded&) {
    ended = true;
  } catch (const RunTimeError& e) {
    fuzzing::Fail("run-time error " + std::to_string(e.number()) + " displaying a file of " +
                  std::to_string(file.size()) + " bytes");
  }
  fake::SetIdleHook(nullptr);
  const std::string out = fake::TakeLineOutput();

  std::string sent = file;
  if (!sent.empty() && (sent[0] == '{' || sent[0] == '@')) sent[0] = '\0';
  // The frame, then the first line whole: no key is read before it.
  const std::string frame = "\r\n" + std::string(Session.GraphicsMode ? "\x1b[0;1;33m" : "");
  const std::size_t block = std::min<std::size_t>(sent.size(), 1024);
  const std::size_t lf = sent.find('\n');
  const std::string first = WithCrLf(sent.substr(0, lf < block ? lf + 1 : block));
  FUZZ_CHECK(out.compare(0, frame.size() + first.size(), frame + first) == 0,
             "the display does not begin with the frame and the first line: " + fuzzing::Printable(out));
  if (!ended && !StopsEarly(g_keys)) {
    FUZZ_CHECK(IsSubsequence(WithCrLf(sent), out),
               "the caller did not get all the file's bytes in order: " + fuzzing::Printable(out));
  }
  if (!file.empty() && file[0] == '{' && !ended) {
    FUZZ_CHECK(out == frame + WithCrLf(sent) + "\r\n",
               "without page stops the caller got " + fuzzing::Printable(out));
  }
  const TextScreen& local = LocalScreen();
  FUZZ_CHECK(local.row >= 0 && local.row < kScreenRows && local.column >= 0 && local.column < kScreenColumns,
             "the local cursor is off the grid");
  ConsoleRefresh();
  FUZZ_CHECK(ValidUtf8(fake::TakeConsoleOutput()), "the sysop's terminal got malformed UTF-8");
  PortClose();
  return 0;
}
