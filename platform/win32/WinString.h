// Code-page conversion and string comparison.
//
// The process's ANSI code page is UTF-8, so CP_ACP and CP_UTF8 convert alike
// and a name converted to ANSI and back comes out as it went in. Every
// function here may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/WinTypes.h"

namespace win {

inline constexpr UINT CP_ACP = 0;  // the process's ANSI code page: UTF-8 here
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// The platform's conversions. A length of -1 means a NUL-terminated string and
// the count then includes the terminator; an output size of 0 asks for the
// size needed; a buffer too small gives 0 and ERROR_INSUFFICIENT_BUFFER (its
// contents are then unspecified). Ill-formed input (invalid UTF-8, unpaired
// surrogates) becomes U+FFFD, one for each maximal ill-formed subsequence,
// unless MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS is given: the call then
// fails with ERROR_NO_UNICODE_TRANSLATION. A null input with a length of 0 is
// an empty string: the result is 0 with the last error ERROR_SUCCESS. Other
// code pages, bad pointers or sizes give 0 and ERROR_INVALID_PARAMETER, other
// flags ERROR_INVALID_FLAGS. As for CP_UTF8 on the platform, lpDefaultChar and
// lpUsedDefaultChar must be null.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);

// Whole-string conversions; ill-formed input becomes U+FFFD.
WideString AnsiToWide(std::string_view s);     // CP_ACP -> UTF-16
AnsiString WideToAnsi(std::u16string_view s);  // UTF-16 -> CP_ACP
WideString Utf8ToWide(std::string_view s);
std::string WideToUtf8(std::u16string_view s);
// The exact UTF-8 form of s, or nothing when s holds an unpaired surrogate:
// for names, which must never pass through a lossy conversion.
std::optional<std::string> WideToUtf8Exact(std::u16string_view s);

using LCID = DWORD;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr DWORD NORM_IGNORECASE = 0x1;
inline constexpr int CSTR_LESS_THAN = 1, CSTR_EQUAL = 2, CSTR_GREATER_THAN = 3;

// Compares two strings code point by code point (a surrogate pair is one code
// point, an unpaired surrogate stands for itself). With NORM_IGNORECASE both
// sides are first mapped through Unicode simple case folding, so strings that
// differ only in case, in any script, compare equal, and strings that differ
// otherwise never do. The order is that of the (folded) code points: it is
// stable and locale-independent, but it is not a linguistic collation. The
// locale is not consulted. A negative count means NUL-terminated (the
// terminator is not compared). Returns CSTR_LESS_THAN, CSTR_EQUAL or
// CSTR_GREATER_THAN; 0 with ERROR_INVALID_PARAMETER (a null string with a
// non-zero count) or ERROR_INVALID_FLAGS (flags other than NORM_IGNORECASE).
int CompareStringW(LCID Locale, DWORD dwCmpFlags, LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2,
                   int cchCount2);

// The one case-insensitive comparison used everywhere a name is compared
// without case: CompareStringW with NORM_IGNORECASE. Returns <0, 0 or >0.
int CompareTextW(std::u16string_view a, std::u16string_view b);
bool SameTextW(std::u16string_view a, std::u16string_view b);

}  // namespace win
