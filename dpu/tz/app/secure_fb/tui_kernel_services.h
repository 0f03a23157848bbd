// Clients of the kernel's handle-protection and secure-monitor-call services, and the display
// power requests built on the latter.
#pragma once

#include <stdint.h>

#include "trusty_types.h"

#define HANDLE_PROT_PORT "com.android.trusty.kernel.handle_prot"
#define SMC_SERVICE_PORT "com.android.trusty.kernel.smc"

#define HANDLE_ATTR_PROT_ID 0u
#define HANDLE_ATTR_SECURE 2u
#define HANDLE_ATTR_DMA_VA 4u

// Secure monitor function ids.
#define TuiProtect 0x82002120ull
#define TuiUnprotect 0x82002121ull
#define TUI_SMC_POWER_CONTROL 0x00000000FFFFFF08ull
#define TUI_POWER_LOCK 0x106u
#define TUI_POWER_UNLOCK 0x105u
#define TUI_POWER_READ 0x100u
#define TUI_POWER_ON_BIT (1ull << 15)

// SMC request and reply: {function id, argument 1, argument 2, argument 3} / word 0 the result.
struct smc_msg {
    uint64_t params[4];
};

// Number of attribute bytes received (0 to 4) into value, -1 when the service reports a
// non-zero status, or a negative code.
int handle_get_attr(handle_t handle, uint32_t attr_id, void *value);

// Waits for and reads the 32-byte reply on an open SMC channel: 32, or a negative code.
int tui_smc_read_response(handle_t chan, struct smc_msg *reply);

// Locks (true) or unlocks the display power register: 0, or 6 when the request failed.
int tui_lock_power(uint32_t reg, bool lock);
// One read request of the power register: 0 with the reply, or a negative code.
int tui_read_power_reg(uint32_t reg, struct smc_msg *reply);
// 0 when the register reads as powered on, else 4.
int tui_check_power_reg(uint32_t reg);
