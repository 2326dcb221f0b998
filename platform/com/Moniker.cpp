/*
 * Implements the bind context and the item moniker, with the two functions that create them.
 * Binding an item moniker gets the running object table, through the context if there is one,
 * finds the object registered under the moniker's display name, queries it for the wanted
 * interface and records it in the context. The context then holds the object until it is revoked,
 * released with the others, or the context ends. Work that grows a list or builds a string runs
 * inside Guarded, so a failed allocation comes back as E_OUTOFMEMORY.
 */
#include "platform/com/Moniker.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/win32/WinString.h"

namespace win {

namespace {

// Thread contract: any thread; one lock guards the context's lists.
class BindContext final : public ComObject<IBindCtx> {
public:
    HRESULT RegisterObjectBound(IUnknown* punk) override {
        return Guarded([&]() -> HRESULT {
            if (punk == nullptr) return E_INVALIDARG;
            std::lock_guard lock(mutex_);
            // Duplicates are kept: an object registered twice is held twice and needs two revokes.
            bound_.emplace_back(punk);
            return S_OK;
        });
    }

    HRESULT RevokeObjectBound(IUnknown* punk) override {
        ComPtr<IUnknown> removed;  // released once the lock is given up
        std::lock_guard lock(mutex_);
        auto it = std::find(bound_.begin(), bound_.end(), punk);
        if (punk == nullptr || it == bound_.end()) return MK_E_NOTBOUND;
        // Moved out before the erase, so the last reference cannot go while the lock is held.
        // Releasing an object may run code that calls back into this context, and the mutex is not
        // recursive.
        removed = std::move(*it);
        bound_.erase(it);
        return S_OK;
    }

    HRESULT ReleaseBoundObjects() override {
        // Declared before the lock and therefore destroyed after it: the objects are released with
        // the mutex free and bound_ already empty.
        std::vector<ComPtr<IUnknown>> released;
        std::lock_guard lock(mutex_);
        released.swap(bound_);
        return S_OK;
    }

    HRESULT SetBindOptions(BIND_OPTS* pbindopts) override {
        // Four DWORDs make the least size 16. A larger structure is accepted, but only the three
        // option fields are copied and the stored cbStruct stays as it was.
        if (pbindopts == nullptr || pbindopts->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        options_.grfFlags = pbindopts->grfFlags;
        options_.grfMode = pbindopts->grfMode;
        options_.dwTickCountDeadline = pbindopts->dwTickCountDeadline;
        return S_OK;
    }

    HRESULT GetBindOptions(BIND_OPTS* pbindopts) override {
        // cbStruct is an input here too: the caller sets it before the call, and it is not written
        // back.
        if (pbindopts == nullptr || pbindopts->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        pbindopts->grfFlags = options_.grfFlags;
        pbindopts->grfMode = options_.grfMode;
        pbindopts->dwTickCountDeadline = options_.dwTickCountDeadline;
        return S_OK;
    }

    HRESULT GetRunningObjectTable(IRunningObjectTable** pprot) override {
        // The qualified name is needed because this method hides the namespace's function of the
        // same name.
        return ::win::GetRunningObjectTable(0, pprot);
    }

    HRESULT RegisterObjectParam(LPOLESTR pszKey, IUnknown* punk) override {
        return Guarded([&]() -> HRESULT {
            if (pszKey == nullptr || punk == nullptr) return E_INVALIDARG;
            ComPtr<IUnknown> replaced;  // released once the lock is given up
            std::lock_guard lock(mutex_);
            // Keys are compared exactly, so "Key" and "key" are two parameters, unlike the items
            // of item monikers.
            if (auto it = FindParam(pszKey); it != params_.end()) {
                replaced = std::exchange(it->second, ComPtr<IUnknown>(punk));
            } else {
                params_.emplace_back(pszKey, punk);
            }
            return S_OK;
        });
    }

    // Answers a reference of the caller's own: the temporary copy adds one and Detach hands it
    // over, while the context keeps its entry. An unknown key answers E_FAIL with a null output.
    HRESULT GetObjectParam(LPOLESTR pszKey, IUnknown** ppunk) override {
        if (ppunk == nullptr) return E_INVALIDARG;
        *ppunk = nullptr;
        if (pszKey == nullptr) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        auto it = FindParam(pszKey);
        if (it == params_.end()) return E_FAIL;
        *ppunk = ComPtr<IUnknown>(it->second).Detach();
        return S_OK;
    }

    HRESULT EnumObjectParam(IEnumString**) override { return E_NOTIMPL; }

    HRESULT RevokeObjectParam(LPOLESTR pszKey) override {
        if (pszKey == nullptr) return E_INVALIDARG;
        ComPtr<IUnknown> removed;  // released once the lock is given up
        std::lock_guard lock(mutex_);
        auto it = FindParam(pszKey);
        // An unknown key is a success code here, so a caller testing with FAILED may revoke a
        // parameter that was never set.
        if (it == params_.end()) return S_FALSE;
        removed = std::move(it->second);
        params_.erase(it);
        return S_OK;
    }

private:
    using Param = std::pair<std::u16string, ComPtr<IUnknown>>;

    // Called with the lock held; the iterator is good only until params_ next changes.
    std::vector<Param>::iterator FindParam(std::u16string_view key) {
        return std::find_if(params_.begin(), params_.end(), [&](const Param& p) { return p.first == key; });
    }

    std::mutex mutex_;
    std::vector<ComPtr<IUnknown>> bound_;
    BIND_OPTS options_{sizeof(BIND_OPTS), 0, STGM_READWRITE, 0};
    std::vector<Param> params_;
};

// A hash that ignores case as SameTextW does: over the simply case-folded
// code points (FNV-1a).
DWORD CaseInsensitiveHash(std::u16string_view text) {
    uint32_t hash = 2166136261u;
    // U16_NEXT moves i on by one unit, or by two for a surrogate pair, so the loop has no step of
    // its own. An unpaired surrogate is hashed as its own value.
    for (std::size_t i = 0; i < text.size();) {
        UChar32 c;
        U16_NEXT(text.data(), i, text.size(), c);
        // Folding comes before hashing so that "A" (0x41) and "a" (0x61) both feed 0x61 and hash
        // alike.
        const auto folded = static_cast<uint32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        // All four bytes go in, lowest first, so the result does not depend on the machine's byte
        // order. The multiplication wraps modulo 2^32, as FNV-1a expects.
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (folded >> shift) & 0xFF;
            hash *= 16777619u;
        }
    }
    return hash;
}

// Thread contract: immutable; any thread.
class ItemMoniker final : public ComObject<IMoniker> {
public:
    ItemMoniker(std::u16string delimiter, std::u16string item)
        : delimiter_(std::move(delimiter)), item_(std::move(item)) {}

    HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) override {
        if (ppvResult == nullptr) return E_POINTER;
        *ppvResult = nullptr;
        if (pmkToLeft != nullptr) return E_NOTIMPL;  // no item containers here
        ComPtr<IRunningObjectTable> table;
        HRESULT hr =
            pbc != nullptr ? pbc->GetRunningObjectTable(table.put()) : GetRunningObjectTable(0, table.put());
        if (FAILED(hr)) return hr;
        ComPtr<IUnknown> object;
        // The table asks this moniker for its display name, so the delimiter counts: "!" with
        // "Doc" is looked up as "!Doc".
        if (hr = table->GetObject(this, object.put()); FAILED(hr)) return hr;
        // The query gives the caller its own reference; the local one is dropped on return. The
        // object is recorded in the context only after the query succeeds, and a failure to record
        // it does not undo the binding.
        if (hr = object->QueryInterface(riidResult, ppvResult); FAILED(hr)) return hr;
        // The context keeps what it bound until its end, as a binding does.
        if (pbc != nullptr) (void)pbc->RegisterObjectBound(object.get());
        return S_OK;
    }

    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** ppvObj) override {
        if (ppvObj == nullptr) return E_POINTER;
        *ppvObj = nullptr;
        return MK_E_NOSTORAGE;
    }

    HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
    HRESULT ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
    HRESULT Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }

    // Another class's moniker fails the cast and answers S_FALSE, whatever its name. Delimiters
    // are not compared: "!" with "Doc" equals "/" with "doc".
    HRESULT IsEqual(IMoniker* pmkOtherMoniker) override {
        if (pmkOtherMoniker == nullptr) return E_INVALIDARG;
        auto* other = dynamic_cast<ItemMoniker*>(pmkOtherMoniker);
        return other != nullptr && SameTextW(item_, other->item_) ? S_OK : S_FALSE;
    }

    // Covers the item alone because IsEqual ignores the delimiter; hashing that too would let
    // equal monikers hash differently.
    HRESULT Hash(DWORD* pdwHash) override {
        if (pdwHash == nullptr) return E_POINTER;
        *pdwHash = CaseInsensitiveHash(item_);
        return S_OK;
    }

    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    HRESULT Inverse(IMoniker**) override { return E_NOTIMPL; }
    HRESULT CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }

    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) override {
        return Guarded([&]() -> HRESULT {
            if (ppszDisplayName == nullptr) return E_POINTER;
            *ppszDisplayName = nullptr;
            // Built before the task memory is allocated: joining the strings may throw, and
            // nothing after the allocation does, so the buffer cannot leak.
            const std::u16string name = delimiter_ + item_;
            // Sized in bytes with room for the terminator: "!Doc" is 4 units, so (4 + 1) * 2 = 10
            // bytes.
            auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
            if (text == nullptr) return E_OUTOFMEMORY;
            std::copy(name.begin(), name.end(), text);
            text[name.size()] = u'\0';
            *ppszDisplayName = text;
            return S_OK;
        });
    }

    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override {
        return E_NOTIMPL;
    }

    HRESULT IsSystemMoniker(DWORD* pdwMksys) override {
        if (pdwMksys == nullptr) return E_POINTER;
        *pdwMksys = MKSYS_ITEMMONIKER;
        return S_OK;
    }

private:
    // Both strings are const, which is why the methods read them without a lock.
    const std::u16string delimiter_;
    const std::u16string item_;
};

}  // namespace

HRESULT CreateBindCtx(DWORD reserved, IBindCtx** ppbc) {
    return Guarded([&]() -> HRESULT {
        if (ppbc == nullptr) return E_INVALIDARG;
        *ppbc = nullptr;
        // Checked after the output is cleared, so a nonzero reserved value leaves the caller with
        // null.
        if (reserved != 0) return E_INVALIDARG;
        *ppbc = MakeCom<BindContext>().Detach();
        return S_OK;
    });
}

HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk) {
    return Guarded([&]() -> HRESULT {
        if (ppmk == nullptr) return E_INVALIDARG;
        *ppmk = nullptr;
        // A null item is refused, but an empty one is accepted. The moniker keeps copies of both
        // strings, so the caller's buffers need not outlive the call.
        if (lpszItem == nullptr) return E_INVALIDARG;
        *ppmk = MakeCom<ItemMoniker>(lpszDelim != nullptr ? lpszDelim : u"", lpszItem).Detach();
        return S_OK;
    });
}

}  // namespace win
