// The process environment, read and written with wide names and values.
//
// Names are case-sensitive, as the Linux environment is. A process always
// has TEMP and TMP: while the real environment does not set them they read as
// the Linux temporary folder (TMPDIR, else "/tmp", without a trailing '/').
// Every function may be called from any thread: all access to the
// environment through this unit is serialised by one mutex (code that calls
// getenv/setenv directly bypasses it).
#pragma once

#include <optional>
#include <string_view>

#include "platform/win32/WinTypes.h"

namespace win {

// The value's length without the terminator when it fits in nSize code units
// with its terminator (the value is then copied, NUL-terminated); otherwise
// the size needed, terminator included, and lpBuffer is left alone. 0 with
// ERROR_ENVVAR_NOT_FOUND when the variable is unset; 0 with
// ERROR_INVALID_PARAMETER for a null name, or a null buffer with a non-zero
// size.
DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);

// Sets the variable, or removes it when lpValue is null. FALSE with
// ERROR_INVALID_PARAMETER for a null or empty name or one holding '=', and
// with ERROR_NO_UNICODE_TRANSLATION when the name or the value has no exact
// UTF-8 form (an unpaired surrogate).
BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);

// The variable's value, or nothing when it is unset.
std::optional<WideString> GetEnvironmentText(std::u16string_view name);

}  // namespace win
