// velmdoor: run by the BBS as a door with the name of its configuration file.
#include "door/door.h"
#include "kit/cmdline.h"

namespace {

// The end-to-end tests search the help output for "Usage: velmdoor" and expect exit statuses 1 to
// 4 as listed here, so text, code and tests must change together.
constexpr const char* kUsage =
    "Usage: velmdoor CONFIG-FILE\n"
    "\n"
    "The almanac door: the caller names a day (MM/DD, T for today) and gets\n"
    "its birthdays, events, reminders and wit. CONFIG-FILE has three lines:\n"
    "the directory of the BBS's drop file (or the drop file itself), a line\n"
    "the door does not use, and the BBS type. The drop file is DOOR.SYS (52\n"
    "lines or the 31-line short form) or DOOR32.SYS. Run it in the door\n"
    "directory (the almanac's data files and VELM.LOG are there).\n"
    "\n"
    "Environment: VELM_LOCAL=1 (a local session on this terminal), VELM_COMn,\n"
    "VELM_LOG, VELM_PAGE_LENGTH, VELM_DRIVE_x, COMSPEC. Exit status: 0 a normal\n"
    "ending, 1 a fatal error, 2 configuration file, 3 drop file, 4 the caller's\n"
    "line.\n";

}  // namespace

int main(int argc, char** argv) {
  // RunDoor is passed as a function, not called here, so that a help flag such as --help can print
  // kUsage and exit with 0 without starting a session.
  return kit::RunProgram(argc, argv, "velmdoor", kUsage, door::RunDoor);
}
