// Kept so that tests written against the old name still build; new tests
// include tests/filters/maker/VideoEffectsTestSupport.h.
#pragma once

#include "tests/filters/maker/VideoEffectsTestSupport.h"
