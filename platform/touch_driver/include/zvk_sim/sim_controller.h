// A complete simulated controller built from a profile, and the default controller of nodes that
// have none attached: the profile named by ZVK_SIM_PROFILE, else the built-in healthy one.
#pragma once

#include <memory>
#include <string>

#include "zvk_sim/controller.h"
#include "zvk_sim/profile.h"
#include "zvk_sim/sim_controller_firmware.h"

namespace zvk_sim {

struct SimController {
    std::shared_ptr<Controller> wire;               // what a node talks to: the profile's framing
    std::shared_ptr<ApplicationFirmware> firmware;  // the commands behind it, for tests
};

SimController make_controller(const Profile &profile);

// The profile ZVK_SIM_PROFILE names, or the built-in one when it is unset or empty. A profile
// that cannot be used is reported on standard error and gives no controller.
std::shared_ptr<Controller> controller_from_environment();

}  // namespace zvk_sim
