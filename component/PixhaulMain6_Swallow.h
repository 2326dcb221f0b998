// The guard of the component's methods and of each step of its teardown: an
// exception a step raises is swallowed, so the next step still runs and no
// exception leaves the component. Any thread.
#pragma once

#include <memory>

#include "platform/com/Guard.h"

namespace pixhaul {

using win::SwallowingExceptions;

// Clears the wrapper and frees it; a failing Clear skips only this wrapper's
// clear, never the free or the next wrapper.
template <class Wrapper>
void ClearAndFree(std::unique_ptr<Wrapper>& wrapper) noexcept {
    SwallowingExceptions([&] {
        if (wrapper) wrapper->Clear();
    });
    SwallowingExceptions([&] { wrapper.reset(); });
}

}  // namespace pixhaul
