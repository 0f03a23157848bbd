// Zorvik protocol core: the device handle, its buffers, the command execution frame and the
// operations of both framing versions that the core installs.
#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

#include "hw_interface.h"

// Core version announced at creation.
constexpr int ORVA_ZVK_VERSION_MAJOR = 1;
constexpr int ORVA_ZVK_VERSION_MINOR = 18;

// Firmware modes.
constexpr uint8_t MODE_APPLICATION_FIRMWARE = 0x01;
constexpr uint8_t MODE_ROMBOOT = 0x04;
constexpr uint8_t MODE_BOOTLOADER = 0x0B;
constexpr uint8_t MODE_BOOTLOADER_ALT = 0x0C;
constexpr uint8_t MODE_TDDI_BOOTLOADER = 0xAB;

// Commands.
constexpr uint8_t CMD_CONTINUE_WRITE = 0x01;
constexpr uint8_t CMD_IDENTIFY = 0x02;
constexpr uint8_t CMD_RESET = 0x04;
constexpr uint8_t CMD_ZVK2_ACK = 0x07;
constexpr uint8_t CMD_ZVK2_RETRY = 0x08;
constexpr uint8_t CMD_ZVK2_SET_MAX_READ_LENGTH = 0x09;
constexpr uint8_t CMD_ZVK2_GET_REPORT = 0x0A;
constexpr uint8_t CMD_GET_APPLICATION_INFO = 0x20;
constexpr uint8_t CMD_PRODUCTION_TEST = 0x2A;

// Reports, answer codes and the codes the host stores itself.
constexpr uint8_t REPORT_IDENTIFY = 0x10;
constexpr uint8_t ORVA_ZVK_RESP_SUCCESS = 0x01;
constexpr uint8_t ORVA_ZVK2_RESP_NOTHING = 0x04;  // to CMD_ZVK2_GET_REPORT: nothing to fetch
constexpr uint8_t ORVA_ZVK2_RESP_LATER = 0x07;    // the answer is fetched later
constexpr uint8_t ORVA_ZVK2_RESP_RESEND = 0x08;   // the controller asks for the packet again
constexpr uint8_t ORVA_ZVK_REPORT_MIN = 0x10;     // codes from here on are reports
constexpr uint8_t ORVA_ZVK_STATUS_CORRUPTED = 0xFE;
constexpr uint8_t ORVA_ZVK_STATUS_INVALID = 0xFF;

// Written alone before the 4 probe bytes are read.
constexpr uint8_t ORVA_ZVK_DETECTION_BYTE = 0x07;

constexpr uint32_t ORVA_ZVK_MAX_CHUNK = 2048;
constexpr uint32_t ORVA_ZVK_CMD_TIMEOUT_MS = 3000;
constexpr uint32_t ORVA_ZVK_HEADER_SIZE = 4;
constexpr uint32_t ORVA_ZVK2_PACKET_OVERHEAD = 6;  // header and CRC-16 around a payload
constexpr uint32_t ORVA_ZVK_ID_INFO_SIZE = 32;
constexpr uint32_t ORVA_ZVK_APP_INFO_SIZE = 48;

// The wire records below are read in place; both device and host CPUs are little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire records are little-endian");

// Identification record (payload of the identify report / answer).
struct __attribute__((packed)) id_info {
    uint8_t version;
    uint8_t mode;
    char part_number[16];  // not always NUL-terminated
    uint32_t build_id;
    uint16_t max_write_size;
    uint16_t max_read_size;  // framing version 2 only
    uint8_t reserved[6];
};
static_assert(sizeof(id_info) == ORVA_ZVK_ID_INFO_SIZE, "id_info is 32 bytes on the wire");

// Application information record (answer to CMD_GET_APPLICATION_INFO).
struct __attribute__((packed)) app_info {
    uint16_t app_version;
    uint16_t app_status;  // 0 good, 0xFF bad firmware
    uint8_t reserved_1[12];
    char config_id[16];  // not always NUL-terminated
    uint16_t max_x;
    uint16_t max_y;
    uint16_t max_objs;
    uint8_t reserved_2[2];
    uint16_t rows;
    uint16_t cols;
    uint8_t reserved_3[4];
};
static_assert(sizeof(app_info) == ORVA_ZVK_APP_INFO_SIZE, "app_info is 48 bytes on the wire");

// Growable byte buffer; grows only, released in a pair with its init.
struct orva_zvk_buffer {
    uint8_t *buf;
    uint32_t buf_size;
    uint32_t data_length;
    pthread_mutex_t mutex;
    uint8_t hold;  // 1 while held through orva_zvk_buf_lock
};

struct zvk_dev;

typedef int (*orva_zvk_read_message_fn)(struct zvk_dev *dev, uint8_t *status_out);
typedef int (*orva_zvk_write_message_fn)(struct zvk_dev *dev, uint8_t command, const uint8_t *payload, uint32_t length,
                                         uint8_t *response_code_out, uint32_t delay_ms);

// The internal buffers of a handle, reached as dev->buf.report, dev->buf.in, ...
struct orva_zvk_dev_buffers {
    orva_zvk_buffer report;  // payload of the last report
    orva_zvk_buffer resp;    // payload of the last response to a command
    orva_zvk_buffer in;      // raw incoming message, header and payload
    orva_zvk_buffer out;     // outgoing packet
    orva_zvk_buffer temp;    // one transfer of a continued read
};

struct zvk_dev {
    uint8_t mode;
    uint32_t build_id;
    uint32_t max_x;
    uint32_t max_y;
    uint32_t max_objs;
    uint32_t rows;
    uint32_t cols;
    char config_id[16];  // not always NUL-terminated
    uint32_t wr_chunk;
    uint32_t rd_chunk;
    struct hw_if *hw_if;  // not owned
    struct id_info id_info;
    struct app_info app_info;
    struct orva_zvk_dev_buffers buf;
    orva_zvk_buffer external_buf;  // copy of the last message's payload, for a caller
    int32_t cmd_status;            // 0 idle or answered, 1 busy, -1 failed by the reader
    uint8_t cmd;
    uint8_t status_code;
    uint32_t payload_length;
    uint8_t response_code;
    uint8_t report_code;
    uint8_t seq;                // bit 0 is the next framing version 2 sequence bit
    uint32_t polling_delay_ms;  // 0: wait for the attention interrupt
    pthread_cond_t cmd_completion;
    pthread_mutex_t completion_mutex;
    uint8_t completed;
    pthread_mutex_t cmd_mutex;
    pthread_mutex_t rw_mutex;
    orva_zvk_read_message_fn read_message;
    orva_zvk_write_message_fn write_message;
    pthread_condattr_t cmd_completion_attr;  // sets the monotonic clock; lives with the handle
};

// ---- Console lines -----------------------------------------------------------------------------
// "[log-i] " lines (level 1 or more) and "[log-d] " lines (level 2): standard output only. The
// format carries its own tag and the operation name as its first argument.
void orva_zvk_info_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void orva_zvk_debug_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- Handle ----------------------------------------------------------------------------------
int orva_zvk_allocate_device(struct zvk_dev **out, struct hw_if *hw, uint32_t polling_delay_ms);
void orva_zvk_remove_device(struct zvk_dev *dev);
int orva_zvk_init_message_wrap(struct zvk_dev *dev);

// ---- Buffers ---------------------------------------------------------------------------------
void orva_zvk_buf_init(orva_zvk_buffer *b);
int orva_zvk_buf_alloc(orva_zvk_buffer *b, uint32_t size);
int orva_zvk_buf_realloc(orva_zvk_buffer *b, uint32_t size);
void orva_zvk_buf_lock(orva_zvk_buffer *b);
void orva_zvk_buf_unlock(orva_zvk_buffer *b);
void orva_zvk_buf_release(orva_zvk_buffer *b);
int orva_zvk_buf_copy(orva_zvk_buffer *dst, orva_zvk_buffer *src);

// ---- Command execution frame -----------------------------------------------------------------
// What a framing version gives the frame. The frame calls these directly, not through the
// handle's slots, so a probe can run commands before it installs anything.
struct orva_zvk_framing {
    // Sends one command; called with cmd_mutex and rw_mutex held. Logs its own failure message.
    int (*send)(struct zvk_dev *dev, uint8_t command, const uint8_t *payload, uint32_t length);
    // Reads and dispatches one message: the polling read between waits.
    orva_zvk_read_message_fn read_message;
    // Called after a successful send with rw_mutex released. Returns true when the answer came
    // with the send and has been dispatched (no wait); null means always wait.
    bool (*dispatch_at_once)(struct zvk_dev *dev);
};

// The body of each framing's write_message: serialisation, optional interrupt masking, send,
// completion wait and the response-code check.
int orva_zvk_execute_command(struct zvk_dev *dev, const struct orva_zvk_framing *framing, uint8_t command,
                             const uint8_t *payload, uint32_t length, uint8_t *response_code_out, uint32_t delay_ms);

// Completion, as the framings' readers apply it (the caller holds rw_mutex).
// Ends the pending command with cmd_status (0 answered, -1 failed) and signals the waiter.
void orva_zvk_complete_command(struct zvk_dev *dev, int32_t cmd_status);
// Fails the pending command, only when one is pending (cmd_status 1).
void orva_zvk_fail_pending_command(struct zvk_dev *dev);
// An identify report arrived while a command is pending: answers a reset-like command, fails any
// other. dispatch_name names the framing's dispatch in the information line.
void orva_zvk_complete_by_identify_report(struct zvk_dev *dev, const char *dispatch_name);

// ---- Framing version 2: packets and exchange ---------------------------------------------------
// CRC-6 of the 26 bits before bits 5-0 of header[3].
uint8_t orva_zvk2_crc6(const uint8_t *header);
// True when the CRC-6 over all 32 header bits is 0.
bool orva_zvk2_header_valid(const uint8_t *header);
// CRC-16/IBM-3740 over len bytes.
uint16_t orva_zvk2_crc16(const uint8_t *data, uint32_t len);

int orva_zvk_v2_execute_cmd_request(struct zvk_dev *dev, uint8_t command, const uint8_t *payload, uint32_t length);
int orva_zvk_v2_write(struct zvk_dev *dev, uint8_t command, const uint8_t *payload, uint32_t length, bool resend);
int orva_zvk_v2_read(struct zvk_dev *dev, uint32_t length, uint8_t **packet_out, uint32_t *size_out);
int orva_zvk_v2_continued_read(struct zvk_dev *dev, uint8_t command);

// ---- Framing version 2: messages and probe -----------------------------------------------------
int orva_zvk_v2_detect(struct zvk_dev *dev, const uint8_t *probe, uint32_t count);
int orva_zvk_v2_write_message(struct zvk_dev *dev, uint8_t command, const uint8_t *payload, uint32_t length,
                              uint8_t *response_code_out, uint32_t delay_ms);
int orva_zvk_v2_read_message(struct zvk_dev *dev, uint8_t *status_out);
void orva_zvk_v2_dispatch_response(struct zvk_dev *dev);
void orva_zvk_v2_dispatch_report(struct zvk_dev *dev);
int orva_zvk_v2_parse_idinfo(struct zvk_dev *dev);
int orva_zvk_v2_set_max_read_size(struct zvk_dev *dev, uint16_t max_read_size);

// ---- Framing version 1 (the operations detection installs) -------------------------------------
int orva_zvk_v1_detect(struct zvk_dev *dev, const uint8_t *probe, uint32_t count);
int orva_zvk_v1_write_message(struct zvk_dev *dev, uint8_t command, const uint8_t *payload, uint32_t length,
                              uint8_t *response_code_out, uint32_t delay_ms);
int orva_zvk_v1_read_message(struct zvk_dev *dev, uint8_t *status_out);

// ---- Detection, application information, production test ---------------------------------------
int orva_zvk_detect_device(struct zvk_dev *dev);
int orva_zvk_get_app_info(struct zvk_dev *dev, struct app_info *out);
int orva_zvk_run_production_test(struct zvk_dev *dev, uint8_t test_id, orva_zvk_buffer *out);
