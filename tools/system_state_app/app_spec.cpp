/*
 * Builds a fresh AppSpec by value on each call; the runner asks for one per App it creates.
 */
#include "app_spec.h"

#include <fuse_hw/fuse_hw.h>

trusty_sim::AppSpec system_state_app_spec() {
    trusty_sim::AppSpec spec;
    spec.name = "system_state_app";
    spec.uuid = trusty_sim::parse_uuid("8f1b7c52-3c2e-4b6a-9d41-5e7a0c6f2b19");
    spec.manifest = fuse_hw::io_manifest();
    spec.entry = system_state_app_main;
    return spec;
}
