#include "otp_client.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include <otp_mgr/IOtpMgr_wire.h>
#include <otp_mgr/otp_result_name.h>

namespace {

constexpr char kRealPort[] = "com.android.trusty.otp_manager.tidl";
constexpr char kMockPort[] = "com.android.trusty.otp_manager.mock.tidl";
constexpr char kBootDonePort[] = "com.android.trusty.boot_done.tidl";
constexpr char kSystemStatePort[] = "com.android.trusty.system-state";
// The trusted application that asks for the lifecycle flags.
constexpr char kFlagClient[] = "5c0f3a9e-2b7d-4e61-8a14-93d2c7b6e058";

using Bytes = std::vector<uint8_t>;

// Writes the lowest byte first whatever the host's order: 0x1234 in 4 bytes becomes 34 12 00 00.
// Bits that do not fit into size are dropped, so callers check the range where it matters.
void put_le(Bytes *out, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i)
        out->push_back(uint8_t(value >> (8 * i)));
}

// There is no bounds check here: the caller must know that in holds at + size bytes. The size may
// be at most 8.
uint64_t get_le(const Bytes &in, size_t at, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value |= uint64_t(in[at + i]) << (8 * i);
    return value;
}

// Pads to two digits per byte, so 5 in 2 bytes prints as 0x0005. The longest text, 0x with 16
// digits and the terminator, takes 19 of the 24 characters.
std::string hex(uint64_t value, size_t bytes) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*" PRIx64, int(2 * bytes), value);
    return text;
}

// Exactly size bytes in hex.
bool parse_hex_record(const std::string &text, size_t size, Bytes *out) {
    return tz_runner::parse_hex(text, out) && out->size() == size;
}

// The name of a result as the fuse manager logs it.
std::string result_text(int32_t result) {
    if (result == 0)
        return "ok";
    // Negative results print in decimal, as name(-2), and positive ones as four hex digits, as
    // name(0x0005).
    if (result < 0)
        return std::string(otp_result_name(result)) + "(" + std::to_string(result) + ")";
    return otp_result_name(result) + ("(" + hex(uint32_t(result), 2) + ")");
}

// Fields of the result records, in record order.
struct Field {
    const char *name;
    size_t size;
};
// The fields lie back to back, so each offset is the sum of the sizes before it: "value" of the
// fuse condition starts at byte 4. The sum must not exceed the method's result_size, because that
// is all idl_call guarantees. A method not listed prints its result alone.
std::vector<Field> result_fields(uint32_t cmd) {
    switch (cmd) {
    case IOTPMGR_READ_CHIP_ID:
        return {{"chip_id", 8}};
    case IOTPMGR_READ_ASB_STATUS:
        return {{"status0", 1}, {"status1", 1}};
    case IOTPMGR_READ_CHECK_SOC_FUSE_CONDITION:
        return {{"code", 4}, {"value", 4}};
    case IOTPMGR_READ_FUSE_DEVINFO:
        return {{"devinfo", 8}};
    case IOTPMGR_READ_FUSE_CM_STATUS:
        return {{"status", 4}};
    default:
        return {};
    }
}

// The argument record of a method from its command-line arguments.
bool encode_arguments(const iotpmgr_method &m, const std::vector<std::string> &args, Bytes *record) {
    // This argument is a number and is put into wire order here. The other methods take their
    // record as hex, byte by byte in the order it is sent.
    if (m.cmd == IOTPMGR_WRITE_FUSE_DEVINFO) {
        uint64_t value = 0;
        if (args.size() != 1 || !tz_runner::parse_number(args[0], &value))
            return false;
        put_le(record, value, m.arg_size);
        return true;
    }
    if (m.arg_size == 1) {  // the placeholder of a method without arguments
        record->push_back(0);
        return args.empty();
    }
    return args.size() == 1 && parse_hex_record(args[0], m.arg_size, record);
}

// Follows the same cases as encode_arguments, so the two must change together. The text has to
// begin with the method's name, because otp_client_commands cuts that many characters off the
// front.
std::string usage(const iotpmgr_method &m) {
    if (m.cmd == IOTPMGR_WRITE_FUSE_DEVINFO)
        return std::string(m.name) + " VALUE";
    if (m.arg_size == 1)
        return m.name;
    return std::string(m.name) + " HEX (" + std::to_string(m.arg_size) + " bytes)";
}

// One request of the IDL wire (header, argument record) and its reply's result and record.
bool idl_call(tz_runner::Session &s, const char *port, uint32_t cmd, const Bytes &record, size_t result_size,
              int32_t *result, Bytes *result_record) {
    // The request header is the command and a zero word of 4 bytes each, with the argument record
    // right behind it.
    Bytes msg;
    put_le(&msg, cmd, 4);
    put_le(&msg, 0, 4);
    msg.insert(msg.end(), record.begin(), record.end());
    std::optional<Bytes> reply = s.request(port, "ns", msg);
    if (!reply)
        return false;
    // The reply comes from outside: its size and command are checked before any field is used.
    if (reply->size() < IOTPMGR_RESP_HDR_SIZE || get_le(*reply, 0, 4) != (cmd | IOTPMGR_RESP_BIT))
        return s.error("malformed reply from " + std::string(port) + " (" + std::to_string(reply->size()) + " bytes)");
    *result = int32_t(get_le(*reply, 8, 4));
    // A result record follows the header only when the result is 0. For an 8-byte chip id the
    // reply must be the header plus 8 bytes on success and the bare header on failure; other sizes
    // are refused.
    size_t expected = IOTPMGR_RESP_HDR_SIZE + (*result == 0 ? result_size : 0);
    if (reply->size() != expected)
        return s.error("reply from " + std::string(port) + " has " + std::to_string(reply->size()) + " bytes, not " +
                       std::to_string(expected));
    result_record->assign(reply->begin() + IOTPMGR_RESP_HDR_SIZE, reply->end());
    return true;
}

bool otp_method(tz_runner::Session &s, const char *port, const std::string &label, const iotpmgr_method &m,
                const std::vector<std::string> &args) {
    Bytes record;
    if (!encode_arguments(m, args, &record))
        return s.error("usage: " + usage(m));
    int32_t result = 0;
    Bytes out;
    if (!idl_call(s, port, m.cmd, record, m.result_size, &result, &out))
        return false;
    s.out() << label << ": " << result_text(result);
    size_t at = 0;
    for (const Field &f : result_fields(m.cmd)) {
        if (result == 0)
            s.out() << " " << f.name << "=" << hex(get_le(out, at, f.size), f.size);
        at += f.size;
    }
    s.out() << "\n";
    return result == 0;
}

// The first argument picks the method and the rest go to it unchanged. No argument, or an unknown
// name, ends at the usage text.
bool mock_method(tz_runner::Session &s, const std::vector<std::string> &args) {
    for (const iotpmgr_method &m : IOTPMGR_METHODS) {
        if (!args.empty() && args[0] == m.name)
            return otp_method(s, kMockPort, std::string("mock ") + m.name, m,
                              std::vector<std::string>(args.begin() + 1, args.end()));
    }
    return s.error("usage: mock METHOD [ARG] (an IOtpMgr method, see help)");
}

bool boot_done(tz_runner::Session &s, const std::vector<std::string> &args) {
    if (!args.empty())
        return s.error("usage: boot_done");
    int32_t result = 0;
    Bytes out;
    if (!idl_call(s, kBootDonePort, 0, Bytes{0}, 0, &result, &out))
        return false;
    s.out() << "boot_done: " << result_text(result) << "\n";
    return result == 0;
}

// The names start with a space so that they can be appended to the flag number directly, and an
// unknown flag adds nothing.
const char *flag_name(uint64_t flag) {
    switch (flag) {
    case 1:
        return " provisioning_allowed";
    case 2:
        return " app_loading_unlocked";
    case 3:
        return " app_loading_version_check";
    default:
        return "";
    }
}

bool get_flag(tz_runner::Session &s, const std::vector<std::string> &args) {
    constexpr uint32_t kGetFlag = 2;
    uint64_t flag = 0;
    if (args.size() != 1 || !tz_runner::parse_number(args[0], &flag) || flag > UINT32_MAX)
        return s.error("usage: get_flag N");
    Bytes msg;
    put_le(&msg, kGetFlag, 4);
    put_le(&msg, 0, 4);
    put_le(&msg, flag, 4);
    std::optional<Bytes> reply = s.request(kSystemStatePort, kFlagClient, msg);
    if (!reply)
        return false;
    const std::string label = "get_flag " + std::to_string(flag) + flag_name(flag);
    if (reply->size() < 8 || get_le(*reply, 0, 4) != (kGetFlag | 1))
        return s.error("malformed reply from " + std::string(kSystemStatePort));
    int32_t result = int32_t(get_le(*reply, 4, 4));
    if (result != 0) {
        s.out() << label << ": failed (" << result << ")\n";
        return false;
    }
    if (reply->size() != 24 || get_le(*reply, 8, 4) != flag)
        return s.error("malformed reply from " + std::string(kSystemStatePort));
    s.out() << label << ": " << get_le(*reply, 16, 8) << "\n";
    return true;
}

}  // namespace

std::vector<tz_runner::Command> otp_client_commands() {
    std::vector<tz_runner::Command> commands = {
        {"get_flag", "N  ask for system-state flag N as a trusted application", get_flag},
        {"boot_done", " report the end of boot (IBootDone)", boot_done},
        {"mock", "METHOD [ARG]  an IOtpMgr method on the mock port", mock_method},
    };
    for (const iotpmgr_method &m : IOTPMGR_METHODS) {
        std::string args = usage(m).substr(std::string(m.name).size());
        // The lambda keeps its own copy of the method, so the command does not depend on the loop
        // variable when it runs later.
        commands.push_back({m.name, args + (args.empty() ? "" : " ") + " IOtpMgr method on the real port",
                            [m](tz_runner::Session &s, const std::vector<std::string> &a) {
                                return otp_method(s, kRealPort, m.name, m, a);
                            }});
    }
    return commands;
}
