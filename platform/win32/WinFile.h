// Files named by wide strings.
//
// A name may use '\\' or '/' as its separator; it is converted to UTF-8 only
// at the Linux call, exactly, never through a lossy conversion. Drive letters
// are not mapped: "c:\\x" is the relative path "c:/x". Every function may be
// called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/WinTypes.h"

namespace win {

// The Linux path of a name: its UTF-8 form with every '\\' turned into '/'.
// Empty when the name has no exact Linux form (it holds a NUL character or an
// unpaired surrogate), so that no call made with it can reach another file.
std::string FileNameToNative(std::u16string_view name);

// True when the name is a regular file (symbolic links followed), not a folder.
bool FileExistsW(std::u16string_view name);
// True when the name is a folder (symbolic links followed).
bool DirectoryExistsW(std::u16string_view name);
// The size in bytes of a regular file; nothing when the name is no regular file.
std::optional<int64_t> FileSizeW(std::u16string_view name);

// Deletes a file. FALSE with the last error set when it fails: ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (also for a folder), ERROR_INVALID_NAME
// for a name without an exact Linux form, ERROR_INVALID_PARAMETER for a null name.
BOOL DeleteFileW(LPCWSTR lpFileName);

// Creates an empty file, or truncates an existing one to 0 bytes. False with
// the last error set when it fails.
bool CreateEmptyFileW(std::u16string_view name);

}  // namespace win
