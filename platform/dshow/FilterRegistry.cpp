#include "platform/dshow/FilterRegistry.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <utility>

#include "platform/com/BStr.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Variant.h"

namespace win {

namespace {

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

// The table itself.
// Thread contract: any thread; lookups share mutex_, changes hold it alone.
class Table {
public:
    // Made on first use and never destroyed, so static initialisers may
    // register filters and static destructors may still read the table.
    static Table& Instance() {
        static Table* table = new Table();
        return *table;
    }

    bool Add(RegisteredFilter entry) {
        if (!entry.factory) return false;
        std::unique_lock lock(mutex_);
        if (FindLocked(entry.clsid) != entries_.end()) return false;
        entries_.reserve(entries_.size() + 1);  // the push below cannot fail once the class is in
        if (!CoRegisterClass(entry.clsid, entry.factory)) return false;
        entries_.push_back(std::move(entry));
        Tell(entries_.back(), true);
        return true;
    }

    bool Remove(REFCLSID clsid) {
        std::unique_lock lock(mutex_);
        auto it = FindLocked(clsid);
        if (it == entries_.end()) return false;
        // The factory's captures go after the lock is given up.
        RegisteredFilter removed = std::move(*it);
        entries_.erase(it);
        CoUnregisterClass(clsid);
        Tell(removed, false);
        lock.unlock();
        return true;
    }

    void Watch(FilterRegistry::Observer observer) {
        std::unique_lock lock(mutex_);
        observers_.reserve(observers_.size() + 1);
        for (const RegisteredFilter& e : entries_)
            Call(observer, e, true);
        observers_.push_back(std::move(observer));
    }

    std::vector<RegisteredFilter> Snapshot() const {
        std::shared_lock lock(mutex_);
        return entries_;
    }

    std::optional<RegisteredFilter> Find(REFCLSID clsid) const {
        std::shared_lock lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const RegisteredFilter& e) { return e.clsid == clsid; });
        if (it == entries_.end()) return std::nullopt;
        return *it;
    }

    std::vector<RegisteredFilter> OfCategory(REFGUID category) const {
        std::shared_lock lock(mutex_);
        std::vector<RegisteredFilter> found;
        for (const RegisteredFilter& e : entries_)
            if (e.InCategory(category)) found.push_back(e);
        return found;
    }

private:
    // An observer's failure must not undo the change it was told of.
    static void Call(const FilterRegistry::Observer& observer, const RegisteredFilter& e, bool added) {
        try {
            observer(e, added);
        } catch (...) {
        }
    }
    void Tell(const RegisteredFilter& e, bool added) {
        for (const FilterRegistry::Observer& observer : observers_)
            Call(observer, e, added);
    }

    std::vector<RegisteredFilter>::iterator FindLocked(REFCLSID clsid) {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const RegisteredFilter& e) { return e.clsid == clsid; });
    }

    mutable std::shared_mutex mutex_;
    std::vector<RegisteredFilter> entries_;            // guarded by mutex_
    std::vector<FilterRegistry::Observer> observers_;  // guarded by mutex_
};

// A copy of text in a new BSTR inside a VT_BSTR variant the caller owns.
HRESULT ReadText(std::u16string_view text, VARIANT* pVar) {
    if (pVar->vt != VT_EMPTY && pVar->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (copy == nullptr) return E_OUTOFMEMORY;
    VariantClear(pVar);
    pVar->vt = VT_BSTR;
    pVar->bstrVal = copy;
    return S_OK;
}

// The read-only property bag of a filter moniker.
// Thread contract: immutable; any thread.
class FilterPropertyBag final : public ComObject<IPropertyBag> {
public:
    FilterPropertyBag(WideString friendlyName, const CLSID& clsid)
        : friendlyName_(std::move(friendlyName)), clsid_(clsid.ToWideString()) {}

    HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* /*pErrorLog*/) override {
        return Guarded([&]() -> HRESULT {
            if (pszPropName == nullptr || pVar == nullptr) return E_POINTER;
            std::u16string_view name(pszPropName);
            if (name == u"FriendlyName") return ReadText(friendlyName_, pVar);
            if (name == u"CLSID") return ReadText(clsid_, pVar);
            return E_INVALIDARG;  // no such property
        });
    }

    HRESULT Write(LPCOLESTR /*pszPropName*/, VARIANT* /*pVar*/) override { return E_ACCESSDENIED; }

private:
    const WideString friendlyName_;
    const WideString clsid_;
};

// Thread contract: immutable; any thread.
class FilterMoniker final : public ComObject<IMoniker> {
public:
    explicit FilterMoniker(const RegisteredFilter& entry)
        : clsid_(entry.clsid),
          friendlyName_(entry.friendlyName),
          displayName_(
              u"@device:sw:" +
              (entry.categories.empty() ? WideString() : entry.categories.front().ToWideString() + u"\\") +
              entry.clsid.ToWideString()) {}

    const CLSID& Clsid() const { return clsid_; }

    HRESULT BindToObject(IBindCtx* /*pbc*/, IMoniker* pmkToLeft, REFIID riidResult,
                         void** ppvResult) override {
        if (ppvResult == nullptr) return E_POINTER;
        *ppvResult = nullptr;
        if (pmkToLeft != nullptr) return E_NOTIMPL;
        return CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER, riidResult, ppvResult);
    }

    HRESULT BindToStorage(IBindCtx* /*pbc*/, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) override {
        return Guarded([&]() -> HRESULT {
            if (ppvObj == nullptr) return E_POINTER;
            *ppvObj = nullptr;
            if (pmkToLeft != nullptr) return E_NOTIMPL;
            auto bag = MakeCom<FilterPropertyBag>(friendlyName_, clsid_);
            return bag->QueryInterface(riid, ppvObj);
        });
    }

    HRESULT Reduce(IBindCtx*, DWORD, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) override {
        if (ppmkToLeft != nullptr) *ppmkToLeft = nullptr;
        if (ppmkReduced != nullptr) *ppmkReduced = nullptr;
        return E_NOTIMPL;
    }
    HRESULT ComposeWith(IMoniker*, BOOL, IMoniker** ppmkComposite) override {
        if (ppmkComposite != nullptr) *ppmkComposite = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Enum(BOOL, IEnumMoniker** ppenumMoniker) override {
        if (ppenumMoniker == nullptr) return E_POINTER;
        *ppenumMoniker = nullptr;  // no parts
        return S_OK;
    }
    HRESULT IsEqual(IMoniker* pmkOtherMoniker) override {
        if (pmkOtherMoniker == nullptr) return E_INVALIDARG;
        DWORD kind = MKSYS_NONE;
        LPOLESTR other = nullptr;
        if (FAILED(pmkOtherMoniker->IsSystemMoniker(&kind)) || kind != MKSYS_NONE) return S_FALSE;
        if (FAILED(pmkOtherMoniker->GetDisplayName(nullptr, nullptr, &other)) || other == nullptr)
            return S_FALSE;
        bool same = displayName_ == std::u16string_view(other);
        CoTaskMemFree(other);
        return same ? S_OK : S_FALSE;
    }
    HRESULT Hash(DWORD* pdwHash) override {
        if (pdwHash == nullptr) return E_POINTER;
        *pdwHash = static_cast<DWORD>(std::hash<std::u16string>{}(displayName_));
        return S_OK;
    }
    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    HRESULT Inverse(IMoniker** ppmk) override {
        if (ppmk != nullptr) *ppmk = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CommonPrefixWith(IMoniker*, IMoniker** ppmkPrefix) override {
        if (ppmkPrefix != nullptr) *ppmkPrefix = nullptr;
        return E_NOTIMPL;
    }
    HRESULT RelativePathTo(IMoniker*, IMoniker** ppmkRelPath) override {
        if (ppmkRelPath != nullptr) *ppmkRelPath = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) override {
        if (ppszDisplayName == nullptr) return E_POINTER;
        const std::size_t bytes = (displayName_.size() + 1) * sizeof(WCHAR);
        auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        *ppszDisplayName = text;
        if (text == nullptr) return E_OUTOFMEMORY;
        std::memcpy(text, displayName_.c_str(), bytes);
        return S_OK;
    }
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG* pchEaten, IMoniker** ppmkOut) override {
        if (pchEaten != nullptr) *pchEaten = 0;
        if (ppmkOut != nullptr) *ppmkOut = nullptr;
        return E_NOTIMPL;
    }
    HRESULT IsSystemMoniker(DWORD* pdwMksys) override {
        if (pdwMksys == nullptr) return E_POINTER;
        *pdwMksys = MKSYS_NONE;
        return S_FALSE;
    }

private:
    const CLSID clsid_;
    const WideString friendlyName_;
    const WideString displayName_;
};

}  // namespace

bool RegisteredFilter::HasPin(PIN_DIRECTION direction) const {
    return std::any_of(pins.begin(), pins.end(),
                       [&](const RegFilterPin& p) { return p.direction == direction; });
}

bool RegisteredFilter::InCategory(REFGUID category) const {
    return std::find(categories.begin(), categories.end(), category) != categories.end();
}

bool RegPinAccepts(const RegFilterPin& pin, REFGUID majorType, REFGUID subType) {
    if (pin.mediaTypes.empty()) return true;
    auto fits = [](REFGUID registered, REFGUID asked) {
        return registered == GUID_NULL || asked == GUID_NULL || registered == asked;
    };
    return std::any_of(pin.mediaTypes.begin(), pin.mediaTypes.end(), [&](const RegPinMediaType& t) {
        return fits(t.majorType, majorType) && fits(t.subType, subType);
    });
}

bool FilterRegistry::Register(RegisteredFilter entry) {
    try {
        return Table::Instance().Add(std::move(entry));
    } catch (...) {
        return false;
    }
}

bool FilterRegistry::Unregister(REFCLSID clsid) {
    try {
        return Table::Instance().Remove(clsid);
    } catch (...) {
        return false;
    }
}

std::vector<RegisteredFilter> FilterRegistry::Entries() {
    try {
        return Table::Instance().Snapshot();
    } catch (...) {
        return {};
    }
}

std::optional<RegisteredFilter> FilterRegistry::Find(REFCLSID clsid) {
    try {
        return Table::Instance().Find(clsid);
    } catch (...) {
        return std::nullopt;
    }
}

void FilterRegistry::Watch(Observer observer) {
    if (!observer) return;
    try {
        Table::Instance().Watch(std::move(observer));
    } catch (...) {
    }
}

std::vector<RegisteredFilter> FilterRegistry::EntriesOfCategory(REFGUID category) {
    try {
        return Table::Instance().OfCategory(category);
    } catch (...) {
        return {};
    }
}

HRESULT CreateFilterMoniker(const RegisteredFilter& entry, IMoniker** ppmk) {
    if (ppmk == nullptr) return E_POINTER;
    *ppmk = nullptr;
    return Guarded([&]() -> HRESULT {
        *ppmk = MakeCom<FilterMoniker>(entry).Detach();
        return S_OK;
    });
}

}  // namespace win
