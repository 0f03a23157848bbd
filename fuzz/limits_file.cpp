// The limits file reader with any bytes as the file. Whatever it reads, the item's tables hold
// exactly their counts (every entry is read back, so a short table is an overflow the sanitizer
// sees) and a rejected file leaves the defaults.
#include "fuzz_support.h"
#include "touch/messages.h"
#include "touch_tester/limits.h"
#include "touch_tester/test_pid05_ehr.h"

namespace {

int64_t sum(const int32_t *table, int32_t count) {
    FUZZ_CHECK(count >= 0);
    FUZZ_CHECK(count == 0 || table != nullptr);
    int64_t s = 0;
    for (int32_t i = 0; i < count; ++i)
        s += table[i];
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    debug_level = 2;  // the debug lines print what was read
    test_item item = test_pid05_ehr_item;
    const fuzz::InputFile file(data, size);
    const int rc = test_pid05_ehr_parse_cfg_file(&item, false, file.path());

    volatile int64_t seen = sum(item.surface_limits, item.surface_limits_count) +
                            sum(item.roe_limits, item.roe_limits_count) +
                            sum(item.reference_frame, item.reference_frame_count);
    (void)seen;
    if (rc < 0) {
        FUZZ_CHECK(item.surface_limits_count == 1 && item.surface_limits[0] == TEST_PID05_EHR_DEFAULT_SURFACE_LIMIT);
        FUZZ_CHECK(item.roe_limits_count == 2 && item.roe_limits[0] == TEST_PID05_EHR_DEFAULT_ROE_LIMIT);
        FUZZ_CHECK(item.reference_frame == nullptr && item.reference_frame_count == 0);
    }
    free(item.surface_limits);
    free(item.roe_limits);
    free(item.reference_frame);
    return 0;
}
