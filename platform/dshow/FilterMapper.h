// The filter mapper (CLSID_FilterMapper2): finds the installed filters whose
// pins fit a request, and registers filters.
//
// Matching (EnumMatchingFilters). Every entry of the filter registry table
// is a candidate; its merit is the one the registry's "FilterData" holds for
// it (FilterData.h; an application may have changed it), or the table's when
// the registry has none. A candidate fits when:
// - its merit is at least dwMerit;
// - with bInputNeeded it has an input pin, with bOutputNeeded an output pin;
// - with bRender it has an input pin that renders;
// - with input types (cInputTypes major/subtype pairs in pInputTypes), a
//   medium or a pin category asked for, one input pin fits them all: it
//   takes one of the pairs, and has the medium and the category; the same
//   for the output side;
// - a GUID_NULL in a requested pair stands for any value; with bExactMatch
//   FALSE a registered GUID_NULL takes any value too (a pin registered
//   without media types counts as one of GUID_NULL and GUID_NULL); with
//   bExactMatch TRUE only equal GUIDs (and the requested wildcard) match;
// - the table records no mediums and no pin categories for its pins: with
//   bExactMatch FALSE they count as any medium and any category, with TRUE
//   a requested medium or category is never found.
// The monikers come highest merit first; entries of equal merit keep the
// table's order. They are the system device enumerator's monikers of the
// entries in CLSID_LegacyAmFilterCategory (DeviceEnum.h).
//
// Registering. RegisterFilter adds the filter to the table, listed in the
// given category (CLSID_LegacyAmFilterCategory when none is given), with the
// merit and pins of its REGFILTER2. A class the table already has keeps its
// factory and gets the new name, merit and pins, and the category added to
// its own; a class it does not have gets an entry whose factory answers
// REGDB_E_CLASSNOTREG: the mapper records what a filter is, not how to make
// one (code that makes filters registers them through FilterRegistry).
// UnregisterFilter takes the category from the entry's categories and
// removes the entry when no category is left. CreateCategory adds a
// category to CLSID_ActiveMovieCategories (its merit is not kept).
//
// Thread contract: the mapper keeps no state of its own; any thread may call
// it at any time.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Moniker.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/FilterData.h"
#include "platform/win32/WinTypes.h"

namespace win {

inline constexpr CLSID CLSID_FilterMapper2 = GUID::Parse("{CDA42200-BD88-11D0-BD4E-00A0C911CE86}");
inline constexpr IID IID_IFilterMapper2 = GUID::Parse("{B79BB0B0-33C1-11D1-ABE1-00A0C905F375}");

// ---- Registration records ----------------------------------------------------

struct REGPINTYPES {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};

struct REGPINMEDIUM {
    CLSID clsMedium;
    DWORD dw1;
    DWORD dw2;
};

// A pin of a version 1 REGFILTER2.
struct REGFILTERPINS {
    LPWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
};

// A pin of a version 2 REGFILTER2.
struct REGFILTERPINS2 {
    DWORD dwFlags;  // REG_PINFLAG_B_ZERO, _B_RENDERER, _B_MANY, _B_OUTPUT
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
};

// The pins of version 1 are cPins and rgPins, those of version 2 cPins2 and
// rgPins2 (the same places).
struct REGFILTER2 {
    DWORD dwVersion;
    DWORD dwMerit;
    union {
        ULONG cPins;
        ULONG cPins2;
    };
    union {
        const REGFILTERPINS* rgPins;
        const REGFILTERPINS2* rgPins2;
    };
};

// ---- The interface -----------------------------------------------------------

struct IFilterMapper2 : IUnknown {
    WIN_INTERFACE_ID(IFilterMapper2, IUnknown)
    virtual HRESULT CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) = 0;
    virtual HRESULT UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) = 0;
    virtual HRESULT RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                   const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                   const REGFILTER2* prf2) = 0;
    // S_OK with an enumerator, which may be empty; E_POINTER for a null
    // ppEnum, E_INVALIDARG for a count of types without the types.
    virtual HRESULT EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                                        BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                        const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                        BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                        const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) = 0;
};

// The factory of CLSID_FilterMapper2.
HRESULT CreateFilterMapper(ComPtr<IUnknown>& object);

}  // namespace win
