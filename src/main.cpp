/*
 * Passes the command line to kiosk::run and returns its result as the exit code.
 */
#include "run.h"

int main(int argc, char** argv) { return kiosk::run(argc, argv); }
