// Run-time type information of enumerations: the value-name table of each
// published enumeration, which form streaming and the command line read.
//
// An enumeration is declared once with WIN_PUBLISHED_ENUM; the macro writes the
// scoped enumeration (one byte, ordinals from 0 in the order listed) and its
// name table, found by argument-dependent lookup, so the names are never
// written twice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace win {

namespace typinfo_detail {

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr std::size_t CountNames(std::string_view list) {
    std::size_t n = 1;
    for (char c : list) n += (c == ',') ? 1 : 0;
    return n;
}

constexpr bool IsPlainList(std::string_view list) {
    for (char c : list)
        if (c == '=') return false;  // explicit ordinals are not part of this scheme
    return true;
}

template <std::size_t N>
constexpr std::array<std::string_view, N> SplitNames(std::string_view list) {
    std::array<std::string_view, N> names{};
    std::size_t k = 0;
    std::size_t pos = 0;
    while (k < N) {
        std::size_t end = list.find(',', pos);
        if (end == std::string_view::npos) end = list.size();
        std::size_t b = pos;
        std::size_t e = end;
        while (b < e && IsSpace(list[b])) ++b;
        while (e > b && IsSpace(list[e - 1])) --e;
        names[k++] = list.substr(b, e - b);
        pos = end + 1;
    }
    return names;
}

constexpr char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

}  // namespace typinfo_detail

// The type name and the value names of one enumeration, in ordinal order.
template <std::size_t N>
struct EnumNameTable {
    std::string_view TypeName;
    std::array<std::string_view, N> Names;

    constexpr EnumNameTable(std::string_view typeName, std::string_view list)
        : TypeName(typeName), Names(typinfo_detail::SplitNames<N>(list)) {}
};

// An enumeration declared with WIN_PUBLISHED_ENUM.
template <class E>
concept PublishedEnum = std::is_enum_v<E> && requires(E e) { EnumNameTableOf(e); };

template <PublishedEnum E>
constexpr const auto& GetEnumNameTable() {
    return EnumNameTableOf(E{});
}

// Number of values of the enumeration.
template <PublishedEnum E>
constexpr std::size_t EnumCount() {
    return GetEnumNameTable<E>().Names.size();
}

template <PublishedEnum E>
constexpr std::string_view EnumTypeName() {
    return GetEnumNameTable<E>().TypeName;
}

// The value name of an ordinal; empty for an ordinal outside the enumeration.
template <PublishedEnum E>
constexpr std::string_view GetEnumName(E value) {
    const auto& t = GetEnumNameTable<E>();
    const auto ordinal = static_cast<std::size_t>(static_cast<std::underlying_type_t<E>>(value));
    return ordinal < t.Names.size() ? t.Names[ordinal] : std::string_view{};
}

// The value of a name, compared without case as the framework does; empty when unknown.
template <PublishedEnum E>
constexpr std::optional<E> GetEnumValue(std::string_view name) {
    const auto& t = GetEnumNameTable<E>();
    for (std::size_t i = 0; i < t.Names.size(); ++i)
        if (typinfo_detail::SameText(t.Names[i], name)) return static_cast<E>(i);
    return std::nullopt;
}

// The value of an ordinal; empty outside the enumeration.
template <PublishedEnum E>
constexpr std::optional<E> EnumFromOrdinal(std::size_t ordinal) {
    if (ordinal >= EnumCount<E>()) return std::nullopt;
    return static_cast<E>(ordinal);
}

template <PublishedEnum E>
constexpr std::size_t Ord(E value) {
    return static_cast<std::size_t>(static_cast<std::underlying_type_t<E>>(value));
}

}  // namespace win

// Declares `enum class Name : uint8_t { values... }` and its name table in the
// current namespace. Values take their ordinals from 0 in the order listed.
#define WIN_PUBLISHED_ENUM(Name, ...)                                                            \
    enum class Name : std::uint8_t { __VA_ARGS__ };                                              \
    static_assert(::win::typinfo_detail::IsPlainList(#__VA_ARGS__), #Name ": no explicit values"); \
    inline constexpr ::win::EnumNameTable<::win::typinfo_detail::CountNames(#__VA_ARGS__)>       \
        Name##_TypeInfo{#Name, #__VA_ARGS__};                                                    \
    constexpr const auto& EnumNameTableOf(Name) { return Name##_TypeInfo; }
