// Registration of the separately installed filters of other makers.
//
// Installing them means entering each in the filter registry table, which
// RegisterThirdPartyFilters does. Nothing calls it when a program starts:
// the program (or a test) calls it once, beside RegisterMakerFilters, as
// installing the filters would have done before.
#pragma once

namespace filters {

// Enters every third-party filter in the filter registry table, once; later
// calls do nothing. Any thread.
void RegisterThirdPartyFilters();

}  // namespace filters
