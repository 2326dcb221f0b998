#include "filters/thirdparty/ThirdPartyFilters.h"

#include "filters/thirdparty/Lame.h"

namespace filters {

void RegisterThirdPartyFilters() {
    RegisterLame();
}

}  // namespace filters
