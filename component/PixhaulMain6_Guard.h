// The guard of the component's methods and of each step of its teardown: a
// step that raises is swallowed, so the next step still runs. Any thread.
#pragma once

namespace pixhaul {

template <class Step>
void Guarded(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace pixhaul
