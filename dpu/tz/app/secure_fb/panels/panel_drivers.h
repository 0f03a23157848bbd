// The operations of every supported panel (the init, enable, disable and set_brightness of
// the panel records) and the command-table sender the table-driven panels are built on.
#pragma once

#include <stdint.h>

#include "panels/panel_config.h"

// Sends the rows of a command table whose rev_mask shares a bit with the mask of rev; 0 when
// every selected row was sent, -1 at the first malformed row or failed send.
int panel_write_cmd_table(struct tui_dsim_ctx *ctx, uint32_t rev, const struct panel_cmd *cmds, uint64_t count);

// Shared by the two kl4ha2 records; cfg must be one of them.
int kl4ha2_lcd_init(struct tui_dsim_ctx *ctx, const struct panel_config *cfg);
int kl4ha2_a_lcd_init(struct tui_dsim_ctx *ctx);
int kl4ha2_b_lcd_init(struct tui_dsim_ctx *ctx);
int kl4ha2_lcd_enable_ombrix(struct tui_dsim_ctx *ctx);
int kl4ha2_lcd_disble_ombrix(struct tui_dsim_ctx *ctx);
int kl4ha2_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level);

int vt2940_lcd_init(struct tui_dsim_ctx *ctx);
int vt2940_lcd_enable_ombrix(struct tui_dsim_ctx *ctx);
int vt2940_lcd_disable_ombrix(struct tui_dsim_ctx *ctx);
int vt2940_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level);

int kl4ha3_lcd_init(struct tui_dsim_ctx *ctx);
int kl4ha3_lcd_enable_ombrix(struct tui_dsim_ctx *ctx);
int kl4ha3_lcd_disble_ombrix(struct tui_dsim_ctx *ctx);
int kl4ha3_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level);

int kl4ha4_lcd_init(struct tui_dsim_ctx *ctx);
int kl4ha4_lcd_enable_ombrix(struct tui_dsim_ctx *ctx);
int kl4ha4_lcd_disable_ombrix(struct tui_dsim_ctx *ctx);
int kl4ha4_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level);

int kl4fa3_lcd_init(struct tui_dsim_ctx *ctx);
int kl4fa3_lcd_enable_ombrix(struct tui_dsim_ctx *ctx);
int kl4fa3_lcd_disble_ombrix(struct tui_dsim_ctx *ctx);
int kl4fa3_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level);

int kl4fa3_zb7_lcd_init(struct tui_dsim_ctx *ctx);
int kl4fa3_zb7_lcd_enable_ombrix(struct tui_dsim_ctx *ctx);
int kl4fa3_zb7_lcd_disble_ombrix(struct tui_dsim_ctx *ctx);
int kl4fa3_zb7_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level);

int kl4fa3_qv5_lcd_init(struct tui_dsim_ctx *ctx);
int kl4fa3_qv5_lcd_enable_ombrix(struct tui_dsim_ctx *ctx);
int kl4fa3_qv5_lcd_disable_ombrix(struct tui_dsim_ctx *ctx);
int kl4fa3_qv5_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level);

int kl4fa3_jx5_lcd_init(struct tui_dsim_ctx *ctx);
int kl4fa3_jx5_lcd_enable_ombrix(struct tui_dsim_ctx *ctx);
int kl4fa3_jx5_lcd_disable_ombrix(struct tui_dsim_ctx *ctx);
int kl4fa3_jx5_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level);

int kl4fa5_lcd_init(struct tui_dsim_ctx *ctx);
int kl4fa5_lcd_enable_ombrix(struct tui_dsim_ctx *ctx);
int kl4fa5_lcd_disable_ombrix(struct tui_dsim_ctx *ctx);
int kl4fa5_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level);

int klfe01_lcd_init(struct tui_dsim_ctx *ctx);
int klfe01_lcd_enable_ombrix(struct tui_dsim_ctx *ctx);
int klfe01_lcd_disble_ombrix(struct tui_dsim_ctx *ctx);
int klfe01_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level);

int rm5120_lcd_init(struct tui_dsim_ctx *ctx);
int rm5120_lcd_enable_ombrix(struct tui_dsim_ctx *ctx);
int rm5120_lcd_disble_ombrix(struct tui_dsim_ctx *ctx);
int rm5120_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level);

int tq3310_lcd_init(struct tui_dsim_ctx *ctx);
int tq3310_lcd_enable_ombrix(struct tui_dsim_ctx *ctx);
int tq3310_lcd_disble_ombrix(struct tui_dsim_ctx *ctx);
int tq3310_lcd_set_brightness(struct tui_dsim_ctx *ctx, int level);
