/*
 * Gives each driver test a clean start and a strict end. SetUp clears the simulator and the
 * driver's globals, builds the hardware models and enters the application's process; TearDown
 * fails the test on pipeline errors nobody took, then undoes these steps in reverse. Between the
 * two, a test either arms the configuration flags and runs the real bring-up, or writes a ready
 * state straight into the globals.
 */
#include "dpu_drv_fixture.h"

#include <cstring>

#include "display_hw/manifest.h"
#include "link_faults.h"
#include "trusty_mman.h"

const uuid_t DpuDrvTest::kAppUuid = trusty_sim::parse_uuid("7dee2364-c036-425b-b086-df0f6c233c1b");

DpuDrvTest::DpuDrvTest()
    : app(trusty_sim::Peer::trusted_app(kAppUuid, display_hw::secure_display_manifest(), "secure_display")) {}

void DpuDrvTest::SetUp() {
    trusty_sim::reset();
    // The driver's state lives as long as the application: each test starts a fresh one.
    num_display = 0;
    cur_display = 0;
    std::memset(tui_panel_info, 0, sizeof tui_panel_info);
    std::memset(tui_dpu_global_config, 0, sizeof tui_dpu_global_config);
    std::memset(&decon_ctx, 0, sizeof decon_ctx);
    std::memset(&dpp_ctx, 0, sizeof dpp_ctx);
    std::memset(&tui_dsim_ctx, 0, sizeof tui_dsim_ctx);
    hw.emplace();
    smc.emplace();
    pipeline_errors_taken_ = 0;
    // Entered once the models exist; TearDown leaves it before it destroys them.
    scope_.emplace(app.process());
}

void DpuDrvTest::TearDown() {
    // A frame the pipeline could not deliver fails the test that sent it, unless it expected so.
    const std::vector<display_hw::PipelineError> errors = hw->pipeline_errors();
    for (size_t i = pipeline_errors_taken_; i < errors.size(); ++i) {
        ADD_FAILURE() << "pipeline error " << display_hw::pipeline_error_name(errors[i].kind) << " of DECON "
                      << errors[i].decon << " at " << errors[i].time_ns << " ns";
    }
    scope_.reset();
    expect_no_bus_or_dsi_host_faults(*hw);
    smc.reset();
    hw.reset();
    trusty_sim::reset();
}

void set_flags(const std::vector<DisplayFlags> &displays) {
    // The count is not capped, while the loop below packs settings for the first two displays
    // only.
    ks::set_flag(4, displays.size());
    uint64_t config = 0;
    for (size_t i = 0; i < displays.size() && i < 2; ++i) {
        const DisplayFlags &d = displays[i];
        // DECON 1, DSI host 1, TE GPIO 4 and TE source 0 give 0x00040101. The cast keeps a TE
        // source of 0x80 or more from sign-extending into the other display's half.
        const uint64_t bytes = d.decon_id | d.dsim_id << 8 | d.te_gpio << 16 | static_cast<uint32_t>(d.te_from) << 24;
        config |= bytes << (32 * i);
    }
    ks::set_flag(6, config);
    const DisplayFlags none;
    const DisplayFlags &d0 = displays.empty() ? none : displays[0];
    const DisplayFlags &d1 = displays.size() > 1 ? displays[1] : none;
    // Display 1 has its height below its width, the reverse of display 0. An absent display still
    // contributes the default 1080 and 2340 here, but zeros in flag 6.
    ks::set_flag(5,
                 uint64_t{d0.width} | uint64_t{d0.height} << 16 | uint64_t{d1.height} << 32 | uint64_t{d1.width} << 48);
}

void DpuDrvTest::set_ready(uint32_t display, const DisplayFlags &flags, uint32_t panel_type, uint32_t panel_id) {
    num_display = std::max(num_display, display + 1);
    tui_dpu_config_t &c = tui_dpu_global_config[display];
    // Any nonzero TE source is stored as 1, and DSI host 0 gives output type 1, otherwise 2, as
    // the driver's own configuration reading does.
    c = {flags.decon_id, flags.dsim_id, flags.te_gpio, 0, 5, flags.te_from != 0 ? 1u : 0u, flags.dsim_id == 0 ? 1u : 2u,
         flags.width,    flags.height};
    tui_panel_info[display] = {panel_type, panel_id, 1, 1};
}

FrameBuffer DpuDrvTest::frame_buffer(uint32_t width, uint32_t height, uint32_t seed) {
    FrameBuffer fb;
    const size_t size = size_t{width} * height * 4;
    handle_t mem = app.create_memory(size);
    auto *mapped = static_cast<uint8_t *>(mmap(nullptr, size, PROT_READ | PROT_WRITE, 0, mem, 0));
    EXPECT_NE(mapped, MAP_FAILED);
    fb.pixels.resize(size);
    // Every pixel differs from its neighbours and from the same pixel of another seed.
    uint8_t *out = fb.pixels.data();
    for (size_t i = 0; i < size / 4; ++i) {
        // The multiplier is odd, so no value repeats within 2^32 pixels.
        const uint32_t v = static_cast<uint32_t>(i) * 2654435761u ^ seed * 0x9E3779B9u;
        std::memcpy(out + 4 * i, &v, 4);
    }
    std::memcpy(mapped, fb.pixels.data(), size);
    dma_pmem pmem{};
    // A frame is handed over as one address, so the whole buffer must come back as a single entry.
    EXPECT_EQ(prepare_dma(mapped, static_cast<uint32_t>(size), DMA_FLAG_TO_DEVICE, &pmem), 1);
    fb.dma_addr = pmem.paddr;
    munmap(mapped, size);  // the handle keeps the memory; only register mappings are counted
    return fb;
}

std::vector<display_hw::PipelineErrorKind> DpuDrvTest::take_pipeline_errors() {
    const std::vector<display_hw::PipelineError> errors = hw->pipeline_errors();
    std::vector<display_hw::PipelineErrorKind> kinds;
    for (size_t i = pipeline_errors_taken_; i < errors.size(); ++i) {
        kinds.push_back(errors[i].kind);
    }
    // TearDown starts at this index, so errors returned here no longer fail the test.
    pipeline_errors_taken_ = errors.size();
    return kinds;
}

void DpuDrvTest::fail(trusty_sim::Fault f) {
    f.caller = kAppUuid;
    trusty_sim::inject(f);
}
