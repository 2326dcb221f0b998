// Version texts of the capture component.
#pragma once

#include <string_view>

namespace pixhaul {

// The component's own version text, as its read-only Control_Version reports it.
inline constexpr std::u16string_view kControlVersion = u"6.0.1.0";

}  // namespace pixhaul
