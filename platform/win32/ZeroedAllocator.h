// An allocator for large pixel buffers that the system hands out already
// zeroed: blocks come from calloc, which for a frame-sized block maps fresh
// zero pages without writing them, and growing a vector writes nothing. A
// new 1080p buffer then costs no 8 MB of stores and page faults on the thread
// that makes it; each page is first touched where the pixels are drawn.
//
// Only for vectors of trivial types that grow from empty to their size once
// (resize on an empty vector): a vector shrunk and grown again would show
// the old values in the regrown part, not zeros.
// Thread contract: stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace win {

template <class T>
struct ZeroedAllocator {
    static_assert(std::is_trivial_v<T>);
    using value_type = T;

    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (void* p = std::calloc(n ? n : 1, sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    // Value-initialising construction leaves calloc's zeros as they are.
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using ZeroedVector = std::vector<T, ZeroedAllocator<T>>;

}  // namespace win
