// The serial driver over the fake machine's in-memory line.
#include "device/serial.h"

#include <gtest/gtest.h>

#include <string>

#include "device/console.h"
#include "device/console_state.h"
#include "device/idle.h"
#include "device/keys.h"
#include "device/serial_internal.h"
#include "platform/fake.h"

namespace {

using namespace device;

// The session's local-only flag as the console reads it.
bool local_only = false;

// Each test runs on a freshly reset fake machine. The driver and console are free functions whose
// state outlives a test, so SetUp and TearDown both put it back. The tests play the caller through
// fake:: and check what the Port functions and the idle wait make of it.
class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The port is closed before the machine under it is reset, and the ring is flushed, so no byte
    // from an earlier test can be taken in this one.
    PortClose();
    fake::Reset();
    PortFlush();
    ResetConsole();
    local_only = false;
    AttachLocalFlag(local_only);
  }
  void TearDown() override {
    PortClose();
    fake::Reset();
  }

  // COM1 at the given speed, on a line with or without a programmable speed.
  static void OpenCom1(std::uint32_t speed, bool has_speed) {
    fake::SetLineHasSpeed(has_speed);
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_EQ(PortOpen(0, speed, 4, 0x3F8), 0);
  }

  // The values repeat every 251 bytes, not every 256 or every ring length, so a shifted or wrapped
  // ring shows up. Byte 1200, for example, is 1200 % 251 = 196, while byte 0 is 0.
  static std::string Pattern(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += static_cast<char>(i % 251);
    return bytes;
  }

  // Received bytes come back as 0 to 255, so a negative result can only mean an empty ring. Each
  // take also checks the carrier, so this throws LineDropped once the line has gone.
  static std::string TakeAll() {
    std::string got;
    for (std::int16_t b = PortGetByte(); b >= 0; b = PortGetByte()) got += static_cast<char>(b);
    return got;
  }
};

// What is kept is the tail of everything sent. With 1000 + 300 bytes the ring holds the last 1199,
// so taking starts at byte 101; with 3000 it starts at byte 1801.
TEST_F(SerialTest, RingKeepsTheNewest1199BytesInOrder) {
  struct Row {
    const char* name;
    int first_burst;
    int second_burst;
  };
  const Row rows[] = {
      {"exactly full", 1199, 0},
      {"one more drops the oldest", 1200, 0},
      {"far more than the ring", 3000, 0},
      {"overflow onto waiting bytes", 1000, 300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenCom1(2400, false);
    const std::string sent = Pattern(row.first_burst + row.second_burst);
    fake::CallerSends(sent.substr(0, static_cast<std::size_t>(row.first_burst)));
    // This look moves the first burst from the line into the ring, so the second burst lands on
    // bytes already waiting there.
    EXPECT_EQ(PortRxEmpty(), 0);
    fake::CallerSends(sent.substr(static_cast<std::size_t>(row.first_burst)));
    EXPECT_EQ(PortRxEmpty(), 0);
    const std::size_t kept = std::min<std::size_t>(sent.size(), 1199);
    EXPECT_EQ(SerialWaitingBytes(), static_cast<int>(kept));
    EXPECT_EQ(TakeAll(), sent.substr(sent.size() - kept));
    PortClose();
  }
}

TEST_F(SerialTest, EmptyRingGivesMinusOneWithoutWaiting) {
  OpenCom1(2400, false);
  EXPECT_EQ(PortGetByte(), -1);
  EXPECT_EQ(PortRxEmpty(), 1);
  fake::CallerSends("A");
  EXPECT_EQ(PortRxEmpty(), 0);
  EXPECT_EQ(PortGetByte(), 'A');
  EXPECT_EQ(PortGetByte(), -1);
  EXPECT_EQ(PortRxEmpty(), 1);
}

// A byte widened through a signed char would turn 0xFF into -1, which is the answer for an empty
// ring.
TEST_F(SerialTest, HighBytesComeBackAsZeroTo255) {
  OpenCom1(2400, false);
  fake::CallerSends("\xFF\x80");
  EXPECT_EQ(PortGetByte(), 255);
  EXPECT_EQ(PortGetByte(), 128);
}

// Without an open port, sends are dropped quietly instead of throwing LineDropped, and PortSetLine
// answers 1 even though its arguments are good.
TEST_F(SerialTest, NothingHappensBeforeThePortIsOpened) {
  fake::CallerSends("x");
  PortSendText("hello");
  PortSendByte('!');
  EXPECT_EQ(PortGetByte(), -1);
  EXPECT_EQ(PortSetLine(0, 8), 1);
  EXPECT_EQ(fake::TakeLineOutput(), "");
  EXPECT_FALSE(fake::LineIsOpen());
}

// Index 0 and 1 open whatever the IRQ, here 0. Index 2 and 3 need both a usable IRQ and a
// configured line. The rows for index 4 and -2 do configure a line, so their refusal comes from
// the index.
TEST_F(SerialTest, PortOpenIndexAndIrqRules) {
  struct Row {
    const char* name;
    std::int16_t index;
    std::int16_t irq;
    // Counted as COM numbers, not port indexes: index 2 goes with 3 here.
    int configure_com;  // a line for this COM number, or -1
    std::int16_t result;
  };
  const Row rows[] = {
      {"COM1", 0, 0, -1, 0},
      {"COM2", 1, 0, -1, 0},
      {"COM3 with IRQ 0 is refused", 2, 0, 3, 1},
      {"COM3 with IRQ 1 is refused", 2, 1, 3, 1},
      {"COM3 with IRQ 8 is refused", 2, 8, 3, 1},
      {"COM3 with IRQ 5", 2, 5, 3, 0},
      {"COM4 with IRQ 2", 3, 2, 4, 0},
      {"COM4 with IRQ 7 but no line", 3, 7, -1, 1},
      {"index 4 is refused", 4, 4, 4, 1},
      {"index -2 is refused", -2, 4, 0, 1},
      {"COM0 without a line", -1, 0, -1, 1},
      {"COM0 with a line", -1, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Forgets the line the row before configured; otherwise COM4 with IRQ 7 would find the one set
    // up for COM4 with IRQ 2.
    fake::Reset();
    if (row.configure_com >= 0) fake::SetComConfigured(row.configure_com, true);
    EXPECT_EQ(PortOpen(row.index, 2400, row.irq, 0x3E8), row.result);
    EXPECT_EQ(fake::LineIsOpen(), row.result == 0);
    PortClose();
  }
}

TEST_F(SerialTest, PortOpenWithoutALineIsRefused) {
  fake::SetLinePresent(false);
  EXPECT_EQ(PortOpen(0, 2400, 4, 0x3F8), 1);
  PortSendText("x");
  EXPECT_EQ(PortGetByte(), -1);
}

TEST_F(SerialTest, PortSetLineRefusesBadArguments) {
  struct Row {
    std::int16_t parity, data_bits;
  };
  const Row rows[] = {{2, 8}, {-1, 8}, {0, 4}, {0, 9}, {1, 0}};
  // The speed is a good one on a line that has speeds, so the 2 below can come only from parity or
  // data bits.
  OpenCom1(2400, true);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "parity " << row.parity << " bits " << row.data_bits);
    EXPECT_EQ(PortSetLine(row.parity, row.data_bits), 2);
  }
  // A refused call leaves the line's speed unprogrammed.
  EXPECT_EQ(fake::LineSpeed(), 0);
}

// The speed is not judged at the open, which succeeds in every row; PortSetLine is what refuses
// it. The refused values lie between accepted ones, or above the highest.
TEST_F(SerialTest, SpeedTableDecidesOnALineWithSpeed) {
  struct Row {
    std::uint32_t speed;
    std::int16_t result;
  };
  const Row rows[] = {{300, 0},   {1200, 0},   {2400, 0},   {4800, 0},   {9600, 0},
                      {19200, 0}, {38400, 0},  {57600, 0},  {115200, 0}, {230400, 0},
                      {600, 2},   {14400, 2},  {28800, 2},  {76800, 2},  {460800, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "speed " << row.speed);
    // Each row needs a line with no speed set yet, so that 0 after a refusal means nothing was
    // programmed.
    fake::Reset();
    OpenCom1(row.speed, true);
    EXPECT_EQ(PortSetLine(0, 8), row.result);
    EXPECT_EQ(fake::LineSpeed(), row.result == 0 ? row.speed : 0);
    PortClose();
  }
}

TEST_F(SerialTest, AnySpeedIsAcceptedOnALineWithoutSpeed) {
  // The loop variable is 16 bits wide: 57600 fits, but 115200 would not.
  for (std::uint16_t speed : {600, 14400, 57600, 0}) {
    SCOPED_TRACE(testing::Message() << "speed " << speed);
    OpenCom1(speed, false);
    EXPECT_EQ(PortSetLine(0, 8), 0);
    EXPECT_EQ(PortSetLine(1, 7), 0);
    // The data bits are still checked when the speed is not.
    EXPECT_EQ(PortSetLine(0, 9), 2);
    PortClose();
  }
}

TEST_F(SerialTest, SendsReachTheCallerInOrder) {
  OpenCom1(2400, false);
  PortSendText("Hello");
  PortSendByte('\r');
  PortSendText("");
  PortSendByte(0xFF);
  // The 0xFF goes out once, since this line carries no telnet, and the empty text adds nothing.
  EXPECT_EQ(fake::TakeLineOutput(), "Hello\r\xFF");
}

// The check comes before any work, so even an empty text throws.
TEST_F(SerialTest, CarrierLossDropsTheLineInsteadOfSendingOrTaking) {
  struct Row {
    const char* name;
    void (*operation)();
  };
  const Row rows[] = {
      {"send text", [] { PortSendText("hello"); }},
      {"send empty text", [] { PortSendText(""); }},
      {"send byte", [] { PortSendByte('x'); }},
      {"take byte", [] { PortGetByte(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::Reset();
    OpenCom1(2400, false);
    // With a byte waiting, the take would have something to return if it did not check the carrier
    // first.
    fake::CallerSends("k");
    fake::SetCarrier(false);
    EXPECT_THROW(row.operation(), LineDropped);
    EXPECT_EQ(fake::TakeLineOutput(), "");
    EXPECT_TRUE(fake::LineIsOpen());  // left for the ending to close
    EXPECT_TRUE(fake::Dtr());
  }
}

// These two calls can be used to look at the line without a LineDropped to handle; a byte received
// before the loss stays visible.
TEST_F(SerialTest, CarrierIsNotCheckedByRxEmptyOrPeek) {
  OpenCom1(2400, false);
  fake::CallerSends("k");
  EXPECT_EQ(PortRxEmpty(), 0);
  fake::SetCarrier(false);
  EXPECT_EQ(PortRxEmpty(), 0);
  EXPECT_EQ(PeekInput(), 'k');
  EXPECT_EQ(PortCarrier(), 0);
  EXPECT_TRUE(fake::LineIsOpen());
}

TEST_F(SerialTest, DtrAndRtsStayUpAfterClose) {
  OpenCom1(2400, false);
  EXPECT_TRUE(fake::Dtr());
  EXPECT_TRUE(fake::Rts());
  PortClose();
  EXPECT_FALSE(fake::LineIsOpen());
  EXPECT_TRUE(fake::Dtr());
  EXPECT_TRUE(fake::Rts());
}

TEST_F(SerialTest, DtrAndRtsCanBeSwitched) {
  OpenCom1(2400, false);
  PortSetDtr(0);
  EXPECT_FALSE(fake::Dtr());
  EXPECT_TRUE(fake::Rts());
  PortSetRts(0);
  EXPECT_FALSE(fake::Rts());
  PortSetDtr(1);
  // Any nonzero value raises the signal, not just 1.
  PortSetRts(5);
  EXPECT_TRUE(fake::Dtr());
  EXPECT_TRUE(fake::Rts());
}

TEST_F(SerialTest, CarrierFollowsTheLine) {
  EXPECT_EQ(PortCarrier(), 0);
  OpenCom1(2400, false);
  EXPECT_EQ(PortCarrier(), 1);
  fake::SetCarrier(false);
  EXPECT_EQ(PortCarrier(), 0);
}

TEST_F(SerialTest, FlushEmptiesTheRing) {
  OpenCom1(2400, false);
  fake::CallerSends("abc");
  // Brings the three bytes into the ring, so the flush has something to empty.
  EXPECT_EQ(PortRxEmpty(), 0);
  PortFlush();
  EXPECT_EQ(PortRxEmpty(), 1);
  EXPECT_EQ(PortGetByte(), -1);
}

TEST_F(SerialTest, ReopeningStartsWithAnEmptyRing) {
  OpenCom1(2400, false);
  fake::CallerSends("old");
  // Moves the old bytes into the ring before the close; the reopened port must not offer them to
  // the next caller.
  EXPECT_EQ(PortRxEmpty(), 0);
  PortClose();
  OpenCom1(2400, false);
  EXPECT_EQ(PortRxEmpty(), 1);
}

// Local keys are seen with no port open. PeekInput and PeekKey code the same key differently,
// hence the two constants, and neither takes it.
TEST_F(SerialTest, PeekInputLeavesAWaitingLocalExtendedKey) {
  fake::SetAttached(true);
  fake::TypeKeys("\x1b[21~");  // F10
  EXPECT_EQ(PeekInput(), kKeyF10);
  EXPECT_EQ(PeekInput(), kKeyF10);
  EXPECT_EQ(PeekKey(), KeyWord(kScanF10));
}

TEST_F(SerialTest, PeekInputPrefersTheLocalKeyToTheCaller) {
  OpenCom1(2400, false);
  fake::SetAttached(true);
  fake::CallerSends("c");
  fake::TypeKeys("a");
  EXPECT_EQ(PeekInput(), 'a');
  // Takes the local key, which uncovers the caller's byte that waited behind it.
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(PeekInput(), 'c');
}

TEST_F(SerialTest, PeekInputLeavesTheCallersByteInTheRing) {
  EXPECT_EQ(PeekInput(), 0);  // port never opened
  OpenCom1(2400, false);
  EXPECT_EQ(PeekInput(), 0);
  fake::CallerSends("xy");
  EXPECT_EQ(PeekInput(), 'x');
  EXPECT_EQ(PeekInput(), 'x');
  EXPECT_EQ(PortGetByte(), 'x');
  EXPECT_EQ(PeekInput(), 'y');
}

TEST_F(SerialTest, IdleWaitDrainsTheLine) {
  OpenCom1(2400, false);
  fake::CallerSends("z");
  IdleWait(10);
  // Counted before any Port call that could fetch the byte, so the idle wait itself must have
  // moved it.
  EXPECT_EQ(SerialWaitingBytes(), 1);
  EXPECT_EQ(PortGetByte(), 'z');
}

TEST_F(SerialTest, IdleWaitDropsTheLineWhenTheLineHasGone) {
  OpenCom1(2400, false);
  fake::SetCarrier(false);
  EXPECT_THROW(IdleWait(10), LineDropped);
  EXPECT_TRUE(fake::LineIsOpen());  // left for the ending to close
}

// No port is open here, so the throw comes from the request to end and not from a lost carrier.
TEST_F(SerialTest, IdleWaitDropsTheLineOnARequestToEnd) {
  local_only = true;  // also a local session ends
  fake::RequestEnd();
  EXPECT_THROW(IdleWait(10), LineDropped);
}

// The same local session without the request: having no port does not count as a lost line.
TEST_F(SerialTest, IdleWaitWithoutAPortReturns) {
  local_only = true;
  EXPECT_NO_THROW(IdleWait(10));
}

}  // namespace

namespace {

using namespace std::string_literals;

// A caller on a socket (telnet) or with a UTF-8 terminal, as the driver
// codes the line for them.
TEST_F(SerialTest, ALineIsCodedByItsKindAndTheCallersCharacterSet) {
  struct Row {
    const char* name;
    platform::LineKind kind;
    const char* telnet;   // VELM_TELNET
    const char* charset;  // VELM_CHARSET
    // These are std::string with s literals where a NUL is inside, because a plain literal would
    // be cut at it. Literals such as "\xFF" "b" are split because a hex escape would swallow the
    // b.
    std::string caller_sends;
    // In the first row the doubled 0xFF gives one, the option command and the subnegotiation
    // vanish, and CR NUL and CR LF each give one CR. For the UTF-8 tty, C3 A9 becomes 82, E2 96 88
    // becomes DB, and the four-byte character, which has no CP437 code, is dropped.
    std::string taken;
    std::string sent;
    // Character coding comes before telnet escaping on the way out: for the UTF-8 caller on
    // telnet, 0xFF becomes C2 A0, which leaves no 0xFF to double.
    std::string caller_gets;
  };
  const Row rows[] = {
      {"socket: telnet both ways", platform::LineKind::kSocket, "", "",
       "a\xFF\xFF" "b\xFF\xFB\x01\xFF\xFA\x18\x00xterm\xFF\xF0" "c\r\x00\r\n"s, "a\xFF" "bc\r\r",
       "x\xFFy", "x\xFF\xFFy"},
      {"socket without telnet", platform::LineKind::kSocket, "0", "", "a\xFF\xFB\x01\r\n",
       "a\xFF\xFB\x01\r\n", "x\xFFy", "x\xFFy"},
      {"standard input and output carry no telnet", platform::LineKind::kStdio, "", "", "\xFF\xFF\r\x00"s,
       "\xFF\xFF\r\x00"s, "\xFF", "\xFF"},
      {"UTF-8 caller on a tty", platform::LineKind::kDevice, "", "utf8", "\xC3\xA9\xE2\x96\x88\xF0\x9F\x98\x80z",
       "\x82\xDBz", "\xC9\xCD\xBB\x1b[1;33m", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\x1b[1;33m"},
      {"UTF-8 caller on a telnet socket", platform::LineKind::kSocket, "", "UTF-8", "\xFF\xFD\x01\xE2\x94\x82",
       "\xB3", "\xB3\xFF", "\xE2\x94\x82\xC2\xA0"},
      {"CP437 caller named so", platform::LineKind::kDevice, "", "cp437", "\xB3", "\xB3", "\xB3", "\xB3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::Reset();
    // Kind and settings are in place before the open, so the row's very first byte is already
    // coded by them.
    fake::SetLineKind(row.kind);
    fake::SetEnv("VELM_TELNET", row.telnet);
    fake::SetEnv("VELM_CHARSET", row.charset);
    OpenCom1(2400, false);
    fake::CallerSends(row.caller_sends);
    IdleWait(1);
    EXPECT_EQ(TakeAll(), row.taken);
    PortSendText(row.sent);
    EXPECT_EQ(fake::TakeLineOutput(), row.caller_gets);
    PortClose();
  }
}

TEST_F(SerialTest, ATelnetSequenceCutBetweenReadsGoesOnInTheNext) {
  fake::SetLineKind(platform::LineKind::kSocket);
  OpenCom1(2400, false);
  // The cuts fall after IAC, inside the subnegotiation, between its IAC and SE, and between CR and
  // NUL. The filter must carry its state across each: the lone NUL is dropped only because the
  // piece before it ended in CR.
  for (const std::string& piece : {"a\xFF"s, "\xFA\x1F\x00"s, "\x50\xFF"s, "\xF0" "b\r"s, "\0"s, "c"s}) {
    fake::CallerSends(piece);
    // Drains after each piece, so the filter gets them as separate chunks.
    IdleWait(1);
  }
  EXPECT_EQ(TakeAll(), "ab\rc");
}

// The test calls the service that a stalled write would call, instead of stalling one. False means
// keep waiting; true means give the line up.
TEST_F(SerialTest, AWriteThatWaitsDrawsTheScreenAndF8GivesTheLineUp) {
  fake::SetAttached(true);
  OpenCom1(2400, false);
  const platform::LineWaitService serve = fake::LineWaitServiceSet();
  ASSERT_NE(serve, nullptr);
  local_only = true;
  SendText("drawn while the caller waits");
  // Discards what was drawn so far, so the check below cannot be met by the first text.
  fake::TakeConsoleOutput();
  SendText("!");
  EXPECT_FALSE(serve()) << "no key: the write goes on waiting";
  EXPECT_NE(fake::TakeConsoleOutput(), "") << "the screen was drawn";
  fake::TypeKeys("\x1b[19~");  // F8
  EXPECT_TRUE(serve());
}

}  // namespace
