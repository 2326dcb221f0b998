// Kept so that tests written against the old name still build; new tests
// include tests/platform/com/ComTestSupport.h.
#pragma once

#include "tests/platform/com/ComTestSupport.h"
