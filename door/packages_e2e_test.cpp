// velmdoor started the way each Linux BBS package starts a native door,
// with the drop files those packages write (tools/testing/bbs): to the
// prompt, through a listing whose first page keeps its heading, and out by
// Q and by the package's own hang-up. Then the start-up failures as a
// sysop sees them: screen text, log line, standard error, exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

const std::string kDoor = std::string(VELM_BIN_DIR) + "/velmdoor";
const std::string kFixtures = std::string(VELM_SOURCE_DIR) + "/tools/testing/bbs/";
const std::string kMore = "MORE - ";
const std::string kHeading = "Famous Birthdays for ";

using Env = std::vector<std::pair<std::string, std::string>>;

// The text without its ANSI sequences.
std::string Plain(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a fixture with some replaced (1-based), line ends kept.
std::string WithLines(const std::string& text, const std::vector<std::pair<int, std::string>>& changes) {
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(eol, at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + eol.size();
  }
  for (const auto& [n, line] : changes) lines[static_cast<std::size_t>(n - 1)] = line;
  std::string out;
  for (const std::string& line : lines) out += line + eol;
  return out;
}

enum class HangUp { kCloseMaster, kSigHup, kSigHupThenTerm };

struct Package {
  const char* name;
  // Drop files as the package names them in its node directory.
  std::vector<std::pair<std::string, std::string>> drop_files;  // name, contents
  const char* node_dir;   // under the BBS's root
  bool bbs_cwd;           // started in the BBS's own directory (else the door's)
  bool wrapper;           // a fixed argument vector: started through a wrapper script
  bool drop_file_arg;     // the command line names the drop file itself
  ptytest::Launch launch;
  Env env;
  HangUp hang_up;
  int page_length;        // line 21 of the fixture, or DOOR32.SYS's 23
};

class PackagesTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }

  // A new BBS root and door directory for the next row of a table.
  void Fresh() {
    program_.reset();
    run_ = "run" + std::to_string(++runs_);
    root_ = scratch_.path() + "/" + run_ + "/bbs";
    door_ = scratch_.path() + "/" + run_ + "/door";
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(door_);
    bbstest::WriteAlmanac(door_, 40);
    Write(door_ + "/VELMSCR", "Welcome to the almanac\r\n");
  }

  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Waits for text to come after the first `from` bytes of the output.
  bool WaitAfter(const std::string& text, std::size_t from) {
    for (int i = 0; i < 2000; ++i) {
      const std::string out = program_->Output();
      if (out.size() > from && out.find(text, from) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Starts velmdoor for package p; the BBS's standard error (where it is
  // not the terminal) is kept in err_file_.
  void Start(const Package& p) {
    const std::string node = root_ + "/" + p.node_dir;
    std::filesystem::create_directories(node);
    for (const auto& [name, text] : p.drop_files) Write(node + "/" + name, text);
    const std::string where = p.drop_file_arg ? node + "/" + p.drop_files.front().first : node;
    // One configuration file per node, named by the node number as the
    // packages' command lines give it (%#, {node}, the wrapper's $1).
    Write(door_ + "/VELM1.CFG", where + "\r\nVelm In History\r\nGENERIC\r\n");
    ptytest::Launch launch = p.launch;
    if (launch.error_file == "err") launch.error_file = err_file_ = root_ + "/bbs-console.log";
    std::string program = kDoor;
    std::vector<std::string> args{"VELM1.CFG"};
    if (p.wrapper) {
      program = door_ + "/velm-wrapper.sh";
      Write(program, "#!/bin/sh\ncd '" + door_ + "' && exec '" + kDoor + "' \"VELM$1.CFG\"\n");
      ::chmod(program.c_str(), 0755);
      args = {"1", "4"};
    }
    Env env = p.env;
    env.emplace_back("TERM", "ansi");
    program_ = std::make_unique<ptytest::TerminalProgram>(program, args, env, p.bbs_cwd ? root_ : door_, launch);
  }

  // Hangs up as the package does; the program's exit status (-1: still running).
  int HangUpAs(HangUp how) {
    switch (how) {
      case HangUp::kCloseMaster:
        program_->CloseMaster();
        break;
      case HangUp::kSigHup:
        ::kill(program_->pid(), SIGHUP);
        break;
      case HangUp::kSigHupThenTerm: {
        // SIGHUP with the terminal still open, SIGTERM 5 s later.
        ::kill(program_->pid(), SIGHUP);
        int status = 0;
        if (program_->WaitExit(5000, status)) return Decode(status);
        ::kill(program_->pid(), SIGTERM);
        break;
      }
    }
    return ExitStatus();
  }

  static int Decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

  int ExitStatus(int timeout_ms = 15000) {
    int status = -1;
    if (!program_->WaitExit(timeout_ms, status)) return -1;
    return Decode(status);
  }

  std::string Log() { return ReadFile(door_ + "/VELM.LOG"); }

  ptytest::ScratchDir scratch_;
  int runs_ = 0;
  std::string run_;
  std::string root_;
  std::string door_;
  std::string err_file_;
  std::unique_ptr<ptytest::TerminalProgram> program_;
};

std::vector<Package> Packages() {
  const std::string magicka = ReadFile(kFixtures + "magicka-door.sys");
  const std::string magicka32 = ReadFile(kFixtures + "magicka-door32.sys");
  const std::string enigma = ReadFile(kFixtures + "enigma-DOOR.SYS");
  const std::string synchronet = ReadFile(kFixtures + "synchronet-DOOR.SYS");
  const std::string short31 = ReadFile(kFixtures + "short31-door.sys");
  ptytest::Launch magicka_launch;
  magicka_launch.rows = 24;
  magicka_launch.error_file = "err";
  ptytest::Launch enigma_launch;
  enigma_launch.more_iflag = IXANY | IMAXBEL;
  enigma_launch.more_cflag = HUPCL;
  ptytest::Launch synchronet_launch;
  synchronet_launch.rows = 24;
  synchronet_launch.error_file = "err";
  ptytest::Launch on_fd5;
  on_fd5.rows = 24;
  on_fd5.also_on_fd = 5;
  const Env synchronet_env{{"SBBSNODE", "/sbbs/node1/"}, {"SBBSCTRL", "/sbbs/ctrl"}, {"SBBSDATA", "/sbbs/data"},
                           {"SBBSEXEC", "/sbbs/exec"},   {"SBBSNNUM", "1"},           {"DAY", "21"},
                           {"MONTH", "12"},              {"YEAR", "2026"}};
  return {
      // Magicka: door.sys and door32.sys (a socket) in node1; DOOR.SYS wins.
      {"Magicka", {{"door.sys", magicka}, {"door32.sys", magicka32}}, "node1", true, true, false,
       magicka_launch, {}, HangUp::kCloseMaster, 25},
      {"ENiGMA", {{"DOOR.SYS", enigma}}, "drop/node1", false, false, false, enigma_launch, {},
       HangUp::kSigHup, 25},
      // Synchronet's %f: the command line names the drop file itself.
      {"Synchronet", {{"DOOR.SYS", synchronet}}, "node1", false, false, true, synchronet_launch,
       synchronet_env, HangUp::kSigHupThenTerm, 24},
      // The short form, COM5: naming the caller's descriptor (Maximus).
      {"short DOOR.SYS on descriptor 5", {{"door.sys", short31}}, "node1", false, false, false, on_fd5, {},
       HangUp::kCloseMaster, 24},
      // DOOR32.SYS alone: comm type 1 with the caller's terminal inherited
      // on descriptor 5, and comm type 0 for a caller on standard input.
      {"DOOR32.SYS comm type 1", {{"door32.sys", WithLines(magicka32, {{1, "1"}, {2, "5"}})}}, "node1",
       false, false, false, on_fd5, {}, HangUp::kCloseMaster, 23},
      {"DOOR32.SYS comm type 0", {{"DOOR32.SYS", WithLines(magicka32, {{1, "0"}, {2, "0"}})}}, "node1",
       false, false, false, magicka_launch, {}, HangUp::kSigHup, 23},
  };
}

TEST_F(PackagesTest, EachPackageStartsTheDoorListsAndEndsByQAndByItsHangUp) {
  for (const Package& p : Packages()) {
    for (const bool by_hang_up : {false, true}) {
      SCOPED_TRACE(std::string(p.name) + (by_hang_up ? ", hang-up" : ", Q"));
      Fresh();
      Start(p);
      ASSERT_TRUE(program_->WaitForOutput("?=Help/Q=Quit", 10000)) << program_->Output();
      EXPECT_EQ(program_->Output().find("\x1b[?1049"), std::string::npos) << "the sysop's screen on the caller's";
      if (by_hang_up) {
        EXPECT_EQ(HangUpAs(p.hang_up), 0);
        EXPECT_NE(Log().find("end: carrier lost"), std::string::npos) << Log();
        continue;
      }
      const std::size_t before = program_->Output().size();
      program_->Type("07/04\r");
      ASSERT_TRUE(program_->WaitForOutput(kMore, 10000)) << program_->Output();
      const std::string all = program_->Output();
      const std::string page = all.substr(before, all.find(kMore, before) - before);
      const std::size_t heading = page.find(kHeading);
      ASSERT_NE(heading, std::string::npos) << page;
      // From the heading's row to the prompt's row: within the page length.
      const long rows = std::count(page.begin() + static_cast<long>(heading), page.end(), '\n') + 1;
      EXPECT_LE(rows, p.page_length) << page;
      program_->Type("C");
      ASSERT_TRUE(program_->WaitForOutput("To Continue", 10000)) << program_->Output();
      program_->Type(" ");
      program_->Type("q\r");
      ASSERT_TRUE(program_->WaitForOutput("Quit Velm?", 10000)) << program_->Output();
      program_->Type("y\r");
      EXPECT_EQ(ExitStatus(), 0);
      EXPECT_NE(program_->Output().find("Thanks for visiting Velm In History!"), std::string::npos);
      const std::string log = Log();
      EXPECT_NE(log.find("start: "), std::string::npos) << log;
      EXPECT_NE(log.find("request: 07/04"), std::string::npos) << log;
      EXPECT_NE(log.find("end: quit"), std::string::npos) << log;
      program_.reset();
    }
  }
}

// A package that writes COM0: for a remote caller on its pseudo-terminal:
// without VELM_LOCAL the terminal is the caller's line, and the sysop's
// keys are no keys of the caller's.
TEST_F(PackagesTest, Com0WithoutVelmLocalGivesTheCallerNoSysopKeys) {
  const std::string com0 = WithLines(ReadFile(kFixtures + "synchronet-DOOR.SYS"), {{1, "COM0:"}});
  Package p{"COM0", {{"DOOR.SYS", com0}}, "node1", false, false, false, {}, {{"COMSPEC", "/bin/sh"}},
            HangUp::kSigHup, 24};
  Start(p);
  ASSERT_TRUE(program_->WaitForOutput("?=Help/Q=Quit", 10000)) << program_->Output();
  const std::size_t before = program_->Output().size();
  // F5 (shell), F10 (chat), Up and Down (time), then Enter.
  program_->Type("\x1b[15~\x1b[21~\x1b[A\x1b[A\x1b[B\r");
  ASSERT_TRUE(WaitAfter("?=Help/Q=Quit", before)) << program_->Output();
  program_->Type("q\r");
  ASSERT_TRUE(WaitAfter("Quit Velm?", before)) << program_->Output();
  const std::string after = Plain(program_->Output().substr(before));
  EXPECT_EQ(after.find("Exited To Dos"), std::string::npos) << after;
  EXPECT_EQ(after.find("Hi, This is"), std::string::npos) << after;
  EXPECT_EQ(after.find("\x1b[?1049"), std::string::npos) << after;
  EXPECT_NE(after.find("mins] Quit Velm?"), std::string::npos) << after;
  const std::string minutes = after.substr(after.rfind('[', after.find("mins] Quit Velm?")));
  EXPECT_EQ(minutes.rfind("[240 mins]", 0), 0u) << "Up and Down changed the time: " << minutes;
  program_->Type("y\r");
  EXPECT_EQ(ExitStatus(), 0);
}

// Every start-up failure: its screen text, the log's line, standard error
// (where it is not the caller's line) and the exit status.
TEST_F(PackagesTest, StartUpFailuresNameTheirCause) {
  const std::string door_sys = ReadFile(kFixtures + "synchronet-DOOR.SYS");
  const std::string door32 = ReadFile(kFixtures + "magicka-door32.sys");
  const struct Row {
    const char* name;
    const char* config;  // VELM.CFG's first line ("-": no VELM.CFG); %n the node directory
    std::vector<std::pair<std::string, std::string>> drop_files;
    Env env;
    bool error_on_terminal;  // standard error is the caller's pty
    const char* screen;
    const char* reason;  // in the log and on standard error
    int status;
  } rows[] = {
      {"no configuration file", "-", {}, {}, false, "Cannot find config file!", "VELM.CFG cannot be read", 2},
      {"no drop file", "%n", {}, {}, false, "Could Not Read DOOR.SYS", "no DOOR.SYS or DOOR32.SYS in", 3},
      {"no such device", "%n", {{"DOOR.SYS", door_sys}}, {{"VELM_COM1", "/dev/velm-no-such-tty"}}, false,
       "Could not initialize communications port", "/dev/velm-no-such-tty: no such device", 4},
      {"not a tty", "%n", {{"DOOR.SYS", door_sys}}, {{"VELM_COM1", "/dev/null"}}, false,
       "Could not initialize communications port", "/dev/null: not a tty", 4},
      {"a speed the line refuses", "%n", {{"DOOR.SYS", WithLines(door_sys, {{2, "14400"}, {5, "N"}})}},
       {{"VELM_COM1", "%pty"}}, false, "Could not initialize communications port", "speed 14400 refused", 4},
      {"descriptor not open", "%n", {{"door32.sys", WithLines(door32, {{2, "77"}})}}, {}, false,
       "Could not initialize communications port", "descriptor 77 is not open", 4},
      {"standard error on the caller's line", "%n", {}, {}, true, "Could Not Read DOOR.SYS",
       "no DOOR.SYS or DOOR32.SYS in", 3},
      {"fatal error 62", "%n", {{"DOOR.SYS", door_sys.substr(0, 100)}}, {}, false,
       "Error Number =  62", "fatal error 62 while reading the drop file", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    const std::string node = root_ + "/node1";
    std::filesystem::create_directories(node);
    for (const auto& [name, text] : row.drop_files) Write(node + "/" + name, text);
    if (std::string(row.config) != "-") Write(door_ + "/VELM.CFG", node + "\r\nx\r\nGENERIC\r\n");
    ptytest::Launch launch;
    if (!row.error_on_terminal) launch.error_file = err_file_ = root_ + "/stderr.txt";
    Env env = row.env;
    ptytest::TerminalPair pair;
    for (auto& [name, value] : env) {
      if (value != "%pty") continue;
      pair = ptytest::OpenTerminalPair();  // a caller's tty device
      value = pair.slave_name;
    }
    program_ = std::make_unique<ptytest::TerminalProgram>(kDoor, std::vector<std::string>{"VELM.CFG"}, env,
                                                          door_, launch);
    EXPECT_EQ(ExitStatus(), row.status);
    const std::string screen = program_->Output();
    EXPECT_NE(screen.find(row.screen), std::string::npos) << screen;
    EXPECT_EQ(screen.find("\x1b[?1049"), std::string::npos) << "a sysop frame: " << screen;
    const std::string log = Log();
    EXPECT_NE(log.find(row.reason), std::string::npos) << log;
    if (row.status == 1) continue;  // a fatal error is the fatal line's, not standard error's
    if (row.error_on_terminal) {
      EXPECT_EQ(screen.find("velmdoor: "), std::string::npos) << "standard error reached the caller: " << screen;
    } else {
      const std::string err = ReadFile(err_file_);
      EXPECT_NE(err.find(std::string("velmdoor: ")), std::string::npos) << err;
      EXPECT_NE(err.find(row.reason), std::string::npos) << err;
    }
    ptytest::CloseFd(pair.master);
    ptytest::CloseFd(pair.slave);
  }
}

// The sample door directory of the run command: its page length of 23 is the
// session window's rows, and the first page of a listing keeps its heading
// within them (here with the caller's copy on a terminal pair, VELM_COM0).
TEST_F(PackagesTest, SampleDataFirstPageKeepsItsHeadingOnTheSessionWindow) {
  const std::string data = std::string(VELM_SOURCE_DIR) + "/data";
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    std::filesystem::copy_file(entry.path(), door_ + "/" + entry.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  Write(door_ + "/VELM.CFG", ".\r\nVelm In History\r\nGENERIC\r\n");
  ptytest::TerminalPair caller = ptytest::OpenTerminalPair();
  ASSERT_GE(caller.master, 0);
  program_ = std::make_unique<ptytest::TerminalProgram>(
      kDoor, std::vector<std::string>{"VELM.CFG"}, Env{{"VELM_COM0", caller.slave_name}, {"TERM", "xterm"}}, door_);
  std::string seen;
  ASSERT_TRUE(ptytest::ReadUntil(caller.master, "?=Help/Q=Quit", 10000, seen)) << seen;
  ASSERT_TRUE(ptytest::WriteAll(caller.master, "07/04\r"));
  std::string page;
  ASSERT_TRUE(ptytest::ReadUntil(caller.master, kMore, 10000, page)) << page;
  const std::size_t heading = page.find(kHeading);
  ASSERT_NE(heading, std::string::npos) << page;
  const long rows = std::count(page.begin() + static_cast<long>(heading), page.end(), '\n') + 1;
  EXPECT_LE(rows, 23) << page;
  ptytest::CloseFd(caller.master);
  EXPECT_EQ(ExitStatus(), 0) << "a hang-up";
  ptytest::CloseFd(caller.slave);
}

TEST_F(PackagesTest, HelpPrintsTheUsageAndStartsNoSession) {
  const std::string viewer = std::string(VELM_BIN_DIR) + "/velmview";
  for (const std::string& program : {kDoor, viewer}) {
    for (const char* flag : {"--help", "-h", "-?", "/?"}) {
      SCOPED_TRACE(program + " " + flag);
      Fresh();
      program_ = std::make_unique<ptytest::TerminalProgram>(program, std::vector<std::string>{flag}, Env{},
                                                            door_);
      EXPECT_EQ(ExitStatus(), 0);
      const std::string out = program_->Output();
      EXPECT_NE(out.find("Usage: " + program.substr(program.rfind('/') + 1)), std::string::npos) << out;
      EXPECT_EQ(out.find("\x1b["), std::string::npos) << out;
      EXPECT_FALSE(std::filesystem::exists(door_ + "/VELM.LOG"));
    }
  }
}

}  // namespace
