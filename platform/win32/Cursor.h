// The mouse cursor's position on the desktop.
//
// One position for the whole process, in virtual-desktop coordinates (the
// primary screen's top-left corner is (0, 0)). It starts at (0, 0). Setting
// it keeps it inside the bounding rectangle of the installed screens, as the
// real cursor cannot leave the desktop.
//
// Thread contract: any thread at any time; the position is one atomic value.
#pragma once

#include "platform/win32/WinTypes.h"
#include "platform/win32/Window.h"

namespace win {

// The position into *lpPoint; FALSE (ERROR_INVALID_PARAMETER) for a null pointer.
BOOL GetCursorPos(POINT* lpPoint);
// Moves the cursor to (X, Y), clamped to the desktop; always TRUE.
BOOL SetCursorPos(int X, int Y);

}  // namespace win
