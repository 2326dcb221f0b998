// Kept so that tests written against the old name still build; new tests
// include tests/platform/dshow/stock/StockTestSupport.h.
#pragma once

#include "tests/platform/dshow/stock/StockTestSupport.h"
