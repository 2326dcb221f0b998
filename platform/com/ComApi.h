// The COM library's entry points: apartment initialisation, the class
// registry with CoCreateInstance, task memory, and the text form of GUIDs.
#pragma once

#include <functional>

#include "platform/com/BStr.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/win32/WinTypes.h"

namespace win {

// ---- Apartments ----------------------------------------------------------
//
// Each thread counts its own initialisations. The first call on a thread
// answers S_OK and fixes the thread's mode; further calls in the same mode
// answer S_FALSE and count too; a call asking for the other mode answers
// RPC_E_CHANGED_MODE and does not count. CoUninitialize undoes one counted
// call; when the count is back at 0 the thread may choose a mode afresh.
// Creating objects does not need an initialised thread: streaming and worker
// threads create objects too.

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// pvReserved is ignored. CoInitialize is CoInitializeEx(apartment-threaded).
// E_INVALIDARG for flags other than the four above.
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();

// ---- The class registry --------------------------------------------------

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Makes a new object of a registered class: on success it sets `object` to
// the new object's IUnknown and answers a success code; on failure it answers
// the reason (E_OUTOFMEMORY, CLASS_E_CLASSNOTAVAILABLE, ...). Factories run
// on the thread that calls CoCreateInstance, outside the registry's lock, so
// they may create other objects; several threads may run one at once.
using ClassFactory = std::function<HRESULT(ComPtr<IUnknown>& object)>;

// The factory of a class implemented by T (a ComObject), default-constructed.
template <class T>
ClassFactory ComClassFactory() {
    return [](ComPtr<IUnknown>& object) {
        object = MakeCom<T>()->GetUnknown();
        return S_OK;
    };
}

// Registers the in-process server of a class. False, changing nothing, when
// the class is already registered or the factory is empty.
bool CoRegisterClass(REFCLSID rclsid, ClassFactory factory);
// Removes a class; objects already made live on. False when it was not registered.
bool CoUnregisterClass(REFCLSID rclsid);

// Creates an object of a registered class and answers its interface riid in
// *ppv (nullptr on every failure). E_POINTER for a null ppv,
// REGDB_E_CLASSNOTREG for a class not registered or a context without
// CLSCTX_INPROC_SERVER, CLASS_E_NOAGGREGATION for an outer object,
// E_NOINTERFACE (the object is freed) when the object lacks riid, else the
// factory's failure. The registry is thread-safe: classes may be registered
// and removed at any time from any thread.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

// ---- Task memory ---------------------------------------------------------
//
// Memory that one side of an interface allocates and the other frees. Any
// thread may allocate and free.

// nullptr when memory runs out; a zero size gives a valid block.
LPVOID CoTaskMemAlloc(SIZE_T cb);
// As realloc: a null pv allocates; a zero cb frees pv and answers nullptr; on
// failure nullptr is answered and pv stays valid.
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
// nullptr is allowed.
void CoTaskMemFree(LPVOID pv);

// ---- GUID text -----------------------------------------------------------

// Reads the braced form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (either case).
// CO_E_CLASSSTRING for any other text (a null lpsz included); E_INVALIDARG
// for a null pclsid. On failure *pclsid is GUID_NULL.
HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);
// As CLSIDFromString, but bad text answers E_INVALIDARG.
HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid);
// Writes the braced upper-case form and its terminator; answers the
// characters written including the terminator (39), or 0 when lpsz is null or
// cchMax is too small (nothing is written then).
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);

}  // namespace win
