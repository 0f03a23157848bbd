// The mock fuse manager's device: it reads the real fuses and programs nothing.
#define TLOG_TAG "dev/otp/otp_ro"

#include "dev/otp_hw.h"

#include <trusty_log.h>

namespace {

int32_t ro_read_bit(uint32_t addr, uint32_t *value) {
    int32_t rc = otp_hw.otp_read_bit(addr, value);
    if (rc)
        TLOGE("otp_hw::otp_read_bit error (%d)\n", rc);
    return rc;
}

int32_t ro_read_words(uint32_t addr, uint32_t *buf, uint32_t count) {
    int32_t rc = otp_hw.otp_read_words(addr, buf, count);
    if (rc)
        TLOGE("otp_hw::otp_read_words error (%d)\n", rc);
    return rc;
}

// Reports success without programming, so a caller's multi-step write sequence runs through to its
// end; reading back afterwards still shows the old state of the real fuses.
int32_t ro_write_bit(uint32_t) { return 0; }

int32_t ro_write_words(uint32_t, const uint32_t *, uint32_t) { return 0; }

}  // namespace

// The initialisers are positional and must keep the member order of otp_dev_ops.
const struct otp_dev_ops otp_ro = {
    ro_read_bit,
    ro_read_words,
    ro_write_bit,
    ro_write_words,
};
