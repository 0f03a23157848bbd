// Framing version 2 transport: packets with CRCs and sequence bits, the command exchange with
// resends, and the continued read of an announced payload.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "messages.h"
#include "zvk_core.h"

namespace {

// Exchanges packets with the device and leaves the answer in the handle.
// orva_zvk_v2_execute_cmd_request splits a command's payload into parts, sends each with
// orva_zvk_v2_write and reads the answer header with orva_zvk_v2_read. The continued read then
// collects an announced payload in buf.in, and judge_answer decides whether to go on, send again
// or stop. The message state, the sequence count and the packet buffers are shared by these steps
// and rw_mutex is not taken here, so callers must run one exchange at a time.
constexpr uint32_t MAX_RESENDS = 5;
// One request with CMD_ZVK2_ACK and up to six with CMD_ZVK2_RETRY.
constexpr uint32_t MAX_PART_ATTEMPTS = 7;
constexpr useconds_t PAUSE_BEFORE_HEADER_US = 150;
constexpr useconds_t PAUSE_BETWEEN_PACKETS_US = 750;

// Size of a whole packet on the bus. Without a payload there is no packet CRC either, so the
// header travels alone.
uint32_t transfer_size(uint32_t payload_length) {
    return payload_length != 0 ? payload_length + ORVA_ZVK2_PACKET_OVERHEAD : ORVA_ZVK_HEADER_SIZE;
}

// Payload bytes one transfer can carry under a chunk size; 0 means no limit.
uint32_t part_size(uint32_t chunk, uint32_t whole) {
    // A chunk no larger than the overhead has no room for payload; falling back to the whole
    // length also keeps the subtraction from wrapping.
    return chunk > ORVA_ZVK2_PACKET_OVERHEAD ? chunk - ORVA_ZVK2_PACKET_OVERHEAD : whole;
}

uint32_t room_after_header(const orva_zvk_buffer &b) {
    return b.buf_size > ORVA_ZVK_HEADER_SIZE ? b.buf_size - ORVA_ZVK_HEADER_SIZE : 0;
}

int fail_payload_read(zvk_dev *dev, uint8_t code, int rc) {
    log_error("error: Fail to read in payload data, size: %d)\n", static_cast<int>(dev->payload_length));
    log_error("error: Fail to get the response to command 0x%02x\n", code);
    return rc;
}

// Reads one part of n bytes into buf.in at offset, asking again for corrupted arrivals.
int read_part(zvk_dev *dev, uint32_t n, uint32_t offset) {
    for (uint32_t attempt = 1; attempt <= MAX_PART_ATTEMPTS; ++attempt) {
        // The first request acknowledges what came before; later ones ask for the same part again.
        const uint8_t code = attempt == 1 ? CMD_ZVK2_ACK : CMD_ZVK2_RETRY;
        orva_zvk_debug_line("[log-d] %s: Command: 0x%02x\n", "orva_zvk_v2_continued_read", code);
        int rc = orva_zvk_v2_write(dev, code, nullptr, 0, false);
        if (rc < 0) {
            log_error("error: Fail to send CMD_ZVK2_ACK in continued read\n");
            return rc;
        }
        uint8_t *packet = nullptr;
        uint32_t packet_size = 0;
        rc = orva_zvk_v2_read(dev, n, &packet, &packet_size);
        if (rc < 0) {
            log_error("error: Fail to read %d bytes from device\n", static_cast<int>(n));
            return rc;
        }
        // A corrupted packet is not an error in rc, and packet is still null then, so the status
        // must be checked before the copy.
        if (dev->status_code == ORVA_ZVK_STATUS_CORRUPTED) {
            if (attempt < MAX_PART_ATTEMPTS) {
                log_warning("error: Read corrupted, retry %d\n", static_cast<int>(attempt));
                continue;
            }
            log_error("error: Continued read packet corrupted\n");
            return -1;
        }
        orva_zvk_buffer &in = dev->buf.in;
        const uint32_t room = in.buf_size > offset ? in.buf_size - offset : 0;
        // This is what buf.temp can hold, as orva_zvk_v2_read returns the buffer size and not a
        // received count.
        const uint32_t carried = packet_size - ORVA_ZVK_HEADER_SIZE;
        orva_zvk_buf_lock(&dev->buf.temp);
        if (n > room || n > carried) {
            log_error("error: Invalid size. src:%d, dest:%d, num:%d\n", static_cast<int>(carried),
                      static_cast<int>(room), static_cast<int>(n));
            log_error("error: Fail to copy payload to internal buf_in\n");
            orva_zvk_buf_unlock(&dev->buf.temp);
            return -1;
        }
        // The packet's own header and CRC stay behind, so the parts join up without gaps. buf.in
        // is locked by the continued read.
        memcpy(in.buf + offset, packet + ORVA_ZVK_HEADER_SIZE, n);
        orva_zvk_buf_unlock(&dev->buf.temp);
        return 0;
    }
    return -1;
}

// Copies the answer header behind the exchange into buf.in, sized for its payload.
int store_answer_header(zvk_dev *dev, const uint8_t *packet, uint32_t packet_size) {
    orva_zvk_buf_lock(&dev->buf.in);
    int rc = 0;
    if (orva_zvk_buf_alloc(&dev->buf.in, dev->payload_length + ORVA_ZVK_HEADER_SIZE) != 0) {
        log_error("error: Fail to reallocate memory for internal buf.in\n");
        rc = -1;
    } else if (!packet || packet_size < ORVA_ZVK_HEADER_SIZE) {
        log_error("error: Fail to copy data to internal buf_in\n");
        rc = -1;
    } else {
        memcpy(dev->buf.in.buf, packet, ORVA_ZVK_HEADER_SIZE);
    }
    orva_zvk_buf_unlock(&dev->buf.in);
    return rc;
}

// Checks a transfer of a payload against a chunk size and sizes its buffer, which it leaves
// locked on success. Returns 0, -EINVAL (too long) or -1 (no memory).
int prepare_transfer(zvk_dev *dev, orva_zvk_buffer *b, uint32_t size, uint32_t chunk, const char *too_long,
                     const char *no_memory) {
    if (chunk != 0 && static_cast<int32_t>(size) > static_cast<int32_t>(chunk)) {
        log_error(too_long, static_cast<int>(size), static_cast<int>(chunk));
        dev->status_code = ORVA_ZVK_STATUS_INVALID;
        return -EINVAL;
    }
    orva_zvk_buf_lock(b);
    if (orva_zvk_buf_alloc(b, size) != 0) {
        log_error("%s", no_memory);
        orva_zvk_buf_unlock(b);
        return -1;
    }
    return 0;
}

// The value done moves on to the next packet, resend repeats the same one, and finished ends the
// exchange with return value 0.
enum class Verdict { done, resend, finished };

// What the answer to one packet means for the exchange; r is the resend count.
Verdict judge_answer(zvk_dev *dev, uint8_t code, uint32_t &r) {
    const uint8_t status = dev->status_code;
    if (status >= ORVA_ZVK_REPORT_MIN)
        return Verdict::done;
    if (status == ORVA_ZVK_RESP_SUCCESS || status == ORVA_ZVK2_RESP_NOTHING || status == ORVA_ZVK2_RESP_LATER) {
        // The count starts afresh, so the next packet has its own five resends.
        r = 0;
        return Verdict::done;
    }
    if (status == ORVA_ZVK2_RESP_RESEND) {
        if (code == CMD_RESET) {
            log_error("error: Command CMD_RESET corrupted, exit\n");
            // Wait for the identify report that ends a reset.
            dev->response_code = ORVA_ZVK2_RESP_LATER;
            return Verdict::finished;
        }
        // One first sending and five repeats: the sixth request to resend ends the exchange.
        if (r == MAX_RESENDS) {
            log_error("error: Command 0x%02x corrupted\n", code);
            return Verdict::finished;
        }
        r += 1;
        orva_zvk_info_line("[log-i] %s: Command 0x%02x, retry %d\n", "orva_zvk_v2_execute_cmd_request", code,
                           static_cast<int>(r));
        usleep(PAUSE_BETWEEN_PACKETS_US);
        return Verdict::resend;
    }
    log_error("error: Incorrect status code 0x%02x of command 0x%02x\n", status, code);
    return Verdict::finished;
}

}  // namespace

int orva_zvk_v2_write(zvk_dev *dev, uint8_t command, const uint8_t *payload, uint32_t length, bool resend) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return -EINVAL;
    }
    const uint32_t size = transfer_size(length);
    orva_zvk_buffer &out = dev->buf.out;
    int prepared =
        prepare_transfer(dev, &out, size, dev->wr_chunk, "error: Invalid xfer length, len: %d, max_wr_size: %d\n",
                         "error: Fail to allocate memory for internal buf.out\n");
    if (prepared != 0)
        return prepared;
    // Steps back to the count of the previous packet. If seq was 4, that packet went out with bit
    // 0 and left 5; the repeat returns to 4, sends bit 0 again and leaves 5.
    if (resend)
        dev->seq = static_cast<uint8_t>(dev->seq - 1);
    uint8_t *p = out.buf;
    p[0] = command;
    p[1] = static_cast<uint8_t>(length & 0xFF);
    p[2] = static_cast<uint8_t>((length >> 8) & 0xFF);
    // The sequence bit is bit 6, above the header CRC in the same byte: an odd count gives 0x40.
    // The CRC is added only after the bit is in place.
    p[3] = static_cast<uint8_t>((dev->seq & 0x01) << 6);
    p[3] |= orva_zvk2_crc6(p);
    // Advances even if the payload check or the write below fails. The wrap from 255 to 0 keeps
    // the bit alternating.
    dev->seq = static_cast<uint8_t>(dev->seq + 1);

    int rc = 0;
    if (length != 0) {
        if (!payload) {
            log_error("error: Fail to copy payload data\n");
            rc = -1;
        } else if (room_after_header(out) < length) {
            log_error("error: Invalid size. src:%d, dest:%d, num:%d\n", static_cast<int>(length),
                      static_cast<int>(room_after_header(out)), static_cast<int>(length));
            log_error("error: Fail to copy payload data\n");
            rc = -1;
        } else {
            memcpy(p + ORVA_ZVK_HEADER_SIZE, payload, length);
            // Covers header and payload and is stored high byte first, unlike the length: 0x1234
            // becomes 0x12 0x34.
            const uint16_t crc = orva_zvk2_crc16(p, ORVA_ZVK_HEADER_SIZE + length);
            p[ORVA_ZVK_HEADER_SIZE + length] = static_cast<uint8_t>(crc >> 8);
            p[ORVA_ZVK_HEADER_SIZE + length + 1] = static_cast<uint8_t>(crc & 0xFF);
        }
    }
    if (rc == 0) {
        hw_if *hw = dev->hw_if;
        if (!hw->ops_write) {
            log_error("error: Invalid hw ops_write function\n");
            log_error("error: Fail to write to device\n");
            rc = -ENODEV;
        } else {
            rc = hw->ops_write(hw, p, size);
            if (rc < 0)
                log_error("error: Fail to write to device\n");
        }
    }
    orva_zvk_buf_unlock(&out);
    return rc;
}

// length is the number of payload bytes expected; 0 reads a header alone. A packet that fails a
// CRC still returns a non-negative value, with status_code set to corrupted, and leaves
// payload_length and the output arguments untouched. Callers must therefore look at status_code as
// well as the result.
int orva_zvk_v2_read(zvk_dev *dev, uint32_t length, uint8_t **packet_out, uint32_t *size_out) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return -EINVAL;
    }
    const uint32_t size = transfer_size(length);
    orva_zvk_buffer &temp = dev->buf.temp;
    int prepared =
        prepare_transfer(dev, &temp, size, dev->rd_chunk, "error: Invalid xfer length, len: %d, max_rd_size: %d\n",
                         "error: Fail to allocate memory for internal buf.temp\n");
    if (prepared != 0)
        return prepared;
    hw_if *hw = dev->hw_if;
    int rc;
    const uint8_t *p = temp.buf;
    if (!hw->ops_read) {
        log_error("error: Invalid hw ops_read function\n");
        log_error("error: Fail to read from device\n");
        rc = -ENODEV;
    } else if ((rc = hw->ops_read(hw, temp.buf, size)) < 0) {
        log_error("error: Fail to read from device\n");
    } else if (!orva_zvk2_header_valid(p)) {
        log_error("error: Invalid header crc: 0x%02x\n", p[3] & 0x3F);
        dev->status_code = ORVA_ZVK_STATUS_CORRUPTED;
    } else if (length != 0 && orva_zvk2_crc16(p, size) != 0) {
        log_error("error: Invalid packet crc: %02x %02x\n", p[size - 2], p[size - 1]);
        dev->status_code = ORVA_ZVK_STATUS_CORRUPTED;
    } else {
        dev->status_code = p[0];
        dev->payload_length = static_cast<uint32_t>(p[1] | (p[2] << 8));
        if (dev->status_code != 0)
            orva_zvk_debug_line("[log-d] %s: Status code: 0x%02x, length: %d (%02x %02x %02x %02x)\n",
                                "orva_zvk_v2_read", dev->status_code, static_cast<int>(dev->payload_length), p[0], p[1],
                                p[2], p[3]);
        // The pointer leads into buf.temp, which is unlocked on return, so it is good only until
        // the next read, which may resize the buffer.
        if (packet_out)
            *packet_out = temp.buf;
        if (size_out)
            *size_out = temp.buf_size;
    }
    orva_zvk_buf_unlock(&temp);
    return rc;
}

int orva_zvk_v2_continued_read(zvk_dev *dev, uint8_t code) {
    // Kept in a local because each part's packet overwrites payload_length.
    const uint32_t total = dev->payload_length;
    orva_zvk_buf_lock(&dev->buf.in);
    // The header already in buf.in must survive the resize: the exchange reads status and length
    // from it afterwards.
    if (orva_zvk_buf_realloc(&dev->buf.in, total + ORVA_ZVK_HEADER_SIZE) != 0) {
        log_error("error: Fail to allocate memory for internal buf_in\n");
        orva_zvk_buf_unlock(&dev->buf.in);
        return fail_payload_read(dev, code, -1);
    }
    // For a part size of 200, a payload of 500 arrives as 200, 200 and 100, at 0, 200 and 400
    // behind the header.
    const uint32_t q = part_size(dev->rd_chunk, total);
    uint32_t offset = ORVA_ZVK_HEADER_SIZE;
    uint32_t remaining = total;
    int rc = 0;
    while (remaining != 0) {
        const uint32_t n = std::min(remaining, q);
        rc = read_part(dev, n, offset);
        if (rc < 0)
            break;
        offset += n;
        remaining -= n;
    }
    orva_zvk_buf_unlock(&dev->buf.in);
    return rc < 0 ? fail_payload_read(dev, code, rc) : 0;
}

// Returns 0 once an answer has been judged, even for an unexpected status or after the last
// resend, so the caller has to read response_code. Negative values mean that a transfer or an
// allocation failed.
int orva_zvk_v2_execute_cmd_request(zvk_dev *dev, uint8_t command, const uint8_t *payload, uint32_t length) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return -EINVAL;
    }
    const uint32_t p = part_size(dev->wr_chunk, length);
    // Rounds up: 500 bytes in parts of 200 give (500 + 199) / 200 = 3. An empty payload still
    // needs one packet, and is tested before the division because p may then be 0.
    const uint32_t packets = (length == 0 || p >= length) ? 1 : (length + p - 1) / p;
    uint32_t r = 0;
    uint32_t offset = 0;
    for (uint32_t k = 0; k < packets; ++k) {
        const uint8_t code = k == 0 ? command : CMD_CONTINUE_WRITE;
        const uint32_t n = std::min(length - offset, p);
        // Only a repeat of this same packet carries the previous sequence bit again.
        bool resend = false;
        Verdict verdict;
        orva_zvk_debug_line("[log-d] %s: Command: 0x%02x\n", "orva_zvk_v2_execute_cmd_request", code);
        do {
            int rc = orva_zvk_v2_write(dev, code, payload ? payload + offset : nullptr, n, resend);
            if (rc < 0) {
                log_error("error: Fail to write Command 0x%02x to device\n", code);
                return rc;
            }
            usleep(PAUSE_BEFORE_HEADER_US);
            uint8_t *packet = nullptr;
            uint32_t packet_size = 0;
            rc = orva_zvk_v2_read(dev, 0, &packet, &packet_size);
            if (rc < 0) {
                log_error("error: Fail to read message header from device\n");
                log_error("error: Fail to get the response to command 0x%02x\n", code);
                return rc;
            }
            // After a corrupted header, payload_length is that of an earlier packet and packet is
            // null, so neither may be used.
            if (dev->status_code != ORVA_ZVK_STATUS_CORRUPTED) {
                if (store_answer_header(dev, packet, packet_size) != 0) {
                    log_error("error: Fail to get the response to command 0x%02x\n", code);
                    return -1;
                }
                if (dev->payload_length != 0) {
                    rc = orva_zvk_v2_continued_read(dev, code);
                    if (rc < 0)
                        return rc;
                    // The packets of the parts have replaced status_code and payload_length; the
                    // answer's own values come back from its stored header.
                    const uint8_t *h = dev->buf.in.buf;
                    dev->status_code = h[0];
                    dev->payload_length = static_cast<uint32_t>(h[1] | (h[2] << 8));
                }
            }
            // Must precede judge_answer, which may overwrite response_code for a reset.
            dev->response_code = dev->status_code;
            orva_zvk_debug_line("[log-d] %s: Response code: 0x%x\n", "orva_zvk_v2_execute_cmd_request",
                                dev->response_code);
            verdict = judge_answer(dev, code, r);
            resend = true;
        } while (verdict == Verdict::resend);
        if (verdict == Verdict::finished)
            return 0;
        if (packets > 1)
            usleep(PAUSE_BETWEEN_PACKETS_US);
        // Reached only when the packet is done, so repeats use the same offset.
        offset += n;
    }
    return 0;
}
