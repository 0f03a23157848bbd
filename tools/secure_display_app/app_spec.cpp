/*
 * Describes the application to the simulated kernel and wraps that description, with callbacks
 * into a DisplayRig, in the form the runner boots.
 */
#include "app_spec.h"

#include <display_hw/manifest.h>

#include "display_device.h"

trusty_sim::AppSpec secure_display_app_spec() {
    trusty_sim::AppSpec spec;
    spec.name = "secure_display_app";
    spec.uuid = trusty_sim::parse_uuid("7dee2364-c036-425b-b086-df0f6c233c1b");
    spec.manifest = display_hw::secure_display_manifest();
    spec.entry = secure_display_app_main;
    return spec;
}

tz_runner::BootableApp secure_display_app_on(DisplayRig &rig) {
    // The callbacks hold the rig by reference, so it must outlive the returned object.
    return {"secure_display_app", secure_display_app_spec, [&rig](std::string *) { return rig.setup(); },
            [&rig](const std::vector<trusty_sim::App *> &apps) { rig.finish(apps); }, [&rig] { return rig.peers(); }};
}
