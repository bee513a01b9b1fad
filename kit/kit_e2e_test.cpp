// The kit in a real process: the probe program on a terminal of its own
// (the sysop's), with the caller on a second terminal pair (VELM_COM1).
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "../tools/testing/bbs_files.h"
#include "../tools/testing/pty.h"

namespace {

const std::string kProbe = std::string(VELM_BIN_DIR) + "/kit_probe";

// DOOR.SYS for a caller on COM1, cut after `lines` lines.
std::string DoorSys(int lines = 52) {
  bbstest::Caller caller;
  caller.port = "COM1:";
  const std::string full = bbstest::DoorSys(caller);
  std::size_t end = 0;
  for (int i = 0; i < lines; ++i) end = full.find("\r\n", end) + 2;
  return full.substr(0, end);
}

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Write("velm.cfg", "NODE1\r\nx\r\nPCB\r\n");
    scratch_.Write("NODE1/DOOR.SYS", DoorSys());
    line_ = ptytest::OpenTerminalPair();
    ASSERT_GE(line_.master, 0);
  }
  void TearDown() override {
    program_.reset();
    ptytest::CloseFd(line_.master);
    ptytest::CloseFd(line_.slave);
  }

  // The probe started; true once the caller sees its prompt.
  bool Start() {
    program_ = std::make_unique<ptytest::TerminalProgram>(
        kProbe, std::vector<std::string>{"velm.cfg"},
        std::vector<std::pair<std::string, std::string>>{{"VELM_COM1", line_.slave_name},
                                                         {"TERM", "xterm"}},
        scratch_.path());
    // The program has its own handle on the line now; only the master
    // stays with the test, so closing it is a hang-up.
    const bool prompted = ptytest::ReadUntil(line_.master, "Probe: ", 10000, caller_seen_);
    ptytest::CloseFd(line_.slave);
    return prompted;
  }

  // Ends within timeout_ms with exit status 0.
  void ExpectCleanExit(int timeout_ms) { ExpectExit(timeout_ms, 0); }
  void ExpectExit(int timeout_ms, int expected) {
    int status = -1;
    ASSERT_TRUE(program_->WaitExit(timeout_ms, status)) << "still running";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), expected);
  }

  // The sysop's terminal is back in the mode it had and off the alternate
  // screen.
  void ExpectTerminalRestored() {
    const std::string out = program_->Output();
    EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos) << "the screen was drawn";
    EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos) << "the alternate screen was left";
    ExpectTerminalMode();
  }

  // A start-up that ended before the drop file said where the caller is:
  // no screen was drawn, and the terminal keeps its mode.
  void ExpectTerminalUntouched() {
    EXPECT_EQ(program_->Output().find("\x1b[?1049"), std::string::npos) << program_->Output();
    ExpectTerminalMode();
  }

  void ExpectTerminalMode() {
    termios after{};
    ASSERT_EQ(tcgetattr(program_->master(), &after), 0);
    const termios& before = program_->initial_mode();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  }

  ptytest::ScratchDir scratch_;
  ptytest::TerminalPair line_;
  std::unique_ptr<ptytest::TerminalProgram> program_;
  std::string caller_seen_;
};

TEST_F(ProbeTest, CallerTypesAndQuits) {
  ASSERT_TRUE(Start()) << caller_seen_;
  EXPECT_NE(caller_seen_.find("[45 mins] Probe: "), std::string::npos) << caller_seen_;
  ASSERT_TRUE(ptytest::WriteAll(line_.master, "hello\r"));
  EXPECT_TRUE(ptytest::ReadUntil(line_.master, "You typed: HELLO\r\n", 10000, caller_seen_))
      << caller_seen_;
  EXPECT_TRUE(program_->WaitForOutput("You typed: HELLO", 10000)) << "mirrored locally";
  ASSERT_TRUE(ptytest::WriteAll(line_.master, "q\r"));
  EXPECT_TRUE(ptytest::ReadUntil(line_.master, "Thanks for visiting Velm In History!\r\n", 10000,
                                 caller_seen_));
  ExpectCleanExit(10000);
  ExpectTerminalRestored();
}

TEST_F(ProbeTest, HangUpAtAnIdlePromptEndsWithinASecond) {
  ASSERT_TRUE(Start()) << caller_seen_;
  ASSERT_TRUE(program_->WaitForOutput("Probe: ", 10000));
  const auto hung_up = std::chrono::steady_clock::now();
  ptytest::CloseFd(line_.master);
  ExpectCleanExit(10000);
  const auto took = std::chrono::steady_clock::now() - hung_up;
  // The idle wait notices a hang-up within a second (about 70 ms here); the
  // bound leaves room for a loaded machine.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2500);
  EXPECT_NE(program_->Output().find("Lost Carrier!"), std::string::npos) << program_->Output();
  EXPECT_EQ(program_->Output().find("Thanks for visiting"), std::string::npos)
      << "no exit line after a carrier loss";
  ExpectTerminalRestored();
}

TEST_F(ProbeTest, TerminateEndsLikeACarrierLoss) {
  ASSERT_TRUE(Start()) << caller_seen_;
  ASSERT_TRUE(program_->WaitForOutput("Probe: ", 10000));
  ASSERT_EQ(kill(program_->pid(), SIGTERM), 0);
  ExpectCleanExit(10000);
  EXPECT_NE(program_->Output().find("Lost Carrier!"), std::string::npos);
  ExpectTerminalRestored();
}

TEST_F(ProbeTest, SysopKeysWorkAndCallerSequencesDoNot) {
  ASSERT_TRUE(Start()) << caller_seen_;
  ASSERT_TRUE(program_->WaitForOutput("Probe: ", 10000));
  // The caller sends the terminal sequence of F8 (eject): plain input.
  ASSERT_TRUE(ptytest::WriteAll(line_.master, "\x1b[19~\r"));
  EXPECT_TRUE(ptytest::ReadUntil(line_.master, "You typed: [19~", 10000, caller_seen_))
      << caller_seen_;
  // The sysop's F8 ejects the caller.
  program_->Type("\x1b[19~");
  EXPECT_TRUE(ptytest::ReadUntil(line_.master, "Returning You To The BBS", 10000, caller_seen_));
  ExpectCleanExit(10000);
  ExpectTerminalRestored();
}

TEST_F(ProbeTest, MissingConfigFile) {
  program_ = std::make_unique<ptytest::TerminalProgram>(
      kProbe, std::vector<std::string>{"nosuch.cfg"},
      std::vector<std::pair<std::string, std::string>>{{"VELM_COM1", line_.slave_name}},
      scratch_.path());
  ExpectExit(6000, 2);
  EXPECT_NE(program_->Output().find("Cannot find config file!"), std::string::npos);
  ExpectTerminalUntouched();
}

TEST_F(ProbeTest, ShortDoorSysIsFatal) {
  scratch_.Write("NODE1/DOOR.SYS", DoorSys(30));
  program_ = std::make_unique<ptytest::TerminalProgram>(
      kProbe, std::vector<std::string>{"velm.cfg"},
      std::vector<std::pair<std::string, std::string>>{{"VELM_COM1", line_.slave_name}},
      scratch_.path());
  ExpectExit(9000, 1);
  EXPECT_NE(program_->Output().find("Fatal Program Error.  Error Number =  62"), std::string::npos)
      << program_->Output();
  ExpectTerminalUntouched();
}

}  // namespace
