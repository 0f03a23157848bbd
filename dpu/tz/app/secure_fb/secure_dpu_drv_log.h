// The display driver's log functions and its register regions.
#pragma once

#include <stdint.h>

// Print the formatted text unchanged to the application's log stream (the TLOG stream); the
// four names only mark the kind of message.
void tui_log_info(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void tui_log_debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void tui_log_warning(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void tui_log_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// One I/O region of the manifest: mapping id, physical base (only its offset in the page
// matters), size in bytes.
struct tui_mmio_region {
    uint32_t id;
    uint32_t base;
    uint32_t size;
};

// Maps the whole pages around the region; returns the address of its physical base, or null.
void *tui_map_regs(const struct tui_mmio_region *region);
// Releases the pages that tui_map_regs mapped for this region at addr; munmap's result.
int tui_unmap_regs(const struct tui_mmio_region *region, void *addr);
