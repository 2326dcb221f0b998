/*
 * Lists the devices and registered filters of a category as monikers, and turns a chosen moniker
 * into a filter. CreateClassEnumerator builds a new list per call from the device source and the
 * filter registry and hands it to a MonikerEnum, which walks it without changing it. Each moniker
 * shares a constant property bag with its readers and holds a binder that makes the object only
 * when bound. The categories and the device source are process-wide, kept in EnumeratorState
 * behind a mutex that is not held while the source runs.
 */
#include "platform/dshow/DeviceEnum.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <variant>

#include "platform/com/BStr.h"
#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Variant.h"
#include "platform/dshow/FilterData.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinString.h"

namespace win {

namespace {

const HRESULT kNoSuchValue = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// ---- Property bags ------------------------------------------------------------

using BagValue = std::variant<WideString, std::vector<BYTE>>;

// What one entry's bag holds.
struct BagData {
    std::vector<std::pair<WideString, BagValue>> values;
    HRESULT readFailure = S_OK;

    // An absent text adds no entry, so reading that name later gives kNoSuchValue.
    void AddText(const char16_t* name, const std::optional<WideString>& text) {
        if (text) values.emplace_back(name, *text);
    }
};

// pVar must come in initialised: VT_EMPTY accepts the stored type, VT_BSTR asks for it, and
// nothing else is converted. The copy is made before VariantClear, so on failure the caller's
// variant keeps its old value. The new string belongs to the caller.
HRESULT ReadText(const WideString& text, VARIANT* pVar) {
    if (pVar->vt != VT_EMPTY && pVar->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (copy == nullptr) return E_OUTOFMEMORY;
    VariantClear(pVar);
    pVar->vt = VT_BSTR;
    pVar->bstrVal = copy;
    return S_OK;
}

// Gives the bytes as a one-dimensional SAFEARRAY with lower bound 0, owned by the caller through
// pVar. As in ReadText, the old value is cleared only once the new one is complete.
HRESULT ReadBytes(const std::vector<BYTE>& bytes, VARIANT* pVar) {
    constexpr VARTYPE kType = VT_ARRAY | VT_UI1;
    if (pVar->vt != VT_EMPTY && pVar->vt != kType) return DISP_E_TYPEMISMATCH;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (array == nullptr) return E_OUTOFMEMORY;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        return E_UNEXPECTED;
    }
    // An empty vector may have a null data pointer, which memcpy does not accept even for 0 bytes.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    VariantClear(pVar);
    pVar->vt = kType;
    pVar->parray = array;
    return S_OK;
}

// The read-only bag of one entry.
// Thread contract: immutable; any thread.
class EntryBag final : public ComObject<IPropertyBag> {
public:
    explicit EntryBag(std::shared_ptr<const BagData> data) : data_(std::move(data)) {}

    // A recorded readFailure is answered before any lookup, whatever the bag holds. Values are
    // searched in stored order, so the first of two equal names wins, and the stored kind picks
    // ReadText or ReadBytes.
    HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* /*pErrorLog*/) override {
        return Guarded([&]() -> HRESULT {
            if (pszPropName == nullptr || pVar == nullptr) return E_POINTER;
            if (FAILED(data_->readFailure)) return data_->readFailure;
            const std::u16string_view name(pszPropName);
            for (const auto& [valueName, value] : data_->values) {
                if (!SameTextW(valueName, name)) continue;
                if (const auto* text = std::get_if<WideString>(&value)) return ReadText(*text, pVar);
                return ReadBytes(std::get<std::vector<BYTE>>(value), pVar);
            }
            return kNoSuchValue;
        });
    }

    HRESULT Write(LPCOLESTR /*pszPropName*/, VARIANT* /*pVar*/) override { return E_ACCESSDENIED; }

private:
    const std::shared_ptr<const BagData> data_;
};

// ---- Monikers -----------------------------------------------------------------

// Makes the entry's object as interface riid.
using Binder = std::function<HRESULT(REFIID riid, void** ppv)>;

// Thread contract: immutable; any thread.
class EntryMoniker final : public ComObject<IMoniker> {
public:
    EntryMoniker(WideString displayName, std::shared_ptr<const BagData> bag, Binder binder)
        : displayName_(std::move(displayName)), bag_(std::move(bag)), binder_(std::move(binder)) {}

    // Each bind runs the binder anew; no object is cached here. A moniker to the left is refused,
    // since an entry's name is complete by itself.
    HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) override {
        if (ppvResult == nullptr) return E_POINTER;
        *ppvResult = nullptr;
        if (pmkToLeft != nullptr) return E_NOTIMPL;
        return Guarded([&]() -> HRESULT {
            if (!binder_) return REGDB_E_CLASSNOTREG;
            HRESULT hr = binder_(riidResult, ppvResult);
            if (FAILED(hr)) {
                *ppvResult = nullptr;
                return hr;
            }
            // The context keeps what it bound until its end, as a binding does.
            if (pbc != nullptr && *ppvResult != nullptr)
                (void)pbc->RegisterObjectBound(static_cast<IUnknown*>(*ppvResult));
            return hr;
        });
    }

    // Each call makes a new bag object over the same shared data. The temporary's own reference
    // ends with the statement, so the one QueryInterface gives the caller keeps the bag alive.
    HRESULT BindToStorage(IBindCtx* /*pbc*/, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) override {
        if (ppvObj == nullptr) return E_POINTER;
        *ppvObj = nullptr;
        if (pmkToLeft != nullptr) return E_NOTIMPL;
        return Guarded([&]() -> HRESULT { return MakeCom<EntryBag>(bag_)->QueryInterface(riid, ppvObj); });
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

    // Entries are equal when their display names match exactly, case included, whichever
    // enumeration they came from. IsSystemMoniker answers S_FALSE for an EntryMoniker, which is
    // not a failure, so kind has to be tested as well.
    HRESULT IsEqual(IMoniker* pmkOtherMoniker) override {
        if (pmkOtherMoniker == nullptr) return E_INVALIDARG;
        DWORD kind = MKSYS_NONE;
        if (FAILED(pmkOtherMoniker->IsSystemMoniker(&kind)) || kind != MKSYS_NONE) return S_FALSE;
        LPOLESTR other = nullptr;
        if (FAILED(pmkOtherMoniker->GetDisplayName(nullptr, nullptr, &other)) || other == nullptr)
            return S_FALSE;
        const bool same = displayName_ == std::u16string_view(other);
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

    // The caller owns the buffer and frees it with CoTaskMemFree, as IsEqual does. The + 1 covers
    // the terminating zero: a name of 10 characters takes 22 bytes.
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
    const WideString displayName_;
    const std::shared_ptr<const BagData> bag_;
    // Empty for an entry that can be listed and read but not bound; BindToObject then answers
    // REGDB_E_CLASSNOTREG.
    const Binder binder_;
};

ComPtr<IMoniker> MakeMoniker(WideString displayName, BagData bag, Binder binder) {
    return MakeCom<EntryMoniker>(std::move(displayName), std::make_shared<const BagData>(std::move(bag)),
                                 std::move(binder));
}

// ---- The enumerator of monikers ---------------------------------------------

using MonikerList = std::vector<ComPtr<IMoniker>>;

// Thread contract: any thread; the list never changes, the position is
// guarded by mutex_.
class MonikerEnum final : public ComObject<IEnumMoniker> {
public:
    MonikerEnum(std::shared_ptr<const MonikerList> list, std::size_t position)
        : list_(std::move(list)), position_(position) {}

    // With 3 entries left, asking for 2 gives 2 and S_OK; asking for 2 again gives 1 and S_FALSE.
    // The ComPtr copy takes a reference for the caller and Detach passes it on. Without
    // pceltFetched a short result could not be told, so only celt 1 is allowed then.
    HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override {
        if (pceltFetched != nullptr) *pceltFetched = 0;
        if (rgelt == nullptr) return E_POINTER;
        if (celt != 1 && pceltFetched == nullptr) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        ULONG fetched = 0;
        while (fetched < celt && position_ < list_->size())
            rgelt[fetched++] = ComPtr<IMoniker>((*list_)[position_++]).Detach();
        if (pceltFetched != nullptr) *pceltFetched = fetched;
        return fetched == celt ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG celt) override {
        std::lock_guard lock(mutex_);
        const std::size_t left = list_->size() - position_;
        const std::size_t skipped = std::min<std::size_t>(left, celt);
        position_ += skipped;
        return skipped == celt ? S_OK : S_FALSE;
    }

    HRESULT Reset() override {
        std::lock_guard lock(mutex_);
        position_ = 0;
        return S_OK;
    }

    // The clone shares the list and starts at the present position; after that the two move
    // independently. The lock covers only the read of the position, not the allocation.
    HRESULT Clone(IEnumMoniker** ppenum) override {
        if (ppenum == nullptr) return E_POINTER;
        *ppenum = nullptr;
        return Guarded([&]() -> HRESULT {
            std::size_t position = 0;
            {
                std::lock_guard lock(mutex_);
                position = position_;
            }
            *ppenum = MakeCom<MonikerEnum>(list_, position).Detach();
            return S_OK;
        });
    }

private:
    const std::shared_ptr<const MonikerList> list_;
    std::mutex mutex_;
    std::size_t position_;  // guarded by mutex_
};

// ---- Categories and the device source -------------------------------------------

// Thread contract: any thread; mutex_ guards both.
class EnumeratorState {
public:
    // Made on first use and never deleted, so calls that come during static destruction still find
    // it.
    static EnumeratorState& Instance() {
        static EnumeratorState* state = new EnumeratorState();
        return *state;
    }

    std::vector<FilterCategory> Categories() {
        std::lock_guard lock(mutex_);
        return categories_;
    }

    // A category already known by its clsid only gets the new name and keeps its place, so no
    // clsid is listed twice.
    bool AddCategory(const FilterCategory& category) {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(categories_.begin(), categories_.end(),
                               [&](const FilterCategory& c) { return c.clsid == category.clsid; });
        if (it != categories_.end()) {
            it->friendlyName = category.friendlyName;
        } else {
            categories_.push_back(category);
        }
        return true;
    }

    // The new source is wrapped before the lock is taken and the old one copied after it is
    // released. An enumeration on another thread that already holds the old source may still be
    // calling it after this returns, so whatever that source uses must last as long.
    DeviceSource ReplaceSource(DeviceSource source) {
        auto fresh = source ? std::make_shared<const DeviceSource>(std::move(source)) : nullptr;
        std::shared_ptr<const DeviceSource> old;
        {
            std::lock_guard lock(mutex_);
            old = std::exchange(source_, std::move(fresh));
        }
        return old ? *old : DeviceSource();
    }

    std::shared_ptr<const DeviceSource> Source() {
        std::lock_guard lock(mutex_);
        return source_;
    }

private:
    EnumeratorState()
        : categories_{
              {CLSID_VideoInputDeviceCategory, u"Video Capture Sources"},
              {CLSID_AudioInputDeviceCategory, u"Audio Capture Sources"},
              {CLSID_AudioRendererCategory, u"Audio Renderers"},
              {CLSID_AudioCompressorCategory, u"Audio Compressors"},
              {CLSID_VideoCompressorCategory, u"Video Compressors"},
              {CLSID_LegacyAmFilterCategory, u"DirectShow Filters"},
              {AM_KSCATEGORY_CAPTURE, u"WDM Streaming Capture Devices"},
              {AM_KSCATEGORY_TVTUNER, u"WDM Streaming TV Tuner Devices"},
              {AM_KSCATEGORY_TVAUDIO, u"WDM Streaming TV Audio Devices"},
              {AM_KSCATEGORY_CROSSBAR, u"WDM Streaming Crossbar Devices"},
              {KSCATEGORY_ENCODER, u"WDM Streaming Encoder Devices"},
              {KSCATEGORY_MULTIPLEXER, u"WDM Streaming Multiplexer Devices"},
          } {}

    std::mutex mutex_;
    std::vector<FilterCategory> categories_;
    std::shared_ptr<const DeviceSource> source_;
};

// ---- Building a category's list ----------------------------------------------

void AddCategoryEntries(MonikerList& list) {
    for (const FilterCategory& category : EnumeratorState::Instance().Categories()) {
        BagData bag;
        bag.values.emplace_back(u"FriendlyName", category.friendlyName);
        bag.values.emplace_back(u"CLSID", category.clsid.ToWideString());
        WideString name = u"@device:sw:" + CLSID_ActiveMovieCategories.ToWideString() + u"\\" +
                          category.clsid.ToWideString();
        // Without a binder the category can be read but not bound; its CLSID value names the
        // category to pass to CreateClassEnumerator next.
        list.push_back(MakeMoniker(std::move(name), std::move(bag), nullptr));
    }
}

// The source runs on the calling thread with no lock held, so it may itself use the category
// functions. The vector it returns lives for the whole loop, which lets the body move strings and
// data out of each device.
void AddDevices(REFGUID category, MonikerList& list) {
    std::shared_ptr<const DeviceSource> source = EnumeratorState::Instance().Source();
    if (!source) return;
    for (DeviceMonikerInfo& device : (*source)(category)) {
        BagData bag;
        bag.AddText(u"FriendlyName", device.friendlyName);
        bag.AddText(u"Description", device.description);
        bag.AddText(u"CLSID", device.clsid);
        bag.AddText(u"FccHandler", device.fccHandler);
        bag.AddText(u"DevicePath", device.devicePath);
        if (device.filterData) bag.values.emplace_back(u"FilterData", std::move(*device.filterData));
        bag.readFailure = device.readFailure;
        // A device without a display name is named after its path: path x becomes @device:pnp:x.
        // BindDeviceFilter looks devices up by this name in a new enumeration, so it must come out
        // the same each time.
        WideString name = !device.displayName.empty() ? std::move(device.displayName)
                                                      : u"@device:pnp:" + device.devicePath.value_or(u"");
        Binder binder;
        if (device.createFilter) {
            // The lambda takes its own copy of name, because name is moved into the moniker below
            // and the binder may run long after device is gone.
            binder = [create = std::move(device.createFilter), name](REFIID riid, void** ppv) -> HRESULT {
                ComPtr<IBaseFilter> filter;
                HRESULT hr = create(filter);
                if (FAILED(hr)) return hr;
                if (!filter) return E_UNEXPECTED;
                // The filter keeps the name it was bound by, for stored graphs.
                if (ComPtr<IDeviceMonikerName> named = filter.As<IDeviceMonikerName>())
                    named->SetMonikerDisplayName(name.c_str());
                return filter->QueryInterface(riid, ppv);
            };
        }
        list.push_back(MakeMoniker(std::move(name), std::move(bag), std::move(binder)));
    }
}

// The name holds the category the filter was listed under, so one filter listed in two categories
// has two names and its monikers compare unequal.
ComPtr<IMoniker> FilterEntryMoniker(const RegisteredFilter& entry, REFGUID category) {
    BagData bag;
    bag.values.emplace_back(u"FriendlyName", entry.friendlyName);
    bag.values.emplace_back(u"CLSID", entry.clsid.ToWideString());
    if (auto data = ReadFilterData(entry.clsid)) bag.values.emplace_back(u"FilterData", std::move(*data));
    WideString name = u"@device:sw:" + category.ToWideString() + u"\\" + entry.clsid.ToWideString();
    // The binder gets the clsid by value: entry is only a reference and may end before the moniker
    // is bound.
    const CLSID clsid = entry.clsid;
    Binder binder = [clsid](REFIID riid, void** ppv) {
        return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
    };
    return MakeMoniker(std::move(name), std::move(bag), std::move(binder));
}

void AddFilters(REFGUID category, DWORD flags, MonikerList& list) {
    // The legacy category takes in every registered filter, whatever categories its entry names.
    const bool all = category == CLSID_LegacyAmFilterCategory;
    for (const RegisteredFilter& entry : FilterRegistry::Entries()) {
        if (!all && !entry.InCategory(category)) continue;
        // The value RegistryMerit gives, when there is one, outranks entry.merit. A filter at
        // exactly MERIT_DO_NOT_USE is dropped; one a single step above it stays.
        if ((flags & CDEF_MERIT_ABOVE_DO_NOT_USE) != 0 &&
            RegistryMerit(entry.clsid).value_or(entry.merit) <= MERIT_DO_NOT_USE)
            continue;
        list.push_back(FilterEntryMoniker(entry, category));
    }
}

// Thread contract: stateless; any thread.
class SystemDeviceEnum final : public ComObject<ICreateDevEnum> {
public:
    // An empty category answers S_FALSE with a null enumerator. That is a success code, so callers
    // must test for S_OK before using the pointer. Devices come before registered filters in the
    // list.
    HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                  DWORD dwFlags) override {
        if (ppEnumMoniker == nullptr) return E_POINTER;
        *ppEnumMoniker = nullptr;
        return Guarded([&]() -> HRESULT {
            auto list = std::make_shared<MonikerList>();
            if (clsidDeviceClass == CLSID_ActiveMovieCategories) {
                AddCategoryEntries(*list);
            } else {
                // Only the selecting bits choose where entries come from, and none set means both.
                // With just CDEF_DEVMON_FILTER, AddDevices is skipped and AddFilters runs; with
                // just CDEF_MERIT_ABOVE_DO_NOT_USE, selective is 0 and both run.
                const DWORD selective = dwFlags & CDEF_DEVMON_SELECTIVE_MASK;
                if (selective == 0 || (selective & (CDEF_DEVMON_PNP_DEVICE | CDEF_DEVMON_CMGR_DEVICE)) != 0)
                    AddDevices(clsidDeviceClass, *list);
                if (selective == 0 || (selective & (CDEF_DEVMON_FILTER | CDEF_DEVMON_DMO)) != 0)
                    AddFilters(clsidDeviceClass, dwFlags, *list);
            }
            if (list->empty()) return S_FALSE;
            *ppEnumMoniker = MakeCom<MonikerEnum>(std::move(list), 0).Detach();
            return S_OK;
        });
    }
};

}  // namespace

HRESULT CreateSystemDeviceEnum(ComPtr<IUnknown>& object) {
    return Guarded([&]() -> HRESULT {
        object = MakeCom<SystemDeviceEnum>()->GetUnknown();
        return S_OK;
    });
}

// Gives the name, bag and binder that an enumeration of the category would give, without checking
// that the entry belongs to it. The caller owns the reference.
HRESULT CreateFilterEntryMoniker(const RegisteredFilter& entry, REFGUID category, IMoniker** ppmk) {
    if (ppmk == nullptr) return E_POINTER;
    *ppmk = nullptr;
    return Guarded([&]() -> HRESULT {
        *ppmk = FilterEntryMoniker(entry, category).Detach();
        return S_OK;
    });
}

// Asks the device source again for each known category and binds the first device with exactly
// this name; registered filters are not searched. A match ends the search even when its bind
// fails, and that failure is the result. ERROR_DEVICE_NOT_CONNECTED means that no name matched.
HRESULT BindDeviceFilter(const WideString& displayName, ComPtr<IBaseFilter>& filter) {
    filter = nullptr;
    return Guarded([&]() -> HRESULT {
        for (const FilterCategory& category : EnumeratorState::Instance().Categories()) {
            MonikerList list;
            AddDevices(category.clsid, list);
            for (const ComPtr<IMoniker>& moniker : list) {
                LPOLESTR name = nullptr;
                if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || name == nullptr) continue;
                const bool same = displayName == std::u16string_view(name);
                CoTaskMemFree(name);
                if (same) return moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void());
            }
        }
        return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
    });
}

// Unlike CreateClassEnumerator, an empty list still gives an enumerator, whose Next finds nothing.
HRESULT CreateMonikerEnum(std::vector<ComPtr<IMoniker>> monikers, IEnumMoniker** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    return Guarded([&]() -> HRESULT {
        auto list = std::make_shared<const MonikerList>(std::move(monikers));
        *ppEnum = MakeCom<MonikerEnum>(std::move(list), 0).Detach();
        return S_OK;
    });
}

std::vector<FilterCategory> FilterCategories() {
    try {
        return EnumeratorState::Instance().Categories();
    } catch (...) {
        return {};
    }
}

bool AddFilterCategory(const FilterCategory& category) {
    // CreateClassEnumerator takes CLSID_ActiveMovieCategories as the request for the list of
    // categories, so a category under that id could never be enumerated.
    if (category.clsid == GUID_NULL || category.clsid == CLSID_ActiveMovieCategories) return false;
    try {
        return EnumeratorState::Instance().AddCategory(category);
    } catch (...) {
        return false;
    }
}

// An empty source removes the present one, after which AddDevices adds nothing. An empty result
// means either that none was set or that an exception was caught.
DeviceSource SetDeviceSource(DeviceSource source) {
    try {
        return EnumeratorState::Instance().ReplaceSource(std::move(source));
    } catch (...) {
        return DeviceSource();
    }
}

void RegisterDeviceEnumClasses() {
    // The function-local static runs the registration once, also when several threads call at the
    // same time.
    static const bool registered = [] {
        CoRegisterClass(CLSID_SystemDeviceEnum, CreateSystemDeviceEnum);
        return true;
    }();
    (void)registered;
}

}  // namespace win
