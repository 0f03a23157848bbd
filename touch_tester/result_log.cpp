// Result log file of one run, opened for append so a run of the same second continues it.
#include "result_log.h"

#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include "messages.h"

char log_path[RESULT_LOG_PATH_SIZE];

// The prefix is joined to the name with no separator: "/tmp/" puts the file in that directory,
// while "/tmp/a" gives "/tmp/aorva_tester_log_<seconds>.csv".
void result_log_open(const char *prefix) {
    log_file = nullptr;
    memset(log_path, 0, sizeof log_path);
    struct timeval now;
    gettimeofday(&now, nullptr);
    // snprintf returns the length the full name needs, so 1000 or more means it was cut. With ten
    // digits of seconds the fixed part takes 30 characters, and a prefix of up to 969 fits.
    const int n =
        snprintf(log_path, sizeof log_path, "%sorva_tester_log_%ld.csv", prefix, static_cast<long>(now.tv_sec));
    if (n < 0 || static_cast<size_t>(n) >= sizeof log_path) {
        // A cut name would be a file nobody asked for.
        memset(log_path, 0, sizeof log_path);
        log_error("error: log path prefix of %zu characters is too long for the log file name\n", strlen(prefix));
        log_warning("error: disable the log\n");
        return;
    }
    log_file = fopen(log_path, "a+");
    if (!log_file) {
        printf("error: fail to create a log file, %s\n", log_path);
        log_warning("error: fail to open and create a log at %s\n", prefix);
        log_warning("error: disable the log\n");
    }
}

void result_log_write_header(const char *version, const char *node_path, const zvk_dev *dev) {
    if (!log_file || !dev)
        return;
    struct timeval now;
    gettimeofday(&now, nullptr);
    const time_t seconds = now.tv_sec;
    const char *recorded = ctime(&seconds);
    // The text from ctime ends in its own line feed, so an empty line follows; the fallback keeps
    // that layout when the time can't be converted.
    fprintf(log_file, "Orvane Tester    recorded at %s\n", recorded ? recorded : "\n");
    fprintf(log_file, "Version                   : %s\n", version);
    fprintf(log_file, "Interface                 : Zorvik ( %s )\n", node_path);
    // The precision stops the read at the end of the field even if no terminator is stored. It
    // relies on the field being an array, since sizeof a pointer would give a wrong limit.
    fprintf(log_file, "Device ID                 : %.*s\n", static_cast<int>(sizeof dev->id_info.part_number),
            dev->id_info.part_number);
    fprintf(log_file, "Firmware Krelvon ID       : %7d\n", static_cast<int>(dev->build_id));
    fprintf(log_file, "Config ID                 : %.*s\n", static_cast<int>(sizeof dev->config_id), dev->config_id);
    fprintf(log_file, "Image Rows                : %d\n", static_cast<int>(dev->rows));
    fprintf(log_file, "Image Columns             : %d\n", static_cast<int>(dev->cols));
    fprintf(log_file, "\n\n");
}

void result_log_write_verdict(const char *title, const char *verdict) {
    if (!log_file)
        return;
    fputs("\n", log_file);
    fprintf(log_file, "%s - %s\n", title, verdict);
}

void result_log_close(void) {
    if (!log_file)
        return;
    fclose(log_file);
    // Later writes and a second close return early once this is null; log_path is kept for the
    // message below.
    log_file = nullptr;
    printf("\n");
    printf("info: log file is saved, %s\n\n", log_path);
}
