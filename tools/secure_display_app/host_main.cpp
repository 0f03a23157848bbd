// secure_display_app on the simulated device, driven from the command line: the host runner
// with the application, its display hardware and the peers that use it (display_device.h).
#include "app_spec.h"
#include "display_device.h"
#include "runner.h"

int main(int argc, char **argv) {
    DisplayRig rig;
    return tz_runner::main(argc, argv, {secure_display_app_on(rig)}, rig.commands());
}
