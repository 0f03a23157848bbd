// The runner with the applications linked into it.
#include "echo_app.h"
#include "runner.h"

int main(int argc, char **argv) { return tz_runner::main(argc, argv, {{"echo", trusty_echo_app::spec, nullptr}}); }
