// What a simulated touch controller offers the simulated device node in front of it.
#pragma once

#include <cstdint>

namespace zvk_sim {

class Controller {
public:
    virtual ~Controller() = default;
    // One IOC_RAW_WRITE: the bytes the host sent. Returns the driver's result (0 or more) or -errno.
    virtual int raw_write(const uint8_t *data, uint32_t len) = 0;
    // One IOC_RAW_READ: fill exactly len bytes. Returns the driver's result (0 or more) or -errno.
    virtual int raw_read(uint8_t *data, uint32_t len) = 0;
    // IOC_HW_RESET.
    virtual void hw_reset() {}
    // IOC_ENABLE_IRQ.
    virtual void set_irq(bool /*enabled*/) {}
};

}  // namespace zvk_sim
