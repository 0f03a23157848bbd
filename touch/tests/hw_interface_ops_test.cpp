// Transfers, interrupt control, report types, frames and reset on an open node.
#include <errno.h>
#include <gmock/gmock.h>

#include <functional>

#include "hw_interface_fixture.h"

using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// Calls the slot operations on a node that SetUp has already initialised and powered on, with the
// logs emptied so that a test sees only its own requests. Data passes through the simulated node
// to a scripted controller, which plays back queued reads and frames and records what it is sent.
// The codes show where a call ended: -22 for an argument refused before the driver, -19 for a
// transfer on a closed node, and -5 for a driver failure. Raw reads and writes differ in that they
// hand back the driver's own result.
class Ops : public HwInterfaceTest {
protected:
    void SetUp() override {
        // Must come first: it attaches the controller and opens the result log, which bring_up
        // then empties.
        HwInterfaceTest::SetUp();
        ASSERT_EQ(bring_up("/dev/zvk0"), 0);
    }

    // Back to initialised: the node closed, the logs empty.
    void power_off() {
        ASSERT_EQ(orva_native_power_on(hw, false), 0);
        // Drops the interrupt request that the power off itself has just sent.
        clear_logs("/dev/zvk0");
    }
};

TEST_F(Ops, WriteAndReadReachTheController) {
    const uint8_t out[] = {0x02, 0x00, 0x00, 0x19};
    EXPECT_EQ(orva_native_write(hw, out, sizeof out), 0);
    controller->queue_read({0xa5, 0x5a, 0x01});
    uint8_t in[3] = {};
    EXPECT_EQ(orva_native_read(hw, in, sizeof in), 0);
    EXPECT_THAT(controller->writes, ElementsAre(std::vector<uint8_t>{0x02, 0x00, 0x00, 0x19}));
    EXPECT_THAT(in, ElementsAre(0xa5, 0x5a, 0x01));
    // A log entry holds the request, its result and the bytes in hex; for the read these are the
    // bytes that came back.
    EXPECT_THAT(requests(), ElementsAre("IOC_RAW_WRITE 0 02000019", "IOC_RAW_READ 0 a55a01"));
    EXPECT_EQ(logged(), "");
}

TEST_F(Ops, TransferResultIsTheDriversResult) {
    // Neither 7 nor 3 matches the length of 1, so the results must be the driver's values passed
    // on unchanged.
    controller->write_result = 7;
    controller->read_result = 3;
    controller->queue_read({1});
    uint8_t byte = 0;
    EXPECT_EQ(orva_native_write(hw, &byte, 1), 7);
    EXPECT_EQ(orva_native_read(hw, &byte, 1), 3);
    zvk_sim::fail_request("/dev/zvk0", IOC_RAW_READ, EIO);
    zvk_sim::fail_request("/dev/zvk0", IOC_RAW_WRITE, ETIMEDOUT);
    // The driver's -1 is returned as it is, not turned into -5 as in the other operations; the
    // cause is found only in the logged errno.
    EXPECT_EQ(orva_native_read(hw, &byte, 1), -1);
    EXPECT_EQ(orva_native_write(hw, &byte, 1), -1);
    EXPECT_EQ(logged(), "error: Fail to read data, retval = -1, errno:5\n"
                        "error: Fail to write data, retval = -1, errno:110\n");
}

TEST_F(Ops, TransferLengthLimit) {
    // One byte more than the 2048 that init sets as the read and write chunk size, so both sides
    // of the limit can be tried on a real buffer.
    std::vector<uint8_t> buf(2049);
    controller->queue_read({});
    EXPECT_EQ(orva_native_read(hw, buf.data(), 2048), 0);
    EXPECT_EQ(orva_native_write(hw, buf.data(), 2048), 0);
    EXPECT_EQ(orva_native_read(hw, buf.data(), 2049), -22);
    EXPECT_EQ(orva_native_write(hw, buf.data(), 2049), -22);
    // Only the two transfers of 2048 reached the driver; those of 2049 were refused before it.
    EXPECT_EQ(requests().size(), 2u);
    EXPECT_EQ(logged(), "error: Invalid size to read, request:2049, max:2048\n"
                        "error: Invalid size to write, request:2049, max:2048\n");
    // A length of 0 is the driver's to judge.
    controller->queue_read({});
    EXPECT_EQ(orva_native_read(hw, nullptr, 0), 0);
    EXPECT_EQ(orva_native_write(hw, nullptr, 0), 0);
    auto sent = requests();
    // Skips the two full-length transfers to look at the empty ones, which are sent even with a
    // null buffer.
    EXPECT_THAT(std::vector<std::string>(sent.begin() + 2, sent.end()),
                ElementsAre("IOC_RAW_READ 0", "IOC_RAW_WRITE 0"));
}

// On a closed node nothing is sent; a transfer fails, the others do nothing and succeed.
TEST_F(Ops, ClosedNodeSendsNothing) {
    power_off();
    uint8_t buf[8] = {};
    EXPECT_EQ(orva_native_read(hw, buf, 1), -19);
    EXPECT_EQ(orva_native_write(hw, buf, 1), -19);
    EXPECT_EQ(orva_native_enable_irq(hw, true), 0);
    EXPECT_EQ(orva_native_set_report_types(hw, 5), 0);
    EXPECT_EQ(orva_native_get_frames(hw, buf, sizeof buf, 10), 0);
    orva_native_hw_reset(hw);
    EXPECT_TRUE(requests().empty());
    std::string expected;
    // Six calls, one line each. The reset returns nothing, so its line is the only sign that it
    // was refused.
    for (int i = 0; i < 6; i++)
        expected += "error: Invalid dev descriptor\n";
    EXPECT_EQ(logged(), expected);
}

TEST_F(Ops, EveryOperationRefusesANullInterface) {
    uint8_t buf[4] = {};
    const std::function<int()> calls[] = {
        [&] { return orva_native_power_on(nullptr, true); },
        [&] { return orva_native_power_on(nullptr, false); },
        [&] { return orva_native_read(nullptr, buf, 1); },
        [&] { return orva_native_write(nullptr, buf, 1); },
        [&] { return orva_native_enable_irq(nullptr, false); },
        [&] { return orva_native_set_report_types(nullptr, 1); },
        [&] { return orva_native_get_frames(nullptr, buf, sizeof buf, 1); },
    };
    for (const auto &call : calls)
        EXPECT_EQ(call(), -22);
    // Reset and release return nothing and are checked through the log: with the seven calls above
    // they make up the nine lines expected.
    orva_native_hw_reset(nullptr);
    // Release without a record leaves the interface as it is: the node still powers off.
    orva_hw_interface_release(nullptr);
    EXPECT_EQ(orva_native_power_on(hw, false), 0);
    std::string expected;
    for (int i = 0; i < 9; i++)
        expected += "error: Invalid hw_if handler\n";
    EXPECT_EQ(logged(), expected);
    // The one request is the interrupt enable of the valid power off, so the null calls sent
    // nothing.
    EXPECT_THAT(requests(), ElementsAre("IOC_ENABLE_IRQ 0"));
}

TEST_F(Ops, EnableIrq) {
    EXPECT_EQ(orva_native_enable_irq(hw, true), 0);
    EXPECT_TRUE(controller->irq_enabled);
    EXPECT_EQ(orva_native_enable_irq(hw, false), 0);
    EXPECT_FALSE(controller->irq_enabled);
    zvk_sim::fail_request("/dev/zvk0", IOC_ENABLE_IRQ, EIO);
    // Here the driver's -1 becomes -5, while the log keeps the -1 and the errno.
    EXPECT_EQ(orva_native_enable_irq(hw, true), -5);
    EXPECT_EQ(logged(), "error: Fail to enable irq, retval = -1, errno:5\n");
}

TEST_F(Ops, ReportTypesAccumulateAndZeroClears) {
    EXPECT_EQ(orva_native_set_report_types(hw, 5), 0);
    EXPECT_EQ(orva_native_set_report_types(hw, 7), 0);
    // One byte for each code from 0 to 255. Setting 7 after 5 must leave both marked, so a call
    // adds to the table and does not replace it. Code 0 marks nothing of its own but clears the
    // lot, and each call sends one request.
    std::vector<uint8_t> table(256, 0);
    table[5] = table[7] = 1;
    EXPECT_EQ(controller->report_types, table);
    EXPECT_EQ(orva_native_set_report_types(hw, 255), 0);
    EXPECT_EQ(controller->report_types[255], 1);
    EXPECT_EQ(orva_native_set_report_types(hw, 0), 0);
    EXPECT_EQ(controller->report_types, std::vector<uint8_t>(256, 0));
    EXPECT_EQ(requests().size(), 4u);
}

TEST_F(Ops, ReportCodeBeyondTheTableIsRefused) {
    EXPECT_EQ(orva_native_set_report_types(hw, 256), -22);
    // The largest value would be -1 if compared as signed and slip under the limit of 256. Neither
    // refusal is logged, so the log below holds only the driver's failure.
    EXPECT_EQ(orva_native_set_report_types(hw, 0xffffffffu), -22);
    EXPECT_TRUE(requests().empty());
    zvk_sim::fail_request("/dev/zvk0", IOC_SET_REPORT_TYPES, EIO);
    EXPECT_EQ(orva_native_set_report_types(hw, 1), -5);
    EXPECT_EQ(logged(), "error: Fail to set up report types, retval = -1, errno:5\n");
}

TEST_F(Ops, GetFramesCopiesTheFrameBehindItsHeader) {
    // Seven bytes are delivered and the three 0xee ones are the header, so 7 - 3 = 4 bytes are
    // copied and returned. The rest of the caller's buffer stays as it was.
    controller->queue_frame({0xee, 0xee, 0xee, 1, 2, 3, 4});
    uint8_t buf[8] = {};
    // A timeout with different high and low bytes shows that all 16 bits arrive.
    EXPECT_EQ(orva_native_get_frames(hw, buf, sizeof buf, 0x1234), 4);
    EXPECT_EQ(controller->last_frame_timeout, 0x1234);
    EXPECT_THAT(buf, ElementsAre(1, 2, 3, 4, 0, 0, 0, 0));
    EXPECT_EQ(logged(), "");
}

TEST_F(Ops, GetFramesDeliveredLengths) {
    struct Row {
        size_t delivered;
        uint32_t size;
        bool null_buffer;
        int result;
        // Only the start is compared where the text ends in errno, because a rejected copy is not
        // a failed system call and the number is not fixed.
        const char *log_start;
    };
    // The length handed on is the delivered count less the 3-byte header: 3 gives an empty frame
    // and 0, 2 gives -1 and is refused. 20 gives 17, which the caller's 16 bytes cannot take, so
    // the caller learns the length it needs. 2100 gives 2097, refused whether or not the caller
    // has room. 8 gives 5, which would fit, but a null buffer makes the copy fail.
    const Row rows[] = {
        {3, 16, false, 0, ""},
        {2, 16, false, -5,
         "error: Invalid size. src:-1, dest:16, num:-1\n"
         "error: Fail to copy data to caller, retval:-1, errno:"},
        {20, 16, false, 17, ""},  // too long for the caller: its length, nothing copied
        {8, 16, true, -5, "error: Fail to copy data to caller, retval:-1, errno:"},
        // More than the 2048-byte frame buffer can hold: a count the driver cannot have filled.
        {2100, 4096, false, -5,
         "error: Invalid size. src:2097, dest:4096, num:2097\n"
         "error: Fail to copy data to caller, retval:-1, errno:"},
        // Such a count, or one short of the header, is not handed on as a length either.
        {2100, 16, false, -5,
         "error: Invalid size. src:2097, dest:16, num:2097\n"
         "error: Fail to copy data to caller, retval:-1, errno:"},
        {2, 1, false, -5,
         "error: Invalid size. src:-1, dest:1, num:-1\n"
         "error: Fail to copy data to caller, retval:-1, errno:"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.delivered);
        clear_logs("/dev/zvk0");
        controller->queue_frame(std::vector<uint8_t>(row.delivered, 0x77));
        // The frame is all 0x77 and the buffer all zero, so a single copied byte would show in the
        // comparison below.
        std::vector<uint8_t> buf(row.size, 0);
        int ret = orva_native_get_frames(hw, row.null_buffer ? nullptr : buf.data(), row.size, 5);
        EXPECT_EQ(ret, row.result);
        EXPECT_EQ(buf, std::vector<uint8_t>(row.size, 0));
        EXPECT_THAT(logged(), StartsWith(row.log_start));
    }
}

TEST_F(Ops, GetFramesDriverFailure) {
    uint8_t buf[8];
    // No frame is queued, so the driver times out. Its -1 becomes -5, and the log names the
    // timeout asked for.
    EXPECT_EQ(orva_native_get_frames(hw, buf, sizeof buf, 100), -5);
    EXPECT_EQ(logged(), "error: Fail to get frames in 100 ms, retval:-1, errno:110\n");
}

TEST_F(Ops, HardwareReset) {
    orva_native_hw_reset(hw);
    EXPECT_EQ(controller->resets, 1);
    zvk_sim::fail_request("/dev/zvk0", IOC_HW_RESET, EIO);
    orva_native_hw_reset(hw);
    // The refused reset did not reach the controller. The caller gets no result, so the failure
    // shows only in the log.
    EXPECT_EQ(controller->resets, 1);
    EXPECT_THAT(requests(), ElementsAre("IOC_HW_RESET 0", "IOC_HW_RESET -1"));
    EXPECT_EQ(logged(), "error: Fail to issue a hw reset, retval = -1, errno:5\n");
}

}  // namespace
