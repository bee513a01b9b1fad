// velmview: run by the BBS at log-on with the directory of DOOR.SYS and an
// optional /A.
#include "kit/cmdline.h"
#include "kit/errors.h"
#include "viewer/viewer.h"

int main(int argc, char** argv) {
  return kit::RunSession(viewer::RunViewer, kit::CommandLine(argc, argv));
}
