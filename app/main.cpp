// The Velmora program: the planner, started in the data directory. A request
// to stop (SIGTERM, SIGINT, SIGHUP) ends it as closing the window does, so the
// open tables reach the disk; the planner catches it from any loop.
#include "planner/main/winmain.h"

int main(int argc, char** argv) { return planner::WinMain(argc, argv); }
