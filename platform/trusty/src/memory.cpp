// Mappings of I/O regions and memory objects, memory references and DMA.
#include <sys/auxv.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <utility>

#include "kernel_impl.h"
#include "trusty_sim/faults.h"

namespace trusty_sim {
namespace {

// Memory objects live below 4 GiB, where the display's 32-bit DMA address registers reach them.
constexpr uint64_t kMemoryPhysBase = 0x80000000ull;

// The all-ones pointer that trusty::mmap returns for each kind of failure. No error code goes with
// it, so a bad argument, an unknown region and an injected fault look the same to the caller.
void *const kMapFailed = reinterpret_cast<void *>(~uintptr_t{0});

// Rounds up to a whole number of pages: with 4096-byte pages, 5000 becomes 8192, 4096 stays as it
// is and 0 stays 0.
size_t round_up(size_t v, size_t page) { return (v + page - 1) / page * page; }

// Every memory object ever made, by physical address, for DMA models.
std::map<uint64_t, std::weak_ptr<MemObj>> &memory_by_phys() {
    static auto *m = new std::map<uint64_t, std::weak_ptr<MemObj>>;  // outlives exit(), as the kernel does
    return *m;
}

// The range has to lie within one mapping. Testing len against m.len first keeps the subtraction
// from wrapping, and addr + len is never formed, so a huge len cannot overflow. In a mapping of
// 0x3000 bytes, 0x1000 bytes at 0x2000 fit and 0x1001 do not.
const Mapping *find_mapping(const Process &p, uintptr_t addr, size_t len) {
    for (const auto &[base, m] : p.mappings) {
        if (addr >= m.base && len <= m.len && addr - m.base <= m.len - len) {
            return &m;
        }
    }
    return nullptr;
}

// Resolves a memory object or a reference to one into the object and the window that the handle
// covers. For other handles it returns null and leaves *offset and *size untouched.
std::shared_ptr<MemObj> memobj_of(const std::shared_ptr<Object> &obj, size_t *offset, size_t *size) {
    if (auto mo = std::dynamic_pointer_cast<MemObj>(obj)) {
        *offset = 0;
        *size = mo->size;
        return mo;
    }
    if (auto ref = std::dynamic_pointer_cast<MemRef>(obj)) {
        *offset = ref->offset;
        *size = ref->size;
        return ref->obj;
    }
    return nullptr;
}

// Reads a whole page, so the pointer must be the start of a page within the object's storage.
uint64_t page_fingerprint(const uint8_t *page) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char *>(page), page_size()));
}

// The pages of a memory object under [offset, offset + len).
std::pair<size_t, size_t> pages_under(size_t offset, size_t len) {
    // The result is half-open. With 4096-byte pages, 200 bytes at offset 4000 give {0, 2}, as they
    // touch pages 0 and 1.
    const size_t page = page_size();
    return {offset / page, (offset + len + page - 1) / page};
}

// A clean of the CPU cache over the range: the device sees what the CPU wrote there.
void sync_for_device(MemObj &mo, size_t offset, size_t len) {
    const auto [first, end] = pages_under(offset, len);
    for (size_t p = first; p < end; ++p) {
        mo.device_view[p] = page_fingerprint(mo.storage.get() + p * page_size());
    }
}

}  // namespace

size_t page_size() {
    static const size_t page = getauxval(AT_PAGESZ);
    return page;
}

// Only I/O mappings own address space. A memory mapping points straight into its object's storage,
// which is freed with the object and must not be unmapped here.
void release_mapping(const Mapping &m) {
    if (m.io) {
        ::munmap(reinterpret_cast<void *>(m.base), m.len);
    }
}

// Empties the index only: objects still held by handles or mappings live on, but DMA lookups no
// longer find them.
void reset_memory() { memory_by_phys().clear(); }

// Gives a device model the bytes behind a physical range, or null unless the range lies within one
// live object. The pointer does not keep the object alive.
uint8_t *dma_memory(uint64_t phys, size_t len) {
    std::lock_guard lock(kernel().m);
    auto &all = memory_by_phys();
    // upper_bound finds the first object that starts above phys, so the one before it is the only
    // candidate. If there is none before it, phys lies below all memory.
    auto it = all.upper_bound(phys);
    if (it == all.begin()) {
        return nullptr;
    }
    --it;
    auto mo = it->second.lock();
    // For an object of 0x2000 bytes, an address 0x1800 into it leaves room for 0x800 bytes; a
    // longer range is refused even if another object follows directly.
    if (!mo || phys - mo->phys > mo->size || len > mo->size - (phys - mo->phys)) {
        return nullptr;
    }
    return mo->storage.get() + (phys - mo->phys);
}

// True if a page under the view has changed since it was last synced to the device, that is, if
// the CPU wrote without a prepare_dma afterwards. The view is a pointer into an object's storage,
// as dma_memory returns it; a pointer into no known object gives false.
bool dma_stale(const uint8_t *view, size_t len) {
    std::lock_guard lock(kernel().m);
    for (const auto &[phys, weak] : memory_by_phys()) {
        auto mo = weak.lock();
        const uint8_t *storage = mo ? mo->storage.get() : nullptr;
        if (storage == nullptr || view < storage || view >= storage + mo->size) {
            continue;
        }
        const size_t offset = static_cast<size_t>(view - storage);
        // The length is cut at the end of the object, so the loop stays within device_view.
        const auto [first, end] = pages_under(offset, std::min(len, mo->size - offset));
        for (size_t p = first; p < end; ++p) {
            if (mo->device_view[p] != page_fingerprint(storage + p * page_size())) {
                return true;
            }
        }
        return false;
    }
    return false;
}

size_t mapping_count(const Process *p) {
    std::lock_guard lock(kernel().m);
    return p->mappings.size();
}

size_t handle_count(const Process *p) {
    std::lock_guard lock(kernel().m);
    return p->handles.size();
}

int set_handle_attr(handle_t mem, uint32_t attr_id, std::span<const uint8_t> value) {
    Process *p = caller("set_handle_attr");
    if (p == nullptr) {
        return ERR_BAD_STATE;
    }
    std::lock_guard lock(kernel().m);
    size_t off = 0;
    size_t size = 0;
    auto mo = memobj_of(lookup(*p, mem), &off, &size);
    if (!mo) {
        return ERR_BAD_HANDLE;
    }
    // The attribute is stored on the object, so setting it through a memory reference changes it
    // for all handles to that object. An earlier value under the same id is replaced.
    mo->attrs[attr_id] = std::vector<uint8_t>(value.begin(), value.end());
    return NO_ERROR;
}

uint64_t memory_phys(handle_t mem) {
    Process *p = caller("memory_phys");
    if (p == nullptr) {
        return 0;
    }
    std::lock_guard lock(kernel().m);
    size_t off = 0;
    size_t size = 0;
    auto mo = memobj_of(lookup(*p, mem), &off, &size);
    // For a memory reference this is the address of its window, not of the whole object. 0 can
    // only mean failure, as memory objects start at kMemoryPhysBase or above.
    return mo ? mo->phys + off : 0;
}

handle_t Peer::create_memory(size_t size) const {
    Scope s = bind();
    Kernel &k = kernel();
    std::lock_guard lock(k.m);
    auto mo = std::make_shared<MemObj>();
    // Size 0 still gets one page, and whole pages are needed because fingerprints are taken page
    // by page.
    mo->size = round_up(size == 0 ? 1 : size, page_size());
    mo->storage = std::make_unique<uint8_t[]>(mo->size);
    // The storage starts out zeroed, so the fingerprint of the first page is right for all of
    // them.
    mo->device_view.assign(mo->size / page_size(), page_fingerprint(mo->storage.get()));
    mo->phys = kMemoryPhysBase + k.next_phys;
    // Each object gets the addresses after the previous one, so ranges do not overlap: after one
    // of 5000 bytes, with 4096-byte pages, the next starts 8192 higher.
    k.next_phys += mo->size;
    memory_by_phys()[mo->phys] = mo;
    return install(*process_, mo);
}

}  // namespace trusty_sim

namespace trusty {

using namespace trusty_sim;

// With MMAP_FLAG_IO_HANDLE the handle argument is the id of a region in the process's manifest;
// otherwise it is a memory handle. The caller may choose neither the address nor an offset.
void *mmap(void *uaddr, size_t size, int prot, int flags, int handle, long offset) {
    Process *p = caller("mmap");
    if (p == nullptr) {
        return kMapFailed;
    }
    bool io = (flags & MMAP_FLAG_IO_HANDLE) != 0;
    if (take_fault(Op::mmap, nullptr, io ? std::optional<uint32_t>(static_cast<uint32_t>(handle)) : std::nullopt)) {
        return kMapFailed;
    }
    if (uaddr != nullptr || size == 0 || offset != 0 || (prot & ~(PROT_READ | PROT_WRITE)) != 0) {
        return kMapFailed;
    }
    size_t page = page_size();
    std::lock_guard lock(kernel().m);
    Mapping m;
    m.prot = prot;
    if (io) {
        const IoRegion *region = nullptr;
        for (const IoRegion &r : p->manifest) {
            if (r.id == static_cast<uint32_t>(handle)) {
                region = &r;
            }
        }
        // The region is mapped from the start of its first page; no further than its last page.
        if (region == nullptr || size > round_up(region->phys % page + region->size, page)) {
            return kMapFailed;
        }
        m.io = true;
        m.len = round_up(size, page);
        // The returned address stands for the start of the page, not of the region. With 4096-byte
        // pages, a region of 0x1000 bytes at 0x10000800 is mapped from 0x10000000, may be mapped
        // for up to 0x2000 bytes, and has its first register at offset 0x800.
        m.phys = region->phys - region->phys % page;
        // Address space with no access: product code that bypasses the register accessors faults.
        void *va = ::mmap(nullptr, m.len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (va == MAP_FAILED) {
            return kMapFailed;
        }
        m.base = reinterpret_cast<uintptr_t>(va);
    } else {
        size_t off = 0;
        size_t avail = 0;
        auto mo = memobj_of(lookup(*p, handle), &off, &avail);
        if (!mo || size > avail) {
            return kMapFailed;
        }
        // The mapping shares ownership of the object, so the memory stays valid after the handle
        // is closed.
        m.mem = mo;
        m.mem_offset = off;
        m.len = size;
        m.base = reinterpret_cast<uintptr_t>(mo->storage.get() + off);
    }
    // Mapping the same memory twice gives the same address, hence a multimap: each mmap adds an
    // entry that needs its own munmap.
    p->mappings.emplace(m.base, m);
    return reinterpret_cast<void *>(m.base);
}

// Undoes one mmap. The address must be the one mmap returned and the size must match, after page
// rounding for I/O; part of a mapping cannot be released.
int munmap(void *uaddr, size_t size) {
    Process *p = nullptr;
    if (int rc = begin_call("munmap", Op::munmap, true, &p); rc != NO_ERROR) {
        return rc;
    }
    std::lock_guard lock(kernel().m);
    auto range = p->mappings.equal_range(reinterpret_cast<uintptr_t>(uaddr));
    for (auto it = range.first; it != range.second; ++it) {
        const Mapping &m = it->second;
        size_t want = m.io ? round_up(size, page_size()) : size;
        if (want == m.len) {
            // Must come before the erase, since m refers to the entry that the erase destroys.
            release_mapping(m);
            p->mappings.erase(it);
            return NO_ERROR;
        }
    }
    return ERR_INVALID_ARGS;
}

// Returns the number of entries written to pmem, which is 1 on success. The range must lie within
// one memory mapping; I/O mappings are refused.
int prepare_dma(void *uaddr, uint32_t size, uint32_t flags, struct dma_pmem *pmem) {
    Process *p = nullptr;
    bool args_ok = pmem != nullptr && size != 0 && (flags & ~(DMA_FLAG_TO_DEVICE | DMA_FLAG_FROM_DEVICE)) == 0;
    if (int rc = begin_call("prepare_dma", Op::prepare_dma, args_ok, &p); rc != NO_ERROR) {
        return rc;
    }
    std::lock_guard lock(kernel().m);
    const Mapping *m = find_mapping(*p, reinterpret_cast<uintptr_t>(uaddr), size);
    if (m == nullptr || m->io) {
        return ERR_INVALID_ARGS;
    }
    // Position within the object rather than the mapping: 0x200 bytes into a mapping of a
    // reference that starts at 0x1000 is 0x1200.
    const size_t offset = m->mem_offset + (reinterpret_cast<uintptr_t>(uaddr) - m->base);
    // Only a clean lets the device see the CPU's writes; a buffer prepared for the device to
    // write is invalidated, which leaves the device the memory as it was.
    if (flags & DMA_FLAG_TO_DEVICE) {
        sync_for_device(*m->mem, offset, size);
    }
    // Memory objects are physically contiguous: one range.
    pmem[0] = dma_pmem{m->mem->phys + offset, size, 0};
    return 1;
}

// Checks its arguments and the range but changes nothing, as the device model writes directly into
// the storage that the CPU reads.
int finish_dma(void *uaddr, uint32_t size, uint32_t flags) {
    Process *p = nullptr;
    bool args_ok = size != 0 && (flags & ~(DMA_FLAG_TO_DEVICE | DMA_FLAG_FROM_DEVICE)) == 0;
    if (int rc = begin_call("finish_dma", Op::finish_dma, args_ok, &p); rc != NO_ERROR) {
        return rc;
    }
    std::lock_guard lock(kernel().m);
    const Mapping *m = find_mapping(*p, reinterpret_cast<uintptr_t>(uaddr), size);
    return (m == nullptr || m->io) ? ERR_INVALID_ARGS : NO_ERROR;
}

// Makes a handle to part of mapped memory that can be passed to another process in a message. The
// reference shares ownership of the object, so it outlives the mapping it was made from.
handle_t memref_create(void *uaddr, size_t size, uint32_t mmap_prot) {
    Process *p = nullptr;
    bool args_ok = size != 0 && (mmap_prot & ~(MMAP_FLAG_PROT_READ | MMAP_FLAG_PROT_WRITE)) == 0;
    if (int rc = begin_call("memref_create", Op::memref_create, args_ok, &p); rc != NO_ERROR) {
        return rc;
    }
    std::lock_guard lock(kernel().m);
    const Mapping *m = find_mapping(*p, reinterpret_cast<uintptr_t>(uaddr), size);
    if (m == nullptr || m->io) {
        return ERR_INVALID_ARGS;
    }
    auto ref = std::make_shared<MemRef>();
    ref->obj = m->mem;
    // The offset counts from the start of the object, so a reference made through a mapping of
    // another reference points directly at the object and no chain builds up.
    ref->offset = m->mem_offset + (reinterpret_cast<uintptr_t>(uaddr) - m->base);
    ref->size = size;
    ref->prot = mmap_prot;
    return install(*p, ref);
}

}  // namespace trusty
