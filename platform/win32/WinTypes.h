// The scalar types and strings the platform's interfaces are written in.
//
// Widths follow the original 32-bit platform where a record layout or a
// stored form depends on them; pointers and handles are native.
#pragma once

#include <cstdint>
#include <string>

namespace win {

using BOOL = int32_t;  // 0 is FALSE; the maker's filters use -1 for TRUE
using BYTE = uint8_t;
using WORD = uint16_t;
using SHORT = int16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using SIZE_T = std::size_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// A time-out that never expires (waits, Sleep).
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

// The framework's own scalar names.
using Boolean = bool;
using Integer = int32_t;
using Cardinal = uint32_t;
using Int64 = int64_t;
using Double = double;
using Extended = long double;

// UTF-16 text, as the lists and files of the system expect it.
using WideString = std::u16string;
// Text in the process's ANSI code page, which is UTF-8 here.
using AnsiString = std::string;

// Handles are opaque pointers whose values are small numbers from the handle
// table of their area, so a handle passed around as an Integer fits in 32 bits.
#define WIN_DECLARE_HANDLE(Name) \
    struct Name##__;             \
    using Name = Name##__*

using HANDLE = void*;
WIN_DECLARE_HANDLE(HWND);
WIN_DECLARE_HANDLE(HDC);
WIN_DECLARE_HANDLE(HBITMAP);
WIN_DECLARE_HANDLE(HGDIOBJ);
WIN_DECLARE_HANDLE(HMONITOR);
WIN_DECLARE_HANDLE(HINSTANCE);
WIN_DECLARE_HANDLE(HRSRC);
WIN_DECLARE_HANDLE(HGLOBAL);
WIN_DECLARE_HANDLE(HKEY);
using HMODULE = HINSTANCE;

}  // namespace win
