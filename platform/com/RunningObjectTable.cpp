/*
 * Keeps the process-wide running object table: a list of objects, each under the display name its
 * moniker gave at registration and a cookie for revoking it. Registering and looking up both ask
 * the moniker for its name first, without the lock, and then work on the list under it. Names
 * match without regard to case, and the earliest registration still present wins. The table is
 * made on the first request, and each successful request hands out a reference to it.
 */
#include "platform/com/RunningObjectTable.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/win32/WinString.h"

namespace win {

namespace {

// The display name of a moniker, asked in a bind context of its own.
HRESULT DisplayNameOf(IMoniker* moniker, std::u16string& name) {
    ComPtr<IBindCtx> context;
    if (HRESULT hr = CreateBindCtx(0, context.put()); FAILED(hr)) return hr;
    LPOLESTR text = nullptr;
    if (HRESULT hr = moniker->GetDisplayName(context.get(), nullptr, &text); FAILED(hr)) return hr;
    // The moniker may be another area's implementation; a success with no text would otherwise be
    // read through a null pointer below.
    if (text == nullptr) return E_UNEXPECTED;
    // Copying may throw, and the task memory must be freed before the exception travels on to the
    // handlers in Register or Lookup.
    try {
        name = text;
    } catch (...) {
        CoTaskMemFree(text);
        throw;
    }
    CoTaskMemFree(text);
    return S_OK;
}

// Thread contract: see RunningObjectTable.h.
class RunningObjectTable final : public ComObject<IRunningObjectTable> {
public:
    HRESULT Register(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName,
                     DWORD* pdwRegister) override {
        try {
            // Cleared before the checks, so refused arguments or a failed name leave 0, which is
            // never a cookie.
            if (pdwRegister) *pdwRegister = 0;
            if ((grfFlags & ~(ROTFLAGS_REGISTRATIONKEEPSALIVE | ROTFLAGS_ALLOWANYCLIENT)) != 0 ||
                punkObject == nullptr || pmkObjectName == nullptr || pdwRegister == nullptr)
                return E_INVALIDARG;
            Entry entry{0, {}, punkObject, pmkObjectName};
            // Asked before the lock is taken: the moniker's code may itself call the table, and
            // the mutex is not recursive.
            if (HRESULT hr = DisplayNameOf(pmkObjectName, entry.name); FAILED(hr)) return hr;
            std::lock_guard lock(mutex_);
            // A name already present does not stop the registration. The new entry gets its own
            // cookie, and the answer is a success code that tells the caller of the duplicate.
            const bool known = Find(entry.name) != entries_.end();
            entry.cookie = next_;
            // After 4294967295 the count goes on at 1, skipping 0.
            next_ = next_ == UINT32_MAX ? 1 : next_ + 1;
            *pdwRegister = entry.cookie;
            entries_.push_back(std::move(entry));
            return known ? MK_S_MONIKERALREADYREGISTERED : S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    HRESULT Revoke(DWORD dwRegister) override {
        Entry removed;  // released once the lock is given up
        {
            std::lock_guard lock(mutex_);
            auto it = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const Entry& e) { return e.cookie == dwRegister; });
            if (it == entries_.end()) return E_INVALIDARG;
            removed = std::move(*it);
            // Erasing keeps the order of the rest. With cookies 1 and 2 both under "Doc", revoking
            // 1 makes lookups answer the object of 2.
            entries_.erase(it);
        }
        return S_OK;
    }

    HRESULT IsRunning(IMoniker* pmkObjectName) override {
        ComPtr<IUnknown> object;
        const HRESULT hr = Lookup(pmkObjectName, object);
        // Only a missing name becomes S_FALSE; a null moniker or a failed display name still comes
        // back as an error.
        return hr == MK_E_UNAVAILABLE ? S_FALSE : hr;
    }

    HRESULT GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) override {
        if (ppunkObject == nullptr) return E_INVALIDARG;
        *ppunkObject = nullptr;
        ComPtr<IUnknown> object;
        if (HRESULT hr = Lookup(pmkObjectName, object); FAILED(hr)) return hr;
        *ppunkObject = object.Detach();
        return S_OK;
    }

    HRESULT NoteChangeTime(DWORD, FILETIME*) override { return E_NOTIMPL; }
    HRESULT GetTimeOfLastChange(IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    HRESULT EnumRunning(IEnumMoniker**) override { return E_NOTIMPL; }

private:
    // The defaults let Revoke start from an empty entry. Searches use the stored name, so the
    // moniker is not asked again after registration.
    struct Entry {
        DWORD cookie = 0;
        std::u16string name;
        ComPtr<IUnknown> object;
        ComPtr<IMoniker> moniker;
    };

    // Called with the lock held.
    std::vector<Entry>::iterator Find(std::u16string_view name) {
        // Scans from the front, which is what makes the earliest registration win.
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return SameTextW(e.name, name); });
    }

    // The object of the first entry under the moniker's name: S_OK, or
    // MK_E_UNAVAILABLE when there is none.
    HRESULT Lookup(IMoniker* moniker, ComPtr<IUnknown>& object) {
        try {
            if (moniker == nullptr) return E_INVALIDARG;
            std::u16string name;
            if (HRESULT hr = DisplayNameOf(moniker, name); FAILED(hr)) return hr;
            std::lock_guard lock(mutex_);
            auto it = Find(name);
            if (it == entries_.end()) return MK_E_UNAVAILABLE;
            // The copy takes its reference under the lock, so a Revoke on another thread cannot
            // release the object before the caller holds it.
            object = it->object;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;  // in the order of registration
    DWORD next_ = 1;              // the next cookie; never 0
};

}  // namespace

HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** pprot) {
    if (pprot == nullptr) return E_INVALIDARG;
    *pprot = nullptr;
    if (reserved != 0) return E_INVALIDARG;
    // Never destroyed, so objects still registered at exit are not released
    // after the units they belong to are gone.
    static RunningObjectTable* const table = [] {
        auto* t = new RunningObjectTable();
        // This reference belongs to the table itself; callers get theirs below, so their releases
        // alone never bring the count to zero.
        t->AddRef();
        return t;
    }();
    table->AddRef();
    *pprot = table;
    return S_OK;
}

}  // namespace win
