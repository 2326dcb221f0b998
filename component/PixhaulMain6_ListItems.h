// The count and items of the component's string lists as its public getters
// give them: 0 or the empty text for a missing list, a bad index or any
// failure. GUI thread, as the lists.
#pragma once

#include "graph/PHClasses6_WideStrings.h"
#include "platform/com/Guard.h"

namespace pixhaul {

inline win::Integer CountOf(const TMWWideStringList* List) {
    return win::GuardedOr(win::Integer{0}, [&] { return List != nullptr ? List->GetCount() : 0; });
}

inline win::WideString ItemOf(const TMWWideStringList* List, win::Integer Index) {
    return win::GuardedOr(win::WideString{}, [&]() -> win::WideString {
        if (List == nullptr || Index < 0 || Index >= List->GetCount()) return {};
        return List->Get(Index);
    });
}

}  // namespace pixhaul
