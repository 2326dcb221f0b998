/*
 * Reads and writes the process environment through UTF-16 names and values. Both readers go
 * through Read, which checks the name, converts it exactly to UTF-8 and supplies a folder for an
 * unset TEMP or TMP. The writer applies the same check and conversion before it calls setenv or
 * unsetenv. Conversions are done outside the lock.
 */
#include "platform/win32/WinEnv.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/win32/WinError.h"
#include "platform/win32/WinString.h"

namespace win {

namespace {

std::mutex g_environmentMutex;  // guards every getenv/setenv/unsetenv of this unit

std::optional<std::string> ReadNative(const char* name) {
    // The value is copied while the lock is held, because a later setenv may invalidate the
    // pointer getenv returned.
    std::lock_guard lock(g_environmentMutex);
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// The folder TEMP and TMP stand for while the environment does not set them.
std::string TemporaryFolder() {
    std::string folder = ReadNative("TMPDIR").value_or("");
    if (folder.empty()) folder = "/tmp";
    // Stops at one character so that the root survives: "/var/tmp//" becomes "/var/tmp", but "///"
    // becomes "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// A name the environment can hold: not empty, no '=' and no NUL.
bool IsValidName(std::u16string_view name) {
    return !name.empty() && name.find(u'=') == std::u16string_view::npos &&
           name.find(u'\0') == std::u16string_view::npos;
}

std::optional<WideString> Read(std::u16string_view name) {
    if (!IsValidName(name)) return std::nullopt;
    const std::optional<std::string> nativeName = WideToUtf8Exact(name);
    if (!nativeName) return std::nullopt;  // no variable can have this name
    std::optional<std::string> value = ReadNative(nativeName->c_str());
    // TemporaryFolder locks the mutex again, so it may run only after ReadNative has released it.
    // A TEMP set to an empty string stays empty.
    if (!value && (*nativeName == "TEMP" || *nativeName == "TMP")) value = TemporaryFolder();
    if (!value) return std::nullopt;
    return Utf8ToWide(*value);
}

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
    if (lpName == nullptr || (lpBuffer == nullptr && nSize != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::optional<WideString> value = Read(std::u16string_view(lpName));
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const DWORD length = static_cast<DWORD>(value->size());
    // A value of 3 units needs nSize 4: with 3, the call returns 4. An nSize of 0 always ends
    // here, so a null buffer is never written to.
    if (nSize <= length) return length + 1;
    value->copy(lpBuffer, value->size());
    lpBuffer[length] = u'\0';
    if (length == 0) SetLastError(ERROR_SUCCESS);  // an empty value, not a failure
    return length;
}

BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
    if (lpName == nullptr || !IsValidName(lpName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::optional<std::string> name = WideToUtf8Exact(lpName);
    std::optional<std::string> value;
    if (lpValue != nullptr) value = WideToUtf8Exact(lpValue);
    if (!name || (lpValue != nullptr && !value)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return FALSE;
    }
    int err = 0;
    {
        std::lock_guard lock(g_environmentMutex);
        const int rc = value ? ::setenv(name->c_str(), value->c_str(), 1) : ::unsetenv(name->c_str());
        // errno is saved before the unlock, ahead of any call that could change it.
        if (rc != 0) err = errno;
    }
    if (err != 0) {
        SetLastError(Win32ErrorFromErrno(err));
        return FALSE;
    }
    return TRUE;
}

std::optional<WideString> GetEnvironmentText(std::u16string_view name) {
    return Read(name);
}

}  // namespace win
