// Hardware interface over the touch driver's device node: one interface per process.
#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

struct hw_if {
    uint32_t rd_chunk_size;
    uint32_t wr_chunk_size;
    pthread_mutex_t io_lock;
    uint8_t irq_flag;
    int (*ops_power)(struct hw_if *hw, bool on);
    void (*ops_hw_reset)(struct hw_if *hw);
    void *ops_unused_1;
    int (*ops_read)(struct hw_if *hw, uint8_t *buf, uint32_t len);
    int (*ops_write)(struct hw_if *hw, const uint8_t *buf, uint32_t len);
    int (*ops_enable_irq)(struct hw_if *hw, bool enable);
    void *ops_unused_2;
    int (*ops_set_report_types)(struct hw_if *hw, uint32_t report_code);
    int (*ops_get_frames)(struct hw_if *hw, uint8_t *buf, uint32_t size, uint16_t timeout_ms);
};

int orva_hw_interface_init(struct hw_if **out, const char *node_path);
void orva_hw_interface_release(struct hw_if *hw);
