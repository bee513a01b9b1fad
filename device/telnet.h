// The telnet layer of a caller on a socket whose session the BBS has
// already negotiated: received bytes lose their telnet commands, sent
// bytes get their 0xFF doubled. No negotiation of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace device {

// Where the received stream stands between two chunks (telnet.cpp).
struct TelnetInput {
  std::uint8_t state = 0;
  std::uint8_t resume = 0;  // the data state a command returns to
};

// Appends the caller's data bytes of chunk to out: IAC IAC as one 0xFF;
// option negotiations, subnegotiations and every other command taken out;
// CR NUL and CR LF as one CR. A sequence cut at the end of a chunk goes on
// in the next. Never appends more bytes than chunk has.
void TelnetFilter(TelnetInput& input, std::string_view chunk, std::string& out);

// Appends text to out with every 0xFF byte doubled (IAC IAC).
void TelnetEscape(std::string_view text, std::string& out);

}  // namespace device
