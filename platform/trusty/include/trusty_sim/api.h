// The Trusty calls of the simulated kernel, declared in namespace `trusty`.
//
// Trusted-application sources do not include this header directly: they include <trusty_ipc.h>,
// <trusty_mman.h> and <trusty/time.h>, which bring these names to global scope with
// using-declarations, so that `close`, `wait`, `connect`, `mmap` and `munmap` in an
// application are the Trusty calls. Should a host header that declares one of those names reach
// such a source as well, the compiler rejects the clash instead of binding the host's call.
// Host code (tests, the runner, the models) includes this header and writes `trusty::close`.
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

namespace trusty {

// IPC
handle_t port_create(const char *path, uint32_t num_recv_bufs, size_t recv_buf_size, uint32_t flags);
handle_t connect(const char *path, uint32_t flags);
handle_t accept(handle_t port, struct uuid *peer_uuid);
int close(handle_t handle);
int set_cookie(handle_t handle, void *cookie);
handle_t handle_set_create(void);
int handle_set_ctrl(handle_t handle_set, uint32_t cmd, struct uevent *evt);
int wait(handle_t handle, struct uevent *event, uint32_t timeout_msecs);
int wait_any(struct uevent *event, uint32_t timeout_msecs);
int get_msg(handle_t handle, struct ipc_msg_info *msg_info);
ssize_t read_msg(handle_t handle, uint32_t msg_id, uint32_t offset, struct ipc_msg *msg);
int put_msg(handle_t handle, uint32_t msg_id);
ssize_t send_msg(handle_t handle, struct ipc_msg *msg);

// memory
void *mmap(void *uaddr, size_t size, int prot, int flags, int handle, long offset);
int munmap(void *uaddr, size_t size);
int prepare_dma(void *uaddr, uint32_t size, uint32_t flags, struct dma_pmem *pmem);
int finish_dma(void *uaddr, uint32_t size, uint32_t flags);
handle_t memref_create(void *uaddr, size_t size, uint32_t mmap_prot);

// time: clock 0 is the only clock; it is virtual on the host
int trusty_nanosleep(uint32_t clock_id, uint32_t flags, uint64_t sleep_time);
int trusty_gettime(uint32_t clock_id, int64_t *time);

}  // namespace trusty
