// Lifecycle flags that other trusted applications ask for, computed at each request from the
// fuse windows, the boot ROM's data record and the ready-for-provision configuration flag.
#pragma once

#include <stdint.h>

#include <system_state/server.h>

constexpr uint32_t SYSTEM_STATE_WINDOW_SIZE = 4096;

// Read-only windows mapped by main before any request is served.
extern const volatile uint8_t *fuses1_vaddr;
extern const volatile uint8_t *fuses2_vaddr;
extern const volatile uint8_t *rom_heap_vaddr;

// The state line has been logged (at the first flag request of the run).
extern bool system_state_logged;

bool is_provisioning_allowed();
bool secure_boot_fuse();
uint32_t provisioning_status();
