// How the host starts secure_display_app on the simulated device: its identity, its manifest
// (the display blocks of the simulated SoC) and its entry.
#pragma once

#include <trusty_sim/kernel.h>

// The application's main, renamed when it is compiled for the host.
int secure_display_app_main();

trusty_sim::AppSpec secure_display_app_spec();
