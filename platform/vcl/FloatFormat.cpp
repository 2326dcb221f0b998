/*
 * Converts between floating point values and text without the C locale, using an atomic
 * process-wide separator. FloatToStr takes rounded scientific digits and lays them out again as
 * fixed or exponent text. The parser goes the other way: it rewrites the input into the plain form
 * std::from_chars accepts, and StrToFloat turns its failure into an exception.
 */
#include "platform/vcl/FloatFormat.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace win {
namespace {
std::atomic<char> g_separator{'.'};
}  // namespace

char DecimalSeparator() {
    return g_separator.load();
}

void set_DecimalSeparator(char Value) {
    if (Value == '.' || Value == ',') g_separator = Value;
}

AnsiString FloatToStr(Extended Value) {
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
    // Also catches negative zero, which therefore loses its sign.
    if (Value == 0) return "0";
    // 15 significant digits in scientific form: d.ddddddddddddddde±x
    char buffer[64];
    // One digit before the point plus 14 after it gives the 15 significant digits; rounding
    // happens here, so the rest only moves characters.
    auto res = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::scientific, 14);
    std::string sci(buffer, res.ptr);
    const bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    const size_t e = sci.find('e');
    const int exponent = std::atoi(sci.c_str() + e + 1);
    std::string digits = sci.substr(0, 1) + sci.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const char sep = DecimalSeparator();
    std::string out;
    // 1234.5 has digits 12345 and exponent 3, so four digits precede the separator. 0.00015 has
    // digits 15 and exponent -4, so three zeros follow "0" and the separator. 0.000015 has
    // exponent -5 and becomes 1.5E-5.
    if (exponent >= 15 || exponent < -4) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += sep + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent < 0) {
        out = "0";
        out += sep;
        out += std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else {
        const size_t intDigits = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            out = digits + std::string(intDigits - digits.size(), '0');
        } else {
            out = digits.substr(0, intDigits) + sep + digits.substr(intDigits);
        }
    }
    return negative ? "-" + out : out;
}

bool TryStrToFloat(const AnsiString& S, Extended& Value) {
    // Read once, so a change made by another thread cannot affect half of a parse.
    const char sep = DecimalSeparator();
    size_t b = S.find_first_not_of(" \t");
    size_t e = S.find_last_not_of(" \t");
    if (b == std::string::npos) return false;
    std::string t = S.substr(b, e - b + 1);
    // Only the framework's separator marks the fraction; the other one is an error.
    std::string normal;
    // These flags record which parts have been seen. With ',' as separator, " +1,5e+3 " is
    // rewritten as "1.5e3" and yields 1500.
    bool digit = false, point = false, exp = false, expDigit = false;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            (exp ? expDigit : digit) = true;
            normal += c;
        } else if ((c == '+' || c == '-') && (i == 0 || (exp && (t[i - 1] == 'e' || t[i - 1] == 'E')))) {
            // A plus is dropped because from_chars rejects a leading one.
            if (c == '-') normal += c;
        } else if (c == sep && !point && !exp) {
            point = true;
            normal += '.';
        } else if ((c == 'e' || c == 'E') && digit && !exp) {
            exp = true;
            normal += 'e';
        } else {
            return false;
        }
    }
    // Rejects a lone sign or separator, and an exponent without digits such as "1e".
    if (!digit || (exp && !expDigit)) return false;
    Extended parsed = 0;
    auto res = std::from_chars(normal.data(), normal.data() + normal.size(), parsed);
    // Out-of-range numbers fail here too, and Value is left untouched.
    if (res.ec != std::errc() || res.ptr != normal.data() + normal.size()) return false;
    Value = parsed;
    return true;
}

Extended StrToFloat(const AnsiString& S) {
    Extended v = 0;
    if (!TryStrToFloat(S, v)) throw EConvertError("'" + S + "' is not a valid floating point value");
    return v;
}

}  // namespace win
