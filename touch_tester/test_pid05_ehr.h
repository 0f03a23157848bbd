// The extended high resistance test item: its record, its run and median computation, and its
// judgement.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "zvk_core.h"

struct test_item {
    const char *name;
    int (*parse_cfg)(test_item *item, bool use_default, const char *cfg_path);
    int (*run)(zvk_dev *dev, test_item *item);
    void (*check_result)(zvk_dev *dev, test_item *item);
    const char *title;
    uint8_t enabled;
    int32_t *surface_limits;
    int32_t surface_limits_count;
    int32_t *roe_limits;
    int32_t roe_limits_count;
    int32_t result;
    int32_t *result_values;
    int32_t result_values_count;
    int32_t *reference_frame;
    int32_t reference_frame_count;
};

// Result codes, also the index of the verdict text.
constexpr int32_t TEST_RESULT_NO_TEST = 0;
constexpr int32_t TEST_RESULT_ERROR_OUT = 1;
constexpr int32_t TEST_RESULT_FAIL = 2;
constexpr int32_t TEST_RESULT_OK = 3;

// Production test id of the extended high resistance test.
constexpr uint8_t TEST_PID05_EHR_ID = 5;

// The computation takes rows and cols as 8-bit counts.
constexpr uint32_t TEST_PID05_EHR_MAX_LINES = 255;

// The tool's one test item.
extern test_item test_pid05_ehr_item;

// Work record between the computation set-up and the median process. Every line is rows u16
// (output lines rows + 1); nothing is allocated between computations.
struct ehr_work_record {
    uint32_t cols;
    uint32_t rows;
    uint16_t **delta;
    uint16_t **baseline;
    uint16_t **reference;
    uint16_t **output;
};
extern ehr_work_record ehr_work;

// 1 when result_values holds a complete result; a negative code otherwise.
int test_pid05_ehr_run(zvk_dev *dev, test_item *item);
// Fills rx_out (rows), tx_out (cols) and surface_out (rows x cols, frame order) from rows x cols
// frames. Returns 0, or -ENOMEM when working storage can't be obtained (outputs then untouched).
int test_pid05_ehr_compute(uint32_t rows, uint32_t cols, const uint16_t *delta, const uint16_t *baseline,
                           const uint16_t *reference, uint16_t *rx_out, uint16_t *tx_out, uint16_t *surface_out);
// Works on ehr_work alone. Returns 0, or -ENOMEM when its scratch can't be obtained.
int test_pid05_ehr_median_process(void);
// Median of n signed values; the values keep their order (scratch has room for n).
int32_t test_pid05_ehr_median(const int32_t *values, uint32_t n, int32_t *scratch);

void test_pid05_ehr_check_result(zvk_dev *dev, test_item *item);
// Appends " % 4d," at line; returns the characters written (never more than room - 1).
int format_result_value(char *line, size_t room, int32_t value);

// Zero-filled array of n entries of width bytes; a size that is zero, negative or beyond 32 bits
// signed is refused with "error: Invalid parameter\n".
void *test_pid05_ehr_alloc_array(int64_t n, size_t width);
// False, with a message, for an image the computation can't take (more than 255 lines either way).
bool test_pid05_ehr_image_size_supported(uint32_t rows, uint32_t cols);
// A signed result saturated into 16 bits.
int16_t test_pid05_ehr_saturate16(int32_t value);
