// GUID lives with the other base types in platform/win32/Guid.h (the
// registry and device notices need it below COM); this header keeps the
// name COM code has always included.
#pragma once

#include "platform/win32/Guid.h"
