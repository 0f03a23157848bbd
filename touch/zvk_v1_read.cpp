// Framing version 1: raw reads with marker retry, continued reads and the read of one message.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "messages.h"
#include "zvk_v1.h"

namespace {

// Receives one device message at a time and routes it to whoever needs it.
// orva_zvk_v1_read_message holds rw_mutex throughout: it reads the header into buf.in, takes
// status and length from it, lets the continued read fetch the payload behind the header and then
// copies that payload to external_buf. The status then picks the dispatcher: reports go to
// buf.report, answers to buf.resp if a command is pending. status_code and payload_length in the
// handle link these steps, so they must be set before a dispatcher runs.
constexpr int kMarkerAttempts = 10;
// The pause follows every failed attempt, the last one included, so ten reads without a marker
// sleep 10 x 7500 us = 75 ms in total.
constexpr uint32_t kMarkerPauseUs = 7500;
constexpr uint32_t kContinuedHeader = 2;  // marker and status 0x03 in front of each part

// Payload bytes of buf.in after its header; 0 when it has none.
uint32_t payload_room(const orva_zvk_buffer *in) {
    return in->buf && in->buf_size > ORVA_ZVK_HEADER_SIZE ? in->buf_size - ORVA_ZVK_HEADER_SIZE : 0;
}

// Copies the payload of the message in buf.in into a report or response buffer; false when it
// could not be stored. Lock order: the destination before buf.in.
bool store_payload(struct zvk_dev *dev, orva_zvk_buffer *dst, const char *alloc_msg, const char *copy_msg) {
    const uint32_t len = dev->payload_length;
    bool stored = false;
    orva_zvk_buf_lock(dst);
    if (orva_zvk_buf_alloc(dst, len) < 0) {
        log_error("%s", alloc_msg);
    } else {
        orva_zvk_buffer *in = &dev->buf.in;
        orva_zvk_buf_lock(in);
        const uint32_t room = payload_room(in);
        if (len > dst->buf_size || len > room) {
            log_error("error: Invalid size. src:%d, dest:%d, num:%d\n", (int)room, (int)dst->buf_size, (int)len);
            log_error("%s", copy_msg);
        } else {
            memcpy(dst->buf, in->buf + ORVA_ZVK_HEADER_SIZE, len);
            dst->data_length = len;
            stored = true;
        }
        orva_zvk_buf_unlock(in);
    }
    orva_zvk_buf_unlock(dst);
    return stored;
}

// Runs for each message that was read in full, before the dispatch. A failure is only logged and
// does not stop the dispatch; external_buf is locked before buf.in, as in store_payload.
void copy_to_external(struct zvk_dev *dev) {
    const uint32_t len = dev->payload_length;
    orva_zvk_buffer *ext = &dev->external_buf;
    orva_zvk_buf_lock(ext);
    // Emptied first, so a failed allocation or copy leaves an empty buffer and not the length of
    // the message before.
    ext->data_length = 0;
    if (len != 0) {
        if (orva_zvk_buf_alloc(ext, len) < 0) {
            log_error("error: Fail to allocate memory, external_buf invalid\n");
        } else {
            orva_zvk_buffer *in = &dev->buf.in;
            orva_zvk_buf_lock(in);
            const uint32_t room = payload_room(in);
            if (len > room) {
                log_error("error: Invalid size. src:%d, dest:%d, num:%d\n", (int)room, (int)len, (int)len);
                log_error("error: Fail to copy data to external buffer\n");
            } else {
                memcpy(ext->buf, in->buf + ORVA_ZVK_HEADER_SIZE, len);
                ext->data_length = len;
            }
            orva_zvk_buf_unlock(in);
        }
    }
    orva_zvk_buf_unlock(ext);
}

void dispatch_report(struct zvk_dev *dev) {
    dev->report_code = dev->status_code;
    // An empty report only clears buf.report. This comes before the identify check, so an identify
    // report without payload is not parsed and completes no command.
    if (dev->payload_length == 0) {
        orva_zvk_buf_lock(&dev->buf.report);
        dev->buf.report.data_length = 0;
        orva_zvk_buf_unlock(&dev->buf.report);
        return;
    }
    if (dev->status_code == REPORT_IDENTIFY) {
        orva_zvk_buffer *in = &dev->buf.in;
        orva_zvk_buf_lock(in);
        const uint32_t room = payload_room(in);
        // The parser gets the bytes available and the announced length separately. buf.in stays
        // locked during the call because the pointer leads into it.
        int rc =
            orva_zvk_v1_parse_idinfo(dev, room ? in->buf + ORVA_ZVK_HEADER_SIZE : nullptr, room, dev->payload_length);
        orva_zvk_buf_unlock(in);
        if (rc < 0) {
            log_error("error: Fail to identify device\n");
            return;
        }
        // With a command pending, the identify report serves as its answer, and its payload is not
        // copied to buf.report.
        if (dev->cmd_status == 1) {
            orva_zvk_complete_by_identify_report(dev, "orva_zvk_v1_dispatch_report");
            return;
        }
    }
    // The result is not passed on: read_message still returns 0 and the report's status if the
    // payload could not be stored.
    store_payload(dev, &dev->buf.report, "error: Fail to allocate memory for internal buf.report\n",
                  "error: Fail to copy payload to buf_report\n");
}

void dispatch_response(struct zvk_dev *dev) {
    dev->response_code = ORVA_ZVK_RESP_SUCCESS;
    if (dev->cmd_status != 1)
        return;  // nobody waits for this answer
    bool stored = true;
    if (dev->payload_length == 0) {
        orva_zvk_buf_lock(&dev->buf.resp);
        dev->buf.resp.data_length = 0;
        orva_zvk_buf_unlock(&dev->buf.resp);
    } else {
        stored = store_payload(dev, &dev->buf.resp, "error: Fail to allocate memory for internal buf.resp\n",
                               "error: Fail to copy payload to internal resp_buf\n");
    }
    // An answer that could not be stored leaves the command busy: the waiter goes on waiting.
    orva_zvk_complete_command(dev, stored ? 0 : 1);
}

// Ends a failed read: the pending command fails, the transfer lock is released.
int fail_read(struct zvk_dev *dev, int rc) {
    // The caller must hold rw_mutex and must return right after this call, since the lock is given
    // up here.
    orva_zvk_fail_pending_command(dev);
    pthread_mutex_unlock(&dev->rw_mutex);
    return rc;
}

}  // namespace

// Repeats a read of the full length until its first byte is the marker. Returns the non-negative
// result of ops_read on success, 0 for a zero length, and -EIO after ten reads without a marker.
// The bytes behind the marker are for the caller to check.
int orva_zvk_v1_read(struct zvk_dev *dev, uint32_t length, uint8_t *buf, uint32_t buf_size) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return -EINVAL;
    }
    if (length == 0)
        return 0;
    if (!buf || length > buf_size) {
        log_error("error: Invalid read length, len: %d, buf_size: %d\n", (int)length, (int)(buf ? buf_size : 0));
        return -EINVAL;
    }
    if (dev->rd_chunk != 0 && length > dev->rd_chunk) {
        log_error("error: Invalid read length, len: %d, max_rd_size: %d\n", (int)length, (int)dev->rd_chunk);
        return -EINVAL;
    }
    struct hw_if *hw = dev->hw_if;
    for (int attempt = 0; attempt < kMarkerAttempts; ++attempt) {
        if (!hw || !hw->ops_read) {
            log_error("error: Invalid hw ops_read function\n");
            log_error("error: Fail to read %d bytes to device\n", (int)length);
            return -ENODEV;
        }
        int rc = hw->ops_read(hw, buf, length);
        // A transport error ends the loop at once; only a wrong first byte is retried.
        if (rc < 0) {
            log_error("error: Fail to read %d bytes to device\n", (int)length);
            return rc;
        }
        if (buf[0] == ORVA_ZVK1_MARKER)
            return rc;
        log_error("error: Incorrect header marker, 0x%02x (retry:%d)\n", buf[0], attempt);
        usleep(kMarkerPauseUs);
    }
    return -EIO;
}

// Fetches the last remaining bytes of the payload into buf.in, part by part. Each part arrives in
// buf.temp behind its own marker and status, which are stripped. buf.in stays locked across all
// the device reads.
int orva_zvk_v1_continued_read(struct zvk_dev *dev, uint32_t remaining) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return -EINVAL;
    }
    if (remaining == 0 || dev->payload_length == 0)
        return 0;
    // The destination offset is counted back from the header's length, so more cannot be asked.
    if (remaining >= 0xFFFF || remaining > dev->payload_length) {
        // An announced length of 0xFFFF also ends here, so 65534 is the largest payload accepted.
        log_error("error: Invalid length to read\n");
        return -EINVAL;
    }
    orva_zvk_buffer *in = &dev->buf.in;
    orva_zvk_buffer *temp = &dev->buf.temp;
    orva_zvk_buf_lock(in);
    // Room for header, payload and end marker, with one byte to spare.
    if (orva_zvk_buf_realloc(in, dev->payload_length + ORVA_ZVK_HEADER_SIZE + 2) < 0) {
        log_error("error: Fail to allocate memory for internal buf_in\n");
        orva_zvk_buf_unlock(in);
        return -1;
    }
    uint32_t left = remaining + 1;  // the payload bytes and the end marker
    // With rd_chunk 64, chunk is 62; a payload of 130 gives left = 131 and parts of 62, 62 and 7,
    // the last being 6 payload bytes and the end marker. With rd_chunk 0 everything comes in one
    // part.
    const uint32_t chunk = dev->rd_chunk > kContinuedHeader ? dev->rd_chunk - kContinuedHeader : left;
    const uint32_t packets = (left + chunk - 1) / chunk;
    uint32_t dest = dev->payload_length - remaining + ORVA_ZVK_HEADER_SIZE;
    int rc = 0;

    orva_zvk_buf_lock(temp);
    for (uint32_t i = 0; left > 0; ++i) {
        const uint32_t k = left < chunk ? left : chunk;
        // Happens when the payload fills its parts exactly: 124 bytes in parts of 62 leave just
        // the end marker, which is written here without a read.
        if (left == 1) {
            in->buf[dest] = ORVA_ZVK1_END_MARKER;  // only the end marker is left: nothing to read
        } else {
            if (orva_zvk_buf_alloc(temp, k + kContinuedHeader) < 0) {
                log_error("error: Fail to allocate memory for internal buf.temp\n");
                rc = -1;
                break;
            }
            rc = orva_zvk_v1_read(dev, k + kContinuedHeader, temp->buf, temp->buf_size);
            if (rc < 0) {
                log_error("error: Fail to read %d bytes from device\n", (int)(k + kContinuedHeader));
                break;
            }
            // Any other status means that this is not a continuation, so its bytes must not be
            // joined to the payload.
            if (temp->buf[1] != ORVA_ZVK1_STATUS_CONTINUED) {
                log_error("error: Incorrect status code 0x%02x at %d out of %d\n", temp->buf[1], (int)i, (int)packets);
                rc = -EIO;
                break;
            }
            if (!in->buf || in->buf_size - dest < k) {
                if (in->buf)
                    log_error("error: Invalid size. src:%d, dest:%d, num:%d\n", (int)(temp->buf_size - 2),
                              (int)(in->buf_size - dest), (int)k);
                log_error("error: Fail to copy payload\n");
                rc = -1;
                break;
            }
            memcpy(in->buf + dest, temp->buf + kContinuedHeader, k);
        }
        dest += k;
        left -= k;
    }
    orva_zvk_buf_unlock(temp);
    orva_zvk_buf_unlock(in);
    return rc < 0 ? rc : 0;
}

// A return value of 0 does not imply a message: when the device sends status 0 the result is 0
// too, and status_out keeps its preset 0xFF.
int orva_zvk_v1_read_message(struct zvk_dev *dev, uint8_t *status_out) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return -EINVAL;
    }
    if (status_out)
        *status_out = 0xFF;
    pthread_mutex_lock(&dev->rw_mutex);

    orva_zvk_buffer *in = &dev->buf.in;
    orva_zvk_buf_lock(in);
    if (!in->buf || in->buf_size < ORVA_ZVK_HEADER_SIZE) {
        if (orva_zvk_buf_alloc(in, ORVA_ZVK_HEADER_SIZE) < 0) {
            log_error("error: Fail to allocate memory for buf_in\n");
            orva_zvk_buf_unlock(in);
            // Overwrites the state of the previous message, so that it cannot be taken for the
            // result of this read.
            dev->status_code = ORVA_ZVK_STATUS_INVALID;
            dev->payload_length = 0;
            return fail_read(dev, -1);
        }
    }
    int rc = orva_zvk_v1_read(dev, ORVA_ZVK_HEADER_SIZE, in->buf, in->buf_size);
    if (rc < 0) {
        log_error("error: Fail to read message header from device\n");
        orva_zvk_buf_unlock(in);
        dev->status_code = ORVA_ZVK_STATUS_INVALID;
        dev->payload_length = 0;
        return fail_read(dev, rc);
    }
    dev->status_code = in->buf[1];
    // Low byte first: 0x2C 0x01 is 0x012C, a length of 300.
    dev->payload_length = (uint32_t)in->buf[2] | ((uint32_t)in->buf[3] << 8);
    if (dev->status_code != 0)
        orva_zvk_debug_line("[log-d] %s: Status code: 0x%02x, length: %d (%02x %02x %02x %02x)\n",
                            "orva_zvk_v1_read_message", dev->status_code, (int)dev->payload_length, in->buf[0],
                            in->buf[1], in->buf[2], in->buf[3]);
    // Released here because the continued read locks buf.in itself.
    orva_zvk_buf_unlock(in);

    if (dev->payload_length != 0) {
        rc = orva_zvk_v1_continued_read(dev, dev->payload_length);
        if (rc < 0) {
            log_error("error: Fail to do continued read\n");
            return fail_read(dev, rc);
        }
        orva_zvk_buf_lock(in);
        // The header is written again from the parsed fields, through in->buf as it stands after
        // the resize, so buf.in holds one complete message.
        in->buf[0] = ORVA_ZVK1_MARKER;
        in->buf[1] = dev->status_code;
        in->buf[2] = (uint8_t)(dev->payload_length & 0xFF);
        in->buf[3] = (uint8_t)(dev->payload_length >> 8);
        orva_zvk_buf_unlock(in);
    }
    copy_to_external(dev);

    const uint8_t code = dev->status_code;
    if (code == 0x00) {
        pthread_mutex_unlock(&dev->rw_mutex);
        return 0;
    }
    if (code >= ORVA_ZVK_REPORT_MIN && code != 0xFF) {
        dispatch_report(dev);
    } else if (code == ORVA_ZVK_RESP_SUCCESS) {
        dispatch_response(dev);
    } else {
        if (code == ORVA_ZVK1_STATUS_CONTINUED)
            log_error("error: Out-of-sync continued read\n");
        else
            log_error("error: Incorrect Status code, 0x%02x\n", code);
        return fail_read(dev, -EIO);
    }
    if (status_out)
        *status_out = dev->status_code;
    pthread_mutex_unlock(&dev->rw_mutex);
    return 0;
}
