// The reset pulse a panel gets at the start of its init.
#include <mmio.h>
#include <trusty/time.h>

#include "panels/panel_ops.h"
#include "secure_dpu_drv_log.h"

namespace {

constexpr uint32_t RESET_WORD_GPIO_3B = 0x24;
constexpr uint32_t RESET_WORD_IO3D = 0x84;
constexpr uint32_t RESET_HIGH = 1u << 1;
constexpr uint64_t NS_PER_MS = 1000000;

}  // namespace

void panel_reset(struct tui_dsim_ctx *ctx, enum panel_reset_line line, const char *name) {
    void *region = line == PANEL_RESET_GPIO_3B ? ctx->reset_gpio_regs : ctx->io3d_regs;
    if (region == nullptr) {
        // A link that is not up has no reset line to drive; the init's packets fail instead.
        return;
    }
    volatile uint8_t *word =
        static_cast<volatile uint8_t *>(region) + (line == PANEL_RESET_GPIO_3B ? RESET_WORD_GPIO_3B : RESET_WORD_IO3D);
    // Every write derives from the one read, so the other lines of the word keep their level.
    uint32_t w = mmio_read_32(word);
    if (w & RESET_HIGH) {
        tui_log_error("%s inited\n", name);
        return;
    }
    mmio_write_32(word, w | RESET_HIGH);
    trusty_nanosleep(0, 0, 6 * NS_PER_MS);
    mmio_write_32(word, w & ~RESET_HIGH);
    trusty_nanosleep(0, 0, 6 * NS_PER_MS);
    mmio_write_32(word, w | RESET_HIGH);
    trusty_nanosleep(0, 0, 11 * NS_PER_MS);
}
