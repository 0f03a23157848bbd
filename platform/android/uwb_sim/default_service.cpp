// Linked into the host program: publishes one simulated chip before main runs, in the mode that
// UWB_SIM_CHIP selects.
#include <android_sim/uwb_hal.h>

namespace {

const bool kPublished = [] {
    uwb_sim::install({"uwb0"}, uwb_sim::modeFromEnvironment());
    return true;
}();

}  // namespace
