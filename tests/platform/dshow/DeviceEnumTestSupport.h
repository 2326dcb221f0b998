// What the tests of the system device enumerator, the filter mapper and the
// registry's filter data share: entries of the filter registry table that
// live as long as a test, a device source of the test's own, and readers of
// what the enumerator lists.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/BStr.h"
#include "platform/com/ComApi.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Variant.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/FilterRegistry.h"

namespace win::devenum_test {

// A GUID of the tests' own, different for each n.
inline GUID TestGuid(uint32_t n) {
    GUID g = GUID::Parse("{3C1D2B00-5E4F-4A61-8B7C-D9E0F1A2B3C4}");
    g.Data1 += n;
    return g;
}

// A filter with no pins whose class is the one it was made for.
// Thread contract: as BaseFilter.
class NullFilter : public BaseFilter {
public:
    explicit NullFilter(const CLSID& clsid) : BaseFilter(clsid) {}
};

// A table entry registered for the life of the object; its factory counts
// the filters it makes.
class ScopedEntry {
public:
    ScopedEntry(const CLSID& clsid, WideString name, std::vector<GUID> categories, DWORD merit,
                std::vector<RegFilterPin> pins = {})
        : clsid_(clsid) {
        RegisteredFilter entry;
        entry.clsid = clsid;
        entry.friendlyName = std::move(name);
        entry.categories = std::move(categories);
        entry.merit = merit;
        entry.pins = std::move(pins);
        auto made = made_;
        entry.factory = [clsid, made](ComPtr<IUnknown>& object) {
            ++*made;
            object = MakeCom<NullFilter>(clsid)->GetUnknown();
            return S_OK;
        };
        registered_ = FilterRegistry::Register(std::move(entry));
        EXPECT_TRUE(registered_);
    }
    ~ScopedEntry() {
        if (registered_) FilterRegistry::Unregister(clsid_);
    }
    ScopedEntry(const ScopedEntry&) = delete;
    ScopedEntry& operator=(const ScopedEntry&) = delete;

    const CLSID& Clsid() const { return clsid_; }
    int Made() const { return made_->load(); }
    void Remove() {
        if (registered_) FilterRegistry::Unregister(clsid_);
        registered_ = false;
    }

private:
    CLSID clsid_;
    bool registered_ = false;
    std::shared_ptr<std::atomic<int>> made_ = std::make_shared<std::atomic<int>>(0);
};

// Replaces the enumerator's device source for the life of the object.
class ScopedDeviceSource {
public:
    explicit ScopedDeviceSource(DeviceSource source) : previous_(SetDeviceSource(std::move(source))) {}
    ~ScopedDeviceSource() { SetDeviceSource(std::move(previous_)); }
    ScopedDeviceSource(const ScopedDeviceSource&) = delete;
    ScopedDeviceSource& operator=(const ScopedDeviceSource&) = delete;

private:
    DeviceSource previous_;
};

inline ComPtr<ICreateDevEnum> NewDeviceEnum() {
    ComPtr<ICreateDevEnum> devEnum;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               devEnum.put_void()),
              S_OK);
    return devEnum;
}

// Every moniker an enumerator still has.
inline std::vector<ComPtr<IMoniker>> Drain(IEnumMoniker* monikers) {
    std::vector<ComPtr<IMoniker>> all;
    if (monikers == nullptr) return all;
    for (;;) {
        ComPtr<IMoniker> m;
        ULONG fetched = 0;
        if (monikers->Next(1, m.put(), &fetched) != S_OK) break;
        all.push_back(std::move(m));
    }
    return all;
}

inline std::vector<ComPtr<IMoniker>> Monikers(REFGUID category, DWORD flags = 0) {
    ComPtr<IEnumMoniker> monikers;
    NewDeviceEnum()->CreateClassEnumerator(category, monikers.put(), flags);
    return Drain(monikers.get());
}

inline ComPtr<IPropertyBag> BagOf(IMoniker* moniker) {
    ComPtr<IPropertyBag> bag;
    EXPECT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()), S_OK);
    return bag;
}

// A text of a bag, or nothing when the bag does not answer it as text.
inline std::optional<WideString> TextOf(IMoniker* moniker, const char16_t* name) {
    ComPtr<IPropertyBag> bag = BagOf(moniker);
    if (!bag) return std::nullopt;
    VARIANT v;
    VariantInit(&v);
    if (FAILED(bag->Read(name, &v, nullptr)) || v.vt != VT_BSTR) {
        VariantClear(&v);
        return std::nullopt;
    }
    WideString text(v.bstrVal, SysStringLen(v.bstrVal));
    VariantClear(&v);
    return text;
}

inline std::vector<WideString> NamesOf(const std::vector<ComPtr<IMoniker>>& monikers) {
    std::vector<WideString> names;
    for (const auto& m : monikers)
        names.push_back(TextOf(m.get(), u"FriendlyName").value_or(u"?"));
    return names;
}

inline WideString DisplayNameOf(IMoniker* moniker) {
    LPOLESTR text = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &text)) || text == nullptr) return u"";
    WideString name(text);
    CoTaskMemFree(text);
    return name;
}

}  // namespace win::devenum_test
