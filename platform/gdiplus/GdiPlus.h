// GDI+ start-up and shut-down, and its status codes.
//
// GdiplusStartup hands out a token for each successful call; the library
// counts them and is running while any token is open. GdiplusShutdown with
// an open token closes it; an unknown or already closed token is ignored,
// as the platform does.
//
// Thread contract: any thread; the count is guarded by one mutex.
#pragma once

#include <cstdint>

#include "platform/win32/WinTypes.h"

namespace win {
using ULONG_PTR = uintptr_t;
using UINT32 = uint32_t;
}  // namespace win

namespace win::Gdiplus {

enum Status : int32_t {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

using DebugEventProc = void (*)(int32_t level, char* message);
using NotificationHookProc = Status (*)(ULONG_PTR* token);
using NotificationUnhookProc = void (*)(ULONG_PTR token);

struct GdiplusStartupInput {
    UINT32 GdiplusVersion = 1;
    DebugEventProc DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};

struct GdiplusStartupOutput {
    NotificationHookProc NotificationHook = nullptr;
    NotificationUnhookProc NotificationUnhook = nullptr;
};

// Ok with a new token in *token; InvalidParameter for a null token or input;
// UnsupportedGdiplusVersion for a version other than 1. A caller that
// suppresses the background thread gets the hook pair in *output (which it
// must then give) and calls them itself; no thread runs either way.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

// Whether any token is open, and how many (for the rest of GDI+ and tests).
bool GdiplusRunning();
int GdiplusStartupCount();

}  // namespace win::Gdiplus
