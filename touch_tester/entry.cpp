/*
 * Hands the command line to touch_tester_main and exits with its result.
 */
#include "main.h"

int main(int argc, char **argv) { return touch_tester_main(argc, argv); }
