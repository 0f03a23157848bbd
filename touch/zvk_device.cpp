// Detection of the framing and firmware mode, application information and production tests.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "messages.h"
#include "zvk_core.h"

namespace {

// Finds out which framing the controller speaks and then fetches records through the framing that
// was installed. Detection writes one byte, reads four back and offers them to version 2 and then
// to version 1; the one that accepts fills in the mode and the read and write slots of the handle.
// Application information and production tests need that result: they check the mode and the write
// slot, send their command, and take the answer from buf.resp. Detection therefore has to succeed
// before either of them is called.
constexpr uint32_t kProbeBytes = 4;

// Text fields of the controller's records need not end with a zero byte.
struct field_text {
    // Sixteen field bytes plus the terminator added by the constructor.
    char s[17];
    // Taking the array by reference keeps its length in the type, so sizeof gives 16 and not the
    // size of a pointer, and a field of another length does not compile.
    explicit field_text(const char (&field)[16]) {
        memcpy(s, field, sizeof(field));
        s[16] = '\0';
    }
};

void report_mode(const struct zvk_dev *dev) {
    const char *fn = "orva_zvk_detect_device";
    switch (dev->mode) {
    case MODE_APPLICATION_FIRMWARE:
        orva_zvk_info_line("[log-i] %s: Device in Application FW, build id: %d, %s\n", fn, (int)dev->build_id,
                           field_text(dev->id_info.part_number).s);
        break;
    case MODE_ROMBOOT:
        orva_zvk_info_line("[log-i] %s: Device in ROMBoot uBL\n", fn);
        break;
    case MODE_BOOTLOADER:
    case MODE_BOOTLOADER_ALT:
        orva_zvk_info_line("[log-i] %s: Device in Bootloader\n", fn);
        break;
    case MODE_TDDI_BOOTLOADER:
        orva_zvk_info_line("[log-i] %s: Device in multi-chip TDDI Bootloader\n", fn);
        break;
    // An unknown mode is only warned about. Detection still succeeds and returns it, while
    // commands that need the application firmware are refused by check_application_mode.
    default:
        log_warning("error: Found Zorvik device, but unsupported mode: 0x%02x\n", dev->mode);
        break;
    }
}

// Checks shared by the commands that need the application firmware.
int check_application_mode(const struct zvk_dev *dev) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return -EINVAL;
    }
    if (dev->mode != MODE_APPLICATION_FIRMWARE) {
        log_error("error: Device is not in application fw mode, mode: %x\n", dev->mode);
        return -EINVAL;
    }
    if (!dev->write_message) {
        log_error("error: Invalid Zorvik rw operations\n");
        return -ENODEV;
    }
    return 0;
}

// The answer must hold the whole record: a shorter one would leave the dimensions to stale bytes.
int check_app_info_answer(const orva_zvk_buffer *resp, const char *final_msg) {
    if (!resp->buf) {
        log_error("%s", final_msg);
        return -1;
    }
    // data_length is what the controller sent and buf_size is what the storage holds; both must
    // reach 48, so that the copy neither takes in old bytes nor runs past the buffer.
    if (resp->data_length < ORVA_ZVK_APP_INFO_SIZE || resp->buf_size < ORVA_ZVK_APP_INFO_SIZE) {
        log_error("error: Invalid size. src:%d, dest:%d, num:%d\n", (int)resp->data_length, (int)ORVA_ZVK_APP_INFO_SIZE,
                  (int)ORVA_ZVK_APP_INFO_SIZE);
        log_error("%s", final_msg);
        return -1;
    }
    return 0;
}

}  // namespace

// Returns the mode byte on success and a negative code on failure, so callers must test for a
// negative value and not for nonzero.
int orva_zvk_detect_device(struct zvk_dev *dev) {
    if (!dev) {
        log_error("error: Invalid zvk device handle\n");
        return -EINVAL;
    }
    // A handle that was detected earlier loses its mode here, so after a failed probe transfer the
    // application commands refuse to run instead of relying on the old mode.
    dev->mode = 0;
    struct hw_if *hw = dev->hw_if;

    if (!hw || !hw->ops_write) {
        log_error("error: Invalid hw ops_write function\n");
        log_error("error: Fail to write magic to bus\n");
        return -EIO;
    }
    const uint8_t magic = ORVA_ZVK_DETECTION_BYTE;
    if (hw->ops_write(hw, &magic, 1) < 0) {
        log_error("error: Fail to write magic to bus\n");
        return -EIO;
    }
    if (!hw->ops_read) {
        log_error("error: Invalid hw ops_read function\n");
        log_error("error: Fail to retrieve 4-byte data from bus\n");
        return -EIO;
    }
    // Bytes the read did not deliver stay zero, which neither framing accepts.
    uint8_t probe[kProbeBytes] = {0, 0, 0, 0};
    if (hw->ops_read(hw, probe, kProbeBytes) < 0) {
        log_error("error: Fail to retrieve 4-byte data from bus\n");
        return -EIO;
    }
    orva_zvk_debug_line("[log-d] %s: bare data: %02x %02x %02x %02x\n", "orva_zvk_detect_device", probe[0], probe[1],
                        probe[2], probe[3]);

    // The probe bytes are read from the bus once and handed to both framings. Version 1 is tried
    // only after version 2 refuses, and its error is the one returned.
    if (orva_zvk_v2_detect(dev, probe, kProbeBytes) < 0) {
        int rc = orva_zvk_v1_detect(dev, probe, kProbeBytes);
        if (rc < 0) {
            log_error("error: Fail to detect Zorvik device, %02x %02x %02x %02x\n", probe[0], probe[1], probe[2],
                      probe[3]);
            return rc;
        }
    }
    // Accepting the probe is not enough: later commands call through these slots, so both must be
    // filled.
    if (!dev->read_message || !dev->write_message) {
        log_error("error: Invalid Zorvik rw operations\n");
        return -ENODEV;
    }
    report_mode(dev);
    return dev->mode;
}

// Refreshes the record in the handle and, if out is not null, in the caller's copy. A negative
// result can still leave both copies updated, because the status inside the record is judged after
// copying.
int orva_zvk_get_app_info(struct zvk_dev *dev, struct app_info *out) {
    int rc = check_application_mode(dev);
    if (rc < 0)
        return rc;

    uint8_t response_code = 0;
    rc = dev->write_message(dev, CMD_GET_APPLICATION_INFO, nullptr, 0, &response_code, dev->polling_delay_ms);
    if (rc < 0) {
        log_error("error: Fail to send command 0x%02x\n", CMD_GET_APPLICATION_INFO);
        return rc;
    }
    const orva_zvk_buffer *resp = &dev->buf.resp;
    rc = check_app_info_answer(resp, "error: Fail to copy application info\n");
    if (rc < 0)
        return rc;
    memcpy(&dev->app_info, resp->buf, ORVA_ZVK_APP_INFO_SIZE);
    if (out) {
        rc = check_app_info_answer(resp, "error: Fail to copy application info to caller\n");
        if (rc < 0)
            return rc;
        memcpy(out, resp->buf, ORVA_ZVK_APP_INFO_SIZE);
    }

    const struct app_info *info = &dev->app_info;
    // Both status branches return -ENODEV and differ only in the message. They come before the
    // handle's dimensions are set, so a bad status leaves max_x, rows and the rest at their former
    // values.
    if (info->app_status == 0xFF) {
        log_error("error: Bad application firmware, status: 0x%x\n", info->app_status);
        return -ENODEV;
    }
    if (info->app_status != 0) {
        log_error("error: Incorrect application status, 0x%x\n", info->app_status);
        return -ENODEV;
    }
    dev->max_x = info->max_x;
    dev->max_y = info->max_y;
    dev->max_objs = info->max_objs;
    dev->rows = info->rows;
    dev->cols = info->cols;
    // Copies all 16 bytes without adding a terminator, so config_id must not be printed as a plain
    // C string.
    memcpy(dev->config_id, info->config_id, sizeof(dev->config_id));

    // The status is printed as a constant because only status 0 gets this far.
    orva_zvk_debug_line("[log-d] %s: App info version: %d, status: %d\n", "orva_zvk_get_app_info", info->app_version,
                        0);
    orva_zvk_debug_line("[log-d] %s: App info: max_objs: %d, max_x:%d, max_y: %d, img: %dx%d\n",
                        "orva_zvk_get_app_info", (int)dev->max_objs, (int)dev->max_x, (int)dev->max_y, (int)dev->rows,
                        (int)dev->cols);
    return 0;
}

// Sends test_id as a one-byte payload and copies the answer into out, which the caller must have
// initialised. With a null out the test still runs and only its success is reported.
int orva_zvk_run_production_test(struct zvk_dev *dev, uint8_t test_id, orva_zvk_buffer *out) {
    int rc = check_application_mode(dev);
    if (rc < 0)
        return rc;

    uint8_t response_code = 0;
    rc = dev->write_message(dev, CMD_PRODUCTION_TEST, &test_id, 1, &response_code, dev->polling_delay_ms);
    if (rc < 0) {
        log_error("error: Fail to send command 0x%02x\n", CMD_PRODUCTION_TEST);
        return rc;
    }
    if (!out)
        return rc;
    rc = orva_zvk_buf_copy(out, &dev->buf.resp);
    if (rc < 0)
        log_error("error: Fail to copy testing data\n");
    return rc;
}
