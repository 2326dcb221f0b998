// TMWPixhaul6: construction, destruction, the defaults and the package's
// registration.
#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Swallow.h"

#include "component/PixhaulVersion.h"
#include "platform/com/ComApi.h"
#include "platform/vcl/FloatFormat.h"
#include "platform/vcl/Palette.h"

namespace pixhaul {

namespace {

// The internal Windows Media profile names, paired by index with the
// embedded profile documents.
constexpr const char16_t* kInternalProfileNames[] = {
    u"Windows Media Video 9 for Dial-up Modems (28,8 kbps)",
    u"Windows Media Video 9 for Dial-up Modems (56 kbps)",
    u"Windows Media Video 9 for Dial-up Modems or LAN (28,8 to 100 kbps)",
    u"Windows Media Video 9 for LAN,Cable Modem, or xDSL  (100 to 768kbps)",
    u"Windows Media Video 9 for Local Network (100 kbps)",
    u"Windows Media Video 9 for Local Network (256 kbps)",
    u"Windows Media Video 9 for Local Network (384 kbps)",
    u"Windows Media Video 9 for Local Network (768 kbps)",
    u"Windows Media Video 9 for Pocket PC (225kbps)",
    u"Windows Media Audio 9 Low (48K)",
    u"Windows Media Audio 9 Low (64K)",
    u"Windows Media Audio 9 Low (96K)",
    u"Windows Media Audio 9 Medium (128K)",
    u"Windows Media Audio 9 Medium (160K)",
    u"Windows Media Audio 9 High (192K)",
    u"Windows Media Audio 9 High (256K)",
    u"Windows Media Audio 9 High (320K)",
};

}  // namespace

void Register() {
    win::RegisterComponents(
        "Morwick", {win::TComponentClass{"TMWPixhaul6", [](win::TComponent* AOwner) -> win::TComponent* {
                                             return new TMWPixhaul6(AOwner);
                                         }}});
}

// ---- Construction -------------------------------------------------------------------

TMWPixhaul6::TMWPixhaul6(win::TComponent* AOwner) : win::TCustomPanel(AOwner) {
    Construct();
}

TMWPixhaul6::TMWPixhaul6(win::TComponent* AOwner, const win::TRect& InitialBounds)
    : win::TCustomPanel(AOwner) {
    SetBounds(InitialBounds.Left, InitialBounds.Top, InitialBounds.Right - InitialBounds.Left,
              InitialBounds.Bottom - InitialBounds.Top);
    Construct();
}

void TMWPixhaul6::Construct() {
    // 2. The version text; the GDI+ token; the zoom of saved frames.
    FControl_Version = win::WideString(kControlVersion);
    GdiplusToken = 0;
    FFrame_Save_ZoomRatio = 1.0;

    // 3. The panel's look.
    win::TControlStyle style = ControlStyle();
    style.Include(win::TControlStyleItem::csOpaque);
    set_ControlStyle(style);
    set_BorderStyle(win::TBorderStyle::bsNone);
    set_BorderWidth(0);
    set_BevelInner(win::TPanelBevel::bvNone);
    set_BevelOuter(win::TPanelBevel::bvNone);
    set_BevelWidth(1);
    SwallowingExceptions([&] { set_Color(win::clBlack); });
    SwallowingExceptions([&] { set_ParentColor(false); });
    SwallowingExceptions([&] { set_ParentBackground(false); });
    set_TabStop(false);
    if (Width() < 5 && Height() < 5) SetBounds(Left(), Top(), 40, 40);

    // 4. COM on the creating thread; the destructor undoes it only when it
    // succeeded.
    ComInitResult = win::CoInitialize(nullptr);

    // 5. The framework's number formatting, for the whole process.
    win::set_DecimalSeparator('.');

    // 6. The background bitmap, the renderer, the picture-in-picture background.
    BackgroundBitmap = std::make_unique<win::TBitmap>();
    BackgroundImageSet = false;
    Renderer = std::make_unique<TDSScreen>();
    Renderer->OnError = [this](win::WideString Text) { OnErrorS(Text); };
    PIPBackgroundImage.clear();
    PIPBackgroundColor = 0;

    // 7. The lists, each made once (the later step that names some of them
    // again finds them made).
    DeinterlaceModes = std::make_unique<TMWWideStringList>();
    VideoCaptureDeviceNames = std::make_unique<TMWWideStringList>();
    AudioCaptureDeviceNames = std::make_unique<TMWWideStringList>();
    AudioOutputDeviceNames = std::make_unique<TMWWideStringList>();
    TVTunerDeviceNames = std::make_unique<TMWWideStringList>();
    AudioCodecNames = std::make_unique<TMWWideStringList>();
    VideoCodecNames = std::make_unique<TMWWideStringList>();
    FilterNames = std::make_unique<TMWWideStringList>();
    AudioCaptureFormats = std::make_unique<TMWWideStringList>();
    AudioCaptureLines = std::make_unique<TMWWideStringList>();
    TrustedFilters = std::make_unique<TMWWideStringList>();
    ProblemFilters = std::make_unique<TMWWideStringList>();
    CrossbarOutputs = std::make_unique<TMWWideStringList>();
    TVFormats = std::make_unique<TMWWideStringList>();
    TVTunerModes = std::make_unique<TMWWideStringList>();
    VideoFilterNames = std::make_unique<TMWWideStringList>();
    PIPDeviceCrossbarInputs = std::make_unique<win::TStringList>();
    CrossbarOutputPins = std::make_unique<win::TObjectList>();
    CrossbarInputs = std::make_unique<win::TObjectList>();
    CrossbarConnections = std::make_unique<win::TObjectList>();
    DeviceProfiles = std::make_unique<win::TObjectList>();
    VideoEffectList.clear();
    TVCountries = std::make_unique<win::TObjectList>();
    MultiScreens = std::make_unique<win::TObjectList>();
    PIPSources = std::make_unique<win::TObjectList>();
    OSDLayers = std::make_unique<win::TObjectList>();
    for (auto& list : SpecialFilters)
        list = std::make_unique<TMWWideStringList>();
    FrameBitmap = std::make_unique<win::TBitmap>();
    PreviousFrame = std::make_unique<win::TBitmap>();

    // 8. The persistent objects and the Windows Media profile lists.
    AudioFrameCallback = std::make_unique<TMWAudioFrameEventCB>(this);
    PIPMixer = std::make_unique<TDSPIPSource>();
    GraphCallbacks = std::make_unique<TMWGraphCallbacks>();
    QuerySource = std::make_unique<TDSVideoCaptureSource>();
    AudioEffectsHost = std::make_unique<TMWDSP>();
    CustomProfile = std::make_unique<TMWWMVCustomProfile>();
    WMInternalProfileNames = std::make_unique<TMWWideStringList>();
    WMInternalProfileTexts = std::make_unique<TMWWideStringList>();
    WMV8Profiles = std::make_unique<win::TObjectList>();

    // 9. Embedded data.
    LoadWMProfilesFromRES();
    LoadTrustedFilters();
    LoadWMSystemProfiles();

    // 10. The internal profile names.
    for (const char16_t* name : kInternalProfileNames)
        WMInternalProfileNames->Add(name);

    // 11. VideoFilterNames, PIPSources and the layer list were made in step 7.

    // 12. The device enumerators, in this order.
    AudioCodecEnum = std::make_unique<TMWSysDevEnum>();
    VideoCodecEnum = std::make_unique<TMWSysDevEnum>();
    FilterEnum = std::make_unique<TMWSysDevEnum>();
    AudioInputEnum = std::make_unique<TMWSysDevEnum>();
    VideoInputEnum = std::make_unique<TMWSysDevEnum>();
    AudioRendererEnum = std::make_unique<TMWSysDevEnum>();
    TVTunerEnum = std::make_unique<TMWSysDevEnum>();
    CrossbarEnum = std::make_unique<TMWSysDevEnum>();

    // 13. The device, codec and filter lists.
    RefreshLists(true, true, true);

    // 14. The defaults.
    DefaultValues();

    // 15. The TV tables, then the device profiles.
    TVTunerGetTVFormats();
    TVTunerGetTVCountryCodes();
    LoadDeviceProfilesFromRES();

    // 16. GDI+; without it the areas that draw or save pictures find no token.
    SwallowingExceptions([&] {
        win::Gdiplus::GdiplusStartupInput input;
        input.GdiplusVersion = 1;
        input.DebugEventCallback = nullptr;
        input.SuppressBackgroundThread = win::FALSE;
        input.SuppressExternalCodecs = win::FALSE;
        win::ULONG_PTR token = 0;
        if (win::Gdiplus::GdiplusStartup(&token, &input, nullptr) == win::Gdiplus::Ok) GdiplusToken = token;
    });
}

void TMWPixhaul6::DefaultValues() {
    SwallowingExceptions([&] { Properties().ApplyDefaults(*this); });
    AudioOutputVolume = 700;
    AudioOutputBalance = 0;
    // Video_Renderer's default depends on the system: the table holds VR_VMR9,
    // kept only when the renderer probe finds the VMR-9 usable.
    SwallowingExceptions([&] {
        set_Video_Renderer(Filter_Supported_VMR9() ? TMWVideoRenderer::VR_VMR9
                                                   : TMWVideoRenderer::VR_VideoRenderer);
    });
}

// ---- Destruction ----------------------------------------------------------------------

TMWPixhaul6::~TMWPixhaul6() {
    // 1. End any run; then wait for the channel scan, which reads the
    // component, before anything it uses goes (Stop has asked it to end).
    // A handler destroying the component from inside the window procedure
    // makes the procedure return without touching it.
    Alive->store(false);
    SwallowingExceptions([&] { Stop(); });
    SwallowingExceptions([&] {
        if (!TuneChannelsThread) return;
        if (TuneChannelsHandlerDepth == 0) {
            TuneChannelsThread->WaitFor();
            return;
        }
        // Destroyed from inside OnTVTunerTuneChannels: the scan waits in
        // SendMessage for this very handler, so it cannot be waited for. It
        // is let go before its message returns: it ends at once, touching
        // nothing of the component, and frees itself (PixhaulMain6_TVTuner.h).
        TuneChannelsThread->Terminate();
        TuneChannelsThread->set_FreeOnTerminate(true);
        (void)TuneChannelsThread.release();
    });
    // Destroyed from inside OnDVDeviceEvent: the DV event thread waits in
    // SendMessage for this very handler, and ends by itself once it returns
    // (it holds nothing of the component).
    SwallowingExceptions([&] {
        if (DVEventDepth > 0)
            for (std::jthread& retired : RetiredDVThreads)
                if (retired.joinable()) retired.detach();
    });

    // 2. What the component owns, in this order.
    SwallowingExceptions([&] { DeinterlaceModes.reset(); });
    SwallowingExceptions([&] { VideoCaptureDeviceNames.reset(); });
    SwallowingExceptions([&] { AudioCaptureDeviceNames.reset(); });
    SwallowingExceptions([&] { AudioOutputDeviceNames.reset(); });
    SwallowingExceptions([&] { TVTunerDeviceNames.reset(); });
    SwallowingExceptions([&] { AudioCodecNames.reset(); });
    SwallowingExceptions([&] { VideoCodecNames.reset(); });
    SwallowingExceptions([&] { FilterNames.reset(); });
    SwallowingExceptions([&] { AudioCaptureFormats.reset(); });
    SwallowingExceptions([&] { AudioCaptureLines.reset(); });
    SwallowingExceptions([&] { TrustedFilters.reset(); });
    SwallowingExceptions([&] { ProblemFilters.reset(); });
    SwallowingExceptions([&] { CrossbarOutputs.reset(); });
    SwallowingExceptions([&] { CrossbarOutputPins.reset(); });
    SwallowingExceptions([&] { CrossbarInputs.reset(); });
    SwallowingExceptions([&] { CrossbarConnections.reset(); });
    SwallowingExceptions([&] { TVFormats.reset(); });
    SwallowingExceptions([&] { TVTunerModes.reset(); });
    SwallowingExceptions([&] { VideoFilterNames.reset(); });
    SwallowingExceptions([&] { PIPDeviceCrossbarInputs.reset(); });
    SwallowingExceptions([&] { FrameBitmap.reset(); });
    SwallowingExceptions([&] { VideoEffectList.clear(); });
    for (auto& list : SpecialFilters)
        SwallowingExceptions([&] { list.reset(); });
    SwallowingExceptions([&] { Renderer.reset(); });
    SwallowingExceptions([&] { MultiScreens.reset(); });
    SwallowingExceptions([&] { BackgroundBitmap.reset(); });
    SwallowingExceptions([&] { PIPSources.reset(); });
    SwallowingExceptions([&] { OSDLayers.reset(); });
    SwallowingExceptions([&] { CustomProfile.reset(); });
    SwallowingExceptions([&] { WMInternalProfileNames.reset(); });
    SwallowingExceptions([&] { WMInternalProfileTexts.reset(); });
    SwallowingExceptions([&] { WMV8Profiles.reset(); });
    SwallowingExceptions([&] { DeviceProfiles.reset(); });
    SwallowingExceptions([&] { AudioFrameCallback.reset(); });
    SwallowingExceptions([&] { GraphCallbacks.reset(); });
    SwallowingExceptions([&] { QuerySource.reset(); });
    SwallowingExceptions([&] { TuneChannelsThread.reset(); });
    SwallowingExceptions([&] { TVCountries.reset(); });
    SwallowingExceptions([&] { AudioCodecEnum.reset(); });
    SwallowingExceptions([&] { VideoCodecEnum.reset(); });
    SwallowingExceptions([&] { FilterEnum.reset(); });
    SwallowingExceptions([&] { AudioInputEnum.reset(); });
    SwallowingExceptions([&] { VideoInputEnum.reset(); });
    SwallowingExceptions([&] { AudioRendererEnum.reset(); });
    SwallowingExceptions([&] { TVTunerEnum.reset(); });
    SwallowingExceptions([&] { CrossbarEnum.reset(); });
    SwallowingExceptions([&] { AudioEffectsHost.reset(); });
    SwallowingExceptions([&] { PIPMixer.reset(); });

    // 3. GDI+.
    SwallowingExceptions([&] {
        if (GdiplusToken != 0) {
            win::Gdiplus::GdiplusShutdown(GdiplusToken);
            GdiplusToken = 0;
        }
    });

    // 4. COM, only when this component's CoInitialize counted; then the
    // previous-frame bitmap and the frame copy.
    SwallowingExceptions([&] {
        if (ComInitResult == win::S_OK || ComInitResult == win::S_FALSE) win::CoUninitialize();
        ComInitResult = win::E_FAIL;
    });
    SwallowingExceptions([&] { PreviousFrame.reset(); });
    SwallowingExceptions([&] {
        FrameBuffer.clear();
        FrameBuffer.shrink_to_fit();
        FrameBufferSize = 0;
    });

    // 5. The inherited destructor follows.
}

}  // namespace pixhaul
