// Fault injection: make the next matching Trusty calls fail as the product must survive.
#pragma once

#include <optional>
#include <string>

#include "trusty_sim/api.h"
#include "uapi/err.h"

namespace trusty_sim {

enum class Op {
    connect,
    send_msg,
    wait,
    get_msg,
    read_msg,
    put_msg,
    mmap,
    munmap,
    prepare_dma,
    finish_dma,
    memref_create,
    handle_set_create,
    port_create,
    accept,
    alloc,  // an allocation of the platform libraries (e.g. tipc_hset_create's record)
};

struct Fault {
    Op op;
    int32_t code = ERR_GENERIC;  // the negative result, unless short_by is set
    // send_msg / read_msg: move this many bytes fewer than asked and report that smaller count.
    uint32_t short_by = 0;
    std::string port{};                // connect: only to this port name
    std::optional<uint32_t> map_id{};  // mmap with MMAP_FLAG_IO_HANDLE: only of this manifest id
    std::optional<uuid_t> caller{};    // only calls of this identity (default: any caller)
    int skip = 0;                      // let this many matching calls pass first
    int times = 1;                     // then fail this many; -1 for every further call
};

void inject(const Fault &fault);
void clear_faults();
// Used by the stand-in itself: the fault to apply to this call, if any.
std::optional<Fault> take_fault(Op op, const char *port = nullptr, std::optional<uint32_t> map_id = {});

}  // namespace trusty_sim
