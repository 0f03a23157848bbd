// Runs a register layer on the test's thread as the secure display application, with its
// manifest, against the display models (which the tests make after the kernel's reset).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "secure_dpu_drv_log.h"
#include "trusty_sim/kernel.h"

class RegLayerTest : public ::testing::Test {
protected:
    RegLayerTest();
    void SetUp() override;
    void TearDown() override;

    // Maps a region as the frame step does; fails the test when it cannot.
    void *map(const tui_mmio_region &region);
    std::vector<std::string> log() const { return app.log_lines(); }
    void clear_log() const { app.clear_log(); }
    // Virtual time since the previous call (or the start of the test), in microseconds.
    uint64_t elapsed_us();

    trusty_sim::Peer app;
    std::optional<trusty_sim::Peer::Scope> scope;

private:
    uint64_t mark_ns_ = 0;
};
