/*
 * Formats a GUID as its 38-character braced text, built once in narrow form and widened unit by
 * unit for UTF-16.
 */
#include "platform/win32/Guid.h"

#include <cstdio>

namespace win {

std::string GUID::ToString() const {
    // 38 characters plus the terminating null.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Data1, Data2, Data3,
                  Data4[0], Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
    return text;
}

std::u16string GUID::ToWideString() const {
    std::string narrow = ToString();
    return std::u16string(narrow.begin(), narrow.end());  // the text form is ASCII
}

}  // namespace win
