// The simulated controller's profile reader with any bytes as the profile file. An accepted
// profile describes a controller that can be built and whose records have their wire sizes; a
// refused one names where it went wrong.
#include "fuzz_support.h"
#include "zvk_sim/profile.h"
#include "zvk_sim/sim_controller.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const fuzz::InputFile file(data, size);
    const zvk_sim::ProfileResult result = zvk_sim::load_profile_file(file.path());
    if (!result.profile) {
        FUZZ_CHECK(result.error.rfind(std::string(file.path()) + ":", 0) == 0);
        return 0;
    }
    const zvk_sim::Profile &p = *result.profile;
    const size_t cells = size_t{p.sensor.rows} * p.sensor.cols;
    FUZZ_CHECK(p.framing == 1 || p.framing == 2);
    FUZZ_CHECK(p.sensor.rows >= 1 && p.sensor.rows <= 255 && p.sensor.cols >= 1 && p.sensor.cols <= 255);
    FUZZ_CHECK(p.sensor.baseline.size() == cells && 2 * cells <= 0xFFFE);
    FUZZ_CHECK(p.part_number.size() <= 16 && p.config_id.size() <= 16);

    const zvk_sim::SimController controller = zvk_sim::make_controller(p);
    FUZZ_CHECK(controller.wire && controller.firmware);
    FUZZ_CHECK(controller.firmware->id_info().size() == 32);
    FUZZ_CHECK(controller.firmware->app_info().size() == 48);
    FUZZ_CHECK(controller.firmware->baseline_frame().size() == 2 * cells);
    return 0;
}
