/*
 * Calls the simulated kernel's SMC port as a trusted application and checks the exchange of
 * records: four 64-bit words each way, the function id first in the request. The handler attached
 * for an id gets the other three words as arguments, and its reply becomes the answer. Calls
 * without a handler and records of another length get one fixed answer instead. Every request
 * opens and closes its own channel.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "trusty_sim/kernel.h"
#include "trusty_sim/smc_handler.h"

namespace {

using trusty_sim::SmcCall;
using trusty_sim::SmcReply;

constexpr char kSmcPort[] = "com.android.trusty.kernel.smc";
constexpr uint64_t kAnswered = 0x82000001;
constexpr uint64_t kNobodys = 0x82000002;

// Answers with its call's words reversed, and keeps the last call.
class MirrorHandler : public trusty_sim::SmcHandler {
public:
    // Reversing the words shows that each one keeps its place on both ways: {id, 1, 2, 3} must
    // come back as {3, 2, 1, id}.
    SmcReply call(const SmcCall &c) override {
        last = c;
        return {c.args[2], c.args[1], c.args[0], c.function_id};
    }
    // Empty until the first call, which lets a test prove that the handler was not reached.
    std::optional<SmcCall> last;
};

std::vector<uint8_t> words(std::initializer_list<uint64_t> w) {
    std::vector<uint8_t> out(w.size() * 8);
    std::memcpy(out.data(), std::data(w), out.size());
    return out;
}

class SmcServiceTest : public ::testing::Test {
protected:
    void SetUp() override { trusty_sim::reset(); }
    void TearDown() override { trusty_sim::reset(); }

    std::vector<uint8_t> request(const std::vector<uint8_t> &req) {
        handle_t chan = peer.connect(kSmcPort);
        trusty_sim::Reply reply = peer.call(chan, req);
        peer.close(chan);
        // The answer is four words of 8 bytes, also when the request had the wrong length or
        // nobody took it.
        EXPECT_EQ(reply.rc, 32);
        return reply.data;
    }

    trusty_sim::Peer peer =
        trusty_sim::Peer::trusted_app(trusty_sim::parse_uuid("6b1d3f2a-1c4e-4f6a-9b2d-3e4f5a6b7c8d"));
    MirrorHandler handler;
};

TEST_F(SmcServiceTest, CallGoesToTheHandlerOfItsFunctionIdWithItsArguments) {
    trusty_sim::attach_smc_handler({kAnswered}, &handler);
    EXPECT_EQ(request(words({kAnswered, 1, 2, 3})), words({3, 2, 1, kAnswered}));
    ASSERT_TRUE(handler.last);
    EXPECT_EQ(handler.last->args, (std::array<uint64_t, 3>{1, 2, 3}));
}

TEST_F(SmcServiceTest, CallsNobodyAnswersGiveAllOnesInWordZero) {
    trusty_sim::attach_smc_handler({kAnswered}, &handler);
    const std::vector<uint8_t> unknown = words({trusty_sim::kSmcUnknown, 0, 0, 0});
    EXPECT_EQ(request(words({kNobodys, 1, 2, 3})), unknown);
    // A record one word short or long is no call at all.
    EXPECT_EQ(request(words({kAnswered, 1, 2})), unknown);
    // The function id here has a handler, so the length of 40 bytes instead of 32 is what turns
    // the call away.
    EXPECT_EQ(request(words({kAnswered, 1, 2, 3, 4})), unknown);
    EXPECT_FALSE(handler.last);
    // After detaching, the same well-formed call is answered like one for an unknown id.
    trusty_sim::detach_smc_handler(&handler);
    EXPECT_EQ(request(words({kAnswered, 1, 2, 3})), unknown);
    EXPECT_FALSE(handler.last);
}

}  // namespace
