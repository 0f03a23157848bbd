// The reply half of a kernel-service request, shared by the kernel-service clients.
#pragma once

#include <stddef.h>

#include "trusty_types.h"

// Waits for the reply on chan and fetches its information; a reply whose length lies outside
// [min_len, max_len] is released and gives ERR_BAD_LEN. 0, or the failing call's code.
int kernel_service_await_reply(handle_t chan, size_t min_len, size_t max_len, struct ipc_msg_info *info);

// Reads the fetched reply into the buffers and releases it: the byte count or a negative code.
ssize_t kernel_service_read_reply(handle_t chan, const struct ipc_msg_info *info, struct iovec *iov, uint32_t num_iov);
