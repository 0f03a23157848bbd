// The display driver as the secure framebuffer implementation calls it.
#pragma once

#include <stdint.h>

// Brings the driver up for a secure display period: configuration, panel probe, power lock,
// panel initialisation. 0, or 3 (configuration or probe), 4 (power) or a panel operation's code.
int tui_dpu_init(void);

// Locks (true) or unlocks the display power of every display: 0 when at least one display's
// power was confirmed, else 4.
int tui_lock_power_by_display(bool lock);

// Shows one frame at that device address on display 0 or 1: 0, or 2, 5 or 6 on failure.
int tui_dpu_display_next(uint32_t display, uint64_t dma_addr);

// Tears the display pipeline down.
void tui_dpu_disable(void);
