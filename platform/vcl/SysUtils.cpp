#include "platform/vcl/SysUtils.h"

#include "platform/win32/WinString.h"

namespace win {

WideString Exception::Message() const {
    return AnsiToWide(message_);
}

}  // namespace win
