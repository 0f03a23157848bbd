// Runs a panel's operations on link 0 against a simulated panel of a given id, and compares
// what the panel received with the expected rows.
#pragma once

#include <optional>

#include "display_hw/panel_families.h"
#include "dsi_link_fixture.h"
#include "panel_expected.h"

struct PanelCase {
    const char *name;
    uint32_t type;  // index into panel_config_table
    uint32_t id;
    uint32_t rev_mask;  // of the id's revision, selecting the expected rows
    display_hw::ResetLine reset;
    panel_expected::Operations (*expected)();
    bool sends_pps;
};

class PanelTest : public DsiLinkTest {
protected:
    void TearDown() override;

    // Attaches the panel with its reset line low (or high) and brings the link up for it.
    display_hw::DsiPanel &bring_up(const PanelCase &c, bool line_high = false);
    const panel_config &config() const { return *config_; }
    // The driver's lines without the DSI layer's timeout lines of a lost packet.
    std::vector<std::string> driver_log() const;
    // The packets received since the last call match the rows; each row's delay passed before
    // the next packet (or before end_ns for the last one) and nothing else waited.
    void expect_rows(const panel_expected::Rows &rows, uint64_t end_ns);

    display_hw::DsiPanel *panel = nullptr;

private:
    const panel_config *config_ = nullptr;
    size_t seen_ = 0;
};
