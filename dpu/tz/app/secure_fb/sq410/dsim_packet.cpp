// DSI packet transfer through the DSIM command FIFOs, completed by polling its interrupt source.
#include "sq410/dsim_packet.h"

#include <trusty/time.h>

#include "secure_dpu_drv_log.h"
#include "sq410/reg_io.h"

namespace {

constexpr uint32_t DSIM_INTSRC = 0x50;
constexpr uint32_t DSIM_PKTHDR = 0x58;
constexpr uint32_t DSIM_PAYLOAD = 0x5C;
constexpr uint32_t DSIM_RXFIFO = 0x60;
constexpr uint32_t DSIM_FIFOSTAT = 0x68;

constexpr uint32_t INT_PACKET_SENT = 1u << 28;
constexpr uint32_t INT_RX_DATA_DONE = 1u << 18;
constexpr uint32_t RX_FIFO_EMPTY = 1u << 12;
// Bits 25 to 31 of the header word survive every packet; bits 0 to 24 are rebuilt each time.
constexpr uint32_t HDR_KEPT_BITS = 0xFE000000;
constexpr uint32_t HDR_READ_REQUEST = 1u << 24;

constexpr int PACKET_POLLS = 50;
// One millisecond between reads, so 50 polls give a packet at least about 50 ms before it is
// reported as timed out.
constexpr uint64_t PACKET_POLL_NS = 1000000;
constexpr int RX_DRAIN_READS = 64;
constexpr uint32_t MAX_LONG_PACKET = 0xFFFF;

// Linux errno numbers, returned negated to the callers.
constexpr int E_NO_DEVICE = 19;
constexpr int E_INVALID = 22;
constexpr int E_BUSY = 16;
constexpr int E_TIMEOUT = 110;

enum class packet_class { unsupported, short_packet, read_request, long_packet };

// The class decides how the data argument is understood: as the packet's parameter bytes for short
// packets and read requests, as a buffer address for long packets.
packet_class classify(uint32_t data_type) {
    switch (data_type) {
    case 0x02:
    case 0x03:
    case 0x05:
    case 0x07:
    case 0x12:
    case 0x13:
    case 0x15:
    case 0x22:
    case 0x23:
    case 0x32:
    case 0x37:
        return packet_class::short_packet;
    case 0x04:
    case 0x06:
    case 0x14:
    case 0x24:
        return packet_class::read_request;
    case 0x0A:
    case 0x29:
    case 0x39:
        return packet_class::long_packet;
    default:
        return packet_class::unsupported;
    }
}

// The DSIM block of an initialised context; null when there is none to touch.
volatile uint8_t *link_regs(const tui_dsim_ctx *ctx, const char *tag) {
    if (!ctx->initialized) {
        return nullptr;
    }
    return tui_dsim_regs(DSIM_REGS_DSI, ctx->id, tag);
}

// Packs bytes with the lowest address in the lowest bits and fills the last word with zeros: 11 22
// 33 44 55 (hex) is written as 0x44332211 and 0x00000055. A length of zero writes nothing.
void write_payload(volatile uint8_t *dsi, const uint8_t *data, uint32_t len) {
    for (uint32_t i = 0; i < len; i += 4) {
        uint32_t word = 0;
        for (uint32_t j = 0; j < 4 && i + j < len; j++) {
            word |= static_cast<uint32_t>(data[i + j]) << (8 * j);
        }
        reg_write(dsi, DSIM_PAYLOAD, word);
    }
}

// Polls for one interrupt bit; *last holds the last word read.
bool wait_interrupt(volatile uint8_t *dsi, uint32_t bit, uint32_t *last) {
    for (int i = 0; i < PACKET_POLLS; i++) {
        *last = reg_read(dsi, DSIM_INTSRC);
        if (*last & bit) {
            return true;
        }
        trusty_nanosleep(0, 0, PACKET_POLL_NS);
    }
    return false;
}

// Drops what is left in the receive FIFO; false when it never reported empty.
bool drain_rx_fifo(volatile uint8_t *dsi) {
    for (int i = 0; i < RX_DRAIN_READS; i++) {
        // The value is dropped on purpose, as reading is what removes the word. One word is read
        // before the empty flag is looked at, and 64 reads are the limit.
        reg_read(dsi, DSIM_RXFIFO);
        if (reg_read(dsi, DSIM_FIFOSTAT) & RX_FIFO_EMPTY) {
            return true;
        }
    }
    return false;
}

// The response's length comes from the panel: the buffer takes at most count bytes, the rest
// of the response is still read out of the FIFO.
int read_long_response(volatile uint8_t *dsi, uint32_t word, uint32_t count, uint8_t *buffer) {
    // The length is in bits 8 to 23: the word 0x00000A1C has type 0x1C and 10 bytes, which takes
    // three FIFO reads.
    uint32_t n = (word >> 8) & 0xFFFF;
    tui_log_debug("Long Packet was received from LCD module.\n");
    tui_log_debug("rx fifo : %8x, response : %x, rx_size : %d\n", word, word & 0xFF, n);
    uint32_t stored = n < count ? n : count;
    for (uint32_t i = 0; i < n; i += 4) {
        uint32_t data = reg_read(dsi, DSIM_RXFIFO);
        // The outer loop follows the panel's length and this one the buffer's, so with room for 4
        // of those 10 bytes the other two words are still removed but not stored.
        for (uint32_t j = 0; j < 4 && i + j < stored; j++) {
            buffer[i + j] = static_cast<uint8_t>(data >> (8 * j));
        }
    }
    return static_cast<int>(stored);
}

// Takes the first FIFO word as the response header. The result is the number of bytes stored for a
// long response, 0 for a short one even though bytes were copied, and negative on error.
// error_report tells the caller that the panel sent an error report, which alone does not make the
// result negative.
int decode_response(const tui_dsim_ctx *ctx, volatile uint8_t *dsi, uint32_t count, uint8_t *buffer,
                    bool *error_report) {
    uint32_t word = reg_read(dsi, DSIM_RXFIFO);
    switch (word & 0xFF) {
    case 0x02: {
        *error_report = true;
        int rc = tui_dsim_reg_rx_err_handler(ctx->id, word);
        if (rc < 0) {
            tui_log_error("__dsim_dump\n");
        }
        return rc;
    }
    case 0x08:
        tui_log_debug("EoTp was received from LCD module.\n");
        return 0;
    case 0x11:
    case 0x12:
    case 0x21:
    case 0x22:
        tui_log_debug("Short Packet was received from LCD module.\n");
        // A short response carries three bytes after its data type.
        for (uint32_t j = 0; j < count && j < 3; j++) {
            // The data type is in the low byte, so the data starts at bit 8: 0x0000AB21 puts 0xAB
            // in buffer[0].
            buffer[j] = static_cast<uint8_t>(word >> (8 * (j + 1)));
        }
        return 0;
    case 0x1A:
    case 0x1C:
        return read_long_response(dsi, word, count, buffer);
    default:
        tui_log_error("Packet format is invaild.\n");
        return -E_INVALID;
    }
}

}  // namespace

// Sends one packet and waits until it has gone out. For long packets data is the address of len
// readable bytes; for the other classes data and len are placed in the header themselves. Returns
// 0 or a negative error number.
int tui_dsim_write_data(struct tui_dsim_ctx *ctx, uint32_t data_type, uint64_t data, uint32_t len) {
    volatile uint8_t *dsi = link_regs(ctx, "tui_dsim_write_data");
    if (dsi == nullptr) {
        return -E_NO_DEVICE;
    }
    // Clears the packet-sent bit left by an earlier transfer, which would otherwise end the wait
    // below at once.
    reg_write(dsi, DSIM_INTSRC, INT_PACKET_SENT);
    packet_class cls = data_type > 0x39 ? packet_class::unsupported : classify(data_type);
    if (cls == packet_class::unsupported) {
        tui_log_info("data id %x is not supported.\n", data_type);
        return -E_INVALID;
    }
    // For a short packet len acts as the second parameter byte: type 0x15, data 0x51 and len 0xFF
    // give 0x00FF5115. With len 0, data can fill all 16 bits. The long branch builds its own
    // header.
    uint32_t header = static_cast<uint32_t>(data_type | data << 8 | static_cast<uint64_t>(len) << 16);
    uint32_t old = reg_read(dsi, DSIM_PKTHDR);
    switch (cls) {
    case packet_class::short_packet:
        reg_write(dsi, DSIM_PKTHDR, (old & HDR_KEPT_BITS) | (header & 0x1FFFFFF));
        break;
    case packet_class::read_request:
        reg_write(dsi, DSIM_PKTHDR, (old & HDR_KEPT_BITS) | (header & 0xFFFFFF) | HDR_READ_REQUEST);
        break;
    default: {
        const auto *payload = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(data));
        // The header's length field has 16 bits, and a null buffer is accepted only for an empty
        // packet.
        if (len > MAX_LONG_PACKET || (payload == nullptr && len != 0)) {
            return -E_INVALID;
        }
        write_payload(dsi, payload, len);
        // The payload is already queued when the header completes the packet. The length sits
        // above the type, so 5 bytes of type 0x39 give 0x00000539.
        reg_write(dsi, DSIM_PKTHDR, (old & HDR_KEPT_BITS) | data_type | len << 8);
        break;
    }
    }
    uint32_t last = 0;
    if (wait_interrupt(dsi, INT_PACKET_SENT, &last)) {
        // Only packet-sent: a read answer that arrived meanwhile stays pending for the reader.
        reg_write(dsi, DSIM_INTSRC, INT_PACKET_SENT);
        return 0;
    }
    tui_log_error("timeout!! wait for DSIM interrupt (0x%x)\n", last);
    tui_log_error("MIPI DSIM (id=%d) write Timeout! 0x%lX\n", data_type, static_cast<unsigned long>(data));
    return -E_TIMEOUT;
}

// Tells the panel how many bytes it may return, empties the receive FIFO, sends the read request
// and then waits for the answer. The buffer must hold count bytes. The steps share one FIFO and
// one interrupt word, so transfers on the same link must not be interleaved.
int tui_dsim_read_data(struct tui_dsim_ctx *ctx, uint32_t data_type, uint32_t address, uint32_t count,
                       uint8_t *buffer) {
    volatile uint8_t *dsi = link_regs(ctx, "tui_dsim_read_data");
    if (dsi == nullptr) {
        return -E_NO_DEVICE;
    }
    // Cleared before the request, so that an earlier answer cannot pass for this one.
    reg_write(dsi, DSIM_INTSRC, INT_RX_DATA_DONE);
    tui_dsim_write_data(ctx, 0x37, count, 0);
    // Done before the request goes out, because decode_response takes the next word in the FIFO as
    // the header of the new answer.
    bool drained = drain_rx_fifo(dsi);
    tui_dsim_write_data(ctx, data_type, address, 0);

    uint32_t last = 0;
    if (!wait_interrupt(dsi, INT_RX_DATA_DONE, &last)) {
        tui_log_error("timeout!! wait for DSIM interrupt (0x%x)\n", last);
        tui_log_error("MIPI DSIM (id=%d) read Timeout! 0x%X\n", data_type, address);
        return -E_TIMEOUT;
    }
    // Writes back every source seen in the last poll, not just the receive bit.
    reg_write(dsi, DSIM_INTSRC, last);
    bool error_report = false;
    int result = decode_response(ctx, dsi, count, buffer, &error_report);
    // A real error report outranks the FIFO check below. In all other cases an undrained FIFO
    // turns the result into -16, even if bytes were already copied to the buffer.
    if (error_report && result < 0) {
        return result;
    }
    if (!drained) {
        tui_log_error("Check DPHY values about HS clk.\n");
        return -E_BUSY;
    }
    return result;
}

// The bit numbers are positions in the raw FIFO word, whose low byte is the data type, so the
// report begins at bit 8. For 0x00010002 bit 16 is set: the single-bit ECC line is logged and -22
// is returned, although that error was corrected.
int tui_dsim_reg_rx_err_handler(uint32_t id, uint32_t rx_word) {
    static const struct {
        uint32_t bit;
        const char *message;
    } errors[] = {
        {8, "%s(#%d) SoT error!\n"},
        {9, "%s(#%d) SoT sync error!\n"},
        {10, "%s(#%d) EoT error!\n"},
        {11, "%s(#%d) Escape mode entry command error!\n"},
        {12, "%s(#%d) Low-power transmit sync error!\n"},
        {13, "%s(#%d) HS receive timeout error!\n"},
        {14, "%s(#%d) False control error!\n"},
        {16, "%s(#%d) ECC error, single-bit(detect and correct)\n"},
        {17, "%s(#%d) ECC error, multi-bit(detect, not correct)\n"},
        {18, "%s(#%d) Checksum error(long packet only)!\n"},
        {19, "%s(#%d) DSI data type not recognized!\n"},
        {20, "%s(#%d) DSI VC ID invalid!\n"},
        {21, "%s(#%d) Invalid transmission length!\n"},
    };
    const char *tag = "tui_dsim_reg_rx_err_handler";
    // Covers bits 8 to 13 and 16 to 21; with none of them set the report counts as free of errors.
    if ((rx_word & 0x3F3F00) == 0) {
        tui_log_debug("%s(#%d) Non error reporting format (rx_fifo=0x%x)\n", tag, id, rx_word);
        return 0;
    }
    // Several bits can be set at once, and each is logged. The messages serve as format strings,
    // so every entry must take the tag and then the id.
    for (const auto &e : errors) {
        if (rx_word & (1u << e.bit)) {
            tui_log_error(e.message, tag, id);
        }
    }
    tui_log_error("%s(#%d) (rx_fifo=0x%x) Check DPHY values about HS clk.\n", tag, id, rx_word);
    return -E_INVALID;
}
