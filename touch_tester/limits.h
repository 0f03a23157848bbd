// Limits file reader of the extended high resistance test, and its default limits.
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

struct test_item;

// Default limits, installed whenever the file is not used.
constexpr int32_t TEST_PID05_EHR_DEFAULT_SURFACE_LIMIT = -400;
constexpr int32_t TEST_PID05_EHR_DEFAULT_ROE_LIMIT = 450;

// Reads cfg_path into the item, or installs the defaults (when asked, or when the file can't be
// used). 0 when the file or the asked-for defaults were installed, negative otherwise.
int test_pid05_ehr_parse_cfg_file(test_item *item, bool use_default, const char *cfg_path);

// One comma-separated value list, cut up in place. The count of values, capacity + 1 when more
// values were given than fit, or -1 when the text is refused.
int cfg_parse_values(char *text, int32_t *values, int32_t capacity);

// Values of first_text, then of the following lines of file until expected values are in or a
// line ends the block. The count read, or -1.
int cfg_read_limit_block(FILE *file, char *first_text, int32_t expected, int32_t *values, int32_t capacity);
