#include "platform/dshow/PropertyFrame.h"

namespace win {

// No property frame exists to show; nothing is shown.
HRESULT OleCreatePropertyFrame(HWND /*hwndOwner*/, UINT /*x*/, UINT /*y*/, LPCOLESTR /*lpszCaption*/,
                               ULONG /*cObjects*/, IUnknown** /*ppUnk*/, ULONG /*cPages*/,
                               CLSID* /*pPageClsID*/, LCID /*lcid*/, DWORD /*dwReserved*/,
                               LPVOID /*pvReserved*/) {
    return E_NOTIMPL;
}

}  // namespace win
