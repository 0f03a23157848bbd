// Platform library behind "com.android.trusty.system-state": it owns the wire and asks the
// application's get_system_state_flag for each get-flag request of a trusted application.
//
// Request: u32 command (2 = get flag), u32 reserved (0), u32 flag.
// Reply: u32 command | 1, i32 result; on result 0 also u32 flag, u32 0, u64 value.
#pragma once

#include <stdint.h>

#include <lib/tipc/tipc_srv.h>

constexpr char SYSTEM_STATE_PORT[] = "com.android.trusty.system-state";
constexpr uint32_t SYSTEM_STATE_MAX_MSG_SIZE = 32;

enum : uint32_t {
    SYSTEM_STATE_CMD_GET_FLAG = 2,
    SYSTEM_STATE_CMD_RESP_BIT = 1,
};

enum : uint32_t {
    SYSTEM_STATE_FLAG_PROVISIONING_ALLOWED = 1,
    SYSTEM_STATE_FLAG_APP_LOADING_UNLOCKED = 2,
    SYSTEM_STATE_FLAG_APP_LOADING_VERSION_CHECK = 3,
};

// Provided by the application: 0 with *value written, or a negative code.
int get_system_state_flag(uint32_t flag, uint64_t *value);

// The port's on_message. Negative results (malformed requests) close the channel.
int system_state_server_on_message(const struct tipc_port *port, handle_t chan, void *ctx);
