// Reads and programs the black key, device information, anti-rollback counters and provisioning
// bits. Fuse reads and writes go through otp_dev, which must be set before a call, while status
// and counter registers are read straight from otp_sfr and the anti-rollback targets from ap_sram.
// Since a programmed fuse cannot be cleared, the key and device information writers check the
// existing state first, then burn the data, and the device information writer burns its marker
// bits last. A failed step ends a sequence at once and leaves the earlier fuses programmed.
#define TLOG_TAG "otp_mgr"

#include "otp_mgr_core.h"

#include <mmio.h>
#include <trusty_log.h>
#include <uapi/err.h>

#include "dev/otp_hw.h"
#include "otp_crc32.h"
#include "otp_mgr_config.h"

void *ap_sram;

namespace {

// Pairs: the first half of bank 3 has its copy 512 bits higher, written by the core itself.
constexpr uint32_t OTP_PAIR_OFFSET = 512;

constexpr uint32_t OTP_ASB_STATUS0 = 3136;
constexpr uint32_t OTP_ASB_STATUS1 = 3137;
constexpr uint32_t OTP_DEVINFO_BOUND = 3152;
constexpr uint32_t OTP_BLACK_KEY_BINDING = 3200;
constexpr uint32_t OTP_DEVINFO = 3456;
// Unlike the bank 3 items above, this area is written and checked once here, with no copy at
// OTP_PAIR_OFFSET.
constexpr uint32_t OTP_BLACK_KEY = 11520;

constexpr uint32_t SFR_STATE = 0x0100;
constexpr uint32_t SFR_RELOAD = 0x0114;
constexpr uint32_t SFR_FUSE_CONFIG = 0x1000;
constexpr uint32_t SFR_CHECK_CRC_REGS = 0x4000;
constexpr uint32_t SFR_SECURE_COUNTER = 0x6000;
constexpr uint32_t SFR_NON_SECURE_COUNTER = 0x8000;
constexpr uint32_t SFR_CHECK_STATUS0 = 0xB000;
constexpr uint32_t SFR_CHECK_STATUS1 = 0xB004;
constexpr uint32_t SFR_CM_STATUS0 = 0xF008;
constexpr uint32_t SFR_CM_STATUS1 = 0xF048;

constexpr uint32_t CM_SECURE = 1u << 3;
constexpr uint32_t FUSE_CONFIG_ANTIRBK = 1u << 16;
constexpr uint32_t RELOAD_REQUEST = 1u << 13;
// This bounds the number of register reads, not a time, so the real wait depends on how long one
// read takes.
constexpr uint32_t RELOAD_POLL_READS = 10000;

constexpr uint32_t SRAM_NON_SECURE_TARGET = 0x380;
constexpr uint32_t SRAM_SECURE_TARGET = 0x310;
constexpr uint32_t SRAM_HOLD_COUNTERS = 0x739;

constexpr uint32_t BLACK_KEY_WORDS = OTP_BLACK_KEY_LEN / 4;
constexpr uint32_t BINDING_WORDS = OTP_BLACK_KEY_BINDING_LEN / 4;

// A status bit counts as set when either of the two registers has it.
uint32_t cm_status() { return otp_sfr_read32(SFR_CM_STATUS0) | otp_sfr_read32(SFR_CM_STATUS1); }

uint32_t sram_read32(uint32_t offset) { return mmio_read_32(static_cast<const volatile uint8_t *>(ap_sram) + offset); }

// Reads the aligned word and shifts the wanted byte down: offset 0x739 reads the word at 0x738 and
// takes bits 8 to 15.
uint8_t sram_read8(uint32_t offset) { return static_cast<uint8_t>(sram_read32(offset & ~3u) >> (8 * (offset % 4))); }

// Byte k of the area lands in bits 8k to 8k + 7: words are little-endian.
void bytes_to_words(const uint8_t *bytes, uint32_t *words, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        words[i] = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
                   static_cast<uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    }
}

// Inverse of bytes_to_words. count is in words, so bytes must have room for 4 * count bytes.
void words_to_bytes(const uint32_t *words, uint8_t *bytes, uint32_t count) {
    for (uint32_t i = 0; i < 4 * count; ++i)
        bytes[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
}

// *blank is true when every word of the area reads 0.
int32_t area_blank(uint32_t addr, uint32_t words, bool *blank) {
    // The buffer is sized for the largest area, the black key, so words must not exceed
    // BLACK_KEY_WORDS.
    uint32_t buf[BLACK_KEY_WORDS] = {};
    int32_t rc = otp_dev->otp_read_words(addr, buf, words);
    if (rc)
        return rc;
    *blank = true;
    for (uint32_t i = 0; i < words; ++i)
        *blank = *blank && buf[i] == 0;
    return 0;
}

// Programs the bits in list order and stops at the first error. Bits before the failing one stay
// programmed, and a repeated call starts again from the first.
int32_t write_bits(const uint32_t *bits, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int32_t rc = otp_dev->otp_write_bit(bits[i]);
        if (rc)
            return rc;
    }
    return 0;
}

// The word at addr is the low half and the one at addr + 32 the high half. *value is left alone
// when the read fails.
int32_t read_u64(uint32_t addr, uint64_t *value) {
    uint32_t w[2] = {};
    int32_t rc = otp_dev->otp_read_words(addr, w, 2);
    if (rc == 0)
        *value = static_cast<uint64_t>(w[1]) << 32 | w[0];
    return rc;
}

// Describes one counter in which each version has its own fuse bit. versions must be a multiple of
// 32 and at most 224, the size of the buffers in antirbk_count.
struct antirbk_counter {
    uint32_t versions;
    uint32_t sfr;  // first counter register as loaded by the controller
    uint32_t sram_target;
    uint32_t base_bit;  // the bit of version 1
};

// base_bit lies in the last byte of the area, because later versions move down byte by byte: 224
// versions fill bits 9248 to 9471, and the 32 secure ones fill 12416 to 12447.
constexpr antirbk_counter NON_SECURE_AP = {224, SFR_NON_SECURE_COUNTER, SRAM_NON_SECURE_TARGET, 9464};
constexpr antirbk_counter SECURE_AP = {32, SFR_SECURE_COUNTER, SRAM_SECURE_TARGET, 12440};

// The highest version whose bit is set: version n is bit (n - 1) % 8 of byte
// (N / 8 - 1) - (n - 1) / 8 of the registers in memory order.
uint32_t antirbk_count(const antirbk_counter &c) {
    uint8_t bytes[28] = {};
    uint32_t regs[7] = {};
    for (uint32_t i = 0; i < c.versions / 32; ++i)
        regs[i] = otp_sfr_read32(c.sfr + 4 * i);
    words_to_bytes(regs, bytes, c.versions / 32);
    for (uint32_t i = 0; i < c.versions; ++i) {
        // The scan starts at the top bit of byte 0, which is the highest version, so the first hit
        // is the answer and gaps below it do not matter. With 32 versions, i = 0 gives 32 and i =
        // 31, bit 0 of byte 3, gives 1.
        if ((bytes[i / 8] >> (7 - i % 8)) & 1u)
            return c.versions - i;
    }
    return 0;
}

// Asks the controller to load its counter registers again and waits for it to drop the request
// bit. antirbk_count reads those registers, not the fuses, so it relies on this to see a newly
// programmed version. The other bits of the register are written back as read.
int32_t reload_counters() {
    otp_sfr_write32(SFR_RELOAD, otp_sfr_read32(SFR_RELOAD) | RELOAD_REQUEST);
    for (uint32_t i = 0; i < RELOAD_POLL_READS; ++i) {
        if (!(otp_sfr_read32(SFR_RELOAD) & RELOAD_REQUEST))
            return 0;
    }
    return OTP_ERR_TIMEOUT;
}

int32_t write_antirbk(const antirbk_counter &c) {
    uint32_t count = antirbk_count(c);
    uint32_t target = sram_read32(c.sram_target);
    // When either condition is missing, the call succeeds without programming, even if the target
    // is out of range.
    if (!(cm_status() & CM_SECURE) || !(otp_sfr_read32(SFR_FUSE_CONFIG) & FUSE_CONFIG_ANTIRBK))
        return 0;
    // The target comes from outside: it is bounded before any bit address is derived from it.
    if (target > c.versions)
        return OTP_ERR_INVALID_AR_VERSION;
    // A target already reached, a target of 0 or a non-zero hold byte is a successful no-op, not
    // an error.
    if (target == count || sram_read8(SRAM_HOLD_COUNTERS) != 0 || target == 0)
        return 0;
    // Bits go up within a byte while bytes go down. For the non-secure counter, target 10 gives
    // 9464 + 1 - 8 = 9457, and the largest target, 224, gives 9464 + 7 - 216 = 9255. Only the
    // target's own bit is programmed; skipped versions stay unset, which antirbk_count tolerates.
    uint32_t bit = c.base_bit + (target - 1) % 8 - 8 * ((target - 1) / 8);
    int32_t rc = otp_dev->otp_write_bit(bit);
    if (rc)
        return rc;
    return reload_counters();
}

}  // namespace

// Each status is the OR of a bit and its copy, so one programmed copy is enough to report 1. The
// outputs are written after all four reads have succeeded.
int32_t otp_mgr_read_asb_status(uint8_t *status0, uint8_t *status1) {
    uint32_t bits[4] = {};
    const uint32_t addrs[4] = {OTP_ASB_STATUS0, OTP_ASB_STATUS0 + OTP_PAIR_OFFSET, OTP_ASB_STATUS1,
                               OTP_ASB_STATUS1 + OTP_PAIR_OFFSET};
    for (int i = 0; i < 4; ++i) {
        int32_t rc = otp_dev->otp_read_bit(addrs[i], &bits[i]);
        if (rc)
            return rc;
    }
    *status0 = (bits[0] | bits[1]) ? 1 : 0;
    *status1 = (bits[2] | bits[3]) ? 1 : 0;
    return 0;
}

// Validates lengths and checksum, then requires the key area and both binding areas to be blank,
// and only then burns the key followed by the binding.
int32_t otp_mgr_write_fuse_black_key(const uint8_t *key, size_t key_len, const uint8_t *binding, size_t binding_len,
                                     uint32_t crc) {
    if (key_len != OTP_BLACK_KEY_LEN || binding_len != OTP_BLACK_KEY_BINDING_LEN)
        return ERR_INVALID_ARGS;
    uint32_t computed = otp_crc32_update(OTP_CRC32_INIT, key, key_len);
    // The checksum covers the key followed by the binding as one 48-byte message, so the register
    // is carried over and inverted only once, at the end.
    computed = ~otp_crc32_update(computed, binding, binding_len);
    if (computed != crc) {
        TLOGE("write_fuse_black_key OTP_ERR_INVALID_CHECKSUM 0x%08x\n", computed);
        return OTP_ERR_INVALID_CHECKSUM;
    }
    // Every area is checked before anything is burnt: a key programmed and then refused for an
    // existing binding would be permanent yet reported as failed.
    const struct {
        uint32_t addr, words;
    } areas[] = {{OTP_BLACK_KEY, BLACK_KEY_WORDS},
                 {OTP_BLACK_KEY_BINDING, BINDING_WORDS},
                 {OTP_BLACK_KEY_BINDING + OTP_PAIR_OFFSET, BINDING_WORDS}};
    for (const auto &area : areas) {
        bool blank = false;
        int32_t rc = area_blank(area.addr, area.words, &blank);
        if (rc)
            return rc;
        if (!blank)
            return OTP_ERR_KEY_EXISTED;
    }
    uint32_t words[BLACK_KEY_WORDS];
    bytes_to_words(key, words, BLACK_KEY_WORDS);
    // From here on nothing can be undone. If a later binding write fails, the key stays
    // programmed, and another call finds its area in use and returns OTP_ERR_KEY_EXISTED.
    int32_t rc = otp_dev->otp_write_words(OTP_BLACK_KEY, words, BLACK_KEY_WORDS);
    if (rc)
        return rc;
    return otp_mgr_write_black_key_binding(binding);
}

// Does not check that the areas are blank; otp_mgr_write_fuse_black_key does so before calling it.
// The second copy is written only if the first succeeded.
int32_t otp_mgr_write_black_key_binding(const uint8_t *binding) {
    uint32_t words[BINDING_WORDS];
    bytes_to_words(binding, words, BINDING_WORDS);
    int32_t rc = otp_dev->otp_write_words(OTP_BLACK_KEY_BINDING, words, BINDING_WORDS);
    if (rc)
        return rc;
    return otp_dev->otp_write_words(OTP_BLACK_KEY_BINDING + OTP_PAIR_OFFSET, words, BINDING_WORDS);
}

int32_t otp_mgr_write_antirbk_non_secure_ap(void) { return write_antirbk(NON_SECURE_AP); }

int32_t otp_mgr_write_antirbk_secure_ap(void) { return write_antirbk(SECURE_AP); }

int32_t otp_mgr_write_fuse_cm_provision_done(void) {
    // The last six entries are three bits, each followed by its copy 512 higher, such as 3168 and
    // 3680. The first five have no copy in this list.
    static const uint32_t bits[] = {7372, 7220, 7221, 7170, 7172, 3168, 3680, 3169, 3681, 3139, 3651};
    int32_t rc = write_bits(bits, sizeof(bits) / sizeof(bits[0]));
    if (rc)
        return rc;
    // The lock bits come last, so they are not burnt when one of the bits above has failed.
    return otp_mgr_write_provision_lock_bits();
}

int32_t otp_mgr_write_provision_lock_bits(void) {
    // All eight bits lie in the one fuse word at 31744.
    static const uint32_t bits[] = {31745, 31746, 31747, 31751, 31755, 31764, 31767, 31775};
    return write_bits(bits, sizeof(bits) / sizeof(bits[0]));
}

// Takes one snapshot of the registers, then checks in a fixed order: register CRC, single bits,
// fuse words, state register. The first failure ends the run, and its code is OTP_SOC_CHECK_BASE
// plus the check's number; those numbers do not follow the order of checking.
int32_t otp_mgr_read_check_soc_fuse_condition(uint32_t *code, uint32_t *value) {
    const uint32_t status0 = otp_sfr_read32(SFR_CHECK_STATUS0);
    const uint32_t status1 = otp_sfr_read32(SFR_CHECK_STATUS1);
    const uint32_t config = otp_sfr_read32(SFR_FUSE_CONFIG);
    const uint32_t state = otp_sfr_read32(SFR_STATE);
    const uint32_t cm = cm_status();
    uint32_t crc_regs[8];
    for (uint32_t i = 0; i < 8; ++i)
        crc_regs[i] = otp_sfr_read32(SFR_CHECK_CRC_REGS + 4 * i);
    uint8_t crc_bytes[32];
    words_to_bytes(crc_regs, crc_bytes, 8);

    // Returns 0 because a failed condition is a valid answer, delivered through code and value;
    // non-zero is kept for fuse read errors.
    auto fail = [&](uint32_t n, uint32_t failed_value) {
        *code = OTP_SOC_CHECK_BASE + n;
        *value = failed_value;
        return 0;
    };
    // A CRC mismatch reports the value 0, not the computed CRC.
    if (otp_crc32_update(OTP_CRC32_INIT, crc_bytes, sizeof(crc_bytes)) != OTP_SOC_CHECK_CRC)
        return fail(0x11, 0);

    // Each row names a register, the bit that must be 1 and the check number. A failing row
    // reports the whole register.
    const struct {
        uint32_t reg, bit, n;
        bool only_when_cm_secure;
    } bit_checks[] = {
        {SFR_CHECK_STATUS0, 3, 0x0, false},  {SFR_CHECK_STATUS0, 4, 0x1, true},   {SFR_CHECK_STATUS0, 5, 0x2, false},
        {SFR_CHECK_STATUS0, 6, 0x3, false},  {SFR_CHECK_STATUS0, 11, 0x4, false}, {SFR_CHECK_STATUS1, 15, 0x5, false},
        {SFR_CHECK_STATUS1, 16, 0x6, false}, {SFR_CHECK_STATUS1, 14, 0x7, false}, {SFR_CHECK_STATUS1, 17, 0x8, false},
        {SFR_FUSE_CONFIG, 0, 0x9, false},    {SFR_FUSE_CONFIG, 1, 0xA, false},    {SFR_FUSE_CONFIG, 16, 0xB, false},
    };
    for (const auto &c : bit_checks) {
        if (c.only_when_cm_secure && !(cm & CM_SECURE))
            continue;
        // Any register other than the two status ones falls through to config, so a row for a
        // fourth register needs a case here.
        uint32_t reg = c.reg == SFR_CHECK_STATUS0 ? status0 : c.reg == SFR_CHECK_STATUS1 ? status1 : config;
        if (!((reg >> c.bit) & 1u))
            return fail(c.n, reg);
    }

    // These words are read through otp_dev, not from the register snapshot, so this is the one
    // step that can return an error.
    const struct {
        uint32_t addr, expected, n;
    } word_checks[] = {
        {31936, 0, 0xD},
        {31968, 0, 0xF},
        {32000, 0, 0x10},
        {32032, 0xFFFFFFFFu, 0xE},
    };
    for (const auto &c : word_checks) {
        uint32_t word = 0;
        int32_t rc = otp_dev->otp_read_words(c.addr, &word, 1);
        if (rc)
            return rc;
        if (word != c.expected)
            return fail(c.n, word);
    }

    // The whole register is compared, so a single unexpected bit fails the check.
    if (state != ((cm & CM_SECURE) ? OTP_SOC_STATE_CM_SET : OTP_SOC_STATE_CM_CLEAR))
        return fail(0xC, state);
    *code = 0;
    *value = 0;
    return 0;
}

int32_t otp_mgr_read_fuse_devinfo(uint64_t *devinfo) {
    uint32_t bound = 0, bound_copy = 0;
    int32_t rc = otp_dev->otp_read_bit(OTP_DEVINFO_BOUND, &bound);
    if (rc)
        return rc;
    rc = otp_dev->otp_read_bit(OTP_DEVINFO_BOUND + OTP_PAIR_OFFSET, &bound_copy);
    if (rc)
        return rc;
    // Both marker bits are required. The writer burns them after both data copies, so a missing
    // one means its sequence did not finish.
    if (!bound || !bound_copy)
        return OTP_ERR_NOT_BINDED;
    uint64_t a = 0, b = 0;
    rc = read_u64(OTP_DEVINFO, &a);
    if (rc)
        return rc;
    // The copies are merged with OR, so a bit that reads 1 in only one of them still counts.
    rc = read_u64(OTP_DEVINFO + OTP_PAIR_OFFSET, &b);
    if (rc)
        return rc;
    *devinfo = a | b;
    return 0;
}

int32_t otp_mgr_write_fuse_devinfo(uint64_t devinfo) {
    const uint32_t bound_bits[] = {OTP_DEVINFO_BOUND, OTP_DEVINFO_BOUND + OTP_PAIR_OFFSET};
    for (uint32_t addr : bound_bits) {
        uint32_t bound = 0;
        int32_t rc = otp_dev->otp_read_bit(addr, &bound);
        if (rc)
            return rc;
        // One marker bit is enough to treat the device as bound: the call reports success,
        // programs nothing and does not compare devinfo with the fused value.
        if (bound)
            return 0;
    }
    const char *copy_names[] = {"SOC_DEVINFO_1", "SOC_DEVINFO_2"};
    const uint32_t areas[] = {OTP_DEVINFO, OTP_DEVINFO + OTP_PAIR_OFFSET};
    for (int i = 0; i < 2; ++i) {
        uint64_t existing = 0;
        int32_t rc = read_u64(areas[i], &existing);
        if (rc)
            return rc;
        // Data without a marker, such as an interrupted write leaves behind, is refused: new bits
        // would merge with the old ones into a value nobody asked for.
        if (existing) {
            TLOGE("%s Error in the fuse state: %s - OTP_ERR_E_OTP_DEVINFO_NOT_ZERO\n", "otp_mgr_write_fuse_devinfo",
                  copy_names[i]);
            return OTP_ERR_E_OTP_DEVINFO_NOT_ZERO;
        }
    }
    // Low word first, matching read_u64.
    const uint32_t words[2] = {static_cast<uint32_t>(devinfo), static_cast<uint32_t>(devinfo >> 32)};
    for (uint32_t addr : areas) {
        int32_t rc = otp_dev->otp_write_words(addr, words, 2);
        if (rc)
            return rc;
    }
    // Marked as bound only after both data copies were written without error, which
    // otp_mgr_read_fuse_devinfo relies on.
    int32_t rc = otp_dev->otp_write_bit(OTP_DEVINFO_BOUND);
    if (rc)
        return rc;
    return otp_dev->otp_write_bit(OTP_DEVINFO_BOUND + OTP_PAIR_OFFSET);
}
