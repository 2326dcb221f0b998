// Kept so that tests written against the old name still build; new tests
// include tests/platform/devices/StreamProbeTestSupport.h.
#pragma once

#include "tests/platform/devices/StreamProbeTestSupport.h"
