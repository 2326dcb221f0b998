// The class registry behind CoCreateInstance.
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "platform/com/ComApi.h"

namespace win {

namespace {

// The registered in-process servers, by class identifier.
//
// Thread contract: any thread; lookups share mutex_, changes hold it alone.
// Factories are shared out so that a creation in progress keeps its factory
// alive while the class is removed.
class ClassRegistry {
  public:
    // Built on first use and never destroyed, so static initialisers may
    // register classes and static destructors may still create objects.
    static ClassRegistry& Instance() {
        static ClassRegistry* registry = new ClassRegistry();
        return *registry;
    }

    bool Add(REFCLSID clsid, ClassFactory factory) {
        if (!factory) return false;
        auto shared = std::make_shared<const ClassFactory>(std::move(factory));
        std::unique_lock lock(mutex_);
        return classes_.emplace(clsid, std::move(shared)).second;
    }

    bool Remove(REFCLSID clsid) {
        std::shared_ptr<const ClassFactory> removed;  // destroyed after the lock is let go
        std::unique_lock lock(mutex_);
        auto it = classes_.find(clsid);
        if (it == classes_.end()) return false;
        removed = std::move(it->second);
        classes_.erase(it);
        return true;
    }

    std::shared_ptr<const ClassFactory> Find(REFCLSID clsid) const {
        std::shared_lock lock(mutex_);
        auto it = classes_.find(clsid);
        return it == classes_.end() ? nullptr : it->second;
    }

  private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<CLSID, std::shared_ptr<const ClassFactory>> classes_;
};

HRESULT RunFactory(const ClassFactory& factory, ComPtr<IUnknown>& object) {
    try {
        HRESULT hr = factory(object);
        if (FAILED(hr)) return hr;
        return object ? hr : E_UNEXPECTED;  // success without an object is a broken factory
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace

bool CoRegisterClass(REFCLSID rclsid, ClassFactory factory) {
    try {
        return ClassRegistry::Instance().Add(rclsid, std::move(factory));
    } catch (...) {
        return false;
    }
}

bool CoUnregisterClass(REFCLSID rclsid) {
    return ClassRegistry::Instance().Remove(rclsid);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    std::shared_ptr<const ClassFactory> factory = ClassRegistry::Instance().Find(rclsid);
    if (!factory) return REGDB_E_CLASSNOTREG;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;

    ComPtr<IUnknown> object;
    if (HRESULT hr = RunFactory(*factory, object); FAILED(hr)) return hr;
    HRESULT hr = object->QueryInterface(riid, ppv);
    if (FAILED(hr)) *ppv = nullptr;
    return hr;  // `object` drops the factory's reference: without riid the object is freed
}

}  // namespace win
