/*
 * Tests, measures, deletes and creates files named by UTF-16 strings. Each operation first turns
 * the name into a Linux path with NativeName. The queries share one stat helper and answer false
 * or nothing for any failure, without setting the last error; deletion and creation do set it.
 */
#include "platform/win32/WinFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win32/WinError.h"
#include "platform/win32/WinString.h"

namespace win {

namespace {

std::optional<std::string> NativeName(std::u16string_view name) {
    // Linux calls stop at the first NUL, so a name holding one would be cut short and reach
    // another file.
    if (name.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    std::optional<std::string> native = WideToUtf8Exact(name);
    if (!native) return std::nullopt;
    // Replacing single bytes is sound in UTF-8: the bytes of a multi-byte character are all 0x80
    // or above, so none of them equals '\\'.
    for (char& c : *native) {
        if (c == '\\') c = '/';
    }
    return native;
}

std::optional<struct stat> Stat(std::u16string_view name) {
    const std::optional<std::string> native = NativeName(name);
    if (!native || native->empty()) return std::nullopt;
    struct stat st {};
    if (::stat(native->c_str(), &st) != 0) return std::nullopt;
    return st;
}

// The error for a call that failed with ENOENT: as on the platform, a missing
// folder is told from a missing file.
DWORD MissingError(const std::string& native) {
    const size_t slash = native.find_last_of('/');
    // The parent of "a/b.txt" is "a", of "/b.txt" it is "/", and of a bare "b.txt" it is the
    // current folder.
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    struct stat st {};
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                   : ERROR_PATH_NOT_FOUND;
}

void SetErrorFromErrno(int err, const std::string& native) {
    // err is a copy taken by the caller, so the stat inside MissingError may overwrite errno
    // without harm.
    SetLastError(err == ENOENT ? MissingError(native) : Win32ErrorFromErrno(err));
}

}  // namespace

std::string FileNameToNative(std::u16string_view name) {
    return NativeName(name).value_or(std::string());
}

bool FileExistsW(std::u16string_view name) {
    const std::optional<struct stat> st = Stat(name);
    return st && S_ISREG(st->st_mode);
}

bool DirectoryExistsW(std::u16string_view name) {
    const std::optional<struct stat> st = Stat(name);
    return st && S_ISDIR(st->st_mode);
}

std::optional<int64_t> FileSizeW(std::u16string_view name) {
    const std::optional<struct stat> st = Stat(name);
    if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
    return static_cast<int64_t>(st->st_size);
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::optional<std::string> native = NativeName(lpFileName);
    if (!native) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (::unlink(native->c_str()) != 0) {
        SetErrorFromErrno(errno, *native);
        return FALSE;
    }
    return TRUE;
}

bool CreateEmptyFileW(std::u16string_view name) {
    const std::optional<std::string> native = NativeName(name);
    if (!native) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // The process umask narrows mode 0666, and O_CLOEXEC keeps the descriptor out of programs
    // started by exec.
    const int fd = ::open(native->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetErrorFromErrno(errno, *native);
        return false;
    }
    // By now the file exists and is empty, so a false return from here does not mean that nothing
    // was created.
    if (::close(fd) != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return false;
    }
    return true;
}

}  // namespace win
