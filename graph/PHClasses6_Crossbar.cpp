#include "graph/PHClasses6_Crossbar.h"

namespace pixhaul {

TMWCrossBarOutputPin::TMWCrossBarOutputPin() : Inputs(std::make_unique<win::TObjectList>(true)) {}

// The owned list frees its input pin objects with it.
TMWCrossBarOutputPin::~TMWCrossBarOutputPin() = default;

TMWCrossBarInputPin* TMWCrossBarOutputPin::Input(win::Integer Index) const {
    return static_cast<TMWCrossBarInputPin*>(Inputs->Items(Index));
}

TMWPin::TMWPin() : List(std::make_unique<win::TObjectList>(true)) {}

TMWPin::~TMWPin() = default;

}  // namespace pixhaul
