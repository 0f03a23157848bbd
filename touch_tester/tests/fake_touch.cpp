/*
 * Stands in for the device library with functions that read their outcome from one shared
 * Controller and append a text to its call list. A test calls reset(), adjusts controller(), runs
 * the code under test and then inspects the recorded calls. Device handles and payload buffers are
 * real heap memory, so ownership and release behave as the caller expects, while the interface is
 * a static object. The buffer functions aren't recorded.
 */
#include "fake_touch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace fake_touch {

static Controller state;

static int fake_power(hw_if *, bool on) {
    state.calls.push_back(on ? "power on" : "power off");
    return on ? state.power_on_result : state.power_off_result;
}

// Power switching is the one operation provided; the other pointers are null and must not be
// called.
static hw_if fake_interface = {
    .rd_chunk_size = 2048,
    .wr_chunk_size = 2048,
    .io_lock = PTHREAD_MUTEX_INITIALIZER,
    .irq_flag = 0,
    .ops_power = fake_power,
    .ops_hw_reset = nullptr,
    .ops_unused_1 = nullptr,
    .ops_read = nullptr,
    .ops_write = nullptr,
    .ops_enable_irq = nullptr,
    .ops_unused_2 = nullptr,
    .ops_set_report_types = nullptr,
    .ops_get_frames = nullptr,
};

// Pads with zeros and cuts text that is too long. Text that fills the field leaves no terminator,
// so readers must go by the field size.
static void copy_text(char *field, size_t size, const std::string &text) {
    memset(field, 0, size);
    memcpy(field, text.data(), std::min(size, text.size()));
}

Controller &controller() { return state; }

// Also empties the recorded calls, so a reset between tests keeps them from seeing each other's.
void reset() { state = Controller{}; }

// Low byte first, the order the run decodes: 0x1234 becomes 0x34, 0x12.
std::vector<uint8_t> payload_of(const std::vector<uint16_t> &frame) {
    std::vector<uint8_t> bytes;
    for (uint16_t v : frame) {
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    return bytes;
}

}  // namespace fake_touch

using fake_touch::fake_interface;
using fake_touch::state;

int orva_hw_interface_init(hw_if **out, const char *node_path) {
    state.calls.push_back(std::string("init ") + node_path);
    if (state.init_result < 0)
        return state.init_result;
    *out = &fake_interface;
    return 0;
}

void orva_hw_interface_release(hw_if *) { state.calls.push_back("release"); }

int orva_zvk_allocate_device(zvk_dev **out, hw_if *, uint32_t polling_delay_ms) {
    state.calls.push_back("allocate " + std::to_string(polling_delay_ms));
    if (state.allocate_result < 0)
        return state.allocate_result;
    // Reports success but hands out null, to reach a caller's check of the handle itself.
    if (state.allocate_returns_no_handle) {
        *out = nullptr;
        return 0;
    }
    *out = static_cast<zvk_dev *>(calloc(1, sizeof(zvk_dev)));
    return 0;
}

void orva_zvk_remove_device(zvk_dev *dev) {
    state.calls.push_back("remove");
    free(dev);
}

int orva_zvk_detect_device(zvk_dev *dev) {
    state.calls.push_back("detect");
    // A negative result leaves the device untouched; otherwise the result doubles as the reported
    // mode.
    if (state.detect_result >= 0) {
        dev->mode = static_cast<uint8_t>(state.detect_result);
        dev->build_id = state.build_id;
        fake_touch::copy_text(dev->id_info.part_number, sizeof dev->id_info.part_number, state.part_number);
    }
    return state.detect_result;
}

int orva_zvk_get_app_info(zvk_dev *dev, app_info *out) {
    // Records whether the caller passed the device's own app_info. Nothing is written through out;
    // the sizes and the config id go to the device.
    state.calls.push_back(out == &dev->app_info ? "app_info own" : "app_info other");
    if (state.app_info_result < 0)
        return state.app_info_result;
    dev->rows = state.rows;
    dev->cols = state.cols;
    fake_touch::copy_text(dev->config_id, sizeof dev->config_id, state.config_id);
    return 0;
}

int orva_zvk_run_production_test(zvk_dev *, uint8_t test_id, orva_zvk_buffer *out) {
    state.calls.push_back("production test " + std::to_string(test_id));
    if (state.production_test_result < 0)
        return state.production_test_result;
    // Success without a buffer, which leads the run to its null check on buf.
    if (state.payload_without_data) {
        free(out->buf);
        out->buf = nullptr;
        out->buf_size = 0;
        out->data_length = 0;
        return 0;
    }
    // As the library's copy does: grow to the payload and one spare byte.
    const auto length = static_cast<uint32_t>(state.payload.size());
    // A 12-byte payload needs a buffer of 13; a smaller one is replaced, not extended, so its old
    // content is lost.
    if (out->buf_size < length + 1) {
        free(out->buf);
        out->buf = static_cast<uint8_t *>(calloc(length + 1, 1));
        out->buf_size = out->buf ? length + 1 : 0;
        if (!out->buf)
            return -1;
    }
    if (length)
        memcpy(out->buf, state.payload.data(), length);
    // claimed_length changes the reported length alone, so it can disagree with the bytes really
    // held.
    out->data_length = state.claimed_length ? state.claimed_length : length;
    return 0;
}

void orva_zvk_buf_init(orva_zvk_buffer *b) { memset(b, 0, sizeof *b); }

int orva_zvk_buf_alloc(orva_zvk_buffer *b, uint32_t size) {
    // Refuses 0 and sizes that turn negative as signed 32-bit numbers.
    if (static_cast<int32_t>(size) <= 0)
        return -22;
    // Grows but never shrinks; a buffer that is already large enough is kept, and just its data
    // length is reset.
    if (b->buf_size < size) {
        free(b->buf);
        b->buf = static_cast<uint8_t *>(calloc(size, 1));
        b->buf_size = b->buf ? size : 0;
    }
    b->data_length = 0;
    return b->buf ? 0 : -12;
}

void orva_zvk_buf_release(orva_zvk_buffer *b) {
    free(b->buf);
    // Clearing the fields leaves a null pointer, so a repeated release does nothing.
    memset(b, 0, sizeof *b);
}
