/*
 * Checks how ParseViewerCommand() splits a command line into the drop file directory and the
 * always-ask flag, using a table of lines that needs no terminal or files.
 */
#include "viewer/viewer.h"

#include <gtest/gtest.h>

namespace {

using namespace viewer;

TEST(ViewerCommandTest, SwitchIsAWordOfItsOwnAndThePathKeepsItsCase) {
  struct Case {
    const char* line;
    const char* dir;
    bool always;
  };
  // A switch must match as a whole word: in "/bbs/node1 /AB" the "/AB" stays part of the
  // directory. Trailing blanks are dropped.
  const Case cases[] = {
      {"C:\\BBS\\NODE1 /A", "C:\\BBS\\NODE1", true},
      {"c:\\bbs\\node1 /a", "c:\\bbs\\node1", true},
      {"C:\\BBS\\NODE1", "C:\\BBS\\NODE1", false},
      {"/home/alice/node1", "/home/alice/node1", false},
      {"/home/alice/node1 /A", "/home/alice/node1", true},
      {"/A /bbs/node1", "/bbs/node1", true},
      {"/A", "", true},
      {"/bbs/node1 /AB", "/bbs/node1 /AB", false},
      {"/bbs/node1   ", "/bbs/node1", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ViewerCommand command = ParseViewerCommand(c.line);
    EXPECT_EQ(command.DoorSysDir, c.dir);
    EXPECT_EQ(command.AlwaysAsk, c.always);
  }
}

}  // namespace
