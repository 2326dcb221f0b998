// OLE text: OLECHAR strings and BSTR, the length-prefixed string COM
// interfaces pass text in.
//
// A BSTR points at the first character of a block that holds, in order, a
// 4-byte count of the string's bytes (not counting the terminator), the
// characters, and a terminating NUL. The count makes embedded NULs possible;
// the terminator lets a BSTR be read as a plain wide string. A null BSTR is
// the empty string to every function here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/win32/WinTypes.h"

namespace win {

using OLECHAR = WCHAR;
using LPOLESTR = WCHAR*;
using LPCOLESTR = const WCHAR*;
using BSTR = WCHAR*;

// A new BSTR holding psz up to its terminator; nullptr for a null psz or when
// memory runs out.
BSTR SysAllocString(const OLECHAR* psz);
// A new BSTR of ui characters copied from strIn (which may hold NULs). With a
// null strIn the characters are left for the caller to fill (they are zero
// here). nullptr when memory runs out or the length does not fit the count.
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// Replaces *pbstr by a new copy of psz (which may point into *pbstr) and frees
// the old string. FALSE, leaving *pbstr as it was, for a null pbstr or when
// memory runs out; a null psz leaves a null *pbstr.
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
// Frees a BSTR; nullptr is allowed.
void SysFreeString(BSTR bstrString);
// The length in characters and in bytes (terminator not counted); 0 for nullptr.
UINT SysStringLen(BSTR pbstr);
UINT SysStringByteLen(BSTR bstr);

// Owns one BSTR and frees it on destruction. Move-only.
//
// Thread contract: as a plain value; one thread at a time.
class BStr {
  public:
    BStr() = default;
    // A copy of text; holds nullptr when memory runs out.
    explicit BStr(std::u16string_view text)
        : s_(text.size() > UINT32_MAX ? nullptr
                                      : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    BStr(BStr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    BStr& operator=(BStr&& o) noexcept {
        if (this != &o) Attach(std::exchange(o.s_, nullptr));
        return *this;
    }
    ~BStr() { SysFreeString(s_); }

    BSTR get() const { return s_; }
    UINT Length() const { return SysStringLen(s_); }
    std::u16string_view View() const { return {s_ ? s_ : u"", Length()}; }

    // Takes over a string without copying it.
    void Attach(BSTR s) {
        SysFreeString(s_);
        s_ = s;
    }
    // Gives up the string without freeing it.
    [[nodiscard]] BSTR Detach() { return std::exchange(s_, nullptr); }
    // Frees what is held and hands out the slot for a call that returns a new string.
    BSTR* put() {
        Attach(nullptr);
        return &s_;
    }

  private:
    BSTR s_ = nullptr;
};

}  // namespace win
