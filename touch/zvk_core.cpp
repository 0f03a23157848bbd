// Device handle of the protocol core: creation, removal and the command execution frame.
#include "zvk_core.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <time.h>

#include "messages.h"

namespace {

// Creates and removes the device handle and runs one command at a time on it for whichever framing
// calls in. A command marks itself pending, sends through the framing's function table, then
// either takes an answer that came with the send or waits on a condition variable. The reader side
// ends the pending command through the completion functions, which set cmd_status and signal the
// waiter. cmd_mutex covers a command from send to result, rw_mutex guards the send and the
// readers, and completion_mutex guards the completed flag.
void print_line_at(int32_t level, const char *fmt, va_list args) {
    if (debug_level >= level)
        vprintf(fmt, args);
}

// Creation initialises all six buffers before its first step that can fail after the handle
// exists, so the failure path and removal can share this release.
void release_buffers(zvk_dev *dev) {
    orva_zvk_buf_release(&dev->buf.temp);
    orva_zvk_buf_release(&dev->buf.out);
    orva_zvk_buf_release(&dev->buf.in);
    orva_zvk_buf_release(&dev->external_buf);
    orva_zvk_buf_release(&dev->buf.report);
    orva_zvk_buf_release(&dev->buf.resp);
}

// POSIX leaves destroying a locked mutex, or a condition with waiters, undefined, so no command or
// read may be running on the handle here.
void destroy_sync(zvk_dev *dev) {
    pthread_mutex_destroy(&dev->rw_mutex);
    pthread_mutex_destroy(&dev->cmd_mutex);
    pthread_condattr_destroy(&dev->cmd_completion_attr);
    pthread_cond_destroy(&dev->cmd_completion);
    pthread_mutex_destroy(&dev->completion_mutex);
}

void set_completed(zvk_dev *dev, uint8_t value) {
    pthread_mutex_lock(&dev->completion_mutex);
    dev->completed = value;
    pthread_mutex_unlock(&dev->completion_mutex);
}

// A failed read clears completed. Even if the reader had ended the command with an error, the next
// pass that times out then finds completed 0, sets cmd_status back to 1 and reads again.
void polling_read(zvk_dev *dev, const orva_zvk_framing *framing) {
    if (framing->read_message(dev, nullptr) < 0)
        set_completed(dev, 0);
}

// Waits for the pending command in passes of delay_ms (one pass of the whole budget with the
// attention interrupt), reading between passes when polling. True when it was answered.
bool wait_for_completion(zvk_dev *dev, const orva_zvk_framing *framing, uint32_t delay_ms) {
    // With delay_ms 0 a single pass covers the whole 3000 ms, because the answer is then read by
    // whoever serves the interrupt.
    const uint32_t step = delay_ms != 0 ? delay_ms : ORVA_ZVK_CMD_TIMEOUT_MS;
    uint32_t spent = 0;
    for (;;) {
        timespec deadline;
        // The deadline is absolute and must come from the clock set in cmd_completion_attr, so
        // that wall-clock changes neither stretch nor cut the wait.
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += step / 1000;
        deadline.tv_nsec += static_cast<long>(step % 1000) * 1000000L;
        // pthread_cond_timedwait rejects a tv_nsec of a full second or more. For example, 950 ms
        // into a second plus a 200 ms step gives 1150000000, which becomes one more second and
        // 150000000 ns.
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += deadline.tv_nsec / 1000000000L;
            deadline.tv_nsec %= 1000000000L;
        }

        pthread_mutex_lock(&dev->completion_mutex);
        int err = pthread_cond_timedwait(&dev->cmd_completion, &dev->completion_mutex, &deadline);
        // A condition does not remember a signal sent before the wait began. The wait then times
        // out, and the completed flag, read under the same mutex, still shows that the command was
        // ended.
        uint8_t completed = dev->completed;
        pthread_mutex_unlock(&dev->completion_mutex);

        if (err != 0 && completed == 0) {
            if (err != ETIMEDOUT)
                log_error("error: Fail to wait on the completion event, error:%d\n", err);
            // Puts the command back to pending, so that the polling read below can complete it:
            // the completion helpers ignore a handle whose cmd_status is not 1.
            dev->cmd_status = 1;
            if (delay_ms != 0)
                polling_read(dev, framing);
        } else {
            // Only cmd_status 0 leaves the loop early. A spurious wakeup finds the command still
            // pending and goes on to another pass.
            if (dev->cmd_status == 0)
                break;
            if (delay_ms != 0)
                polling_read(dev, framing);
        }
        // Each pass is charged its step plus 10, whatever time it really took. A delay of 10 gives
        // 150 passes, a delay of 200 gives 15 (14 passes make 2940), and delay_ms 0 ends after one
        // pass at 3010.
        spent += step + 10;
        if (spent >= ORVA_ZVK_CMD_TIMEOUT_MS)
            break;
    }
    return dev->cmd_status == 0;
}

}  // namespace

void orva_zvk_info_line(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    print_line_at(1, fmt, args);
    va_end(args);
}

void orva_zvk_debug_line(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    print_line_at(2, fmt, args);
    va_end(args);
}

// Returns 0 or a negative errno value. *out is left untouched when hw is rejected, is null after a
// later failure, and receives the handle only once everything is set up. The hw structure is kept
// by pointer, so it must outlive the handle.
int orva_zvk_allocate_device(zvk_dev **out, hw_if *hw, uint32_t polling_delay_ms) {
    if (!hw) {
        log_error("error: Invalid parameter of hw_if\n");
        return -EINVAL;
    }
    if (!hw->ops_read || !hw->ops_write) {
        log_error("error: Invalid hw read write operation\n");
        return -EINVAL;
    }
    *out = nullptr;
    auto *dev = static_cast<zvk_dev *>(calloc(1, sizeof(zvk_dev)));
    if (!dev) {
        log_error("error: Fail to create zvk device handle\n");
        return -ENOMEM;
    }
    dev->hw_if = hw;
    dev->wr_chunk = hw->wr_chunk_size;
    dev->rd_chunk = hw->rd_chunk_size;
    // Both slots stay null until detection installs a framing, and commands that need the
    // application firmware are refused while write_message is null.
    dev->read_message = nullptr;
    dev->write_message = nullptr;

    orva_zvk_buf_init(&dev->buf.report);
    orva_zvk_buf_init(&dev->buf.resp);
    orva_zvk_buf_init(&dev->external_buf);
    orva_zvk_buf_init(&dev->buf.in);
    orva_zvk_buf_init(&dev->buf.out);
    orva_zvk_buf_init(&dev->buf.temp);
    pthread_condattr_init(&dev->cmd_completion_attr);
    // The clock has to be chosen before pthread_cond_init reads the attribute; the default would
    // be the realtime clock, which does not fit the deadlines of wait_for_completion.
    pthread_condattr_setclock(&dev->cmd_completion_attr, CLOCK_MONOTONIC);
    pthread_mutex_init(&dev->completion_mutex, nullptr);
    pthread_cond_init(&dev->cmd_completion, &dev->cmd_completion_attr);
    pthread_mutex_init(&dev->cmd_mutex, nullptr);
    pthread_mutex_init(&dev->rw_mutex, nullptr);
    dev->completed = 0;
    dev->cmd_status = 0;

    // Runs after all locks and buffers are initialised, so the failure branch can undo everything
    // with the same two helpers as removal.
    if (orva_zvk_init_message_wrap(dev) != 0) {
        log_error("error: Fail to initialize command interface\n");
        destroy_sync(dev);
        release_buffers(dev);
        free(dev);
        return -EINVAL;
    }
    // This is only the default that callers pass on; the execution frame obeys its own delay_ms
    // argument, so a probe can poll on a handle set up for the interrupt.
    dev->polling_delay_ms = polling_delay_ms;
    orva_zvk_info_line("[log-i] %s: Resp reading method (default): %s\n", "orva_zvk_init_message_wrap",
                       polling_delay_ms != 0 ? "polling" : "attn");

    *out = dev;
    orva_zvk_info_line("[log-i] %s: Zorvik core module created, ver.: %d.%02d\n", "orva_zvk_allocate_device",
                       ORVA_ZVK_VERSION_MAJOR, ORVA_ZVK_VERSION_MINOR);
    orva_zvk_info_line("[log-i] %s: Capability: wr_chunk(%d), rd_chunk(%d), irq_control(%s)\n",
                       "orva_zvk_allocate_device", static_cast<int>(dev->wr_chunk), static_cast<int>(dev->rd_chunk),
                       hw->ops_enable_irq ? "yes" : "no");
    return 0;
}

// Gives buf.in room for a message header, so that its storage exists before the first read.
int orva_zvk_init_message_wrap(zvk_dev *dev) {
    orva_zvk_buf_lock(&dev->buf.in);
    int rc = orva_zvk_buf_alloc(&dev->buf.in, ORVA_ZVK_HEADER_SIZE);
    if (rc != 0)
        log_error("error: Fail to allocate memory for buf.in (size = %d)\n", static_cast<int>(ORVA_ZVK_HEADER_SIZE));
    orva_zvk_buf_unlock(&dev->buf.in);
    return rc;
}

// The caller must have stopped commands and readers first. The hardware interface belongs to the
// caller and is left alone.
void orva_zvk_remove_device(zvk_dev *dev) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return;
    }
    destroy_sync(dev);
    release_buffers(dev);
    free(dev);
    orva_zvk_info_line("[log-i] %s: zvk device handle removed\n", "orva_zvk_remove_device");
}

// Returns 0 for a success answer, the send's own negative code, -ETIMEDOUT without an answer, or
// -EIO for a rejected command. response_code_out holds 0xFF until an answer arrives, so after -EIO
// it tells a rejection by the controller from a missing valid response.
int orva_zvk_execute_command(zvk_dev *dev, const orva_zvk_framing *framing, uint8_t command, const uint8_t *payload,
                             uint32_t length, uint8_t *response_code_out, uint32_t delay_ms) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return -EINVAL;
    }
    if (response_code_out)
        *response_code_out = ORVA_ZVK_STATUS_INVALID;

    hw_if *hw = dev->hw_if;
    // Masking is limited to polling, since with delay_ms 0 the answer depends on the interrupt.
    // The decision is kept, so the end of the function re-enables exactly what was disabled here.
    const bool mask = delay_ms != 0 && hw->ops_enable_irq && (hw->irq_flag & 0x01);
    if (mask)
        (void)hw->ops_enable_irq(hw, false);

    // Lock order is cmd_mutex, then rw_mutex. The first serialises whole commands, the second only
    // the transfer.
    pthread_mutex_lock(&dev->cmd_mutex);
    pthread_mutex_lock(&dev->rw_mutex);
    // The pending state must be complete before the send, because the answer can arrive at once
    // and the completion helpers look at cmd_status and cmd.
    dev->cmd_status = 1;
    set_completed(dev, 0);
    dev->cmd = command;

    int code = framing->send(dev, command, payload, length);
    // Readers complete a command while holding rw_mutex, so keeping it through the wait would
    // block the very read that brings the answer.
    pthread_mutex_unlock(&dev->rw_mutex);
    if (code >= 0) {
        bool answered;
        // On true the answer has already been dispatched, so cmd_status is final and waiting would
        // only lose time.
        if (framing->dispatch_at_once && framing->dispatch_at_once(dev)) {
            answered = dev->cmd_status == 0;
            if (!answered) {
                log_error("error: Fail to get valid response of command 0x%02x\n", command);
                code = -EIO;
            }
        } else {
            answered = wait_for_completion(dev, framing, delay_ms);
            if (!answered) {
                log_error("error: Timed out wait for response of command 0x%02x\n", command);
                code = -ETIMEDOUT;
            }
        }
        if (answered) {
            if (response_code_out)
                *response_code_out = dev->response_code;
            if (dev->response_code != ORVA_ZVK_RESP_SUCCESS) {
                log_error("error: Error code 0x%02x of command 0x%02x\n", dev->response_code, dev->cmd);
                code = -EIO;
            } else {
                code = 0;
            }
        }
    }

    // Returns the handle to idle before the next command can take cmd_mutex, so that an identify
    // report arriving late is not matched to a finished command.
    dev->cmd = 0;
    dev->cmd_status = 0;
    pthread_mutex_unlock(&dev->cmd_mutex);
    if (mask)
        (void)hw->ops_enable_irq(hw, true);
    return code;
}

void orva_zvk_complete_command(zvk_dev *dev, int32_t cmd_status) {
    dev->cmd_status = cmd_status;
    pthread_mutex_lock(&dev->completion_mutex);
    // Signalling before completed is set is harmless: the waiter needs completion_mutex to return
    // from its wait, so it sees the flag already at 1.
    pthread_cond_signal(&dev->cmd_completion);
    dev->completed = 1;
    pthread_mutex_unlock(&dev->completion_mutex);
}

void orva_zvk_fail_pending_command(zvk_dev *dev) {
    if (dev->cmd_status == 1)
        orva_zvk_complete_command(dev, -1);
}

void orva_zvk_complete_by_identify_report(zvk_dev *dev, const char *dispatch_name) {
    if (dev->cmd_status != 1)
        return;
    // A reset-like command counts as answered by the identify report itself. The report brings no
    // response code, so success is stored here; otherwise orva_zvk_execute_command would judge the
    // command by an older response_code.
    switch (dev->cmd) {
    case CMD_RESET:
        orva_zvk_debug_line("[log-d] %s: Reset by CMD_RESET\n", dispatch_name);
        [[fallthrough]];
    case 0x14:
    case 0x16:
    case 0x1F:
    case 0x31:
    case 0x42:
        dev->status_code = ORVA_ZVK_RESP_SUCCESS;
        dev->response_code = ORVA_ZVK_RESP_SUCCESS;
        orva_zvk_complete_command(dev, 0);
        break;
    default:
        orva_zvk_info_line("[log-i] %s: Device has been reset\n", dispatch_name);
        orva_zvk_complete_command(dev, -1);
        break;
    }
}
