// How the host starts system_state_app on the simulated device: its identity, its manifest
// (the fuse windows of the simulated SoC) and its entry.
#pragma once

#include <trusty_sim/kernel.h>

// The application's main, renamed when it is compiled for the host.
int system_state_app_main();

trusty_sim::AppSpec system_state_app_spec();
