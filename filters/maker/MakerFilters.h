// Registration of the maker's separately installed filters.
//
// Installing the maker's filters means entering each of them in the filter
// registry table, which RegisterMakerFilters does. Nothing calls it when a
// program starts: the component calls it once as it starts (as installing
// the filters would have done before), and tests call it themselves.
#pragma once

namespace filters {

// Enters every maker filter in the filter registry table, once; later calls
// do nothing. Any thread.
void RegisterMakerFilters();

}  // namespace filters
