#include "kit/showfile.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "device/console.h"
#include "device/keys.h"
#include "device/serial.h"
#include "kit/doorcore.h"
#include "kit/errors.h"
#include "kit/session.h"
#include "kit/sysop.h"
#include "kit/userrec.h"
#include "platform/platform.h"

namespace kit {

namespace {

constexpr int kBlockSize = 1024;
constexpr std::string_view kClearScreen = "\x1b[2J";

// Keeps the file closed on every way out, endings included.
struct OpenFile {
  int handle;
  ~OpenFile() {
    if (handle >= 0) platform::FileClose(handle);
  }
};

bool EndsDisplay(std::int16_t key) { return key == device::kKeyCtrlK || key == device::kKeyCtrlX; }

// The display's own key check between pieces. True when the key read ends
// the display (Ctrl-K or Ctrl-X).
bool KeyEndsDisplay() {
  if (device::PeekKey() != 0) {
    const std::int16_t key = device::ReadKey();
    if (Session.MoreNonStop == 1 && !EndsDisplay(key)) return false;
    if (!(Session.LocalOnly == 0 && device::PortRxEmpty() == 0)) return EndsDisplay(key);
  } else if (!(Session.LocalOnly == 0 && device::PortRxEmpty() == 0)) {
    return false;
  }
  // A waiting caller byte counts in place of the local key.
  return EndsDisplay(device::PortGetByte());
}

// Shows the open file from its start, page by page, and closes it.
void ShowOpenFile(int handle) {
  const std::int16_t local_at_start = Session.LocalOnly;
  OpenFile file{handle};
  const std::int64_t length = platform::FileSize(handle);
  if (length < 0) RaiseError(static_cast<int>(-length));
  const std::int64_t blocks = (length + kBlockSize - 1) / kBlockSize;
  const int last_block_bytes =
      static_cast<int>(length - (blocks > 0 ? (blocks - 1) * kBlockSize : 0));

  SendAnsi("\x1b[0;1;33m");
  bool first_piece_seen = false;
  Session.MoreStop = 0;
  Session.MorePaging = 1;
  Session.MoreNonStop = 0;
  Session.LinesShown = 0;
  device::ShowCursor(0);

  char block[kBlockSize];
  std::string piece;
  bool ended = false;
  for (std::int64_t b = 1; b <= blocks && !ended; ++b) {
    if (Session.MoreStop == 1) break;
    const int valid = b == blocks ? last_block_bytes : kBlockSize;
    // Blocks are read in order; only a redisplay goes back to the first.
    if (b == 1 && platform::FileSeek(handle, 0) != 0) RaiseError(kErrDeviceIo);
    const int got = platform::FileRead(handle, block, valid);
    if (got < 0) RaiseError(-got);
    if (got < valid) RaiseError(kErrInputPastEnd);

    int p = 0;
    while (p < valid && Session.MoreStop == 0) {
      const void* lf = std::memchr(block + p, '\n', static_cast<std::size_t>(valid - p));
      const int end = lf ? static_cast<int>(static_cast<const char*>(lf) - block) + 1 : valid;
      piece.assign(block + p, static_cast<std::size_t>(end - p));
      p = end;

      std::size_t clear_at = std::string::npos;
      if (!first_piece_seen) {
        first_piece_seen = true;
        clear_at = piece.find(kClearScreen);
        if (piece[0] == '{') {
          piece[0] = '\0';
          Session.MorePaging = 0;
        } else if (piece[0] == '@') {
          piece[0] = '\0';
          Session.MoreStyle = 2;
        } else {
          Session.MoreStyle = 1;
        }
      }

      if (Session.LocalOnly == 0) device::PortSendText(piece);
      if (clear_at != std::string::npos) {
        // The caller's screen is cleared by the sequence itself; locally
        // only the session window is cleared, so the status lines stay.
        std::fill_n(piece.begin() + static_cast<std::ptrdiff_t>(clear_at), kClearScreen.size(), '\0');
        device::ClearWindow();
      }
      Session.LocalOnly = 1;
      device::SendText(piece);
      Session.LocalOnly = local_at_start;

      if (piece.back() == '\n') MoreCheck();

      if (Session.MoreRedisplay == 1) {
        Session.MoreRedisplay = 0;
        b = 0;  // the loop's increment starts again at block 1
        break;
      }

      if (Session.MoreStyle != 2 && device::PeekInput() != 0 && KeyEndsDisplay()) {
        Session.LinesShown = 0;
        NewLines(1);
        ended = true;
        break;
      }
    }
  }

  platform::FileClose(handle);
  file.handle = -1;
  Session.MorePaging = 0;
  Session.MoreStop = 0;
  ShowStatus(0);
  device::ShowCursor(1);
  Session.MoreStyle = 0;
  Session.MoreRedisplay = 0;
  NewLines(1);
}

}  // namespace

void ShowFile(const std::string& name) {
  std::string chosen = name;
  if (Session.GraphicsMode == 1 && Access(name + "G") == 0) chosen = name + "G";
  if (Access(chosen) != 0) return;

  NewLines(1);
  UpdateClock();

  const int handle = platform::FileOpen(chosen, platform::kOpenRead);
  if (handle < 0) RaiseError(-handle);
  ShowOpenFile(handle);
}

void ShowFile(int handle) {
  OpenFile file{handle};  // closed also when an ending strikes before the display
  NewLines(1);
  UpdateClock();
  file.handle = -1;
  ShowOpenFile(handle);
}

}  // namespace kit
