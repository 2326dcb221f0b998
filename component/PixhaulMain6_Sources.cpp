// TMWPixhaul6: the source stages of the assembly (the audio source, the
// screen capture source and the network camera source) and the published
// properties they read.
#include <string>

#include "component/PixhaulMain6.h"
#include "graph/PHClasses6_GraphUtils.h"
#include "platform/dshow/DShow.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

// ---- AddAudioSource -------------------------------------------------------------------------------

void TMWPixhaul6::AddAudioSource() {
    // A network camera's own audio pin is the audio source.
    if ((FMode == TMWMode::Mode_IP_Capture || FMode == TMWMode::Mode_IP_Preview) && FIP_Camera_Audio_Capture)
        return;
    try {
        if (!CurrentAudioPin) {
            if (FVideo_CaptureDevice_IsAudioSource) {
                if (!CaptureSource) {
                    // The device opened for its audio, set up as the device
                    // branch of the assembly does (without the MPEG decoders).
                    CaptureSource = NewCaptureSource(false);
                    TDSVideoCaptureSource& source = *CaptureSource;
                    source.Init(FilterGraph.get(), CaptureGraphBuilder.get());
                    source.InitDevice(FilterGraph.get());
                }
                CaptureSource->FindAudioOutput();
                CurrentAudioPin = CaptureSource->AudioPin;
                if (!CurrentAudioPin) {
                    OnErrorS(u"Unable to find video capture device audio output pin.");
                    return;
                }
            } else {
                AudioInput = std::make_unique<TDSAudioInput>();
                AudioInput->DevEnum = AudioInputEnum.get();
                AudioInput->FriendlyName = FAudio_CaptureDevice;
                AudioInput->Name = FAudio_CaptureDevice;
                InitFilter(AudioInput.get());
                AudioInput->FindOutput();
                CurrentAudioPin = AudioInput->OutputPin;
                if (!CurrentAudioPin) {
                    OnErrorS(u"Unable to find audio source device output pin.");
                    return;
                }
            }
        }

        // The format and the input line, on the device that delivers the pin.
        win::IBaseFilter* device = nullptr;
        if (FVideo_CaptureDevice_IsAudioSource) {
            if (CaptureSource && CaptureSource->CaptureFilter)
                device = CaptureSource->CaptureFilter->Filter.get();
        } else if (AudioInput) {
            device = AudioInput->Filter.get();
        }
        if (device == nullptr) return;  // a preset pin without a device: nothing to set
        win::Integer error = 0;
        if (!AudioInput_SetFormat(device, CurrentAudioPin.get(), FAudio_CaptureFormat,
                                  FAudio_CaptureFormat_UseBest, FAudio_CaptureLine, AudioInputMixer, error))
            OnErrorS(u"Unable to set audio input format.");
    } catch (...) {
    }
}

// ---- AddIPCameraSource ----------------------------------------------------------------------------

void TMWPixhaul6::AddIPCameraSource() {
    // The network camera source comes with the network cameras; until then
    // the IP modes run without a video source.
}

// ---- AddScreenCaptureSource -----------------------------------------------------------------------

void TMWPixhaul6::AddScreenCaptureSource() {
    ScreenSource = std::make_unique<TDSSrcScreen>();
    ScreenSource->set_PictureMode(false);
    if (!InitFilter(ScreenSource.get()) || !ScreenSource->InitIntf()) return;
    TDSSrcScreen& source = *ScreenSource;
    source.set_Left(FScreen_Capture_Left);
    source.set_Top(FScreen_Capture_Top);
    source.set_Right(FScreen_Capture_Right);
    source.set_Bottom(FScreen_Capture_Bottom);
    source.set_FrameRate(FScreen_Capture_FrameRate);
    source.set_GrabMouseCursor(FScreen_Capture_Grab_Mouse_Cursor);
    source.set_FullScreen(FScreen_Capture_FullScreen);
    source.set_DisplayIndex(FScreen_Capture_Display_Index);
    if (FDebug_Mode)
        OnErrorS(u"Display ID: " + win::Utf8ToWide(std::to_string(FScreen_Capture_Display_Index)));
    source.Update(VideoWidth, VideoHeight);
    // No overlay picture.
    if (source.ScreenCapture2) source.ScreenCapture2->SetOverlay(nullptr, 0);
    source.GetOut(CurrentVideoPin);
}

// ---- Published properties of the source stages ------------------------------------------------------

const win::PropertyTable<TMWPixhaul6>& TMWPixhaul6::SourceProperties() {
    using C = TMWPixhaul6;
    static const win::PropertyTable<TMWPixhaul6> table{
        win::Published("Audio_CaptureDevice", &C::Audio_CaptureDevice, &C::set_Audio_CaptureDevice,
                       win::WideString()),
        win::Published("Audio_CaptureFormat", &C::Audio_CaptureFormat, &C::set_Audio_CaptureFormat,
                       win::WideString()),
        win::Published("Audio_CaptureFormat_UseBest", &C::Audio_CaptureFormat_UseBest,
                       &C::set_Audio_CaptureFormat_UseBest, true),
        win::Published("Audio_CaptureLine", &C::Audio_CaptureLine, &C::set_Audio_CaptureLine,
                       win::WideString()),
        win::Published("Screen_Capture_Left", &C::Screen_Capture_Left, &C::set_Screen_Capture_Left, 0),
        win::Published("Screen_Capture_Top", &C::Screen_Capture_Top, &C::set_Screen_Capture_Top, 0),
        win::Published("Screen_Capture_Right", &C::Screen_Capture_Right, &C::set_Screen_Capture_Right, 640),
        win::Published("Screen_Capture_Bottom", &C::Screen_Capture_Bottom, &C::set_Screen_Capture_Bottom,
                       480),
        win::Published("Screen_Capture_FullScreen", &C::Screen_Capture_FullScreen,
                       &C::set_Screen_Capture_FullScreen, false),
        win::Published("Screen_Capture_Display_Index", &C::Screen_Capture_Display_Index,
                       &C::set_Screen_Capture_Display_Index, 0),
        win::Published("Screen_Capture_FrameRate", &C::Screen_Capture_FrameRate,
                       &C::set_Screen_Capture_FrameRate, 10.0),
        win::Published("Screen_Capture_Grab_Mouse_Cursor", &C::Screen_Capture_Grab_Mouse_Cursor,
                       &C::set_Screen_Capture_Grab_Mouse_Cursor, true),
    };
    return table;
}

}  // namespace pixhaul
