// The fuse manager served to the normal world: one class, two static objects (the real service
// and the mock that reads the real fuses and programs nothing).
#pragma once

#include <stdint.h>

#include <otp_mgr/IOtpMgrServer.h>

#include <lib/tipc/tipc_srv.h>

#include "dev/otp_hw.h"
#include "otp_mgr_core.h"
#include "otp_mgr_service_log.h"

constexpr char OTP_MGR_PORT[] = "com.android.trusty.otp_manager.tidl";
constexpr char OTP_MGR_MOCK_PORT[] = "com.android.trusty.otp_manager.mock.tidl";

// An I/O region of the application's manifest.
struct otp_mgr_region {
    uint32_t id;
    uint32_t size;
};

// Set once the normal world reports the end of boot; cleared only when the application starts.
extern bool boot_done_flag;

// Builds the real object, maps regions[0] into otp_sfr and regions[1] into ap_sram, registers
// its port. 0 or a negative code.
int add_otp_mgr_service(struct tipc_hset *hset, const otp_mgr_region regions[2]);
// Builds the mock object and registers its port; relies on the real set-up's windows.
int add_otp_mgr_mock_service(struct tipc_hset *hset);

class OtpMgrService : public IOtpMgrServer {
public:
    OtpMgrService(const char *port_name, bool mock);

    int get_instance(IOtpMgr *&instance) override;

    int32_t write_antirbk_non_secure_ap() override;
    int32_t write_antirbk_secure_ap() override;
    int32_t check_sw_custom_config1(const uint8_t *config) override;
    int32_t write_otp_sw_block() override;
    int32_t read_fuse_devinfo(uint64_t *devinfo) override;
    int32_t read_chip_id(uint64_t *chip_id) override;
    int32_t read_asb_status(otp_asb_status *status) override;
    int32_t write_fuse_black_key(const uint8_t *key, const uint8_t *binding, uint32_t crc) override;
    int32_t write_fuse_cm_test_done() override;
    int32_t write_fuse_cm_provision_done() override;
    int32_t read_check_soc_fuse_condition(otp_soc_fuse_condition *condition) override;
    int32_t read_fuse_cm_status(uint32_t *status) override;
    int32_t write_fuse_devinfo(uint64_t devinfo) override;
    int32_t write_fuse_cm_provision_ok() override;

    int register_port(struct tipc_hset *hset);

private:
    enum class Rule { refused_when_blocked, always_served };

    // Every method runs through here: the device of this object, the refusal rule, the log.
    template <typename Work>
    int32_t run(const char *method, Rule rule, Work work);

    struct tipc_port_acl acl_;
    struct tipc_port port_;
    uint32_t chan_limit_ = 1;
    const struct tipc_srv_ops *ops_ = &IOtpMgr_srv_ops;
    uint8_t sw_block_ = 0;
    uint8_t mock_;
};
