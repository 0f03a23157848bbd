// A GPIO register region; bit 1 of a data word can be the reset line of a panel.
#pragma once

#include <map>

#include "display_hw/dsi_panel.h"
#include "display_hw/reg_block.h"

namespace display_hw {

class Gpio : public RegBlock {
public:
    static constexpr uint32_t kResetBit = 1u << 1;

    Gpio(uint64_t base, uint64_t size);

    // The panel follows bit 1 of the word at offset from now on, starting at its present level.
    // One word may drive the panels of both links.
    void connect_reset(uint32_t offset, DsiPanel *panel);
    void disconnect_reset(DsiPanel *panel);

protected:
    void on_write(uint32_t offset, uint32_t value) override;

private:
    std::multimap<uint32_t, DsiPanel *> reset_lines_;
};

}  // namespace display_hw
