/*
 * Creates, copies and frees one-dimensional arrays and the tagged values that can own them. Both
 * creation functions and the array copy go through one helper, which checks the bounds and
 * allocates the zeroed elements apart from the descriptor. Access is counted in the descriptor,
 * and while the count is not zero the array cannot be destroyed, nor can a value holding it be
 * cleared or overwritten. Copying a value builds the whole duplicate first and clears the
 * destination afterwards.
 */
#include "platform/com/Variant.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace win {

namespace {

// The size of an array element of type vt; 0 for a type arrays do not hold.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
            return 4;
        case VT_I8:
            return 8;
        default:
            return 0;
    }
}

SAFEARRAY* CreateVector(ULONG elementSize, LONG lowerBound, ULONG count) {
    // The last index is computed in 64 bits because it can leave the range of LONG. From lower
    // bound 2147483647 a count of 1 fits, while a count of 2 gives nullptr. An empty array ends
    // one below its lower bound, so it is refused at the smallest LONG.
    const int64_t last = static_cast<int64_t>(lowerBound) + static_cast<int64_t>(count) - 1;
    if (last > std::numeric_limits<LONG>::max() || last < std::numeric_limits<LONG>::min()) return nullptr;
    const uint64_t bytes = static_cast<uint64_t>(count) * elementSize;
    if (bytes > std::numeric_limits<std::size_t>::max()) return nullptr;
    // An empty array still gets one byte: calloc may answer null for size zero, which would look
    // like a failed allocation.
    void* data = std::calloc(bytes == 0 ? 1 : static_cast<std::size_t>(bytes), 1);
    if (data == nullptr) return nullptr;
    // Value-initialization leaves the lock count at zero, so a new array starts unlocked.
    auto* psa = new (std::nothrow) SAFEARRAY{};
    if (psa == nullptr) {
        std::free(data);
        return nullptr;
    }
    psa->cDims = 1;
    psa->cbElements = elementSize;
    psa->pvData = data;
    psa->rgsabound[0] = {count, lowerBound};
    return psa;
}

bool IsSupportedType(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_BSTR:
        case VT_BOOL:
        case VT_UNKNOWN:
        case VT_UI1:
        case VT_UI4:
        case VT_I8:
            return true;
        default:
            // An array type passes when the type left without VT_ARRAY has an element size:
            // VT_ARRAY | VT_UI1 does, VT_ARRAY | VT_BSTR does not.
            return (vt & VT_ARRAY) != 0 && ElementSize(static_cast<VARTYPE>(vt & ~VT_ARRAY)) != 0;
    }
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    if (cDims != 1 || rgsabound == nullptr) return nullptr;
    return SafeArrayCreateVector(vt, rgsabound[0].lLbound, rgsabound[0].cElements);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    const ULONG size = ElementSize(vt);
    if (size == 0) return nullptr;
    return CreateVector(size, lLbound, cElements);
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (ppsaOut == nullptr) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (psa == nullptr) return S_OK;
    if (psa->cDims != 1) return E_INVALIDARG;
    const SAFEARRAYBOUND& bound = psa->rgsabound[0];
    // Locks on the source neither block the copy nor carry over to it.
    SAFEARRAY* copy = CreateVector(psa->cbElements, bound.lLbound, bound.cElements);
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy->pvData, psa->pvData, static_cast<std::size_t>(bound.cElements) * psa->cbElements);
    *ppsaOut = copy;
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (psa == nullptr) return S_OK;
    // Tested before anything is freed, so pointers handed out by SafeArrayAccessData stay valid
    // until their locks are undone.
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    std::free(psa->pvData);
    delete psa;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
    ++psa->cLocks;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    if (psa == nullptr) return E_INVALIDARG;
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[nDim - 1].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    // Three elements from index 5 give 5 + 3 - 1 = 7; an empty array from index 0 gives -1.
    const SAFEARRAYBOUND& bound = psa->rgsabound[nDim - 1];
    // In range: arrays are only made with a last index that fits.
    *plUbound = static_cast<LONG>(static_cast<int64_t>(bound.lLbound) + bound.cElements - 1);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa == nullptr ? 0 : psa->cDims;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa == nullptr ? 0 : psa->cbElements;
}

void VariantInit(VARIANTARG* pvarg) {
    if (pvarg == nullptr) return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
    pvarg->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
    if (pvarg == nullptr) return E_INVALIDARG;
    if (!IsSupportedType(pvarg->vt)) return DISP_E_BADVARTYPE;
    // Destroying the array is the one step here that can fail, and returning at once keeps the tag
    // and pointer intact for a later attempt.
    if ((pvarg->vt & VT_ARRAY) != 0) {
        if (HRESULT hr = SafeArrayDestroy(pvarg->parray); FAILED(hr)) return hr;
    } else if (pvarg->vt == VT_BSTR) {
        SysFreeString(pvarg->bstrVal);
    } else if (pvarg->vt == VT_UNKNOWN) {
        if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
    }
    // Resetting the tag keeps a second clear from freeing the same pointer again.
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
    if (pvargDest == pvargSrc) return S_OK;
    if (!IsSupportedType(pvargSrc->vt)) return DISP_E_BADVARTYPE;

    // The bitwise copy is enough for scalars, but its pointers still belong to the source. Until
    // the branches below have duplicated or counted them, clearing this copy would free what the
    // source owns.
    VARIANT copy = *pvargSrc;
    if ((copy.vt & VT_ARRAY) != 0) {
        if (HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray); FAILED(hr)) return hr;
    } else if (copy.vt == VT_BSTR && pvargSrc->bstrVal != nullptr) {
        // Taking the length from the BSTR keeps embedded null characters. A null BSTR skips this
        // branch and stays null.
        copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
        if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
    } else if (copy.vt == VT_UNKNOWN && copy.punkVal != nullptr) {
        copy.punkVal->AddRef();
    }

    // A locked array in the destination makes this fail; the duplicate is then freed and the
    // destination keeps its value.
    if (HRESULT hr = VariantClear(pvargDest); FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

}  // namespace win
