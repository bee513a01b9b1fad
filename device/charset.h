// The caller's character set when it is UTF-8: the CP437 text going out
// becomes UTF-8 as the local screen shows it, and the caller's UTF-8 keys
// become CP437. Both are streams: a character or an escape sequence cut
// between two chunks goes on in the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace device {

// Where the outgoing text stands: in plain text or inside an escape
// sequence (charset.cpp).
struct Utf8Encoder {
  std::uint8_t state = 0;
  int length = 0;  // bytes of the current escape sequence
};

// Appends text to out as UTF-8: bytes 80h-FFh and the control bytes that
// the local screen shows as pictures become their characters (NUL a blank);
// CR, LF, BS, TAB, BEL and FF (the plain clear-screen) stay controls, and
// escape sequences pass unchanged. Where the local interpreter drops a
// sequence (a byte 7Fh-FFh inside it, or an endless one), the caller gets
// CAN instead so that its terminal drops it as well; controls that do
// nothing inside a sequence locally are not sent.
void EncodeUtf8(Utf8Encoder& encoder, std::string_view text, std::string& out);

// The part of a UTF-8 character received so far (charset.cpp).
struct Utf8Decoder {
  std::uint8_t state = 0;
  char32_t code = 0;
};

// Appends the CP437 bytes of the caller's UTF-8 chunk to out: ASCII as it
// is, a character of CP437's upper half as its byte; a character CP437
// lacks and malformed UTF-8 are dropped. Never appends more than chunk has.
void DecodeUtf8(Utf8Decoder& decoder, std::string_view chunk, std::string& out);

}  // namespace device
