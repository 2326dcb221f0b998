/*
 * Turns property values into text and back, and splits saved text into assignments for the table
 * templates. Each codec's Parse accepts the whole text or answers empty, so a half-read value
 * never reaches a setter. When saved text is loaded, ForEachAssignment cuts and trims the lines,
 * and the codecs see values without surrounding blanks. CompareNames supplies the one ordering
 * that both the tables' sorted index and its binary search depend on. No state is kept between
 * calls.
 */
#include "platform/vcl/PropertyTable.h"

#include <charconv>
#include <system_error>

namespace win {

namespace {

constexpr char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(std::string_view a, std::string_view b) {
    return property_detail::CompareNames(a, b) == 0;
}

// Returns a view into the caller's characters, valid only as long as they are. A carriage return
// is not a blank here, which is why ForEachAssignment strips it first.
std::string_view Trim(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Integers: decimal digits with an optional minus sign, the whole text.
template <class T>
std::optional<T> ParseInteger(std::string_view text) {
    T value{};
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars skips no spaces, takes no plus sign and reads a minus only for signed types, so
    // "-1" fails as Cardinal. Comparing end with last rejects trailing text such as "12x", and
    // overflow arrives as an error code.
    const auto [end, ec] = std::from_chars(first, last, value, 10);
    if (ec != std::errc{} || end != last || text.empty()) return std::nullopt;
    return value;
}

template <class T>
std::string FormatInteger(T value) {
    // The longest result, the lowest int64_t, takes 20 characters.
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc{} ? end : buffer);
}

// Appends the UTF-16 form of the UTF-8 sequence at text[pos]; advances pos.
// False for a malformed sequence (overlong, surrogate, beyond U+10FFFF, cut short).
bool AppendUtf8(std::string_view text, std::size_t& pos, WideString& out) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    // C0 and C1 could only begin overlong two-byte forms, and leads above F4 would exceed
    // U+10FFFF, so the ranges leave them out. ASCII is refused too; the caller handles it before
    // calling.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return false;
    }
    if (pos + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0u) != 0x80u) return false;
        // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 0xC0 | 0x29, which
        // is U+00E9.
        code = (code << 6) | (next & 0x3Fu);
    }
    // The minimum catches overlong forms that the lead byte alone allows, such as E0 80 80.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code >= 0x10000) {
        // Splits twenty bits into a surrogate pair: U+1F600 leaves 0xF600, whose halves give D83D
        // and DE00.
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (code >> 10));
        out += static_cast<char16_t>(0xDC00 + (code & 0x3FFu));
    } else {
        out += static_cast<char16_t>(code);
    }
    pos += length;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Codecs
// ---------------------------------------------------------------------------

std::string PropertyCodec<bool>::Format(bool value) {
    return value ? "True" : "False";
}

std::optional<bool> PropertyCodec<bool>::Parse(std::string_view text) {
    if (SameText(text, "True")) return true;
    if (SameText(text, "False")) return false;
    return std::nullopt;
}

std::string PropertyCodec<int32_t>::Format(int32_t value) {
    return FormatInteger(value);
}
std::optional<int32_t> PropertyCodec<int32_t>::Parse(std::string_view text) {
    return ParseInteger<int32_t>(text);
}

std::string PropertyCodec<uint32_t>::Format(uint32_t value) {
    return FormatInteger(value);
}
std::optional<uint32_t> PropertyCodec<uint32_t>::Parse(std::string_view text) {
    return ParseInteger<uint32_t>(text);
}

std::string PropertyCodec<int64_t>::Format(int64_t value) {
    return FormatInteger(value);
}
std::optional<int64_t> PropertyCodec<int64_t>::Parse(std::string_view text) {
    return ParseInteger<int64_t>(text);
}

std::string PropertyCodec<uint8_t>::Format(uint8_t value) {
    return FormatInteger(unsigned{value});
}
std::optional<uint8_t> PropertyCodec<uint8_t>::Parse(std::string_view text) {
    const auto value = ParseInteger<unsigned>(text);
    // Parsing as unsigned first lets 256 be refused here instead of wrapping to 0 in the cast.
    if (!value || *value > 255) return std::nullopt;
    return static_cast<uint8_t>(*value);
}

std::string PropertyCodec<double>::Format(double value) {
    // Shortest round-trip form; to_chars never looks at the locale.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc{} ? end : buffer);
}

std::optional<double> PropertyCodec<double>::Parse(std::string_view text) {
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // The general format takes both fixed and exponent notation. A value out of range, such as
    // 1e999, fails through ec.
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc{} || end != last || text.empty()) return std::nullopt;
    return value;
}

// The quoted flag tells whether a quote is open, so a run of printable characters shares one pair.
// Line breaks come out as #10 or #13, which keeps a saved value on its single line. A character
// beyond U+FFFF gives two codes, one for each surrogate.
std::string PropertyCodec<WideString>::Format(const WideString& value) {
    std::string text;
    bool quoted = false;
    for (const char16_t unit : value) {
        if (unit >= 0x20 && unit <= 0x7E) {
            if (!quoted) text += '\'';
            quoted = true;
            if (unit == u'\'') text += '\'';
            text += static_cast<char>(unit);
        } else {
            if (quoted) text += '\'';
            quoted = false;
            text += '#';
            text += FormatInteger(unsigned{unit});
        }
    }
    if (quoted) text += '\'';
    // Parse refuses empty text, so an empty string needs the quotes to read back.
    if (text.empty()) text = "''";
    return text;
}

std::optional<WideString> PropertyCodec<WideString>::Parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    WideString value;
    std::size_t pos = 0;
    // Each pass consumes one quoted run or one # code, with nothing allowed between them. For
    // 'a'#9 the first pass adds the letter and the second adds a tab.
    while (pos < text.size()) {
        if (text[pos] == '\'') {
            ++pos;
            for (;;) {
                if (pos >= text.size()) return std::nullopt;  // no closing quote
                const char c = text[pos];
                if (c == '\'') {
                    if (pos + 1 < text.size() && text[pos + 1] == '\'') {
                        value += u'\'';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                if (static_cast<unsigned char>(c) < 0x80) {
                    value += static_cast<char16_t>(c);
                    ++pos;
                } else if (!AppendUtf8(text, pos, value)) {
                    return std::nullopt;
                }
            }
        } else if (text[pos] == '#') {
            ++pos;
            std::size_t digits = pos;
            while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
                ++digits;
            // A bare # yields an empty digit text, which ParseInteger refuses. 65536 parses but is
            // then refused, as it does not fit one code unit.
            const auto unit = ParseInteger<unsigned>(text.substr(pos, digits - pos));
            if (!unit || *unit > 0xFFFF) return std::nullopt;
            value += static_cast<char16_t>(*unit);
            pos = digits;
        } else {
            return std::nullopt;
        }
    }
    return value;
}

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

namespace property_detail {

// Lowercased bytes are compared as unsigned, so the order does not depend on whether char is
// signed. When one name is a prefix of the other, the shorter comes first: "Mode" before "mode_x".
int CompareNames(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char x = LowerAscii(a[i]);
        const char y = LowerAscii(b[i]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string UnknownPropertyError(std::string_view name) {
    return "Unknown property \"" + std::string(name) + "\"";
}

std::string ReadOnlyError(std::string_view name) {
    return "Property \"" + std::string(name) + "\" is read-only";
}

std::string InvalidValueError(std::string_view name, std::string_view value) {
    return "Invalid value \"" + std::string(value) + "\" for property \"" + std::string(name) + "\"";
}

// SetPropertyText passes a null what when the setter threw something not derived from
// std::exception; the colon is then left out.
std::string SetterFailedError(std::string_view name, const char* what) {
    std::string text = "Cannot set property \"" + std::string(name) + "\"";
    if (what != nullptr && *what != '\0') text += std::string(": ") + what;
    return text;
}

std::string InvalidLineError(std::string_view line) {
    return "Invalid line \"" + std::string(line) + "\"";
}

void ForEachAssignment(std::string_view text,
                       const std::function<void(std::string_view name, std::string_view value)>& onAssignment,
                       const std::function<void(std::string_view line)>& onInvalidLine) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = Trim(line);
        if (line.empty()) continue;
        // The first = divides the line, so a value may itself contain one. Without an = the name
        // stays empty, and the invalid-line branch is taken before equals + 1 is used.
        const std::size_t equals = line.find('=');
        const std::string_view name =
            equals == std::string_view::npos ? std::string_view{} : Trim(line.substr(0, equals));
        if (name.empty()) {
            onInvalidLine(line);
            continue;
        }
        // The value may be empty, as in "Mode =", and its codec decides whether that is valid.
        // Blanks inside quotes survive, because the quotes are the outermost characters.
        onAssignment(name, Trim(line.substr(equals + 1)));
    }
}

}  // namespace property_detail

}  // namespace win
