// Configuration flags 4, 5 and 6 into the display driver's bring-up, and a frame: the driver runs
// as the secure display application against the simulated display hardware, its panels and
// the secure monitor's power registers, with the flags as the input gives them. Each bring-up,
// whatever its result, is torn down the way the secure framebuffer ends a period, and then no
// register stays mapped.
//
// Input: the three flags (8 bytes each, little-endian), a byte per link choosing its panel
// (bits 0-6 index the panel id table, none beyond it; bit 7 the reset line), then
// a frame control byte (bit 0 the display, bit 1 whether a frame is shown, bit 2 a buffer too
// small for it).
#include <cstring>
#include <optional>

#include "display_hw/display_hw.h"
#include "display_hw/manifest.h"
#include "display_hw/smc_display_model.h"
#include "fuzz_support.h"
#include "panels/panel_config.h"
#include "secure_dpu_drv.h"
#include "secure_dpu_drv_state.h"
#include "trusty_sim/api.h"
#include "trusty_sim/kernel.h"
#include "trusty_sim/kernel_services.h"

namespace {

namespace ks = trusty_sim::kservices;

constexpr uint64_t kMaxFrameBytes = 16u << 20;

void attach(display_hw::DisplayHw &hw, uint32_t link, uint8_t choice) {
    const uint32_t index = choice & 0x7F;
    if (index >= PANEL_ID_TABLE_COUNT)
        return;
    hw.attach_panel(link, panel_id_table[index].id,
                    choice & 0x80 ? display_hw::ResetLine::gpio_3d : display_hw::ResetLine::gpio_3b);
}

// The driver's state lives as long as the application: each input starts a fresh one.
void fresh_driver() {
    num_display = 0;
    cur_display = 0;
    std::memset(tui_panel_info, 0, sizeof tui_panel_info);
    std::memset(tui_dpu_global_config, 0, sizeof tui_dpu_global_config);
    std::memset(&decon_ctx, 0, sizeof decon_ctx);
    std::memset(&dpp_ctx, 0, sizeof dpp_ctx);
    std::memset(&tui_dsim_ctx, 0, sizeof tui_dsim_ctx);
}

// A frame of the size flag 5 gives the display (or a page when that is too large or asked for),
// in memory the DMA reaches: its device address.
uint64_t frame(const trusty_sim::Peer &app, uint64_t resolution, uint32_t display, bool small) {
    const uint64_t w = (resolution >> (32 * display)) & 0xFFFF;
    const uint64_t h = (resolution >> (32 * display + 16)) & 0xFFFF;
    uint64_t size = w * h * 4;
    if (small || size == 0 || size > kMaxFrameBytes)
        size = 4096;
    const handle_t mem = app.create_memory(size);
    void *va = trusty::mmap(nullptr, size, PROT_READ | PROT_WRITE, 0, mem, 0);
    FUZZ_CHECK(va != MAP_FAILED);
    dma_pmem pmem{};
    FUZZ_CHECK(trusty::prepare_dma(va, static_cast<uint32_t>(size), DMA_FLAG_TO_DEVICE, &pmem) == 1);
    trusty::munmap(va, size);
    return pmem.paddr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const uuid_t kApp = trusty_sim::parse_uuid("7dee2364-c036-425b-b086-df0f6c233c1b");
    fuzz::Stream in(data, size);
    const uint64_t flag4 = in.u64();
    const uint64_t flag5 = in.u64();
    const uint64_t flag6 = in.u64();
    const uint8_t panel0 = in.byte();
    const uint8_t panel1 = in.byte();
    const uint8_t control = in.byte();
    trusty_sim::reset();
    fresh_driver();
    {
        trusty_sim::Peer app =
            trusty_sim::Peer::trusted_app(kApp, display_hw::secure_display_manifest(), "secure_display");
        display_hw::DisplayHw hw;
        display_hw::SmcDisplayModel smc;
        attach(hw, 0, panel0);
        attach(hw, 1, panel1);
        ks::set_flag(4, flag4);
        ks::set_flag(5, flag5);
        ks::set_flag(6, flag6);
        const trusty_sim::Peer::Scope scope = app.bind();
        const int rc = tui_dpu_init();
        if (rc == 0 && (control & 2)) {
            const uint32_t display = control & 1;
            tui_dpu_display_next(display, frame(app, flag5, display, control & 4));
        }
        tui_dpu_disable();
        tui_lock_power_by_display(false);
        FUZZ_CHECK(trusty_sim::mapping_count(app.process()) == 0);
    }
    trusty_sim::reset();
    return 0;
}
