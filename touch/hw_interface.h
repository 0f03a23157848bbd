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

// Slot operations; each acts on the one interface of the process.
int orva_native_power_on(struct hw_if *hw, bool on);
void orva_native_hw_reset(struct hw_if *hw);
int orva_native_read(struct hw_if *hw, uint8_t *buf, uint32_t len);
int orva_native_write(struct hw_if *hw, const uint8_t *buf, uint32_t len);
int orva_native_enable_irq(struct hw_if *hw, bool enable);
int orva_native_set_report_types(struct hw_if *hw, uint32_t report_code);
int orva_native_get_frames(struct hw_if *hw, uint8_t *buf, uint32_t size, uint16_t timeout_ms);

// The driver's requests, type 's'. Written out in full: the driver's size fields (8 for the
// record, 4 for the probe) do not follow from the argument types, so _IOW would get them wrong.
#define IOC_HW_RESET 0x7300UL
#define IOC_STD_PROBE 0x40047310UL
#define IOC_SET_PID 0x40087311UL
#define IOC_ENABLE_IRQ 0x40087312UL
#define IOC_RAW_READ 0x80087313UL
#define IOC_RAW_WRITE 0x40087314UL
#define IOC_GET_FRAME 0xc0087315UL
#define IOC_SET_REPORT_TYPES 0x40087317UL
#define IOC_RPI_CONNECT 0x40087321UL
#define IOC_RPI_CONNECT_INFO 0x80087322UL

// Argument record of every request but the reset and the probe; the driver's layout.
struct std_ioctl_data {
    uint32_t count;
    uint32_t capacity;
    void *data;
};

// The bus bridge's connection record: word 0 the connect flag, word 1 the bus setting, words 2-4
// the bridge's own, returned to it unchanged.
struct rpi_connect_info {
    uint32_t word[5];
};
