// The module's embedded resources: blocks of data found by type and name.
//
// Each resource is registered once with RegisterResource (the generated code
// of the resources library does it while the program starts) and is then
// found with FindResourceW, loaded and locked as on the platform. The data is
// not copied: it stays where the registration points to, for the whole life
// of the program. There is one module here, so the module handle is not
// consulted.
//
// Types and names are compared without case. A type or a name given as an
// integer identifier (a pointer value below 0x10000, see MAKEINTRESOURCEW) is
// the same resource as the text "#<number>".
//
// Thread contract: every function may be called from any thread, static
// initialisers included; lookups run in parallel with each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/win32/WinTypes.h"

namespace win {

inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// An integer identifier passed where a resource type or name is expected.
inline LPCWSTR MAKEINTRESOURCEW(WORD id) {
    return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(LPCWSTR p) {
    return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0;
}

// Makes Size bytes at Data the resource Name of type Type. A later
// registration of the same type and name (compared without case) replaces
// the earlier one. Data must stay valid while the program runs. A block
// larger than a DWORD can count is not registered.
void RegisterResource(std::u16string_view Type, std::u16string_view Name, const void* Data, std::size_t Size);

// The resource Name of type Type, or null: ERROR_RESOURCE_TYPE_NOT_FOUND when
// no resource has that type, ERROR_RESOURCE_NAME_NOT_FOUND when the type has
// no resource of that name (a null type or name counts as not found).
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
// The handle of the resource's data, or null with ERROR_INVALID_HANDLE for a
// handle FindResourceW did not give.
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
// The first byte of the data, or null for a handle LoadResource did not give.
LPVOID LockResource(HGLOBAL hResData);
// The size of the data in bytes; 0 with ERROR_INVALID_HANDLE for a handle
// FindResourceW did not give.
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
// Embedded data is never freed: TRUE.
BOOL FreeResource(HGLOBAL hResData);

}  // namespace win
