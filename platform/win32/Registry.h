// The registry: a hive of keys and values kept in memory for the life of the
// process, reached through the platform's functions.
//
// Keys. HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are
// predefined: they are always open, with every right, and RegCloseKey on
// them does nothing. Every other key is reached through a handle that
// RegOpenKeyExW or RegCreateKeyExW hands out: a small number from the hive's
// handle table, never reused for another key while the process lives. A
// subkey path names one key per component, separated by '\\'; a single
// trailing '\\' is allowed, an empty component (a leading '\\' or "\\\\")
// is ERROR_BAD_PATHNAME, and a null or empty path names the key itself.
// Key and value names compare without regard to case (Unicode simple case
// folding, as SameTextW), and keep the spelling they were created with.
//
// Rights. A handle carries the rights it was opened with. Reading values
// needs KEY_QUERY_VALUE; every change made through a handle (setting or
// deleting a value, creating or deleting a subkey) needs KEY_SET_VALUE or
// KEY_CREATE_SUB_KEY, so a handle opened with KEY_READ alone refuses them
// all with ERROR_ACCESS_DENIED. KEY_WRITE and KEY_ALL_ACCESS allow them.
//
// Values. A value has a type (any number; REG_SZ, REG_DWORD and REG_BINARY
// are the ones the system writes) and bytes. A REG_SZ or REG_EXPAND_SZ value
// is always stored with its terminating NUL: one is added when the data
// written lacks it, so every reader gets a terminated string. A REG_DWORD
// value must be written with exactly 4 bytes (ERROR_INVALID_PARAMETER
// otherwise). An empty or null value name is the key's default value.
//
// A key deleted while handles to it are open stays reachable through them
// only to be closed: every other call answers ERROR_KEY_DELETED.
//
// Every function answers a Win32 error code (ERROR_SUCCESS on success)
// rather than setting the thread's last error.
//
// Thread contract: any thread may call any function at any time; one mutex
// guards the whole hive and its handle table.
#pragma once

#include <cstdint>

#include "platform/win32/WinError.h"
#include "platform/win32/WinTypes.h"

namespace win {

using LSTATUS = LONG;
using REGSAM = DWORD;
using PHKEY = HKEY*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
struct SECURITY_ATTRIBUTES;  // not read here: keys have no security descriptors
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The predefined keys, with their published values.
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));

// Rights of a key handle.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// Options and dispositions of RegCreateKeyExW. Every key of this hive is
// volatile (it lives as long as the process); both options are accepted.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key below hKey with the rights asked for. ulOptions must
// be 0. ERROR_FILE_NOT_FOUND when a key of the path is missing,
// ERROR_INVALID_HANDLE for a handle that is not open, ERROR_INVALID_PARAMETER
// for a null phkResult. *phkResult is null on every failure.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);

// Opens the key below hKey, creating every missing key of the path (which
// needs a right to change through hKey). lpClass and lpSecurityAttributes are
// ignored; *lpdwDisposition, when given, tells whether the key was created.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);

// Closes a handle; ERROR_INVALID_HANDLE for one that is not open.
LSTATUS RegCloseKey(HKEY hKey);

// Reads a value. lpType, when given, receives its type. With lpcbData null
// nothing but the type is answered (lpData must then be null too); with
// lpData null, *lpcbData receives the size; when *lpcbData is smaller than
// the value, the answer is ERROR_MORE_DATA with the size in *lpcbData and
// the buffer left alone; otherwise the bytes are copied and *lpcbData is
// their count. ERROR_FILE_NOT_FOUND for a missing value.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);

// Writes a value, replacing one of the same name. Reserved must be 0; lpData
// may be null only with cbData 0.
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData);

// Deletes a value; ERROR_FILE_NOT_FOUND when there is none.
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

// Deletes the key lpSubKey below hKey, with its values. A key that still has
// subkeys is not deleted (ERROR_ACCESS_DENIED), nor is a predefined key or
// the key of hKey itself (an empty path: ERROR_BAD_PATHNAME).
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);

}  // namespace win
