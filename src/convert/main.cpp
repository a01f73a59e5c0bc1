/*
 * Hands the arguments to run_program, whose result becomes the exit status.
 */
#include "convert/cli.h"

int main(int argc, char** argv) { return convert::run_program(argc, argv); }
