// The register accessor pair and the models behind physical addresses; the virtual clock.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "kernel_impl.h"
#include "mmio.h"
#include "trusty_sim/hw_model.h"

namespace trusty_sim {
namespace {

// The physical range [base, base + size). In the ignored-writes list the model just identifies the
// owner, so that detach_model can drop the entry with it.
struct ModelRange {
    uint64_t base;
    uint64_t size;
    RegisterModel *model;
};

std::vector<ModelRange> &models() {
    static auto *m = new std::vector<ModelRange>;  // outlives exit(), as the kernel does
    return *m;
}

std::vector<ModelRange> &ignored_writes() {
    static auto *m = new std::vector<ModelRange>;
    return *m;
}

std::vector<BusFault> &faults() {
    static auto *f = new std::vector<BusFault>;
    return *f;
}

// Virtual nanoseconds. They advance in trusty_nanosleep and return to 0 in reset_models; host time
// has no influence.
std::atomic<uint64_t> g_now{0};
std::atomic<void (*)(uint64_t, uint32_t)> g_unmodelled_observer{nullptr};

// The end is exclusive: a range of 0x40 bytes at 0x14100000 holds 0x1410003C but not 0x14100040.
// Testing the lower bound first keeps the subtraction from wrapping.
bool in(const ModelRange &r, uint64_t phys) { return phys >= r.base && phys - r.base < r.size; }

// A write that reached no model: seen by the observer, a bus fault unless declared ignored.
void unmodelled_write(uint64_t phys, uint32_t value) {
    // Called before the kernel lock is taken, so the observer may itself use functions that lock,
    // such as bus_faults.
    if (auto *observe = g_unmodelled_observer.load()) {
        observe(phys, value);
    }
    std::lock_guard lock(kernel().m);
    for (const ModelRange &r : ignored_writes()) {
        if (in(r, phys)) {
            return;
        }
    }
    faults().push_back(BusFault{phys, value});
}

// Ends the process, unlike unmodelled_write, which records the access and lets the caller go on.
[[noreturn]] void bus_fault(const char *what, const volatile void *addr) {
    std::fprintf(stderr, "trusty_sim: %s at %p\n", what, const_cast<const void *>(addr));
    std::abort();
}

// Physical address and model behind a register address of the calling identity's mappings.
RegisterModel *resolve(const volatile void *addr, bool write, uint64_t *phys) {
    auto va = reinterpret_cast<uintptr_t>(addr);
    if (va % 4 != 0) {
        bus_fault("unaligned register access", addr);
    }
    Process *p = caller(write ? "mmio_write_32" : "mmio_read_32");
    if (p == nullptr) {
        bus_fault("register access without identity", addr);
    }
    std::lock_guard lock(kernel().m);
    for (const auto &[base, m] : p->mappings) {
        // The whole 4-byte word must lie inside: in a mapping of 0x1000 bytes the last usable
        // offset is 0xFFC.
        if (m.io && va >= m.base && va - m.base + 4 <= m.len) {
            if (write && !(m.prot & PROT_WRITE)) {
                bus_fault("write to a read-only register mapping", addr);
            }
            *phys = m.phys + (va - m.base);
            // The model is chosen by physical address, not by region, so two mappings of one page
            // reach the same device. *phys is already set when null is returned, because
            // mmio_write_32 reports it.
            for (const ModelRange &r : models()) {
                if (in(r, *phys)) {
                    return r.model;
                }
            }
            return nullptr;  // no device there: reads as 0, writes are dropped
        }
    }
    bus_fault("register access outside every I/O mapping", addr);
}

}  // namespace

// Ranges must not overlap, since resolve takes the first match. The table keeps a plain pointer,
// so detach or reset the model before it is destroyed.
void attach_model(uint64_t phys_base, uint64_t size, RegisterModel *model) {
    std::lock_guard lock(kernel().m);
    for (const ModelRange &r : models()) {
        // Adjacent ranges are accepted: one that ends at 0x40 and one that starts at 0x40 do not
        // overlap.
        if (phys_base < r.base + r.size && r.base < phys_base + size) {
            std::fprintf(stderr, "trusty_sim: model at 0x%llx overlaps another\n",
                         static_cast<unsigned long long>(phys_base));
            std::abort();
        }
    }
    models().push_back(ModelRange{phys_base, size, model});
}

void detach_model(RegisterModel *model) {
    std::lock_guard lock(kernel().m);
    std::erase_if(models(), [&](const ModelRange &r) { return r.model == model; });
    std::erase_if(ignored_writes(), [&](const ModelRange &r) { return r.model == model; });
}

// Matters just where no model answers; a model attached over the same addresses still receives its
// writes. The observer sees ignored writes too.
void ignore_writes(uint64_t phys_base, uint64_t size, RegisterModel *owner) {
    std::lock_guard lock(kernel().m);
    ignored_writes().push_back(ModelRange{phys_base, size, owner});
}

// Hands out a copy in order of occurrence, so the caller can inspect it without the lock.
std::vector<BusFault> bus_faults() {
    std::lock_guard lock(kernel().m);
    return faults();
}

void set_unmodelled_write_observer(void (*observer)(uint64_t phys, uint32_t value)) {
    g_unmodelled_observer = observer;
}

std::ostream &operator<<(std::ostream &out, const BusFault &fault) {
    char text[64];
    std::snprintf(text, sizeof text, "bus fault: write 0x%08x to 0x%08llx", fault.value,
                  static_cast<unsigned long long>(fault.phys));
    return out << text;
}

// Leaves the unmodelled-write observer installed; whoever set it has to clear it.
void reset_models() {
    models().clear();
    ignored_writes().clear();
    faults().clear();
    g_now = 0;
}

uint64_t now_ns() { return g_now.load(); }

}  // namespace trusty_sim

uint32_t mmio_read_32(const volatile void *addr) {
    uint64_t phys = 0;
    trusty_sim::RegisterModel *model = trusty_sim::resolve(addr, false, &phys);
    // resolve has released the kernel lock by now, so a model's handler may call functions that
    // lock, such as dma_memory.
    return model == nullptr ? 0 : model->read32(phys);
}

void mmio_write_32(volatile void *addr, uint32_t value) {
    uint64_t phys = 0;
    trusty_sim::RegisterModel *model = trusty_sim::resolve(addr, true, &phys);
    if (model != nullptr) {
        model->write32(phys, value);
    } else {
        trusty_sim::unmodelled_write(phys, value);
    }
}

namespace trusty {

// Returns at once after moving the clock that models read through now_ns: a sleep of 10000 makes
// it 10 us later for them. Clocks other than 0 and non-zero flags are refused.
int trusty_nanosleep(uint32_t clock_id, uint32_t flags, uint64_t sleep_time) {
    if (clock_id != 0 || flags != 0) {
        return ERR_INVALID_ARGS;
    }
    trusty_sim::g_now += sleep_time;
    return NO_ERROR;
}

int trusty_gettime(uint32_t clock_id, int64_t *time) {
    if (clock_id != 0 || time == nullptr) {
        return ERR_INVALID_ARGS;
    }
    *time = static_cast<int64_t>(trusty_sim::g_now.load());
    return NO_ERROR;
}

}  // namespace trusty
