// The result log file: its name, its header and the verdict line.
#pragma once

#include <stddef.h>

#include "zvk_core.h"

constexpr size_t RESULT_LOG_PATH_SIZE = 1000;

// Name of the open (or last opened) result log file.
extern char log_path[RESULT_LOG_PATH_SIZE];

// Builds "<prefix>orva_tester_log_<seconds>.csv" and opens it for append as log_file. On
// failure the run goes on without a log (log_file stays null) and the reason has been reported.
void result_log_open(const char *prefix);

// The header: time of recording, version, interface and the controller's identity.
void result_log_write_header(const char *version, const char *node_path, const zvk_dev *dev);

// An empty line and "<title> - <verdict>".
void result_log_write_verdict(const char *title, const char *verdict);

// Closes log_file and tells where it is.
void result_log_close(void);
