// Kernel-service replies as their clients see them: the configuration-flag client, the
// handle-protection client and the secure-monitor-call clients of the display driver, each run
// as a trusted application while the service answers with the input's bytes (or hangs up, or
// gives its own answer). Every call closes the channel it opened and returns one of its results.
//
// Input: per call a control byte (bits 0-2 the call, bit 6 the service's own answer, bit 7 a
// hang-up), the call's argument byte, a reply length byte and the reply.
#include <cstring>

#include "cdt_service.h"
#include "fuzz_support.h"
#include "trusty_sim/kernel.h"
#include "trusty_sim/kernel_services.h"
#include "tui_kernel_services.h"
#include "uapi/err.h"

namespace {

namespace ks = trusty_sim::kservices;

constexpr size_t kMaxReply = 48;

ks::Service service_of(unsigned call) {
    return call == 0 ? ks::Service::cdt : call == 1 ? ks::Service::handle_prot : ks::Service::smc;
}

void one_call(fuzz::Stream &in, handle_t memory) {
    const uint8_t control = in.byte();
    const unsigned call = (control & 7) % 5;
    const uint8_t arg = in.byte();
    const size_t length = in.byte() % (kMaxReply + 1);
    const std::vector<uint8_t> reply = in.bytes(length);
    if (control & 0x80)
        ks::script_hangup(service_of(call));
    else if (!(control & 0x40))
        ks::script_reply(service_of(call), reply);

    switch (call) {
    case 0: {
        const uint64_t untouched = 0x5A5A5A5A5A5A5A5Aull;
        uint64_t value = untouched;
        const int rc = cdt_service_get_flag(arg, &value);
        FUZZ_CHECK(rc == 0 || value == untouched);
        break;
    }
    case 1: {
        // The attribute lands in a buffer of exactly the client's limit: a longer copy is an overflow.
        auto *value = static_cast<uint8_t *>(malloc(4));
        const int rc = handle_get_attr(memory, arg % 5, value);
        FUZZ_CHECK(rc <= 4);
        free(value);
        break;
    }
    case 2: {
        const int rc = tui_lock_power(arg, control & 8);
        FUZZ_CHECK(rc == 0 || rc == 6);
        break;
    }
    case 3: {
        smc_msg out = {{0, 0, 0, 0}};
        const int rc = tui_read_power_reg(arg, &out);
        FUZZ_CHECK(rc == 0 || rc == ERR_IO);
        break;
    }
    default: {
        const int rc = tui_check_power_reg(arg);
        FUZZ_CHECK(rc == 0 || rc == 4);
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const uuid_t kClient = trusty_sim::parse_uuid("7dee2364-c036-425b-b086-df0f6c233c1b");
    fuzz::Stream in(data, size);
    trusty_sim::reset();
    ks::set_flag(CDT_FLAG_NUM_DISPLAY, 2);
    ks::set_flag(CDT_FLAG_READY_FOR_PROVISION, 1);
    {
        trusty_sim::Peer app = trusty_sim::Peer::trusted_app(kClient, {}, "fuzz-client");
        const trusty_sim::Peer::Scope scope = app.bind();
        const handle_t memory = app.create_memory(4096);
        const size_t handles = trusty_sim::handle_count(app.process());
        for (int calls = 0; !in.empty() && calls < 64; ++calls) {
            one_call(in, memory);
            FUZZ_CHECK(trusty_sim::handle_count(app.process()) == handles);
        }
    }
    trusty_sim::reset();
    return 0;
}
