// Judgement of the extended high resistance test: the result printout and the failure points.
#include <stdio.h>
#include <string.h>

#include "messages.h"
#include "test_pid05_ehr.h"

namespace {

// Printout lines stop growing at this mark; the buffer has room for one more entry beyond it.
constexpr size_t kLineMark = 2000;
// An entry is appended only while len is at most 1999. The longest one, for -2147483648, takes 13
// characters, so text and terminator end within 2013 of the 2016 bytes.
constexpr size_t kLineSize = kLineMark + 16;

// Selects the limit table, the direction of the comparison and whether the printout breaks into
// lines.
enum class section_kind { surface, rx, tx };

// A view into the item's result_values; it owns nothing and is valid as long as that array is.
struct section {
    section_kind kind;
    const char *title;
    int64_t size;
    const int32_t *values;
};

// Entries of one section as the result log shows them. The surface breaks into lines of cols
// entries; Rx and Tx print on one line.
void print_entries(const section &s, int64_t cols) {
    if (s.size < 1)
        return;
    if (s.size == 1) {
        log_debug("%d\n", s.values[0]);
        return;
    }
    char line[kLineSize];
    size_t len = 0;
    line[0] = '\0';
    for (int64_t k = 0; k < s.size; ++k) {
        // Tested before each append, so the text gathered so far is dropped and just the warning
        // appears. With entries of 8 characters, 250 of them reach 2000 and the 251st ends the
        // printout. The judgement loop runs separately and still covers all entries.
        if (len >= kLineMark) {
            log_debug("warning: log buffer is overflow ...");
            return;
        }
        len += static_cast<size_t>(format_result_value(line + len, sizeof line - len, s.values[k]));
        const int64_t position = k + 1;
        // position counts from 1, so with 3 columns the breaks come after entries 3 and 6. The
        // last condition matters for a single column: entry 1 doesn't break, and the first line
        // then carries two entries.
        if (s.kind == section_kind::surface && position % cols == 0 && position != 1) {
            log_debug("%s\n", line);
            len = 0;
            line[0] = '\0';
        }
    }
    // Flushes the single line of Rx or Tx. A surface of several cells ends on a multiple of cols
    // and has been printed by then.
    if (len > 0)
        log_debug("%s\n", line);
}

// The tables' forms: one value or one per entry, checked before any entry is read through them.
bool limits_fit(const test_item *item, int64_t rows, int64_t cols) {
    const int64_t cells = rows * cols;
    // Both tables are checked before returning, so one call reports both misfits.
    bool fit = true;
    // A missing table counts as zero entries, which fits no image that has cells.
    const int64_t surface = item->surface_limits ? item->surface_limits_count : 0;
    if (surface != 1 && surface != cells) {
        log_error("error: surface limit table of %lld entries fits neither 1 nor %lld cells\n",
                  static_cast<long long>(surface), static_cast<long long>(cells));
        fit = false;
    }
    // Two entries mean one limit for all Rx lines and one for all Tx lines; otherwise there are
    // rows Rx limits followed by cols Tx limits. In a 1 x 1 image both forms have two entries and
    // select the same ones.
    const int64_t roe = item->roe_limits ? item->roe_limits_count : 0;
    if (roe != 2 && roe != rows + cols) {
        log_error("error: roe limit table of %lld entries fits neither 2 nor %lld lines\n", static_cast<long long>(roe),
                  static_cast<long long>(rows + cols));
        fit = false;
    }
    return fit;
}

}  // namespace

// snprintf reports the length it wanted, not what it stored, so a cut entry is counted as room -
// 1. This keeps the caller's offset inside its buffer. room must be at least 1.
int format_result_value(char *line, size_t room, int32_t value) {
    const int n = snprintf(line, room, " % 4d,", value);
    if (n < 0)
        return 0;
    return static_cast<size_t>(n) < room ? n : static_cast<int>(room) - 1;
}

// Judges what test_pid05_ehr_run stored. A null device or item leaves any result as it was; a
// size, result array or limit table that doesn't fit sets TEST_RESULT_ERROR_OUT before an entry is
// read.
void test_pid05_ehr_check_result(zvk_dev *dev, test_item *item) {
    if (!dev) {
        log_error("error: invalid parameter, zvk_dev is yet initialized\n");
        return;
    }
    if (!item) {
        log_error("error: invalid parameter, test item is empty\n");
        return;
    }
    if (!test_pid05_ehr_image_size_supported(dev->rows, dev->cols)) {
        item->result = TEST_RESULT_ERROR_OUT;
        return;
    }
    const int64_t rows = dev->rows;
    const int64_t cols = dev->cols;
    const int64_t rc = rows * cols;
    if (!item->result_values || item->result_values_count != rc + rows + cols) {
        log_error("error: test result of %d values does not fit the device\n", item->result_values_count);
        item->result = TEST_RESULT_ERROR_OUT;
        return;
    }
    if (!limits_fit(item, rows, cols)) {
        item->result = TEST_RESULT_ERROR_OUT;
        return;
    }

    const int32_t *values = item->result_values;
    // The offsets mirror the order in which the run stores its values: for 2 x 3, Rx starts at
    // entry 6 and Tx at entry 8.
    const section sections[] = {
        {section_kind::surface, "Result: Surface      ", rc, values},
        {section_kind::rx, "Result: Rx ROE       ", rows, values + rc},
        {section_kind::tx, "Result: Tx ROE       ", cols, values + rc + rows},
    };
    const bool one_surface_limit = item->surface_limits_count == 1;
    const bool two_roe_limits = item->roe_limits_count == 2;
    int failures = 0;
    for (const section &s : sections) {
        log_debug("%s (size:%d)\n", s.title, static_cast<int>(s.size));
        print_entries(s, cols);
        for (int64_t k = 0; k < s.size; ++k) {
            const int32_t v = s.values[k];
            int32_t limit = 0;
            switch (s.kind) {
            case section_kind::surface:
                limit = item->surface_limits[one_surface_limit ? 0 : k];
                // A value equal to its limit fails: with -400, the value -400 is a failure point
                // and -399 passes.
                if (v <= limit) {
                    log_error("error: failure point at (%2d,%2d) (limit:% 4d)\n", static_cast<int>(k / cols),
                              static_cast<int>(k % cols), limit);
                    ++failures;
                }
                break;
            case section_kind::rx:
                limit = item->roe_limits[two_roe_limits ? 0 : k];
                // ROE is bounded from above, again with equality failing: with 450, 450 fails and
                // 449 passes.
                if (v >= limit) {
                    log_error("error: failure point at rx-%2d) (limit:% 4d)\n", static_cast<int>(k), limit);
                    ++failures;
                }
                break;
            case section_kind::tx:
                limit = item->roe_limits[two_roe_limits ? 1 : rows + k];
                if (v >= limit) {
                    log_error("error: failure point at tx-%2d) (limit:% 4d)\n", static_cast<int>(k), limit);
                    ++failures;
                }
                break;
            }
        }
    }
    item->result = failures == 0 ? TEST_RESULT_OK : TEST_RESULT_FAIL;
}
