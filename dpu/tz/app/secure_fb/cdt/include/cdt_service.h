// Client of the kernel's configuration-flag service.
#pragma once

#include <stdint.h>

#define CDT_SERVICE_PORT "com.android.trusty.kernel.cdt"

#define CDT_CMD_GET_FLAG 2u
#define CDT_CMD_RESP_BIT 1u

#define CDT_FLAG_NUM_DISPLAY 4u
#define CDT_FLAG_RESOLUTION 5u
#define CDT_FLAG_DPU_CONFIG 6u
#define CDT_FLAG_READY_FOR_PROVISION 11u

struct cdt_service_req {
    uint32_t cmd;
    uint32_t reserved;
};

struct cdt_get_flag_req {
    uint32_t flag;
};

struct cdt_service_resp {
    uint32_t cmd;
    int32_t status;
};

struct cdt_get_flag_resp {
    uint32_t flag;
    uint32_t reserved;
    uint64_t value;
};

// Reads one configuration flag: 0 with *value set, or a negative code (value untouched).
int cdt_service_get_flag(uint32_t flag, uint64_t *value);
