/*
 * Turns each property frame call into a plain record that later readers copy out. A request is
 * built from the arguments with no lock held, then moved into one process-wide queue under its
 * mutex, which reading and resetting also take. GetPages stands apart and touches none of that
 * state.
 */
#include "platform/dshow/PropertyFrame.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/com/ComApi.h"

namespace win {

namespace {

struct FrameRecord {
    std::mutex mutex;
    std::deque<PropertyFrameRequest> requests;  // guarded by mutex
};

FrameRecord& Record() {
    static FrameRecord* const record = new FrameRecord;  // never destroyed: any thread may still show a frame
    return *record;
}

CLSID ClassOf(IUnknown* object) {
    ComPtr<IPersist> persist;
    CLSID clsid = GUID_NULL;
    // An object without IPersist, or one whose GetClassID fails, yields GUID_NULL; the reset
    // discards whatever a failed call wrote.
    if (SUCCEEDED(object->QueryInterface(IID_IPersist, persist.put_void())) && persist)
        if (FAILED(persist->GetClassID(&clsid))) clsid = GUID_NULL;
    return clsid;
}

}  // namespace

HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects,
                               IUnknown** ppUnk, ULONG cPages, CLSID* pPageClsID, LCID /*lcid*/,
                               DWORD /*dwReserved*/, LPVOID /*pvReserved*/) {
    if ((cObjects > 0 && ppUnk == nullptr) || (cPages > 0 && pPageClsID == nullptr)) return E_POINTER;
    PropertyFrameRequest request;
    request.owner = hwndOwner;
    request.x = x;
    request.y = y;
    if (lpszCaption != nullptr) request.caption = lpszCaption;
    request.objects.reserve(cObjects);
    // Objects are queried before the lock is taken, so their code never runs while the record is
    // held. A null object returns here and leaves the record unchanged.
    for (ULONG i = 0; i < cObjects; ++i) {
        if (ppUnk[i] == nullptr) return E_POINTER;
        request.objects.push_back(ClassOf(ppUnk[i]));
    }
    request.pages.assign(pPageClsID, pPageClsID + cPages);

    FrameRecord& record = Record();
    std::lock_guard lock(record.mutex);
    // Evicting first keeps the queue at 16 entries: a 17th request pushes out the first.
    if (record.requests.size() == kPropertyFrameRecordSize) record.requests.pop_front();
    record.requests.push_back(std::move(request));
    return S_OK;
}

std::vector<PropertyFrameRequest> PropertyFrameRequests() {
    FrameRecord& record = Record();
    std::lock_guard lock(record.mutex);
    return {record.requests.begin(), record.requests.end()};
}

void ResetPropertyFrameRequests() {
    FrameRecord& record = Record();
    std::lock_guard lock(record.mutex);
    record.requests.clear();
}

HRESULT FilterPropertyPages::GetPages(CAUUID* pPages) {
    if (pPages == nullptr) return E_POINTER;
    // Cleared first, so an empty list or a failed allocation leaves a zero count and a null
    // pointer.
    pPages->cElems = 0;
    pPages->pElems = nullptr;
    if (pages_.empty()) return S_OK;
    auto* elems = static_cast<GUID*>(CoTaskMemAlloc(pages_.size() * sizeof(GUID)));
    if (elems == nullptr) return E_OUTOFMEMORY;
    std::memcpy(elems, pages_.data(), pages_.size() * sizeof(GUID));
    pPages->cElems = static_cast<ULONG>(pages_.size());
    pPages->pElems = elems;
    return S_OK;
}

}  // namespace win
