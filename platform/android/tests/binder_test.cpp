// The binder runtime where it is subtle: calls wait for the pool, run in order, end with close.
#include <aidl/android/hardware/uwb/BnUwbClientCallback.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <android_sim/binder.h>
#include <android_sim/uwb_hal.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Checks the simulated binder runtime and UWB chip together: queued calls, service lookup,
// delivery around close, and the chip's answers. Tests queue work first, then start the thread
// pool and wait for it to go idle, so their checks do not depend on timing. The pool and the
// published services belong to the whole process, so the fixture clears both after each test.
class BinderTest : public ::testing::Test {
protected:
    void TearDown() override {
        binder_sim::resetProcess();
        binder_sim::removeAllServices();
    }
};

TEST_F(BinderTest, IncomingCallsWaitForThePoolAndRunInOrderOnItsOneThread) {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 50; ++i) {
        binder_sim::postIncomingCall([&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    // With no pool started the 50 calls can only stay queued, so even a zero limit reports that
    // the process is not idle.
    EXPECT_FALSE(binder_sim::waitForIdle(0ms));
    // One thread makes the order certain; with more, calls could overtake each other before taking
    // the mutex.
    ASSERT_TRUE(ABinderProcess_setThreadPoolMaxThreadCount(1));
    ABinderProcess_startThreadPool();
    EXPECT_FALSE(ABinderProcess_setThreadPoolMaxThreadCount(4));
    ASSERT_TRUE(binder_sim::waitForIdle(10s));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    for (auto id : threads)
        EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

// The name goes through three states: unpublished gives null, a foreign object gives a binder that
// the interface check rejects, and install() replaces it with a HAL. The last comparison expects
// the very same object, not a proxy for it.
TEST_F(BinderTest, ServiceLookupAndInterfaceCheck) {
    using aidl::android::hardware::uwb::IUwb;
    const std::string name = uwb_sim::serviceName();
    EXPECT_EQ(name, std::string(IUwb::descriptor) + "/default");
    EXPECT_EQ(AServiceManager_getService(name.c_str()), nullptr);
    uwb_sim::installForeignService();
    ndk::SpAIBinder foreign(AServiceManager_getService(name.c_str()));
    ASSERT_NE(foreign.get(), nullptr);
    EXPECT_EQ(IUwb::fromBinder(foreign), nullptr);
    auto hal = uwb_sim::install();
    EXPECT_EQ(IUwb::fromBinder(ndk::SpAIBinder(AServiceManager_getService(name.c_str()))), hal);
}

// Callbacks arrive on pool threads while the test thread reads the results, so both sides take the
// mutex.
class Recorder : public aidl::android::hardware::uwb::BnUwbClientCallback {
public:
    ndk::ScopedAStatus onUciMessage(const std::vector<uint8_t> &data) override {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(data);
        return ndk::ScopedAStatus::ok();
    }
    ndk::ScopedAStatus onHalEvent(uwb_sim::UwbEvent event, uwb_sim::UwbStatus) override {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        return ndk::ScopedAStatus::ok();
    }
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> messages;
    std::vector<uwb_sim::UwbEvent> events;
};

TEST_F(BinderTest, ChipCallsThatQueuedBeforeCloseAreNotDelivered) {
    auto chip = uwb_sim::install()->chip(0);
    auto recorder = ndk::SharedRefBase::make<Recorder>();
    ASSERT_TRUE(chip->open(recorder).isOk());
    // Returns true because the chip is open and accepts the message, though nothing can deliver it
    // before the pool starts.
    ASSERT_TRUE(chip->notify({0x60, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(chip->halEvent(uwb_sim::UwbEvent::ERROR, uwb_sim::UwbStatus::FAILED));
    ASSERT_TRUE(chip->close().isOk());
    EXPECT_FALSE(chip->notify({0x60, 0x01, 0x00, 0x00}));
    ABinderProcess_startThreadPool();
    // Once idle, the queued calls have been handled, so empty records mean they were dropped, not
    // merely late.
    ASSERT_TRUE(binder_sim::waitForIdle(10s));
    std::lock_guard<std::mutex> lock(recorder->mutex);
    EXPECT_TRUE(recorder->messages.empty());
    EXPECT_TRUE(recorder->events.empty());
}

TEST_F(BinderTest, ChipAnswersInOrderInBothModes) {
    auto chip = uwb_sim::install()->chip(0);
    auto recorder = ndk::SharedRefBase::make<Recorder>();
    ASSERT_TRUE(chip->open(recorder).isOk());
    ASSERT_TRUE(ABinderProcess_setThreadPoolMaxThreadCount(1));
    ABinderProcess_startThreadPool();
    int32_t written = 0;
    // The top three bits of 0x3F are 001, a command, and its low four bits are group 0xF. The low
    // six bits of 0xC5 are opcode 0x05. The answer therefore starts 0x4F, 0x05, with the PBF and
    // RFU bits cleared, and carries one payload byte, 0x00.
    const std::vector<uint8_t> command = {0x3F, 0xC5, 0x00, 0x02, 0xAA, 0xBB};  // PBF set, RFU bits set
    const std::vector<uint8_t> data = {0x00, 0x01, 0x00, 0x01, 0x55};
    ASSERT_TRUE(chip->sendUciMessage(command, &written).isOk());
    EXPECT_EQ(written, 6);
    ASSERT_TRUE(chip->sendUciMessage(data, &written).isOk());  // not a command: no answer
    chip->setMode(uwb_sim::ChipMode::Echo);
    ASSERT_TRUE(chip->sendUciMessage(data, &written).isOk());
    ASSERT_TRUE(chip->halEvent(uwb_sim::UwbEvent::OPEN_CPLT, uwb_sim::UwbStatus::OK));
    ASSERT_TRUE(binder_sim::waitForIdle(10s));
    std::lock_guard<std::mutex> lock(recorder->mutex);
    // The data packet is sent twice but expected once, since only the send in Echo mode is
    // answered.
    EXPECT_EQ(recorder->messages, (std::vector<std::vector<uint8_t>>{{0x4F, 0x05, 0x00, 0x01, 0x00}, data}));
    EXPECT_EQ(recorder->events, std::vector<uwb_sim::UwbEvent>{uwb_sim::UwbEvent::OPEN_CPLT});
    EXPECT_EQ(uwb_sim::responseTo({0x20, 0x02, 0x00}), std::nullopt);  // not even a header
}

TEST(UwbSimMode, EnvironmentSelectsEcho) {
    unsetenv("UWB_SIM_CHIP");
    EXPECT_EQ(uwb_sim::modeFromEnvironment(), uwb_sim::ChipMode::Respond);
    setenv("UWB_SIM_CHIP", "echo", 1);
    EXPECT_EQ(uwb_sim::modeFromEnvironment(), uwb_sim::ChipMode::Echo);
    // Must not select Echo, which shows that the whole value is compared and not a prefix. The
    // final argument 1 lets setenv replace the value set above.
    setenv("UWB_SIM_CHIP", "echoes", 1);
    EXPECT_EQ(uwb_sim::modeFromEnvironment(), uwb_sim::ChipMode::Respond);
    unsetenv("UWB_SIM_CHIP");
}

}  // namespace
