// Driver log functions and page-rounded register mappings.
#include "secure_dpu_drv_log.h"

#include <stdarg.h>
#include <sys/auxv.h>

#include "trusty_log.h"
#include "trusty_mman.h"

// Gives the driver its printf-style log functions and its register mappings. The four log
// functions share one body and differ in name only. tui_map_regs and tui_unmap_regs work out the
// same page span from the region, so the address handed out is enough to find the mapping again.
#define TUI_LOG_FUNCTION(name)                                                                                         \
    void name(const char *fmt, ...) {                                                                                  \
        va_list ap;                                                                                                    \
        va_start(ap, fmt);                                                                                             \
        trusty_log_vprintf(fmt, ap);                                                                                   \
        va_end(ap);                                                                                                    \
    }

TUI_LOG_FUNCTION(tui_log_info)
TUI_LOG_FUNCTION(tui_log_debug)
TUI_LOG_FUNCTION(tui_log_warning)
TUI_LOG_FUNCTION(tui_log_error)

namespace {

struct page_span {
    uintptr_t offset;  // of the physical base inside its page
    size_t length;     // whole pages covering offset + size
};

page_span region_pages(const struct tui_mmio_region *region) {
    uintptr_t page = getauxval(AT_PAGESZ);
    uintptr_t offset = region->base % page;
    // The offset is added before rounding up, or the tail would be lost: with 0x1000 pages, offset
    // 0x800 and size 0x1000 need 0x2000 bytes.
    size_t length = (region->size + offset + page - 1) / page * page;
    return {offset, length};
}

}  // namespace

void *tui_map_regs(const struct tui_mmio_region *region) {
    page_span span = region_pages(region);
    void *addr =
        mmap(nullptr, span.length, PROT_READ | PROT_WRITE, MMAP_FLAG_IO_HANDLE, static_cast<int>(region->id), 0);
    if (addr == MAP_FAILED) {
        tui_log_error("failed to do mmap\n");
        return nullptr;
    }
    // The mapping starts at a page boundary, so the offset leads to the region's first register.
    return static_cast<uint8_t *>(addr) + span.offset;
}

int tui_unmap_regs(const struct tui_mmio_region *region, void *addr) {
    page_span span = region_pages(region);
    uintptr_t page = getauxval(AT_PAGESZ);
    // The offset is less than a page, so rounding down recovers the exact start that mmap
    // returned.
    auto start = reinterpret_cast<uintptr_t>(addr) / page * page;
    return munmap(reinterpret_cast<void *>(start), span.length);
}
