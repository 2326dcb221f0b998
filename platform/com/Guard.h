// The exception guard at the boundary of a COM method: no exception leaves a
// method, it becomes the HRESULT the platform would give.
#pragma once

#include <new>

#include "platform/com/HResult.h"

namespace win {

// Runs body and answers its HRESULT; a failed allocation answers
// E_OUTOFMEMORY, any other exception E_UNEXPECTED.
template <class Body>
HRESULT Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace win
