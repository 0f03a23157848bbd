// system_state_app on the simulated device, driven from the command line: the host runner with
// the application, its fuse hardware and peers that speak its interfaces by name. The fuse array
// is kept in the file named by SYSTEM_STATE_FUSE_FILE, in memory otherwise.
#include <cstdlib>
#include <memory>
#include <string>

#include <fuse_hw/fuse_hw.h>
#include <trusty_sim/kernel_services.h>

#include "app_spec.h"
#include "otp_client.h"
#include "runner.h"

namespace {

constexpr uint32_t kReadyForProvisionFlag = 11;

std::shared_ptr<void> attach_fuse_hw(std::string *error) {
    // A device without the ready-for-provision fuse unless --flag 11=... says otherwise.
    trusty_sim::kservices::set_flag(kReadyForProvisionFlag, 0);
    const char *path = std::getenv("SYSTEM_STATE_FUSE_FILE");
    if (path == nullptr || *path == '\0')
        return std::make_shared<fuse_hw::FuseHw>();
    std::string why;
    std::shared_ptr<fuse_hw::FuseHw> hw = fuse_hw::FuseHw::create(path, &why);
    if (!hw)
        *error = "fuse array file " + std::string(path) + ": " + why;
    return hw;
}

}  // namespace

int main(int argc, char **argv) {
    return tz_runner::main(argc, argv, {{"system_state_app", system_state_app_spec, attach_fuse_hw}},
                           otp_client_commands());
}
