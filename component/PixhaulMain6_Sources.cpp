// TMWPixhaul6: the source stages of the assembly (the audio source, the
// screen capture source and the network camera source) and the published
// properties they read.
#include <string>

#include "component/PixhaulMain6.h"
#include "graph/PHClasses6_CaptureSource.h"
#include "graph/PHClasses6_GraphUtils.h"
#include "graph/PHClasses6_NetworkSource.h"
#include "platform/dshow/DShow.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

// ---- AddAudioSource -------------------------------------------------------------------------------

void TMWPixhaul6::AddAudioSource() {
    // A network camera's own audio pin is the audio source.
    if ((FMode == TMWMode::Mode_IP_Capture || FMode == TMWMode::Mode_IP_Preview) && FIP_Camera_Audio_Capture)
        return;
    // An exception ends this stage without a message and leaves CurrentAudioPin as far as it got.
    try {
        // A pin set by an earlier stage is kept; a device is opened only when there is none yet.
        if (!CurrentAudioPin) {
            // The sound comes either from the video capture device itself or from a separate audio
            // device, and the same flag picks the matching filter further down.
            if (FVideo_CaptureDevice_IsAudioSource) {
                // An existing CaptureSource is reused, so the device is not opened a second time
                // for its audio.
                if (!CaptureSource) {
                    // The device opened for its audio, set up as the device
                    // branch of the assembly does (without the MPEG decoders).
                    CaptureSource = NewCaptureSource(false);
                    TDSVideoCaptureSource& source = *CaptureSource;
                    source.Init(FilterGraph.get(), CaptureGraphBuilder.get());
                    source.InitDevice(FilterGraph.get());
                }
                // FindAudioOutput fills AudioPin, which is read on the next line, so the two must
                // stay in this order.
                CaptureSource->FindAudioOutput();
                CurrentAudioPin = CaptureSource->AudioPin;
                if (!CurrentAudioPin) {
                    OnErrorS(u"Unable to find video capture device audio output pin.");
                    return;
                }
            } else {
                // The enumerator and the friendly name are set before InitFilter, since the
                // wrapper has just these to find its device by. The result of InitFilter is not
                // tested; the check of the pin after FindOutput decides.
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
        // Device and pin must belong together, so the choice follows the flag used above. With a
        // preset pin and no AudioInput the pointer stays null and the format is left alone.
        if (FVideo_CaptureDevice_IsAudioSource) {
            if (CaptureSource && CaptureSource->CaptureFilter)
                device = CaptureSource->CaptureFilter->Filter.get();
        } else if (AudioInput) {
            device = AudioInput->Filter.get();
        }
        if (device == nullptr) return;  // a preset pin without a device: nothing to set
        win::Integer error = 0;
        // A failure here is a warning: the message goes out, but CurrentAudioPin is kept and the
        // assembly can go on with it.
        if (!AudioInput_SetFormat(device, CurrentAudioPin.get(), FAudio_CaptureFormat,
                                  FAudio_CaptureFormat_UseBest, FAudio_CaptureLine, AudioInputMixer, error))
            OnErrorS(u"Unable to set audio input format.");
    } catch (...) {
    }
}

// ---- AddIPCameraSource ----------------------------------------------------------------------------

bool TMWPixhaul6::StartNetworkSource(TDSNetworkSource& Source, TMWIPSource Type, const win::WideString& URL,
                                     win::Boolean UseFFMPEG, const win::WideString& Login,
                                     const win::WideString& Password, win::Integer Width, win::Integer Height) {
    // The order matters: type, URL and engine are set before the filter joins the graph, protocol,
    // credentials and size between InitFilter and InitIntf, and Apply comes last. A false result
    // means the caller must not ask the source for pins.
    Source.set_SourceType(Type);
    Source.set_URL(URL);
    Source.set_UseFFMPEG(UseFFMPEG);
    if (!InitFilter(&Source)) {
        OnErrorS(u"Unable to add IP capture source filter.");
        return false;
    }
    // An MMS/WMV source is described by its URL alone; protocol, credentials and size are left
    // untouched for it.
    if (Type != TMWIPSource::IP_MMS_WMV) {
        // The two enumerations run in step, shifted by one: a source type with the value 0 becomes
        // protocol 1, and 3 becomes 4. Inserting or moving a member in one of them without the
        // other breaks the mapping.
        Source.set_Protocol(static_cast<MWIPHTTPCameraProtocol>(static_cast<int>(Type) + 1));
        Source.set_Username(Login);
        Source.set_Password(Password);
        Source.set_VideoWidth(Width);
        Source.set_VideoHeight(Height);
    }
    if (!Source.InitIntf()) {
        OnErrorS(u"Unable to init IP capture source filter interface.");
        return false;
    }
    // A camera that cannot be reached has no pin to offer: the wrapper has
    // said why, and that is the whole story.
    return Source.Apply(FilterGraph.get());
}

void TMWPixhaul6::AddIPCameraSource() {
    // The new wrapper replaces an earlier one before the URL is checked, so even a blank URL
    // leaves NetworkSource set, though not joined to the graph.
    NetworkSource = std::make_unique<TDSNetworkSource>();
    // The blanks are trimmed for this test alone; the source receives the URL as the application
    // set it.
    if (filter_wrapper::TrimBlanks(FIP_Camera_URL).empty()) {
        OnErrorS(u"IP camera URL is incorrect");
        return;
    }
    TDSNetworkSource& source = *NetworkSource;
    if (!StartNetworkSource(source, FIP_Camera_Type, FIP_Camera_URL, FIP_Camera_FFMPEG_Capture, FIP_Camera_Login,
                            FIP_Camera_Password, FIP_Camera_Width, FIP_Camera_Height))
        return;
    // Without a video pin the stage ends here, before the converter is created.
    if (!source.GetFreePinByMediaType(win::PINDIR_OUTPUT, win::MEDIATYPE_Video, CurrentVideoPin)) {
        OnErrorS(u"Unable to get IP camera output video pin. Please_contact_support");
        return;
    }
    // The audio pin is optional and its absence is not reported. AddAudioSource returns early in
    // the IP modes when this flag is set, so CurrentAudioPin then stays as this step leaves it.
    if (FIP_Camera_Audio_Capture)
        source.GetFreePinByMediaType(win::PINDIR_OUTPUT, win::MEDIATYPE_Audio, CurrentAudioPin);
    // Read into locals, so a pin that cannot tell its size leaves VideoWidth and VideoHeight as
    // they were. The size is taken from the camera's own pin, before the converter is connected.
    win::Integer width = 0;
    win::Integer height = 0;
    if (GetPinVideoInfo(CurrentVideoPin.get(), width, height)) {
        VideoWidth = width;
        VideoHeight = height;
    }
    // The converter is found by its friendly name in FilterEnum, so the enumerator and the name
    // must be set before Init.
    ColorConverter = std::make_unique<TDSCatFilter>();
    ColorConverter->FriendlyName = u"Color Space Converter";
    ColorConverter->Name = u"Color Space Converter";
    ColorConverter->DevEnum = FilterEnum.get();
    ColorConverter->Init(FilterGraph.get());
    // The next stage must get a connected pin or none at all.
    win::ComPtr<win::IPin> converted;
    // GetOut is reached only after ConnectIn succeeded. The output goes into a pointer of its own
    // because CurrentVideoPin still has to serve as the input of this connection.
    if (win::FAILED(ColorConverter->ConnectIn(FilterGraph.get(), CurrentVideoPin.get())) ||
        !ColorConverter->GetOut(converted)) {
        OnErrorS(u"Unable to connect IP camera output video pin to Color Space filter. Please contact support");
        // Emptying the pin keeps a later stage from building on the camera's unconverted output.
        CurrentVideoPin.Reset();
        return;
    }
    CurrentVideoPin = converted;
}

// ---- AddScreenCaptureSource -----------------------------------------------------------------------

void TMWPixhaul6::AddScreenCaptureSource() {
    // Picture mode is switched off before the filter joins the graph. If joining or InitIntf
    // fails, the method returns without a message of its own and without setting CurrentVideoPin.
    ScreenSource = std::make_unique<TDSSrcScreen>();
    ScreenSource->set_PictureMode(false);
    if (!InitFilter(ScreenSource.get()) || !ScreenSource->InitIntf()) return;
    TDSSrcScreen& source = *ScreenSource;
    // The area is given by its four edges, not by a position and a size: moving Left from 0 to 100
    // with Right at 640 leaves 540 columns instead of shifting the area.
    source.set_Left(FScreen_Capture_Left);
    source.set_Top(FScreen_Capture_Top);
    source.set_Right(FScreen_Capture_Right);
    source.set_Bottom(FScreen_Capture_Bottom);
    source.set_FrameRate(FScreen_Capture_FrameRate);
    source.set_GrabMouseCursor(FScreen_Capture_Grab_Mouse_Cursor);
    source.set_FullScreen(FScreen_Capture_FullScreen);
    source.set_DisplayIndex(FScreen_Capture_Display_Index);
    // The debug text travels through the error handler too, so in debug mode a call of OnError
    // does not by itself mean a failure.
    if (FDebug_Mode)
        OnErrorS(u"Display ID: " + win::Utf8ToWide(std::to_string(FScreen_Capture_Display_Index)));
    // Update follows the setters above, so it sees the complete set of values, and the output pin
    // is taken only after it.
    source.Update(VideoWidth, VideoHeight);
    // No overlay picture.
    if (source.ScreenCapture2) source.ScreenCapture2->SetOverlay(nullptr, 0);
    source.GetOut(CurrentVideoPin);
}

// ---- Published properties of the source stages ------------------------------------------------------

const win::PropertyTable<TMWPixhaul6>& TMWPixhaul6::SourceProperties() {
    using C = TMWPixhaul6;
    // The screen defaults belong together: Left 0, Top 0, Right 640 and Bottom 480 describe an
    // area of 640 by 480, so changing one of them changes the default size.
    static const win::PropertyTable<TMWPixhaul6> table{
        win::Published("Audio_CaptureDevice", &C::Audio_CaptureDevice, &C::set_Audio_CaptureDevice,
                       win::WideString()),
        win::Published("Audio_CaptureFormat", &C::Audio_CaptureFormat, &C::set_Audio_CaptureFormat,
                       win::WideString()),
        win::Published("Audio_CaptureFormat_UseBest", &C::Audio_CaptureFormat_UseBest,
                       &C::set_Audio_CaptureFormat_UseBest, true),
        win::Published("Audio_CaptureLine", &C::Audio_CaptureLine, &C::set_Audio_CaptureLine,
                       win::WideString()),
        win::Published("IP_Camera_URL", &C::IP_Camera_URL, &C::set_IP_Camera_URL, win::WideString()),
        win::Published("IP_Camera_Type", &C::IP_Camera_Type, &C::set_IP_Camera_Type, TMWIPSource::IP_HTTP_JPEG),
        win::Published("IP_Camera_Login", &C::IP_Camera_Login, &C::set_IP_Camera_Login, win::WideString()),
        win::Published("IP_Camera_Password", &C::IP_Camera_Password, &C::set_IP_Camera_Password,
                       win::WideString()),
        win::Published("IP_Camera_Width", &C::IP_Camera_Width, &C::set_IP_Camera_Width, 0),
        win::Published("IP_Camera_Height", &C::IP_Camera_Height, &C::set_IP_Camera_Height, 0),
        win::Published("IP_Camera_FFMPEG_Capture", &C::IP_Camera_FFMPEG_Capture,
                       &C::set_IP_Camera_FFMPEG_Capture, false),
        win::Published("IP_Camera_Audio_Capture", &C::IP_Camera_Audio_Capture,
                       &C::set_IP_Camera_Audio_Capture, false),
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
