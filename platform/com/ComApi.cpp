// Apartment counting, task memory and the text form of GUIDs.
#include "platform/com/ComApi.h"

#include <cstdlib>
#include <string_view>

namespace win {

namespace {

constexpr DWORD kKnownCoInitFlags =
    COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

// The calling thread's initialisations: how many are counted and, while any
// are, the mode the first one chose.
struct Apartment {
    ULONG count = 0;
    bool apartmentThreaded = false;
};
thread_local Apartment tApartment;

}  // namespace

HRESULT CoInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID /*pvReserved*/, DWORD dwCoInit) {
    if ((dwCoInit & ~kKnownCoInitFlags) != 0) return E_INVALIDARG;
    const bool apartmentThreaded = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
    Apartment& apartment = tApartment;
    if (apartment.count == 0) {
        apartment.apartmentThreaded = apartmentThreaded;
        apartment.count = 1;
        return S_OK;
    }
    if (apartment.apartmentThreaded != apartmentThreaded) return RPC_E_CHANGED_MODE;
    ++apartment.count;
    return S_FALSE;
}

void CoUninitialize() {
    Apartment& apartment = tApartment;
    if (apartment.count > 0) --apartment.count;
}

LPVOID CoTaskMemAlloc(SIZE_T cb) {
    return std::malloc(cb == 0 ? 1 : cb);
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    if (pv == nullptr) return CoTaskMemAlloc(cb);
    if (cb == 0) {
        std::free(pv);
        return nullptr;
    }
    return std::realloc(pv, cb);
}

void CoTaskMemFree(LPVOID pv) {
    std::free(pv);
}

namespace {

HRESULT GuidFromString(LPCOLESTR lpsz, GUID* out, HRESULT badText) {
    if (out == nullptr) return E_INVALIDARG;
    *out = GUID_NULL;
    if (lpsz == nullptr) return badText;
    // Look no further than one character past the braced form's 38.
    std::size_t n = 0;
    while (n < 39 && lpsz[n] != 0)
        ++n;
    auto guid = GUID::TryParse(std::u16string_view(lpsz, n));
    if (!guid) return badText;
    *out = *guid;
    return S_OK;
}

}  // namespace

HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid) {
    return GuidFromString(lpsz, pclsid, CO_E_CLASSSTRING);
}

HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid) {
    return GuidFromString(lpsz, lpiid, E_INVALIDARG);
}

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    const std::u16string text = rguid.ToWideString();
    const int needed = static_cast<int>(text.size()) + 1;
    if (lpsz == nullptr || cchMax < needed) return 0;
    text.copy(lpsz, text.size());
    lpsz[text.size()] = 0;
    return needed;
}

}  // namespace win
