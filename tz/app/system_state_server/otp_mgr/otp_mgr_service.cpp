// Serves the fuse operations over a port that the normal world may connect to. Each request enters
// a service method, which hands its work to run; run selects the real or the read-only device,
// applies the blocking rule and passes the result through the log. The work then uses the core
// functions, otp_dev or the controller registers. Set-up must map both register windows before the
// ports serve requests, since the methods use those windows without checking them.
#define TLOG_TAG "otp_mgr_service"

#include "otp_mgr_service.h"

#include <otp_mgr/IOtpMgr_wire.h>

#include <string.h>

#include <lk/err_ptr.h>
#include <trusty_log.h>
#include <trusty_mman.h>

// Shared by the real and the mock object, whereas sw_block_ belongs to one object.
bool boot_done_flag;

namespace {

// Fuse controller registers read by the service itself.
constexpr uint32_t kCmStatus1 = 0xF008;
constexpr uint32_t kCmStatus2 = 0xF048;
constexpr uint32_t kSwCustomConfig1 = 0x2000;
constexpr uint32_t kSwCustomConfig1Words = OTP_MGR_CONFIG_SIZE / 4;

// Fuse bits with their copies 512 bits higher.
constexpr uint32_t kTestDone[] = {OTP_TEST_DONE, OTP_TEST_DONE_COPY};
constexpr uint32_t kProvisionOk[] = {OTP_PROVISION_OK, OTP_PROVISION_OK_COPY};

// The copy is attempted only after the first bit succeeded, so an error can leave the first bit
// programmed alone.
int32_t write_bit_pair(const uint32_t (&bits)[2]) {
    int32_t rc = otp_dev->otp_write_bit(bits[0]);
    if (rc == 0)
        rc = otp_dev->otp_write_bit(bits[1]);
    return rc;
}

void *map_region(const otp_mgr_region &region) {
    return mmap(nullptr, region.size, MMAP_FLAG_PROT_READ | MMAP_FLAG_PROT_WRITE, MMAP_FLAG_IO_HANDLE, region.id, 0);
}

// mmap reports failure as an error code encoded in the pointer, so a null test would miss it.
bool mapping_failed(void *addr) { return IS_ERR(addr); }

}  // namespace

// port_ points at acl_ inside the same object, so the object must not be copied or moved after
// construction. priv is an untyped pointer; the explicit cast fixes which base class address is
// stored in it.
OtpMgrService::OtpMgrService(const char *port_name, bool mock) : mock_(mock ? 1 : 0) {
    acl_ = {};
    acl_.flags = IPC_PORT_ALLOW_NS_CONNECT;
    port_ = {};
    port_.name = port_name;
    port_.msg_max_size = IOTPMGR_MAX_MSG_SIZE;
    port_.msg_queue_len = 1;
    port_.acl = &acl_;
    port_.priv = static_cast<tidl::Service<IOtpMgr> *>(this);
}

// Hands out this same object every time, so its state is shared by all callers and they must not
// delete it.
int OtpMgrService::get_instance(IOtpMgr *&instance) {
    instance = this;
    return 0;
}

// Passes the address of port_, so the object must live as long as the port; the static objects
// below do. The 1 is the number of ports.
int OtpMgrService::register_port(struct tipc_hset *hset) {
    sw_block_ = 0;  // each run of the application starts unblocked
    return tipc_add_service(hset, &port_, 1, chan_limit_, ops_);
}

// The device is chosen on every call because otp_dev is shared by both objects. A refused call
// never runs work and yields ERR_BAD_STATE, so its outputs stay untouched.
template <typename Work>
int32_t OtpMgrService::run(const char *method, Rule rule, Work work) {
    otp_dev = mock_ ? &otp_ro : &otp_hw;
    bool refused = rule == Rule::refused_when_blocked && (boot_done_flag || sw_block_);
    return log_otp_result(method, refused ? ERR_BAD_STATE : work());
}

int32_t OtpMgrService::read_chip_id(uint64_t *chip_id) {
    return run("read_chip_id", Rule::refused_when_blocked, [&] {
        uint32_t low = 0;
        uint32_t high = 0;
        int32_t rc = otp_dev->otp_read_words(OTP_CHIP_ID_LOW, &low, 1);
        if (rc == 0)
            rc = otp_dev->otp_read_words(OTP_CHIP_ID_HIGH, &high, 1);
        // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
        // *chip_id is written only when both reads succeeded.
        if (rc == 0)
            *chip_id = uint64_t(high) << 32 | low;
        return rc;
    });
}

int32_t OtpMgrService::read_asb_status(otp_asb_status *status) {
    return run("read_asb_status", Rule::refused_when_blocked,
               [&] { return otp_mgr_read_asb_status(&status->status0, &status->status1); });
}

int32_t OtpMgrService::read_check_soc_fuse_condition(otp_soc_fuse_condition *condition) {
    return run("read_check_soc_fuse_condition", Rule::refused_when_blocked,
               [&] { return otp_mgr_read_check_soc_fuse_condition(&condition->code, &condition->value); });
}

int32_t OtpMgrService::read_fuse_devinfo(uint64_t *devinfo) {
    return run("read_fuse_devinfo", Rule::refused_when_blocked, [&] { return otp_mgr_read_fuse_devinfo(devinfo); });
}

int32_t OtpMgrService::read_fuse_cm_status(uint32_t *status) {
    return run("read_fuse_cm_status", Rule::refused_when_blocked, [&] {
        *status = otp_sfr_read32(kCmStatus1) | otp_sfr_read32(kCmStatus2);
        return int32_t(0);
    });
}

int32_t OtpMgrService::check_sw_custom_config1(const uint8_t *config) {
    return run("check_sw_custom_config1", Rule::refused_when_blocked, [&] {
        uint8_t fused[OTP_MGR_CONFIG_SIZE];
        bool any_set = false;
        for (uint32_t i = 0; i < kSwCustomConfig1Words; ++i) {
            uint32_t word = otp_sfr_read32(kSwCustomConfig1 + 4 * i);
            any_set = any_set || word != 0;
            tidl::put_u32(fused + 4 * i, word);
        }
        // An all-zero register block is reported as not fused, before the comparison, so it is
        // kept apart from a mismatch.
        if (!any_set)
            return int32_t(OTP_ERR_KEY_NOT_FUSED);
        return memcmp(fused, config, sizeof(fused)) == 0 ? int32_t(0) : int32_t(OTP_ERR_KEY_CMP_FAIL);
    });
}

int32_t OtpMgrService::write_fuse_black_key(const uint8_t *key, const uint8_t *binding, uint32_t crc) {
    return run("write_fuse_black_key", Rule::refused_when_blocked, [&] {
        // The core checks these sizes against its own lengths and returns ERR_INVALID_ARGS should
        // the two sets of constants ever differ.
        return otp_mgr_write_fuse_black_key(key, OTP_MGR_BLACK_KEY_SIZE, binding, OTP_MGR_BINDING_SIZE, crc);
    });
}

// The anti-rollback counters must still advance after boot, so these two are never refused.
int32_t OtpMgrService::write_antirbk_non_secure_ap() {
    return run("write_antirbk_non_secure_ap", Rule::always_served,
               [] { return otp_mgr_write_antirbk_non_secure_ap(); });
}

int32_t OtpMgrService::write_antirbk_secure_ap() {
    return run("write_antirbk_secure_ap", Rule::always_served, [] { return otp_mgr_write_antirbk_secure_ap(); });
}

int32_t OtpMgrService::write_otp_sw_block() {
    return run("write_otp_sw_block", Rule::refused_when_blocked, [&] {
        // The block also covers this method: a second call is refused with ERR_BAD_STATE. In this
        // class only register_port clears it.
        sw_block_ = 1;
        TLOGI("sw_block: %s\n", "true");
        return int32_t(0);
    });
}

int32_t OtpMgrService::write_fuse_cm_test_done() {
    return run("write_fuse_cm_test_done", Rule::refused_when_blocked, [] { return write_bit_pair(kTestDone); });
}

int32_t OtpMgrService::write_fuse_cm_provision_done() {
    return run("write_fuse_cm_provision_done", Rule::refused_when_blocked,
               [] { return otp_mgr_write_fuse_cm_provision_done(); });
}

int32_t OtpMgrService::write_fuse_cm_provision_ok() {
    return run("write_fuse_cm_provision_ok", Rule::refused_when_blocked, [] { return write_bit_pair(kProvisionOk); });
}

int32_t OtpMgrService::write_fuse_devinfo(uint64_t devinfo) {
    return run("write_fuse_devinfo", Rule::refused_when_blocked, [&] { return otp_mgr_write_fuse_devinfo(devinfo); });
}

namespace {

OtpMgrService &real_service() {
    // Built on the first call and kept from then on, as the registered port requires.
    static OtpMgrService service(OTP_MGR_PORT, false);
    return service;
}

OtpMgrService &mock_service() {
    static OtpMgrService service(OTP_MGR_MOCK_PORT, true);
    return service;
}

}  // namespace

// The port is registered last, so no request can arrive while otp_sfr or ap_sram is still unset. A
// failed mapping ends the set-up with ERR_BAD_HANDLE and no port.
int add_otp_mgr_service(struct tipc_hset *hset, const otp_mgr_region regions[2]) {
    OtpMgrService &service = real_service();
    void *sfr = map_region(regions[0]);
    if (mapping_failed(sfr)) {
        TLOGE("memory mapping of otp_sfr failed\n");
        return ERR_BAD_HANDLE;
    }
    otp_sfr = sfr;
    global_lock_programmed = false;  // each run learns it anew from the fuse controller
    void *sram = map_region(regions[1]);
    if (mapping_failed(sram)) {
        TLOGE("memory mapping of ap_sram failed\n");
        return ERR_BAD_HANDLE;
    }
    ap_sram = sram;
    return service.register_port(hset);
}

// Call it after add_otp_mgr_service has succeeded: this function maps nothing, and the mock's
// methods also read through otp_sfr and ap_sram.
int add_otp_mgr_mock_service(struct tipc_hset *hset) { return mock_service().register_port(hset); }
