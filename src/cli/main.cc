/*
 * Entry point: program_main sets up the process and calls the driver's run.
 */
#include "cli/driver.h"
#include "cli/program.h"

int main(int argc, char** argv) { return bv::program_main(argc, argv, bv::run); }
