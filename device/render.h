// Drawing the virtual screen on an attached terminal: CP437 glyphs as
// UTF-8, PC attributes as SGR, and only the cells that changed since the
// last drawing.
#pragma once

#include <cstdint>
#include <string>

#include "device/screen.h"

namespace device {

// The Unicode character the PC shows for a CP437 byte (NUL as a blank).
char32_t Cp437ToUnicode(std::uint8_t byte);
// The CP437 byte 80h-FFh showing a Unicode character, or -1 if none does.
int Cp437FromUnicode(char32_t code);
// The UTF-8 bytes of a CP437 byte's glyph.
std::string_view Cp437Utf8(std::uint8_t byte);

// What the terminal shows: the screen as last drawn.
struct RenderState {
  TextScreen shown;
  bool drawn = false;  // false: the next rendering draws everything
};

// Appends to out the bytes that turn the terminal from state.shown into
// now (cells, colours, cursor position and visibility), and records now as
// shown. Nothing is appended when nothing changed.
void RenderScreen(RenderState& state, const TextScreen& now, std::string& out);

}  // namespace device
