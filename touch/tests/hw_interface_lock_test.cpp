// The interface's transfer lock: a transfer from another thread never cuts into one in progress.
#include <atomic>
#include <chrono>
#include <thread>

#include "hw_interface_fixture.h"

namespace {

// Counts the transfers that reach it; safe to ask from any thread.
class CountingController : public zvk_sim::Controller {
public:
    int raw_write(const uint8_t *, uint32_t len) override {
        ++transfers;
        return static_cast<int>(len);
    }
    int raw_read(uint8_t *, uint32_t len) override {
        ++transfers;
        return static_cast<int>(len);
    }
    std::atomic<int> transfers{0};
};

struct TransferCase {
    const char *name;
    int (*transfer)(hw_if *hw, uint8_t *buf, uint32_t len);
};

void PrintTo(const TransferCase &c, std::ostream *os) { *os << c.name; }

int write_transfer(hw_if *hw, uint8_t *buf, uint32_t len) { return orva_native_write(hw, buf, len); }

class TransferLock : public HwInterfaceTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferLock, TransferWaitsWhileAnotherThreadHoldsTheLock) {
    auto counting = std::make_shared<CountingController>();
    zvk_sim::attach_controller("/dev/zvk0", counting);
    ASSERT_EQ(bring_up("/dev/zvk0"), 0);

    std::atomic<bool> held{false};
    int reached_while_held = -1;
    std::thread holder([&] {
        pthread_mutex_lock(&hw->io_lock);
        held = true;
        // Time enough for a transfer that does not wait to reach the controller.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reached_while_held = counting->transfers.load();
        pthread_mutex_unlock(&hw->io_lock);
    });
    while (!held)
        std::this_thread::yield();
    uint8_t buf[4] = {0x02, 0x00, 0x00, 0x19};
    EXPECT_EQ(GetParam().transfer(hw, buf, sizeof buf), 4);
    holder.join();
    EXPECT_EQ(reached_while_held, 0);
    EXPECT_EQ(counting->transfers.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Transfers, TransferLock,
                         ::testing::Values(TransferCase{"Read", orva_native_read},
                                           TransferCase{"Write", write_transfer}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
