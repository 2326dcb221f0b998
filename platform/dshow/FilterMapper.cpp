/*
 * Registers, removes and looks up filters through IFilterMapper2, with the FilterRegistry table as
 * the only store. The mapper object has no fields, so all mappers act on the same entries.
 * Registration converts the caller's REGFILTER2 into a table entry with PinsOf and swaps a changed
 * entry in through Replace. A search packs its arguments into one PinRequest for inputs and one
 * for outputs, and an entry must pass SideFits for both. The matches are then sorted by merit and
 * returned as an enumerator of monikers.
 */
#include "platform/dshow/FilterMapper.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/win32/WinError.h"

namespace win {

namespace {

// What one side (input or output) of a request asks of a pin.
struct PinRequest {
    PIN_DIRECTION direction;
    bool needed;  // the filter must have a pin of this direction
    bool render;  // the pin must render (inputs only)
    DWORD typeCount;
    const GUID* types;  // typeCount major/subtype pairs
    const REGPINMEDIUM* medium;
    const CLSID* category;
};

// GUID_NULL is a wildcard on either side, but a registered one counts only in an inexact request.
// A pin registered with a null subtype fits a request for RGB32 when exact is false and fails it
// when exact is true.
bool GuidFits(const GUID& registered, const GUID& asked, bool exact) {
    return asked == GUID_NULL || registered == asked || (!exact && registered == GUID_NULL);
}

// Major type and subtype must fit within the same registered pair: a pin listing video/RGB32 and
// audio/PCM does not take video/PCM. A pin with no types is treated as one registered with
// GUID_NULL for both.
bool PinTakesType(const RegFilterPin& pin, const GUID& major, const GUID& sub, bool exact) {
    if (pin.mediaTypes.empty()) return GuidFits(GUID_NULL, major, exact) && GuidFits(GUID_NULL, sub, exact);
    return std::any_of(pin.mediaTypes.begin(), pin.mediaTypes.end(), [&](const RegPinMediaType& t) {
        return GuidFits(t.majorType, major, exact) && GuidFits(t.subType, sub, exact);
    });
}

bool PinFits(const RegFilterPin& pin, const PinRequest& request, bool exact) {
    if (pin.direction != request.direction) return false;
    if (request.render && !pin.rendered) return false;
    // The table records neither mediums nor categories: both are unknown,
    // which only an inexact request accepts.
    if (request.medium != nullptr && request.medium->clsMedium != GUID_NULL && exact) return false;
    if (request.category != nullptr && *request.category != GUID_NULL && exact) return false;
    if (request.typeCount == 0) return true;
    // The types lie flat, pair i at 2 * i and 2 * i + 1, so a typeCount of 2 reads four GUIDs. One
    // fitting pair is enough.
    for (DWORD i = 0; i < request.typeCount; ++i)
        if (PinTakesType(pin, request.types[2 * i], request.types[2 * i + 1], exact)) return true;
    return false;
}

// A single pin has to meet all the demands of its side; two pins that each meet half do not add
// up.
bool SideFits(const RegisteredFilter& entry, const PinRequest& request, bool exact) {
    const bool constrained =
        request.render || request.typeCount != 0 || request.medium != nullptr || request.category != nullptr;
    // A side that asks for nothing passes even when the filter has no pin of that direction, as a
    // source has no input.
    if (!request.needed && !constrained) return true;
    return std::any_of(entry.pins.begin(), entry.pins.end(),
                       [&](const RegFilterPin& pin) { return PinFits(pin, request, exact); });
}

// Copies the GUIDs by value, so the result does not depend on the caller's structure afterwards. A
// null array gives no pins or no types, whatever its count says, and a null GUID pointer becomes
// GUID_NULL.
std::vector<RegFilterPin> PinsOf(const REGFILTER2& rf2) {
    std::vector<RegFilterPin> pins;
    auto typesOf = [](UINT count, const REGPINTYPES* types) {
        std::vector<RegPinMediaType> out;
        for (UINT i = 0; types != nullptr && i < count; ++i) {
            out.push_back(RegPinMediaType{types[i].clsMajorType ? *types[i].clsMajorType : GUID_NULL,
                                          types[i].clsMinorType ? *types[i].clsMinorType : GUID_NULL});
        }
        return out;
    };
    // The two pin arrays share a union in REGFILTER2, so the version decides which one may be
    // read.
    if (rf2.dwVersion == 1) {
        for (ULONG i = 0; rf2.rgPins != nullptr && i < rf2.cPins; ++i) {
            const REGFILTERPINS& p = rf2.rgPins[i];
            RegFilterPin pin;
            pin.direction = p.bOutput ? PINDIR_OUTPUT : PINDIR_INPUT;
            pin.rendered = p.bRendered != FALSE;
            pin.zero = p.bZero != FALSE;
            pin.many = p.bMany != FALSE;
            pin.mediaTypes = typesOf(p.nMediaTypes, p.lpMediaType);
            pins.push_back(std::move(pin));
        }
    } else {
        for (ULONG i = 0; rf2.rgPins2 != nullptr && i < rf2.cPins2; ++i) {
            const REGFILTERPINS2& p = rf2.rgPins2[i];
            RegFilterPin pin;
            pin.direction = (p.dwFlags & REG_PINFLAG_B_OUTPUT) != 0 ? PINDIR_OUTPUT : PINDIR_INPUT;
            pin.rendered = (p.dwFlags & REG_PINFLAG_B_RENDERER) != 0;
            pin.zero = (p.dwFlags & REG_PINFLAG_B_ZERO) != 0;
            pin.many = (p.dwFlags & REG_PINFLAG_B_MANY) != 0;
            pin.mediaTypes = typesOf(p.nMediaTypes, p.lpMediaType);
            pins.push_back(std::move(pin));
        }
    }
    return pins;
}

// Puts an entry back in the table with its changes; the old one leaves first.
bool Replace(const RegisteredFilter& old, RegisteredFilter updated) {
    if (!FilterRegistry::Unregister(old.clsid)) return false;
    // The caller's old entry must be a separate object from updated, which is moved away here,
    // because the undo below registers old again.
    if (FilterRegistry::Register(std::move(updated))) return true;
    FilterRegistry::Register(old);  // undo
    return false;
}

// Thread contract: stateless; any thread.
class FilterMapper final : public ComObject<IFilterMapper2> {
public:
    HRESULT CreateCategory(REFCLSID clsidCategory, DWORD /*dwCategoryMerit*/, LPCWSTR Description) override {
        if (Description == nullptr) return E_POINTER;
        return Guarded([&]() -> HRESULT {
            return AddFilterCategory(FilterCategory{clsidCategory, Description}) ? S_OK : E_INVALIDARG;
        });
    }

    // A null category means the DirectShow one. For an entry in categories A and B, leaving A
    // stores it again with B alone, and leaving B then removes it.
    HRESULT UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR /*szInstance*/,
                             REFCLSID Filter) override {
        return Guarded([&]() -> HRESULT {
            std::optional<RegisteredFilter> entry = FilterRegistry::Find(Filter);
            if (!entry) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            const GUID category = pclsidCategory != nullptr ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
            // Every entry is a DirectShow filter: leaving that category is leaving the table.
            if (category == CLSID_LegacyAmFilterCategory)
                return FilterRegistry::Unregister(Filter) ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            if (!entry->InCategory(category)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            RegisteredFilter updated = *entry;
            std::erase(updated.categories, category);
            // The search does not look at categories, so an entry left with none would still be
            // found.
            if (updated.categories.empty()) return FilterRegistry::Unregister(Filter) ? S_OK : E_FAIL;
            return Replace(*entry, std::move(updated)) ? S_OK : E_FAIL;
        });
    }

    HRESULT RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                           const CLSID* pclsidCategory, LPCOLESTR /*szInstance*/,
                           const REGFILTER2* prf2) override {
        if (Name == nullptr || prf2 == nullptr) return E_POINTER;
        // Must come before PinsOf, which reads any version other than 1 as version 2.
        if (prf2->dwVersion != 1 && prf2->dwVersion != 2) return E_INVALIDARG;
        // Registering through a device's moniker is not done here.
        if (ppMoniker != nullptr && *ppMoniker != nullptr) return E_NOTIMPL;
        return Guarded([&]() -> HRESULT {
            const GUID category = pclsidCategory != nullptr ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
            RegisteredFilter updated;
            std::optional<RegisteredFilter> existing = FilterRegistry::Find(clsidFilter);
            // Registering a known class again keeps its factory and its other categories; name,
            // merit and pins are replaced.
            if (existing) {
                updated = *existing;
            } else {
                updated.clsid = clsidFilter;
                // The call brings a description but no code to make the filter, so creation
                // through this entry reports an unregistered class.
                updated.factory = [](ComPtr<IUnknown>&) { return REGDB_E_CLASSNOTREG; };
            }
            updated.friendlyName = Name;
            updated.merit = prf2->dwMerit;
            updated.pins = PinsOf(*prf2);
            if (!updated.InCategory(category)) updated.categories.push_back(category);

            // Passes updated without moving it, since the moniker below is built from it.
            const bool done = existing ? Replace(*existing, updated) : FilterRegistry::Register(updated);
            if (!done) return E_FAIL;  // the class is known to the class registry outside the table
            // A failure here is returned although the filter is already registered.
            if (ppMoniker != nullptr) return CreateFilterEntryMoniker(updated, category, ppMoniker);
            return S_OK;
        });
    }

    HRESULT EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD /*dwFlags*/, BOOL bExactMatch, DWORD dwMerit,
                                BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) override {
        if (ppEnum == nullptr) return E_POINTER;
        *ppEnum = nullptr;
        if ((cInputTypes != 0 && pInputTypes == nullptr) || (cOutputTypes != 0 && pOutputTypes == nullptr))
            return E_INVALIDARG;
        return Guarded([&]() -> HRESULT {
            const bool exact = bExactMatch != FALSE;
            const PinRequest in{PINDIR_INPUT,  bInputNeeded != FALSE, bRender != FALSE,
                                cInputTypes,   pInputTypes,           pMedIn,
                                pPinCategoryIn};
            const PinRequest out{PINDIR_OUTPUT, bOutputNeeded != FALSE, false, cOutputTypes, pOutputTypes,
                                 pMedOut,       pPinCategoryOut};

            struct Match {
                DWORD merit;
                RegisteredFilter entry;
            };
            std::vector<Match> matches;
            for (RegisteredFilter& entry : FilterRegistry::Entries()) {
                // A merit from RegistryMerit overrides the entry's own for both the limit and the
                // sorting. With 0x600000 there and 0x400000 in the entry, a limit of 0x500000 lets
                // the filter through; a merit equal to the limit passes too.
                const DWORD merit = RegistryMerit(entry.clsid).value_or(entry.merit);
                if (merit < dwMerit) continue;
                if (!SideFits(entry, in, exact) || !SideFits(entry, out, exact)) continue;
                matches.push_back(Match{merit, std::move(entry)});
            }
            // Highest merit first; the stable sort keeps filters of equal merit in table order.
            std::stable_sort(matches.begin(), matches.end(),
                             [](const Match& a, const Match& b) { return a.merit > b.merit; });

            std::vector<ComPtr<IMoniker>> monikers;
            for (const Match& match : matches) {
                ComPtr<IMoniker> moniker;
                HRESULT hr =
                    CreateFilterEntryMoniker(match.entry, CLSID_LegacyAmFilterCategory, moniker.put());
                // One failed moniker ends the whole search, with *ppEnum still null and the
                // monikers made so far released by their ComPtr.
                if (FAILED(hr)) return hr;
                monikers.push_back(std::move(moniker));
            }
            return CreateMonikerEnum(std::move(monikers), ppEnum);
        });
    }
};

}  // namespace

// The object is assigned only once the mapper exists, so a failed allocation leaves the caller's
// pointer as it was.
HRESULT CreateFilterMapper(ComPtr<IUnknown>& object) {
    return Guarded([&]() -> HRESULT {
        object = MakeCom<FilterMapper>()->GetUnknown();
        return S_OK;
    });
}

}  // namespace win
