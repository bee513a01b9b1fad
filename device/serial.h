// The caller's serial line: one port at a time, a 1200-byte receive ring
// that keeps the newest 1199 bytes, and a carrier check before every send
// and every take that throws LineDropped once the far side has gone.
#pragma once

#include <cstdint>
#include <string_view>

namespace device {

// The caller's line has gone (carrier lost, the line failed), or the
// program was asked to end (SIGTERM, SIGHUP). Thrown by the carrier check
// and the idle wait; the port stays open for the ending to close.
struct LineDropped {};

// index 0 = COM1, 1 = COM2, 2 and 3 = ports at a given address; -1 = COM0
// when a line is configured for it. 0 open; 1 refused (platform::LineFailure
// says why). A socket line carries telnet unless VELM_TELNET=0; with
// VELM_CHARSET=utf8 the caller's bytes are UTF-8 both ways.
std::int16_t PortOpen(std::int16_t index, std::uint32_t speed, std::int16_t irq,
                      std::uint16_t base);
// parity 0 none / 1 even, data bits 5-8. 0 done; 1 no UART; 2 bad argument or
// speed (300 to 38400, and on a tty device 57600, 115200 and 230400 too).
std::int16_t PortSetLine(std::int16_t parity, std::int16_t data_bits);
void PortClose();  // DTR and RTS stay up
void PortSendByte(std::uint8_t byte);
void PortSendText(std::string_view text);
std::int16_t PortRxEmpty();  // 1 when nothing waits
std::int16_t PortGetByte();  // oldest byte, or -1
// A waiting local key (character, or 100h + scan code), else the next
// received byte left in the ring, else 0.
std::int16_t PeekInput();
std::int16_t PortCarrier();
std::int16_t PortRing();
void PortSetDtr(std::int16_t on);
void PortSetRts(std::int16_t on);
void PortFlush();  // empties the receive ring

}  // namespace device
