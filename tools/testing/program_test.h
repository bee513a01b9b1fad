// Fixture of the end-to-end tests of the programs: a scratch BBS node, the
// program on a terminal of its own (the sysop's), and the caller on a
// terminal pair that the program opens through VELM_COM1.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pty.h"

namespace ptytest {

class ProgramTest : public ::testing::Test {
 protected:
  void TearDown() override {
    program_.reset();
    CloseFd(line_.master);
    CloseFd(line_.slave);
  }

  // Starts program in the scratch directory; with_caller puts the caller
  // on a terminal pair of its own, else the caller (if any) is on the
  // program's terminal.
  void Start(const std::string& program, const std::vector<std::string>& args, bool with_caller,
             const std::vector<std::pair<std::string, std::string>>& extra_env = {}) {
    std::vector<std::pair<std::string, std::string>> env{{"TERM", "xterm"}};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    if (with_caller) {
      CloseFd(line_.master);
      CloseFd(line_.slave);
      line_ = OpenTerminalPair();
      ASSERT_GE(line_.master, 0);
      env.emplace_back("VELM_COM1", line_.slave_name);
    }
    program_ = std::make_unique<TerminalProgram>(program, args, env, scratch_.path());
  }

  // Reads the caller's line until text arrives; returns what came with it.
  std::string Expect(const std::string& text) {
    std::string seen;
    EXPECT_TRUE(ReadUntil(line_.master, text, 10000, seen))
        << "waiting for [" << text << "], got [" << seen << "]";
    return seen;
  }
  void Send(const std::string& bytes) { ASSERT_TRUE(WriteAll(line_.master, bytes)); }

  // Everything the caller still gets until the program has ended.
  std::string RestOfLine() {
    std::string seen;
    ReadUntil(line_.master, "\x01never\x01", 300, seen);
    return seen;
  }

  void ExpectCleanExit() { ExpectExit(0); }
  void ExpectExit(int expected) {
    int status = -1;
    ASSERT_TRUE(program_->WaitExit(15000, status)) << "still running";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), expected);
  }

  ScratchDir scratch_;
  TerminalPair line_;
  std::unique_ptr<TerminalProgram> program_;
};

}  // namespace ptytest
