// The extended high resistance test item and its run: baseline from production test 5, delta
// against the reference frame, medians, and the result array.
#include "test_pid05_ehr.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "limits.h"
#include "messages.h"

// Turns the output of production test 5 into one array of signed results. The run takes the image
// size from the device handle, subtracts the item's reference frame from the measured baseline and
// hands the frames to the compute step. Its surface, rx and tx output is then stored back to back
// in the item. A reference frame matching the image size must have been loaded from the limits
// file first; the default limits clear it, and the run then ends with -EINVAL.
test_item test_pid05_ehr_item = {
    .name = "ex_high_resistance",
    .parse_cfg = test_pid05_ehr_parse_cfg_file,
    .run = test_pid05_ehr_run,
    .check_result = test_pid05_ehr_check_result,
    .title = "Extended High Resistance (PID$05)",
    .enabled = 0,
    .surface_limits = nullptr,
    .surface_limits_count = 0,
    .roe_limits = nullptr,
    .roe_limits_count = 0,
    .result = 0,
    .result_values = nullptr,
    .result_values_count = 0,
    .reference_frame = nullptr,
    .reference_frame_count = 0,
};

// Returns zeroed memory that the caller frees, or null when n is not positive or the total would
// pass INT32_MAX bytes. With width 4 the largest n accepted is 536870911. A table placed before
// the row and column keys in the limits file has size 0 and is refused here.
void *test_pid05_ehr_alloc_array(int64_t n, size_t width) {
    // The count comes from the limits file: bound it before any product can overflow.
    if (n <= 0 || width == 0 || width > INT32_MAX || n > INT32_MAX / static_cast<int64_t>(width)) {
        log_error("error: Invalid parameter\n");
        return nullptr;
    }
    return calloc(static_cast<size_t>(n), width);
}

bool test_pid05_ehr_image_size_supported(uint32_t rows, uint32_t cols) {
    if (rows <= TEST_PID05_EHR_MAX_LINES && cols <= TEST_PID05_EHR_MAX_LINES)
        return true;
    log_error("error: image of %u rows and %u columns is not supported (at most %u each)\n", rows, cols,
              TEST_PID05_EHR_MAX_LINES);
    return false;
}

namespace {

// Frames of one run; all null until requested.
struct run_frames {
    uint16_t *reference = nullptr;
    uint16_t *baseline = nullptr;
    uint16_t *delta = nullptr;
    uint16_t *surface = nullptr;
    uint16_t *rx = nullptr;
    uint16_t *tx = nullptr;

    // Every early return of the run releases its frames here; free accepts the ones still null.
    ~run_frames() {
        free(reference);
        free(baseline);
        free(delta);
        free(surface);
        free(rx);
        free(tx);
    }
};

uint16_t *alloc_u16(int64_t n) { return static_cast<uint16_t *>(test_pid05_ehr_alloc_array(n, sizeof(uint16_t))); }

// Everything from the reference check to the stored result; the caller owns the payload buffer.
int run_with_buffer(zvk_dev *dev, test_item *item, orva_zvk_buffer *payload, uint32_t rows, uint32_t cols) {
    // Widened before multiplying. With 4 rows and 3 columns rc is 12 and count is 19: 12 cells, 4
    // row values, 3 column values.
    const int64_t rc = int64_t{rows} * cols;
    const int64_t count = rc + rows + cols;

    // Results of an earlier run are dropped first. If a later step fails, the item keeps a
    // zero-filled array of full length, so the return value has to be checked before the results
    // are used.
    free(item->result_values);
    item->result_values = static_cast<int32_t *>(test_pid05_ehr_alloc_array(count, sizeof(int32_t)));
    item->result_values_count = item->result_values ? static_cast<int32_t>(count) : 0;
    if (!item->result_values) {
        log_error("error: fail to allocate buffer to store test result\n");
        return -ENOMEM;
    }

    // The count must equal this device's cell count, or the copy below would read past the frame.
    if (!item->reference_frame || item->reference_frame_count != rc) {
        log_error("error: reference frame is not available\n");
        return -EINVAL;
    }

    run_frames f;
    f.reference = alloc_u16(rc);
    if (!f.reference) {
        log_error("error: fail to allocate memory for frame-reference\n");
        return -ENOMEM;
    }
    // Keeps the low 16 bits, so a reference of -1 becomes 65535.
    for (int64_t k = 0; k < rc; ++k)
        f.reference[k] = static_cast<uint16_t>(item->reference_frame[k]);

    f.baseline = alloc_u16(rc);
    if (!f.baseline) {
        log_error("error: fail to allocate memory for frame-baseline\n");
        return -ENOMEM;
    }
    f.delta = alloc_u16(rc);
    if (!f.delta) {
        log_error("error: fail to allocate memory for frame-delta\n");
        return -ENOMEM;
    }

    const int ret = orva_zvk_run_production_test(dev, TEST_PID05_EHR_ID, payload);
    if (ret < 0) {
        log_error("error: Fail to run PID %02X\n", TEST_PID05_EHR_ID);
        return ret;
    }

    // Two bytes per cell. Both the received length and the allocated size must cover them before
    // the loop reads the payload.
    const int64_t needed = 2 * rc;
    if (!payload->buf) {
        log_error("error: invalid data buffer given\n");
        log_error("error: Fail to get the baseline\n");
        return -EINVAL;
    }
    if (payload->data_length < needed || payload->buf_size < needed) {
        log_error("error: invalid buffer size\n");
        log_error("error: Fail to get the baseline\n");
        return -EINVAL;
    }
    for (int64_t k = 0; k < rc; ++k) {
        // Low byte first: bytes 0x34, 0x12 give 0x1234.
        f.baseline[k] = static_cast<uint16_t>(payload->buf[2 * k] | (payload->buf[2 * k + 1] << 8));
        // The difference wraps modulo 65536: baseline 100 minus reference 130 is stored as 65506,
        // which reads as -30 when taken as signed.
        f.delta[k] = static_cast<uint16_t>(f.baseline[k] - f.reference[k]);
    }

    f.surface = alloc_u16(rc);
    // One rx value per row and one tx value per column.
    f.rx = alloc_u16(rows);
    f.tx = alloc_u16(cols);
    if (!f.surface || !f.rx || !f.tx) {
        log_error("error: fail to allocate memory for result\n");
        return -ENOMEM;
    }

    const int computed = test_pid05_ehr_compute(rows, cols, f.delta, f.baseline, f.reference, f.rx, f.tx, f.surface);
    if (computed < 0)
        return computed;

    // Going through int16_t restores the sign before widening: 65506 is stored as -30, not as a
    // large positive number.
    for (int64_t k = 0; k < rc; ++k)
        item->result_values[k] = static_cast<int16_t>(f.surface[k]);
    for (uint32_t r = 0; r < rows; ++r)
        item->result_values[rc + r] = static_cast<int16_t>(f.rx[r]);
    // Column values come last, after the rc cells and the row values.
    for (uint32_t c = 0; c < cols; ++c)
        item->result_values[rc + rows + c] = static_cast<int16_t>(f.tx[c]);
    // Success is 1, while failures are negative.
    return 1;
}

}  // namespace

int test_pid05_ehr_run(zvk_dev *dev, test_item *item) {
    if (!dev) {
        log_error("error: invalid parameter, zvk_dev is yet initialized\n");
        return -EINVAL;
    }
    const uint32_t rows = dev->rows;
    const uint32_t cols = dev->cols;
    if (debug_level >= 2)
        printf("[log-d] %s: rows = %d, cols = %d\n", __func__, static_cast<int>(rows), static_cast<int>(cols));
    // Refused before any size is derived from them, so no product below can overflow.
    if (!test_pid05_ehr_image_size_supported(rows, cols))
        return -EINVAL;

    // Half of what the test returns; the production-test copy grows it. Not fatal when it fails.
    orva_zvk_buffer payload;
    // Initialised before anything can fail, so the single release at the end is valid on each path
    // below, even when the allocation did not succeed.
    orva_zvk_buf_init(&payload);
    orva_zvk_buf_alloc(&payload, rows * cols);

    int ret = -EINVAL;
    if (!item)
        log_error("error: invalid parameter, test item is empty\n");
    else
        ret = run_with_buffer(dev, item, &payload, rows, cols);
    orva_zvk_buf_release(&payload);
    return ret;
}
