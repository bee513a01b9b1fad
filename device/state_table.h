// Byte-driven state machines as tables: for each state, rows of byte ranges
// with an action and the next state, flattened at compile time into one step
// per state and byte (the ANSI interpreter, the telnet filter, the UTF-8
// encoder).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace device {

template <class Action, class State>
struct ByteRow {
  std::uint8_t first, last;  // the bytes first..last, inclusive
  Action action;
  State next;
};

template <class Action, class State>
struct Step {
  Action action;
  State next;
};

template <class Action, class State, std::size_t States>
using StepTable = std::array<std::array<Step<Action, State>, 256>, States>;

// Sets the steps of state from its rows.
template <class Action, class State, std::size_t States, std::size_t N>
constexpr void FillSteps(StepTable<Action, State, States>& table, State state,
                         const ByteRow<Action, State> (&rows)[N]) {
  for (const ByteRow<Action, State>& row : rows) {
    for (int b = row.first; b <= row.last; ++b) table[state][b] = {row.action, row.next};
  }
}

// True when the rows give each byte below count exactly one row.
template <class Row, std::size_t N>
constexpr bool CoversEveryByteOnce(const Row (&rows)[N], int count = 256) {
  int seen[256] = {};
  for (const Row& row : rows) {
    for (int b = row.first; b <= row.last; ++b) ++seen[b];
  }
  for (int b = 0; b < count; ++b) {
    if (seen[b] != 1) return false;
  }
  return true;
}

}  // namespace device
