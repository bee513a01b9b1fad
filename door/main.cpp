// velmdoor: run by the BBS as a door with the name of its configuration file.
#include "door/door.h"
#include "kit/cmdline.h"
#include "kit/errors.h"

int main(int argc, char** argv) {
  return kit::RunSession(door::RunDoor, kit::CommandLine(argc, argv));
}
