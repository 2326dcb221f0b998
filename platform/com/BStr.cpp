#include "platform/com/BStr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace win {

namespace {

using ByteCount = uint32_t;
constexpr std::size_t kPrefix = sizeof(ByteCount);

char* BlockOf(BSTR s) {
    return reinterpret_cast<char*>(s) - kPrefix;
}

ByteCount ByteCountOf(BSTR s) {
    ByteCount count;
    std::memcpy(&count, BlockOf(s), kPrefix);
    return count;
}

std::size_t LengthOf(const OLECHAR* psz) {
    std::size_t n = 0;
    while (psz[n] != 0)
        ++n;
    return n;
}

// A block for `length` characters, with its count and terminator written.
BSTR Allocate(std::size_t length) {
    // The byte count must fit its 4-byte field, and the whole block size_t.
    if (length > (UINT32_MAX - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
    const auto bytes = static_cast<ByteCount>(length * sizeof(OLECHAR));
    char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &bytes, kPrefix);
    BSTR s = reinterpret_cast<BSTR>(block + kPrefix);
    s[length] = 0;
    return s;
}

BSTR Copy(const OLECHAR* source, std::size_t length) {
    BSTR s = Allocate(length);
    if (s == nullptr) return nullptr;
    if (source != nullptr)
        std::memcpy(s, source, length * sizeof(OLECHAR));
    else
        std::memset(s, 0, length * sizeof(OLECHAR));
    return s;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
    if (psz == nullptr) return nullptr;
    return Copy(psz, LengthOf(psz));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    return Copy(strIn, ui);
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (pbstr == nullptr) return FALSE;
    BSTR fresh = nullptr;
    if (psz != nullptr) {
        fresh = SysAllocString(psz);
        if (fresh == nullptr) return FALSE;
    }
    SysFreeString(*pbstr);  // after the copy: psz may point into the old string
    *pbstr = fresh;
    return TRUE;
}

void SysFreeString(BSTR bstrString) {
    if (bstrString != nullptr) std::free(BlockOf(bstrString));
}

UINT SysStringLen(BSTR pbstr) {
    return pbstr == nullptr ? 0 : static_cast<UINT>(ByteCountOf(pbstr) / sizeof(OLECHAR));
}

UINT SysStringByteLen(BSTR bstr) {
    return bstr == nullptr ? 0 : ByteCountOf(bstr);
}

}  // namespace win
