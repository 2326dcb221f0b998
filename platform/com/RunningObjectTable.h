// The running object table: the process's list of running objects by name,
// where a graph manager makes itself known to tools that look for graphs.
//
// Thread contract: one table for the process, created on first use and never
// destroyed; any thread may call it. The table releases no object and asks
// no moniker while it holds its lock, so an object's destructor may use it.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Moniker.h"
#include "platform/com/Storage.h"
#include "platform/com/Unknown.h"
#include "platform/win32/WinTypes.h"

namespace win {

inline constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 0x1;
inline constexpr DWORD ROTFLAGS_ALLOWANYCLIENT = 0x2;

inline constexpr IID IID_IRunningObjectTable = GUID::Parse("{00000010-0000-0000-C000-000000000046}");

// Entries are found by their moniker's display name, without regard to case.
struct IRunningObjectTable : IUnknown {
    WIN_INTERFACE_ID(IRunningObjectTable, IUnknown)
    // Registers punkObject under pmkObjectName and holds a reference to both
    // until Revoke. A name already registered is registered again, answering
    // MK_S_MONIKERALREADYREGISTERED. *pdwRegister is the cookie for Revoke.
    virtual HRESULT Register(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName,
                             DWORD* pdwRegister) = 0;
    // Removes an entry and releases its object; E_INVALIDARG for an unknown cookie.
    virtual HRESULT Revoke(DWORD dwRegister) = 0;
    // S_OK when an object is registered under the name, else S_FALSE.
    virtual HRESULT IsRunning(IMoniker* pmkObjectName) = 0;
    // The object registered first under the name; MK_E_UNAVAILABLE when none is.
    virtual HRESULT GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) = 0;
    // Change times are not kept: E_NOTIMPL; nor is the table enumerated.
    virtual HRESULT NoteChangeTime(DWORD dwRegister, FILETIME* pfiletime) = 0;
    virtual HRESULT GetTimeOfLastChange(IMoniker* pmkObjectName, FILETIME* pfiletime) = 0;
    virtual HRESULT EnumRunning(IEnumMoniker** ppenumMoniker) = 0;
};

// The process's table. reserved must be 0.
HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** pprot);

}  // namespace win
