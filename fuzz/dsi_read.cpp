// DSI read answers and error reports from the panel as tui_dsim_read_data sees them: a link of
// the secure display application up against the simulated display hardware, with the panel
// answering each read as the input says. The buffer is exactly the read's count, so a longer
// store is an overflow. Whatever came back, once the late answers are in, the link recovers:
// normal reads of the panel's id soon give the id again.
//
// Input: a byte whose bit 0 is the link, then per read a control byte (bits 0-1: answer
// normally, as chosen, with an error report, never; bit 6: late, by a byte of milliseconds;
// bit 7: the request's data type as it comes), the request's data type, address and count,
// then for a chosen answer its data type, a 16-bit length and up to that many bytes (the
// answer is cut or padded to the length), for an error report its two error bytes.
#include <cstdlib>
#include <optional>

#include "display_hw/display_hw.h"
#include "display_hw/manifest.h"
#include "fuzz_support.h"
#include "panels/panel_config.h"
#include "sq410/dsim_ctx.h"
#include "sq410/dsim_packet.h"
#include "trusty/time.h"
#include "trusty_sim/kernel.h"

namespace {

constexpr uint32_t kPanelId = 0x43843A;
constexpr uint32_t kTeGpio = 3;
constexpr uint64_t kMs = 1000000;
// A 16-bit answer fills the receive FIFO with 16385 words; each read drains up to 64 of them.
constexpr int kRecoveryReads = 300;
// The read request data types a driver sends: generic reads of 0, 1 and 2 parameters, DCS read.
constexpr uint8_t kReadTypes[] = {0x04, 0x14, 0x24, 0x06};

void one_read(fuzz::Stream &in, tui_dsim_ctx &ctx, display_hw::DsiPanel &panel) {
    const uint8_t control = in.byte();
    const uint8_t request = in.byte();
    const uint32_t data_type = control & 0x80 ? request : kReadTypes[request & 3];
    const uint8_t address = in.byte();
    const uint32_t count = in.byte();
    switch (control & 3) {
    case 0:
        panel.answer_normally();
        break;
    case 1: {
        const uint8_t type = in.byte();
        const uint16_t length = in.u16();
        panel.answer_as(type, length, in.bytes(length));
        break;
    }
    case 2:
        panel.answer_error_report(in.u16());
        break;
    default:
        panel.answer_never();
        break;
    }
    panel.set_answer_delay_ns(control & 0x40 ? in.byte() * kMs : display_hw::DsiPanel::kDefaultAnswerDelayNs);
    auto *buffer = static_cast<uint8_t *>(malloc(count == 0 ? 1 : count));
    const int rc = tui_dsim_read_data(&ctx, data_type, address, count, buffer);
    free(buffer);
    FUZZ_CHECK(rc <= static_cast<int>(count));
    FUZZ_CHECK(rc >= 0 || rc == -110 || rc == -22 || rc == -16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const uuid_t kApp = trusty_sim::parse_uuid("7dee2364-c036-425b-b086-df0f6c233c1b");
    fuzz::Stream in(data, size);
    const uint32_t link = in.byte() & 1;
    trusty_sim::reset();
    {
        trusty_sim::Peer app =
            trusty_sim::Peer::trusted_app(kApp, display_hw::secure_display_manifest(), "secure_display");
        display_hw::DisplayHw hw;
        display_hw::DsiPanel &panel = *hw.attach_panel(link, kPanelId);
        const trusty_sim::Peer::Scope scope = app.bind();
        tui_dsim_ctx ctx{};
        FUZZ_CHECK(tui_dsim_init(&ctx, link, kTeGpio, 0, panel_config_table[TUI_PANEL_NONE]) == 0);
        for (int reads = 0; !in.empty() && reads < 16; ++reads)
            one_read(in, ctx, panel);
        panel.answer_normally();
        panel.set_answer_delay_ns(display_hw::DsiPanel::kDefaultAnswerDelayNs);
        trusty_nanosleep(0, 0, 300 * kMs);
        int rc = -1;
        uint8_t id[3] = {};
        for (int reads = 0; rc != 3 && reads < kRecoveryReads; ++reads)
            rc = tui_dsim_read_data(&ctx, 0x06, 0x04, 3, id);
        FUZZ_CHECK(rc == 3);
        FUZZ_CHECK((id[0] | id[1] << 8 | id[2] << 16) == static_cast<int>(kPanelId));
        tui_dsim_deinit(&ctx);
        FUZZ_CHECK(trusty_sim::mapping_count(app.process()) == 0);
    }
    trusty_sim::reset();
    return 0;
}
