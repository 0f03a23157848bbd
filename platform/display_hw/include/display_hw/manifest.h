// The I/O regions the secure display application's manifest grants on the simulated device.
#pragma once

#include <vector>

#include "trusty_sim/kernel.h"

namespace display_hw {

std::vector<trusty_sim::IoRegion> secure_display_manifest();

}  // namespace display_hw
