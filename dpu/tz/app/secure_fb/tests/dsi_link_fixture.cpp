/*
 * Builds and takes down the simulated world the DSI link tests run in. SetUp resets the simulator,
 * creates the hardware and enters the application's scope; TearDown leaves them in the reverse
 * order. The link-up variant also attaches a panel and runs the driver's init, then clears packets
 * and log so that a test sees only its own traffic.
 */
#include "dsi_link_fixture.h"

#include "display_hw/manifest.h"
#include "link_faults.h"

const uuid_t DsiLinkTest::kAppUuid = trusty_sim::parse_uuid("7dee2364-c036-425b-b086-df0f6c233c1b");

DsiLinkTest::DsiLinkTest()
    : app(trusty_sim::Peer::trusted_app(kAppUuid, display_hw::secure_display_manifest(), "secure_display")) {}

void DsiLinkTest::SetUp() {
    trusty_sim::reset();
    hw.emplace();
    scope_.emplace(app.process());
}

void DsiLinkTest::TearDown() {
    scope_.reset();
    // Needs the hardware model, so it has to run before hw is reset.
    expect_no_bus_or_dsi_host_faults(*hw);
    hw.reset();
    trusty_sim::reset();
}

panel_config DsiLinkTest::probe_config(uint32_t hs_clk, uint32_t esc_clk) {
    // Works on a copy, so changing the clocks leaves the shared panel table as it was.
    panel_config cfg = *panel_config_table[TUI_PANEL_NONE];
    cfg.hs_clk = hs_clk;
    cfg.esc_clk = esc_clk;
    return cfg;
}

void DsiLinkUpTest::SetUp() {
    DsiLinkTest::SetUp();
    panel = hw->attach_panel(0, kPanelId);
    ASSERT_EQ(init(), 0);
    panel->clear_packets();
    app.clear_log();
}

void DsiLinkUpTest::TearDown() {
    // The driver still needs its scope and the hardware here, so this comes before the base
    // TearDown drops both.
    tui_dsim_deinit(&ctx);
    DsiLinkTest::TearDown();
}

std::vector<std::vector<uint8_t>> DsiLinkUpTest::received() const {
    std::vector<std::vector<uint8_t>> out;
    for (const display_hw::DsiPacket &p : panel->packets()) {
        std::vector<uint8_t> bytes = {p.data_type};
        bytes.insert(bytes.end(), p.bytes.begin(), p.bytes.end());
        out.push_back(bytes);
    }
    return out;
}
