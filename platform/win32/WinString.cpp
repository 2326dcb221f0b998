/*
 * Converts between UTF-8 and UTF-16 and compares UTF-16 text by code point, with or without case.
 * DecodeUtf8 and EncodeUtf8 do all the conversion: their counting form only sizes the result,
 * their writing form fills a buffer, and both must agree, since callers size with one and write
 * with the other. The Win32-style conversions check their arguments and pass the outcome to
 * Finish, which reports errors; the string helpers use the templates directly and leave the last
 * error alone.
 */
#include "platform/win32/WinString.h"

#include <unicode/uchar.h>

#include <climits>
#include <cstring>

#include "platform/win32/WinError.h"

namespace win {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Invalid arises only in strict mode; otherwise bad input is replaced and the conversion goes on.
enum class Status { Ok, Invalid, Overflow };

struct Result {
    // After Invalid or Overflow this is the amount produced before the stop, which Finish
    // discards.
    size_t length;  // code units produced (or needed, when counting)
    Status status;
};

bool IsHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Tests eight bytes at once: an ASCII byte has its top bit clear, so any bit left by the mask
// means a non-ASCII byte. The caller must have eight readable bytes; memcpy allows any alignment.
bool AllAscii8(const unsigned char* s) {
    uint64_t v;
    std::memcpy(&v, s, sizeof v);
    return (v & 0x8080808080808080ull) == 0;
}

// UTF-8 to UTF-16. kCount only counts the code units (out and cap unused).
// Each maximal ill-formed subsequence (a bad lead byte, or a lead byte with
// the valid continuation bytes that follow it) is one U+FFFD, or an error
// when strict. Overlong forms, encoded surrogates and values above U+10FFFF
// are ill-formed.
template <bool kCount>
Result DecodeUtf8(const unsigned char* s, size_t n, char16_t* out, size_t cap, bool strict) {
    // i counts input bytes and o output units. When writing, o never passes cap, so cap - o cannot
    // wrap around.
    size_t i = 0;
    size_t o = 0;
    while (i < n) {
        if constexpr (kCount) {
            while (n - i >= 8 && AllAscii8(s + i)) {
                i += 8;
                o += 8;
            }
        } else {
            // Needs room for eight units as well as eight input bytes. Near either end the bytes
            // go singly through the general path, which is where a full buffer is noticed.
            while (n - i >= 8 && cap - o >= 8 && AllAscii8(s + i)) {
                for (size_t k = 0; k < 8; ++k)
                    out[o + k] = s[i + k];
                i += 8;
                o += 8;
            }
        }
        // The fast loop may have used up the input, and s[i] would then lie past its end.
        if (i == n) break;

        const unsigned b0 = s[i];
        char32_t cp = b0;
        size_t need = 0;  // continuation bytes after the lead
        unsigned lo = 0x80;
        unsigned hi = 0xBF;
        bool ok = true;
        if (b0 < 0x80) {
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
            if (b0 == 0xED) hi = 0x9F;  // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;  // no overlong forms
            if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            ok = false;  // a stray continuation byte, C0, C1 or F5..FF
        }
        size_t used = 1;
        for (size_t k = 0; ok && k < need; ++k) {
            if (i + used == n) {
                ok = false;
                break;
            }
            const unsigned b = s[i + used];
            if (b < lo || b > hi) {
                ok = false;
                break;
            }
            // A narrowed range applies to the first continuation byte only; later ones may be
            // anything from 80 to BF.
            lo = 0x80;
            hi = 0xBF;
            // Each byte adds six bits: E2 82 AC starts with 0x02, becomes 0x82 and ends as 0x20AC.
            cp = (cp << 6) | (b & 0x3F);
            ++used;
        }
        // The byte that broke a sequence is not counted in used, so it is read again as a lead
        // byte: E2 82 41 gives one U+FFFD and then 'A'.
        i += used;

        if (!ok) {
            if (strict) return {o, Status::Invalid};
            cp = kReplacement;
        }
        if (cp >= 0x10000) {
            if constexpr (!kCount) {
                // A pair is written whole or not at all. U+1F600 less 0x10000 is 0xF600, whose
                // upper ten bits 0x3D give D83D and lower ten bits 0x200 give DE00.
                if (cap - o < 2) return {o, Status::Overflow};
                cp -= 0x10000;
                out[o] = static_cast<char16_t>(0xD800 + (cp >> 10));
                out[o + 1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            }
            o += 2;
        } else {
            if constexpr (!kCount) {
                if (o == cap) return {o, Status::Overflow};
                out[o] = static_cast<char16_t>(cp);
            }
            ++o;
        }
    }
    return {o, Status::Ok};
}

// UTF-16 to UTF-8. kCount only counts the bytes. An unpaired surrogate is
// U+FFFD (EF BF BD), or an error when strict.
template <bool kCount>
Result EncodeUtf8(const char16_t* s, size_t n, char* out, size_t cap, bool strict) {
    size_t i = 0;
    size_t o = 0;
    while (i < n) {
        if constexpr (kCount) {
            while (i < n && s[i] < 0x80) {
                ++i;
                ++o;
            }
        } else {
            // Also stops when the buffer is full; the ASCII character left over then reaches the
            // length check below, which returns Overflow.
            while (i < n && s[i] < 0x80 && o < cap)
                out[o++] = static_cast<char>(s[i++]);
        }
        if (i == n) break;

        char32_t cp = s[i++];
        // A high surrogate without a low one after it consumes a single unit, so the unit that
        // follows is still converted on its own.
        if (IsHighSurrogate(cp) && i < n && IsLowSurrogate(s[i])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i++] - 0xDC00u);
        } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
            if (strict) return {o, Status::Invalid};
            cp = kReplacement;
        }
        // Counting and writing share this length. A replaced surrogate takes 3 bytes, and a pair,
        // being 0x10000 or above, takes 4.
        const size_t len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if constexpr (!kCount) {
            if (cap - o < len) return {o, Status::Overflow};
            char* p = out + o;
            switch (len) {
                case 1:
                    p[0] = static_cast<char>(cp);
                    break;
                case 2:
                    // U+00E9 gives 0xC0 | 3 = C3 and then 0x80 | 0x29 = A9.
                    p[0] = static_cast<char>(0xC0 | (cp >> 6));
                    p[1] = static_cast<char>(0x80 | (cp & 0x3F));
                    break;
                case 3:
                    p[0] = static_cast<char>(0xE0 | (cp >> 12));
                    p[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    p[2] = static_cast<char>(0x80 | (cp & 0x3F));
                    break;
                default:
                    p[0] = static_cast<char>(0xF0 | (cp >> 18));
                    p[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                    p[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    p[3] = static_cast<char>(0x80 | (cp & 0x3F));
                    break;
            }
        }
        o += len;
    }
    return {o, Status::Ok};
}

const unsigned char* Bytes(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

// Both accepted code pages run the same UTF-8 conversion, so CP_ACP text is treated as UTF-8 here.
bool SupportedCodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_UTF8;
}

// Turns a conversion result into the platform's return value and last error.
int Finish(const Result& r) {
    switch (r.status) {
        case Status::Invalid:
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        case Status::Overflow:
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        case Status::Ok:
            break;
    }
    if (r.length > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);  // the result cannot be sized in an int
        return 0;
    }
    return static_cast<int>(r.length);
}

// Moves i past the one or two units it reads; i must be below s.size(). An unpaired surrogate is
// returned as it stands, not as U+FFFD, so texts that differ only in broken units still compare as
// different.
char32_t NextCodePoint(std::u16string_view s, size_t& i) {
    char32_t u = s[i++];
    if (IsHighSurrogate(u) && i < s.size() && IsLowSurrogate(s[i])) {
        u = 0x10000 + ((u - 0xD800) << 10) + (s[i++] - 0xDC00u);
    }
    return u;
}

char32_t FoldCase(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    // Simple folding maps one code point to one code point, so "ß" does not match "ss".
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// <0, 0 or >0 by (folded) code points.
int CompareCodePoints(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const char16_t x = a[i];
        // Surrogates take the slow path because the order is by code point, not by unit: U+1F600
        // comes after U+FFFD, although its first unit D83D is the smaller one.
        if (x == b[j] && (x < 0xD800 || x > 0xDFFF)) {  // the same code point, the common case
            ++i;
            ++j;
            continue;
        }
        char32_t cx = NextCodePoint(a, i);
        char32_t cy = NextCodePoint(b, j);
        if (ignoreCase) {
            cx = FoldCase(cx);
            cy = FoldCase(cy);
        }
        if (cx != cy) return cx < cy ? -1 : 1;
    }
    // All compared code points matched, so the text with something left over is the greater: "abc"
    // comes after "ab".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

size_t Utf16Length(LPCWSTR s) {
    size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    // A null pointer is accepted only with a count of 0, so a null input with -1 never reaches
    // strlen. Input and output may not start at the same address.
    if (!SupportedCodePage(CodePage) || cbMultiByte < -1 || cchWideChar < 0 ||
        (lpMultiByteStr == nullptr && cbMultiByte != 0) || (lpWideCharStr == nullptr && cchWideChar != 0) ||
        (cchWideChar != 0 && static_cast<const void*>(lpMultiByteStr) == static_cast<void*>(lpWideCharStr))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((dwFlags & ~MB_ERR_INVALID_CHARS) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // With -1 the terminator is converted and counted too: "abc" gives 4. An explicit count adds
    // no terminator to the output.
    const size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    if (n == 0) {
        // 0 is also the failure result, so the last error is cleared to show that empty input did
        // not fail.
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
    // An output size of 0 asks for the units needed; nothing is written then.
    const Result r = cchWideChar == 0 ? DecodeUtf8<true>(Bytes(lpMultiByteStr), n, nullptr, 0, strict)
                                      : DecodeUtf8<false>(Bytes(lpMultiByteStr), n, lpWideCharStr,
                                                          static_cast<size_t>(cchWideChar), strict);
    return Finish(r);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        BOOL* lpUsedDefaultChar) {
    // The default-character parameters must be null: an unpaired surrogate becomes U+FFFD or, in
    // strict mode, an error, never a character chosen by the caller.
    if (!SupportedCodePage(CodePage) || cchWideChar < -1 || cbMultiByte < 0 ||
        (lpWideCharStr == nullptr && cchWideChar != 0) || (lpMultiByteStr == nullptr && cbMultiByte != 0) ||
        (cbMultiByte != 0 && static_cast<const void*>(lpWideCharStr) == static_cast<void*>(lpMultiByteStr)) ||
        lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((dwFlags & ~WC_ERR_INVALID_CHARS) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // As in the other direction, -1 includes the terminator in the result, while an explicit count
    // converts just the units given.
    const size_t n = cchWideChar == -1 ? Utf16Length(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    if (n == 0) {
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    const bool strict = (dwFlags & WC_ERR_INVALID_CHARS) != 0;
    const Result r = cbMultiByte == 0 ? EncodeUtf8<true>(lpWideCharStr, n, nullptr, 0, strict)
                                      : EncodeUtf8<false>(lpWideCharStr, n, lpMultiByteStr,
                                                          static_cast<size_t>(cbMultiByte), strict);
    return Finish(r);
}

WideString Utf8ToWide(std::string_view s) {
    // A UTF-8 string never has more UTF-16 code units than bytes.
    WideString w(s.size(), u'\0');
    const Result r = DecodeUtf8<false>(Bytes(s.data()), s.size(), w.data(), w.size(), false);
    // The buffer was sized for the worst case, so a single pass is enough and Overflow cannot
    // occur; "é" used 2 bytes but leaves 1 unit.
    w.resize(r.length);
    return w;
}

std::string WideToUtf8(std::u16string_view s) {
    // Counted first, because one unit may need three bytes. Both passes must use the same strict
    // flag, or the size and the written text could disagree.
    const Result need = EncodeUtf8<true>(s.data(), s.size(), nullptr, 0, false);
    std::string u(need.length, '\0');
    EncodeUtf8<false>(s.data(), s.size(), u.data(), u.size(), false);
    return u;
}

std::optional<std::string> WideToUtf8Exact(std::u16string_view s) {
    // The strict count finds an unpaired surrogate before anything is allocated. The second pass
    // reads the same text into a buffer of exactly that size, so its result needs no check.
    const Result need = EncodeUtf8<true>(s.data(), s.size(), nullptr, 0, true);
    if (need.status != Status::Ok) return std::nullopt;
    std::string u(need.length, '\0');
    EncodeUtf8<false>(s.data(), s.size(), u.data(), u.size(), true);
    return u;
}

WideString AnsiToWide(std::string_view s) {
    return Utf8ToWide(s);
}

AnsiString WideToAnsi(std::u16string_view s) {
    return WideToUtf8(s);
}

int CompareStringW(LCID Locale, DWORD dwCmpFlags, LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2,
                   int cchCount2) {
    static_cast<void>(Locale);  // the comparison is the same in every locale
    if ((dwCmpFlags & ~NORM_IGNORECASE) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // This also stops a null pointer with a negative count, which Utf16Length would otherwise read
    // through.
    if ((lpString1 == nullptr && cchCount1 != 0) || (lpString2 == nullptr && cchCount2 != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative count means NUL-terminated, and the terminator is not compared. An explicit count
    // takes in every unit, embedded NULs included.
    const std::u16string_view a(lpString1,
                                cchCount1 < 0 ? Utf16Length(lpString1) : static_cast<size_t>(cchCount1));
    const std::u16string_view b(lpString2,
                                cchCount2 < 0 ? Utf16Length(lpString2) : static_cast<size_t>(cchCount2));
    const int c = CompareCodePoints(a, b, (dwCmpFlags & NORM_IGNORECASE) != 0);
    // The sign is mapped to the platform's three results, none of which is 0, so 0 is left to mean
    // failure.
    return c < 0 ? CSTR_LESS_THAN : c == 0 ? CSTR_EQUAL : CSTR_GREATER_THAN;
}

// Orders by folded code points, not by the rules of a language: "Z" comes before "ä".
int CompareTextW(std::u16string_view a, std::u16string_view b) {
    return CompareCodePoints(a, b, true);
}

// Nothing is normalised: "Ä" matches "ä", but not "a" followed by a combining diaeresis.
bool SameTextW(std::u16string_view a, std::u16string_view b) {
    return CompareCodePoints(a, b, true) == 0;
}

}  // namespace win
