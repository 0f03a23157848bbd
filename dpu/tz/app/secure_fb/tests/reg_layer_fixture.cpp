/*
 * Runs each test's body as the secure display application on a freshly reset simulator; the scope
 * is left before TearDown resets it.
 */
#include "reg_layer_fixture.h"

#include "display_hw/manifest.h"
#include "trusty_sim/hw_model.h"

RegLayerTest::RegLayerTest()
    : app(trusty_sim::Peer::trusted_app(trusty_sim::parse_uuid("7dee2364-c036-425b-b086-df0f6c233c1b"),
                                        display_hw::secure_display_manifest(), "secure_fb")) {}

void RegLayerTest::SetUp() {
    trusty_sim::reset();
    mark_ns_ = 0;
    scope.emplace(app.process());
}

void RegLayerTest::TearDown() {
    scope.reset();
    trusty_sim::reset();
}

void *RegLayerTest::map(const tui_mmio_region &region) {
    void *regs = tui_map_regs(&region);
    EXPECT_NE(regs, nullptr) << "region " << region.id;
    return regs;
}

uint64_t RegLayerTest::elapsed_us() {
    uint64_t now = trusty_sim::now_ns();
    uint64_t us = (now - mark_ns_) / 1000;
    // Moving the mark makes the next call measure from here, not from the test's start.
    mark_ns_ = now;
    return us;
}
