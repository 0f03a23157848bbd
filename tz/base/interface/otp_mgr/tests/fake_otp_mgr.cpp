/*
 * Serves the fuse manager interface from a single object whose answers come from a record owned by
 * the caller. A request passes through the shared op table to a method, which stores its
 * arguments, appends its name to the call list and returns the record's chosen result. The record
 * is shared by reference without a lock, so change or read it only while no request is in flight.
 */
#include "fake_otp_mgr.h"

#include <lib/tipc/tipc_srv.h>
#include <lk/err_ptr.h>
#include <otp_mgr/IOtpMgrServer.h>
#include <otp_mgr/IOtpMgr_wire.h>

namespace {

class FakeOtpMgr : public IOtpMgrServer {
public:
    explicit FakeOtpMgr(FakeOtpMgrRecord &record) : r_(record) {}

    // Each caller gets this same object, so nothing is allocated per channel and the inherited
    // empty release_channel is enough.
    int get_instance(IOtpMgr *&instance) override {
        instance = this;
        return 0;
    }

    int32_t read_chip_id(uint64_t *out) override { return answer("read_chip_id", out, kFakeChipId); }
    int32_t read_asb_status(otp_asb_status *out) override {
        return answer("read_asb_status", out, otp_asb_status{1, 0});
    }
    int32_t read_check_soc_fuse_condition(otp_soc_fuse_condition *out) override {
        return answer("read_check_soc_fuse_condition", out, otp_soc_fuse_condition{0x30245, 0xB000});
    }
    int32_t read_fuse_devinfo(uint64_t *out) override { return answer("read_fuse_devinfo", out, kFakeDevinfo); }
    int32_t read_fuse_cm_status(uint32_t *out) override { return answer("read_fuse_cm_status", out, kFakeCmStatus); }
    // Copies exactly 32 bytes, because the pointer is only borrowed for the call.
    int32_t check_sw_custom_config1(const uint8_t *config) override {
        r_.bytes.assign(config, config + OTP_MGR_CONFIG_SIZE);
        return done("check_sw_custom_config1");
    }
    // assign drops the bytes of an earlier call before the binding is appended, leaving 48 bytes
    // in wire order.
    int32_t write_fuse_black_key(const uint8_t *key, const uint8_t *binding, uint32_t crc) override {
        r_.bytes.assign(key, key + OTP_MGR_BLACK_KEY_SIZE);
        r_.bytes.insert(r_.bytes.end(), binding, binding + OTP_MGR_BINDING_SIZE);
        r_.crc = crc;
        return done("write_fuse_black_key");
    }
    int32_t write_antirbk_non_secure_ap() override { return done("write_antirbk_non_secure_ap"); }
    int32_t write_antirbk_secure_ap() override { return done("write_antirbk_secure_ap"); }
    int32_t write_otp_sw_block() override { return done("write_otp_sw_block"); }
    int32_t write_fuse_cm_test_done() override { return done("write_fuse_cm_test_done"); }
    int32_t write_fuse_cm_provision_done() override { return done("write_fuse_cm_provision_done"); }
    int32_t write_fuse_cm_provision_ok() override { return done("write_fuse_cm_provision_ok"); }
    int32_t write_fuse_devinfo(uint64_t value) override {
        r_.devinfo = value;
        return done("write_fuse_devinfo");
    }

private:
    int32_t done(const char *name) {
        r_.calls.push_back(name);
        return r_.result;
    }
    template <typename T>
    int32_t answer(const char *name, T *out, const T &value) {
        // Skipping the write while still returning 0 lets a test see what the stub sends for an
        // output nobody filled.
        if (r_.fill_outputs && r_.result == 0)
            *out = value;
        return done(name);
    }

    FakeOtpMgrRecord &r_;
};

}  // namespace

// The object, acl and port live on this stack frame, which stays valid because the event loop runs
// inside the call.
int serve_fake_otp_mgr(FakeOtpMgrRecord *record, const char *port_name) {
    FakeOtpMgr fake(*record);
    struct tipc_port_acl acl = {};
    acl.flags = IPC_PORT_ALLOW_NS_CONNECT;
    struct tipc_port port = {};
    port.name = port_name;
    port.msg_max_size = IOTPMGR_MAX_MSG_SIZE;
    port.msg_queue_len = 1;
    port.acl = &acl;
    // The cast selects the right base subobject before the pointer becomes void; with two bases,
    // the plain object address could be the wrong one.
    port.priv = static_cast<tidl::Service<IOtpMgr> *>(&fake);

    struct tipc_hset *hset = tipc_hset_create();
    if (IS_ERR(hset))
        return int(PTR_ERR(hset));
    // One port with at most one channel, so a client has to close its channel before another can
    // connect.
    int rc = tipc_add_service(hset, &port, 1, 1, &IOtpMgr_srv_ops);
    return rc != 0 ? rc : tipc_run_event_loop(hset);
}
