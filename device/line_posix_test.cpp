// The real machine's caller line and terminal on pseudo-terminals: a tty
// device named by VELM_COM1, standard input and output, carrier loss,
// signals and the attached terminal's set-up and restore.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "device/console.h"
#include "device/console_state.h"
#include "device/idle.h"
#include "device/serial.h"
#include "device/serial_internal.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace {

using namespace device;

// The session's local-only flag as the console reads it.
bool g_local_only = false;

// The period of 251 is just short of 256, so a lost or repeated block of 256 or 4096 bytes shifts
// the values and shows up in a comparison.
std::string Pattern(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += static_cast<char>(i % 251);
  return bytes;
}

// Bytes from a descriptor until count arrived or two seconds passed.
std::string ReadFor(int fd, std::size_t count) {
  // May hold more than count, since a read takes whatever is there. On a timeout it comes back
  // short, so the caller's comparison fails and the test does not hang.
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Short polls keep the deadline in view; a timeout or an interrupted poll just goes round
    // again.
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Everything a descriptor has to give within a short look.
std::string ReadWaiting(int fd) {
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // A quiet spell of 100 ms counts as the end. POLLIN is tested too, because poll also returns
    // for a hang-up with nothing to read.
    if (::poll(&p, 1, 100) <= 0 || !(p.revents & POLLIN)) break;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Goes on after short writes. It returns void because ASSERT_GT needs that, and a failure leaves
// this helper only, not the test that called it.
void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<std::size_t>(n);
  }
}

// Idles until the condition holds; false after three seconds.
template <typename Condition>
bool IdleUntil(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // The condition is tested before the first wait, so one that already holds costs no IdleWait. A
  // dropped line leaves this loop as LineDropped.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    IdleWait(20);
  }
  return true;
}

std::string TakeAll() {
  std::string got;
  // A negative result ends the loop. The 16-bit type keeps byte 0xFF, which is 255, apart from it.
  for (std::int16_t b = PortGetByte(); b >= 0; b = PortGetByte()) got += static_cast<char>(b);
  return got;
}

// Detaches the console first, so that the tests do not draw on the terminal the test program was
// started from.
void PrepareSession() {
  platform::ConsoleDetach();
  ResetConsole();
  g_local_only = false;
  AttachLocalFlag(g_local_only);
}

// A pseudo-terminal whose slave is the caller's line (VELM_COM1).
class PtyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareSession();
    OpenPty();
  }
  // Also runs after tests that closed the port or hung up themselves, so it relies on a second
  // PortClose doing no harm and on master_ being -1 once closed.
  void TearDown() override {
    PortClose();
    if (master_ >= 0) ::close(master_);
    ::unsetenv("VELM_COM1");
  }

  // Can be called again inside a test to get a fresh line after a hang-up. The slave descriptor is
  // needed only for its name: the port opens the device by its path, as it would a serial device.
  void OpenPty() {
    if (master_ >= 0) ::close(master_);
    int slave = -1;
    char name[256];
    ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    slave_name_ = name;
    ::setenv("VELM_COM1", name, 1);
  }

  void OpenPort(std::uint16_t speed) {
    // The first argument is one less than the line's number: 0 opens VELM_COM1, and the COM0 test
    // passes -1.
    ASSERT_EQ(PortOpen(0, speed, 4, 0x3F8), 0);
    ASSERT_EQ(PortSetLine(0, 8), 0);
  }

  // Closing the master hangs up the slave, which stands in for carrier loss. The -1 keeps TearDown
  // from closing a number that may have been given out again.
  void HangUp() {
    ::close(master_);
    master_ = -1;
  }

  // The mode belongs to the terminal device and not to a descriptor, so a second open sees what
  // the port has set. O_NOCTTY keeps the device from becoming the test's controlling terminal. The
  // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  termios SlaveMode() const {
    termios t{};
    int fd = ::open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    return t;
  }

  int master_ = -1;
  std::string slave_name_;
};

TEST_F(PtyLineTest, BytesTravelBothWaysUntranslated) {
  OpenPort(9600);
  PortSendText("hello\r\n");
  PortSendByte(0xFF);
  IdleWait(0);
  EXPECT_EQ(ReadFor(master_, 8), "hello\r\n\xFF");
  // Bytes that a cooked terminal would act on: Ctrl-C, XON, XOFF, CR and DEL. Each must arrive as
  // it was sent.
  WriteAll(master_, std::string("ab\x03\x11\x13\r\x7F", 7));
  ASSERT_TRUE(IdleUntil([] { return SerialWaitingBytes() == 7; }));
  EXPECT_EQ(TakeAll(), std::string("ab\x03\x11\x13\r\x7F", 7));
}

TEST_F(PtyLineTest, DeviceIsRaw8N1WithHardwareFlowControlAndNoHangupOnClose) {
  OpenPort(38400);
  termios t = SlaveMode();
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // With HUPCL set, the last close would lower the modem lines and so hang up the caller.
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | HUPCL), 0u);
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
}

TEST_F(PtyLineTest, SpeedTableDecidesOnADevice) {
  struct Row {
    // 32 bits wide, because 115200 and 230400 do not fit in the 16 bits that OpenPort takes.
    std::uint32_t speed;
    std::int16_t result;
    speed_t code;
  };
  const Row rows[] = {{300, 0, B300},       {2400, 0, B2400},       {57600, 0, B57600},
                      {115200, 0, B115200}, {230400, 0, B230400}, {600, 2, 0}, {14400, 2, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "speed " << row.speed);
    // Opening succeeds for the refused speeds too; the result 2 comes from PortSetLine. 600 is
    // refused although termios has a code for it, so the port's own table decides.
    ASSERT_EQ(PortOpen(0, row.speed, 4, 0x3F8), 0);
    EXPECT_EQ(PortSetLine(0, 8), row.result);
    if (row.result == 0) {
      termios t = SlaveMode();
      EXPECT_EQ(cfgetospeed(&t), row.code);
    }
    PortClose();
  }
}

TEST_F(PtyLineTest, OverflowKeepsTheNewest1199InOrder) {
  OpenPort(38400);
  // 1300 bytes against room for 1199 drop the first 101, bytes 0 to 100. Byte 101 has the value
  // 101, and while bytes are still on their way the oldest one waiting has a lower value, so the
  // wait below cannot end early.
  const std::string sent = Pattern(1300);
  WriteAll(master_, sent);
  // Once all has arrived the oldest byte waiting is byte 101.
  ASSERT_TRUE(IdleUntil([&] { return PeekInput() == static_cast<unsigned char>(sent[101]); }));
  EXPECT_EQ(SerialWaitingBytes(), 1199);
  EXPECT_EQ(TakeAll(), sent.substr(101));
}

TEST_F(PtyLineTest, HangUpDropsTheLineAtTheNextSend) {
  OpenPort(9600);
  PortSendText("before");
  HangUp();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past the 1 ms look
  EXPECT_THROW(PortSendText("after"), LineDropped);
  EXPECT_EQ(PortCarrier(), 0);
  EXPECT_THROW(PortGetByte(), LineDropped);  // and so does every take after it
}

TEST_F(PtyLineTest, HangUpWhileIdleDropsTheLineWithinTheWait) {
  OpenPort(9600);
  // Hangs up 200 ms into a wait of 1000 ms, so the loss comes in the middle of a sleep and not
  // between two.
  std::thread hang_up([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    HangUp();
  });
  int waits = 0;
  try {
    // Counts finished waits: 0 if the first one throws, 1 if the second does. The bound ends the
    // test even if the loss goes unnoticed.
    for (; waits < 10; ++waits) IdleWait(1000);
  } catch (const LineDropped&) {
  }
  // Joined before the fixture is used again, since the other thread writes master_.
  hang_up.join();
  EXPECT_LE(waits, 1) << "the hang-up was not noticed by the wait it happened in";
}

TEST_F(PtyLineTest, BytesSentBeforeTheHangUpCanStillBeTaken) {
  OpenPort(9600);
  WriteAll(master_, "xy");
  ASSERT_TRUE(IdleUntil([] { return SerialWaitingBytes() == 2; }));
  HangUp();
  // The hang-up leaves the two bytes in the buffer: the port still reports that it is not empty,
  // though the take below throws before giving them out.
  EXPECT_EQ(PortRxEmpty(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_THROW(PortGetByte(), LineDropped);  // the take checks the carrier first
}

TEST_F(PtyLineTest, PortIsReusableAfterCloseAndAfterCarrierLoss) {
  OpenPort(9600);
  PortClose();
  OpenPort(9600);
  HangUp();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_THROW(PortSendText("x"), LineDropped);
  // A new pair with a new VELM_COM1. The port is opened again without a PortClose after the loss,
  // so the loss alone must leave it ready for reuse.
  OpenPty();
  OpenPort(9600);
  PortSendText("again");
  IdleWait(0);
  EXPECT_EQ(ReadFor(master_, 5), "again");
  WriteAll(master_, "k");
  ASSERT_TRUE(IdleUntil([] { return PortRxEmpty() == 0; }));
  EXPECT_EQ(PortGetByte(), 'k');
}

TEST_F(PtyLineTest, MissingOrNonTtyDeviceIsNoLine) {
  ::setenv("VELM_COM1", "/nonexistent/ttyS9", 1);
  EXPECT_EQ(PortOpen(0, 9600, 4, 0x3F8), 1);
  ::setenv("VELM_COM1", "/dev/null", 1);
  // Unlike the path above, /dev/null can be opened, but it is no terminal; both give 1.
  EXPECT_EQ(PortOpen(0, 9600, 4, 0x3F8), 1);
}

TEST_F(PtyLineTest, Com0HasALineOnlyWhenConfigured) {
  ::unsetenv("VELM_COM0");
  EXPECT_FALSE(platform::LineConfigured(0));
  EXPECT_EQ(PortOpen(-1, 9600, 0, 0), 1);
  ::setenv("VELM_COM0", slave_name_.c_str(), 1);
  EXPECT_TRUE(platform::LineConfigured(0));
  EXPECT_EQ(PortOpen(-1, 9600, 0, 0), 0);
  PortClose();
  ::unsetenv("VELM_COM0");
  EXPECT_TRUE(platform::LineConfigured(1));
  EXPECT_TRUE(platform::LineConfigured(2));
  EXPECT_FALSE(platform::LineConfigured(5));
}

// ---------------------------------------------------------------- in a child
// Tests that move descriptors 0 and 1 or raise signals run in a child
// process, which reports through its exit status (0 = all held).

template <typename Body>
pid_t StartChild(Body body) {
  // Empties the stdio buffers before the fork; otherwise a child that leaves through std::exit
  // would write the parent's pending output a second time.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The body's result goes straight to _exit, so the child does not return into GoogleTest or
    // run exit handlers. A body that wants those handlers calls std::exit itself. 98 stands for an
    // exception that got out.
    int code = 99;
    try {
      code = body();
    } catch (...) {
      code = 98;
    }
    ::_exit(code);
  }
  return pid;
}

// The child's exit code, or 100 + the signal that ended it.
int WaitChild(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // The bodies' codes stay below 100, so the two ranges do not meet: an abort, signal 6, gives
  // 106.
  if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

class ChildTest : public ::testing::Test {
 protected:
  // The parent keeps both ends open. The terminal therefore outlives the child, and its output and
  // mode can be looked at after the child has ended.
  void SetUp() override {
    PrepareSession();
    char name[256];
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  // In the child: the pseudo-terminal's slave becomes standard input and output.
  void SlaveOnStdio() const {
    ::dup2(slave_, 0);
    ::dup2(slave_, 1);
    // PrepareSession detached the console before the fork; after this call the tests expect it to
    // be attached to the new descriptors.
    platform::posix::ConsoleRecheck();
  }
  // Can be asked from parent or child, as both hold the same terminal. A mode that cannot be read
  // counts as not cooked.
  bool SlaveIsCooked() const {
    termios t{};
    return ::tcgetattr(slave_, &t) == 0 && (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
  }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(ChildTest, CallerOnStdioGetsRawModeRestoredAtClose) {
  // Each step in the child returns its own number, so the exit code in a failure message names the
  // step that did not hold.
  pid_t child = StartChild([this] {
    SlaveOnStdio();
    ::setenv("VELM_COM1", "-", 1);
    if (PortOpen(0, 57600, 4, 0x3F8) != 0) return 1;
    if (PortSetLine(0, 8) != 0) return 2;  // no speed on standard input and output
    termios t{};
    ::tcgetattr(0, &t);
    if (t.c_lflag & (ECHO | ICANON | ISIG)) return 3;
    if (t.c_oflag & OPOST) return 4;
    if (t.c_iflag & ICRNL) return 5;
    if (platform::ConsoleAttached()) return 6;  // the caller is on the terminal
    PortSendText("ok\n");
    IdleWait(0);
    if (!IdleUntil([] { return PortRxEmpty() == 0; })) return 7;
    if (PortGetByte() != '\r') return 8;
    PortClose();
    ::tcgetattr(0, &t);
    if (!(t.c_lflag & ECHO) || !(t.c_lflag & ICANON)) return 9;
    return 0;
  });
  // The child's "ok\n" arrives untranslated; the answer is a bare CR.
  EXPECT_EQ(ReadFor(master_, 3), "ok\n");
  // Sent only after "ok\n" was seen, when the child is in raw mode; a cooked terminal would have
  // turned the CR into a newline.
  WriteAll(master_, "\r");
  EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(ChildTest, CallersTtyIsRestoredAtExitWithoutAClose) {
  pid_t child = StartChild([this] {
    SlaveOnStdio();
    ::setenv("VELM_COM1", "-", 1);
    if (PortOpen(0, 2400, 4, 0x3F8) != 0) return 1;
    if (SlaveIsCooked()) return 2;
    // Runs the exit handlers, which StartChild's _exit would skip; the restoring under test
    // happens there.
    std::exit(0);
    return 3;
  });
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_TRUE(SlaveIsCooked());
}

TEST_F(ChildTest, EndOfFileOnStdioIsCarrierLoss) {
  int to_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  // The child closes its copy of the pipe's write end. If it stayed open, the pipe would still
  // have a writer and the end of file would not come.
  pid_t child = StartChild([&] {
    ::dup2(to_child[0], 0);
    ::close(to_child[0]);
    ::close(to_child[1]);
    // Output goes to a place that does not fail, so the loss can come only from the input side.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    platform::posix::ConsoleRecheck();
    ::setenv("VELM_COM1", "-", 1);
    if (PortOpen(0, 2400, 4, 0x3F8) != 0) return 1;
    try {
      // Fifty waits of 100 ms bound the child to about five seconds if the end of file goes
      // unnoticed.
      for (int i = 0; i < 50; ++i) IdleWait(100);
    } catch (const LineDropped&) {
      return 0;
    }
    return 3;
  });
  ::close(to_child[0]);
  EXPECT_EQ(::write(to_child[1], "z", 1), 1);
  ::close(to_child[1]);
  EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(ChildTest, TermAndHupDropTheLineAndInterruptsAreIgnored) {
  // A new child for each signal, because a request to end stays pending in the process that got
  // it.
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    pid_t child = StartChild([sig] {
      ::raise(SIGINT);
      ::raise(SIGQUIT);
      ::raise(SIGPIPE);
      // Getting here already shows that the three signals did not end the process, as their
      // default action would.
      if (platform::EndRequested()) return 1;
      g_local_only = true;
      ::raise(sig);
      if (!platform::EndRequested()) return 2;
      try {
        IdleWait(10000);  // woken at once: the request is pending
      } catch (const LineDropped&) {
        return 0;
      }
      return 3;
    });
    EXPECT_EQ(WaitChild(child), 0);
  }
}

TEST_F(ChildTest, TerminalIsUntouchedUntilTheFirstDrawing) {
  pid_t child = StartChild([this] {
    SlaveOnStdio();
    if (!platform::ConsoleAttached()) return 1;
    unsigned char key;
    if (platform::ConsoleRead(&key, 1) != 0) return 2;  // not read before drawing
    // An idle pass alone must leave the terminal cooked; the same call after ConsoleWrite below
    // must find it raw.
    platform::Idle(0);
    if (!SlaveIsCooked()) return 3;
    platform::ConsoleWrite("X");
    platform::Idle(0);
    if (SlaveIsCooked()) return 4;
    std::exit(0);  // the machine restores the terminal on the way out
    return 5;
  });
  EXPECT_EQ(WaitChild(child), 0);
  std::string shown = ReadWaiting(master_);
  // The switch to the alternate screen must be the very first output, so that nothing is drawn
  // over the user's normal screen. The sequence ending in l switches back.
  EXPECT_EQ(shown.find("\x1b[?1049h"), 0u) << shown;
  EXPECT_NE(shown.find("X"), std::string::npos);
  EXPECT_NE(shown.find("\x1b[?1049l"), std::string::npos);
  EXPECT_TRUE(SlaveIsCooked());
}

TEST_F(ChildTest, KeysAreReadInRawModeWithoutWaiting) {
  pid_t child = StartChild([this] {
    SlaveOnStdio();
    platform::ConsoleWrite("ready");
    platform::Idle(0);
    unsigned char buf[16];
    int got = 0;
    // The three keys may come in separate reads, so they are gathered for up to a hundred waits of
    // 50 ms.
    for (int i = 0; i < 100 && got < 3; ++i) {
      platform::Idle(50);
      int n = platform::ConsoleRead(buf + got, 16 - got);
      if (n < 0) return 1;
      got += n;
    }
    if (got != 3 || buf[0] != 3 || buf[1] != '\r' || buf[2] != 'q') return 2;
    if (platform::ConsoleRead(buf, 16) != 0) return 3;  // never waits
    platform::Shutdown();
    return SlaveIsCooked() ? 0 : 4;
  });
  // 13 is the 8 bytes of the switch to the alternate screen plus the 5 of "ready". The keys are
  // typed only after that.
  EXPECT_NE(ReadFor(master_, 13).find("ready"), std::string::npos);
  WriteAll(master_, "\x03\rq");  // Ctrl-C is a key, not a signal
  EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(ChildTest, KeyThatWokeAnIdleIsReadAtOnce) {
  // Empty reads are not repeated within a millisecond, but the wait
  // between polls always looks again.
  pid_t child = StartChild([this] {
    SlaveOnStdio();
    platform::ConsoleWrite("ready");
    platform::Idle(0);
    unsigned char buf[4];
    if (platform::ConsoleRead(buf, 4) != 0) return 1;
    // The child types into the inherited master itself, so that the key comes within the
    // millisecond after the empty read.
    if (::write(master_, "k", 1) != 1) return 2;  // typed right after the empty read
    pollfd p{0, POLLIN, 0};
    // Makes sure the key has reached descriptor 0, so that an Idle of 0 ms can find it without
    // sleeping.
    if (::poll(&p, 1, 2000) != 1) return 3;
    platform::Idle(0);
    if (platform::ConsoleRead(buf, 4) != 1 || buf[0] != 'k') return 4;
    platform::Shutdown();
    return 0;
  });
  EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(ChildTest, DetachBeforeDrawingShowsNothing) {
  pid_t child = StartChild([this] {
    SlaveOnStdio();
    if (!platform::ConsoleAttached()) return 1;
    platform::ConsoleDetach();
    platform::ConsoleWrite("hidden");
    platform::Idle(0);
    platform::Shutdown();
    return platform::ConsoleAttached() ? 2 : 0;
  });
  EXPECT_EQ(WaitChild(child), 0);
  // Not even the switch to the alternate screen may appear.
  EXPECT_EQ(ReadWaiting(master_), "");
}

TEST_F(ChildTest, FatalSignalRestoresTheTerminal) {
  pid_t child = StartChild([this] {
    SlaveOnStdio();
    platform::ConsoleWrite("drawn");
    platform::Idle(0);
    std::abort();
    return 1;
  });
  // abort skips the exit handlers, so the restoring has to happen as the signal is handled. The
  // child must still end by that signal, so that its parent sees the true cause.
  EXPECT_EQ(WaitChild(child), 100 + SIGABRT);
  std::string shown = ReadWaiting(master_);
  EXPECT_NE(shown.find("\x1b[?1049l"), std::string::npos) << shown;
  EXPECT_TRUE(SlaveIsCooked());
}

TEST_F(ChildTest, CommandProcessorRunsCookedOnTheTerminalOnly) {
  char dir_template[] = "/tmp/velm_shell_XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string script = dir + "/shell.sh";
  const std::string mark = dir + "/ran";
  {
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The file the script writes shows two things: that it ran, and the terminal mode it was
    // given.
    std::fprintf(f, "#!/bin/sh\nstty -a > '%s' 2>&1\n", mark.c_str());
    std::fclose(f);
    ::chmod(script.c_str(), 0755);
  }
  pid_t child = StartChild([&] {
    SlaveOnStdio();
    platform::ConsoleWrite("screen");
    platform::Idle(0);
    if (platform::RunCommandProcessor(dir + "/missing")) return 1;
    if (!platform::RunCommandProcessor(script)) return 2;
    if (SlaveIsCooked()) return 3;  // raw again after the shell
    FILE* seen = std::fopen(mark.c_str(), "r");
    if (seen == nullptr) return 5;
    char text[4096] = {};
    std::size_t n = std::fread(text, 1, sizeof text - 1, seen);
    std::fclose(seen);
    std::string mode(text, n);
    // The blanks matter: a mode that is off is listed as -icanon, which has no blank before the
    // word, and " echo " does not match echoe or echok.
    if (mode.find(" icanon") == std::string::npos || mode.find(" echo ") == std::string::npos) {
      return 6;  // the shell did not get a cooked terminal
    }
    platform::ConsoleDetach();
    ::unlink(mark.c_str());
    // The mark was removed just before, so the parent finding no file shows that the script did
    // not run this second time.
    if (platform::RunCommandProcessor(script)) return 4;  // headless: never
    platform::Shutdown();
    return 0;
  });
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_EQ(::access(mark.c_str(), F_OK), -1) << "the shell ran without a terminal";
  ::unlink(script.c_str());
  ::rmdir(dir.c_str());
}

TEST_F(ChildTest, TheModeGivenBackIsTheOneFoundAtTheStart) {
  // A shell that leaves the terminal in another mode does not change what
  // the door gives back at its end.
  pid_t child = StartChild([this] {
    SlaveOnStdio();
    termios start{};
    ::tcgetattr(0, &start);
    platform::ConsoleWrite("screen");
    platform::Idle(0);
    platform::ConsoleSuspend();
    // Plays a shell that turns echo off and leaves it so. Resuming must not take this mode as the
    // one to give back.
    termios other = start;
    other.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(0, TCSANOW, &other);
    platform::ConsoleResume();
    platform::Shutdown();
    termios end{};
    ::tcgetattr(0, &end);
    return end.c_lflag == start.c_lflag && end.c_iflag == start.c_iflag ? 0 : 1;
  });
  EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(ChildTest, KeysNeverWaitForALineAndAContinueSetsRawModeAgain) {
  pid_t child = StartChild([this] {
    SlaveOnStdio();
    platform::ConsoleWrite("screen");
    platform::Idle(0);
    // As a job-control shell leaves it after a stop: its own mode again.
    termios cooked{};
    ::tcgetattr(0, &cooked);
    cooked.c_lflag |= ICANON | ECHO;
    ::tcsetattr(0, TCSANOW, &cooked);
    // In line mode a key without a line end is not readable, so the read below has to come back
    // with 0 and must not block.
    if (::write(master_, "k", 1) != 1) return 1;
    unsigned char buf[4];
    platform::Idle(20);
    if (platform::ConsoleRead(buf, 4) != 0) return 2;  // no line yet: nothing, and no wait
    ::raise(SIGCONT);
    if (!platform::ConsoleTakeRedraw()) return 3;
    platform::Idle(20);
    // The same k typed before SIGCONT: it was held back by line mode and is handed over once raw
    // mode is on again.
    if (platform::ConsoleRead(buf, 4) != 1 || buf[0] != 'k') return 4;
    platform::Shutdown();
    return 0;
  });
  EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(ChildTest, TheDoorsOwnTerminalIsNoCallerLine) {
  pid_t child = StartChild([this] {
    SlaveOnStdio();
    char* name = ::ttyname(0);
    if (name == nullptr) return 1;
    ::setenv("VELM_COM1", name, 1);
    // LineOpen gives 1 for no line, as PortOpen does. Otherwise the caller and the console would
    // share one terminal.
    return platform::LineOpen(1) == 1 ? 0 : 2;
  });
  EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(ChildTest, AFileGrownPastItsLimitIsAFailedWrite) {
  char dir_template[] = "/tmp/velm_fsize_XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string file = std::string(dir_template) + "/BIG";
  pid_t child = StartChild([&] {
    // 16 bytes, set in the child only. Writing past the limit raises SIGXFSZ, whose default action
    // ends the process, so a normal exit shows that this is handled too.
    rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int h = platform::FileOpen(file, platform::kOpenCreate);
    if (h < 0) return 1;
    const std::string data(64, 'x');
    const int wrote = platform::FileWrite(h, data.data(), 64);
    // The file is now at its limit or the first write already failed, so this one has no room and
    // must report -61.
    const int again = platform::FileWrite(h, data.data(), 64);
    platform::FileClose(h);
    // Alive, and told: disk full (the first write may take what fits).
    return (wrote == 16 || wrote == -61) && again == -61 ? 0 : 2;
  });
  EXPECT_EQ(WaitChild(child), 0);
  ::unlink(file.c_str());
  ::rmdir(dir_template);
}

}  // namespace
