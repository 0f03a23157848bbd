// Framing version 2 messages: the probe, the write and read operations of the handle and the
// dispatch of responses and reports.
#include <errno.h>
#include <string.h>

#include <algorithm>

#include "messages.h"
#include "zvk_core.h"

namespace {

// Carries out the message level of the framing and hands payloads over to their destinations.
// orva_zvk_v2_detect sends the identify command, parses the answer and installs the read and write
// operations. Commands run through orva_zvk_execute_command with the steps in V2_FRAMING, while
// reports are fetched by a command of their own. Each exchange overwrites status_code,
// response_code, payload_length and buf.in, so an answer has to be copied or saved before the next
// one starts. Parsing an identification can start such an exchange.
constexpr uint32_t PROBE_POLLING_DELAY_MS = 10;

// What differs between the copies out of a message; dest_as_length changes only the log text.
struct PayloadCopy {
    const char *alloc_failure;
    const char *copy_failure;
    uint32_t extra;       // spare zero bytes behind the payload
    bool dest_as_length;  // the size message shows the length as the destination
};

// Copies length payload bytes, found at src_offset in src, into dst (grown as needed).
int copy_payload(orva_zvk_buffer *dst, orva_zvk_buffer *src, uint32_t src_offset, uint32_t length,
                 const PayloadCopy &how) {
    orva_zvk_buf_lock(dst);
    if (orva_zvk_buf_alloc(dst, length + how.extra) != 0) {
        log_error("%s", how.alloc_failure);
        orva_zvk_buf_unlock(dst);
        return -1;
    }
    orva_zvk_buf_lock(src);
    // Keeps the unsigned subtraction from wrapping when src is smaller than the offset; available
    // is then 0 and a non-empty copy is refused.
    const uint32_t available = src->buf_size > src_offset ? src->buf_size - src_offset : 0;
    int rc = 0;
    if (length > dst->buf_size || length > available) {
        log_error("error: Invalid size. src:%d, dest:%d, num:%d\n", static_cast<int>(available),
                  static_cast<int>(how.dest_as_length ? length : dst->buf_size), static_cast<int>(length));
        log_error("%s", how.copy_failure);
        rc = -1;
    } else {
        memcpy(dst->buf, src->buf + src_offset, length);
        // The spare bytes are not counted: a response of 5 bytes asks for 6 and gets data_length
        // 5.
        dst->data_length = length;
    }
    orva_zvk_buf_unlock(src);
    orva_zvk_buf_unlock(dst);
    return rc;
}

const PayloadCopy TO_EXTERNAL{"error: Fail to allocate memory, external_buf invalid\n",
                              "error: Fail to copy data to external buffer\n", 0, true};
const PayloadCopy TO_REPORT{"error: Fail to allocate memory for internal buf.report\n",
                            "error: Fail to copy payload to buf_report\n", 0, false};
const PayloadCopy TO_RESPONSE{"error: Fail to allocate memory for internal buf.resp\n",
                              "error: Fail to copy payload to internal resp_buf\n", 1, false};

void set_empty(orva_zvk_buffer *b) {
    orva_zvk_buf_lock(b);
    b->data_length = 0;
    orva_zvk_buf_unlock(b);
}

// Runs the whole exchange, the answer included, so response_code and buf.in are ready for
// dispatch_at_once when it succeeds.
int send_step(zvk_dev *dev, uint8_t command, const uint8_t *payload, uint32_t length) {
    int rc = orva_zvk_v2_execute_cmd_request(dev, command, payload, length);
    if (rc < 0)
        log_error("error: Fail to send command 0x%02x to device\n", command);
    return rc;
}

bool dispatch_at_once(zvk_dev *dev) {
    // The answer comes with a later message, so the command is left pending for read_message to
    // dispatch.
    if (dev->response_code == ORVA_ZVK2_RESP_LATER)
        return false;
    orva_zvk_v2_dispatch_response(dev);
    return true;
}

const orva_zvk_framing V2_FRAMING{send_step, orva_zvk_v2_read_message, dispatch_at_once};

}  // namespace

int orva_zvk_v2_detect(zvk_dev *dev, const uint8_t *probe, uint32_t count) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return -EINVAL;
    }
    if (!probe || count < ORVA_ZVK_HEADER_SIZE) {
        log_error("error: Invalid parameters\n");
        return -EINVAL;
    }
    // A foreign header ends the probe before anything is written to the device or changed in the
    // handle.
    if (!orva_zvk2_header_valid(probe))
        return -ENODEV;
    uint8_t response_code = 0;
    int rc = orva_zvk_v2_write_message(dev, CMD_IDENTIFY, nullptr, 0, &response_code, PROBE_POLLING_DELAY_MS);
    if (rc < 0) {
        log_error("error: Fail to get identification info from device\n");
        return rc;
    }
    // The answer to the identify command carries the identification record; buf.in still holds
    // it. Parse it so that the probe leaves mode, build id and chunk sizes set.
    if (dev->payload_length != 0) {
        // parse_idinfo may run an exchange to announce the read size, so it needs the transfer
        // lock.
        pthread_mutex_lock(&dev->rw_mutex);
        rc = orva_zvk_v2_parse_idinfo(dev);
        pthread_mutex_unlock(&dev->rw_mutex);
        if (rc < 0)
            return rc;
    }
    // Installed last, so a failed probe leaves the handle's operations as they were. An identify
    // answer without payload still gets here.
    dev->read_message = orva_zvk_v2_read_message;
    dev->write_message = orva_zvk_v2_write_message;
    return 0;
}

int orva_zvk_v2_write_message(zvk_dev *dev, uint8_t command, const uint8_t *payload, uint32_t length,
                              uint8_t *response_code_out, uint32_t delay_ms) {
    if (dev)
        orva_zvk_debug_line("[log-d] %s: write command: 0x%02x, payload size: %d\n", "orva_zvk_v2_write_message",
                            command, static_cast<int>(length));
    return orva_zvk_execute_command(dev, &V2_FRAMING, command, payload, length, response_code_out, delay_ms);
}

// Asks for the next message with CMD_ZVK2_GET_REPORT and sorts the answer into response or report,
// all under rw_mutex. Returns 0 with status_out still invalid when the device has nothing.
int orva_zvk_v2_read_message(zvk_dev *dev, uint8_t *status_out) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return -EINVAL;
    }
    if (status_out)
        *status_out = ORVA_ZVK_STATUS_INVALID;
    pthread_mutex_lock(&dev->rw_mutex);
    int rc = orva_zvk_v2_execute_cmd_request(dev, CMD_ZVK2_GET_REPORT, nullptr, 0);
    if (rc < 0) {
        log_error("error: Fail to send command CMD_ZVK2_GET_REPORT\n");
        orva_zvk_fail_pending_command(dev);
        pthread_mutex_unlock(&dev->rw_mutex);
        return rc;
    }
    if (dev->payload_length != 0) {
        // Comes before the dispatch because an identify report is later taken from external_buf. A
        // failed copy ends the call without a dispatch.
        if (copy_payload(&dev->external_buf, &dev->buf.in, ORVA_ZVK_HEADER_SIZE, dev->payload_length, TO_EXTERNAL) !=
            0) {
            pthread_mutex_unlock(&dev->rw_mutex);
            return -1;
        }
    } else {
        set_empty(&dev->external_buf);
    }
    if (dev->response_code != ORVA_ZVK2_RESP_NOTHING) {
        if (dev->status_code < ORVA_ZVK_REPORT_MIN) {
            orva_zvk_v2_dispatch_response(dev);
        } else {
            dev->report_code = dev->status_code;
            orva_zvk_v2_dispatch_report(dev);
        }
        if (status_out)
            *status_out = dev->status_code;
    }
    pthread_mutex_unlock(&dev->rw_mutex);
    return 0;
}

void orva_zvk_v2_dispatch_response(zvk_dev *dev) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return;
    }
    if (dev->cmd_status != 1)
        return;
    int32_t status = 0;
    if (dev->payload_length == 0)
        set_empty(&dev->buf.resp);
    else if (copy_payload(&dev->buf.resp, &dev->buf.in, ORVA_ZVK_HEADER_SIZE, dev->payload_length, TO_RESPONSE) != 0)
        status = -1;
    // A response that could not be copied still completes the command, with status -1.
    orva_zvk_complete_command(dev, status);
}

// Expects report_code to be set and, for an identify report, the payload to be in external_buf
// already; read_message does both.
void orva_zvk_v2_dispatch_report(zvk_dev *dev) {
    if (dev->payload_length == 0) {
        set_empty(&dev->buf.report);
        return;
    }
    if (dev->report_code != REPORT_IDENTIFY) {
        copy_payload(&dev->buf.report, &dev->buf.in, ORVA_ZVK_HEADER_SIZE, dev->payload_length, TO_REPORT);
        return;
    }
    // A changed read size is announced with an exchange of its own, which overwrites the message
    // state; the report is what the caller sees, so its state is put back afterwards.
    const uint8_t status_code = dev->status_code;
    const uint8_t response_code = dev->response_code;
    const uint32_t payload_length = dev->payload_length;
    if (orva_zvk_v2_parse_idinfo(dev) < 0)
        return;
    dev->status_code = status_code;
    dev->response_code = response_code;
    dev->payload_length = payload_length;
    // The identify report answers the pending command, and its payload is not copied to buf.report
    // here.
    if (dev->cmd_status == 1) {
        orva_zvk_complete_by_identify_report(dev, "orva_zvk_v2_dispatch_report");
        return;
    }
    // external_buf holds this report's payload; buf.in may hold the read-size answer by now.
    copy_payload(&dev->buf.report, &dev->external_buf, 0, payload_length, TO_REPORT);
}

// Takes chunk sizes, build id and mode from the identification in buf.in. The caller must hold
// rw_mutex, and must expect buf.in and the message state to be replaced when a read size is
// announced.
int orva_zvk_v2_parse_idinfo(zvk_dev *dev) {
    orva_zvk_buffer &in = dev->buf.in;
    orva_zvk_buf_lock(&in);
    // A short record overwrites only the front of id_info; a longer one is cut at
    // ORVA_ZVK_ID_INFO_SIZE.
    const uint32_t n = std::min(dev->payload_length, ORVA_ZVK_ID_INFO_SIZE);
    const uint32_t room = in.buf_size > ORVA_ZVK_HEADER_SIZE ? in.buf_size - ORVA_ZVK_HEADER_SIZE : 0;
    if (n > room) {
        log_error("error: Invalid size. src:%d, dest:%d, num:%d\n", static_cast<int>(room),
                  static_cast<int>(ORVA_ZVK_ID_INFO_SIZE), static_cast<int>(n));
        log_error("error: Fail to copy identification info\n");
        log_error("error: Fail to identify device\n");
        orva_zvk_buf_unlock(&in);
        return -1;
    }
    memcpy(&dev->id_info, in.buf + ORVA_ZVK_HEADER_SIZE, n);
    // A value of 0 is kept and stands for no limit on the write side.
    dev->wr_chunk = std::min<uint32_t>(dev->id_info.max_write_size, ORVA_ZVK_MAX_CHUNK);
    if (dev->wr_chunk == 0)
        orva_zvk_debug_line("[log-d] %s: max_wr_size = %d\n", "orva_zvk_v2_parse_idinfo", 0);
    orva_zvk_info_line("[log-i] %s: ZVK Fw mode: 0x%02x\n", "orva_zvk_v2_parse_idinfo", dev->id_info.mode);
    dev->build_id = dev->id_info.build_id;
    // Released before the exchange below, which locks and refills buf.in.
    orva_zvk_buf_unlock(&in);

    int rc = orva_zvk_v2_set_max_read_size(dev, dev->id_info.max_read_size);
    if (rc < 0) {
        log_error("error: Fail to setup the max reading length\n");
        log_error("error: Fail to identify device\n");
        return rc;
    }
    // Set last: a failed read-size exchange leaves mode unchanged, while wr_chunk and build_id are
    // already new.
    dev->mode = dev->id_info.mode;
    return 0;
}

// Lowers rd_chunk to the device's limit and tells the device the value in use. A zero is logged
// and ignored, and an unchanged size needs no exchange.
int orva_zvk_v2_set_max_read_size(zvk_dev *dev, uint16_t max_read_size) {
    if (max_read_size == 0) {
        log_error("error: Invalid max_read_length: %d\n", 0);
        return 0;
    }
    if (max_read_size == dev->rd_chunk)
        return 0;
    // Can only shrink: from 256, a device limit of 128 gives 128, while 1024 leaves 256. In the
    // second case the exchange takes place again at each identification, since 1024 still differs
    // from 256.
    dev->rd_chunk = std::min<uint32_t>(max_read_size, dev->rd_chunk);
    orva_zvk_debug_line("[log-d] %s: max_rd_size = %d\n", "orva_zvk_v2_set_max_read_size",
                        static_cast<int>(dev->rd_chunk));
    // Low byte first: 300 is sent as 0x2C 0x01.
    const uint8_t payload[2] = {static_cast<uint8_t>(dev->rd_chunk & 0xFF),
                                static_cast<uint8_t>((dev->rd_chunk >> 8) & 0xFF)};
    // rd_chunk is already changed here, so the answer to this command is read under the new limit.
    int rc = orva_zvk_v2_execute_cmd_request(dev, CMD_ZVK2_SET_MAX_READ_LENGTH, payload, sizeof(payload));
    if (rc < 0) {
        log_error("error: Fail to set max_read_length\n");
        return rc;
    }
    return 0;
}
