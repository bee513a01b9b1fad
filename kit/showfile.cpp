#include "kit/showfile.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "device/console.h"
#include "device/keys.h"
#include "device/serial.h"
#include "kit/colours.h"
#include "kit/doorcore.h"
#include "kit/doorlog.h"
#include "kit/errors.h"
#include "kit/kit_internal.h"
#include "kit/session.h"
#include "kit/sysop.h"
#include "kit/userrec.h"
#include "platform/platform.h"

namespace kit {

namespace {

constexpr int kBlockSize = 1024;
constexpr int kBlocksPerRead = 64;
constexpr std::string_view kClearScreen = "\x1b[2J";

// Keeps the file closed on every way out, endings included.
struct OpenFile {
  int handle;
  ~OpenFile() {
    if (handle >= 0) platform::FileClose(handle);
  }
};

// False: every piece goes out alone (the reference the tests compare with).
bool line_runs = true;

// Appends the piece of block [p, valid) up to and with its first LF, and
// returns where the next begins. A line end written on Linux (a bare LF)
// goes out as CR LF, to the caller and locally; a CR cut off by the block
// boundary counts.
int TakePiece(const char* block, int p, int valid, std::string& out, bool& after_cr) {
  const void* lf = std::memchr(block + p, '\n', static_cast<std::size_t>(valid - p));
  const int end = lf ? static_cast<int>(static_cast<const char*>(lf) - block) + 1 : valid;
  const std::size_t start = out.size();
  out.append(block + p, static_cast<std::size_t>(end - p));
  const std::size_t size = out.size() - start;
  if (out.back() == '\n' && (size > 1 ? out[out.size() - 2] != '\r' : !after_cr)) {
    out.insert(out.size() - 1, 1, '\r');
  }
  after_cr = out.back() == '\r';
  return end;
}

bool CallerByteWaits() { return !Session.LocalOnly && device::PortRxEmpty() == 0; }

bool EndsDisplay(std::int16_t key) { return key == device::kKeyCtrlK || key == device::kKeyCtrlX; }

// The display's own key check between pieces. True when the key read ends
// the display (Ctrl-K or Ctrl-X).
bool KeyEndsDisplay() {
  if (device::PeekKey() != 0) {
    const std::int16_t key = device::ReadKey();
    if (Session.Pager.MoreNonStop && !EndsDisplay(key)) return false;
    if (!CallerByteWaits()) return EndsDisplay(key);
  } else if (!CallerByteWaits()) {
    return false;
  }
  // A waiting caller byte counts in place of the local key.
  return EndsDisplay(device::PortGetByte());
}

// Shows the open file from its start, page by page, and closes it.
void ShowOpenFile(int handle) {
  OpenFile file{handle};
  const std::int64_t length = platform::FileSize(handle);
  if (length < 0) RaiseError(static_cast<int>(-length));
  const std::int64_t blocks = (length + kBlockSize - 1) / kBlockSize;
  const int last_block_bytes =
      static_cast<int>(length - (blocks > 0 ? (blocks - 1) * kBlockSize : 0));

  PagerState& pager = Session.Pager;
  SendAnsi(kYellow);
  bool first_piece_seen = false;
  pager.BeginDisplay();
  Session.LinesShown = 0;
  device::ShowCursor(0);

  // Blocks come from the file a read of kBlocksPerRead at a time.
  std::vector<char> blocks_read(static_cast<std::size_t>(kBlocksPerRead) * kBlockSize);
  std::int64_t first_read = 0;  // the block at the start of blocks_read
  int bytes_read = 0;           // valid bytes there
  std::string piece;
  bool after_cr = false;  // the last piece sent ended with CR
  bool ended = false;
  for (std::int64_t b = 1; b <= blocks && !ended; ++b) {
    if (pager.MoreStop) break;
    const int valid = b == blocks ? last_block_bytes : kBlockSize;
    // Blocks are read in order; only a redisplay goes back to the first.
    if (b == 1 || b >= first_read + kBlocksPerRead) {
      if (b == 1 && platform::FileSeek(handle, 0) != 0) RaiseError(kErrDeviceIo);
      const std::int64_t count = std::min<std::int64_t>(kBlocksPerRead, blocks - b + 1);
      const bool to_the_end = b + count - 1 == blocks;
      const int want =
          static_cast<int>((count - 1) * kBlockSize) + (to_the_end ? last_block_bytes : kBlockSize);
      bytes_read = platform::FileRead(handle, blocks_read.data(), want);
      if (bytes_read < 0) RaiseError(-bytes_read);
      first_read = b;
    }
    const char* const block = blocks_read.data() + (b - first_read) * kBlockSize;
    // A file cut short shows up to the block it ends in.
    if (bytes_read < (b - first_read) * kBlockSize + valid) RaiseError(kErrInputPastEnd);

    int p = 0;
    while (p < valid && !pager.MoreStop) {
      // A run of lines goes out in one piece while nothing can happen
      // between them: no key waits, and the pager only counts them. The
      // checks after each piece are then made once, after the run's last.
      const int quiet_budget =
          first_piece_seen && line_runs && device::PeekInput() == 0 ? QuietLines() : 0;
      int quiet = 0;  // lines of the run counted without a look at the keys
      piece.clear();
      p = TakePiece(block, p, valid, piece, after_cr);
      std::size_t clear_at = std::string::npos;
      if (!first_piece_seen) {
        first_piece_seen = true;
        clear_at = piece.find(kClearScreen);
        if (piece[0] == '{') {
          piece[0] = '\0';
          pager.MorePaging = false;
        } else if (piece[0] == '@') {
          piece[0] = '\0';
          pager.MoreStyle = MoreStyleKind::kAnyKey;
        } else {
          pager.MoreStyle = MoreStyleKind::kMore;
        }
      }
      // Every piece but a block's last ends a line.
      while (p < valid && quiet < quiet_budget) {
        ++quiet;
        p = TakePiece(block, p, valid, piece, after_cr);
      }

      if (!Session.LocalOnly) device::PortSendText(piece);
      if (clear_at != std::string::npos) {
        // The caller's screen is cleared by the sequence itself; locally
        // only the session window is cleared, so the status lines stay.
        std::fill_n(piece.begin() + static_cast<std::ptrdiff_t>(clear_at), kClearScreen.size(), '\0');
        device::ClearWindow();
      }
      SendLocal(piece);

      CountQuietLines(quiet);
      if (piece.back() == '\n') MoreCheck();

      if (pager.TakeRedisplay()) {
        b = 0;  // the loop's increment starts again at block 1
        break;
      }

      if (pager.MoreStyle != MoreStyleKind::kAnyKey && device::PeekInput() != 0 && KeyEndsDisplay()) {
        Session.LinesShown = 0;
        NewLines(1);
        ended = true;
        break;
      }
    }
  }

  platform::FileClose(handle);
  file.handle = -1;
  pager.EndDisplay();
  ShowStatus(0);
  device::ShowCursor(1);
  NewLines(1);
}

}  // namespace

void SetLineRuns(bool on) { line_runs = on; }

void ShowFile(const std::string& name) {
  std::string chosen = name;
  if (Session.HasAnsi() && Access(name + "G") == 0) chosen = name + "G";
  if (Access(chosen) != 0) return;

  NewLines(1);
  UpdateClock();

  const Doing doing("showing " + platform::HostPath(chosen));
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
