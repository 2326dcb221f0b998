// GUID: the 128-bit identifier of classes, interfaces, categories and formats.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace win {

// Four plain fields that fill 16 bytes with no padding. The defaulted comparisons go field by
// field in declaration order, so Data1 decides first and the bytes of Data4 last.
struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;

    // Reads the braced text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    // (hex digits in either case); empty for anything else.
    static constexpr std::optional<GUID> TryParse(std::string_view text);
    static constexpr std::optional<GUID> TryParse(std::u16string_view text);

    // For constants: a malformed text does not compile.
    static consteval GUID Parse(std::string_view text) {
        auto g = TryParse(text);
        // Reaching a throw during constant evaluation is a compile error, which is how a bad
        // literal is rejected.
        if (!g) throw "malformed GUID text";
        return *g;
    }

    // The braced upper-case text form.
    std::string ToString() const;
    std::u16string ToWideString() const;
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

namespace guid_detail {

// Takes char32_t so a UTF-16 unit is compared whole: U+0141 cut to eight bits would pass for 'A'.
constexpr int HexValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

// Shared by both TryParse overloads. The length is tested first, so the fixed indexes up to 37 are
// in range.
template <class Char>
constexpr std::optional<GUID> Parse(std::basic_string_view<Char> t) {
    // {01234567-0123-0123-0123-0123456789AB}
    if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' ||
        t[24] != '-')
        return std::nullopt;
    // Reads digits from the most significant down and stops at the first non-hex one: "1F" gives 1
    // * 16 + 15 = 31. Callers ask for at most 8 digits, so the value fits the field it is cast to.
    auto hex = [&](std::size_t pos, std::size_t digits, uint64_t& out) {
        out = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            int v = HexValue(static_cast<char32_t>(t[pos + i]));
            if (v < 0) return false;
            out = out * 16 + static_cast<uint64_t>(v);
        }
        return true;
    };
    GUID g;
    uint64_t v = 0;
    if (!hex(1, 8, v)) return std::nullopt;
    g.Data1 = static_cast<uint32_t>(v);
    if (!hex(10, 4, v)) return std::nullopt;
    g.Data2 = static_cast<uint16_t>(v);
    if (!hex(15, 4, v)) return std::nullopt;
    g.Data3 = static_cast<uint16_t>(v);
    // Where each Data4 byte starts; the step from 22 to 25 skips the dash at 24.
    constexpr std::size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (std::size_t i = 0; i < 8; ++i) {
        if (!hex(bytePos[i], 2, v)) return std::nullopt;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    return g;
}

}  // namespace guid_detail

constexpr std::optional<GUID> GUID::TryParse(std::string_view text) {
    return guid_detail::Parse(text);
}
constexpr std::optional<GUID> GUID::TryParse(std::u16string_view text) {
    return guid_detail::Parse(text);
}

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}

}  // namespace win

// Hashes all 16 bytes, so equal GUIDs hash alike. Multiplying lo before the XOR keeps GUIDs whose
// two halves are equal from all folding to zero.
template <>
struct std::hash<win::GUID> {
    std::size_t operator()(const win::GUID& g) const noexcept {
        uint64_t lo =
            (static_cast<uint64_t>(g.Data1) << 32) | (static_cast<uint64_t>(g.Data2) << 16) | g.Data3;
        uint64_t hi = 0;
        for (uint8_t b : g.Data4)
            hi = (hi << 8) | b;
        return std::hash<uint64_t>{}(lo * 0x9E3779B97F4A7C15ull ^ hi);
    }
};
