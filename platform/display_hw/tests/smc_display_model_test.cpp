/*
 * Each table row sets a new SmcDisplayModel to a chosen starting state, makes one call and checks
 * both the first result word and the protection state left behind. Checking both shows that a
 * refused call reports the refusal and leaves the state alone.
 */
#include <gtest/gtest.h>

#include "display_hw/smc_display_model.h"
#include "trusty_sim/kernel.h"

namespace {

using display_hw::SmcDisplayModel;

struct CallCase {
    const char *what;
    bool protected_before;
    trusty_sim::SmcCall call;
    uint64_t word0;
    bool protected_after;
};

// The protect and unprotect calls take no arguments: one that carries any is refused and
// changes nothing.
TEST(SmcDisplayModelTest, ProtectAndUnprotectWithArgumentsAreRefused) {
    const CallCase cases[] = {
        {"protect", false, {SmcDisplayModel::kProtect, {0, 0, 0}}, 0, true},
        {"protect, argument 1", false, {SmcDisplayModel::kProtect, {1, 0, 0}}, SmcDisplayModel::kRefused, false},
        {"protect, argument 3", false, {SmcDisplayModel::kProtect, {0, 0, 1}}, SmcDisplayModel::kRefused, false},
        {"unprotect", true, {SmcDisplayModel::kUnprotect, {0, 0, 0}}, 0, false},
        {"unprotect, argument 2", true, {SmcDisplayModel::kUnprotect, {0, 7, 0}}, SmcDisplayModel::kRefused, true},
    };
    for (const CallCase &c : cases) {
        SCOPED_TRACE(c.what);
        trusty_sim::reset();
        SmcDisplayModel smc;
        // The protected state is reached through a plain protect call, so the unprotect rows rest
        // on that call returning 0. A failed ASSERT ends the whole test, not just this row.
        if (c.protected_before) {
            ASSERT_EQ(smc.call({SmcDisplayModel::kProtect, {0, 0, 0}})[0], 0u);
        }
        EXPECT_EQ(smc.call(c.call)[0], c.word0);
        EXPECT_EQ(smc.display_protected(), c.protected_after);
    }
    trusty_sim::reset();
}

}  // namespace
