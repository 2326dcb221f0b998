// The exception guards at the boundary of a method: no exception leaves it.
// Guarded turns one into the HRESULT the platform would give; GuardedOr into
// the answer the routine gives for any failure of its own (false, 0, null,
// E_FAIL); SwallowingExceptions drops it, for a step whose failure leaves
// things as they stand (a teardown step, a courtesy notice). Any thread.
#pragma once

#include <new>
#include <type_traits>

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

// Runs body and answers what it answers; any exception answers `fallback`.
template <class Body>
std::invoke_result_t<Body&> GuardedOr(std::invoke_result_t<Body&> fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// Runs step; an exception it raises goes no further.
template <class Step>
void SwallowingExceptions(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace win
