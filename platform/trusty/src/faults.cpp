// The armed faults and their matching.
#include <mutex>
#include <vector>

#include "kernel_impl.h"
#include "trusty_sim/faults.h"

namespace trusty_sim {
namespace {

// Keeps the faults that inject arms and tells a simulated call, through take_fault, whether one
// applies to it. They are tried in the order they were armed, under a mutex of their own.
std::mutex g_faults_m;
std::vector<Fault> &g_faults = *new std::vector<Fault>;  // outlives exit(), as the kernel does

}  // namespace

void inject(const Fault &fault) {
    std::lock_guard lock(g_faults_m);
    g_faults.push_back(fault);
}

void clear_faults() {
    std::lock_guard lock(g_faults_m);
    g_faults.clear();
}

std::optional<Fault> take_fault(Op op, const char *port, std::optional<uint32_t> map_id) {
    Process *p = current();
    std::lock_guard lock(g_faults_m);
    for (auto it = g_faults.begin(); it != g_faults.end(); ++it) {
        Fault &f = *it;
        if (f.op != op || (!f.port.empty() && (port == nullptr || f.port != port)) ||
            (f.map_id && f.map_id != map_id) || (f.caller && (p == nullptr || !uuid_equal(*f.caller, p->uuid)))) {
            continue;
        }
        // With skip 2 and times 1 the third matching call is hit. The scan goes on after a skip,
        // so a later fault can still hit this call.
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        Fault hit = f;
        // A times of 0 is never counted down, so that fault stays until clear_faults.
        if (f.times > 0 && --f.times == 0) {
            g_faults.erase(it);
        }
        return hit;
    }
    return std::nullopt;
}

}  // namespace trusty_sim
