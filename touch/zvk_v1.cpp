// Framing version 1: probe, identification and the command send step.
#include "zvk_v1.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "messages.h"

namespace {

// Speaks framing version 1: it identifies the controller, splits commands into packets and hands
// the send step to the shared execution frame. The probe either reads an identify report that is
// already waiting or asks for one with a command, then parses the record from buf.in and installs
// the read and write operations. Parsing also sets wr_chunk, which governs how later payloads are
// split. Packets are built in buf.out under its lock.
constexpr uint32_t kFirstPacketHeader = 3;  // command code and 16-bit chunk length
constexpr uint32_t kChunkPauseUs = 750;
// Both probe delays are nonzero, so the frame polls for the answer itself and detection works
// without the attention interrupt.
constexpr uint32_t kIdentifyPollMs = 10;
constexpr uint32_t kResetPollMs = 200;

// Version 1 splits a payload so that no packet is longer than wr_chunk: the first packet carries
// the 3 header bytes, each later one the single continue-write byte.
int v1_send(struct zvk_dev *dev, uint8_t command, const uint8_t *payload, uint32_t length) {
    orva_zvk_debug_line("[log-d] %s: Command: 0x%02x, payload len: %d\n", "orva_zvk_v1_write_message", command,
                        (int)length);

    uint32_t first = length;
    uint32_t later = length;
    // A wr_chunk of 0 means no limit: the whole payload goes out in the first packet.
    if (dev->wr_chunk != 0) {
        if (dev->wr_chunk <= kFirstPacketHeader && length > 0) {
            // No packet could carry a payload byte within the controller's limit.
            log_error("error: Fail to write %d bytes to device\n", (int)length);
            return -EINVAL;
        }
        // With wr_chunk 64 and 150 payload bytes, the first packet carries 61, the second 63 and
        // the last 26, which makes 64, 64 and 27 bytes on the bus.
        first = dev->wr_chunk > kFirstPacketHeader ? dev->wr_chunk - kFirstPacketHeader : 0;
        if (first > length)
            first = length;
        later = dev->wr_chunk - 1;
    }
    const bool several = first < length;

    uint32_t sent = 0;
    uint8_t code = command;
    uint32_t chunk = first;
    // The body runs once even for an empty payload, since such a command still needs its header
    // packet.
    do {
        int rc = orva_zvk_v1_write(dev, code, payload ? payload + sent : nullptr, chunk);
        if (rc < 0) {
            log_error("error: Fail to write %d bytes to device\n", (int)chunk);
            return rc;
        }
        // The pause follows each packet of a split command, the last one included; a command that
        // fits one packet is not delayed.
        if (several)
            usleep(kChunkPauseUs);
        sent += chunk;
        code = CMD_CONTINUE_WRITE;
        chunk = length - sent < later ? length - sent : later;
    } while (sent < length);
    return 0;
}

// The null entry makes the frame wait for completion after each send, as no version 1 answer is
// dispatched with the send itself.
const orva_zvk_framing kV1Framing = {v1_send, orva_zvk_v1_read_message, nullptr};

}  // namespace

// Builds and writes a single packet; splitting is the caller's work. Returns the result of
// ops_write or a negative code.
int orva_zvk_v1_write(struct zvk_dev *dev, uint8_t command, const uint8_t *payload, uint32_t length) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return -EINVAL;
    }
    orva_zvk_buffer *out = &dev->buf.out;
    // Held until the bus write returns, because the hardware operation reads straight from this
    // buffer.
    orva_zvk_buf_lock(out);
    int rc = 0;
    uint32_t size = 0;
    // The length must fit the 16-bit field of the header. Testing it first also keeps length + 3
    // from wrapping around.
    if (length > 0xFFFF || orva_zvk_buf_alloc(out, length + kFirstPacketHeader) < 0) {
        log_error("error: Fail to allocate memory for internal buf.out\n");
        rc = -1;
    } else if (command == CMD_CONTINUE_WRITE) {
        if (!payload) {
            log_error("error: Fail to copy continued write\n");
            rc = -1;
        } else {
            // A continuation has no length field, only the code byte, so its payload starts at
            // offset 1.
            out->buf[0] = CMD_CONTINUE_WRITE;
            memcpy(out->buf + 1, payload, length);
            size = length + 1;
        }
    } else if (!payload && length > 0) {
        log_error("error: Fail to copy payload\n");
        rc = -1;
    } else {
        out->buf[0] = command;
        // Low byte first: a length of 300 is sent as 0x2C, 0x01.
        out->buf[1] = (uint8_t)(length & 0xFF);
        out->buf[2] = (uint8_t)(length >> 8);
        if (length > 0)
            memcpy(out->buf + kFirstPacketHeader, payload, length);
        size = length + kFirstPacketHeader;
    }
    if (rc == 0) {
        struct hw_if *hw = dev->hw_if;
        if (!hw || !hw->ops_write) {
            log_error("error: Invalid hw ops_write function\n");
            rc = -ENODEV;
        } else {
            rc = hw->ops_write(hw, out->buf, size);
        }
        if (rc < 0)
            log_error("error: Fail to write %d bytes to device\n", (int)size);
    }
    orva_zvk_buf_unlock(out);
    return rc;
}

int orva_zvk_v1_write_message(struct zvk_dev *dev, uint8_t command, const uint8_t *payload, uint32_t length,
                              uint8_t *response_code_out, uint32_t delay_ms) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return -EINVAL;
    }
    return orva_zvk_execute_command(dev, &kV1Framing, command, payload, length, response_code_out, delay_ms);
}

// size is the number of bytes readable at data, and length is the payload length announced by the
// controller. Nothing in the handle changes unless the copy is possible.
int orva_zvk_v1_parse_idinfo(struct zvk_dev *dev, const uint8_t *data, uint32_t size, uint32_t length) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return -EINVAL;
    }
    if (!data || length == 0) {
        log_error("error: Invalid given data buffer\n");
        return -EINVAL;
    }
    // A longer payload is cut to the 32 bytes of the record. A shorter one overwrites only its own
    // part, and the remaining fields of id_info keep their earlier contents.
    const uint32_t n = length < ORVA_ZVK_ID_INFO_SIZE ? length : ORVA_ZVK_ID_INFO_SIZE;
    if (n > size) {
        log_error("error: Invalid size. src:%d, dest:%d, num:%d\n", (int)size, (int)ORVA_ZVK_ID_INFO_SIZE, (int)n);
        log_error("error: Fail to copy identification info\n");
        return -1;
    }
    memcpy(&dev->id_info, data, n);

    const uint32_t max_wr = dev->id_info.max_write_size;
    // Replaces the write limit taken from the hardware interface at creation. A maximum of 4096
    // becomes 2048, while 0 stays 0 and turns splitting off in v1_send.
    dev->wr_chunk = max_wr < ORVA_ZVK_MAX_CHUNK ? max_wr : ORVA_ZVK_MAX_CHUNK;
    if (dev->wr_chunk == 0)
        orva_zvk_debug_line("[log-d] %s: max_wr_size = %d\n", "orva_zvk_v1_parse_idinfo", 0);
    orva_zvk_info_line("[log-i] %s: ZVK Fw mode: 0x%02x\n", "orva_zvk_v1_parse_idinfo", dev->id_info.mode);

    dev->build_id = dev->id_info.build_id;
    dev->mode = dev->id_info.mode;
    return 0;
}

int orva_zvk_v1_detect(struct zvk_dev *dev, const uint8_t *probe, uint32_t count) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return -EINVAL;
    }
    if (!probe || count != 4) {
        log_error("error: Invalid parameters\n");
        return -EINVAL;
    }
    if (probe[0] != ORVA_ZVK1_MARKER)
        return -ENODEV;

    int rc;
    if (probe[1] == REPORT_IDENTIFY) {
        // The probe bytes are the header of an identify report waiting to be read.
        dev->payload_length = (uint32_t)probe[2] | ((uint32_t)probe[3] << 8);
        rc = orva_zvk_v1_continued_read(dev, dev->payload_length);
        if (rc < 0) {
            log_error("error: Fail to read in identify info packet\n");
            return rc;
        }
    } else {
        // Reset is the fallback when identification gets no good answer. Either way the parser
        // below relies on the reader having left the record in buf.in and its size in
        // payload_length.
        rc = orva_zvk_v1_write_message(dev, CMD_IDENTIFY, nullptr, 0, nullptr, kIdentifyPollMs);
        if (rc < 0)
            rc = orva_zvk_v1_write_message(dev, CMD_RESET, nullptr, 0, nullptr, kResetPollMs);
        if (rc < 0) {
            log_error("error: Fail to identify the device\n");
            return -ENODEV;
        }
    }

    orva_zvk_buffer *in = &dev->buf.in;
    orva_zvk_buf_lock(in);
    // The payload sits behind the 4 header bytes, so a 36-byte buffer offers 32. Without payload
    // space the parser gets a null pointer and refuses.
    const uint32_t room = in->buf && in->buf_size > ORVA_ZVK_HEADER_SIZE ? in->buf_size - ORVA_ZVK_HEADER_SIZE : 0;
    rc = orva_zvk_v1_parse_idinfo(dev, room ? in->buf + ORVA_ZVK_HEADER_SIZE : nullptr, room, dev->payload_length);
    orva_zvk_buf_unlock(in);
    if (rc < 0) {
        log_error("error: Fail to identify device\n");
        return rc;
    }
    // Installed last, so a probe that fails here does not change the slots; the commands above
    // went through kV1Framing directly.
    dev->read_message = orva_zvk_v1_read_message;
    dev->write_message = orva_zvk_v1_write_message;
    return 0;
}
