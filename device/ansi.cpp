#include "device/ansi.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "device/state_table.h"

namespace device {

namespace {

enum Parser : std::uint8_t {
  kGround,
  kEscape,
  kEscapeIntermediate,
  kCsiEntry,
  kCsiParameter,
  kCsiIntermediate,
  kCsiIgnore,
  kParserCount,
};

enum Action : std::uint8_t {
  kSwallow,       // part of a sequence, or a control that does nothing here
  kPrint,         // a character cell
  kExecute,       // CR, LF, BS, TAB, BEL
  kBegin,         // ESC: a new sequence
  kDigit,         // parameter digit
  kSeparator,     // ';' between parameters
  kMarker,        // private marker or intermediate byte: not a sequence of ours
  kCsiDispatch,   // final byte of a control sequence
  kEnd,           // final byte of a sequence without effect
};

// One row: bytes first..last take action and lead to next.
using Transition = ByteRow<Action, Parser>;

// Rows that hold inside every sequence: CAN and SUB cancel it, ESC starts a
// new one, the teletype controls still act, other controls are ignored.
#define VELM_SEQUENCE_CONTROLS(state)               \
  {0x00, 0x06, kSwallow, state}, {0x07, 0x0A, kExecute, state}, \
  {0x0B, 0x0C, kSwallow, state}, {0x0D, 0x0D, kExecute, state}, \
  {0x0E, 0x17, kSwallow, state}, {0x18, 0x18, kSwallow, kGround}, \
  {0x19, 0x19, kSwallow, state}, {0x1A, 0x1A, kSwallow, kGround}, \
  {0x1B, 0x1B, kBegin, kEscape}, {0x1C, 0x1F, kSwallow, state}

constexpr Transition kGroundRows[] = {
    {0x00, 0x06, kPrint, kGround},  {0x07, 0x0A, kExecute, kGround},
    {0x0B, 0x0C, kPrint, kGround},  {0x0D, 0x0D, kExecute, kGround},
    {0x0E, 0x1A, kPrint, kGround},  {0x1B, 0x1B, kBegin, kEscape},
    {0x1C, 0xFF, kPrint, kGround},
};
constexpr Transition kEscapeRows[] = {
    VELM_SEQUENCE_CONTROLS(kEscape),
    {0x20, 0x2F, kSwallow, kEscapeIntermediate},
    {0x30, 0x5A, kEnd, kGround},
    {0x5B, 0x5B, kSwallow, kCsiEntry},
    {0x5C, 0x7E, kEnd, kGround},
    {0x7F, 0xFF, kEnd, kGround},
};
constexpr Transition kEscapeIntermediateRows[] = {
    VELM_SEQUENCE_CONTROLS(kEscapeIntermediate),
    {0x20, 0x2F, kSwallow, kEscapeIntermediate},
    {0x30, 0x7E, kEnd, kGround},
    {0x7F, 0xFF, kEnd, kGround},
};
constexpr Transition kCsiEntryRows[] = {
    VELM_SEQUENCE_CONTROLS(kCsiEntry),
    {0x20, 0x2F, kMarker, kCsiIntermediate},
    {0x30, 0x39, kDigit, kCsiParameter},
    {0x3A, 0x3A, kSwallow, kCsiIgnore},
    {0x3B, 0x3B, kSeparator, kCsiParameter},
    {0x3C, 0x3F, kMarker, kCsiParameter},
    {0x40, 0x7E, kCsiDispatch, kGround},
    {0x7F, 0xFF, kSwallow, kCsiIgnore},
};
constexpr Transition kCsiParameterRows[] = {
    VELM_SEQUENCE_CONTROLS(kCsiParameter),
    {0x20, 0x2F, kMarker, kCsiIntermediate},
    {0x30, 0x39, kDigit, kCsiParameter},
    {0x3A, 0x3A, kSwallow, kCsiIgnore},
    {0x3B, 0x3B, kSeparator, kCsiParameter},
    {0x3C, 0x3F, kSwallow, kCsiIgnore},
    {0x40, 0x7E, kCsiDispatch, kGround},
    {0x7F, 0xFF, kSwallow, kCsiIgnore},
};
constexpr Transition kCsiIntermediateRows[] = {
    VELM_SEQUENCE_CONTROLS(kCsiIntermediate),
    {0x20, 0x2F, kMarker, kCsiIntermediate},
    {0x30, 0x3F, kSwallow, kCsiIgnore},
    {0x40, 0x7E, kCsiDispatch, kGround},
    {0x7F, 0xFF, kSwallow, kCsiIgnore},
};
constexpr Transition kCsiIgnoreRows[] = {
    VELM_SEQUENCE_CONTROLS(kCsiIgnore),
    {0x20, 0x3F, kSwallow, kCsiIgnore},
    {0x40, 0x7E, kEnd, kGround},
    {0x7F, 0xFF, kSwallow, kCsiIgnore},
};

#undef VELM_SEQUENCE_CONTROLS

// The rows flattened into one lookup per state and byte, built once.
using ParserStep = device::Step<Action, Parser>;
using StepTable = device::StepTable<Action, Parser, kParserCount>;

constexpr StepTable BuildSteps() {
  StepTable table{};
  FillSteps(table, kGround, kGroundRows);
  FillSteps(table, kEscape, kEscapeRows);
  FillSteps(table, kEscapeIntermediate, kEscapeIntermediateRows);
  FillSteps(table, kCsiEntry, kCsiEntryRows);
  FillSteps(table, kCsiParameter, kCsiParameterRows);
  FillSteps(table, kCsiIntermediate, kCsiIntermediateRows);
  FillSteps(table, kCsiIgnore, kCsiIgnoreRows);
  return table;
}

constexpr StepTable kSteps = BuildSteps();

// Every state has exactly one row for every byte.
static_assert(CoversEveryByteOnce(kGroundRows) && CoversEveryByteOnce(kEscapeRows) &&
              CoversEveryByteOnce(kEscapeIntermediateRows) && CoversEveryByteOnce(kCsiEntryRows) &&
              CoversEveryByteOnce(kCsiParameterRows) && CoversEveryByteOnce(kCsiIntermediateRows) &&
              CoversEveryByteOnce(kCsiIgnoreRows),
              "a parser state leaves a byte without a row, or has two");

enum CsiAction : std::uint8_t {
  kCursorUp,
  kCursorDown,
  kCursorForward,
  kCursorBack,
  kCursorPosition,
  kEraseDisplay,
  kEraseLine,
  kSelectGraphics,
  kSaveCursor,
  kRestoreCursor,
};

struct CsiFinal {
  std::uint8_t final_byte;
  CsiAction action;
};

// Sorted by final byte.
constexpr CsiFinal kCsiFinals[] = {
    {'A', kCursorUp},      {'B', kCursorDown},     {'C', kCursorForward},
    {'D', kCursorBack},    {'H', kCursorPosition}, {'J', kEraseDisplay},
    {'K', kEraseLine},     {'f', kCursorPosition}, {'m', kSelectGraphics},
    {'s', kSaveCursor},    {'u', kRestoreCursor},
};

constexpr bool FinalsSorted() {
  for (std::size_t i = 1; i < std::size(kCsiFinals); ++i) {
    if (kCsiFinals[i - 1].final_byte >= kCsiFinals[i].final_byte) return false;
  }
  return true;
}
static_assert(FinalsSorted(), "CSI finals must be sorted for the search");

constexpr std::int32_t kParameterCeiling = 99999;

// ANSI colour number to PC colour number (the same permutation both ways).
constexpr std::uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void UpdateAttribute(AnsiState& st) {
  std::uint8_t fg = kPcColour[st.foreground];
  std::uint8_t bg = kPcColour[st.background];
  if (st.reverse) std::swap(fg, bg);
  st.attribute = static_cast<std::uint8_t>((st.blink ? 0x80 : 0) | (bg << 4) |
                                           (st.bright ? 0x08 : 0) | fg);
}

// Parameter i; missing ones read as 0.
std::int32_t Parameter(const AnsiState& st, int i) {
  if (i >= st.parameter_count || i >= kAnsiMaxParameters) return 0;
  return st.parameters[i];
}

// Parameter i as a count or a position: missing or 0 reads as 1.
int Count(const AnsiState& st, int i) {
  const std::int32_t p = Parameter(st, i);
  return p == 0 ? 1 : static_cast<int>(p);
}

void SelectGraphics(AnsiState& st) {
  const int count = std::max(1, std::min(st.parameter_count, kAnsiMaxParameters));
  for (int i = 0; i < count; ++i) {
    const std::int32_t p = Parameter(st, i);
    if (p == 0) {
      st.foreground = 7;
      st.background = 0;
      st.bright = st.blink = st.reverse = false;
    } else if (p == 1) {
      st.bright = true;
    } else if (p == 5) {
      st.blink = true;
    } else if (p == 7) {
      st.reverse = true;
    } else if (p >= 30 && p <= 37) {
      st.foreground = static_cast<std::uint8_t>(p - 30);
    } else if (p >= 40 && p <= 47) {
      st.background = static_cast<std::uint8_t>(p - 40);
    }
  }
  UpdateAttribute(st);
}

void EraseLine(TextScreen& screen, const AnsiState& st) {
  if (screen.row > st.last_row) return;
  Window w{screen.row, 0, screen.row, kScreenColumns - 1};
  const std::int32_t mode = Parameter(st, 0);
  if (mode == 0) {
    w.left = screen.column;
  } else if (mode == 1) {
    w.right = screen.column;
  } else if (mode != 2) {
    return;
  }
  ClearScreenWindow(screen, w, st.attribute);
}

void DispatchCsi(TextScreen& screen, AnsiState& st, std::uint8_t final_byte) {
  if (st.unknown) return;
  const auto* end = std::end(kCsiFinals);
  const auto* it = std::lower_bound(std::begin(kCsiFinals), end, final_byte,
                                    [](const CsiFinal& f, std::uint8_t b) { return f.final_byte < b; });
  if (it == end || it->final_byte != final_byte) return;
  switch (it->action) {
    case kCursorUp:
      screen.row = std::max(screen.row - Count(st, 0), 0);
      break;
    case kCursorDown:
      if (screen.row < st.last_row) screen.row = std::min(screen.row + Count(st, 0), st.last_row);
      break;
    case kCursorForward:
      screen.column = std::min(screen.column + Count(st, 0), kScreenColumns - 1);
      break;
    case kCursorBack:
      screen.column = std::max(screen.column - Count(st, 0), 0);
      break;
    case kCursorPosition:
      screen.row = std::min(Count(st, 0), st.last_row + 1) - 1;
      screen.column = std::min(Count(st, 1), kScreenColumns) - 1;
      break;
    case kEraseDisplay:
      if (Parameter(st, 0) == 2) {
        ClearScreenWindow(screen, Window{0, 0, st.last_row, kScreenColumns - 1}, st.attribute);
        screen.row = 0;
        screen.column = 0;
      }
      break;
    case kEraseLine:
      EraseLine(screen, st);
      break;
    case kSelectGraphics:
      SelectGraphics(st);
      break;
    case kSaveCursor:
      st.saved_row = screen.row;
      st.saved_column = screen.column;
      break;
    case kRestoreCursor:
      screen.row = std::min(st.saved_row, st.last_row);
      screen.column = st.saved_column;
      break;
  }
}

void Print(TextScreen& screen, const AnsiState& st, std::uint8_t byte) {
  KeepInWindow(screen, st);
  screen.cells[screen.row][screen.column] = Cell{byte, st.attribute};
  if (++screen.column == kScreenColumns) {
    screen.column = 0;
    if (screen.row < kScreenRows - 1) ++screen.row;
  }
}

void Execute(TextScreen& screen, std::uint8_t byte) {
  switch (byte) {
    case '\r':
      screen.column = 0;
      break;
    case '\n':
      if (screen.row < kScreenRows - 1) ++screen.row;
      break;
    case '\b':
      if (screen.column > 0) --screen.column;
      break;
    case '\t':
      screen.column = std::min((screen.column / 8 + 1) * 8, kScreenColumns - 1);
      break;
    default:  // BEL: no cell, no move
      break;
  }
}

void BeginSequence(AnsiState& st) {
  st.unknown = false;
  st.parameter_count = 0;
  st.parameters[0] = 0;
  st.length = 1;
}

void ParameterDigit(AnsiState& st, std::uint8_t byte) {
  if (st.parameter_count == 0) st.parameter_count = 1;
  const int i = st.parameter_count - 1;
  if (i < kAnsiMaxParameters) {
    st.parameters[i] = std::min(st.parameters[i] * 10 + (byte - '0'), kParameterCeiling);
  }
}

void ParameterSeparator(AnsiState& st) {
  if (st.parameter_count == 0) st.parameter_count = 1;
  if (st.parameter_count < kAnsiMaxParameters) st.parameters[st.parameter_count] = 0;
  if (st.parameter_count <= kAnsiMaxParameters) ++st.parameter_count;
}

// ---------------------------------------------------------------- fast paths
//
// AnsiText gives exactly the screen and state of AnsiTextByteByByte, with
// less work: runs of character cells are written a row at a time, whole
// SGR sequences are taken in one go, and text that will certainly have
// scrolled out of the window when the text ends is only followed for its
// effect on the cursor and the colours.

// Bytes that the ground state writes as a cell.
constexpr std::array<bool, 256> BuildPrintable() {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = kSteps[kGround][b].action == kPrint;
  return table;
}
constexpr std::array<bool, 256> kPrintable = BuildPrintable();

// The end of the run of printable bytes from p (one at least), at most stop.
const std::uint8_t* RunEnd(const std::uint8_t* p, const std::uint8_t* stop) {
  const std::uint8_t* q = p + 1;
  // Eight at a time while none is below 1Ch, where the controls lie.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  while (stop - q >= 8) {
    std::uint64_t word;
    std::memcpy(&word, q, 8);
    if (((word - kOnes * 0x1C) & ~word & kOnes * 0x80) != 0) break;
    q += 8;
  }
  while (q < stop && kPrintable[*q]) ++q;
  return q;
}

// count cells of the given characters, all in one attribute.
void WriteCells(Cell* cells, const std::uint8_t* characters, int count, std::uint8_t attribute) {
  int i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four at a time: the characters spread to every other byte, the
    // attribute in between.
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, character) == 0);
    const std::uint64_t attributes = 0x0100010001000100u * attribute;
    for (; i + 4 <= count; i += 4) {
      std::uint32_t four;
      std::memcpy(&four, characters + i, 4);
      std::uint64_t spread = four;
      spread = (spread | spread << 16) & 0x0000FFFF0000FFFFu;
      spread = (spread | spread << 8) & 0x00FF00FF00FF00FFu;
      spread |= attributes;
      std::memcpy(static_cast<void*>(cells + i), &spread, 8);
    }
  }
  for (; i < count; ++i) cells[i] = Cell{characters[i], attribute};
}

// The end of a whole SGR sequence at p (ESC '[', digits and ';', 'm'),
// within the sequence limit; null when the bytes at p are anything else
// or it is cut off by the end of the text.
const std::uint8_t* SgrEnd(const std::uint8_t* p, const std::uint8_t* end) {
  if (end - p < 3 || p[0] != 0x1B || p[1] != '[') return nullptr;
  const std::uint8_t* const limit = end - p > kAnsiMaxSequence ? p + kAnsiMaxSequence : end;
  for (const std::uint8_t* q = p + 2; q < limit; ++q) {
    if (*q == 'm') return q + 1;
    if ((*q < '0' || *q > '9') && *q != ';') return nullptr;
  }
  return nullptr;
}

// Takes a whole SGR sequence at p (as SgrEnd finds it) as one byte at a
// time takes it, and returns its end; null, with no other change than one
// byte at a time would make to the parameters anyway, when there is none.
const std::uint8_t* TakeSgr(AnsiState& st, const std::uint8_t* p, const std::uint8_t* end) {
  if (end - p < 3 || p[1] != '[') return nullptr;
  const std::uint8_t* const limit = end - p > kAnsiMaxSequence ? p + kAnsiMaxSequence : end;
  BeginSequence(st);
  int count = 0;  // ParameterDigit and ParameterSeparator on a local count
  for (const std::uint8_t* q = p + 2; q < limit; ++q) {
    const std::uint8_t byte = *q;
    if (byte >= '0' && byte <= '9') {
      if (count == 0) count = 1;
      if (count <= kAnsiMaxParameters) {
        std::int32_t& parameter = st.parameters[count - 1];
        parameter = std::min(parameter * 10 + (byte - '0'), kParameterCeiling);
      }
    } else if (byte == ';') {
      if (count == 0) count = 1;
      if (count < kAnsiMaxParameters) st.parameters[count] = 0;
      if (count <= kAnsiMaxParameters) ++count;
    } else if (byte == 'm') {
      st.parameter_count = count;
      st.length = static_cast<int>(q + 1 - p);
      SelectGraphics(st);
      st.parser = kGround;
      return q + 1;
    } else {
      break;
    }
  }
  st.parameter_count = count;  // as far as the bytes went; the bytes are taken again one at a time
  return nullptr;
}

// Text that moves the cursor only down and to and fro: character cells,
// CR, LF, BS, TAB, BEL and whole SGR sequences. The first byte from p (in
// the ground state) that begins anything else, or end.
const std::uint8_t* FirstNotPlain(const std::uint8_t* p, const std::uint8_t* end) {
  while (p < end) {
    const std::uint8_t byte = *p;
    if (kPrintable[byte]) {
      p = RunEnd(p, end);
    } else if (byte == '\r' || byte == '\n' || byte == '\b' || byte == '\t' || byte == 0x07) {
      ++p;
    } else if (const std::uint8_t* after = SgrEnd(p, end)) {
      p = after;
    } else {
      return p;
    }
  }
  return end;
}

// Follows the text [p, q) without writing a cell, as far as it is plain:
// the cursor, the colours and the parser as the bytes leave them. Returns
// the first byte that is not plain (q when all are); the screen and state
// are then as they were before. The scrolls it would make are left out:
// once the window has scrolled, the cursor stays on its last row (plain
// text never moves it up), so every row of the window is one that the
// line feeds after q scroll out.
const std::uint8_t* PassPlain(TextScreen& screen, AnsiState& st, const std::uint8_t* p,
                              const std::uint8_t* q) {
  const AnsiState before = st;
  int row = screen.row;
  int column = screen.column;
  while (p < q) {
    if (row > st.last_row) {  // the window rule
      row = st.last_row;
      column = 0;
    }
    const std::uint8_t byte = *p;
    if (kPrintable[byte]) {
      const std::uint8_t* const run = RunEnd(p, std::min(q, p + (kScreenColumns - column)));
      column += static_cast<int>(run - p);
      p = run;
      if (column == kScreenColumns) {
        column = 0;
        ++row;  // the row is in the window, above the screen's last
      }
      continue;
    }
    switch (byte) {
      case '\r':
        column = 0;
        break;
      case '\n':
        ++row;
        break;
      case '\b':
        if (column > 0) --column;
        break;
      case '\t':
        column = std::min((column / 8 + 1) * 8, kScreenColumns - 1);
        break;
      case 0x07:
        break;
      default:
        if (byte == 0x1B) {  // a whole SGR sequence is plain
          if (const std::uint8_t* after = TakeSgr(st, p, q)) {
            p = after;
            continue;
          }
        }
        st = before;
        return p;
    }
    ++p;
  }
  screen.row = row;
  screen.column = column;
  return q;
}

// Shorter stretches are not worth the look ahead.
constexpr std::ptrdiff_t kLeastUnseen = 1024;

// Where the last window-height line feeds of [p, end) begin, or null.
const std::uint8_t* LastFeeds(const std::uint8_t* p, const std::uint8_t* end, int height) {
  const std::uint8_t* q = end;
  for (int feeds = 0; feeds < height; ++feeds) {
    const void* lf = ::memrchr(p, '\n', static_cast<std::size_t>(q - p));  // GNU, as glibc has it
    if (lf == nullptr) return nullptr;
    q = static_cast<const std::uint8_t*>(lf);
  }
  return q;
}

// The look ahead of one text. Its last window-height line feeds begin at
// `feeds`. Text from p (in the ground state, the cursor in the window) to
// feeds is passed over when all of [p, end) is plain: every cell that
// [p, feeds) writes lies on the cursor's line or above it, and those line
// feeds (each moves the cursor a line down or scrolls, nothing after
// moves it up) scroll all of these lines out of the window.
struct LookAhead {
  const std::uint8_t* feeds = nullptr;
  const std::uint8_t* next_try;  // where an attempt may start

  LookAhead(const std::uint8_t* p, const std::uint8_t* end, const AnsiState& st) : next_try(end) {
    if (st.last_row < 0 || st.last_row >= kScreenRows - 1) return;  // the window cannot scroll
    if (end - p < kLeastUnseen) return;
    feeds = LastFeeds(p, end, st.last_row + 1);
    if (feeds != nullptr && feeds - p >= kLeastUnseen) next_try = p;
  }

  // Moves p to feeds when [p, end) is plain; else the next attempt is
  // past the first byte that is not.
  void Try(TextScreen& screen, AnsiState& st, const std::uint8_t*& p, const std::uint8_t* end) {
    next_try = end;
    if (feeds - p < kLeastUnseen) return;
    // The lines that stay are looked at first: they are the fewer.
    const std::uint8_t* stop = FirstNotPlain(feeds, end);
    if (stop == end) stop = PassPlain(screen, st, p, feeds);
    if (stop != feeds) {
      next_try = stop + 1;
      return;
    }
    p = feeds;
  }
};

}  // namespace

void ResetAnsi(AnsiState& state) { state = AnsiState{}; }

void KeepInWindow(TextScreen& screen, const AnsiState& state) {
  if (screen.row <= state.last_row) return;
  ScrollWindowUp(screen, Window{0, 0, state.last_row, kScreenColumns - 1}, 1, kBlankAttribute);
  screen.row = state.last_row;
  screen.column = 0;
}

void AnsiByte(TextScreen& screen, AnsiState& st, std::uint8_t byte) {
  const ParserStep step = kSteps[st.parser][byte];
  if (st.parser != kGround && ++st.length > kAnsiMaxSequence) {
    st.parser = kGround;  // endless: given up, this byte goes with it
    return;
  }
  switch (step.action) {
    case kSwallow:
    case kEnd:
      break;
    case kPrint:
      Print(screen, st, byte);
      break;
    case kExecute:
      Execute(screen, byte);
      break;
    case kBegin:
      BeginSequence(st);
      break;
    case kDigit:
      ParameterDigit(st, byte);
      break;
    case kSeparator:
      ParameterSeparator(st);
      break;
    case kMarker:
      st.unknown = true;
      break;
    case kCsiDispatch:
      DispatchCsi(screen, st, byte);
      break;
  }
  st.parser = step.next;
}

void AnsiTextByteByByte(TextScreen& screen, AnsiState& st, std::string_view text) {
  for (const char ch : text) {
    KeepInWindow(screen, st);
    AnsiByte(screen, st, static_cast<std::uint8_t>(ch));
  }
  if (!text.empty()) KeepInWindow(screen, st);
}

void AnsiText(TextScreen& screen, AnsiState& st, std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* const end = p + text.size();
  LookAhead ahead(p, end, st);
  while (p < end) {
    KeepInWindow(screen, st);
    if (st.parser != kGround) {
      AnsiByte(screen, st, *p++);
      continue;
    }
    if (p >= ahead.next_try) {
      ahead.Try(screen, st, p, end);
      KeepInWindow(screen, st);
    }
    const std::uint8_t byte = *p;
    if (kPrintable[byte]) {
      // A run of character cells up to the end of the row, where the
      // window rule may scroll.
      int column = screen.column;
      const std::uint8_t* const stop = RunEnd(p, std::min(end, p + (kScreenColumns - column)));
      const int count = static_cast<int>(stop - p);
      WriteCells(&screen.cells[screen.row][column], p, count, st.attribute);
      p = stop;
      column += count;
      if (column == kScreenColumns) {
        column = 0;
        if (screen.row < kScreenRows - 1) ++screen.row;
      }
      screen.column = column;
      continue;
    }
    if (byte == 0x1B) {
      // A whole SGR sequence in the text: its bytes never move the cursor,
      // so the window rule before each of them has nothing to do.
      if (const std::uint8_t* after = TakeSgr(st, p, end)) {
        p = after;
        continue;
      }
    }
    AnsiByte(screen, st, *p++);
  }
  if (!text.empty()) KeepInWindow(screen, st);
}

}  // namespace device
