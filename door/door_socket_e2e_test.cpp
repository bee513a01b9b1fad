// velmdoor with the caller on an inherited socket, started the way Magicka
// starts a door32 door: the argument vector [command, node, socket
// descriptor], the BBS's own working directory, the socket inherited, and a
// two-line wrapper script that goes to the door's directory.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tools/testing/bbs_files.h"
#include "../tools/testing/pty.h"

namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

const std::string kDoor = std::string(VELM_BIN_DIR) + "/velmdoor";
const std::string kDoor32Fixture = std::string(VELM_SOURCE_DIR) + "/tools/testing/bbs/magicka-door32.sys";
const std::string kDoorSysFixture = std::string(VELM_SOURCE_DIR) + "/tools/testing/bbs/magicka-door.sys";
const std::string kPrompt = "[45 mins] Velm Command [?=Help/Q=Quit] : ";
const std::string kMore = "MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay ";
const std::string kAnyKey = "Press [Any Key] To Continue ";
const std::string kQuit = "[45 mins] Quit Velm? [y/N] : ";
const std::string kExitLine = "Thanks for visiting Velm In History!";
const std::string kWelcome = "Welcome to the almanac \xFF\r\n\xC9\xCD\xBB\r\n";

enum class Link { kSocketPair, kTcp, kTty };

// The caller's end and the end the door inherits.
struct CallerLine {
  int caller = -1;
  int door = -1;
};

CallerLine Connect(Link link) {
  CallerLine line;
  if (link == Link::kSocketPair) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) line = {fds[0], fds[1]};
  } else if (link == Link::kTcp) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    line.caller = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(line.caller, reinterpret_cast<sockaddr*>(&address), sizeof address);
    line.door = ::accept(listener, nullptr, nullptr);
    ::close(listener);
  } else {
    const ptytest::TerminalPair pair = ptytest::OpenTerminalPair();
    line = {pair.master, pair.slave};
    ::fcntl(line.door, F_SETFD, 0);  // inherited like the socket
  }
  // Only the door's end is inherited, as the BBS hands it over.
  if (line.caller >= 0) ::fcntl(line.caller, F_SETFD, FD_CLOEXEC);
  return line;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The caller's bytes of a step: pieces written with a pause between them.
struct Step {
  std::vector<std::string> socket_pieces;  // what a telnet caller sends
  std::string tty_bytes;                   // the same keys on a tty
  std::string until;                       // what the door answers with
};

class DoorSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bbstest::WriteAlmanac(scratch_.path(), 12);
    scratch_.Write("VELMSCR", kWelcome);
    scratch_.Write("VELMHLP", "Type a date as MM/DD\r\n");
    // Magicka writes door.sys and door32.sys; the configuration names the
    // second, which gives the caller's socket.
    scratch_.Write("VELM.CFG", "NODE1/door32.sys\r\nVelm In History\r\nGENERIC\r\n");
    scratch_.Write("NODE1/door.sys", ReadFile(kDoorSysFixture));
    std::filesystem::create_directories(bbs_dir());
  }

  void TearDown() override {
    program_.reset();
    ptytest::CloseFd(line_.caller);
    ptytest::CloseFd(line_.door);
  }

  std::string bbs_dir() const { return scratch_.path() + "/bbs"; }

  // Starts the door as the BBS does, on a fresh caller line.
  void StartDoor(Link link, const std::vector<std::pair<std::string, std::string>>& extra_env = {}) {
    line_ = Connect(link);
    ASSERT_GE(line_.caller, 0);
    ASSERT_GE(line_.door, 0);
    // Magicka's door32.sys as it writes it, with this caller's descriptor
    // (comm type 2, telnet; 1 for a caller on a tty), 45 minutes left and no
    // ANSI.
    std::vector<std::string> lines;
    std::istringstream fixture(ReadFile(kDoor32Fixture));
    for (std::string line; std::getline(fixture, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 11u) << kDoor32Fixture;
    lines[0] = link == Link::kTty ? "1\r" : "2\r";
    lines[1] = std::to_string(line_.door) + "\r";
    lines[8] = "45\r";
    lines[9] = "0\r";
    std::string door32;
    for (const std::string& line : lines) door32 += line + "\n";
    scratch_.Write("NODE1/door32.sys", door32);
    // The wrapper's second line goes to the door's directory and starts it.
    const std::string wrapper = scratch_.path() + "/velm-door32";
    scratch_.Write("velm-door32", "#!/bin/sh\ncd '" + scratch_.path() + "' && exec '" + kDoor + "' VELM.CFG\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    // door32.sys carries no page length.
    std::vector<std::pair<std::string, std::string>> env{{"TERM", "xterm"}, {"VELM_PAGE_LENGTH", "5"}};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    program_ = std::make_unique<ptytest::TerminalProgram>(
        wrapper, std::vector<std::string>{"1", std::to_string(line_.door)}, env, bbs_dir());
  }

  // Waits for text from the door; what came is added to the transcript.
  bool Expect(const std::string& text, int timeout_ms = 10000) {
    const bool seen = ptytest::ReadUntil(line_.caller, text, timeout_ms, transcript_);
    EXPECT_TRUE(seen) << "waiting for [" << text << "], got [" << transcript_ << "]";
    return seen;
  }

  void Send(const std::string& bytes) { ASSERT_TRUE(ptytest::WriteAll(line_.caller, bytes)); }

  // Milliseconds until the door has ended; -1 when it still runs after limit_ms.
  long MsUntilExit(int limit_ms, int& status) {
    const auto start = Clock::now();
    if (!program_->WaitExit(limit_ms, status)) return -1;
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  }

  // Runs the caller's walk from the welcome to Q; the whole transcript.
  std::string Walk(Link link, const std::vector<Step>& steps) {
    transcript_.clear();
    StartDoor(link);
    Expect(kPrompt);
    for (const Step& step : steps) {
      if (link == Link::kTty) {
        Send(step.tty_bytes);
      } else {
        for (const std::string& piece : step.socket_pieces) {
          Send(piece);
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
      }
      if (!Expect(step.until)) break;
    }
    int status = -1;
    EXPECT_GE(MsUntilExit(15000, status), 0) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ptytest::ReadUntil(line_.caller, "\x01never\x01", 300, transcript_);
    const std::string all = transcript_;
    TearDown();
    return all;
  }

  ptytest::ScratchDir scratch_;
  CallerLine line_;
  std::unique_ptr<ptytest::TerminalProgram> program_;
  std::string transcript_;
};

TEST_F(DoorSocketTest, ATelnetCallerGetsEveryByteFromTheWelcomeToQ) {
  // Telnet's extras in every step: negotiation, a subnegotiation split
  // across writes, IAC IAC (a 0xFF key, ignored at the prompt), CR NUL and
  // CR LF as one Enter each.
  const std::vector<Step> steps = {
      {{"\xFF\xFB\x1F\xFF\xFA\x1F\x00"s, "\x50\x00"s, "\x18\xFF\xF0" "07/\xFF\xFF" "04\r\0"s}, "07/\xFF" "04\r", kMore},
      {{"\xFF\xFD\x01" "C"s}, "C", kAnyKey},
      {{" "s}, " ", kPrompt},
      {{"q\r\n"s}, "q\r", kQuit},
      {{"n\r\0"s}, "n\r", kPrompt},
      {{"q\r\n"s}, "q\r", kQuit},
      {{"y\r\n"s}, "y\r", kExitLine},
  };
  const std::string on_tty = Walk(Link::kTty, steps);
  ASSERT_NE(on_tty.find(kExitLine), std::string::npos) << on_tty;
  ASSERT_NE(on_tty.find("Welcome to the almanac \xFF\r\n"), std::string::npos) << on_tty;
  // Over a socket the same bytes, with each 0xFF sent as IAC IAC.
  std::string doubled;
  for (char c : on_tty) {
    doubled += c;
    if (c == '\xFF') doubled += c;
  }
  for (Link link : {Link::kSocketPair, Link::kTcp}) {
    SCOPED_TRACE(link == Link::kTcp ? "TCP on 127.0.0.1" : "socket pair");
    EXPECT_EQ(Walk(link, steps), doubled);
  }
}

TEST_F(DoorSocketTest, AUtf8CallerGetsTheBoxCharactersAsUtf8AndTheBbsGetsItsSocketBack) {
  StartDoor(Link::kSocketPair, {{"VELM_CHARSET", "utf8"}});
  Expect(kPrompt);
  EXPECT_NE(transcript_.find("Welcome to the almanac \xC2\xA0\r\n\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\r\n"),
            std::string::npos)
      << transcript_;
  EXPECT_EQ(transcript_.find('\xC9'), std::string::npos);
  Send("q\r");
  Expect(kQuit);
  Send("y\r");
  Expect(kExitLine);
  int status = -1;
  EXPECT_GE(MsUntilExit(15000, status), 0);
  // The BBS gets its caller back: the socket was neither shut down nor
  // changed, both ways still carry bytes.
  EXPECT_EQ(::fcntl(line_.door, F_GETFL) & O_NONBLOCK, 0);
  Send("back");
  std::string seen;
  EXPECT_TRUE(ptytest::ReadUntil(line_.door, "back", 2000, seen)) << seen;
  ASSERT_TRUE(ptytest::WriteAll(line_.door, "more"));
  EXPECT_TRUE(Expect("more"));
}

TEST_F(DoorSocketTest, AHangUpAtThePromptEndsTheDoorAtOnce) {
  const struct {
    const char* name;
    Link link;
    bool reset;
  } rows[] = {
      {"close of a socket pair", Link::kSocketPair, false},
      {"close over TCP", Link::kTcp, false},
      {"reset over TCP", Link::kTcp, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StartDoor(row.link);
    Expect(kPrompt);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // idle at the prompt
    if (row.reset) {
      const linger reset{1, 0};
      ::setsockopt(line_.caller, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ptytest::CloseFd(line_.caller);
    int status = -1;
    // The prompt's own limit is minutes away: an end in seconds is the hang-up seen.
    EXPECT_GE(MsUntilExit(5000, status), 0) << "the hang-up went unnoticed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(program_->Output().find("Lost Carrier!"), std::string::npos) << program_->Output();
    TearDown();
  }
}

TEST_F(DoorSocketTest, ACallerWhoStopsReadingLeavesTheSysopInCharge) {
  // A welcome screen far larger than the socket holds, without page stops.
  std::string screen = "{";
  while (screen.size() < 8 * 1024 * 1024) screen += "A line of the welcome screen that nobody reads.\r\n";
  scratch_.Write("VELMSCR", screen);
  StartDoor(Link::kSocketPair);
  ASSERT_TRUE(program_->WaitForOutput("nobody reads", 10000)) << "the sysop's screen was not drawn";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the caller reads nothing
  int status = -1;
  ASSERT_TRUE(!program_->WaitExit(0, status)) << "the door did not wait for the caller";
  program_->Type("\x1b[19~");  // F8: the sysop gives the caller up
  EXPECT_GE(MsUntilExit(5000, status), 0) << "F8 was not served while the write waited";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
