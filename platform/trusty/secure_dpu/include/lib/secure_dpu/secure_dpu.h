// The secure_dpu channel between the secure display application and the normal-world display
// driver, which connects to SECURE_DPU_PORT_NAME and then answers the application's requests.
//
// Request (secure world to normal world): u32 command; SECURE_DPU_CMD_ALLOCATE_BUFFER goes on
// with a u64 buffer length. Response: u32 command | SECURE_DPU_CMD_RESP_BIT, i32 status; a
// successful allocation goes on with the u64 length allocated (at least the length asked for)
// and carries the buffer's memory handle. All integers little-endian.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <trusty_types.h>

struct tipc_hset;

#define SECURE_DPU_PORT_NAME "com.android.trusty.secure_dpu"
#define SECURE_DPU_MAX_MSG_SIZE 64u

enum secure_dpu_cmd : uint32_t {
    SECURE_DPU_CMD_RESP_BIT = 0x80000000u,
    SECURE_DPU_CMD_START_SECURE_DISPLAY = 1,
    SECURE_DPU_CMD_STOP_SECURE_DISPLAY = 2,
    SECURE_DPU_CMD_ALLOCATE_BUFFER = 3,
};

struct secure_dpu_req {
    uint32_t cmd;
};

struct secure_dpu_allocate_buffer_req {
    uint64_t buffer_len;
};

struct secure_dpu_resp {
    uint32_t cmd;
    int32_t status;
};

struct secure_dpu_allocate_buffer_resp {
    uint64_t buffer_len;
};

// Opens the port (normal-world clients only, one channel at a time). *chan is the driver's
// channel while it is connected and INVALID_IPC_HANDLE otherwise. 0 or a negative code.
int add_secure_dpu_service(struct tipc_hset *hset, handle_t *chan);

// Each request waits for the driver's response on chan. A driver that is not connected gives
// ERR_NOT_READY, a response of the wrong shape ERR_NOT_VALID or ERR_BAD_LEN, a refused request
// the driver's status.

// A memory handle of at least size bytes, or a negative code.
handle_t secure_dpu_allocate_buffer(handle_t chan, size_t size);
// The driver hands the display over to the secure world (0), or refuses.
int secure_dpu_start_secure_display(handle_t chan);
// The display goes back to the driver (0), or the driver refuses.
int secure_dpu_stop_secure_display(handle_t chan);
