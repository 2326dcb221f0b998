// VARIANT, the tagged value property bags pass, and SAFEARRAY, the array a
// VARIANT of type VT_ARRAY | element type carries (the device category's
// "FilterData" travels as VT_ARRAY | VT_UI1).
//
// A VARIANT owns what it holds: VariantClear frees its BSTR, releases its
// IUnknown and destroys its array; VariantCopy copies all three deeply.
//
// Thread contract: VARIANTs and arrays are plain data, used by one thread at a
// time; the functions keep no state of their own.
#pragma once

#include <cstdint>

#include "platform/com/BStr.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/win32/WinTypes.h"

namespace win {

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARTYPE VT_ARRAY = 0x2000;

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// An array of fixed-size elements; only one-dimensional arrays of the scalar
// element types (VT_UI1, VT_I2, VT_I4, VT_UI4, VT_I8, VT_BOOL) are made here.
// The elements are zero when created and live in pvData.
struct SAFEARRAY {
    uint16_t cDims;
    uint16_t fFeatures;
    ULONG cbElements;
    ULONG cLocks;  // SafeArrayAccessData calls not yet undone
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;        // VT_I8
        LONG lVal;             // VT_I4
        BYTE bVal;             // VT_UI1
        int16_t iVal;          // VT_I2
        ULONG ulVal;           // VT_UI4
        VARIANT_BOOL boolVal;  // VT_BOOL
        BSTR bstrVal;          // VT_BSTR, owned
        IUnknown* punkVal;     // VT_UNKNOWN, one reference owned
        SAFEARRAY* parray;     // VT_ARRAY | element type, owned
    };
};
using VARIANTARG = VARIANT;

// A new one-dimensional array of cElements elements of type vt whose first
// index is lLbound; nullptr for another element type, for more than one
// dimension, for bounds whose last index does not fit a LONG, or when memory
// runs out.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// A new array with the same bounds and elements; nullptr in *ppsaOut for a null psa.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
// Frees the array; a null psa is allowed. DISP_E_ARRAYISLOCKED while accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
// Locks the array and answers its elements; each call is undone by one
// SafeArrayUnaccessData (E_UNEXPECTED when nothing is locked).
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// Bounds of dimension nDim (counted from 1); DISP_E_BADINDEX for another dimension.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
// Dimensions and element size; 0 for a null psa.
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);

// Makes the variant VT_EMPTY without freeing anything.
void VariantInit(VARIANTARG* pvarg);
// Frees what the variant holds and makes it VT_EMPTY. DISP_E_BADVARTYPE for a
// type not listed above and DISP_E_ARRAYISLOCKED for an accessed array: the
// variant is left as it was.
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears the destination and makes it a deep copy of the source (a new BSTR,
// a new reference, a new array); E_INVALIDARG for a null argument. On failure
// (DISP_E_BADVARTYPE, DISP_E_ARRAYISLOCKED as above, E_OUTOFMEMORY) both
// variants are left as they were.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);

}  // namespace win
