// Runs the protocol core against the framing version 2 controller model through an interface
// whose transfers go straight to the model.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hw_interface.h"
#include "messages.h"
#include "messages_capture.h"
#include "zvk_core.h"
#include "zvk_sim/command_handler.h"
#include "zvk_sim/v2_controller.h"

// Lets tests exchange messages with a simulated version 2 controller in memory, with no device
// node. EchoFirmware decides the answers, V2Controller does the framing, and V2CoreTest points the
// interface's read and write operations at the model before allocating the device. Tests then call
// probe() and run commands through the full message layer with command(), or the bare exchange
// with exchange(). TearDown() fails a test if the model recorded a protocol violation.
constexpr uint8_t kCmdEcho = 0x30;  // answers with its own payload

// Identify, reset (ended by the identify report), echo; everything else answered empty.
class EchoFirmware : public zvk_sim::CommandHandler {
public:
    // Turned into bytes each time it is sent, so a test can change it between commands.
    id_info id{};
    std::vector<std::vector<uint8_t>> payloads;  // of every command, in order

    EchoFirmware() {
        id.version = 1;
        id.mode = MODE_APPLICATION_FIRMWARE;
        // Copies the 12 characters without a terminator; id{} has already zeroed the rest of the
        // field.
        std::memcpy(id.part_number, "ZV-4410-TEST", 12);
        id.build_id = 0x01020304;
        id.max_write_size = 2048;
        id.max_read_size = 2048;
    }

    // Sends the struct's memory as it is, so the record has the host's layout and byte order.
    std::vector<uint8_t> id_bytes() const {
        const auto *p = reinterpret_cast<const uint8_t *>(&id);
        return std::vector<uint8_t>(p, p + sizeof(id));
    }

    std::optional<zvk_sim::Answer> handle(uint8_t command, const std::vector<uint8_t> &payload) override {
        // Recorded before the switch, so a reset counts too although it gets no direct answer.
        payloads.push_back(payload);
        switch (command) {
        case CMD_IDENTIFY:
            return zvk_sim::Answer{ORVA_ZVK_RESP_SUCCESS, id_bytes()};
        case CMD_RESET:
            queue_report(REPORT_IDENTIFY, id_bytes());
            return std::nullopt;
        case kCmdEcho:
            return zvk_sim::Answer{ORVA_ZVK_RESP_SUCCESS, payload};
        default:
            return zvk_sim::Answer{ORVA_ZVK_RESP_SUCCESS, {}};
        }
    }
};

class V2CoreTest : public ::testing::Test {
protected:
    // The operations are plain function pointers without captures, so they reach the model through
    // this static; one fixture can be active at a time.
    static inline zvk_sim::V2Controller *active = nullptr;

    static int model_read(hw_if *, uint8_t *buf, uint32_t len) { return active->raw_read(buf, len); }
    static int model_write(hw_if *, const uint8_t *buf, uint32_t len) { return active->raw_write(buf, len); }

    void SetUp() override {
        // A global, reset here and in TearDown() so that one test's setting doesn't reach the
        // next.
        debug_level = 0;
        model = std::make_unique<zvk_sim::V2Controller>(firmware);
        active = model.get();
        hw.rd_chunk_size = ORVA_ZVK_MAX_CHUNK;
        hw.wr_chunk_size = ORVA_ZVK_MAX_CHUNK;
        hw.ops_read = model_read;
        hw.ops_write = model_write;
        // Comes last because the device is given the address of hw, whose chunk sizes and
        // operations are filled in by now.
        ASSERT_EQ(orva_zvk_allocate_device(&dev, &hw, 10), 0);
    }

    void TearDown() override {
        debug_level = 0;
        // Done while active still points to the model, and before the violations are checked, so
        // transfers during removal are covered as well.
        orva_zvk_remove_device(dev);
        EXPECT_TRUE(model->violations().empty()) << ::testing::PrintToString(model->violations());
        active = nullptr;
    }

    // The detection byte, the 4 probe bytes, then the version 2 probe.
    int probe() {
        // Both transfers bypass dev and use the interface directly; the 4 bytes read are what the
        // version 2 probe judges.
        const uint8_t magic = ORVA_ZVK_DETECTION_BYTE;
        EXPECT_EQ(hw.ops_write(&hw, &magic, 1), 1);
        uint8_t bytes[4] = {};
        EXPECT_EQ(hw.ops_read(&hw, bytes, 4), 4);
        return orva_zvk_v2_detect(dev, bytes, 4);
    }

    int command(uint8_t code, const std::vector<uint8_t> &payload = {}, uint8_t *response_code = nullptr) {
        return dev->write_message(dev, code, payload.empty() ? nullptr : payload.data(),
                                  static_cast<uint32_t>(payload.size()), response_code, dev->polling_delay_ms);
    }

    // The exchange alone, as the message layer runs it.
    int exchange(uint8_t code, const std::vector<uint8_t> &payload = {}) {
        // The exchange is called here without the message layer, so the lock has to be taken by
        // hand; rc is kept so that it is released before returning.
        pthread_mutex_lock(&dev->rw_mutex);
        int rc = orva_zvk_v2_execute_cmd_request(dev, code, payload.empty() ? nullptr : payload.data(),
                                                 static_cast<uint32_t>(payload.size()));
        pthread_mutex_unlock(&dev->rw_mutex);
        return rc;
    }

    std::vector<uint8_t> resp() const {
        return std::vector<uint8_t>(dev->buf.resp.buf, dev->buf.resp.buf + dev->buf.resp.data_length);
    }

    // Host packets with this first byte.
    size_t packets_of(uint8_t code) const {
        // The size check skips the one-byte detection packet and keeps p[0] from being read in an
        // empty one.
        size_t n = 0;
        for (const auto &p : model->host_packets())
            if (p.size() >= 4 && p[0] == code)
                ++n;
        return n;
    }

    // Starts 3, 10, 17 and wraps at index 37, where 262 becomes 6; it repeats after 256 bytes, so
    // misplaced parts show up.
    static std::vector<uint8_t> pattern(size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<uint8_t>(i * 7 + 3);
        return v;
    }

    // Declared before model, so it is destroyed after it.
    EchoFirmware firmware;
    std::unique_ptr<zvk_sim::V2Controller> model;
    hw_if hw{};
    zvk_dev *dev = nullptr;
};
