// The caller's serial line. The machine's line stands in for the UART:
// received bytes are drained from it into the 1200-byte ring whenever the
// driver is entered and whenever the program idles, sends go straight to
// it, and the carrier check asks it whether the far side is still there.
#include "device/serial.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "device/charset.h"
#include "device/console.h"
#include "device/keys.h"
#include "device/serial_internal.h"
#include "device/telnet.h"
#include "platform/platform.h"

namespace device {

namespace {

constexpr std::size_t kRingSize = 1200;  // one place always free: 1199 bytes at most

struct FixedPort {
  std::uint16_t base;
  std::int16_t irq;
};
// COM1 and COM2 at their standard addresses.
constexpr std::array<FixedPort, 2> kFixedPorts = {{{0x3F8, 4}, {0x2F8, 3}}};

// Speeds the line can be programmed to (divisor 115200 / speed on a UART),
// and the rates of USB adapters and modem emulators that a tty device
// takes as well.
constexpr std::array<std::uint32_t, 7> kSpeeds = {300, 1200, 2400, 4800, 9600, 19200, 38400};
constexpr std::array<std::uint32_t, 3> kDeviceSpeeds = {57600, 115200, 230400};

// How bytes are coded on the caller's line: telnet on a socket (unless
// VELM_TELNET=0), UTF-8 for a caller whose terminal wants it
// (VELM_CHARSET=utf8), on every kind of line.
struct LineCoding {
  bool telnet = false;
  bool utf8 = false;
  TelnetInput telnet_in;
  Utf8Encoder encoder;
  Utf8Decoder decoder;
  std::string out;     // coded output, kept for its capacity
  std::string utf8_out;
  std::string in;      // decoded input
  std::string telnet_data;
};

struct DriverState {
  std::int16_t index = 0;
  std::uint32_t speed = 0;
  std::int16_t irq = 0;
  std::uint16_t base = 0;
  bool open = false;
  bool line_gone = false;  // a read or write found the far side gone
  std::array<unsigned char, kRingSize> ring{};
  std::size_t write_pos = 0;
  std::size_t read_pos = 0;
  bool drained = false;        // a drain has run since the port opened
  std::int64_t last_drain_ms = 0;
};

DriverState g_port;
LineCoding g_coding;

bool IsUtf8Name(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower == "utf8" || lower == "utf-8";
}

void StartCoding() {
  g_coding = LineCoding{};
  g_coding.telnet = platform::OpenLineKind() == platform::LineKind::kSocket &&
                    platform::GetEnv("VELM_TELNET") != "0";
  g_coding.utf8 = IsUtf8Name(platform::GetEnv("VELM_CHARSET"));
}

// While a write to the caller waits for room, the sysop's screen is drawn
// and the keys taken; the eject key (F8) gives the stalled line up.
bool ServeWhileTheLineWaits() {
  ConsoleRefresh();
  ConsolePump();
  return static_cast<std::uint16_t>(PeekKey()) >> 8 == kScanF8;
}

void StoreReceived(unsigned char byte) {
  g_port.ring[g_port.write_pos] = byte;
  g_port.write_pos = (g_port.write_pos + 1) % kRingSize;
  if (g_port.write_pos == g_port.read_pos) g_port.read_pos = (g_port.read_pos + 1) % kRingSize;
}

void DrainNow() {
  if (!g_port.open || g_port.line_gone) return;
  g_port.drained = true;
  g_port.last_drain_ms = platform::MonotonicMs();
  std::array<unsigned char, kRingSize> buf;
  // A full read may mean more is waiting; the bound keeps a flood from
  // holding the program here.
  for (int reads = 0; reads < 16; ++reads) {
    int n = platform::LineRead(buf.data(), static_cast<int>(buf.size()));
    if (n < 0) {
      g_port.line_gone = true;
      return;
    }
    std::string_view data(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
    if (g_coding.telnet) {
      g_coding.telnet_data.clear();
      TelnetFilter(g_coding.telnet_in, data, g_coding.telnet_data);
      data = g_coding.telnet_data;
    }
    if (g_coding.utf8) {
      g_coding.in.clear();
      DecodeUtf8(g_coding.decoder, data, g_coding.in);
      data = g_coding.in;
    }
    for (char c : data) StoreReceived(static_cast<unsigned char>(c));
    if (n < static_cast<int>(buf.size())) return;
  }
}

// Entering the driver drains the line, but at most once a millisecond, so
// a loop that tests for input between small sends stays cheap.
void DrainIfDue() {
  if (!g_port.open) return;
  if (g_port.drained && platform::MonotonicMs() - g_port.last_drain_ms < 1) return;
  DrainNow();
}

void CarrierCheck() {
  if (g_port.line_gone || !platform::LineCarrier()) throw LineDropped{};
}

void Send(const unsigned char* bytes, int count) {
  if (g_coding.utf8 || g_coding.telnet) {
    std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    if (g_coding.utf8) {
      g_coding.utf8_out.clear();
      EncodeUtf8(g_coding.encoder, text, g_coding.utf8_out);
      text = g_coding.utf8_out;
    }
    if (g_coding.telnet) {
      g_coding.out.clear();
      TelnetEscape(text, g_coding.out);
      text = g_coding.out;
    }
    bytes = reinterpret_cast<const unsigned char*>(text.data());
    count = static_cast<int>(text.size());
  }
  if (!platform::LineWrite(bytes, count)) g_port.line_gone = true;
}

}  // namespace

std::int16_t PortOpen(std::int16_t index, std::uint32_t speed, std::int16_t irq,
                      std::uint16_t base) {
  if (g_port.open) PortClose();
  g_port.index = index;
  g_port.speed = speed;
  g_port.irq = irq;
  g_port.base = base;
  PortFlush();
  int com;
  if (index == 0 || index == 1) {
    g_port.base = kFixedPorts[static_cast<std::size_t>(index)].base;
    g_port.irq = kFixedPorts[static_cast<std::size_t>(index)].irq;
    com = index + 1;
  } else if (index == 2 || index == 3) {
    if (irq < 2 || irq > 7) return 1;
    com = index + 1;
  } else if (index == -1) {
    if (!platform::LineConfigured(0)) return 1;
    com = 0;
  } else {
    return 1;
  }
  if (platform::LineOpen(com) != 0) return 1;  // no UART at the address
  StartCoding();
  platform::SetLineWaitService(&ServeWhileTheLineWaits);
  g_port.open = true;
  g_port.line_gone = false;
  g_port.drained = false;
  return 0;
}

std::int16_t PortSetLine(std::int16_t parity, std::int16_t data_bits) {
  if ((parity != 0 && parity != 1) || data_bits < 5 || data_bits > 8) return 2;
  if (!g_port.open) return 1;
  // Standard input and output have no line speed: any speed is accepted.
  if (!platform::LineHasSpeed()) return 0;
  bool known = false;
  for (std::uint32_t s : kSpeeds) known = known || s == g_port.speed;
  for (std::uint32_t s : kDeviceSpeeds) known = known || s == g_port.speed;
  if (!known) return 2;
  return platform::LineSetSpeed(g_port.speed) == 0 ? 0 : 1;
}

void PortClose() {
  if (!g_port.open) return;
  platform::LineClose();
  g_port.open = false;
}

void PortSendByte(std::uint8_t byte) {
  if (!g_port.open) return;
  CarrierCheck();
  Send(&byte, 1);
}

void PortSendText(std::string_view text) {
  if (!g_port.open) return;
  CarrierCheck();
  if (!text.empty()) {
    Send(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  }
}

std::int16_t PortRxEmpty() {
  DrainIfDue();
  return g_port.read_pos == g_port.write_pos ? 1 : 0;
}

std::int16_t PortGetByte() {
  if (!g_port.open) return -1;
  DrainIfDue();
  CarrierCheck();
  if (g_port.read_pos == g_port.write_pos) return -1;
  unsigned char byte = g_port.ring[g_port.read_pos];
  g_port.read_pos = (g_port.read_pos + 1) % kRingSize;
  return byte;
}

std::int16_t PeekInput() {
  auto key = static_cast<std::uint16_t>(PeekKey());
  if (key != 0) {
    std::uint16_t character = key & 0xFF;
    return static_cast<std::int16_t>(character != 0 ? character : kExtendedKey + (key >> 8));
  }
  DrainIfDue();
  if (g_port.read_pos != g_port.write_pos) return g_port.ring[g_port.read_pos];
  return 0;
}

std::int16_t PortCarrier() {
  return g_port.open && !g_port.line_gone && platform::LineCarrier() ? 1 : 0;
}

std::int16_t PortRing() { return g_port.open && platform::LineRing() ? 1 : 0; }

void PortSetDtr(std::int16_t on) {
  if (g_port.open) platform::LineSetDtr(on != 0);
}

void PortSetRts(std::int16_t on) {
  if (g_port.open) platform::LineSetRts(on != 0);
}

void PortFlush() {
  g_port.read_pos = 0;
  g_port.write_pos = 0;
}

void SerialDrainLine() { DrainNow(); }

bool SerialLineGone() {
  return g_port.open && (g_port.line_gone || !platform::LineCarrier());
}

int SerialWaitingBytes() {
  return static_cast<int>((g_port.write_pos + kRingSize - g_port.read_pos) % kRingSize);
}

}  // namespace device
