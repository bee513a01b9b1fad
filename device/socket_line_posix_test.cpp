// The caller on an inherited descriptor ("fd:N"): a socket pair or a TCP
// connection on 127.0.0.1 as the line, through the serial driver.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "device/console.h"
#include "device/console_state.h"
#include "device/idle.h"
#include "device/serial.h"
#include "device/serial_internal.h"
#include "platform/platform.h"

namespace {

using namespace device;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// Stays false in all these tests, so none of them is a local session. It is a global because the
// console goes on using it between fixtures.
bool g_local_only = false;

// A connected pair of stream sockets: [0] the door's end, [1] the caller's.
struct SocketPair {
  // -1 means no descriptor, which CloseFd skips and Open refuses.
  int door = -1;
  int caller = -1;
};

// A function that returns a value cannot use ASSERT. If the call fails, both ends stay -1 and Open
// stops there.
SocketPair UnixPair() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  return {fds[0], fds[1]};
}

// A TCP connection on 127.0.0.1: the accepted end is the door's.
SocketPair TcpPair() {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listener, 1), 0);
  // The bind left the port number at 0, so the system picked a free one; it is read back here for
  // the connect.
  EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int caller = ::socket(AF_INET, SOCK_STREAM, 0);
  // One thread can play both ends, since the listen queue completes the connection before accept
  // is called.
  EXPECT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int door = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  return {door, caller};
}

// Clearing the variable makes a second call harmless; the number could by then belong to another
// descriptor.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Expects one send to take everything, which suits the short pieces used here. MSG_NOSIGNAL turns
// a closed peer into a failed check instead of a signal.
void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// What fd gives within a short look.
std::string ReadWaiting(int fd, int wait_ms = 200) {
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Ends after wait_ms of silence, so even a successful read costs that long after its last
    // byte.
    if (::poll(&p, 1, wait_ms) <= 0 || !(p.revents & POLLIN)) break;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

std::string TakeAll() {
  std::string got;
  for (std::int16_t b = PortGetByte(); b >= 0; b = PortGetByte()) got += static_cast<char>(b);
  return got;
}

// Idles until the line drops; the milliseconds it took, or -1 after limit_ms.
long MsUntilDropped(int limit_ms) {
  // The limit is looked at between waits only, so a single IdleWait may run past it.
  const auto start = Clock::now();
  try {
    while (Clock::now() - start < std::chrono::milliseconds(limit_ms)) IdleWait(5000);
  } catch (const LineDropped&) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  }
  return -1;
}

// Runs the driver over the real platform layer with real descriptors, not the fake machine. The
// fixture owns both ends of the pair, since closing the port leaves an inherited descriptor open.
class SocketLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ConsoleDetach();
    ResetConsole();
    g_local_only = false;
    AttachLocalFlag(g_local_only);
  }
  void TearDown() override {
    // The port lets go of the descriptor before it is closed below. Line name and environment are
    // cleared too, as they belong to the process and would reach the next test.
    PortClose();
    platform::LineName(1, "");
    ::unsetenv("VELM_TELNET");
    ::unsetenv("VELM_CHARSET");
    CloseFd(pair_.door);
    CloseFd(pair_.caller);
  }

  void Open(SocketPair pair) {
    // Stored before the checks, so TearDown closes both ends even when the open fails.
    pair_ = pair;
    ASSERT_GE(pair_.door, 0);
    ASSERT_GE(pair_.caller, 0);
    platform::LineName(1, "fd:" + std::to_string(pair_.door));
    ASSERT_EQ(PortOpen(0, 38400, 4, 0x3F8), 0) << platform::LineFailure();
    ASSERT_EQ(PortSetLine(0, 8), 0);
  }

  SocketPair pair_;
};

// Goes to the platform calls directly, without the driver, to see the line kind and the failure
// text. A success must also leave that text empty.
TEST_F(SocketLineTest, ADescriptorIsTheSocketLineOrTheDeviceLineOrAFailureThatSaysWhy) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const int datagram = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const SocketPair stream = UnixPair();
  const struct {
    std::string spec;
    bool opens;
    platform::LineKind kind;
    std::string failure;
  } rows[] = {
      {"fd:" + std::to_string(stream.door), true, platform::LineKind::kSocket, ""},
      {"fd:" + std::to_string(slave), true, platform::LineKind::kDevice, ""},
      {"fd:999", false, platform::LineKind::kNone, "descriptor 999 is not open"},
      {"fd:" + std::to_string(pipe_fds[0]), false, platform::LineKind::kNone,
       "descriptor " + std::to_string(pipe_fds[0]) + " is neither a socket nor a tty"},
      {"fd:" + std::to_string(datagram), false, platform::LineKind::kNone,
       "descriptor " + std::to_string(datagram) + " is not a stream socket"},
      {"fd:seven", false, platform::LineKind::kNone, "fd:seven: not a descriptor number"},
      {"fd:", false, platform::LineKind::kNone, "fd:: not a descriptor number"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.spec);
    platform::LineName(1, row.spec);
    EXPECT_EQ(platform::LineOpen(1), row.opens ? 0 : 1);
    EXPECT_EQ(platform::LineFailure(), row.failure);
    EXPECT_EQ(platform::OpenLineKind(), row.kind);
    platform::LineClose();
  }
  // Both inherited descriptors are still open and still the BBS's.
  EXPECT_GE(::fcntl(stream.door, F_GETFD), 0);
  EXPECT_GE(::fcntl(slave, F_GETFD), 0);
  // These descriptors never went through Open, so TearDown does not know them.
  for (int fd : {pipe_fds[0], pipe_fds[1], datagram, master, slave, stream.door, stream.caller}) ::close(fd);
}

TEST_F(SocketLineTest, TelnetIsFilteredInAndEscapedOutOverBothKindsOfSocket) {
  for (auto make : {UnixPair, TcpPair}) {
    SCOPED_TRACE(make == UnixPair ? "socket pair" : "TCP");
    // Closes the pair of the round before and starts afresh, as the fixture holds one pair at a
    // time.
    TearDown();
    SetUp();
    Open(make());
    // Negotiation, a subnegotiation cut across three writes, IAC IAC, the
    // two telnet Enters.
    for (const std::string& piece : {"\xFF\xFB\x1F\xFF\xFA\x1F\x00"s, "\x50\x00\x18\xFF"s, "\xF0" "a\xFF\xFF" "b\r\0c\r\n"s}) {
      WriteAll(pair_.caller, piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      IdleWait(50);
    }
    std::string taken;
    // TCP may hand the pieces over late, so this goes on until the six expected bytes are there,
    // or for 20 rounds. The six are a, 0xFF, b, CR, c, CR.
    for (int i = 0; i < 20 && taken.size() < 6; ++i) {
      IdleWait(50);
      taken += TakeAll();
    }
    EXPECT_EQ(taken, "a\xFF" "b\rc\r");
    PortSendText("x\xFFy\xFF\xFF");
    IdleWait(0);
    // Each of the three 0xFF bytes sent arrives doubled.
    EXPECT_EQ(ReadWaiting(pair_.caller), "x\xFF\xFFy\xFF\xFF\xFF\xFF");
  }
}

TEST_F(SocketLineTest, WithoutTelnetAndForAUtf8CallerTheBytesAreCodedSo) {
  ::setenv("VELM_TELNET", "0", 1);
  ::setenv("VELM_CHARSET", "utf8", 1);
  // Opened after the environment is set, so the line is coded by it from the start.
  Open(UnixPair());
  WriteAll(pair_.caller, "\xE2\x95\x94\xFF\xFB");  // no telnet: the 0xFF bytes are malformed UTF-8, dropped
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  IdleWait(50);
  EXPECT_EQ(TakeAll(), "\xC9");
  PortSendText("\xC9\xCD\xBB\x1b[0m");
  IdleWait(0);
  // Each box character becomes three bytes, while the escape sequence is plain ASCII and passes
  // unchanged.
  EXPECT_EQ(ReadWaiting(pair_.caller), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\x1b[0m");
}

// The hang-up comes 200 ms into a wait of 5000, so the wait has to notice it by itself rather than
// run out. The upper bound is those 200 ms plus a second; the lower one, 150, allows for timer
// slack.
TEST_F(SocketLineTest, EveryHangUpDropsTheLineWithinASecondAlsoWhileIdle) {
  const struct {
    const char* name;
    SocketPair (*make)();
    void (*hang_up)(int caller);
    // The half shut leaves the descriptor open, so in that row TearDown still has to close it.
    bool closes;  // the caller's descriptor is gone afterwards
  } rows[] = {
      {"close of a socket pair", UnixPair, [](int fd) { ::close(fd); }, true},
      {"close over TCP", TcpPair, [](int fd) { ::close(fd); }, true},
      {"reset over TCP", TcpPair,
       [](int fd) {
         // Lingering for zero seconds makes the close send a reset instead of an orderly end.
         const linger reset{1, 0};
         ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
         ::close(fd);
       },
       true},
      {"caller's half shut over TCP", TcpPair, [](int fd) { ::shutdown(fd, SHUT_WR); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    Open(row.make());
    // A copy for the thread, so it does not touch the fixture's pair while the main thread works.
    const int caller = pair_.caller;
    std::thread hang_up([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      row.hang_up(caller);
    });
    const long ms = MsUntilDropped(5000);
    hang_up.join();
    // The thread has closed this number already; forgetting it keeps TearDown from closing it
    // again.
    if (row.closes) pair_.caller = -1;
    EXPECT_GE(ms, 150);
    EXPECT_LT(ms, 1200) << "not noticed by the wait it happened in";
    EXPECT_EQ(PortCarrier(), 0);
    EXPECT_GE(::fcntl(pair_.door, F_GETFD), 0) << "the socket stays open";
  }
}

// A drain that meets both data and the end of the stream must keep the data. The drop follows at
// the next idle wait; -1 from MsUntilDropped would mean it never came.
TEST_F(SocketLineTest, BytesSentBeforeTheCloseAreTakenFirst) {
  Open(UnixPair());
  WriteAll(pair_.caller, "q\r");
  CloseFd(pair_.caller);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  SerialDrainLine();
  EXPECT_EQ(SerialWaitingBytes(), 2);
  EXPECT_EQ(PortRxEmpty(), 0);
  EXPECT_GE(MsUntilDropped(2000), 0);
}

// Runs in a child process, because a signal would take the whole test program with it. Exit status
// 0 means LineDropped was thrown, 2 that no send failed, and a death by signal fails WIFEXITED.
// The child leaves by _exit, so it does not run the remaining tests.
TEST_F(SocketLineTest, ASendAfterTheCloseIsALineDropNotASignal) {
  // Even with SIGPIPE's default action, which would end the program.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    Open(UnixPair());
    CloseFd(pair_.caller);
    try {
      for (int i = 0; i < 100; ++i) {
        PortSendText(std::string(8192, 'x'));
        IdleWait(0);
      }
    } catch (const LineDropped&) {
      ::_exit(0);
    }
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

int g_serves = 0;
// True from the fifth call on, which tells the waiting write to give up.
bool GiveUpOnTheFifthServe() { return ++g_serves >= 5; }

TEST_F(SocketLineTest, AWriteToACallerWhoStopsReadingServesTheSysopAndCanBeGivenUp) {
  Open(UnixPair());
  g_serves = 0;
  // Set after the open, so it replaces the service the driver has put there.
  platform::SetLineWaitService(&GiveUpOnTheFifthServe);
  const auto start = Clock::now();
  bool dropped = false;
  try {
    // About 8 MB in all, and the caller reads none of it, so a send is bound to stall.
    for (int i = 0; i < 1000; ++i) PortSendText(std::string(8192, 'x'));  // far more than the socket holds
    IdleWait(0);
  } catch (const LineDropped&) {
    dropped = true;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_TRUE(dropped);
  // Exactly five: once the service has said to give up, it is not asked again.
  EXPECT_EQ(g_serves, 5);
  // Five serves about 100 ms apart span at least 400 ms; the bound leaves some slack.
  EXPECT_GE(ms, 350) << "served about every 100 ms while it waited";
  EXPECT_LT(ms, 2000);
}

TEST_F(SocketLineTest, TheSocketIsLeftOpenAndItsModeUntouched) {
  Open(UnixPair());
  // The flags are read with the port open, then compared after a send and the close, so neither
  // may leave the BBS's socket in another mode.
  const int flags = ::fcntl(pair_.door, F_GETFL);
  PortSendText("bye");
  PortClose();
  EXPECT_EQ(::fcntl(pair_.door, F_GETFL), flags);
  // Text sent just before the close still reaches the caller.
  EXPECT_EQ(ReadWaiting(pair_.caller), "bye");
  // Neither half was shut down: bytes still go both ways.
  WriteAll(pair_.caller, "back");
  EXPECT_EQ(ReadWaiting(pair_.door), "back");
  WriteAll(pair_.door, "more");
  EXPECT_EQ(ReadWaiting(pair_.caller), "more");
}

}  // namespace
