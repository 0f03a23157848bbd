// Types and constants of the Trusty calls (no calls: see <trusty_ipc.h>, <trusty_mman.h>).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "trusty_uuid.h"

typedef int32_t handle_t;

#define INVALID_IPC_HANDLE ((handle_t)-1)
#define INFINITE_TIME ((uint32_t)-1)

// connect flags
#define IPC_CONNECT_WAIT_FOR_PORT 0x1u
#define IPC_CONNECT_ASYNC 0x2u

// port_create flags
#define IPC_PORT_ALLOW_TA_CONNECT 0x1u
#define IPC_PORT_ALLOW_NS_CONNECT 0x2u

// events reported by wait
#define IPC_HANDLE_POLL_NONE 0x0u
#define IPC_HANDLE_POLL_READY 0x1u
#define IPC_HANDLE_POLL_ERROR 0x2u
#define IPC_HANDLE_POLL_HUP 0x4u
#define IPC_HANDLE_POLL_MSG 0x8u
#define IPC_HANDLE_POLL_SEND_UNBLOCKED 0x10u

// handle_set_ctrl commands
#define HSET_ADD 0u
#define HSET_DEL 1u
#define HSET_MOD 2u

// mmap protection and flags
#ifndef PROT_READ
#define PROT_READ 0x1
#endif
#ifndef PROT_WRITE
#define PROT_WRITE 0x2
#endif
#define MMAP_FLAG_PROT_READ 0x1u
#define MMAP_FLAG_PROT_WRITE 0x2u
#define MMAP_FLAG_IO_HANDLE 0x10u
#ifndef MAP_FAILED
#define MAP_FAILED ((void *)-1)
#endif

// prepare_dma / finish_dma directions
#define DMA_FLAG_TO_DEVICE 0x1u
#define DMA_FLAG_FROM_DEVICE 0x2u

typedef struct iovec {
    void *iov_base;
    size_t iov_len;
} iovec_t;

typedef struct ipc_msg {
    uint32_t num_iov;
    struct iovec *iov;
    uint32_t num_handles;
    handle_t *handles;
} ipc_msg_t;

typedef struct ipc_msg_info {
    size_t len;
    uint32_t id;
    uint32_t num_handles;
} ipc_msg_info_t;

typedef struct uevent {
    handle_t handle;
    uint32_t event;
    void *cookie;
} uevent_t;

// One physical range of a buffer prepared for DMA.
struct dma_pmem {
    uint64_t paddr;
    uint32_t size;
    uint32_t pad;
};
