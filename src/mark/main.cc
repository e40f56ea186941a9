/*
 * Runs brevander-mark through the shared program entry with run_mark as its command.
 */
#include "cli/program.h"
#include "mark/mark.h"

int main(int argc, char** argv) { return bv::program_main(argc, argv, bv::run_mark); }
