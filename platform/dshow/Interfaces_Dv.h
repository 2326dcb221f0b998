// The interfaces of DV and tape devices: the external device and its
// transport (IAMExtDevice, IAMExtTransport), the DV video decoder's display
// resolution (IIPDVDec), and their constants.
#pragma once

#include "platform/com/BStr.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/win32/WinTypes.h"

namespace win {

// Lets a program drive a DV camera or tape deck and choose the display resolution of a DV decoder,
// through three COM interfaces of pure virtual methods. A caller asks what a device can do with
// GetCapability, changes its state with the put_ methods, and reads the state back through the out
// pointers of the get_ methods and GetStatus. The constants ahead of the interfaces are the
// numbers that travel in those arguments, some as questions and some as answers. Nothing is stored
// here: the state lives in the objects that implement the interfaces.
inline constexpr IID IID_IAMExtDevice = GUID::Parse("{B5730A90-1A2C-11CF-8C23-00AA006B6814}");
// Being constexpr, the text is parsed while compiling, so the identifier is ready before any
// static initializer runs.
inline constexpr IID IID_IAMExtTransport = GUID::Parse("{A03CD5F0-3045-11CF-8C44-00AA006B6814}");
inline constexpr IID IID_IIPDVDec = GUID::Parse("{B8E8BD60-0BFE-11D0-AF91-00AA00B67A42}");

// ---- External device constants ---------------------------------------------

inline constexpr LONG ED_BASE = 0x1000;

// IAMExtDevice::GetCapability items.
inline constexpr LONG ED_DEVCAP_CAN_RECORD = ED_BASE + 1;
inline constexpr LONG ED_DEVCAP_CAN_RECORD_STROBE = ED_BASE + 2;
inline constexpr LONG ED_DEVCAP_HAS_AUDIO = ED_BASE + 3;
inline constexpr LONG ED_DEVCAP_HAS_VIDEO = ED_BASE + 4;
inline constexpr LONG ED_DEVCAP_DEVICE_TYPE = ED_BASE + 23;
// This is an answer, not an item to ask for: it comes back in pValue for ED_DEVCAP_DEVICE_TYPE,
// although its number, 4120, directly follows that item's 4119.
inline constexpr LONG ED_DEVTYPE_VCR = ED_BASE + 24;

// Transport modes (IAMExtTransport put_Mode / get_Mode).
inline constexpr LONG ED_MODE_PLAY = ED_BASE + 200;    // 4296
inline constexpr LONG ED_MODE_STOP = ED_BASE + 201;    // 4297
inline constexpr LONG ED_MODE_FREEZE = ED_BASE + 202;  // 4298: pause
// The same number as ED_MODE_FREEZE, so a switch cannot have a case for both names.
inline constexpr LONG ED_MODE_PAUSE = ED_MODE_FREEZE;
inline constexpr LONG ED_MODE_THAW = ED_BASE + 203;           // 4299
inline constexpr LONG ED_MODE_FF = ED_BASE + 204;             // 4300
inline constexpr LONG ED_MODE_REW = ED_BASE + 205;            // 4301
inline constexpr LONG ED_MODE_RECORD = ED_BASE + 206;         // 4302
inline constexpr LONG ED_MODE_RECORD_STROBE = ED_BASE + 207;  // 4303
inline constexpr LONG ED_MODE_STEP = ED_BASE + 208;           // 4304
inline constexpr LONG ED_MODE_STEP_FWD = ED_MODE_STEP;
// The modes are not one unbroken range. Between ED_MODE_STEP (4304) and this one lie numbers of
// other groups, such as ED_POWER_ON (4437), so a check of lowest and highest mode would let those
// through.
inline constexpr LONG ED_MODE_RECORD_FREEZE = ED_BASE + 808;     // 4904
inline constexpr LONG ED_MODE_STEP_REV = ED_BASE + 809;          // 4905
inline constexpr LONG ED_MODE_PLAY_FASTEST_FWD = ED_BASE + 933;  // 5029
inline constexpr LONG ED_MODE_PLAY_SLOWEST_FWD = ED_BASE + 934;  // 5030
inline constexpr LONG ED_MODE_PLAY_FASTEST_REV = ED_BASE + 935;  // 5031
inline constexpr LONG ED_MODE_PLAY_SLOWEST_REV = ED_BASE + 936;  // 5032
inline constexpr LONG ED_MODE_REV_PLAY = ED_BASE + 939;          // 5035
// The 24 play speeds: slow forward 6..1, fast forward 1..6, slow reverse
// 6..1, fast reverse 1..6 (5097 .. 5120), then reverse freeze (5121).
inline constexpr LONG ED_MODE_PLAY_SLOW_FWD_6 = ED_BASE + 1001;  // 5097
// Four groups of six numbers end here: slow forward takes 5097 to 5102, fast forward 5103 to 5108,
// slow reverse 5109 to 5114 and fast reverse 5115 to 5120. In the slow groups the speed number
// falls as the value rises, so slow forward 1 is 5102.
inline constexpr LONG ED_MODE_PLAY_FAST_REV_6 = ED_BASE + 1024;  // 5120
inline constexpr LONG ED_MODE_REV_FREEZE = ED_BASE + 1025;       // 5121

// IAMExtTransport::GetCapability items.
inline constexpr LONG ED_TRANSCAP_CAN_EJECT = ED_BASE + 100;
inline constexpr LONG ED_TRANSCAP_CAN_BUMP_PLAY = ED_BASE + 101;
inline constexpr LONG ED_TRANSCAP_CAN_PLAY_BACKWARDS = ED_BASE + 102;

// Media states (put_MediaState / get_MediaState).
inline constexpr LONG ED_MEDIA_SPIN_UP = ED_BASE + 130;
inline constexpr LONG ED_MEDIA_SPIN_DOWN = ED_BASE + 131;
inline constexpr LONG ED_MEDIA_UNLOAD = ED_BASE + 132;

// Status items (GetStatus).
inline constexpr LONG ED_MODE = ED_BASE + 190;
// An item to pass to GetStatus, whereas ED_MEDIA_DVC below is a value that it can answer with.
inline constexpr LONG ED_MEDIA_TYPE = ED_BASE + 225;
inline constexpr LONG ED_MEDIA_DVC = ED_BASE + 229;

// Device power (put_DevicePower / get_DevicePower).
inline constexpr LONG ED_POWER_ON = ED_BASE + 341;
inline constexpr LONG ED_POWER_OFF = ED_BASE + 342;
inline constexpr LONG ED_POWER_STANDBY = ED_BASE + 343;

// DV decoder display resolutions (IIPDVDec).
inline constexpr int DVRESOLUTION_FULL = 1000;
inline constexpr int DVRESOLUTION_HALF = 1001;
inline constexpr int DVRESOLUTION_QUARTER = 1002;
inline constexpr int DVRESOLUTION_DC = 1003;

// ---- Interfaces --------------------------------------------------------------

struct IAMExtDevice : IUnknown {
    WIN_INTERFACE_ID(IAMExtDevice, IUnknown)
    virtual HRESULT GetCapability(LONG Capability, LONG* pValue, double* pdblValue) = 0;
    virtual HRESULT get_ExternalDeviceID(LPOLESTR* ppszData) = 0;  // freed with CoTaskMemFree
    // The usual COM rule for out strings holds here too: the caller owns the string and frees it
    // with CoTaskMemFree.
    virtual HRESULT get_ExternalDeviceVersion(LPOLESTR* ppszData) = 0;
    virtual HRESULT put_DevicePower(LONG PowerMode) = 0;
    virtual HRESULT get_DevicePower(LONG* pPowerMode) = 0;
    virtual HRESULT Calibrate(HEVENT hEvent, LONG Mode, LONG* pStatus) = 0;
    virtual HRESULT put_DevicePort(LONG DevicePort) = 0;
    virtual HRESULT get_DevicePort(LONG* pDevicePort) = 0;
};

// GetCapability has the same signature here as in IAMExtDevice, so a class that derives from both
// overrides both with a single body. That works because the item numbers do not overlap: device
// items run from 4097 to 4119, transport items from 4196 to 4198.
struct IAMExtTransport : IUnknown {
    WIN_INTERFACE_ID(IAMExtTransport, IUnknown)
    virtual HRESULT GetCapability(LONG Capability, LONG* pValue, double* pdblValue) = 0;
    virtual HRESULT put_MediaState(LONG State) = 0;
    virtual HRESULT get_MediaState(LONG* pState) = 0;
    virtual HRESULT put_LocalControl(LONG State) = 0;
    virtual HRESULT get_LocalControl(LONG* pState) = 0;
    virtual HRESULT GetStatus(LONG StatusItem, LONG* pValue) = 0;
    virtual HRESULT GetTransportBasicParameters(LONG Param, LONG* pValue, LPOLESTR* ppszData) = 0;
    virtual HRESULT SetTransportBasicParameters(LONG Param, LONG Value, LPCOLESTR pszData) = 0;
    virtual HRESULT GetTransportVideoParameters(LONG Param, LONG* pValue) = 0;
    virtual HRESULT SetTransportVideoParameters(LONG Param, LONG Value) = 0;
    virtual HRESULT GetTransportAudioParameters(LONG Param, LONG* pValue) = 0;
    virtual HRESULT SetTransportAudioParameters(LONG Param, LONG Value) = 0;
    virtual HRESULT put_Mode(LONG Mode) = 0;
    virtual HRESULT get_Mode(LONG* pMode) = 0;
    virtual HRESULT put_Rate(double dblRate) = 0;
    virtual HRESULT get_Rate(double* pdblRate) = 0;
    virtual HRESULT GetChase(LONG* pEnabled, LONG* pOffset, HEVENT* phEvent) = 0;
    virtual HRESULT SetChase(LONG Enable, LONG Offset, HEVENT hEvent) = 0;
    virtual HRESULT GetBump(LONG* pSpeed, LONG* pDuration) = 0;
    virtual HRESULT SetBump(LONG Speed, LONG Duration) = 0;
    // Here the getter comes before the setter, the reverse of put_Rate and get_Rate. Declaration
    // order fixes the vtable slots, so swapping the two would send separately compiled callers to
    // the wrong method.
    virtual HRESULT get_AntiClogControl(LONG* pEnabled) = 0;
    virtual HRESULT put_AntiClogControl(LONG Enable) = 0;
    virtual HRESULT GetEditPropertySet(LONG EditID, LONG* pState) = 0;
    // The ID goes by pointer, unlike in GetEditPropertySet, so that the call can also hand an ID
    // back.
    virtual HRESULT SetEditPropertySet(LONG* pEditID, LONG State) = 0;
    virtual HRESULT GetEditProperty(LONG EditID, LONG Param, LONG* pValue) = 0;
    virtual HRESULT SetEditProperty(LONG EditID, LONG Param, LONG Value) = 0;
    virtual HRESULT get_EditStart(LONG* pValue) = 0;
    virtual HRESULT put_EditStart(LONG Value) = 0;
};

struct IIPDVDec : IUnknown {
    WIN_INTERFACE_ID(IIPDVDec, IUnknown)
    virtual HRESULT get_IPDisplay(int* displayPix) = 0;
    // Takes one of the DVRESOLUTION_ numbers, 1000 to 1003, not a width or a divisor.
    virtual HRESULT put_IPDisplay(int displayPix) = 0;
};

}  // namespace win
