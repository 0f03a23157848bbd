// A trusted application serving IOtpMgr on a port with an object that records each call and
// answers with a chosen result and fixed outputs. Plain types only, so host test code can
// include it beside the host's headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint64_t kFakeChipId = 0x1122334455667788ull;
constexpr uint64_t kFakeDevinfo = 0x0102030405060708ull;
constexpr uint32_t kFakeCmStatus = 0xA1B2C3D4u;

struct FakeOtpMgrRecord {
    int32_t result = 0;
    bool fill_outputs = true;  // false: succeed without writing any output
    std::vector<std::string> calls;
    std::vector<uint8_t> bytes;  // config, or key then binding
    uint32_t crc = 0;
    uint64_t devinfo = 0;
};

// The application's entry: serves the port until the event loop fails.
int serve_fake_otp_mgr(FakeOtpMgrRecord *record, const char *port_name);
