// One sweep of median polish over the delta frame: surface values and the Rx/Tx ROE deviations.
#include <errno.h>
#include <stdlib.h>

#include <algorithm>

#include "messages.h"
#include "test_pid05_ehr.h"

// One record shared by the functions here: test_pid05_ehr_compute fills it, the median process
// works on it and release_work empties it. Two computations must therefore not overlap.
ehr_work_record ehr_work;

// 40000 becomes 32767 and -40000 becomes -32768, where a plain cast would wrap to the opposite
// sign.
int16_t test_pid05_ehr_saturate16(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

// Sorts a copy in scratch, so callers can go on using values in line order. An empty list gives 0.
// For an even count the two middle values are averaged: -21 and -12 give -33 / 2 = -16.
int32_t test_pid05_ehr_median(const int32_t *values, uint32_t n, int32_t *scratch) {
    if (n == 0)
        return 0;
    std::copy(values, values + n, scratch);
    std::sort(scratch, scratch + n);
    if (n % 2 == 1)
        return scratch[n / 2];
    // Integer division truncates toward zero, as the even median asks.
    return (scratch[n / 2 - 1] + scratch[n / 2]) / 2;
}

namespace {

// All or nothing: when one line can't be obtained, the earlier ones and the pointer array are
// freed and null is returned. The caller never holds a partly filled set.
uint16_t **alloc_lines(uint32_t count, uint32_t length) {
    auto **lines = static_cast<uint16_t **>(calloc(count, sizeof(uint16_t *)));
    if (!lines)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        lines[i] = static_cast<uint16_t *>(calloc(length, sizeof(uint16_t)));
        if (!lines[i]) {
            for (uint32_t j = 0; j < i; ++j)
                free(lines[j]);
            free(lines);
            return nullptr;
        }
    }
    return lines;
}

// Takes the pointer by reference to null it after freeing. A null set is accepted, which lets
// release_work run after a partly failed set-up. count must be the one used for the allocation.
void free_lines(uint16_t **&lines, uint32_t count) {
    if (!lines)
        return;
    for (uint32_t i = 0; i < count; ++i)
        free(lines[i]);
    free(lines);
    lines = nullptr;
}

// The line counts come from ehr_work.cols, so the sizes may be cleared only after the frees. The
// output has one line more than the frames.
void release_work() {
    free_lines(ehr_work.delta, ehr_work.cols);
    free_lines(ehr_work.baseline, ehr_work.cols);
    free_lines(ehr_work.reference, ehr_work.cols);
    free_lines(ehr_work.output, ehr_work.cols + 1);
    ehr_work.rows = 0;
    ehr_work.cols = 0;
}

// Column line c of a frame is entries c * rows ... c * rows + rows - 1.
uint16_t **split_into_lines(const uint16_t *frame, uint32_t rows, uint32_t cols) {
    // For 2 rows and 3 columns, entries 0-5 become the lines {0, 1}, {2, 3} and {4, 5}.
    uint16_t **lines = alloc_lines(cols, rows);
    if (!lines)
        return nullptr;
    for (uint32_t c = 0; c < cols; ++c)
        std::copy(frame + size_t{c} * rows, frame + size_t{c} * rows + rows, lines[c]);
    return lines;
}

uint16_t abs_deviation(int32_t value, int32_t median) {
    const int32_t d = value - median;
    return static_cast<uint16_t>(test_pid05_ehr_saturate16(d < 0 ? -d : d));
}

}  // namespace

// Takes the row medians out first, then the column medians of what remains; the order matters
// because the column step works on row-corrected values. The steps below are traced with 2 rows
// and the column lines {10, 20}, {12, 22}, {17, 21}.
int test_pid05_ehr_median_process(void) {
    const uint32_t R = ehr_work.rows;
    const uint32_t C = ehr_work.cols;
    if (R == 0 || C == 0)
        return 0;

    // Offsets and the row-corrected frame stay in 32 bits so that a large deviation saturates
    // instead of wrapping into a small, passing one.
    auto *row_offset = static_cast<int32_t *>(calloc(R, sizeof(int32_t)));
    auto *col_offset = static_cast<int32_t *>(calloc(C, sizeof(int32_t)));
    // line and scratch serve medians across a row (C values) and down a column (R values), hence
    // the larger of the two.
    auto *line = static_cast<int32_t *>(calloc(std::max(R, C), sizeof(int32_t)));
    auto *scratch = static_cast<int32_t *>(calloc(std::max(R, C), sizeof(int32_t)));
    auto *corrected = static_cast<int32_t *>(calloc(size_t{R} * C, sizeof(int32_t)));
    int rc = 0;
    if (!row_offset || !col_offset || !line || !scratch || !corrected) {
        log_error("error: fail to allocate memory for the median computation\n");
        rc = -ENOMEM;
        goto out;
    }

    // Row 0 holds 10, 12, 17 and gets offset -12; row 1 holds 20, 22, 21 and gets -21.
    for (uint32_t r = 0; r < R; ++r) {
        for (uint32_t c = 0; c < C; ++c)
            line[c] = static_cast<int16_t>(ehr_work.delta[c][r]);
        row_offset[r] = -test_pid05_ehr_median(line, C, scratch);
    }
    {
        // The median of -12 and -21 is -16, so the Rx deviations are 4 and 5. They go into the
        // extra output line C.
        const int32_t m = test_pid05_ehr_median(row_offset, R, scratch);
        for (uint32_t r = 0; r < R; ++r)
            ehr_work.output[C][r] = abs_deviation(row_offset[r], m);
    }

    for (uint32_t c = 0; c < C; ++c) {
        // The corrected lines become {-2, -1}, {0, 1} and {5, 0}; their medians -1, 0 and 2 give
        // the column offsets 1, 0 and -2.
        int32_t *b = corrected + size_t{c} * R;
        for (uint32_t r = 0; r < R; ++r)
            b[r] = static_cast<int16_t>(ehr_work.delta[c][r]) + row_offset[r];
        col_offset[c] = -test_pid05_ehr_median(b, R, scratch);
    }
    {
        // The median offset is 0, so the Tx deviations are 1, 0 and 2. Each is stored behind the R
        // surface values of its column line.
        const int32_t m = test_pid05_ehr_median(col_offset, C, scratch);
        for (uint32_t c = 0; c < C; ++c)
            ehr_work.output[c][R] = abs_deviation(col_offset[c], m);
    }

    for (uint32_t c = 0; c < C; ++c) {
        const int32_t *b = corrected + size_t{c} * R;
        // Adding the column offsets leaves the surface {-1, 0}, {0, 1}, {3, -2}.
        for (uint32_t r = 0; r < R; ++r)
            ehr_work.output[c][r] = static_cast<uint16_t>(test_pid05_ehr_saturate16(b[r] + col_offset[c]));
    }

// Reached on success and on failure alike; pointers that were never obtained are null, which
// free() accepts.
out:
    free(row_offset);
    free(col_offset);
    free(line);
    free(scratch);
    free(corrected);
    return rc;
}

int test_pid05_ehr_compute(uint32_t rows, uint32_t cols, const uint16_t *delta, const uint16_t *baseline,
                           const uint16_t *reference, uint16_t *rx_out, uint16_t *tx_out, uint16_t *surface_out) {
    // Only the low 8 bits count, so callers have to refuse larger images beforehand. A count of 0
    // returns success below without writing to the outputs.
    ehr_work.rows = rows & 0xFF;
    ehr_work.cols = cols & 0xFF;
    const uint32_t R = ehr_work.rows;
    const uint32_t C = ehr_work.cols;
    if (R == 0 || C == 0) {
        ehr_work.rows = ehr_work.cols = 0;
        return 0;
    }

    ehr_work.delta = split_into_lines(delta, R, C);
    ehr_work.baseline = split_into_lines(baseline, R, C);
    ehr_work.reference = split_into_lines(reference, R, C);
    // The extra line takes the Rx deviations and the extra entry of each column line its Tx
    // deviation.
    ehr_work.output = alloc_lines(C + 1, R + 1);
    int rc = 0;
    // The four sets are requested first and checked together; release_work copes with those that
    // are null.
    if (!ehr_work.delta || !ehr_work.baseline || !ehr_work.reference || !ehr_work.output) {
        log_error("error: fail to allocate memory for the median computation\n");
        rc = -ENOMEM;
    } else {
        rc = test_pid05_ehr_median_process();
    }
    // The caller's arrays are written only once the whole computation has succeeded.
    if (rc == 0) {
        for (uint32_t c = 0; c < C; ++c) {
            std::copy(ehr_work.output[c], ehr_work.output[c] + R, surface_out + size_t{c} * R);
            tx_out[c] = ehr_work.output[c][R];
        }
        std::copy(ehr_work.output[C], ehr_work.output[C] + R, rx_out);
    }
    release_work();
    return rc;
}
