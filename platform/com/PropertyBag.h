// Property bags: named values an object exposes for reading and writing, as
// the device categories describe each device ("FriendlyName", "DevicePath",
// "FilterData", ...). Only the interfaces; the objects that keep bags
// implement them.
#pragma once

#include "platform/com/BStr.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
#include "platform/win32/WinTypes.h"

namespace win {

using SCODE = LONG;

// The description of a failure.
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

inline constexpr IID IID_IErrorLog = GUID::Parse("{3127CA40-446E-11CE-8135-00AA004BB851}");

// Collects the failures met while reading a bag.
struct IErrorLog : IUnknown {
    WIN_INTERFACE_ID(IErrorLog, IUnknown)
    virtual HRESULT AddError(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) = 0;
};

inline constexpr IID IID_IPropertyBag = GUID::Parse("{55272A00-42CB-11CE-8135-00AA004BB851}");

struct IPropertyBag : IUnknown {
    WIN_INTERFACE_ID(IPropertyBag, IUnknown)
    // Reads a value into *pVar, which the caller has initialised; a VT_EMPTY
    // *pVar asks for the value in its own type, another type asks for that one.
    // The caller owns the value read and clears it.
    virtual HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
    // Writes a copy of *pVar under the name.
    virtual HRESULT Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};

}  // namespace win
