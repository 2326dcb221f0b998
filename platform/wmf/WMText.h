// The platform's two-call answer of a text: with a null buffer the length
// (the terminating NUL included), with a buffer long enough the text and
// its NUL; a buffer too short gets the length and E_INVALIDARG.
//
// Thread contract: a pure function.
#pragma once

#include <algorithm>
#include <limits>

#include "platform/com/HResult.h"
#include "platform/win32/WinTypes.h"

namespace win {

template <class Count>
HRESULT AnswerString(const WideString& text, WCHAR* buffer, Count* count) {
    if (count == nullptr) return E_POINTER;
    const size_t needed = text.size() + 1;
    if (needed > static_cast<size_t>(std::numeric_limits<Count>::max())) return E_UNEXPECTED;
    if (buffer == nullptr) {
        *count = static_cast<Count>(needed);
        return S_OK;
    }
    if (*count < needed) {
        *count = static_cast<Count>(needed);
        return E_INVALIDARG;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    *count = static_cast<Count>(needed);
    return S_OK;
}

}  // namespace win
