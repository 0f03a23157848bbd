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

#include "trusty_types.h"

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
