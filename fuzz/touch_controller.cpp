// The touch controller's answers, framing 1 and framing 2: the fuzzer plays the controller
// behind the driver node while the tool's bring-up (detection, identification, application
// information) and its production test run against it.
//
// Behind the node sits the simulated controller of the chosen framing; the input decides, read by
// read, what the host gets instead of its answer. Input layout: one set-up byte (bit 0 framing 1,
// bit 1 debug lines, bits 2-3 the controller's profile), then per raw read one control byte:
//   0 the simulated controller's own answer    1 a message of the framing built from the input
//   2 the input's bytes as they are            3 the transfer fails at the driver (-EIO)
// A message built from the input (control 1) has what the framing checks made right: for framing
// 2 a header of {code, length, the top two bits of byte 3} with its CRC-6, or a continued-read part
// of {code, payload} with both CRCs; for framing 1 the markers around {code, length} or the payload.
// Once the input is used up the simulated controller answers alone, so a session always ends.
//
// Whatever the host was answered, once it speaks framing 2 every packet it sends is well built:
// the simulated controller finds no header, length or checksum fault in any of them, and no part
// is read above the read size the host announced.
#include <errno.h>

#include <memory>

#include "fuzz_support.h"
#include "touch/hw_interface.h"
#include "touch/messages.h"
#include "touch/zvk_core.h"
#include "touch_tester/main.h"
#include "touch_tester/test_pid05_ehr.h"
#include "zvk_sim/node.h"
#include "zvk_sim/sim_controller.h"
#include "zvk_sim/v2_controller.h"

namespace {

constexpr char kNode[] = "/dev/zvk0";

class FuzzedController : public zvk_sim::Controller {
public:
    FuzzedController(std::shared_ptr<zvk_sim::Controller> real, int framing, fuzz::Stream &in)
        : real_(std::move(real)), framing_(framing), in_(in) {}

    int raw_write(const uint8_t *data, uint32_t len) override { return real_->raw_write(data, len); }

    int raw_read(uint8_t *data, uint32_t len) override {
        const int real = real_->raw_read(data, len);
        if (in_.empty())
            return real;
        switch (in_.byte() & 3) {
        case 0:
            return real;
        case 1:
            framing_ == 2 ? message_v2(data, len) : message_v1(data, len);
            return 0;
        case 2:
            fill(data, len);
            return 0;
        default:
            return -EIO;
        }
    }

    void hw_reset() override { real_->hw_reset(); }
    void set_irq(bool enabled) override { real_->set_irq(enabled); }
    int get_frame(uint8_t *buf, uint32_t capacity, uint16_t timeout_ms) override {
        return real_->get_frame(buf, capacity, timeout_ms);
    }
    int set_report_types(const uint8_t *table, uint32_t len) override { return real_->set_report_types(table, len); }

private:
    void fill(uint8_t *data, uint32_t len) {
        const std::vector<uint8_t> bytes = in_.bytes(len);
        std::fill(data, data + len, 0);
        std::copy(bytes.begin(), bytes.end(), data);
    }

    void message_v2(uint8_t *data, uint32_t len) {
        if (len == 4) {
            data[0] = in_.byte();
            const uint16_t length = in_.u16();
            data[1] = static_cast<uint8_t>(length);
            data[2] = static_cast<uint8_t>(length >> 8);
            data[3] = static_cast<uint8_t>(in_.byte() & 0xC0);
            data[3] |= zvk_sim::v2_wire::crc6(data);
        } else if (len >= 7) {
            const auto header = zvk_sim::v2_wire::header(in_.byte(), static_cast<uint16_t>(len - 6));
            std::copy(header.begin(), header.end(), data);
            fill(data + 4, len - 6);
            const uint16_t crc = zvk_sim::v2_wire::crc16(data, len - 2);
            data[len - 2] = static_cast<uint8_t>(crc >> 8);
            data[len - 1] = static_cast<uint8_t>(crc);
        } else {
            fill(data, len);
        }
    }

    void message_v1(uint8_t *data, uint32_t len) {
        if (len == 4) {
            data[0] = 0xA5;
            data[1] = in_.byte();
            const uint16_t length = in_.u16();
            data[2] = static_cast<uint8_t>(length);
            data[3] = static_cast<uint8_t>(length >> 8);
        } else if (len > 4) {
            data[0] = 0xA5;
            data[1] = 0x03;
            fill(data + 2, len - 2);
        } else {
            fill(data, len);
        }
    }

    std::shared_ptr<zvk_sim::Controller> real_;
    int framing_;
    fuzz::Stream &in_;
};

zvk_sim::Profile profile(uint8_t setup) {
    zvk_sim::Profile p = zvk_sim::healthy_profile();
    p.framing = (setup & 1) ? 1 : 2;
    switch ((setup >> 2) & 3) {
    case 1:  // a small sensor, no transfer limits
        p.sensor = {4, 6, zvk_sim::smooth_baseline(4, 6)};
        p.max_write_size = 0;
        p.max_read_size = 0;
        break;
    case 2:  // short transfers: long answers come in many parts
        p.max_write_size = 16;
        p.max_read_size = 16;
        break;
    case 3:  // one cell
        p.sensor = {1, 1, zvk_sim::smooth_baseline(1, 1)};
        break;
    default:
        break;
    }
    return p;
}

// Faults of the host's own packets, as the framing 2 model records them; the others follow from
// answers the input changed.
bool host_packet_fault(const std::string &violation) {
    for (const char *fault : {"packet shorter than a header", "bit 7 of header byte 3 set", "header CRC-6 wrong",
                              "bytes announces", "packet CRC-16 wrong", "continued-read request with a payload",
                              "part read above the max read length", "sooner than"}) {
        if (violation.find(fault) != std::string::npos)
            return true;
    }
    return false;
}

// The production test as the tool runs it, against a reference of the device's own dimensions.
void run_test(board_device &b) {
    test_item item = test_pid05_ehr_item;
    item.parse_cfg(&item, true, nullptr);
    const uint32_t rows = b.device->rows;
    const uint32_t cols = b.device->cols;
    if (test_pid05_ehr_image_size_supported(rows, cols) && rows * cols > 0) {
        item.reference_frame = static_cast<int32_t *>(calloc(rows * cols, sizeof(int32_t)));
        item.reference_frame_count = static_cast<int32_t>(rows * cols);
        for (uint32_t k = 0; k < rows * cols; ++k)
            item.reference_frame[k] = 1600;
    }
    if (item.run(b.device, &item) > 0) {
        FUZZ_CHECK(item.result_values_count == static_cast<int32_t>(rows * cols + rows + cols));
        item.check_result(b.device, &item);
        FUZZ_CHECK(item.result == TEST_RESULT_OK || item.result == TEST_RESULT_FAIL);
    }
    free(item.surface_limits);
    free(item.roe_limits);
    free(item.reference_frame);
    free(item.result_values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Stream in(data, size);
    const uint8_t setup = in.byte();
    debug_level = (setup & 2) ? 2 : 0;

    zvk_sim::reset();
    const zvk_sim::Profile p = profile(setup);
    const std::shared_ptr<zvk_sim::Controller> real = zvk_sim::make_controller(p).wire;
    zvk_sim::attach_controller(kNode, std::make_shared<FuzzedController>(real, p.framing, in));
    board_device b{};
    // Framing 2 installed means detection never tried framing 1, so every packet was of framing 2.
    bool spoke_v2 = false;
    if (board_open(&b, kNode) == 0) {
        const bool up = board_connect(&b) == 0;
        spoke_v2 = b.device->write_message == orva_zvk_v2_write_message;
        if (up) {
            // Chunk sizes come from the controller's record, but never beyond the interface's.
            FUZZ_CHECK(b.device->wr_chunk <= ORVA_ZVK_MAX_CHUNK && b.device->rd_chunk <= ORVA_ZVK_MAX_CHUNK);
            run_test(b);
            board_power_off(&b);
        }
    }
    board_close(&b);
    const auto *v2 = dynamic_cast<const zvk_sim::V2Controller *>(real.get());
    if (spoke_v2 && v2) {
        for (const std::string &violation : v2->violations()) {
            if (host_packet_fault(violation)) {
                fprintf(stderr, "host packet fault: %s\n", violation.c_str());
                FUZZ_CHECK(!"the host sent a broken packet");
            }
        }
    }
    zvk_sim::reset();
    return 0;
}
