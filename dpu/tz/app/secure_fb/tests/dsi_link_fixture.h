// Runs the DSI link layers as the secure display application, with its manifest, against the
// simulated display hardware.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "display_hw/display_hw.h"
#include "panels/panel_config.h"
#include "sq410/dsim_ctx.h"
#include "trusty_sim/kernel.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

class DsiLinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::vector<std::string> log() const { return app.log_lines(); }
    size_t mappings() const { return trusty_sim::mapping_count(app.process()); }
    // The kl4ha2 record the probe brings a link up with, with its link rate and escape clock.
    static panel_config probe_config(uint32_t hs_clk = 650, uint32_t esc_clk = 20);
    int init(uint32_t link = 0, const panel_config &cfg = *panel_config_table[TUI_PANEL_NONE]) {
        return tui_dsim_init(&ctx, link, kTeGpio, 0, &cfg);
    }

    static constexpr uint32_t kTeGpio = 3;
    static const uuid_t kAppUuid;
    trusty_sim::Peer app;
    std::optional<display_hw::DisplayHw> hw;
    tui_dsim_ctx ctx{};

public:
    DsiLinkTest();

private:
    std::optional<trusty_sim::Peer::Scope> scope_;
};

// Link 0 up, brought up by the driver, with a kl4ha2 on it; the panel's packets and the log
// start empty.
class DsiLinkUpTest : public DsiLinkTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Each packet the panel received: its data type, then its bytes.
    std::vector<std::vector<uint8_t>> received() const;

    static constexpr uint32_t kPanelId = 0x43843A;
    display_hw::DsiPanel *panel = nullptr;
};
