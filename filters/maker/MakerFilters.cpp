#include "filters/maker/MakerFilters.h"

#include "filters/maker/Dump.h"
#include "filters/maker/VideoEffects.h"

namespace filters {

void RegisterMakerFilters() {
    RegisterDump();
    RegisterVideoEffects();
}

}  // namespace filters
