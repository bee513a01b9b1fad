#include "device/charset.h"

#include <array>

#include "device/ansi.h"
#include "device/render.h"
#include "device/state_table.h"

namespace device {
namespace {

constexpr char kEscape = 0x1B;
constexpr char kCancel = 0x18;
constexpr std::size_t kMostPerByte = 3;  // the longest glyph in UTF-8

// ---- CP437 out as UTF-8 ----------------------------------------------------
// The encoder follows the local ANSI interpreter's idea of where a sequence
// begins and ends (ansi.cpp), so that text and sequences part where the
// local screen parts them.

enum OutState : std::uint8_t {
  kText,
  kEscapeStart,         // after ESC
  kEscapeIntermediate,  // ESC and bytes 20h-2Fh
  kControlSequence,     // ESC [ and parameters or intermediates
  kDroppedSequence,     // a control sequence the interpreter ignores to its end
  kOutStateCount,
};

enum OutAction : std::uint8_t {
  kPass,     // the byte as it is
  kGlyph,    // the byte's character as the local screen shows it
  kBegin,    // ESC: a new sequence
  kDrop,     // nothing
  kAbandon,  // the sequence is dropped locally: CAN for the caller
};

using OutTransition = ByteRow<OutAction, OutState>;

// Inside every sequence: the teletype controls act, CAN and SUB cancel it,
// ESC starts a new one; the other controls do nothing locally and so are not
// sent, where the caller's terminal might act on them.
#define VELM_SEQUENCE_CONTROLS(state, cancel)                                          \
  {0x00, 0x06, kDrop, state}, {0x07, 0x0A, kPass, state}, {0x0B, 0x0C, kDrop, state},  \
  {0x0D, 0x0D, kPass, state}, {0x0E, 0x17, kDrop, state}, {0x18, 0x18, cancel, kText}, \
  {0x19, 0x19, kDrop, state}, {0x1A, 0x1A, cancel, kText}, {0x1B, 0x1B, kBegin, kEscapeStart}, \
  {0x1C, 0x1F, kDrop, state}

// FF is the plain clear-screen the kit sends, and the caller's terminal
// clears with it; the other controls without a teletype meaning are shown.
constexpr OutTransition kTextRows[] = {
    {0x00, 0x06, kGlyph, kText}, {0x07, 0x0A, kPass, kText},
    {0x0B, 0x0B, kGlyph, kText}, {0x0C, 0x0D, kPass, kText},
    {0x0E, 0x1A, kGlyph, kText}, {0x1B, 0x1B, kBegin, kEscapeStart},
    {0x1C, 0x1F, kGlyph, kText}, {0x20, 0x7E, kPass, kText},
    {0x7F, 0xFF, kGlyph, kText},
};
constexpr OutTransition kEscapeStartRows[] = {
    VELM_SEQUENCE_CONTROLS(kEscapeStart, kPass),
    {0x20, 0x2F, kPass, kEscapeIntermediate},
    {0x30, 0x5A, kPass, kText},
    {0x5B, 0x5B, kPass, kControlSequence},
    {0x5C, 0x7E, kPass, kText},
    {0x7F, 0xFF, kAbandon, kText},
};
constexpr OutTransition kEscapeIntermediateRows[] = {
    VELM_SEQUENCE_CONTROLS(kEscapeIntermediate, kPass),
    {0x20, 0x2F, kPass, kEscapeIntermediate},
    {0x30, 0x7E, kPass, kText},
    {0x7F, 0xFF, kAbandon, kText},
};
constexpr OutTransition kControlSequenceRows[] = {
    VELM_SEQUENCE_CONTROLS(kControlSequence, kPass),
    {0x20, 0x3F, kPass, kControlSequence},
    {0x40, 0x7E, kPass, kText},
    {0x7F, 0xFF, kAbandon, kDroppedSequence},
};
// The caller's terminal has left this sequence on the CAN it was sent.
constexpr OutTransition kDroppedSequenceRows[] = {
    VELM_SEQUENCE_CONTROLS(kDroppedSequence, kDrop),
    {0x20, 0x3F, kDrop, kDroppedSequence},
    {0x40, 0x7E, kDrop, kText},
    {0x7F, 0xFF, kDrop, kDroppedSequence},
};

#undef VELM_SEQUENCE_CONTROLS

using OutStep = Step<OutAction, OutState>;
using OutTable = StepTable<OutAction, OutState, kOutStateCount>;

constexpr OutTable BuildOutSteps() {
  OutTable table{};
  FillSteps(table, kText, kTextRows);
  FillSteps(table, kEscapeStart, kEscapeStartRows);
  FillSteps(table, kEscapeIntermediate, kEscapeIntermediateRows);
  FillSteps(table, kControlSequence, kControlSequenceRows);
  FillSteps(table, kDroppedSequence, kDroppedSequenceRows);
  return table;
}

constexpr OutTable kOutSteps = BuildOutSteps();

static_assert(CoversEveryByteOnce(kTextRows, 256) && CoversEveryByteOnce(kEscapeStartRows, 256) &&
              CoversEveryByteOnce(kEscapeIntermediateRows, 256) &&
              CoversEveryByteOnce(kControlSequenceRows, 256) && CoversEveryByteOnce(kDroppedSequenceRows, 256),
              "an encoder state leaves a byte without a row, or has two");

// ---- the caller's UTF-8 in as CP437 ----------------------------------------
// A byte-class automaton that takes only well-formed UTF-8 (no overlong
// forms, no surrogates, nothing past U+10FFFF).

enum ByteClass : std::uint8_t {
  kAscii,
  kTail80,   // 80h-8Fh
  kTail90,   // 90h-9Fh
  kTailA0,   // A0h-BFh
  kLead2,    // C2h-DFh
  kLeadE0,   // E0h: next A0h-BFh
  kLead3,    // E1h-ECh, EEh-EFh
  kLeadED,   // EDh: next 80h-9Fh
  kLeadF0,   // F0h: next 90h-BFh
  kLead4,    // F1h-F3h
  kLeadF4,   // F4h: next 80h-8Fh
  kNever,    // C0h, C1h, F5h-FFh
  kClassCount,
};

struct ClassRange {
  std::uint8_t first, last;
  ByteClass byte_class;
};

constexpr ClassRange kClassRanges[] = {
    {0x00, 0x7F, kAscii},  {0x80, 0x8F, kTail80}, {0x90, 0x9F, kTail90},
    {0xA0, 0xBF, kTailA0}, {0xC0, 0xC1, kNever},  {0xC2, 0xDF, kLead2},
    {0xE0, 0xE0, kLeadE0}, {0xE1, 0xEC, kLead3},  {0xED, 0xED, kLeadED},
    {0xEE, 0xEF, kLead3},  {0xF0, 0xF0, kLeadF0}, {0xF1, 0xF3, kLead4},
    {0xF4, 0xF4, kLeadF4}, {0xF5, 0xFF, kNever},
};
static_assert(CoversEveryByteOnce(kClassRanges, 256), "a byte without a class, or with two");

constexpr std::array<ByteClass, 256> BuildClasses() {
  std::array<ByteClass, 256> table{};
  for (const ClassRange& range : kClassRanges) {
    for (int b = range.first; b <= range.last; ++b) table[b] = range.byte_class;
  }
  return table;
}

constexpr std::array<ByteClass, 256> kClasses = BuildClasses();

// The payload bits of a lead byte.
constexpr std::uint8_t kLeadBits[kClassCount] = {0x7F, 0, 0, 0, 0x1F, 0x0F, 0x0F, 0x0F,
                                                 0x07, 0x07, 0x07, 0};

enum InState : std::uint8_t {
  kStart,
  kNeed1,   // one more tail byte
  kNeed2,
  kNeed3,
  kNeedE0,  // a tail A0h-BFh, then one more
  kNeedED,  // a tail 80h-9Fh, then one more
  kNeedF0,  // a tail 90h-BFh, then two more
  kNeedF4,  // a tail 80h-8Fh, then two more
  kInStateCount,
};

enum InAction : std::uint8_t {
  kTake,     // an ASCII byte
  kLead,     // a character begins
  kMore,     // a tail byte, more to come
  kLast,     // the last tail byte: the character is whole
  kRefuse,   // a byte that begins nothing: dropped
  kRestart,  // the character is broken off: dropped, and this byte begins anew
};

struct InTransition {
  ByteClass first, last;
  InAction action;
  InState next;
};

constexpr InTransition kStartRows[] = {
    {kAscii, kAscii, kTake, kStart},      {kTail80, kTailA0, kRefuse, kStart},
    {kLead2, kLead2, kLead, kNeed1},      {kLeadE0, kLeadE0, kLead, kNeedE0},
    {kLead3, kLead3, kLead, kNeed2},      {kLeadED, kLeadED, kLead, kNeedED},
    {kLeadF0, kLeadF0, kLead, kNeedF0},   {kLead4, kLead4, kLead, kNeed3},
    {kLeadF4, kLeadF4, kLead, kNeedF4},   {kNever, kNever, kRefuse, kStart},
};

// Rows of a state waiting for a tail byte in tails first..last.
#define VELM_TAIL_ROWS(first, last, action, next)                                     \
  {kAscii, static_cast<ByteClass>(first - 1), kRestart, kStart}, {first, last, action, next}, \
  {static_cast<ByteClass>(last + 1), kNever, kRestart, kStart}

constexpr InTransition kNeed1Rows[] = {VELM_TAIL_ROWS(kTail80, kTailA0, kLast, kStart)};
constexpr InTransition kNeed2Rows[] = {VELM_TAIL_ROWS(kTail80, kTailA0, kMore, kNeed1)};
constexpr InTransition kNeed3Rows[] = {VELM_TAIL_ROWS(kTail80, kTailA0, kMore, kNeed2)};
constexpr InTransition kNeedE0Rows[] = {VELM_TAIL_ROWS(kTailA0, kTailA0, kMore, kNeed1)};
constexpr InTransition kNeedEDRows[] = {VELM_TAIL_ROWS(kTail80, kTail90, kMore, kNeed1)};
constexpr InTransition kNeedF0Rows[] = {VELM_TAIL_ROWS(kTail90, kTailA0, kMore, kNeed2)};
constexpr InTransition kNeedF4Rows[] = {VELM_TAIL_ROWS(kTail80, kTail80, kMore, kNeed2)};

#undef VELM_TAIL_ROWS

struct InStep {
  InAction action;
  InState next;
};
using InTable = std::array<std::array<InStep, 256>, kInStateCount>;

template <std::size_t N>
constexpr void FillIn(InTable& table, InState state, const InTransition (&rows)[N]) {
  for (int b = 0; b < 256; ++b) {
    for (const InTransition& row : rows) {
      if (kClasses[b] >= row.first && kClasses[b] <= row.last) table[state][b] = {row.action, row.next};
    }
  }
}

constexpr InTable BuildInSteps() {
  InTable table{};
  FillIn(table, kStart, kStartRows);
  FillIn(table, kNeed1, kNeed1Rows);
  FillIn(table, kNeed2, kNeed2Rows);
  FillIn(table, kNeed3, kNeed3Rows);
  FillIn(table, kNeedE0, kNeedE0Rows);
  FillIn(table, kNeedED, kNeedEDRows);
  FillIn(table, kNeedF0, kNeedF0Rows);
  FillIn(table, kNeedF4, kNeedF4Rows);
  return table;
}

constexpr InTable kInSteps = BuildInSteps();

template <std::size_t N>
constexpr bool CoversEveryClassOnce(const InTransition (&rows)[N]) {
  int seen[kClassCount] = {};
  for (const InTransition& row : rows) {
    if (row.first > row.last) return false;
    for (int c = row.first; c <= row.last; ++c) ++seen[c];
  }
  for (int count : seen) {
    if (count != 1) return false;
  }
  return true;
}
static_assert(CoversEveryClassOnce(kStartRows) && CoversEveryClassOnce(kNeed1Rows) &&
              CoversEveryClassOnce(kNeed2Rows) && CoversEveryClassOnce(kNeed3Rows) &&
              CoversEveryClassOnce(kNeedE0Rows) && CoversEveryClassOnce(kNeedEDRows) &&
              CoversEveryClassOnce(kNeedF0Rows) && CoversEveryClassOnce(kNeedF4Rows),
              "a decoder state leaves a byte class without a row, or has two");

}  // namespace

void EncodeUtf8(Utf8Encoder& encoder, std::string_view text, std::string& out) {
  if (text.empty()) return;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* const end = p + text.size();
  // No byte becomes more than three: room for that first, written through
  // a pointer, cut to what was written at the end.
  const std::size_t base = out.size();
  out.resize(base + kMostPerByte * text.size());
  char* const first = out.data();
  char* w = first + base;
  auto state = static_cast<OutState>(encoder.state);
  int length = encoder.length;
  while (p < end) {
    if (state == kText) {  // the common case: a run of bytes that go as they are
      while (p < end && kOutSteps[kText][*p].action == kPass) *w++ = static_cast<char>(*p++);
      if (p == end) break;
    }
    const std::uint8_t byte = *p++;
    if (state != kText && ++length > kAnsiMaxSequence) {
      // Endless: the interpreter gives it up with this byte.
      if (state != kDroppedSequence) *w++ = kCancel;
      state = kText;
      continue;
    }
    const OutStep step = kOutSteps[state][byte];
    switch (step.action) {
      case kPass:
        *w++ = static_cast<char>(byte);
        break;
      case kGlyph: {
        const std::string_view glyph = Cp437Utf8(byte);
        for (const char c : glyph) *w++ = c;
        break;
      }
      case kBegin:
        *w++ = kEscape;
        length = 1;
        break;
      case kDrop:
        break;
      case kAbandon:
        *w++ = kCancel;
        break;
    }
    state = step.next;
  }
  out.resize(static_cast<std::size_t>(w - first));
  encoder.state = state;
  encoder.length = length;
}

void DecodeUtf8(Utf8Decoder& decoder, std::string_view chunk, std::string& out) {
  auto state = static_cast<InState>(decoder.state);
  char32_t code = decoder.code;
  for (const char c : chunk) {
    const auto byte = static_cast<std::uint8_t>(c);
    InStep step = kInSteps[state][byte];
    if (step.action == kRestart) step = kInSteps[kStart][byte];
    switch (step.action) {
      case kTake:
        out.push_back(c);
        break;
      case kLead:
        code = byte & kLeadBits[kClasses[byte]];
        break;
      case kMore:
        code = (code << 6) | (byte & 0x3Fu);
        break;
      case kLast: {
        code = (code << 6) | (byte & 0x3Fu);
        const int cp437 = Cp437FromUnicode(code);
        if (cp437 >= 0) out.push_back(static_cast<char>(cp437));
        break;
      }
      case kRefuse:
      case kRestart:
        break;
    }
    state = step.next;
  }
  decoder.state = state;
  decoder.code = code;
}

}  // namespace device
