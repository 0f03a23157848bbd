// What a simulated touch controller offers the simulated device node in front of it.
#pragma once

#include <cerrno>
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
    // IOC_GET_FRAME: write up to capacity bytes (a 3-byte header, then the frame) into buf,
    // waiting up to timeout_ms for one. Returns the delivered count, which the node reports to the
    // caller as it is (a faulty controller may claim more than capacity), or -errno.
    virtual int get_frame(uint8_t * /*buf*/, uint32_t /*capacity*/, uint16_t /*timeout_ms*/) { return -ETIMEDOUT; }
    // IOC_SET_REPORT_TYPES: one enable byte per report code. Returns 0 or -errno.
    virtual int set_report_types(const uint8_t * /*table*/, uint32_t /*len*/) { return 0; }
};

}  // namespace zvk_sim
