// Answers lifecycle queries through get_system_state_flag(), which logs one summary line on its
// first call and then computes the requested flag from scratch. The secure-boot fuse gates both
// application-loading answers: while it is clear they are fixed and no boot ROM byte is consulted.
// The provisioning answer looks at the ready-for-provision condition before that fuse. The windows
// must be mapped before the first call, since the summary line reads all three.
#define TLOG_TAG "system_state_server"

#include "system_state.h"

#include <assert.h>
#include <stdlib.h>

#include <cdt_service.h>
#include <mmio.h>
#include <trusty_log.h>

const volatile uint8_t *fuses1_vaddr;
const volatile uint8_t *fuses2_vaddr;
const volatile uint8_t *rom_heap_vaddr;
bool system_state_logged;

namespace {

constexpr uint32_t kSecureBootBit = 1u << 16;
constexpr uint32_t kProvisioningStatus1 = 0x008;
constexpr uint32_t kProvisioningStatus2 = 0x048;
constexpr uint32_t kProvisionedBit = 1u << 3;
constexpr uint32_t kReadyForProvisionBit = 1u << 6;

// Offsets in the boot ROM's data record.
constexpr uint32_t kRomVersionCheck = 0x29E;
constexpr uint32_t kRom72B = 0x72B;
constexpr uint32_t kRomAppLoading = 0x732;
constexpr uint32_t kRomProvisioning = 0x733;
constexpr uint32_t kRom738 = 0x738;
constexpr uint32_t kRom739 = 0x739;

uint32_t read_word(const volatile uint8_t *window, uint32_t offset) { return mmio_read_32(window + offset); }

// The window is reached only through 32-bit accesses; bytes are taken from little-endian words.
uint8_t rom_byte(uint32_t offset) {
    // Offset 0x733 reads the word at 0x730 and shifts it by 24, taking its top byte.
    uint32_t word = read_word(rom_heap_vaddr, offset & ~3u);
    return uint8_t(word >> (8 * (offset & 3u)));
}

// Read anew at every use: the flag may change between requests.
bool has_ready_for_provision_fuse() {
    uint64_t value = 0;
    // A failed lookup ends the process, so no request is answered on a guessed flag.
    if (cdt_service_get_flag(CDT_FLAG_READY_FOR_PROVISION, &value) != 0) {
        TLOGE("Failed to get whether device has ready-for-provision fuse!\n");
        exit(1);
    }
    return value != 0;
}

// With secure boot fused and byte 0x72B zero the ROM byte is passed on as it is, not reduced to 0
// or 1.
uint64_t app_loading_unlocked() {
    if (secure_boot_fuse() && rom_byte(kRom72B) == 0)
        return rom_byte(kRomAppLoading);
    return 1;
}

// The gates are tried in order: 2 when any of the first four holds, then 1 for a nonzero byte at
// 0x739. Otherwise the low bit of the version byte is inverted, so 0 gives 1 and 1 gives 0.
uint64_t app_loading_version_check() {
    if (!secure_boot_fuse() || rom_byte(kRom72B) != 0 || rom_byte(kRomAppLoading) != 0 || rom_byte(kRom738) != 0)
        return 2;
    if (rom_byte(kRom739) != 0)
        return 1;
    return rom_byte(kRomVersionCheck) ^ 1u;
}

void log_system_state() {
    bool sb = secure_boot_fuse();
    int trusty_state = sb ? rom_byte(kRom72B) : 1;
    int insecure = sb ? 0 : 1;
    int rom_72b = rom_byte(kRom72B);
    int provisioning_allowed = is_provisioning_allowed();
    int rom_provisioning = rom_byte(kRomProvisioning);
    uint32_t ps = provisioning_status();
    // Without the configuration flag the fuse bit is not required, so the line shows ready as 1.
    int ready = has_ready_for_provision_fuse() ? ((ps & kReadyForProvisionBit) != 0) : 1;
    int not_provisioned = (ps & kProvisionedBit) == 0;
    int app_unlocked = int(app_loading_unlocked());
    int rom_app_loading = rom_byte(kRomAppLoading);
    int version_check = int(app_loading_version_check());
    // Logged without the gates of app_loading_version_check(), so the line shows the input beside
    // the result.
    int rom_version_check = rom_byte(kRomVersionCheck) ^ 1;
    int rom_738 = rom_byte(kRom738);
    int rom_739 = rom_byte(kRom739);
    TLOGI("trusty=%d/%d/%d prov=%d/%d/%d/%d/%d app=%d/%d roll=%d/%d/%d/%d\n", trusty_state, insecure, rom_72b,
          provisioning_allowed, rom_provisioning, ready, not_provisioned, 0, app_unlocked, rom_app_loading,
          version_check, rom_version_check, rom_738, rom_739);
}

}  // namespace

bool secure_boot_fuse() {
    assert(fuses1_vaddr != nullptr);
    return (read_word(fuses1_vaddr, 0x000) & kSecureBootBit) != 0;
}

// A bit counts as set when either word has it: 0 at 0x008 and 0x40 at 0x048 still means ready for
// provisioning.
uint32_t provisioning_status() {
    assert(fuses2_vaddr != nullptr);
    return read_word(fuses2_vaddr, kProvisioningStatus1) | read_word(fuses2_vaddr, kProvisioningStatus2);
}

bool is_provisioning_allowed() {
    // Comes first so that a required but missing ready bit refuses provisioning even with secure
    // boot off.
    if (has_ready_for_provision_fuse() && (provisioning_status() & kReadyForProvisionBit) == 0)
        return false;
    if (!secure_boot_fuse() || rom_byte(kRom72B) != 0 || rom_byte(kRomProvisioning) != 0)
        return true;
    return (provisioning_status() & kProvisionedBit) == 0;
}

int get_system_state_flag(uint32_t flag, uint64_t *value) {
    // Happens before the flag is examined, so an unknown flag also triggers the line; its *value
    // is left untouched.
    if (!system_state_logged) {
        log_system_state();
        system_state_logged = true;
    }
    switch (flag) {
    case SYSTEM_STATE_FLAG_PROVISIONING_ALLOWED:
        *value = is_provisioning_allowed() ? 1 : 0;
        return 0;
    case SYSTEM_STATE_FLAG_APP_LOADING_UNLOCKED:
        *value = app_loading_unlocked();
        return 0;
    case SYSTEM_STATE_FLAG_APP_LOADING_VERSION_CHECK:
        *value = app_loading_version_check();
        return 0;
    default:
        return ERR_INVALID_ARGS;
    }
}
