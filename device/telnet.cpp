#include "device/telnet.h"

#include <array>
#include <bit>
#include <cstring>

#include "device/state_table.h"

namespace device {
namespace {

constexpr std::uint8_t kIacByte = 0xFF;
constexpr std::uint8_t kCrByte = 0x0D;

enum Parser : std::uint8_t {
  kData,       // caller's bytes
  kCr,         // caller's bytes just after a CR: a NUL or LF here is its partner
  kIac,        // after IAC: the command byte
  kOption,     // after IAC WILL/WONT/DO/DONT: the option byte
  kSub,        // inside IAC SB ... IAC SE
  kSubIac,     // IAC inside a subnegotiation
  kParserCount,
  kResume,     // not a state: back to the data state before the command
};

enum Action : std::uint8_t {
  kEmit,     // a data byte
  kCommand,  // IAC: a command begins; the data state is kept to resume
  kByteFf,   // IAC IAC: one 0xFF data byte
  kDrop,     // part of a command
};

// One row: bytes first..last take action and lead to next.
using Transition = ByteRow<Action, Parser>;

// The command after IAC. 240 SE outside a subnegotiation, 241-249 (NOP, DM,
// BRK, IP, AO, AYT, EC, EL, GA) and the undefined bytes below 240 are
// dropped; WILL/WONT/DO/DONT take an option byte; SB opens a subnegotiation.
#define VELM_TELNET_COMMANDS                                                  \
  {0x00, 0xF9, kDrop, kResume}, {0xFA, 0xFA, kDrop, kSub},                    \
  {0xFB, 0xFE, kDrop, kOption}

constexpr Transition kDataRows[] = {
    {0x00, 0x0C, kEmit, kData},
    {0x0D, 0x0D, kEmit, kCr},
    {0x0E, 0xFE, kEmit, kData},
    {0xFF, 0xFF, kCommand, kIac},
};
constexpr Transition kCrRows[] = {
    {0x00, 0x00, kDrop, kData},  // CR NUL
    {0x01, 0x09, kEmit, kData},
    {0x0A, 0x0A, kDrop, kData},  // CR LF
    {0x0B, 0x0C, kEmit, kData},
    {0x0D, 0x0D, kEmit, kCr},
    {0x0E, 0xFE, kEmit, kData},
    {0xFF, 0xFF, kCommand, kIac},
};
constexpr Transition kIacRows[] = {
    VELM_TELNET_COMMANDS,
    {0xFF, 0xFF, kByteFf, kData},
};
constexpr Transition kOptionRows[] = {
    {0x00, 0xFF, kDrop, kResume},
};
constexpr Transition kSubRows[] = {
    {0x00, 0xFE, kDrop, kSub},
    {0xFF, 0xFF, kDrop, kSubIac},
};
// IAC IAC is a 0xFF of the subnegotiation and IAC SE its end. IAC and any
// other byte means a lost SE: the subnegotiation ends and the byte is read
// as the command it is, so a broken peer cannot hide the rest of its input.
constexpr Transition kSubIacRows[] = {
    {0x00, 0xEF, kDrop, kResume},
    {0xF0, 0xF0, kDrop, kResume},  // SE
    {0xF1, 0xF9, kDrop, kResume},
    {0xFA, 0xFA, kDrop, kSub},
    {0xFB, 0xFE, kDrop, kOption},
    {0xFF, 0xFF, kDrop, kSub},
};

#undef VELM_TELNET_COMMANDS

using ParserStep = device::Step<Action, Parser>;
using StepTable = device::StepTable<Action, Parser, kParserCount>;

constexpr StepTable BuildSteps() {
  StepTable table{};
  FillSteps(table, kData, kDataRows);
  FillSteps(table, kCr, kCrRows);
  FillSteps(table, kIac, kIacRows);
  FillSteps(table, kOption, kOptionRows);
  FillSteps(table, kSub, kSubRows);
  FillSteps(table, kSubIac, kSubIacRows);
  return table;
}

constexpr StepTable kSteps = BuildSteps();

static_assert(CoversEveryByteOnce(kDataRows) && CoversEveryByteOnce(kCrRows) &&
              CoversEveryByteOnce(kIacRows) && CoversEveryByteOnce(kOptionRows) &&
              CoversEveryByteOnce(kSubRows) && CoversEveryByteOnce(kSubIacRows),
              "a telnet state leaves a byte without a row, or has two");

// Set in every byte lane of a word where the lane is zero; the lowest set
// bit is exactly the first zero lane.
constexpr std::uint64_t ZeroLanes(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  return (word - kOnes) & ~word & kHighs;
}

// Copies the plain data from p on to w, up to the first IAC or CR or the
// end, and moves both past it. Eight bytes at a time where there are eight:
// w never runs ahead of p, so the word written past the data still lies
// in the room for the chunk, and is overwritten next.
void CopyData(const std::uint8_t*& p, const std::uint8_t* end, char*& w) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kCrLanes = 0x0D0D0D0D0D0D0D0Du;
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      std::memcpy(w, &word, sizeof word);
      const std::uint64_t found = ZeroLanes(~word) | ZeroLanes(word ^ kCrLanes);
      if (found != 0) {
        const int n = std::countr_zero(found) / 8;
        p += n;
        w += n;
        return;
      }
      p += 8;
      w += 8;
    }
  }
  while (p < end && *p != kIacByte && *p != kCrByte) *w++ = static_cast<char>(*p++);
}

// The next IAC from p on, or end.
const std::uint8_t* FindIac(const std::uint8_t* p, const std::uint8_t* end) {
  if (p == end) return end;
  const void* found = std::memchr(p, kIacByte, static_cast<std::size_t>(end - p));
  return found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
}

}  // namespace

void TelnetFilter(TelnetInput& input, std::string_view chunk, std::string& out) {
  if (chunk.empty()) return;
  const auto* p = reinterpret_cast<const std::uint8_t*>(chunk.data());
  const auto* const end = p + chunk.size();
  // The output is never longer than the chunk: room for all of it first,
  // written through a pointer, cut to what was written at the end.
  const std::size_t base = out.size();
  out.resize(base + chunk.size());
  char* const first = out.data();
  char* w = first + base;
  auto state = static_cast<Parser>(input.state);
  auto resume = static_cast<Parser>(input.resume);
  while (p < end) {
    // Runs without a row of their own: plain data, a subnegotiation's body.
    if (state == kData) {
      CopyData(p, end, w);
      if (p == end) break;
    } else if (state == kSub) {
      p = FindIac(p, end);
      if (p == end) break;
    }
    const std::uint8_t byte = *p++;
    const ParserStep step = kSteps[state][byte];
    switch (step.action) {
      case kEmit:
        *w++ = static_cast<char>(byte);
        break;
      case kCommand:
        resume = state;
        break;
      case kByteFf:
        *w++ = static_cast<char>(kIacByte);
        break;
      case kDrop:
        break;
    }
    state = step.next == kResume ? resume : step.next;
  }
  out.resize(static_cast<std::size_t>(w - first));
  input.state = state;
  input.resume = resume;
}

void TelnetEscape(std::string_view text, std::string& out) {
  if (text.empty()) return;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* const end = p + text.size();
  out.reserve(out.size() + text.size());
  while (p < end) {
    const std::uint8_t* const iac = FindIac(p, end);
    const std::uint8_t* const run_end = iac == end ? end : iac + 1;
    out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(run_end - p));
    if (iac != end) out.push_back(static_cast<char>(kIacByte));
    p = run_end;
  }
}

}  // namespace device
