// Bound with the linker's --wrap, so it sees the callocs of every object linked into the test.
#include "failing_calloc.h"

#include <cstddef>

extern "C" void *__real_calloc(size_t count, size_t size);

namespace failing_calloc {
namespace {
int fail_at = 0;
int made = 0;
}  // namespace

void fail_nth(int n)
{
    fail_at = n;
    made = 0;
}

int calls()
{
    return made;
}

}  // namespace failing_calloc

extern "C" void *__wrap_calloc(size_t count, size_t size)
{
    using namespace failing_calloc;
    if (++made == fail_at)
        return nullptr;
    return __real_calloc(count, size);
}
