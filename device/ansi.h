// The ANSI interpreter of the local console: the bytes of SendText go in,
// the screen record changes as the PC's ANSI driver changed the screen.
// Teletype moves (printable bytes, CR, LF, BS, TAB, BEL) and the sequences
// SGR (0, 1, 5, 7, 30-37, 40-47), H, f, A, B, C, D, s, u, 2J and K; every
// other or malformed sequence is swallowed whole. Nothing a byte does ever
// writes below the interpreter's window: the session window rows 1-23.
#pragma once

#include <cstdint>
#include <string_view>

#include "device/screen.h"

namespace device {

constexpr int kSessionLastRow = 22;  // row 23, counted from 0
constexpr int kAnsiMaxParameters = 16;

struct AnsiState {
  std::uint8_t parser = 0;            // parser state (ansi.cpp)
  std::uint8_t attribute = kBlankAttribute;  // what printed bytes get
  std::uint8_t foreground = 7, background = 0;  // ANSI colour numbers 0-7
  bool bright = false, blink = false, reverse = false;
  bool unknown = false;               // marker or intermediate: not ours
  int parameter_count = 0;            // parameters begun, may pass the max
  std::int32_t parameters[kAnsiMaxParameters] = {};
  int length = 0;                     // bytes of the sequence so far
  int saved_row = 0, saved_column = 0;
  int last_row = kSessionLastRow;     // lowest row a sequence may reach
};

// A sequence longer than this many bytes is abandoned; what follows is text.
constexpr int kAnsiMaxSequence = 8192;

void ResetAnsi(AnsiState& state);
// Interprets one byte.
void AnsiByte(TextScreen& screen, AnsiState& state, std::uint8_t byte);
// The window rule: a cursor below the window scrolls the window up one line
// (new bottom row blank, 07h) and goes to the window's last row, column 1.
void KeepInWindow(TextScreen& screen, const AnsiState& state);
// The local half of SendText: the window rule before every byte, the byte,
// and the rule once more after the last one.
void AnsiText(TextScreen& screen, AnsiState& state, std::string_view text);
// The same spelt out one byte at a time: the screen and state that
// AnsiText must give, for every text (AnsiText takes short cuts).
void AnsiTextByteByByte(TextScreen& screen, AnsiState& state, std::string_view text);

}  // namespace device
