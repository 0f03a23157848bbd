#include "dpu_drv_fixture.h"

namespace {}  // namespace
