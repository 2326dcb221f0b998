// The interfaces of capture hardware controls: the video processing
// amplifier, dropped-frame counts, the crossbar, the analog TV tuner, TV
// audio and the analog video decoder, with their published identifiers and
// values.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/win32/WinTypes.h"

namespace win {

// Declares the contracts through which an application drives capture hardware, with no code or
// state of its own: the methods are pure virtual, so behaviour belongs to the implementing filter.
// Results come back through pointer parameters while the HRESULT carries only the status. Control
// runs from caller to filter, except for IAMTunerNotification, which the caller implements and
// hands to the tuner or the TV audio interface to be called back. Callers compiled elsewhere
// depend on the identifiers, the enumerator values and the order of the methods, so none of these
// can be changed freely.
inline constexpr IID IID_IAMVideoProcAmp = GUID::Parse("{C6E13360-30AC-11D0-A18C-00A0C9118956}");
inline constexpr IID IID_IAMDroppedFrames = GUID::Parse("{C6E13344-30AC-11D0-A18C-00A0C9118956}");
inline constexpr IID IID_IAMCrossbar = GUID::Parse("{C6E13380-30AC-11D0-A18C-00A0C9118956}");
inline constexpr IID IID_IAMAnalogVideoDecoder = GUID::Parse("{C6E13350-30AC-11D0-A18C-00A0C9118956}");
inline constexpr IID IID_IAMTunerNotification = GUID::Parse("{211A8760-03AC-11D1-8D13-00AA00BD8339}");
inline constexpr IID IID_IAMTuner = GUID::Parse("{211A8761-03AC-11D1-8D13-00AA00BD8339}");
inline constexpr IID IID_IAMTVTuner = GUID::Parse("{211A8766-03AC-11D1-8D13-00AA00BD8339}");
inline constexpr IID IID_IAMTVAudio = GUID::Parse("{83EC1C30-23D1-11D1-99E6-00A0C9560266}");

// ---- Video processing amplifier ---------------------------------------------

enum VideoProcAmpProperty : LONG {
    // These are ordinals, not bits, and a call names one property. Combining them picks a
    // different one: Contrast | Hue is 1 | 2 = 3, which is Saturation.
    VideoProcAmp_Brightness = 0,
    VideoProcAmp_Contrast = 1,
    VideoProcAmp_Hue = 2,
    VideoProcAmp_Saturation = 3,
    VideoProcAmp_Sharpness = 4,
    VideoProcAmp_Gamma = 5,
    VideoProcAmp_ColorEnable = 6,
    VideoProcAmp_WhiteBalance = 7,
    VideoProcAmp_BacklightCompensation = 8,
    VideoProcAmp_Gain = 9,
};
// Unlike the property numbers, these are bits. GetRange reports the supported ones in pCapsFlags,
// so 0x0003 there means that both automatic and manual control are possible.
inline constexpr LONG VideoProcAmp_Flags_Auto = 0x0001;
inline constexpr LONG VideoProcAmp_Flags_Manual = 0x0002;

struct IAMVideoProcAmp : IUnknown {
    WIN_INTERFACE_ID(IAMVideoProcAmp, IUnknown)
    virtual HRESULT GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                             LONG* pCapsFlags) = 0;
    // The limits and the step belong to the device, so a caller takes them from GetRange for the
    // same property before choosing lValue.
    virtual HRESULT Set(LONG Property, LONG lValue, LONG Flags) = 0;
    virtual HRESULT Get(LONG Property, LONG* lValue, LONG* Flags) = 0;
};

// ---- Dropped frames ---------------------------------------------------------

struct IAMDroppedFrames : IUnknown {
    WIN_INTERFACE_ID(IAMDroppedFrames, IUnknown)
    virtual HRESULT GetNumDropped(LONG* plDropped) = 0;
    virtual HRESULT GetNumNotDropped(LONG* plNotDropped) = 0;
    // lSize counts LONG elements, not bytes. The array is the caller's, and only the first
    // *plNumCopied entries hold frame numbers after the call.
    virtual HRESULT GetDroppedInfo(LONG lSize, LONG* plArray, LONG* plNumCopied) = 0;
    virtual HRESULT GetAverageFrameSize(LONG* plAverageSize) = 0;
};

// ---- Crossbar ---------------------------------------------------------------

enum PhysicalConnectorType : LONG {
    PhysConn_Video_Tuner = 1,
    PhysConn_Video_Composite = 2,
    PhysConn_Video_SVideo = 3,
    PhysConn_Video_RGB = 4,
    PhysConn_Video_YRYBY = 5,
    PhysConn_Video_SerialDigital = 6,
    PhysConn_Video_ParallelDigital = 7,
    PhysConn_Video_SCSI = 8,
    PhysConn_Video_AUX = 9,
    PhysConn_Video_1394 = 10,
    PhysConn_Video_USB = 11,
    PhysConn_Video_VideoDecoder = 12,
    PhysConn_Video_VideoEncoder = 13,
    PhysConn_Video_SCART = 14,
    PhysConn_Video_Black = 15,
    // Audio connectors start at 0x1000, so one comparison separates them from video: 0x1001 is an
    // audio line, while 2 is composite video. The values within each group are ordinals and cannot
    // be combined as a mask.
    PhysConn_Audio_Tuner = 0x1000,
    PhysConn_Audio_Line = 0x1001,
    PhysConn_Audio_Mic = 0x1002,
    PhysConn_Audio_AESDigital = 0x1003,
    PhysConn_Audio_SPDIFDigital = 0x1004,
    PhysConn_Audio_SCSI = 0x1005,
    PhysConn_Audio_AUX = 0x1006,
    PhysConn_Audio_1394 = 0x1007,
    PhysConn_Audio_USB = 0x1008,
    PhysConn_Audio_AudioDecoder = 0x1009,
};

// Inputs and outputs are numbered separately, each from 0. The output comes first in the parameter
// lists, and since both indexes are LONG, the compiler does not notice when they are swapped.
struct IAMCrossbar : IUnknown {
    WIN_INTERFACE_ID(IAMCrossbar, IUnknown)
    virtual HRESULT get_PinCounts(LONG* OutputPinCount, LONG* InputPinCount) = 0;
    // An impossible route is reported as S_FALSE, which is a success code. Compare the result with
    // S_OK, because SUCCEEDED would accept both answers.
    virtual HRESULT CanRoute(LONG OutputPinIndex, LONG InputPinIndex) = 0;
    virtual HRESULT Route(LONG OutputPinIndex, LONG InputPinIndex) = 0;
    virtual HRESULT get_IsRoutedTo(LONG OutputPinIndex, LONG* InputPinIndex) = 0;
    // IsInputPin selects which numbering PinIndex belongs to: index 0 with TRUE and index 0 with
    // FALSE are two different pins. PinIndexRelated links pins that belong together, such as the
    // audio that accompanies a video input.
    virtual HRESULT get_CrossbarPinInfo(BOOL IsInputPin, LONG PinIndex, LONG* PinIndexRelated,
                                        LONG* PhysicalType) = 0;
};

// ---- Analog video standards and the decoder ---------------------------------

enum AnalogVideoStandard : LONG {
    // Each standard below has its own bit, so a set fits in one LONG: NTSC_M with PAL_B is
    // 0x00000011. None is zero, so it must be tested with ==; masking with it always gives 0.
    AnalogVideo_None = 0x00000000,
    AnalogVideo_NTSC_M = 0x00000001,
    AnalogVideo_NTSC_M_J = 0x00000002,
    AnalogVideo_NTSC_433 = 0x00000004,
    AnalogVideo_PAL_B = 0x00000010,
    AnalogVideo_PAL_D = 0x00000020,
    AnalogVideo_PAL_G = 0x00000040,
    AnalogVideo_PAL_H = 0x00000080,
    AnalogVideo_PAL_I = 0x00000100,
    AnalogVideo_PAL_M = 0x00000200,
    AnalogVideo_PAL_N = 0x00000400,
    AnalogVideo_PAL_60 = 0x00000800,
    AnalogVideo_SECAM_B = 0x00001000,
    AnalogVideo_SECAM_D = 0x00002000,
    AnalogVideo_SECAM_G = 0x00004000,
    AnalogVideo_SECAM_H = 0x00008000,
    AnalogVideo_SECAM_K = 0x00010000,
    AnalogVideo_SECAM_K1 = 0x00020000,
    AnalogVideo_SECAM_L = 0x00040000,
    AnalogVideo_SECAM_L1 = 0x00080000,
    AnalogVideo_PAL_N_COMBO = 0x00100000,
};

struct IAMAnalogVideoDecoder : IUnknown {
    WIN_INTERFACE_ID(IAMAnalogVideoDecoder, IUnknown)
    virtual HRESULT get_AvailableTVFormats(LONG* lAnalogVideoStandard) = 0;
    // Takes a single standard, whereas get_AvailableTVFormats returns a mask of several. Passing
    // that mask straight on does not name a format.
    virtual HRESULT put_TVFormat(LONG lAnalogVideoStandard) = 0;
    virtual HRESULT get_TVFormat(LONG* plAnalogVideoStandard) = 0;
    virtual HRESULT get_HorizontalLocked(LONG* plLocked) = 0;
    virtual HRESULT put_VCRHorizontalLocking(LONG lVCRHorizontalLocking) = 0;
    virtual HRESULT get_VCRHorizontalLocking(LONG* plVCRHorizontalLocking) = 0;
    virtual HRESULT get_NumberOfLines(LONG* plNumberOfLines) = 0;
    virtual HRESULT put_OutputEnable(LONG lOutputEnable) = 0;
    virtual HRESULT get_OutputEnable(LONG* plOutputEnable) = 0;
};

// ---- Tuner ------------------------------------------------------------------

enum AMTunerModeType : LONG {
    AMTUNER_MODE_DEFAULT = 0x0000,
    AMTUNER_MODE_TV = 0x0001,
    AMTUNER_MODE_FM_RADIO = 0x0002,
    AMTUNER_MODE_AM_RADIO = 0x0004,
    AMTUNER_MODE_DSS = 0x0008,
    AMTUNER_MODE_DTV = 0x0010,
};

enum AMTunerSignalStrength : LONG {
    // The missing measurement is negative, so a plain nonzero test would mistake it for a signal.
    // Compare with AMTUNER_SIGNALPRESENT instead.
    AMTUNER_HASNOSIGNALSTRENGTH = -1,
    AMTUNER_NOSIGNAL = 0,
    AMTUNER_SIGNALPRESENT = 1,
};

enum AMTunerSubChannel : LONG {
    // Both special values are negative, which keeps them apart from real subchannel numbers
    // starting at 0.
    AMTUNER_SUBCHAN_NO_TUNE = -2,
    AMTUNER_SUBCHAN_DEFAULT = -1,
};

enum AMTunerEventType : LONG {
    AMTUNER_EVENT_CHANGED = 0x0001,
};

enum TunerInputType : LONG {
    TunerInputCable = 0,
    TunerInputAntenna = 1,
};

struct IAMTunerNotification : IUnknown {
    WIN_INTERFACE_ID(IAMTunerNotification, IUnknown)
    virtual HRESULT OnEvent(AMTunerEventType Event) = 0;
};

struct IAMTuner : IUnknown {
    WIN_INTERFACE_ID(IAMTuner, IUnknown)
    virtual HRESULT put_Channel(LONG lChannel, LONG lVideoSubChannel, LONG lAudioSubChannel) = 0;
    virtual HRESULT get_Channel(LONG* plChannel, LONG* plVideoSubChannel, LONG* plAudioSubChannel) = 0;
    virtual HRESULT ChannelMinMax(LONG* lChannelMin, LONG* lChannelMax) = 0;
    virtual HRESULT put_CountryCode(LONG lCountryCode) = 0;
    virtual HRESULT get_CountryCode(LONG* plCountryCode) = 0;
    virtual HRESULT put_TuningSpace(LONG lTuningSpace) = 0;
    virtual HRESULT get_TuningSpace(LONG* plTuningSpace) = 0;
    virtual HRESULT Logon(HANDLE hCurrentUser) = 0;
    virtual HRESULT Logout() = 0;
    virtual HRESULT SignalPresent(LONG* plSignalStrength) = 0;
    virtual HRESULT put_Mode(AMTunerModeType lMode) = 0;
    virtual HRESULT get_Mode(AMTunerModeType* plMode) = 0;
    // Writes a mask of AMTunerModeType bits, hence LONG rather than the enum: 0x0005 means TV and
    // AM radio. put_Mode takes one of them.
    virtual HRESULT GetAvailableModes(LONG* plModes) = 0;
    // lEvents is a mask of AMTunerEventType values. The same pNotify pointer identifies the
    // registration when it is removed.
    virtual HRESULT RegisterNotificationCallBack(IAMTunerNotification* pNotify, LONG lEvents) = 0;
    virtual HRESULT UnRegisterNotificationCallBack(IAMTunerNotification* pNotify) = 0;
};

// Derives from IAMTuner, so its own methods follow the inherited ones in the method table. Adding
// a method to the base would shift each slot declared here.
struct IAMTVTuner : IAMTuner {
    WIN_INTERFACE_ID(IAMTVTuner, IAMTuner)
    virtual HRESULT get_AvailableTVFormats(LONG* lAnalogVideoStandard) = 0;
    virtual HRESULT get_TVFormat(LONG* plAnalogVideoStandard) = 0;
    // Searches for the exact frequency of one channel and reports through plFoundSignal whether a
    // signal was found. The results are kept for later sessions by StoreAutoTune, so that call
    // comes after the scan.
    virtual HRESULT AutoTune(LONG lChannel, LONG* plFoundSignal) = 0;
    virtual HRESULT StoreAutoTune() = 0;
    virtual HRESULT get_NumInputConnections(LONG* plNumInputConnections) = 0;
    // Only describes what is plugged into input lIndex; put_ConnectInput is the call that selects
    // the input to use.
    virtual HRESULT put_InputType(LONG lIndex, TunerInputType InputType) = 0;
    virtual HRESULT get_InputType(LONG lIndex, TunerInputType* pInputType) = 0;
    virtual HRESULT put_ConnectInput(LONG lIndex) = 0;
    virtual HRESULT get_ConnectInput(LONG* plIndex) = 0;
    virtual HRESULT get_VideoFrequency(LONG* lFreq) = 0;
    virtual HRESULT get_AudioFrequency(LONG* lFreq) = 0;
};

// ---- TV audio ---------------------------------------------------------------

enum TVAudioMode : LONG {
    // Bits again, so the two mode queries can report several at once: 0x0003 is mono and stereo.
    AMTVAUDIO_MODE_MONO = 0x0001,
    AMTVAUDIO_MODE_STEREO = 0x0002,
    AMTVAUDIO_MODE_LANG_A = 0x0010,
    AMTVAUDIO_MODE_LANG_B = 0x0020,
    AMTVAUDIO_MODE_LANG_C = 0x0040,
};

struct IAMTVAudio : IUnknown {
    WIN_INTERFACE_ID(IAMTVAudio, IUnknown)
    virtual HRESULT GetHardwareSupportedTVAudioModes(LONG* plModes) = 0;
    // Depends on the current broadcast, while GetHardwareSupportedTVAudioModes describes what the
    // device can do at all.
    virtual HRESULT GetAvailableTVAudioModes(LONG* plModes) = 0;
    virtual HRESULT get_TVAudioMode(LONG* plMode) = 0;
    virtual HRESULT put_TVAudioMode(LONG lMode) = 0;
    virtual HRESULT RegisterNotificationCallBack(IAMTunerNotification* pNotify, LONG lEvents) = 0;
    virtual HRESULT UnRegisterNotificationCallBack(IAMTunerNotification* pNotify) = 0;
};

}  // namespace win
