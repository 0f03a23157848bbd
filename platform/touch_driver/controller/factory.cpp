#include <cstdio>
#include <cstdlib>

#include "zvk_sim/node.h"
#include "zvk_sim/sim_controller.h"
#include "zvk_sim/v1_model.h"
#include "zvk_sim/v2_controller.h"

namespace zvk_sim {
namespace {

// The version 2 model refers to its handler; this keeps the handler alive as long as the model.
struct V2WithFirmware {
    std::shared_ptr<ApplicationFirmware> firmware;
    V2Controller wire;
};

}  // namespace

SimController make_controller(const Profile &profile) {
    auto firmware = std::make_shared<ApplicationFirmware>(profile);
    if (profile.framing == 1)
        return {std::make_shared<V1Model>(firmware, profile.max_write_size), firmware};
    auto both = std::make_shared<V2WithFirmware>(
        V2WithFirmware{firmware, V2Controller(*firmware, V2Config{profile.max_write_size})});
    return {std::shared_ptr<Controller>(both, &both->wire), firmware};
}

std::shared_ptr<Controller> controller_from_environment() {
    const char *path = std::getenv("ZVK_SIM_PROFILE");
    if (!path || !*path)
        return make_controller(healthy_profile()).wire;
    ProfileResult loaded = load_profile_file(path);
    if (!loaded.profile) {
        std::fprintf(stderr, "zvk_sim: profile refused: %s\n", loaded.error.c_str());
        return nullptr;
    }
    return make_controller(*loaded.profile).wire;
}

}  // namespace zvk_sim

// Linking touch_sim_controller gives every node without a controller the environment's one.
extern "C" int zvk_sim_default_controller_installed;
int zvk_sim_default_controller_installed = [] {
    zvk_sim::set_default_controller_factory([](const std::string &) { return zvk_sim::controller_from_environment(); });
    return 1;
}();
