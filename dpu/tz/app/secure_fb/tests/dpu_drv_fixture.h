// Runs the display driver on the test's thread as the secure display application, with its
// manifest, against the simulated display hardware, the secure monitor's display power
// registers and the kernel's configuration flags.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "display_hw/display_hw.h"
#include "display_hw/smc_display_model.h"
#include "secure_dpu_drv.h"
#include "secure_dpu_drv_state.h"
#include "trusty_sim/faults.h"
#include "trusty_sim/kernel.h"
#include "trusty_sim/kernel_services.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
namespace ks = trusty_sim::kservices;

// What the configuration flags say of one display.
struct DisplayFlags {
    uint8_t decon_id = 0;
    uint8_t dsim_id = 0;
    uint8_t te_gpio = 3;
    uint8_t te_from = 1;
    uint16_t width = 1080;   // display 1: its framebuffer's height
    uint16_t height = 2340;  // display 1: its framebuffer's width
};

// A frame buffer in memory the channel's DMA can reach, filled with a pattern of its own; the
// test keeps its memory handle.
struct FrameBuffer {
    uint64_t dma_addr = 0;
    std::vector<uint8_t> pixels;  // what was written, 4 bytes per pixel
};

// Flags 4, 5 and 6 for these displays.
void set_flags(const std::vector<DisplayFlags> &displays);

class DpuDrvTest : public ::testing::Test {
protected:
    static constexpr uint32_t kKl4ha2Id = 0x02050A;  // 1080 x 2340 with DSC
    static constexpr uint32_t kKlfe01Id = 0x00402A;  // 1080 x 2340 without DSC
    static constexpr uint32_t kKl4ha3Id = 0x40040A;  // 1440 x 3120, power 0x159 and 0x15F

    DpuDrvTest();
    void SetUp() override;
    void TearDown() override;

    // Driver state as a successful bring-up leaves it, without running it.
    static void set_ready(uint32_t display, const DisplayFlags &flags, uint32_t panel_type, uint32_t panel_id);
    FrameBuffer frame_buffer(uint32_t width, uint32_t height, uint32_t seed);
    void fail(trusty_sim::Fault f);
    // The pipeline errors since the last call; those not taken fail the test at its end.
    std::vector<display_hw::PipelineErrorKind> take_pipeline_errors();

    std::vector<std::string> log() const { return app.log_lines(); }
    void clear_log() const { app.clear_log(); }
    size_t mappings() const { return trusty_sim::mapping_count(app.process()); }

    static const uuid_t kAppUuid;
    trusty_sim::Peer app;
    std::optional<display_hw::DisplayHw> hw;
    std::optional<display_hw::SmcDisplayModel> smc;  // the display power registers

private:
    std::optional<trusty_sim::Peer::Scope> scope_;
    size_t pipeline_errors_taken_ = 0;
};
