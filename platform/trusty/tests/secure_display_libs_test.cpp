// The secure framebuffer and secure_dpu libraries where they judge what they are given: the
// operation sets of the application, and the normal-world driver's answers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <lib/secure_dpu/secure_dpu.h>
#include <lib/secure_fb/srv.h>

#include "trusty_sim/kernel.h"
#include "uapi/err.h"

namespace {

using trusty_sim::Peer;

const uuid_t kAppUuid = trusty_sim::parse_uuid("0d1e2f30-4152-6374-8596-a7b8c9dae0f1");

// The stubs fill the operation slots with non-null pointers. Both calls below are expected to be
// refused while the operations are being judged, so what the stubs return carries no meaning.
secure_fb_handle_t init_stub() { return nullptr; }
int get_fbs_stub(secure_fb_handle_t, secure_fb_impl_buffers *) { return 0; }
int display_stub(secure_fb_handle_t, uint32_t) { return 0; }
int release_stub(secure_fb_handle_t) { return 0; }

// The search is for a substring, so a test can name the telling part of a message without knowing
// what else the line holds. An empty log gives false.
bool logged(const Peer &p, const std::string &needle) {
    for (const std::string &line : p.log_lines()) {
        if (line.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Both refusals return the same ERR_INVALID_ARGS, so the log line is what tells which check fired.
// The five sets of the first call are complete, which leaves their number as the fault in them.
TEST(SecureFbService, RefusesMoreThanFourInstancesAndMissingOperations) {
    trusty_sim::reset();
    Peer app = Peer::trusted_app(kAppUuid);
    const secure_fb_impl_ops good = {init_stub, get_fbs_stub, display_stub, release_stub};
    secure_fb_impl_ops ops[5] = {good, good, good, good, good};
    // Both are refused before the handle set is used.
    EXPECT_EQ(app.run([&] { return add_secure_fb_service(nullptr, ops, 5); }), ERR_INVALID_ARGS);
    EXPECT_TRUE(logged(app, "Number of instance exceeds the limitation"));
    // Two instances are within the limit, so the null display_fb at index 1 is what gets refused.
    // The expected message shows that instances are counted from zero.
    ops[1].display_fb = nullptr;
    EXPECT_EQ(app.run([&] { return add_secure_fb_service(nullptr, ops, 2); }), ERR_INVALID_ARGS);
    EXPECT_TRUE(logged(app, "Instance 1 lacks an operation"));
}

// Lays out a driver's message: the command at byte 0, the status at byte 4, then 64-bit payload
// words from byte 8. A length of 0x10000 thus makes a 16-byte answer, and an empty payload leaves
// the 8-byte header alone.
std::vector<uint8_t> answer(uint32_t cmd, int32_t status, std::vector<uint64_t> payload = {}) {
    std::vector<uint8_t> out(8 + 8 * payload.size());
    std::memcpy(out.data(), &cmd, 4);
    std::memcpy(out.data() + 4, &status, 4);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!payload.empty()) {
        std::memcpy(out.data() + 8, payload.data(), 8 * payload.size());
    }
    return out;
}

// The application's end of a secure_dpu channel and a hand-written driver at the other: the
// driver's answer is queued before the request, so one thread plays both.
class SecureDpuRequestTest : public ::testing::Test {
protected:
    // The order matters: the port must exist before the driver connects, and the connection must
    // be pending before accept. Port and accept run under the application's identity, so app_chan
    // belongs to the process whose handles the tests count. The port admits the normal world
    // because the driver is a normal-world peer.
    void SetUp() override {
        trusty_sim::reset();
        handle_t port =
            app.run([] { return trusty::port_create("test.secure_dpu", 1, 64, IPC_PORT_ALLOW_NS_CONNECT); });
        ASSERT_GT(port, 0);
        driver_chan = driver.connect("test.secure_dpu");
        ASSERT_GT(driver_chan, 0);
        uuid_t peer{};
        app_chan = app.run([&] { return trusty::accept(port, &peer); });
        ASSERT_GT(app_chan, 0);
    }
    void TearDown() override { trusty_sim::reset(); }

    // Asks for 0x10000 bytes whatever the reply says, so a reply naming 0x8000 is too small.
    // Taking the 12-byte request off the driver's end afterwards shows that it was sent even when
    // the answer is refused, and leaves the queue empty for the next call on the same channel.
    handle_t allocate(const std::vector<uint8_t> &reply, std::vector<handle_t> handles = {}) {
        EXPECT_EQ(driver.send(driver_chan, reply, handles), static_cast<int32_t>(reply.size()));
        handle_t rc = app.run([&] { return secure_dpu_allocate_buffer(app_chan, 0x10000); });
        EXPECT_EQ(driver.receive(driver_chan).rc, 12);  // the request
        return rc;
    }
    // Tests compare this with a count taken after SetUp, so the handles opened there cancel out
    // and a difference means a buffer was kept or lost.
    size_t app_handles() const { return trusty_sim::handle_count(app.process()); }

    Peer app = Peer::trusted_app(kAppUuid);
    Peer driver = Peer::normal_world("driver");
    handle_t driver_chan = INVALID_IPC_HANDLE;
    handle_t app_chan = INVALID_IPC_HANDLE;
};

// An answer carries the command of its request with the response bit set.
constexpr uint32_t kAllocated = SECURE_DPU_CMD_ALLOCATE_BUFFER | SECURE_DPU_CMD_RESP_BIT;

// The refused answers run one after another over a single channel, so a message left behind by one
// row would upset the next. The accepted answer comes last because it changes the handle count.
TEST_F(SecureDpuRequestTest, AllocationKeepsOnlyAWholeAnswersBuffer) {
    const size_t handles = app_handles();
    struct Case {
        const char *what;
        std::vector<uint8_t> reply;
        int buffers;  // memory handles attached
        int32_t rc;
    } cases[] = {
        {"other command", answer(SECURE_DPU_CMD_START_SECURE_DISPLAY | SECURE_DPU_CMD_RESP_BIT, 0, {0x10000}), 1,
         ERR_NOT_VALID},
        {"refused", answer(kAllocated, ERR_NO_MEMORY), 0, ERR_NO_MEMORY},
        {"refused with a positive status", answer(kAllocated, 7), 0, ERR_GENERIC},
        {"refused, yet a handle", answer(kAllocated, ERR_NO_MEMORY), 1, ERR_NO_MEMORY},
        {"no handle", answer(kAllocated, 0, {0x10000}), 0, ERR_NOT_VALID},
        {"two handles", answer(kAllocated, 0, {0x10000}), 2, ERR_NOT_VALID},
        {"smaller than asked", answer(kAllocated, 0, {0x8000}), 1, ERR_NOT_VALID},
        {"no length", answer(kAllocated, 0), 1, ERR_BAD_LEN},
        {"longer answer", answer(kAllocated, 0, {0x10000, 0}), 1, ERR_BAD_LEN},
        {"header only half", std::vector<uint8_t>(4, 0), 0, ERR_NOT_VALID},
    };
    // The number of attached handles varies apart from the bytes of the reply. "two handles" has a
    // correct 16-byte answer and fails on the handles alone, while "longer answer" has one good
    // handle and fails on its 24 bytes.
    for (const Case &c : cases) {
        std::vector<handle_t> mem;
        for (int i = 0; i < c.buffers; ++i) {
            mem.push_back(driver.create_memory(0x10000));
        }
        EXPECT_EQ(allocate(c.reply, mem), c.rc) << c.what;
        // A refused answer may still have delivered a handle to the application. The unchanged
        // count shows that the library closed it before returning the error.
        EXPECT_EQ(app_handles(), handles) << c.what;
        // Sending leaves the driver its own handle to the memory, so it is closed here for each
        // row.
        for (handle_t h : mem) {
            driver.close(h);
        }
    }
    handle_t mem = driver.create_memory(0x10000);
    handle_t got = allocate(answer(kAllocated, 0, {0x10000}), {mem});
    // The accepted answer has one handle and the full length. The application gains exactly that
    // handle, and the caller now owns it.
    EXPECT_GT(got, 0);
    EXPECT_EQ(app_handles(), handles + 1);
}

TEST_F(SecureDpuRequestTest, PeriodRequestsNeedTheirOwnAnswerAndAConnectedDriver) {
    const uint32_t started = SECURE_DPU_CMD_START_SECURE_DISPLAY | SECURE_DPU_CMD_RESP_BIT;
    const size_t handles = app_handles();
    // Queues the answer first, as allocate does, then takes the 4-byte request off the driver's
    // end so that the calls can follow each other on one channel.
    auto start = [&](const std::vector<uint8_t> &reply, std::vector<handle_t> attached = {}) {
        driver.send(driver_chan, reply, attached);
        int rc = app.run([&] { return secure_dpu_start_secure_display(app_chan); });
        EXPECT_EQ(driver.receive(driver_chan).rc, 4);
        return rc;
    };
    // A well-formed success for the stop command does not pass as the answer to start.
    EXPECT_EQ(start(answer(SECURE_DPU_CMD_STOP_SECURE_DISPLAY | SECURE_DPU_CMD_RESP_BIT, 0)), ERR_NOT_VALID);
    // One payload word makes the answer 16 bytes where the bare 8-byte header is expected.
    EXPECT_EQ(start(answer(started, 0, {1})), ERR_BAD_LEN);
    handle_t stray = driver.create_memory(0x1000);
    EXPECT_EQ(start(answer(started, 0), {stray}), 0);
    EXPECT_EQ(app_handles(), handles);  // the stray handle is not kept
    // Without a channel the request fails as not ready. Once a channel exists but the driver has
    // closed its end, the error is ERR_CHANNEL_CLOSED, so a caller can tell the two states apart.
    EXPECT_EQ(app.run([] { return secure_dpu_stop_secure_display(INVALID_IPC_HANDLE); }), ERR_NOT_READY);
    driver.close(driver_chan);
    EXPECT_EQ(app.run([&] { return secure_dpu_stop_secure_display(app_chan); }), ERR_CHANNEL_CLOSED);
}

}  // namespace
