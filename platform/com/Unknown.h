// IUnknown, the one reference-count mixin for objects, and the one smart
// pointer for interface references.
//
// An interface is a struct of pure virtual methods deriving from its base
// interface, with WIN_INTERFACE_ID inside it and its IID_ constant declared
// before it:
//
//     inline constexpr IID IID_IPersist = GUID::Parse("{0000010C-0000-0000-C000-000000000046}");
//     struct IPersist : IUnknown {
//         WIN_INTERFACE_ID(IPersist, IUnknown)
//         virtual HRESULT GetClassID(CLSID* pClassID) = 0;
//     };
//
// An object implements interfaces by deriving from ComObject<I1, I2, ...>;
// QueryInterface answers for every listed interface and each of its bases.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/win32/WinTypes.h"

#define WIN_INTERFACE_ID(Name, Base)                                      \
    using InterfaceSelf = Name;                                           \
    using InterfaceBase = Base;                                           \
    static constexpr const ::win::IID& InterfaceId() { return IID_##Name; }

namespace win {

inline constexpr IID IID_IUnknown = GUID::Parse("{00000000-0000-0000-C000-000000000046}");

struct IUnknown {
    WIN_INTERFACE_ID(IUnknown, void)
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects are destroyed by their last Release, never through an interface.
    virtual ~IUnknown() = default;
};

// The framework's name for IUnknown.
using IInterface = IUnknown;

// An interface declared with WIN_INTERFACE_ID.
template <class I>
concept ComInterface =
    std::derived_from<I, IUnknown> && std::same_as<typename I::InterfaceSelf, I> && requires {
        { I::InterfaceId() } -> std::same_as<const IID&>;
    };

template <ComInterface I>
constexpr const IID& uuidof() {
    return I::InterfaceId();
}

namespace com_detail {

// Walks an interface and its bases; answers the interface pointer for riid.
template <class I, class Object>
void* FindInChain(Object* self, REFIID riid) {
    static_assert(std::same_as<typename I::InterfaceSelf, I>, "interface lacks WIN_INTERFACE_ID");
    if (riid == I::InterfaceId()) return static_cast<I*>(self);
    if constexpr (!std::is_void_v<typename I::InterfaceBase>) {
        using Base = typename I::InterfaceBase;
        if constexpr (!std::is_same_v<Base, IUnknown>) return FindInChain<Base, Object>(self, riid);
    }
    return nullptr;
}

template <class First, class...>
struct FirstOf {
    using type = First;
};

}  // namespace com_detail

// The reference-count mixin: implements IUnknown for the interfaces listed.
// The count starts at 0; MakeCom or the first ComPtr takes the first reference,
// and the last Release deletes the object. Counting is thread-safe.
template <ComInterface... Interfaces>
class ComObject : public Interfaces... {
public:
    static_assert(sizeof...(Interfaces) > 0);
    using PrimaryInterface = typename com_detail::FirstOf<Interfaces...>::type;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) return E_POINTER;
        void* found = FindInterface(riid);
        *ppvObject = found;
        if (found == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    ULONG AddRef() override { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

    ULONG Release() override {
        ULONG left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    // This object as its own IUnknown (the identity QueryInterface answers).
    IUnknown* GetUnknown() { return static_cast<PrimaryInterface*>(this); }

protected:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    ~ComObject() override = default;

    // The interface pointer for riid, without a reference; nullptr when the
    // object does not implement it. Override to answer further interfaces
    // (call the inherited one for the rest).
    virtual void* FindInterface(REFIID riid) {
        if (riid == IID_IUnknown) return GetUnknown();
        void* found = nullptr;
        ((found = found ? found : com_detail::FindInChain<Interfaces>(this, riid)), ...);
        return found;
    }

private:
    std::atomic<ULONG> refCount_{0};
};

// A counted reference to an interface. Copying adds a reference, destruction
// releases it.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T* p) : p_(p) {  // NOLINT: implicit from a raw pointer, as the platform's smart pointers allow
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
        requires std::convertible_to<U*, T*>
    ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.get())) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& o) {
        ComPtr(o).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        ComPtr(std::move(o)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(T* p) {
        ComPtr(p).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Releases the reference held.
    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // Takes over a reference without adding one.
    void Attach(T* p) {
        Reset();
        p_ = p;
    }
    // Gives up the reference without releasing it.
    [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }
    void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

    // Out-parameter helpers: release what is held and hand out the slot for a
    // call that returns a new reference (`graph->FindFilterByName(name, f.put())`).
    T** put() {
        Reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    // QueryInterface into another smart pointer.
    template <ComInterface U>
    HRESULT As(ComPtr<U>& out) const {
        if (!p_) {
            out.Reset();
            return E_POINTER;
        }
        return p_->QueryInterface(uuidof<U>(), out.put_void());
    }
    template <ComInterface U>
    ComPtr<U> As() const {
        ComPtr<U> out;
        As(out);
        return out;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }
    friend bool operator==(const ComPtr& a, const T* b) { return a.p_ == b; }

private:
    T* p_ = nullptr;
};

// Creates an object and returns its first reference.
template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args) {
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}

// The platform's IID_PPV_ARGS: the interface identifier and the out slot.
#define IID_PPV_ARGS(pp) \
    ::win::uuidof<std::remove_pointer_t<std::remove_pointer_t<decltype(pp)>>>(), reinterpret_cast<void**>(pp)

}  // namespace win
