// How the host starts secure_display_app on the simulated device: its identity, its manifest
// (the display blocks of the simulated SoC) and its entry.
#pragma once

#include <trusty_sim/kernel.h>

#include "runner.h"

struct DisplayRig;

// The application's main, renamed when it is compiled for the host.
int secure_display_app_main();

trusty_sim::AppSpec secure_display_app_spec();

// The application as the runner boots it, on the device and with the peers of this rig.
tz_runner::BootableApp secure_display_app_on(DisplayRig &rig);
