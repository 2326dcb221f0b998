// The dialogs of Video for Windows capture drivers and compressors, as
// their wrapping filters expose them.
//
// There are no driver dialogs on Linux; the interfaces are declared so that
// the system can ask a filter for them, and a filter that has none simply
// does not answer them.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/win32/WinTypes.h"

namespace win {

inline constexpr IID IID_IAMVfwCaptureDialogs = GUID::Parse("{D8D715A0-6E5E-11D0-B3F0-00AA003761C5}");
inline constexpr IID IID_IAMVfwCompressDialogs = GUID::Parse("{D8D715A3-6E5E-11D0-B3F0-00AA003761C5}");

// VfwCaptureDialogs: the dialogs of a capture driver.
inline constexpr int VfwCaptureDialog_Source = 0x01;
inline constexpr int VfwCaptureDialog_Format = 0x02;
inline constexpr int VfwCaptureDialog_Display = 0x04;

// VfwCompressDialogs: the dialogs of a compressor, and the queries whether
// it has them.
inline constexpr int VfwCompressDialog_Config = 0x01;
inline constexpr int VfwCompressDialog_About = 0x02;
inline constexpr int VfwCompressDialog_QueryConfig = 0x04;
inline constexpr int VfwCompressDialog_QueryAbout = 0x08;

struct IAMVfwCaptureDialogs : IUnknown {
    WIN_INTERFACE_ID(IAMVfwCaptureDialogs, IUnknown)
    // S_OK when the driver has the dialog, S_FALSE when it has not.
    virtual HRESULT HasDialog(int iDialog) = 0;
    // Shows the dialog, modal to hwnd, and returns when it is closed.
    virtual HRESULT ShowDialog(int iDialog, HWND hwnd) = 0;
    virtual HRESULT SendDriverMessage(int iDialog, int uMsg, LONG_PTR dw1, LONG_PTR dw2) = 0;
};

struct IAMVfwCompressDialogs : IUnknown {
    WIN_INTERFACE_ID(IAMVfwCompressDialogs, IUnknown)
    // A dialog: shows it, modal to hwnd. A query (VfwCompressDialog_Query...):
    // S_OK when the compressor has that dialog, S_FALSE when not.
    virtual HRESULT ShowDialog(int iDialog, HWND hwnd) = 0;
    // The compressor's settings as an opaque block.
    virtual HRESULT GetState(LPVOID pState, int* pcbState) = 0;
    virtual HRESULT SetState(LPVOID pState, int cbState) = 0;
    virtual HRESULT SendDriverMessage(int uMsg, LONG_PTR dw1, LONG_PTR dw2) = 0;
};

}  // namespace win
