// What the display tests check after every test: no write reached a page where no register
// model answers, and neither DSI host refused a packet.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "display_hw/display_hw.h"
#include "trusty_sim/hw_model.h"

inline void expect_no_bus_or_dsi_host_faults(display_hw::DisplayHw &hw) {
    EXPECT_THAT(trusty_sim::bus_faults(), testing::IsEmpty());
    for (uint32_t link : {0u, 1u}) {
        EXPECT_THAT(hw.dsim(link).protocol_errors(), testing::IsEmpty()) << "DSI host " << link;
    }
}
