// Property frames: the dialog that shows the property pages of objects.
//
// There are no property frames on Linux: OleCreatePropertyFrame shows
// nothing and answers E_NOTIMPL, whatever it is given. Callers that offer a
// filter's pages (ISpecifyPropertyPages) report that as the failure it is.
#pragma once

#include "platform/com/BStr.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/win32/WinString.h"
#include "platform/win32/WinTypes.h"

namespace win {

HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects,
                               IUnknown** ppUnk, ULONG cPages, CLSID* pPageClsID, LCID lcid, DWORD dwReserved,
                               LPVOID pvReserved);

}  // namespace win
