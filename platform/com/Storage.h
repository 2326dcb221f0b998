// Structured storage: streams and storages kept in a compound file.
//
// StgCreateDocfile and StgOpenStorage give the root storage of a file; its
// streams and sub-storages are opened through it, each with
// STGM_SHARE_EXCLUSIVE and at most once at a time. The whole file is read
// into memory when it is opened and written anew (to a temporary file that
// then replaces it) when changes reach it:
//   - a transacted root (STGM_TRANSACTED) writes on Commit; Revert, or a
//     Release without Commit, drops what changed since the last Commit;
//   - a direct root writes on Commit of any of its direct elements and at
//     the latest when its last object is released.
// A transacted sub-storage keeps its changes from its parent until its own
// Commit. Objects of a storage that a Revert or DestroyElement took away
// answer STG_E_REVERTED. Other processes' access is not locked out.
//
// Thread contract: any thread may create the objects and call them; the
// objects of one file share one lock.
#pragma once

#include <cstdint>

#include "platform/com/BStr.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/win32/WinTypes.h"

namespace win {

// 64-bit values as the storage interfaces pass them. Only the whole value is
// kept: reading one half of a union through another member is not C++.
struct LARGE_INTEGER {
    LONGLONG QuadPart;
};
struct ULARGE_INTEGER {
    ULONGLONG QuadPart;
};

// A time in 100 ns units since 1601-01-01, split in two halves.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// ---- Modes -----------------------------------------------------------------

inline constexpr DWORD STGM_DIRECT = 0x00000000;
inline constexpr DWORD STGM_TRANSACTED = 0x00010000;
inline constexpr DWORD STGM_SIMPLE = 0x08000000;
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_PRIORITY = 0x00040000;
inline constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;
inline constexpr DWORD STGM_NOSCRATCH = 0x00100000;
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_CONVERT = 0x00020000;
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
inline constexpr DWORD STGM_NOSNAPSHOT = 0x00200000;
inline constexpr DWORD STGM_DIRECT_SWMR = 0x00400000;

// Commit flags; all of them commit here.
inline constexpr DWORD STGC_DEFAULT = 0;
inline constexpr DWORD STGC_OVERWRITE = 1;
inline constexpr DWORD STGC_ONLYIFCURRENT = 2;
inline constexpr DWORD STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4;
inline constexpr DWORD STGC_CONSOLIDATE = 8;

// STATSTG::type.
inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STGTY_LOCKBYTES = 3;
inline constexpr DWORD STGTY_PROPERTY = 4;

// Stat flags: STATFLAG_NONAME leaves pwcsName null.
inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;
inline constexpr DWORD STATFLAG_NOOPEN = 2;

// Seek origins.
inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

// Lock types (no region locks are supported).
inline constexpr DWORD LOCK_WRITE = 1;
inline constexpr DWORD LOCK_EXCLUSIVE = 2;
inline constexpr DWORD LOCK_ONLYONCE = 4;

// What Stat and EnumElements tell of an element. pwcsName, unless
// STATFLAG_NONAME, is task memory the caller frees with CoTaskMemFree. The
// root's name is the file name it was opened with.
struct STATSTG {
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

// A list of element names (unused here: must be null).
using SNB = LPOLESTR*;

// ---- Interfaces --------------------------------------------------------------

inline constexpr IID IID_ISequentialStream = GUID::Parse("{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");

struct ISequentialStream : IUnknown {
    WIN_INTERFACE_ID(ISequentialStream, IUnknown)
    // Reads up to cb bytes at the seek position; fewer only at the end of the
    // stream (S_OK all the same). pcbRead may be null.
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    // Writes cb bytes at the seek position, growing the stream as needed.
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};

inline constexpr IID IID_IStream = GUID::Parse("{0000000C-0000-0000-C000-000000000046}");

struct IStream : ISequentialStream {
    WIN_INTERFACE_ID(IStream, ISequentialStream)
    // A position before the start is STG_E_INVALIDFUNCTION; past the end is allowed.
    virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER libNewSize) = 0;
    // Copies up to cb bytes from the seek position into pstm.
    virtual HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                           ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
    // Streams of a compound file are never transacted: no effect.
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    // A second object on the same bytes with a seek position of its own.
    virtual HRESULT Clone(IStream** ppstm) = 0;
};

inline constexpr IID IID_IEnumSTATSTG = GUID::Parse("{0000000D-0000-0000-C000-000000000046}");

struct IEnumSTATSTG : IUnknown {
    WIN_INTERFACE_ID(IEnumSTATSTG, IUnknown)
    // S_FALSE when fewer than celt remained; pceltFetched may be null only for one.
    virtual HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumSTATSTG** ppenum) = 0;
};

inline constexpr IID IID_IStorage = GUID::Parse("{0000000B-0000-0000-C000-000000000046}");

struct IStorage : IUnknown {
    WIN_INTERFACE_ID(IStorage, IUnknown)
    // With STGM_CREATE an element of that name is replaced; without it
    // STG_E_FILEALREADYEXISTS.
    virtual HRESULT CreateStream(LPCOLESTR pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                                 IStream** ppstm) = 0;
    virtual HRESULT OpenStream(LPCOLESTR pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2,
                               IStream** ppstm) = 0;
    virtual HRESULT CreateStorage(LPCOLESTR pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                                  IStorage** ppstg) = 0;
    virtual HRESULT OpenStorage(LPCOLESTR pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                                DWORD reserved, IStorage** ppstg) = 0;
    virtual HRESULT CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude,
                           IStorage* pstgDest) = 0;
    virtual HRESULT MoveElementTo(LPCOLESTR pwcsName, IStorage* pstgDest, LPCOLESTR pwcsNewName,
                                  DWORD grfFlags) = 0;
    virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT Revert() = 0;
    // A snapshot of the elements, in the directory's order of names.
    virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3,
                                 IEnumSTATSTG** ppenum) = 0;
    virtual HRESULT DestroyElement(LPCOLESTR pwcsName) = 0;
    virtual HRESULT RenameElement(LPCOLESTR pwcsOldName, LPCOLESTR pwcsNewName) = 0;
    virtual HRESULT SetElementTimes(LPCOLESTR pwcsName, const FILETIME* pctime, const FILETIME* patime,
                                    const FILETIME* pmtime) = 0;
    virtual HRESULT SetClass(REFCLSID clsid) = 0;
    virtual HRESULT SetStateBits(DWORD grfStateBits, DWORD grfMask) = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
};

// ---- Files -------------------------------------------------------------------

// Creates a compound file and answers its root storage; the (empty) file is
// written at once. grfMode needs STGM_WRITE or STGM_READWRITE; without
// STGM_CREATE an existing file is STG_E_FILEALREADYEXISTS. A null name (a
// temporary file on the platform) is STG_E_INVALIDNAME here. reserved must be 0.
HRESULT StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen);

// Opens the root storage of a compound file. STG_E_FILENOTFOUND for a missing
// file, STG_E_FILEALREADYEXISTS for a file that is no compound file,
// STG_E_DOCFILECORRUPT for a damaged one. pstgPriority and snbExclude must be
// null (E_NOTIMPL otherwise); reserved must be 0.
HRESULT StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                       DWORD reserved, IStorage** ppstgOpen);

// S_OK for a compound file, S_FALSE for another file, STG_E_FILENOTFOUND
// (STG_E_PATHNOTFOUND for a missing folder) when there is none.
HRESULT StgIsStorageFile(const WCHAR* pwcsName);

}  // namespace win
