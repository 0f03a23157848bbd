// Device handle, buffers and the command execution frame.
#include <gtest/gtest.h>

#include <errno.h>

#include <cstring>
#include <string>
#include <vector>

#include "hw_interface.h"
#include "messages.h"
#include "messages_capture.h"
#include "test_faults.h"
#include "zvk_core.h"
#include "zvk_sim/clock.h"

namespace {

// ---- Buffers ---------------------------------------------------------------------------------

class BufferTest : public ::testing::Test {
protected:
    // Each test starts from an initialised record without bytes. TearDown releases it whatever the
    // test did, so a test that releases the record itself has to initialise it again before it
    // ends.
    void SetUp() override { orva_zvk_buf_init(&b); }
    void TearDown() override { orva_zvk_buf_release(&b); }
    orva_zvk_buffer b;
};

// The second request is smaller than what the record holds, so the 16 bytes stay. They are still
// cleared and data_length goes back to 0: the 0xAB pattern written in between must not survive
// into the next use.
TEST_F(BufferTest, AllocGrowsZeroedAndNeverShrinks) {
    ASSERT_EQ(orva_zvk_buf_alloc(&b, 16), 0);
    EXPECT_EQ(b.buf_size, 16u);
    std::memset(b.buf, 0xAB, 16);
    b.data_length = 16;
    ASSERT_EQ(orva_zvk_buf_alloc(&b, 8), 0);
    EXPECT_EQ(b.buf_size, 16u);
    EXPECT_EQ(b.data_length, 0u);
    EXPECT_EQ(std::vector<uint8_t>(b.buf, b.buf + 16), std::vector<uint8_t>(16, 0));
}

// The size is judged as a signed number: 0xFFFFFFFF is taken as -1, as the message shows. The 16
// bytes allocated before are gone afterwards, so a caller must not go on using the old content
// after a failure.
TEST_F(BufferTest, AllocRefusesANegativeSizeAndLeavesTheRecordEmpty) {
    ASSERT_EQ(orva_zvk_buf_alloc(&b, 16), 0);
    StdoutCapture out;
    EXPECT_LT(orva_zvk_buf_alloc(&b, 0xFFFFFFFFu), 0);
    EXPECT_EQ(out.text(), "error: error: Invalid parameter\nerror: error: Fail to allocate memory (size = -1)\n");
    EXPECT_EQ(b.buf, nullptr);
    EXPECT_EQ(b.buf_size, 0u);
}

// Growing from 4 to 10 bytes carries the old bytes over and leaves the 6 new ones zero. The copy
// covers the old buffer's size, not data_length, which this test never sets.
TEST_F(BufferTest, ReallocKeepsTheContent) {
    ASSERT_EQ(orva_zvk_buf_alloc(&b, 4), 0);
    std::memcpy(b.buf, "\x01\x02\x03\x04", 4);
    ASSERT_EQ(orva_zvk_buf_realloc(&b, 10), 0);
    EXPECT_EQ(b.buf_size, 10u);
    EXPECT_EQ(std::vector<uint8_t>(b.buf, b.buf + 10), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0}));
}

// With no old bytes to carry over, the copy step fails after the new memory was requested. The
// record must then show neither a buffer nor a size, so that a later release has nothing stale to
// act on.
TEST_F(BufferTest, ReallocOfAnEmptyRecordFailsWithoutLeaking) {
    StdoutCapture out;
    EXPECT_EQ(orva_zvk_buf_realloc(&b, 10), -1);
    EXPECT_EQ(out.text(), "error: error: Fail to copy data\n");
    EXPECT_EQ(b.buf, nullptr);
    EXPECT_EQ(b.buf_size, 0u);
}

// hold is 1 after the first lock, and the second lock reports that value instead of waiting for
// itself. The first unlock brings hold to 0 and the second reports 0. A plain mutex lock in place
// of this check would hang the test.
TEST_F(BufferTest, UnbalancedLockingIsReportedAndDoesNotBlock) {
    StdoutCapture out;
    orva_zvk_buf_lock(&b);
    orva_zvk_buf_lock(&b);
    orva_zvk_buf_unlock(&b);
    orva_zvk_buf_unlock(&b);
    EXPECT_EQ(out.text(),
              "error: error: Buffer access out-of balance, 1\nerror: error: Buffer access out-of balance, 0\n");
    EXPECT_EQ(b.hold, 0);
}

TEST_F(BufferTest, ReleasingAHeldRecordReportsItAndLetsGo) {
    ASSERT_EQ(orva_zvk_buf_alloc(&b, 8), 0);
    orva_zvk_buf_lock(&b);
    // The count covers the whole program, so only its change across the release says something
    // about this record.
    const int failed_destroys = test_faults::failed_mutex_destroys();
    {
        StdoutCapture out;
        orva_zvk_buf_release(&b);
        EXPECT_EQ(out.text(), "error: error: Buffer access hold, 1\n");
    }
    EXPECT_EQ(test_faults::failed_mutex_destroys(), failed_destroys) << "a locked mutex was destroyed";
    EXPECT_EQ(b.hold, 0);
    EXPECT_EQ(b.buf, nullptr);
    // Besides showing that the record can be reused, this gives TearDown an initialised record to
    // release.
    orva_zvk_buf_init(&b);  // usable again
    orva_zvk_buf_lock(&b);
    orva_zvk_buf_unlock(&b);
}

// The allocation that fails is the only one made: the record is left empty, nothing leaks.
TEST_F(BufferTest, RefusedAllocationsLeaveTheRecordEmpty) {
    const struct {
        const char *name;
        int (*grow)(orva_zvk_buffer *, uint32_t);
    } cases[] = {{"alloc", orva_zvk_buf_alloc}, {"realloc", orva_zvk_buf_realloc}};
    for (const auto &c : cases) {
        ASSERT_EQ(orva_zvk_buf_alloc(&b, 8), 0) << c.name;
        StdoutCapture out;
        // Armed only after the 8-byte setup allocation, so the growth to 32 is the call that is
        // refused. It is disarmed straight after, before another allocation could be hit. Since
        // each pass ends with an empty record, the next one starts from the same state.
        test_faults::fail_nth_calloc(1);
        EXPECT_EQ(c.grow(&b, 32), -1) << c.name;
        test_faults::fail_nth_calloc(0);
        EXPECT_EQ(out.text(), "error: error: Fail to allocate memory (size = 32)\n") << c.name;
        EXPECT_EQ(b.buf, nullptr) << c.name;
        EXPECT_EQ(b.buf_size, 0u) << c.name;
        EXPECT_EQ(b.data_length, 0u) << c.name;
    }
}

// The destination has 10 bytes and needs 200, so it is reallocated to 200 + 1 = 201. The extra
// byte stays zero and isn't counted in data_length, so text content ends in a terminator.
TEST_F(BufferTest, CopyGrowsTheDestinationWithASpareByte) {
    orva_zvk_buffer src;
    orva_zvk_buf_init(&src);
    ASSERT_EQ(orva_zvk_buf_alloc(&src, 200), 0);
    std::memset(src.buf, 0x5C, 200);
    src.data_length = 200;
    ASSERT_EQ(orva_zvk_buf_alloc(&b, 10), 0);
    ASSERT_EQ(orva_zvk_buf_copy(&b, &src), 0);
    EXPECT_EQ(b.buf_size, 201u);
    EXPECT_EQ(b.data_length, 200u);
    EXPECT_EQ(b.buf[199], 0x5C);
    EXPECT_EQ(b.buf[200], 0);
    orva_zvk_buf_release(&src);
}

// A source that was initialised but never allocated has no bytes to copy from. The copy is refused
// even though its length is 0 and the destination has room.
TEST_F(BufferTest, CopyFromARecordWithoutBytesFails) {
    orva_zvk_buffer src;
    orva_zvk_buf_init(&src);
    ASSERT_EQ(orva_zvk_buf_alloc(&b, 10), 0);
    StdoutCapture out;
    EXPECT_EQ(orva_zvk_buf_copy(&b, &src), -1);
    EXPECT_EQ(out.text(), "error: error: Fail to copy data to caller, size: 0\n");
    orva_zvk_buf_release(&src);
}

// ---- Handle ----------------------------------------------------------------------------------

int no_read(hw_if *, uint8_t *, uint32_t) { return 0; }
// The interface check looks for both operations being set. These stubs satisfy it without moving
// data, which is enough for allocation and for the scripted framing, as that never goes through
// them.
int no_write(hw_if *, const uint8_t *, uint32_t) { return 0; }

TEST(ZvkHandle, AllocationChecksTheInterface) {
    // A marker that is never dereferenced: finding it unchanged shows that a refused interface
    // leaves the caller's pointer alone. Failures further on behave differently and set the
    // pointer to null.
    zvk_dev *sentinel = reinterpret_cast<zvk_dev *>(0x1);
    zvk_dev *dev = sentinel;
    StdoutCapture out;
    EXPECT_EQ(orva_zvk_allocate_device(&dev, nullptr, 10), -EINVAL);
    hw_if hw{};
    hw.ops_write = no_write;
    // ops_write is set and ops_read is still null, so one missing operation is enough for the
    // refusal.
    EXPECT_EQ(orva_zvk_allocate_device(&dev, &hw, 10), -EINVAL);
    EXPECT_EQ(dev, sentinel);
    EXPECT_EQ(out.text(), "error: error: Invalid parameter of hw_if\nerror: error: Invalid hw read write operation\n");
}

TEST(ZvkHandle, AllocationFailuresLeaveNoHandle) {
    hw_if hw{};
    hw.ops_read = no_read;
    hw.ops_write = no_write;
    const struct {
        const char *name;
        // Position of the refused calloc within one allocation of the handle: 1 is the handle
        // itself, 2 is the memory of buf.in. An added calloc ahead of these would shift the
        // numbers.
        int failing_calloc;
        int result;
        const char *messages;
    } cases[] = {
        {"handle", 1, -ENOMEM, "error: error: Fail to create zvk device handle\n"},
        {"buf.in", 2, -EINVAL,
         "error: error: Fail to allocate memory (size = 4)\n"
         "error: error: Fail to allocate memory for buf.in (size = 4)\n"
         "error: error: Fail to initialize command interface\n"},
    };
    for (const auto &c : cases) {
        // Starts out non-null so that the null expected below must have been written by the call.
        zvk_dev *dev = reinterpret_cast<zvk_dev *>(0x1);
        StdoutCapture out;
        test_faults::fail_nth_calloc(c.failing_calloc);
        EXPECT_EQ(orva_zvk_allocate_device(&dev, &hw, 10), c.result) << c.name;
        test_faults::fail_nth_calloc(0);
        EXPECT_EQ(dev, nullptr) << c.name;
        EXPECT_EQ(out.text(), c.messages) << c.name;
    }
}

TEST(ZvkHandle, AllocationAnnouncesTheCoreAndRemovalReportsHeldBuffers) {
    hw_if hw{};
    hw.rd_chunk_size = 1024;
    hw.wr_chunk_size = 512;
    hw.ops_read = no_read;
    hw.ops_write = no_write;
    zvk_dev *dev = nullptr;
    // Level 1 lets the "[log-i]" lines through. It is set before the capture and put back by hand,
    // as a plain TEST has no fixture to do it.
    debug_level = 1;
    StdoutCapture out;
    ASSERT_EQ(orva_zvk_allocate_device(&dev, &hw, 10), 0);
    EXPECT_EQ(out.text(),
              "[log-i] orva_zvk_init_message_wrap: Resp reading method (default): polling\n"
              "[log-i] orva_zvk_allocate_device: Zorvik core module created, ver.: 1.18\n"
              "[log-i] orva_zvk_allocate_device: Capability: wr_chunk(512), rd_chunk(1024), irq_control(no)\n");
    EXPECT_EQ(dev->wr_chunk, 512u);
    EXPECT_EQ(dev->rd_chunk, 1024u);
    EXPECT_EQ(dev->buf.in.buf_size, 4u);
    EXPECT_EQ(dev->mode, 0);
    EXPECT_EQ(dev->read_message, nullptr);

    // Leaves one buffer held on purpose: removal has to report it, let go of the lock and still
    // free the handle.
    orva_zvk_buf_lock(&dev->buf.resp);
    const int failed_destroys = test_faults::failed_mutex_destroys();
    // The handle is gone after this call, so the checks below use only the captured text and the
    // destroy count.
    orva_zvk_remove_device(dev);
    debug_level = 0;
    EXPECT_EQ(test_faults::failed_mutex_destroys(), failed_destroys) << "a locked mutex was destroyed";
    EXPECT_NE(out.text().find("error: error: Buffer access hold, 1\n[log-i] orva_zvk_remove_device: zvk device "
                              "handle removed\n"),
              std::string::npos);
}

// ---- Command execution frame -------------------------------------------------------------------

// A framing whose controller is a script: which polling read answers, and how.
struct Script {
    int send_result = 0;
    int answer_on_read = 1;  // 0: never
    // Read numbers start at 1, because reads is raised before it is compared, so 0 never matches.
    // The same holds for read_error_on_read.
    int fail_command_on_read = 0;
    int read_error_on_read = 0;
    int reads = 0;
    uint8_t response_code = ORVA_ZVK_RESP_SUCCESS;
    // Ends the command right after the send, without a wait or a polling read.
    bool answer_with_send = false;
    // The arguments of the interrupt switch calls, in call order.
    std::vector<bool> irq_calls;
};
Script script;

int script_send(zvk_dev *, uint8_t, const uint8_t *, uint32_t) { return script.send_result; }

// Plays the controller for one polling read. The branches are exclusive and tried in order:
// failing the command, failing the read, then answering. An answer is given only while a command
// is pending (cmd_status 1), and the response code is stored before the completion, so that the
// waiting side finds both.
int script_read(zvk_dev *dev, uint8_t *) {
    pthread_mutex_lock(&dev->rw_mutex);
    const int n = ++script.reads;
    int rc = 0;
    if (n == script.fail_command_on_read) {
        orva_zvk_fail_pending_command(dev);
    } else if (n == script.read_error_on_read) {
        rc = -EIO;
    } else if (n == script.answer_on_read && dev->cmd_status == 1) {
        dev->response_code = script.response_code;
        orva_zvk_complete_command(dev, 0);
    }
    // Every branch reaches this unlock because errors are kept in rc. An early return would leave
    // rw_mutex locked and block the command path.
    pthread_mutex_unlock(&dev->rw_mutex);
    return rc;
}

// Returning true tells the frame that the outcome is known and no wait is needed. With
// answer_on_read 0 the status is left pending, which is how a test makes an answer that came with
// the send but isn't valid.
bool script_at_once(zvk_dev *dev) {
    if (!script.answer_with_send)
        return false;
    dev->response_code = script.response_code;
    if (script.answer_on_read != 0)
        dev->cmd_status = 0;
    return true;
}

int script_irq(hw_if *, bool enable) {
    script.irq_calls.push_back(enable);
    return 0;
}

// The callbacks take no context pointer, so the three functions share the global script, and only
// one scripted device can be driven at a time.
const orva_zvk_framing kScripted{script_send, script_read, script_at_once};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The script is global, so counts and settings of the previous test have to be cleared
        // before a device is made.
        script = Script{};
        hw.ops_read = no_read;
        hw.ops_write = no_write;
        ASSERT_EQ(orva_zvk_allocate_device(&dev, &hw, 10), 0);
    }
    void TearDown() override { orva_zvk_remove_device(dev); }

    // Sends a command without payload through the scripted framing. delay_ms is the time between
    // polling reads; 0 selects the wait for the attention interrupt instead.
    int run(uint8_t command, uint8_t *code = nullptr, uint32_t delay_ms = 10) {
        return orva_zvk_execute_command(dev, &kScripted, command, nullptr, 0, code, delay_ms);
    }

    // Tries the lock rather than taking it, so a transfer lock left held gives false instead of
    // hanging the test.
    bool rw_free() {
        if (pthread_mutex_trylock(&dev->rw_mutex) != 0)
            return false;
        pthread_mutex_unlock(&dev->rw_mutex);
        return true;
    }

    hw_if hw{};
    zvk_dev *dev = nullptr;
};

// Both cmd and cmd_status must be back at 0 afterwards, the idle state from which the next command
// starts.
TEST_F(FrameTest, AnsweredByTheFirstPollingRead) {
    uint8_t code = 0;
    ASSERT_EQ(run(0x21, &code), 0);
    EXPECT_EQ(code, ORVA_ZVK_RESP_SUCCESS);
    EXPECT_EQ(script.reads, 1);
    EXPECT_EQ(dev->cmd, 0);
    EXPECT_EQ(dev->cmd_status, 0);
}

// The command did complete, so the caller still gets the code 0x05 together with the -EIO result.
TEST_F(FrameTest, ResponseCodeOtherThanSuccessFails) {
    script.response_code = 0x05;
    uint8_t code = 0;
    StdoutCapture out;
    EXPECT_EQ(run(0x21, &code), -EIO);
    EXPECT_EQ(code, 0x05);
    EXPECT_EQ(out.text(), "error: error: Error code 0x05 of command 0x21\n");
}

// The sender's own error comes back unchanged, and the code reads 0xFF because no response
// arrived. No polling read may follow a failed send. The second run shows that the handle itself
// still works, not merely that the lock is free.
TEST_F(FrameTest, FailedSendIsReturnedAndReleasesTheTransferLock) {
    script.send_result = -ENODEV;
    uint8_t code = 0;
    EXPECT_EQ(run(0x21, &code), -ENODEV);
    EXPECT_EQ(code, 0xFF);
    EXPECT_EQ(script.reads, 0);
    EXPECT_TRUE(rw_free());
    script.send_result = 0;
    EXPECT_EQ(run(0x21), 0);
}

// Completion alone isn't success: the command status must have left pending as well. Here it
// hasn't, so the result is -EIO rather than a timeout, and no read is made.
TEST_F(FrameTest, AnswerWithTheSendThatIsNotValidFails) {
    script.answer_with_send = true;
    script.answer_on_read = 0;
    StdoutCapture out;
    EXPECT_EQ(run(0x21), -EIO);
    EXPECT_EQ(out.text(), "error: error: Fail to get valid response of command 0x21\n");
    EXPECT_EQ(script.reads, 0);
}

TEST_F(FrameTest, FailedReadAfterAFailedCommandLetsTheCommandWaitOn) {
    // Read 1 fails the command; read 2 fails itself and clears the completion, so the command
    // is busy again and read 3 answers it.
    script.fail_command_on_read = 1;
    script.read_error_on_read = 2;
    script.answer_on_read = 3;
    EXPECT_EQ(run(0x21), 0);
    EXPECT_EQ(script.reads, 3);
}

// The budget on the driver stand-in's virtual clock: passes of delay_ms, each counted as
// delay_ms + 10 against 3000 ms, with a polling read after each pass; one wait of the whole
// budget with the attention interrupt.
struct BudgetCase {
    const char *what;
    uint32_t delay_ms;
    int answer_on_read;
    int rc;
    int reads;
    uint64_t waited_ms;
};

// With a delay of 10, a pass counts as 20, so 3000 / 20 = 150 passes that wait 1500 ms in all.
// With 200 a pass counts as 210: 14 passes make 2940, a 15th is still begun, and 15 * 200 = 3000
// ms go by. An answer on read 3 is noticed by pass 4, hence 40 ms.
const BudgetCase kBudgetCases[] = {
    {"polled every 10 ms, never answered", 10, 0, -ETIMEDOUT, 150, 1500},
    {"polled every 200 ms, never answered", 200, 0, -ETIMEDOUT, 15, 3000},
    {"attention interrupt, never signalled", 0, 0, -ETIMEDOUT, 0, 3000},
    {"answered by the first polling read", 10, 1, 0, 1, 20},
    {"answered by the third polling read", 10, 3, 0, 3, 40},
};

TEST_F(FrameTest, CommandBudgetIsSpentOnTheVirtualClock) {
    for (const BudgetCase &c : kBudgetCases) {
        SCOPED_TRACE(c.what);
        script = Script{};
        script.answer_on_read = c.answer_on_read;
        // The clock runs on from case to case, so the time is measured as a difference.
        const uint64_t start = zvk_sim::now_ns();
        StdoutCapture out;
        EXPECT_EQ(run(0x21, nullptr, c.delay_ms), c.rc);
        EXPECT_EQ(out.text(), c.rc == 0 ? "" : "error: error: Timed out wait for response of command 0x21\n");
        // The pass after the answering read sees the answer.
        EXPECT_EQ(zvk_sim::now_ns() - start, c.waited_ms * 1000000);
        EXPECT_EQ(script.reads, c.reads);
    }
}

struct MaskCase {
    uint8_t irq_flag;
    uint32_t delay_ms;
    std::vector<bool> calls;
};

class FrameMaskTest : public FrameTest, public ::testing::WithParamInterface<MaskCase> {};

// The interrupt is switched off before the command and on again after it only if irq_flag is set
// and the command is polled. With delay 0 the interrupt itself announces the answer, so masking it
// would leave the command waiting until the timeout.
TEST_P(FrameMaskTest, InterruptIsMaskedOnlyAroundPolledCommandsWhenAsked) {
    hw.ops_enable_irq = script_irq;
    hw.irq_flag = GetParam().irq_flag;
    script.answer_with_send = true;  // no wait, whatever the delay
    EXPECT_EQ(run(0x21, nullptr, GetParam().delay_ms), 0);
    EXPECT_EQ(script.irq_calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Flags, FrameMaskTest,
                         ::testing::Values(MaskCase{0x01, 10, {false, true}}, MaskCase{0x00, 10, {}},
                                           MaskCase{0x01, 0, {}}),
                         [](const ::testing::TestParamInfo<MaskCase> &info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so both numbers go into the name, as in Flag1Delay10.
                             return "Flag" + std::to_string(info.param.irq_flag) + "Delay" +
                                    std::to_string(info.param.delay_ms);
                         });

// An identify report is what a controller sends after it restarts, so it can stand as the answer
// to commands that cause a restart. For other commands, such as 0x20, the report means that the
// command was lost: the status becomes -1 and the response code stays as it was. Both outcomes set
// completed, so that the waiting side wakes up.
TEST(ZvkCompletion, IdentifyReportAnswersResetLikeCommandsOnly) {
    hw_if hw{};
    hw.ops_read = no_read;
    hw.ops_write = no_write;
    zvk_dev *dev = nullptr;
    ASSERT_EQ(orva_zvk_allocate_device(&dev, &hw, 10), 0);
    const struct {
        uint8_t cmd;
        int32_t status;
    } cases[] = {{CMD_RESET, 0}, {0x14, 0}, {0x16, 0}, {0x1F, 0}, {0x31, 0}, {0x42, 0}, {0x20, -1}, {0x02, -1}};
    for (const auto &c : cases) {
        // The pending state is set by hand, as no command is running in this test.
        dev->cmd = c.cmd;
        dev->cmd_status = 1;
        dev->completed = 0;
        dev->response_code = 0;
        orva_zvk_complete_by_identify_report(dev, "dispatch");
        EXPECT_EQ(dev->cmd_status, c.status) << int(c.cmd);
        EXPECT_EQ(dev->completed, 1) << int(c.cmd);
        EXPECT_EQ(dev->response_code, c.status == 0 ? ORVA_ZVK_RESP_SUCCESS : 0) << int(c.cmd);
    }
    // Nothing pending: nothing happens.
    dev->cmd_status = 0;
    dev->completed = 0;
    orva_zvk_complete_by_identify_report(dev, "dispatch");
    EXPECT_EQ(dev->completed, 0);
    // Clears the command number left by the last case, so the handle is idle again when it is
    // removed.
    dev->cmd = 0;
    orva_zvk_remove_device(dev);
}

}  // namespace
