// MIPI-DSI packets over an initialised DSIM context: short, read-request and long packets, the
// read transaction with its response, and the panel's acknowledge-and-error reports.
#pragma once

#include <stdint.h>

#include "sq410/dsim_ctx.h"

// Short and read-request packets: data and len are the two header data bytes. Long packets:
// data is the payload's address and len its length (at most 65535). 0, -22 for an unsupported
// data type or length, -110 when the packet was not sent in time, -19 on a context that is not
// initialised.
int tui_dsim_write_data(struct tui_dsim_ctx *ctx, uint32_t data_type, uint64_t data, uint32_t len);
// The bytes stored of a long response (at most count), 0 for the other responses; -110 without
// a response, -22 for an error report or a response that is not decoded, -16 when the receive
// FIFO did not drain before the request, -19 on a context that is not initialised.
int tui_dsim_read_data(struct tui_dsim_ctx *ctx, uint32_t data_type, uint32_t address, uint32_t count, uint8_t *buffer);
// 0 for a word without error bits, -22 (after one line per error) otherwise.
int tui_dsim_reg_rx_err_handler(uint32_t id, uint32_t rx_word);
