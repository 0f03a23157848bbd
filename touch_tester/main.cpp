// One run of the production test: options, limits, bring-up, header, test, verdict, tear-down.
#include "main.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "messages.h"
#include "result_log.h"

board_device board;

namespace {

// Indexed by an item's result in verdict_text, so the order has to follow the TEST_RESULT codes;
// another entry also needs the bound there raised.
const char *const kVerdicts[] = {"No test", "Error out", "Fail", "OK"};

void print_usage(const char *program) {
    puts("a particular tool to perform following production test \n");
    printf("usage: %s <TEST> [-cfg <FILE>] [-log <PATH>]\n\n", program);
    puts("       <TEST>\t do testing, e.g. -t all");
    puts("                \t   0. all                :  run all testing ");
    printf("                \t   1. %s :  extended high resistance (PID$05) \n", test_pid05_ehr_item.name);
    printf("\n");
    puts("       -cfg <FILE>\t provide the test limit, e.g. config.txt. otherwise, use defaults");
    printf("\n");
    puts("       -log <PATH>\t provide a valid path for log file saving");
    printf("\n");
}

// Changes the text in place and touches only the bytes A to Z, whatever the locale.
void to_lower_ascii(char *text) {
    for (; *text; ++text) {
        if (*text >= 'A' && *text <= 'Z')
            *text = static_cast<char>(*text - 'A' + 'a');
    }
}

// The pointers borrow from argv, so nothing here is freed; null means the option was not given or
// had no value.
struct options {
    const char *cfg = nullptr;
    const char *log = nullptr;
    const char *dev = nullptr;
    bool dev_missing = false;
};

// Options from argv[2] on; a value is the next argument, whatever it is.
options read_options(int argc, char **argv) {
    options o;
    // argv[1] is the command and is skipped; an argument that matches no option is passed over
    // silently.
    for (int i = 2; i < argc; ++i) {
        const char *arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(arg, "-i") == 0) {
            debug_level = 1;
        } else if (strcmp(arg, "-dbg") == 0) {
            debug_level = 2;
        } else if (strcmp(arg, "-cfg") == 0) {
            o.cfg = value;
            // Steps over the value so that it is not read as an option: "all -cfg -i" gives cfg
            // "-i" and leaves debug_level at 0. A closing "-cfg" has no value to skip and leaves
            // cfg null.
            i += value ? 1 : 0;
        } else if (strcmp(arg, "-log") == 0) {
            o.log = value;
            i += value ? 1 : 0;
        } else if (strcmp(arg, "-dev") == 0) {
            if (!value) {
                o.dev_missing = true;
                break;
            }
            o.dev = value;
            ++i;
        }
    }
    return o;
}

// Clearing the pointers and counts along with the memory leaves the item empty, so a repeated call
// only frees null pointers.
void release_item(test_item *item) {
    free(item->surface_limits);
    free(item->roe_limits);
    free(item->result_values);
    free(item->reference_frame);
    item->surface_limits = nullptr;
    item->roe_limits = nullptr;
    item->result_values = nullptr;
    item->reference_frame = nullptr;
    item->surface_limits_count = 0;
    item->roe_limits_count = 0;
    item->result_values_count = 0;
    item->reference_frame_count = 0;
    item->enabled = 0;
}

// Sets item->result from what run returns: negative means error out, positive hands the decision
// to check_result when there is one, and zero keeps the result as run left it. An item without a
// run function counts as failed.
void run_item(board_device *b, test_item *item) {
    item->result = TEST_RESULT_NO_TEST;
    if (!item->run) {
        item->result = TEST_RESULT_FAIL;
        return;
    }
    const int ret = item->run(b->device, item);
    if (ret < 0)
        item->result = TEST_RESULT_ERROR_OUT;
    else if (ret > 0 && item->check_result)
        item->check_result(b->device, item);
}

// A result outside 0 to 3 gives an empty text instead of an index beyond the table.
const char *verdict_text(int32_t result) { return result >= 0 && result < 4 ? kVerdicts[result] : ""; }

bool board_given(const board_device *b) {
    if (!b)
        log_error("error: Invalid board device\n");
    return b != nullptr;
}

}  // namespace

int board_open(board_device *b, const char *node) {
    if (!board_given(b))
        return -EINVAL;
    if (orva_hw_interface_init(&b->interface, node) < 0) {
        log_error("error: Fail to open the native device\n");
        return -ENODEV;
    }
    if (orva_zvk_allocate_device(&b->device, b->interface, TOUCH_TESTER_POLLING_DELAY_MS) < 0) {
        log_error("error: Fail to allocate Zorvik device handle\n");
        return -ENODEV;
    }
    // A successful return with a null handle is refused too, because board_connect writes through
    // b->device.
    if (!b->device) {
        log_error("error: Invalid Zorvik device handle returned\n");
        return -ENODEV;
    }
    return 0;
}

int board_connect(board_device *b) {
    if (!board_given(b))
        return -EINVAL;
    // ops_power is optional: an interface without it skips this step and goes straight to
    // detection.
    if (b->interface && b->interface->ops_power && b->interface->ops_power(b->interface, true) < 0) {
        log_error("error: Fail to power on the Zorvik device\n");
        return -EIO;
    }
    if (orva_zvk_detect_device(b->device) < 0) {
        log_error("error: Fail to find the valid Zorvik device\n");
        return -EIO;
    }
    // The answer is stored in the handle itself, so b->device must already be allocated by
    // board_open.
    if (orva_zvk_get_app_info(b->device, &b->device->app_info) < 0) {
        log_error("error: Fail to find the valid application info\n");
        return -EIO;
    }
    return 0;
}

int board_power_off(board_device *b) {
    if (!board_given(b))
        return -EINVAL;
    if (b->interface && b->interface->ops_power && b->interface->ops_power(b->interface, false) < 0) {
        log_error("error: Fail to power off the Zorvik device\n");
        return -EIO;
    }
    return 0;
}

int board_close(board_device *b) {
    if (!board_given(b))
        return -EINVAL;
    // The handle was allocated on top of the interface, so it goes first. Both pointers are
    // cleared, which makes a second close do nothing.
    if (b->device) {
        orva_zvk_remove_device(b->device);
        b->device = nullptr;
    }
    if (b->interface) {
        orva_hw_interface_release(b->interface);
        b->interface = nullptr;
    }
    return 0;
}

int touch_tester_main(int argc, char **argv) {
    memset(&board, 0, sizeof board);
    printf("\nversion: %s\n\n", TOUCH_TESTER_VERSION);
    const char *program = argc > 0 ? argv[0] : "touch_tester";
    if (argc < 2) {
        print_usage(program);
        return 0;
    }
    // Has to come before read_options, which raises the level for -i and -dbg.
    debug_level = 0;
    if (strcmp(argv[1], "-h") == 0) {
        print_usage(program);
        return 0;
    }
    // Lets "ALL" match "all" below. argv itself is changed, so the unknown command message shows
    // the lowered text as well.
    to_lower_ascii(argv[1]);

    options opt;
    if (argc >= 3)
        opt = read_options(argc, argv);
    if (opt.dev_missing) {
        puts("Warning: device node missing. See the usage below\n");
        print_usage(program);
        return 0;
    }
    // A node path longer than 511 characters is cut to fit, still terminated.
    snprintf(board.node_path, sizeof board.node_path, "%s", opt.dev ? opt.dev : TOUCH_TESTER_DEFAULT_NODE);
    test_item *item = &test_pid05_ehr_item;
    board.item = item;
    printf("info: target Device node: %s\n", board.node_path);

    if (strcmp(argv[1], "all") != 0 && strcmp(argv[1], item->name) != 0) {
        printf("unknown command %s, please use '-h' to find the usage\n\n", argv[1]);
        return 0;
    }
    item->enabled = 1;

    if (opt.log)
        result_log_open(opt.log);

    // Without -cfg the second argument is true, which asks for the default limits. The return
    // value is not looked at, so the run goes on after a failed read.
    if (item->enabled && item->parse_cfg)
        item->parse_cfg(item, opt.cfg == nullptr, opt.cfg);

    board.ops_open = board_open;
    board.ops_close = board_close;
    board.ops_connect = board_connect;
    board.ops_power_off = board_power_off;

    // A failed bring-up skips the test, the verdict and the tear-down.
    if (board.ops_open(&board, board.node_path) == 0 && board.ops_connect(&board) == 0) {
        // Needs the handle from the bring-up, as the header is filled from its fields.
        result_log_write_header(TOUCH_TESTER_VERSION, board.node_path, board.device);
        if (item->enabled)
            run_item(&board, item);
        printf("info: %s - %s\n", item->title, verdict_text(item->result));
        result_log_write_verdict(item->title, verdict_text(item->result));
        // Must precede board_close, which clears the interface pointer that the power-off goes
        // through.
        board.ops_power_off(&board);
        board.ops_close(&board);
    }

    // Reached after a failed bring-up too, so the limit tables and the log are released on both
    // paths.
    release_item(item);
    result_log_close();
    return 0;
}
