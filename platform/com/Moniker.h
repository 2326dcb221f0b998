// Monikers: objects that name other objects and bind to them, the bind
// context that a binding runs in, and the item moniker.
//
// Other areas implement IMoniker for names of their own (the system device
// enumerator's device monikers); this header only declares it.
//
// Thread contract: the bind context and the item moniker may be used from any
// thread; an item moniker never changes after it is made.
#pragma once

#include "platform/com/BStr.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Storage.h"
#include "platform/com/Unknown.h"
#include "platform/win32/WinTypes.h"

namespace win {

struct IMoniker;
struct IRunningObjectTable;
struct IEnumString;

inline constexpr IID IID_IEnumMoniker = GUID::Parse("{00000102-0000-0000-C000-000000000046}");

struct IEnumMoniker : IUnknown {
    WIN_INTERFACE_ID(IEnumMoniker, IUnknown)
    // S_FALSE when fewer than celt remained; each moniker answered carries a
    // reference for the caller.
    virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** ppenum) = 0;
};

// How a binding runs.
struct BIND_OPTS {
    DWORD cbStruct;  // sizeof(BIND_OPTS)
    DWORD grfFlags;
    DWORD grfMode;  // STGM_ flags for the object bound
    DWORD dwTickCountDeadline;
};

inline constexpr DWORD BIND_MAYBOTHERUSER = 1;
inline constexpr DWORD BIND_JUSTTESTEXISTENCE = 2;

inline constexpr IID IID_IBindCtx = GUID::Parse("{0000000E-0000-0000-C000-000000000046}");

// The context of one binding: the objects bound during it (kept alive until
// ReleaseBoundObjects or the context's end), its options, and named objects
// passed to the monikers.
struct IBindCtx : IUnknown {
    WIN_INTERFACE_ID(IBindCtx, IUnknown)
    virtual HRESULT RegisterObjectBound(IUnknown* punk) = 0;
    virtual HRESULT RevokeObjectBound(IUnknown* punk) = 0;
    virtual HRESULT ReleaseBoundObjects() = 0;
    virtual HRESULT SetBindOptions(BIND_OPTS* pbindopts) = 0;
    virtual HRESULT GetBindOptions(BIND_OPTS* pbindopts) = 0;
    virtual HRESULT GetRunningObjectTable(IRunningObjectTable** pprot) = 0;
    virtual HRESULT RegisterObjectParam(LPOLESTR pszKey, IUnknown* punk) = 0;
    virtual HRESULT GetObjectParam(LPOLESTR pszKey, IUnknown** ppunk) = 0;
    virtual HRESULT EnumObjectParam(IEnumString** ppenum) = 0;
    virtual HRESULT RevokeObjectParam(LPOLESTR pszKey) = 0;
};

// IsSystemMoniker's answers.
inline constexpr DWORD MKSYS_NONE = 0;
inline constexpr DWORD MKSYS_GENERICCOMPOSITE = 1;
inline constexpr DWORD MKSYS_FILEMONIKER = 2;
inline constexpr DWORD MKSYS_ANTIMONIKER = 3;
inline constexpr DWORD MKSYS_ITEMMONIKER = 4;
inline constexpr DWORD MKSYS_POINTERMONIKER = 5;
inline constexpr DWORD MKSYS_CLASSMONIKER = 7;

inline constexpr IID IID_IMoniker = GUID::Parse("{0000000F-0000-0000-C000-000000000046}");

// On the platform IMoniker derives from IPersistStream (and IPersist); no
// interface of com declares IPersistStream, so IMoniker derives from IUnknown
// here and a moniker that can be saved answers IPersistStream itself. The
// system binds, asks for display names, compares and hashes; an
// implementation may answer E_NOTIMPL for the other methods.
struct IMoniker : IUnknown {
    WIN_INTERFACE_ID(IMoniker, IUnknown)
    // The object named, as interface riidResult.
    virtual HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) = 0;
    // The storage of the object named (for a device: its property bag).
    virtual HRESULT BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) = 0;
    virtual HRESULT Reduce(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft,
                           IMoniker** ppmkReduced) = 0;
    virtual HRESULT ComposeWith(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) = 0;
    virtual HRESULT Enum(BOOL fForward, IEnumMoniker** ppenumMoniker) = 0;
    // S_OK when pmkOtherMoniker names the same object, else S_FALSE.
    virtual HRESULT IsEqual(IMoniker* pmkOtherMoniker) = 0;
    // Equal monikers hash alike.
    virtual HRESULT Hash(DWORD* pdwHash) = 0;
    virtual HRESULT IsRunning(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) = 0;
    virtual HRESULT GetTimeOfLastChange(IBindCtx* pbc, IMoniker* pmkToLeft, FILETIME* pFileTime) = 0;
    virtual HRESULT Inverse(IMoniker** ppmk) = 0;
    virtual HRESULT CommonPrefixWith(IMoniker* pmkOther, IMoniker** ppmkPrefix) = 0;
    virtual HRESULT RelativePathTo(IMoniker* pmkOther, IMoniker** ppmkRelPath) = 0;
    // The name as text, in task memory the caller frees with CoTaskMemFree.
    virtual HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) = 0;
    virtual HRESULT ParseDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR pszDisplayName,
                                     ULONG* pchEaten, IMoniker** ppmkOut) = 0;
    virtual HRESULT IsSystemMoniker(DWORD* pdwMksys) = 0;
};

inline constexpr CLSID CLSID_ItemMoniker = GUID::Parse("{00000304-0000-0000-C000-000000000046}");

// A new bind context (options: no flags, STGM_READWRITE, no deadline).
// reserved must be 0.
HRESULT CreateBindCtx(DWORD reserved, IBindCtx** ppbc);

// An item moniker: its display name is lpszDelim followed by lpszItem (a null
// delimiter is an empty one). Two item monikers are equal when their items
// are, without regard to case. It binds to the object registered under its
// name in the running object table (MK_E_UNAVAILABLE when there is none);
// binding through a container on its left, and binding to storage, are not
// available (E_NOTIMPL, MK_E_NOSTORAGE).
HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk);

}  // namespace win
