// velmview: run by the BBS at log-on with the directory of its drop file
// (or the drop file itself) and an optional /A.
#include "kit/cmdline.h"
#include "viewer/viewer.h"

namespace {

constexpr const char* kUsage =
    "Usage: velmview DROP-FILE-DIRECTORY [/A]\n"
    "       velmview DROP-FILE [/A]\n"
    "\n"
    "Asks the caller once a day whether to see today in history, then shows\n"
    "the day's listing. The drop file is DOOR.SYS (52 lines or the 31-line\n"
    "short form) or DOOR32.SYS; a directory holding both is read for DOOR.SYS.\n"
    "/A asks at every call. Run it in the door directory (the almanac's data\n"
    "files, VELMSEEN.DAT and VELM.LOG are there).\n"
    "\n"
    "Environment: VELM_LOCAL=1 (a local session on this terminal), VELM_COMn,\n"
    "VELM_LOG, VELM_PAGE_LENGTH, VELM_DRIVE_x. Exit status: 0 a normal ending,\n"
    "1 a fatal error, 2 configuration file, 3 drop file, 4 the caller's line.\n";

}  // namespace

int main(int argc, char** argv) {
  return kit::RunProgram(argc, argv, "velmview", kUsage, viewer::RunViewer);
}
