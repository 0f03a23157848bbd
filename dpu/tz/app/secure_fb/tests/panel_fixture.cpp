/*
 * Brings link 0 up for one panel case and checks the packets the simulated panel received against
 * the expected rows. bring_up has to run first, because it sets the panel that expect_rows reads.
 * expect_rows remembers how many packets it has consumed, so successive calls check successive
 * operations.
 */
#include "panel_fixture.h"

#include "trusty_sim/hw_model.h"

using display_hw::DsiPacket;
using display_hw::ResetLine;

namespace {

constexpr uint64_t kMs = 1'000'000;
// Each packet waits one 1 ms poll for its packet-sent bit.
constexpr uint64_t kPacketNs = 1 * kMs;

bool short_type(uint8_t type) { return type == 0x05 || type == 0x07 || type == 0x15; }

}  // namespace

void PanelTest::TearDown() {
    tui_dsim_deinit(&ctx);
    DsiLinkTest::TearDown();
}

display_hw::DsiPanel &PanelTest::bring_up(const PanelCase &c, bool line_high) {
    config_ = panel_config_table[c.type];
    uint32_t level = line_high ? 2 : 0;
    hw->gpio(0x3B).set_word(0x24, level);
    hw->gpio(0x3D).set_word(0x84, level);
    panel = hw->attach_panel(0, c.id, c.reset);
    if (panel == nullptr) {  // an id made up for its revision: a panel that knows no family
        panel = &hw->attach_unlisted_panel(0, c.id, c.reset);
    }
    EXPECT_EQ(tui_dsim_init(&ctx, 0, kTeGpio, c.id, config_), 0);
    // Drops what the bring-up logged, so that driver_log starts with the operation under test.
    app.clear_log();
    return *panel;
}

std::vector<std::string> PanelTest::driver_log() const {
    std::vector<std::string> out;
    for (const std::string &line : log()) {
        if (line.rfind("timeout!! wait for DSIM interrupt", 0) != 0 && line.rfind("MIPI DSIM (id=0) write", 0) != 0) {
            out.push_back(line);
        }
    }
    return out;
}

void PanelTest::expect_rows(const panel_expected::Rows &rows, uint64_t end_ns) {
    std::vector<DsiPacket> all = panel->packets();
    // The clamp keeps the start iterator in range should the panel hold fewer packets than were
    // already consumed.
    std::vector<DsiPacket> got(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    ASSERT_EQ(got.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        const panel_expected::Row &r = rows[i];
        if (r.type != 0) {
            std::vector<uint8_t> wire = r.bytes;
            // A short packet has two data bytes on the wire, so a row of {0x29} is compared as
            // {0x29, 0x00}.
            if (short_type(r.type)) {
                wire.resize(2, 0);
            }
            EXPECT_EQ(got[i].data_type, r.type) << "row " << i;
            EXPECT_EQ(got[i].bytes, wire) << "row " << i;
        }
        uint64_t next = i + 1 < got.size() ? got[i + 1].time_ns : end_ns;
        uint64_t waited = next - got[i].time_ns;
        uint64_t want = r.delay_ms * kMs;
        EXPECT_GE(waited, want) << "row " << i;
        // Two packet polls of slack: after a row with a 10 ms delay the next packet must come 10
        // to 12 ms later.
        EXPECT_LE(waited, want + 2 * kPacketNs) << "row " << i;
    }
}
