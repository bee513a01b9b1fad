// velmwatch and a running door: the door as a BBS starts it, the watcher on
// a terminal of its own, the session's socket in the door's RUN directory.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../tools/testing/bbs_files.h"
#include "../tools/testing/program_test.h"
#include "../tools/testing/terminal_model.h"

namespace {

const std::string kDoor = std::string(VELM_BIN_DIR) + "/velmdoor";
const std::string kWatch = std::string(VELM_BIN_DIR) + "/velmwatch";
const std::string kPrompt = "Velm Command [?=Help/Q=Quit] :";
const std::string kF5 = "\x1b[15~", kF8 = "\x1b[19~", kF10 = "\x1b[21~", kUp = "\x1b[A";
const std::string kDetach = "\x1d";

ptytest::TerminalModel ModelOf(const std::string& bytes) {
  ptytest::TerminalModel model;
  model.Feed(bytes);
  return model;
}

bool Eventually(const std::function<bool()>& condition, int timeout_ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

bool ShowsText(const ptytest::TerminalModel& model, const std::string& text) {
  for (int r = 0; r < ptytest::TerminalModel::kRows; ++r) {
    if (model.RowText(r).find(text) != std::string::npos) return true;
  }
  return false;
}

// Connects to a socket as the user uid in a child (the path is reached as
// root, the connection is uid's) and asks for the list: 0 refused (closed
// without a word), 1 answered, 2 could not connect, 3 no answer at all.
int ListAs(uid_t uid, const std::string& path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (uid != 0 && (::seteuid(uid) != 0)) _exit(9);
    ::setfsuid(0);  // the directory is the owner's: only the connection is uid's
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(2);
    // The door may have closed a refused peer already: no SIGPIPE for that.
    (void)!::send(fd, "L", 1, MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) _exit(3);
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) _exit(0);  // closed with the request unread
    _exit(n > 0 && buf[0] == 'I' ? 1 : 3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class WatchTest : public ptytest::ProgramTest {
 protected:
  void SetUp() override {
    bbstest::WriteAlmanac(scratch_.path(), 30);
    scratch_.Write("VELMSCR", "Welcome to the almanac\r\n");
    scratch_.Write("VELMHLP", "Type a date as MM/DD\r\n");
    scratch_.Write("VELM.CFG", "NODE1\r\nVelm In History\r\nGENERIC\r\n");
    caller_.port = "COM1:";
  }

  void TearDown() override {
    watcher_.reset();
    ProgramTest::TearDown();
  }

  std::string SocketPath() const { return scratch_.path() + "/RUN/node1.sock"; }
  bool SocketExists() const {
    struct stat st {};
    return ::lstat(SocketPath().c_str(), &st) == 0;
  }

  // The door with its caller on its own standard input and output.
  void StartOnStdio() {
    scratch_.Write("NODE1/DOOR.SYS", bbstest::DoorSys(caller_));
    Start(kDoor, {"VELM.CFG"}, false);
    ASSERT_TRUE(program_->WaitForOutput(kPrompt, 10000)) << program_->Output();
  }

  void StartWatcher() {
    watcher_ = std::make_unique<ptytest::TerminalProgram>(
        kWatch, std::vector<std::string>{"1"}, std::vector<std::pair<std::string, std::string>>{{"TERM", "xterm"}},
        scratch_.path());
  }
  ptytest::TerminalModel WatcherScreen() { return ModelOf(watcher_->Output()); }
  void ExpectWatcherShows(const std::string& text) {
    EXPECT_TRUE(Eventually([&] { return ShowsText(WatcherScreen(), text); }))
        << "the watcher does not show [" << text << "]:\n"
        << [&] {
             std::string rows;
             const auto model = WatcherScreen();
             for (int r = 0; r < ptytest::TerminalModel::kRows; ++r) rows += model.RowText(r) + "\n";
             return rows;
           }();
  }

  // What velmwatch lists now.
  std::string List() {
    ptytest::TerminalProgram lister(kWatch, {}, {{"TERM", "xterm"}}, scratch_.path());
    int status = -1;
    EXPECT_TRUE(lister.WaitExit(10000, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << lister.Output();
    return lister.Output();
  }

  // The watcher ended on its own, its terminal given back as it was found.
  void ExpectWatcherRestored(const std::string& last_words) {
    int status = -1;
    ASSERT_TRUE(watcher_->WaitExit(10000, status)) << watcher_->Output();
    const std::string out = watcher_->Output();
    const std::size_t left = out.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << "the alternate screen was not left";
    EXPECT_GT(left, out.rfind("\x1b[?1049h"));
    EXPECT_NE(out.find(last_words, left), std::string::npos) << out.substr(left);
    termios now{};
    ASSERT_EQ(::tcgetattr(watcher_->master(), &now), 0);
    EXPECT_EQ(now.c_lflag, watcher_->initial_mode().c_lflag) << "the terminal was left raw";
    EXPECT_EQ(now.c_iflag, watcher_->initial_mode().c_iflag);
    EXPECT_EQ(now.c_oflag, watcher_->initial_mode().c_oflag);
  }

  void QuitOnStdio() {
    program_->Type("q\r");
    ASSERT_TRUE(program_->WaitForOutput("Quit Velm?", 10000)) << program_->Output();
    program_->Type("y\r");
    ExpectCleanExit();
  }

  bbstest::Caller caller_;
  std::unique_ptr<ptytest::TerminalProgram> watcher_;
};

TEST_F(WatchTest, WatcherDrawsWhatTheLocalConsoleDrawsAndDetachingLeavesTheSessionAsItWas) {
  caller_.graphics = true;
  caller_.page_length = 10;
  scratch_.Write("NODE1/DOOR.SYS", bbstest::DoorSys(caller_));
  Start(kDoor, {"VELM.CFG"}, true);  // the caller on a line, the sysop's terminal attached
  Expect("] : ");
  StartWatcher();
  ExpectWatcherShows("JOHN SMITH");

  // Cell by cell, colours and cursor, after each step of the session.
  const auto same_as_local = [&](const std::string& step) {
    std::string difference;
    const bool same = Eventually([&] {
      difference = ptytest::CompareScreens(ModelOf(program_->Output()), WatcherScreen());
      return difference.empty();
    });
    EXPECT_TRUE(same) << step << ": the watcher differs from the local console:\n" << difference;
  };
  same_as_local("at the prompt");
  EXPECT_TRUE(ShowsText(WatcherScreen(), kPrompt));
  Send("07/04\r");
  Expect("MORE - ");
  same_as_local("at a page stop of the coloured listing");
  ExpectWatcherShows("Born in July");
  Send("C");
  Expect("To Continue");
  same_as_local("at the end of the listing");

  watcher_->Type(kDetach);
  ExpectWatcherRestored("left node 1; the session goes on.");
  Send(" ");
  Expect("] : ");
  Send("q\r");
  Expect("Quit Velm?");
  Send("y\r");
  Expect("Thanks for visiting");
  ExpectCleanExit();
  EXPECT_FALSE(SocketExists()) << "the socket outlived the session";
}

TEST_F(WatchTest, SysopListsWatchesChatsGivesMinutesAndEjectsACallerOnStandardInput) {
  StartOnStdio();
  const std::string before = List();
  EXPECT_NE(before.find("velmdoor"), std::string::npos) << before;
  EXPECT_NE(before.find("JOHN SMITH"), std::string::npos) << before;
  EXPECT_NE(before.find(std::to_string(program_->pid())), std::string::npos) << before;
  EXPECT_NE(before.find("   45 "), std::string::npos) << "minutes left: " << before;

  StartWatcher();
  ExpectWatcherShows("JOHN SMITH");
  ExpectWatcherShows(kPrompt);

  // Up twice: ten minutes more, as the local Up gives.
  watcher_->Type(kUp + kUp);
  EXPECT_TRUE(Eventually([&] { return List().find("   55 ") != std::string::npos; })) << List();

  // F5 is refused from a watcher, with the reason on the watcher's screen.
  watcher_->Type(kF5);
  ExpectWatcherShows("F5 is not available to a watcher");

  // F10: a chat; what the sysop types reaches the caller; ESC ends it.
  watcher_->Type(kF10);
  ASSERT_TRUE(program_->WaitForOutput("Hi, This is SYSOP NAME", 10000)) << program_->Output();
  watcher_->Type("hello caller");
  ASSERT_TRUE(program_->WaitForOutput("hello caller", 10000)) << program_->Output();
  ExpectWatcherShows("hello caller");
  watcher_->Type("\x1b");
  ASSERT_TRUE(Eventually([&] {
    const std::string out = program_->Output();
    return out.find(kPrompt, out.find("hello caller")) != std::string::npos;
  })) << program_->Output();
  EXPECT_EQ(program_->Output().find("Exited To Dos"), std::string::npos) << "F5 ran the shell";

  // F8: the caller is sent back to the BBS as by the local F8.
  watcher_->Type(kF8);
  ASSERT_TRUE(program_->WaitForOutput("Returning You To The BBS", 10000)) << program_->Output();
  ExpectCleanExit();
  ExpectWatcherRestored("The session has ended.");
  EXPECT_FALSE(SocketExists()) << "the socket outlived the session";
  EXPECT_EQ(program_->Output().find("\x1b[?1049"), std::string::npos) << "the caller got the sysop's screen";
}

TEST_F(WatchTest, OnlyTheDoorsUserAndRootMayConnect) {
  StartOnStdio();
  struct stat dir {}, sock {};
  ASSERT_EQ(::stat((scratch_.path() + "/RUN").c_str(), &dir), 0);
  ASSERT_EQ(::stat(SocketPath().c_str(), &sock), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(sock.st_mode & 0777, 0600u);
  if (::geteuid() != 0) {
    QuitOnStdio();
    GTEST_SKIP() << "a peer of another user needs the tests to run as root (to take another user id)";
  }
  struct Row {
    uid_t uid;
    int expected;  // as ListAs says
  };
  for (const Row row : {Row{65534, 0}, Row{0, 1}}) {
    SCOPED_TRACE("uid " + std::to_string(row.uid));
    EXPECT_EQ(ListAs(row.uid, SocketPath()), row.expected);
  }
  QuitOnStdio();
}

TEST_F(WatchTest, AWatcherKilledMidSessionLeavesTheSessionRunning) {
  StartOnStdio();
  StartWatcher();
  ExpectWatcherShows(kPrompt);
  ::kill(watcher_->pid(), SIGKILL);
  int status = 0;
  ASSERT_TRUE(watcher_->WaitExit(5000, status));

  program_->Type("?\r");
  ASSERT_TRUE(program_->WaitForOutput("Type a date as MM/DD", 10000)) << program_->Output();
  StartWatcher();  // the dead one's place is free again, and drawn whole for the new one
  ExpectWatcherShows("Type a date as MM/DD");
  ExpectWatcherShows("JOHN SMITH");
  watcher_->Type(kDetach);
  ExpectWatcherRestored("the session goes on.");
  QuitOnStdio();
  EXPECT_FALSE(SocketExists());
}

TEST_F(WatchTest, AWatcherThatStopsReadingNeverHoldsTheSession) {
  caller_.page_length = 0;  // no stops: output as fast as the line takes it
  StartOnStdio();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const int small = 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, SocketPath().c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::write(fd, "A", 1), 1);  // attached, and never reads
  EXPECT_TRUE(Eventually([&] { return List().find("(watched)") != std::string::npos; })) << List();
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE("listing " + std::to_string(i));
    const std::size_t mark = program_->Output().size();
    const int month = i % 12 + 1;  // a screen different from the one before
    program_->Type((month < 10 ? "0" : "") + std::to_string(month) + "/04\r");
    ASSERT_TRUE(Eventually([&] { return program_->Output().find("To Continue", mark) != std::string::npos; }))
        << program_->Output().substr(mark);
    program_->Type(" ");
    ASSERT_TRUE(Eventually([&] { return program_->Output().find(kPrompt, mark) != std::string::npos; }));
  }
  // Its socket full, it is dropped once it has taken nothing for 10 s
  // (with room for a loaded machine).
  EXPECT_TRUE(Eventually([&] { return List().find("(watched)") == std::string::npos; }, 40000)) << List();
  QuitOnStdio();
  ::close(fd);
}

TEST_F(WatchTest, AStaleSocketIsReplacedAndALiveOneIsNotTaken) {
  // A socket left by a session that died: bound, never removed.
  ASSERT_EQ(::mkdir((scratch_.path() + "/RUN").c_str(), 0700), 0);
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, SocketPath().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  EXPECT_NE(List().find("left by a session that ended"), std::string::npos);
  StartOnStdio();
  const std::string first = std::to_string(program_->pid());
  EXPECT_NE(List().find(first), std::string::npos) << List();

  // A second session on the same node runs unwatched and leaves the
  // first one's socket alone, also when it ends; its caller hears nothing of it.
  ptytest::TerminalProgram second(kDoor, {"VELM.CFG"}, {{"TERM", "xterm"}}, scratch_.path());
  ASSERT_TRUE(second.WaitForOutput(kPrompt, 10000)) << second.Output();
  second.Type("q\ry\r");
  int status = -1;
  ASSERT_TRUE(second.WaitExit(10000, status));
  EXPECT_EQ(second.Output().find("watch"), std::string::npos) << second.Output();
  EXPECT_NE(List().find(first), std::string::npos) << "the live socket was taken: " << List();

  QuitOnStdio();
  EXPECT_FALSE(SocketExists());
}

TEST_F(WatchTest, TheWatchersTerminalIsRestoredOnEveryWayOut) {
  struct Row {
    const char* name;
    bool signal_watcher;  // else the door gets the signal
    int signal;
    const char* last_words;  // what the watcher says at the end ("" when killed by the signal)
    bool socket_left;        // only SIGKILL leaves the door no chance to remove it
  };
  const Row rows[] = {
      {"the watcher terminated", true, SIGTERM, "", false},
      {"the watcher's terminal hung up", true, SIGHUP, "", false},
      {"the door terminated", false, SIGTERM, "The session has ended.", false},
      {"the door crashed", false, SIGSEGV, "the session has gone.", false},
      {"the door killed", false, SIGKILL, "the session has gone.", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartOnStdio();
    StartWatcher();
    ExpectWatcherShows(kPrompt);
    ::kill(row.signal_watcher ? watcher_->pid() : program_->pid(), row.signal);
    if (row.signal_watcher) {
      int status = 0;
      ASSERT_TRUE(watcher_->WaitExit(10000, status));
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << status;
      const std::string out = watcher_->Output();
      EXPECT_GT(out.rfind("\x1b[?1049l"), out.rfind("\x1b[?1049h")) << "the alternate screen was not left";
      termios now{};
      ASSERT_EQ(::tcgetattr(watcher_->master(), &now), 0);
      EXPECT_EQ(now.c_lflag, watcher_->initial_mode().c_lflag) << "the terminal was left raw";
      QuitOnStdio();
    } else {
      ExpectWatcherRestored(row.last_words);
      int status = 0;
      ASSERT_TRUE(program_->WaitExit(10000, status));
    }
    EXPECT_EQ(SocketExists(), row.socket_left);
    ::unlink(SocketPath().c_str());
  }
}

TEST_F(WatchTest, VelmwatchExplainsItselfAndANodeWithoutASession) {
  ptytest::TerminalProgram help(kWatch, {"--help"}, {}, scratch_.path());
  int status = -1;
  ASSERT_TRUE(help.WaitExit(10000, status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(help.Output().find("Ctrl-] leaves"), std::string::npos) << help.Output();

  ptytest::TerminalProgram nobody(kWatch, {"7"}, {}, scratch_.path());
  ASSERT_TRUE(nobody.WaitExit(10000, status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(nobody.Output().find("no session on node 7"), std::string::npos) << nobody.Output();
  EXPECT_EQ(nobody.Output().find("\x1b[?1049h"), std::string::npos) << "the screen was taken for nothing";
  EXPECT_NE(List().find("No sessions running"), std::string::npos);
}

}  // namespace
