/*
 * Drives the simulated display hardware through one mapped register page, two models and a DSI
 * link, then reads the trace file back and compares it line for line. DISPLAY_HW_TRACE has to be
 * set before anything traces, because its path is read at the first use and kept for the process.
 * Time is virtual and moves here through explicit sleeps, so the expected stamps are exact.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "display_hw/display_hw.h"
#include "display_hw/manifest.h"
#include "display_hw/trace.h"
#include "mmio.h"
#include "trusty_sim/api.h"
#include "trusty_sim/hw_model.h"
#include "trusty_sim/kernel.h"

namespace {

// A file that cannot be opened gives an empty vector. Only the newline is dropped, so a trailing
// space in a line survives to the comparison.
std::vector<std::string> lines_of(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// The trace file is named once per process, at its first line: this test is the only one here.
TEST(DisplayHwTrace, RegisterWritesPanelPacketsAndPipelineErrorsWithTheirVirtualTime) {
    std::string path = testing::TempDir() + "display_hw_trace.txt";
    ASSERT_EQ(setenv("DISPLAY_HW_TRACE", path.c_str(), 1), 0);
    trusty_sim::reset();
    {
        display_hw::DisplayHw hw;
        display_hw::DsiPanel &panel = *hw.attach_panel(1, 0x43843A);
        auto app = trusty_sim::Peer::trusted_app(trusty_sim::parse_uuid("7dee2364-c036-425b-b086-df0f6c233c1b"),
                                                 display_hw::secure_display_manifest());
        auto scope = app.bind();
        void *page = trusty::mmap(nullptr, 0x1000, PROT_READ | PROT_WRITE, MMAP_FLAG_IO_HANDLE, 0x33, 0);
        ASSERT_NE(page, MAP_FAILED);
        auto *dsim1 = static_cast<volatile uint8_t *>(page);
        // Stamps are whole microseconds, rounded down: 2500 ns prints as 2, and the later sleep of
        // 1000000 ns makes it 1002.
        trusty::trusty_nanosleep(0, 0, 2500);
        mmio_write_32(dsim1 + 0x34, 0xC2F);
        // The write is traced although it also ends up in bus_faults().
        mmio_write_32(dsim1 + 0x300, 1);  // beside the block: no register there
        trusty::trusty_nanosleep(0, 0, 1'000'000);
        hw.dsim(1).transmit(0x15, {0x51, 0x7F});
        hw.dsim(1).transmit(0x39, {0xF0, 0x5A, 0x5A});
        // An empty packet still gets its line, which ends in the space after the data type.
        hw.dsim(1).transmit(0x39, {});
        EXPECT_EQ(panel.packets().size(), 3u);
        // A reset that ends a teardown with a window still on.
        hw.decon().wincon(0).write32(display_hw::DeconModel::kWincon0Base + 0x1000 * 5, 1);
        // Bit 28 appears in the trace as 10000000. The pipeline error is looked for only after
        // kResetNs has passed, and its stamp is 1022 against 1002 for this write.
        hw.decon().write32(display_hw::DeconModel::kBase + 0x20, 1u << 28);
        trusty::trusty_nanosleep(0, 0, display_hw::DeconModel::kResetNs);
        ASSERT_EQ(hw.pipeline_errors().size(), 1u);
        ASSERT_TRUE(display_hw::trace_enabled());
        trusty::munmap(page, 0x1000);
        EXPECT_EQ(trusty_sim::bus_faults(), (std::vector<trusty_sim::BusFault>{{0x1C2D0300, 1}}));
    }
    trusty_sim::reset();
    EXPECT_THAT(lines_of(path),
                testing::ElementsAre("2 W 1c2d0034 00000c2f", "2 W 1c2d0300 00000001", "1002 DSI1 15 517f",
                                     "1002 DSI1 39 f05a5a", "1002 DSI1 39 ", "1002 W 1c275000 00000001",
                                     "1002 W 1c240020 10000000", "1022 PIPE window_left_enabled DECON0 W5 CH0"));
}

}  // namespace
