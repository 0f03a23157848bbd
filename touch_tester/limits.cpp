// Limits file: key lines "KEY = v1, v2, ..." whose table values may go on over following lines.
#include "limits.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "messages.h"
#include "test_pid05_ehr.h"

namespace {

constexpr const char kReader[] = "test_pid05_ehr_parse_cfg_file";
// One line of the file; the rest of a longer line is read as the next one, unless it is a comment.
constexpr size_t kLineSize = 2048;
constexpr const char kSpace[] = " \t\n\v\f\r";

char *trim(char *text) {
    text += strspn(text, kSpace);
    size_t len = strlen(text);
    while (len > 0 && strchr(kSpace, text[len - 1]))
        text[--len] = '\0';
    return text;
}

// One line as fgets reads it into kLineSize bytes: at most kLineSize - 1 characters, the line feed
// included when it fits; false at the end of the file. *cut tells that the line goes on.
bool read_line(FILE *file, char (&line)[kLineSize], bool *cut) {
    size_t n = 0;
    for (int c; n < kLineSize - 1 && (c = getc(file)) != EOF;) {
        line[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    line[n] = '\0';
    *cut = n == kLineSize - 1 && line[n - 1] != '\n';
    return n > 0;
}

// The rest of a cut comment line is comment too: it must not be read as a line of its own.
void skip_rest_of_line(FILE *file) {
    for (int c; (c = getc(file)) != EOF && c != '\n';) {
    }
}

int32_t clamp32(long long value) { return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX)); }

// Leading sign and digits; anything after them is ignored, no number gives 0.
int32_t parse_integer(const char *text) { return clamp32(strtoll(text, nullptr, 10)); }

// Thousandths, as single precision gives them, truncated toward zero.
int32_t parse_decimal(const char *text) {
    const float value = strtof(text, nullptr);
    const float scaled = value * 1000.0f;
    if (isnan(scaled))
        return 0;
    if (scaled >= 2147483648.0f)
        return INT32_MAX;
    if (scaled <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

void install_defaults(test_item *item) {
    free(item->surface_limits);
    item->surface_limits = static_cast<int32_t *>(calloc(1, sizeof(int32_t)));
    item->surface_limits_count = item->surface_limits ? 1 : 0;
    if (item->surface_limits)
        item->surface_limits[0] = TEST_PID05_EHR_DEFAULT_SURFACE_LIMIT;

    free(item->roe_limits);
    item->roe_limits = static_cast<int32_t *>(calloc(2, sizeof(int32_t)));
    item->roe_limits_count = item->roe_limits ? 2 : 0;
    if (item->roe_limits)
        item->roe_limits[0] = item->roe_limits[1] = TEST_PID05_EHR_DEFAULT_ROE_LIMIT;

    free(item->reference_frame);
    item->reference_frame = nullptr;
    item->reference_frame_count = 0;
    printf("info: use default limits for ex high-resistance pid$05\n");
}

enum class cfg_key { row, col, surface, roe, ref, none };

// The first name found anywhere in the line, in this order.
cfg_key find_key(const char *line) {
    static const struct {
        const char *name;
        cfg_key key;
    } keys[] = {
        {"NUM_OF_ROW", cfg_key::row},
        {"NUM_OF_COL", cfg_key::col},
        {"EX_HIGH_RESISTANCE_SURFACE", cfg_key::surface},
        {"EX_HIGH_RESISTANCE_ROE", cfg_key::roe},
        {"EX_HIGH_RESISTANCE_REF", cfg_key::ref},
    };
    for (const auto &k : keys) {
        if (strstr(line, k.name))
            return k.key;
    }
    return cfg_key::none;
}

struct table_slot {
    const char *what;    // as the messages name the table
    int64_t size;        // the one-per-entry form
    int64_t short_form;  // the other accepted count (the size itself when there is none)
    int32_t **table;
    int32_t *count;
};

// Reads one table block; replaces the item's table only when the block is accepted.
bool read_table(FILE *file, char *value_text, const table_slot &slot) {
    auto *values = static_cast<int32_t *>(test_pid05_ehr_alloc_array(slot.size, sizeof(int32_t)));
    if (!values) {
        log_error("error: fail to allocate the %s for ex high resistance\n", slot.what);
        return false;
    }
    const auto n = static_cast<int32_t>(slot.size);
    const int count = cfg_read_limit_block(file, value_text, n, values, n);
    if (count < 0) {
        log_error("error: fail to get the %s for ex high resistance\n", slot.what);
        free(values);
        return false;
    }
    if (debug_level >= 2)
        printf("[log-d] %s: size of %s:%d\n", kReader, slot.what, count);
    // A count beyond the table is an overfull block, whatever form it seems to match.
    if (count > n || (count != slot.size && count != slot.short_form)) {
        log_error("error: size of %s for ex high resistance is mismatching (%d)\n", slot.what, count);
        free(values);
        return false;
    }
    free(*slot.table);
    *slot.table = values;
    *slot.count = count;
    return true;
}

bool read_dimension(char *value_text, int32_t *dimension, const char *what) {
    if (cfg_parse_values(value_text, dimension, 1) < 0) {
        log_error("error: fail to get the cfg of %s\n", what);
        return false;
    }
    if (debug_level >= 2)
        printf("[log-d] %s: num_of_%s = %d\n", kReader, what, *dimension);
    return true;
}

// Every line of the file; false at the first one that can't be used.
bool read_file(FILE *file, test_item *item) {
    int32_t rows = 0;
    int32_t cols = 0;
    char line[kLineSize];
    bool cut = false;
    while (read_line(file, line, &cut)) {
        if (line[0] == '#' && cut)
            skip_rest_of_line(file);
        if (strlen(line) < 2 || line[0] == '#')
            continue;
        if (char *lf = strchr(line, '\n'))
            *lf = '\0';
        char *eq = strchr(line, '=');
        if (!eq)
            continue;
        char *value_text = eq + 1;
        const int64_t cells = int64_t{rows} * cols;
        const int64_t lines = int64_t{rows} + cols;
        bool ok = true;
        switch (find_key(line)) {
        case cfg_key::row:
            ok = read_dimension(value_text, &rows, "row");
            break;
        case cfg_key::col:
            ok = read_dimension(value_text, &cols, "col");
            break;
        case cfg_key::surface:
            ok = read_table(file, value_text,
                            {"surface limit", cells, 1, &item->surface_limits, &item->surface_limits_count});
            break;
        case cfg_key::roe:
            ok = read_table(file, value_text, {"roe limit", lines, 2, &item->roe_limits, &item->roe_limits_count});
            break;
        case cfg_key::ref:
            ok = read_table(file, value_text,
                            {"ref frame", cells, cells, &item->reference_frame, &item->reference_frame_count});
            break;
        case cfg_key::none:
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

int cfg_parse_values(char *text, int32_t *values, int32_t capacity) {
    if (!text || !values)
        return -1;
    if (strchr(text, '='))
        return -1;
    if (!strchr(text, ',')) {
        log_error("error: cfg format is incorrect, ',' is not found\n");
        return -1;
    }
    char *save = nullptr;
    char *piece = strtok_r(text, ",", &save);
    if (!piece)
        return 0;
    // The first piece decides the form of every value of the text.
    const bool decimal = strchr(piece, '.') != nullptr;
    int count = 0;
    for (; piece; piece = strtok_r(nullptr, ",", &save)) {
        const char *value = trim(piece);
        if (!*value)
            continue;
        if (count >= capacity) {
            log_warning("error: no enough space in the given buffer\n");
            return capacity + 1;
        }
        values[count++] = decimal ? parse_decimal(value) : parse_integer(value);
    }
    return count;
}

int cfg_read_limit_block(FILE *file, char *first_text, int32_t expected, int32_t *values, int32_t capacity) {
    if (!file || !first_text || !values)
        return -1;
    int n = cfg_parse_values(first_text, values, capacity);
    if (n < 0) {
        log_error("error: fail to get limit data\n");
        return -1;
    }
    if (n == 1)
        return 1;
    char line[kLineSize];
    bool cut = false;
    while (n < expected) {
        if (!read_line(file, line, &cut)) {
            log_error("error: fail to read lines from file, %d is read (remaining:%d)\n", n, expected - n);
            return n;
        }
        char *text = trim(line);
        if (!*text || strchr(text, '='))
            return n;
        if (strchr(text, '#')) {
            if (cut)
                skip_rest_of_line(file);
            continue;
        }
        const int m = cfg_parse_values(text, values + n, capacity - n);
        if (m < 0) {
            log_error("error: fail to get limit data, %d is read (remaining:%d)\n", n, expected - n);
            return n;
        }
        n += m;
    }
    return n;
}

int test_pid05_ehr_parse_cfg_file(test_item *item, bool use_default, const char *cfg_path) {
    if (!item) {
        log_error("error: invalid parameter, test item is empty\n");
        return -EINVAL;
    }
    if (use_default) {
        install_defaults(item);
        return 0;
    }
    if (!cfg_path)
        return 0;

    FILE *file = fopen(cfg_path, "r");
    if (!file) {
        log_error("error: can not open %s\n\n", cfg_path);
    } else {
        if (debug_level >= 2)
            printf("[log-d] %s: %s open\n", kReader, cfg_path);
        const bool ok = read_file(file, item);
        fclose(file);
        if (ok) {
            if (debug_level >= 1)
                printf("[log-i] %s: test limits are parsed and configured\n", kReader);
            return 0;
        }
        log_error("error: invalid configuration file\n");
    }
    log_warning("error: unable to access the proper test limit from %s, use default\n\n", cfg_path);
    install_defaults(item);
    return -1;
}
