// Property frames: the dialog that shows the property pages of objects, and
// the fixed page list a filter offers through ISpecifyPropertyPages.
//
// There is no screen to show a frame on, so OleCreatePropertyFrame is
// headless: it checks its arguments, records the request and answers S_OK,
// as when the user closes the frame with OK at once, having changed nothing.
// The pages are not made (their classes are named, not registered). The
// record keeps the last kPropertyFrameRecordSize requests of the process,
// oldest first; tests read it with PropertyFrameRequests and empty it with
// ResetPropertyFrameRequests.
//
// Thread contract: every function may be called from any thread; the record
// is guarded by a lock of its own, held only while it is copied or changed.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/com/BStr.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/win32/WinString.h"
#include "platform/win32/WinTypes.h"

namespace win {

// Shows the pages pPageClsID[0..cPages) for the objects ppUnk[0..cObjects),
// modal to hwndOwner at (x, y) and captioned lpszCaption. E_POINTER for a
// missing array or object; S_OK otherwise, once the request is recorded.
HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects,
                               IUnknown** ppUnk, ULONG cPages, CLSID* pPageClsID, LCID lcid, DWORD dwReserved,
                               LPVOID pvReserved);

// One request the frame was given. The objects are named by their class
// (IPersist::GetClassID; GUID_NULL for one without), since the objects
// themselves may be gone by the time the record is read.
struct PropertyFrameRequest {
    HWND owner = nullptr;
    UINT x = 0;
    UINT y = 0;
    WideString caption;
    std::vector<CLSID> objects;
    std::vector<CLSID> pages;
};

inline constexpr std::size_t kPropertyFrameRecordSize = 16;

// A copy of the recorded requests, oldest first.
std::vector<PropertyFrameRequest> PropertyFrameRequests();
void ResetPropertyFrameRequests();

// The ISpecifyPropertyPages of a filter whose pages are a fixed list. The
// filter derives from it, passes its pages (an array that outlives it),
// answers the interface from its FindInterface through FindPropertyPages,
// and its WIN_FORWARD_IUNKNOWN serves this base's IUnknown as well.
// Thread contract: GetPages from any thread; the list never changes.
class FilterPropertyPages : public ISpecifyPropertyPages {
public:
    // The pages in COM task memory, which the caller frees.
    HRESULT GetPages(CAUUID* pPages) override;

protected:
    explicit FilterPropertyPages(std::span<const CLSID> pages) : pages_(pages) {}
    ~FilterPropertyPages() override = default;

    void* FindPropertyPages(REFIID riid) {
        return riid == IID_ISpecifyPropertyPages ? static_cast<ISpecifyPropertyPages*>(this) : nullptr;
    }

private:
    std::span<const CLSID> pages_;
};

}  // namespace win
