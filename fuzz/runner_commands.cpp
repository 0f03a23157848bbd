// The runner's command lines, as they come on its standard input, with the echo application and
// system_state_app booted and the peers system_state_app's host program adds (its IOtpMgr
// methods, boot done, flags). Each input is one whole run: boot, every line, shutdown.
#include <sstream>

#include <fuse_hw/fuse_hw.h>
#include <trusty_sim/kernel_services.h>

#include "app_spec.h"
#include "echo_app.h"
#include "fuzz_support.h"
#include "otp_client.h"
#include "runner.h"

extern bool boot_done_flag;
extern bool system_state_logged;
extern bool global_lock_programmed;

namespace {

constexpr size_t kMaxInput = 4096;

std::shared_ptr<void> fuse_hardware(std::string *) {
    trusty_sim::kservices::set_flag(11, 0);
    return std::make_shared<fuse_hw::FuseHw>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaxInput)
        return 0;
    static const std::vector<tz_runner::BootableApp> apps = {
        {"echo", trusty_echo_app::spec, nullptr},
        {"system_state_app", system_state_app_spec, fuse_hardware},
    };
    static const std::vector<tz_runner::Command> commands = otp_client_commands();
    boot_done_flag = false;
    system_state_logged = false;
    global_lock_programmed = false;

    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    std::ostringstream out;
    std::ostringstream err;
    const char *argv[] = {"tz_runner"};
    const int status = tz_runner::run(1, argv, apps, in, out, err, commands);
    FUZZ_CHECK(status == 0 || status == 1);
    return 0;
}
