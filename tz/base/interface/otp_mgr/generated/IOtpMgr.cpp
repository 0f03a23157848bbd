// IOtpMgr server stub: decodes each request into one typed call and encodes its result.
#include <otp_mgr/IOtpMgrServer.h>
#include <otp_mgr/IOtpMgr_wire.h>

#include <string.h>

using tidl::get_u32;
using tidl::get_u64;
using tidl::put_u32;
using tidl::put_u64;

namespace {

// Looks the sizes up in the shared wire table and leaves both outputs untouched for an unknown
// command. The switch in invoke has one case per table row, so a new method must be added to both.
bool find_method(uint32_t cmd, uint32_t *arg_size, uint32_t *result_size) {
    const iotpmgr_method *method = iotpmgr_find_method(cmd);
    if (method == nullptr)
        return false;
    *arg_size = method->arg_size;
    *result_size = method->result_size;
    return true;
}

// Does no length checks: args must hold the method's arg_size bytes and result must have room for
// its result_size. Output locals start zeroed, so a field the method leaves unwritten is sent as
// zero and not as stack contents. They are encoded even when rc reports a failure.
int32_t invoke(void *instance, uint32_t cmd, const uint8_t *args, uint8_t *result) {
    IOtpMgr &otp = *static_cast<IOtpMgr *>(instance);
    int32_t rc = ERR_CMD_UNKNOWN;
    switch (cmd) {
    case IOTPMGR_READ_CHIP_ID: {
        uint64_t chip_id = 0;
        rc = otp.read_chip_id(&chip_id);
        put_u64(result, chip_id);
        break;
    }
    case IOTPMGR_READ_ASB_STATUS: {
        otp_asb_status status = {};
        rc = otp.read_asb_status(&status);
        result[0] = status.status0;
        result[1] = status.status1;
        break;
    }
    // The fields are written one by one at offsets 0 and 4, which keeps the record little-endian
    // whatever the struct's layout in memory.
    case IOTPMGR_READ_CHECK_SOC_FUSE_CONDITION: {
        otp_soc_fuse_condition condition = {};
        rc = otp.read_check_soc_fuse_condition(&condition);
        put_u32(result, condition.code);
        put_u32(result + 4, condition.value);
        break;
    }
    case IOTPMGR_READ_FUSE_DEVINFO: {
        uint64_t devinfo = 0;
        rc = otp.read_fuse_devinfo(&devinfo);
        put_u64(result, devinfo);
        break;
    }
    case IOTPMGR_READ_FUSE_CM_STATUS: {
        uint32_t status = 0;
        rc = otp.read_fuse_cm_status(&status);
        put_u32(result, status);
        break;
    }
    case IOTPMGR_CHECK_SW_CUSTOM_CONFIG1:
        rc = otp.check_sw_custom_config1(args);
        break;
    case IOTPMGR_WRITE_FUSE_BLACK_KEY:
        // The 52-byte record is split as key at 0, binding at 32 and crc at 48. Key and binding
        // are pointers into the request buffer, so an implementation that keeps them must copy
        // them.
        rc = otp.write_fuse_black_key(args, args + OTP_MGR_BLACK_KEY_SIZE,
                                      get_u32(args + OTP_MGR_BLACK_KEY_SIZE + OTP_MGR_BINDING_SIZE));
        break;
    // The 1-byte placeholder in args is ignored here and in the other methods without arguments.
    case IOTPMGR_WRITE_ANTIRBK_NON_SECURE_AP:
        rc = otp.write_antirbk_non_secure_ap();
        break;
    case IOTPMGR_WRITE_ANTIRBK_SECURE_AP:
        rc = otp.write_antirbk_secure_ap();
        break;
    case IOTPMGR_WRITE_OTP_SW_BLOCK:
        rc = otp.write_otp_sw_block();
        break;
    case IOTPMGR_WRITE_FUSE_CM_TEST_DONE:
        rc = otp.write_fuse_cm_test_done();
        break;
    case IOTPMGR_WRITE_FUSE_CM_PROVISION_DONE:
        rc = otp.write_fuse_cm_provision_done();
        break;
    case IOTPMGR_WRITE_FUSE_CM_PROVISION_OK:
        rc = otp.write_fuse_cm_provision_ok();
        break;
    case IOTPMGR_WRITE_FUSE_DEVINFO:
        rc = otp.write_fuse_devinfo(get_u64(args));
        break;
    }
    return rc;
}

int on_message(const struct tipc_port *port, handle_t chan, void *ctx) {
    return tidl::on_message<IOtpMgr>(port, chan, ctx, find_method, invoke);
}

}  // namespace

// The null slot is the optional disconnect handler; per-channel release goes through the cleanup
// entry.
const struct tipc_srv_ops IOtpMgr_srv_ops = {
    tidl::on_connect<IOtpMgr>,
    on_message,
    nullptr,
    tidl::on_channel_cleanup<IOtpMgr>,
};
