// TMWPixhaul6: picture in picture. The list of sources (capture devices,
// screen regions, network cameras), the stage that puts the maker's mixer
// behind the main picture and every source on its own mixer input, and the
// live changes of the running layers.
//
// Entry n (from 1) of PIPSources is mixer layer n and mixer input n + 1 when
// the graph is built; each entry remembers its layer (MixerLayer), so the
// live changes reach the right layer after entries were deleted.
#include <algorithm>

#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Swallow.h"
#include "graph/PHClasses6_GraphUtils.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/DShow.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

namespace {

// These two modes place the layers in one row or one column after the main picture. They ignore an
// entry's Left and Top and take its size from its source, and the output size is known only after
// the last source is connected. In the other modes the entry's own rectangle holds.
bool AutomaticMode(TMWPIPMode Mode) {
    return Mode == TMWPIPMode::PM_Horizontal || Mode == TMWPIPMode::PM_Vertical;
}

// Strips only the space character, so tabs and line breaks stay, as do spaces inside the text. For
// two spaces, "ab" and one space, first is 2 and the last non-space is 3, so 2 units are kept. A
// text of spaces alone gives an empty one.
win::WideString Trimmed(const win::WideString& Text) {
    const std::size_t first = Text.find_first_not_of(u' ');
    if (first == win::WideString::npos) return {};
    return Text.substr(first, Text.find_last_not_of(u' ') - first + 1);
}

}  // namespace

// Position counts from 1, as mixer layers do. With three entries 1 to 3 are valid, and 0, the main
// picture's number, gives null like any position outside the list. ChangePIPLayer relies on that
// null to tell the main picture from an entry.
TMWPIP* TMWPixhaul6::PIPSourceAt(win::Integer Position) const {
    if (!PIPSources || Position < 1 || Position > PIPSources->Count()) return nullptr;
    return dynamic_cast<TMWPIP*>(PIPSources->Items(Position - 1));
}

// ---- The list -----------------------------------------------------------------------------------

void TMWPixhaul6::AppendPIPEntry(std::unique_ptr<TMWPIP> Entry, win::Integer Left, win::Integer Top,
                                 win::Integer Width, win::Integer Height) {
    // The adding methods call this last, with the entry already filled in. After release() the
    // pointer belongs to PIPSources and no longer to the caller.
    Entry->Left = Left;
    Entry->Top = Top;
    Entry->width = Width;
    Entry->height = Height;
    PIPSources->Add(Entry.release());
}

// Only describes the source: the device joins the graph later, when AddPIPDevices walks the list.
// The crossbar is queried here already, so that the entry's routing model is at hand before a run.
win::Boolean TMWPixhaul6::PIP_Sources_Add_VideoCaptureDevice(
    const win::WideString& Name, const win::WideString& Format, win::Boolean UseBestFormat,
    win::Double FrameRate, const win::WideString& Input, win::Integer Left, win::Integer Top,
    win::Integer Width, win::Integer Height) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        // Until AppendPIPEntry takes it, the entry belongs to this pointer. An exception while it
        // is being filled frees it and leaves the list as it was.
        auto entry = std::make_unique<TMWPIP>();
        entry->SourceType = TMWPIPSource::PIP_VideoCaptureDevice;
        entry->Video_Capture_Device_Name = Name;
        entry->Video_Capture_Device_Format = Format;
        entry->Video_Capture_Device_UseBestFormat = UseBestFormat;
        entry->Video_Capture_Device_FrameRate = FrameRate;
        entry->Video_Capture_Device_Input = Input;
        // A device without a crossbar leaves the model empty: the entry is
        // added all the same, and its build routes nothing.
        GetVideoCaptureDeviceCrossbar(Name, *entry->Video_Capture_Device_Crossbar,
                                      *entry->Video_Capture_Device_CrossbarOutputs,
                                      *entry->Video_Capture_Device_CrossbarInputs,
                                      *entry->Video_Capture_Device_CrossbarConnections);
        AppendPIPEntry(std::move(entry), Left, Top, Width, Height);
        return true;
    });
}

// Takes the camera settings the component's fields hold at this moment. To add several cameras,
// set the fields and call this once for each; the fields can then be changed for the next one. The
// URL is not checked until AddPIPIPCamera runs.
win::Boolean TMWPixhaul6::PIP_Sources_Add_IPCamera(win::Integer Left, win::Integer Top, win::Integer Width,
                                                   win::Integer Height) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        auto entry = std::make_unique<TMWPIP>();
        entry->SourceType = TMWPIPSource::PIP_IP_Camera;
        entry->IP_Camera_Audio_Capture = FIP_Camera_Audio_Capture;
        entry->IP_Camera_FFMPEG_Capture = FIP_Camera_FFMPEG_Capture;
        entry->IP_Camera_Height = FIP_Camera_Height;
        entry->IP_Camera_Login = FIP_Camera_Login;
        entry->IP_Camera_Password = FIP_Camera_Password;
        entry->IP_Camera_Type = FIP_Camera_Type;
        entry->IP_Camera_URL = FIP_Camera_URL;
        entry->IP_Camera_Width = FIP_Camera_Width;
        AppendPIPEntry(std::move(entry), Left, Top, Width, Height);
        return true;
    });
}

// Like the camera entry, a snapshot of the component's current screen capture fields. No display
// number is stored with it; AddPIPScreen uses display 0.
win::Boolean TMWPixhaul6::PIP_Sources_Add_ScreenSource(win::Integer Left, win::Integer Top,
                                                       win::Integer Width, win::Integer Height) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        auto entry = std::make_unique<TMWPIP>();
        entry->SourceType = TMWPIPSource::PIP_Screen;
        entry->Screen_Capture_Bottom = FScreen_Capture_Bottom;
        entry->Screen_Capture_FrameRate = FScreen_Capture_FrameRate;
        entry->Screen_Capture_FullScreen = FScreen_Capture_FullScreen;
        entry->Screen_Capture_Grab_Mouse_Cursor = FScreen_Capture_Grab_Mouse_Cursor;
        entry->Screen_Capture_Left = FScreen_Capture_Left;
        entry->Screen_Capture_Right = FScreen_Capture_Right;
        entry->Screen_Capture_Top = FScreen_Capture_Top;
        AppendPIPEntry(std::move(entry), Left, Top, Width, Height);
        return true;
    });
}

// Hides a layer by setting its transparency value to 0 and keeps its flips. The test for a layer
// above 0 matters: 0 marks an entry that is in no graph, but to the mixer it is the main picture,
// which would vanish instead.
void TMWPixhaul6::HidePIPLayer(const TMWPIP& Entry) {
    // The entry's source goes on feeding its input until the run stops; its
    // picture must not stay on the screen meanwhile.
    if (Entry.MixerLayer > 0 && PIPMixer && PIPMixer->IntfAvailable())
        PIPMixer->SetLayerSettings(Entry.MixerLayer, 0, Entry.FlipX, Entry.FlipY);
}

void TMWPixhaul6::PIP_Sources_Clear() {
    SwallowingExceptions([&] {
        // Hiding must come before the clearing, because the layer numbers are stored in the
        // entries. Once those are gone nothing could tell which layers still show a picture.
        for (win::Integer n = 1; n <= PIP_Sources_Count(); ++n)
            if (const TMWPIP* entry = PIPSourceAt(n)) HidePIPLayer(*entry);
        PIPSources->Clear();
    });
}

// Index counts from 0 here, while PIP_Sources_SetSourcePosition and its siblings count entries
// from 1. Later entries move down one position but keep their MixerLayer: after deleting index 0
// of three, the former second entry is at position 1 and still drives layer 2.
win::Boolean TMWPixhaul6::PIP_Sources_Delete(win::Integer Index) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        if (Index < 0 || Index >= PIP_Sources_Count()) return false;
        if (const TMWPIP* entry = PIPSourceAt(Index + 1)) HidePIPLayer(*entry);
        PIPSources->Delete(Index);
        return true;
    });
}

namespace {

// The mixer layer a live change of position Index reaches: 0 for the main
// picture, the entry's layer in the running graph, or -1 for none.
win::Integer LiveLayer(win::Integer Index, const TMWPIP* Entry) {
    // A MixerLayer of 0 becomes -1 and is not passed on, since a change meant for an entry outside
    // the running graph would otherwise hit the main picture.
    if (Index == 0) return 0;
    return Entry != nullptr && Entry->MixerLayer > 0 ? Entry->MixerLayer : -1;
}

}  // namespace

// Runs one of two callbacks. While the component is idle, Idle edits the stored entry, which the
// next build reads. Otherwise Live talks to the mixer and leaves the entry alone, so a live change
// lasts for this graph and the next build starts from the stored values again. Index 0, the main
// picture, has no entry and can therefore be changed only live.
win::Boolean TMWPixhaul6::ChangePIPLayer(win::Integer Index, const std::function<void(TMWPIP&)>& Idle,
                                         const std::function<void(win::Integer)>& Live) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        // Index equal to the count is valid, because entries count from 1.
        if (Index < 0 || Index > PIP_Sources_Count()) return false;
        TMWPIP* entry = PIPSourceAt(Index);
        if (FStatus == TMWStatus::Status_FREE) {
            if (entry == nullptr) return false;
            Idle(*entry);
            return true;
        }
        // The layer comes from the entry and not from Index, as the two differ once an earlier
        // entry has been deleted.
        const win::Integer layer = LiveLayer(Index, entry);
        if (layer < 0 || !PIPMixer || !PIPMixer->IntfAvailable()) return false;
        Live(layer);
        return true;
    });
}

// An idle change matters fully only in the modes with free placement. In the horizontal and
// vertical modes the build does not use Left and Top, and it replaces the width and height
// whenever the source tells its size.
win::Boolean TMWPixhaul6::PIP_Sources_SetSourcePosition(win::Integer Index, win::Integer Left,
                                                        win::Integer Top, win::Integer Width,
                                                        win::Integer Height) {
    return ChangePIPLayer(
        Index,
        [&](TMWPIP& entry) {
            entry.Left = Left;
            entry.Top = Top;
            entry.width = Width;
            entry.height = Height;
        },
        [&](win::Integer layer) { PIPMixer->SetLayerPosition(layer, Left, Top, Width, Height); });
}

// The value works as opacity: HidePIPLayer passes 0 to make a layer vanish, and AddPIPDevices
// gives the main picture 255.
win::Boolean TMWPixhaul6::PIP_Sources_SetSourceSettings(win::Integer Index, win::Integer Transparency,
                                                        win::Boolean FlipX, win::Boolean FlipY) {
    return ChangePIPLayer(
        Index,
        [&](TMWPIP& entry) {
            entry.Transparency = Transparency;
            entry.FlipX = FlipX;
            entry.FlipY = FlipY;
        },
        [&](win::Integer layer) { PIPMixer->SetLayerSettings(layer, Transparency, FlipX, FlipY); });
}

// Unlike the two methods above, this one does not look at the run state. It writes the entry and
// its screen source together, so the new position holds for the current capture as well as for the
// next build. Index counts from 1, and 0 gives false because the main picture has no entry.
win::Boolean TMWPixhaul6::PIP_Sources_ScreenSource_Update(win::Integer Index, win::Integer Left,
                                                          win::Integer Top, win::Boolean GrabMouseCursor) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        TMWPIP* entry = PIPSourceAt(Index);
        if (entry == nullptr) return false;
        entry->Screen_Capture_Left = Left;
        entry->Screen_Capture_Top = Top;
        entry->Screen_Capture_Grab_Mouse_Cursor = GrabMouseCursor;
        entry->ScreenSource->set_Left(Left);
        entry->ScreenSource->set_Top(Top);
        entry->ScreenSource->set_GrabMouseCursor(GrabMouseCursor);
        // Update follows the setters so that it works with the new values. The size it reports is
        // not needed here.
        win::Integer width = 0;
        win::Integer height = 0;
        entry->ScreenSource->Update(width, height);
        return true;
    });
}

// Undoes what a build left in the entries but keeps the entries themselves, so the same list can
// serve the next run. With MixerLayer back at 0, LiveLayer and HidePIPLayer treat an entry as
// being in no graph.
void TMWPixhaul6::ClearPIPSources() {
    if (!PIPSources) return;
    for (win::Integer n = 1; n <= PIPSources->Count(); ++n) {
        TMWPIP* entry = PIPSourceAt(n);
        if (entry == nullptr) continue;
        // The graph goes: no wrapper keeps a filter of it.
        entry->MixerLayer = 0;
        // Each wrapper has its own guard, so a failure in one does not keep the next ones from
        // letting go of their filters.
        SwallowingExceptions([&] { entry->CaptureSource->Clear(); });
        SwallowingExceptions([&] { entry->ScreenSource->Clear(); });
        SwallowingExceptions([&] { entry->NetworkSource->Clear(); });
        SwallowingExceptions([&] { entry->ColorConverter->Clear(); });
    }
}

// ---- Device queries ----------------------------------------------------------------------------

win::Boolean TMWPixhaul6::PIP_Sources_Device_GetCrossbar(const win::WideString& DeviceName) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        // These lists own their pins, which die when the call returns. That is why the names are
        // copied out as strings and no pin pointer is kept.
        win::TObjectList outputs(true);
        win::TObjectList inputs(true);
        win::TObjectList connections(true);
        win::TStringList outputNames;
        const win::Boolean found =
            GetVideoCaptureDeviceCrossbar(DeviceName, outputs, outputNames, inputs, connections);
        // The names run parallel to the outputs, so the index of a name is also the index of its
        // pin. A missing name gives -1, which must not reach Items.
        const win::Integer decoder = outputNames.IndexOf("Video Decoder");
        auto* output = decoder >= 0 ? dynamic_cast<TMWCrossBarOutputPin*>(outputs.Items(decoder)) : nullptr;
        if (output == nullptr) return found;
        PIPDeviceCrossbarInputs->Clear();
        for (win::Integer i = 0; i < output->Inputs->Count(); ++i)
            if (const TMWCrossBarInputPin* input = output->Input(i); input != nullptr && input->Routable)
                PIPDeviceCrossbarInputs->Add(win::WideToAnsi(input->PinName));
        return found;
    });
}

// Index counts from 0 into the names left by the last crossbar query. An index outside them gives
// an empty text.
win::WideString TMWPixhaul6::PIP_Sources_Device_GetCrossbar_GetItem(win::Integer Index) const {
    return win::GuardedOr(win::WideString(), [&]() -> win::WideString {
        if (Index < 0 || Index >= PIP_Sources_Device_GetCrossbar_GetCount()) return {};
        return win::AnsiToWide(PIPDeviceCrossbarInputs->Strings(Index));
    });
}

// Prefers a device that is already in the list and asks its capture source. Only when no entry has
// this name is the device opened by itself in a temporary graph. DeviceName must match the entry's
// name exactly.
win::Boolean TMWPixhaul6::PIP_Video_CaptureDevice_VideoAdjust_GetRanges(const win::WideString& DeviceName,
                                                                     TMWVideoCapAdjust Adjust, win::Integer& Min,
                                                                     win::Integer& Max, win::Integer& Step,
                                                                     win::Integer& Default, win::Boolean& Auto) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        // The scan does not stop at the first match: if the same device was added twice, the later
        // entry answers.
        TMWPIP* last = nullptr;
        for (win::Integer n = 1; n <= PIP_Sources_Count(); ++n)
            if (TMWPIP* entry = PIPSourceAt(n); entry && entry->Video_Capture_Device_Name == DeviceName)
                last = entry;
        if (last != nullptr) return last->CaptureSource->VideoAdjust_GetRanges(Adjust, Min, Max, Step, Default, Auto);
        // No entry: the device on its own, in a graph of its own.
        if (!VideoInputEnum) return false;
        const win::Integer index = VideoInputEnum->FilterIndexOfFriendlyName(DeviceName);
        // A negative index means that the name is not among the enumerated devices. The pointer
        // then stays null and the test below ends the call, as it does when the graph could not be
        // created.
        win::ComPtr<win::IBaseFilter> device = index >= 0 ? VideoInputEnum->GetBaseFilter(index) : nullptr;
        win::ComPtr<win::IGraphBuilder> graph;
        win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER, win::IID_IGraphBuilder,
                              graph.put_void());
        if (!device || !graph) return false;
        graph->AddFilter(device.get(), filter_wrapper::ThroughAnsi(DeviceName).c_str());
        win::ComPtr<win::IAMVideoProcAmp> amp;
        bool ok = false;
        if (win::SUCCEEDED(device->QueryInterface(win::IID_IAMVideoProcAmp, amp.put_void())) && amp) {
            win::LONG min = 0, max = 0, step = 0, def = 0, flags = 2;
            ok = amp->GetRange(static_cast<win::LONG>(win::Ord(Adjust)), &min, &max, &step, &def, &flags) ==
                 win::S_OK;
            Min = min;
            Max = max;
            Step = step;
            Default = def;
            Auto = flags != 0;
        }
        // The control interface is released first and the device is then taken out of the
        // temporary graph, before both local pointers go out of scope.
        amp.Reset();
        graph->RemoveFilter(device.get());
        return ok;
    });
}

// Asks each entry with this name in turn, so the last one determines the result and has the last
// word on Value and Auto. There is no temporary graph as for the ranges: without a matching entry
// the result is false and both outputs stay untouched.
win::Boolean TMWPixhaul6::PIP_Video_CaptureDevice_VideoAdjust_GetValue(const win::WideString& DeviceName,
                                                                    TMWVideoCapAdjust Adjust, win::Integer& Value,
                                                                    win::Boolean& Auto) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        bool result = false;
        for (win::Integer n = 1; n <= PIP_Sources_Count(); ++n)
            if (TMWPIP* entry = PIPSourceAt(n); entry && entry->Video_Capture_Device_Name == DeviceName)
                result = entry->CaptureSource->VideoAdjust_GetValue(Adjust, Value, Auto);
        return result;
    });
}

// The value goes to every entry with this name, not just the first, and the result is that of the
// last one. Without a match nothing is set and the result is false.
win::Boolean TMWPixhaul6::PIP_Video_CaptureDevice_VideoAdjust_SetValue(const win::WideString& DeviceName,
                                                                    TMWVideoCapAdjust Adjust, win::Integer Value,
                                                                    win::Boolean Manual) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        bool result = false;
        for (win::Integer n = 1; n <= PIP_Sources_Count(); ++n)
            if (TMWPIP* entry = PIPSourceAt(n); entry && entry->Video_Capture_Device_Name == DeviceName)
                result = entry->CaptureSource->VideoAdjust_SetValue(Adjust, Value, Manual);
        return result;
    });
}

// ---- The stage ---------------------------------------------------------------------------------

bool TMWPixhaul6::ConnectPIPLayer(TMWPIP& Entry, win::Integer Layer, win::ComPtr<win::IPin>& Pin,
                                  const win::SIZE* Size, const win::WideString& Failure) {
    // The last step shared by the three kinds of source: set up the layer, then join the source's
    // pin to the mixer. Size is given when the caller already knows the picture's size and is null
    // when the pin has to be asked.
    PIPMixer->SetLayerSettings(Layer, Entry.Transparency, Entry.FlipX, Entry.FlipY);
    if (AutomaticMode(FPIP_Mode)) {
        // The automatic modes place each picture at its own size; a pin
        // that tells none leaves the entry's.
        win::Integer w = 0;
        win::Integer h = 0;
        if (Size != nullptr) {
            // The size is stored in the entry because AddPIPDevices reads it back for the layout
            // after all sources are connected. No position can be set yet, as it depends on the
            // sizes of the sources before this one.
            Entry.width = Size->cx;
            Entry.height = Size->cy;
        } else if (Pin && GetPinVideoInfo(Pin.get(), w, h)) {
            Entry.width = w;
            Entry.height = h;
        }
    } else {
        PIPMixer->SetLayerPosition(Layer, Entry.Left, Entry.Top, Entry.width, Entry.height);
    }
    // Adding 1 skips the input that belongs to the main picture. The pin reference is dropped
    // whether or not the connection succeeds, so the caller must not use Pin afterwards.
    const win::HRESULT hr = PIPMixer->ConnectInX(FilterGraph.get(), Layer + 1, Pin.get());
    Pin.Reset();
    if (win::FAILED(hr)) {
        OnErrorS(Failure);
        return false;
    }
    return true;
}

// Builds the device's part of the graph and connects it as layer Layer. A failed Init or format
// step is reported but does not end the attempt; what decides is whether a video pin can be found.
// A false result makes AddPIPDevices give up the remaining sources too.
bool TMWPixhaul6::AddPIPCaptureDevice(TMWPIP& Entry, win::Integer Layer, win::ComPtr<win::IPin>& Pin) {
    // The source object lives in the entry and is reused from run to run, so every setting is
    // written again, including those that are merely switched off or emptied.
    TDSVideoCaptureSource& source = *Entry.CaptureSource;
    source.DeviceName = Entry.Video_Capture_Device_Name;
    source.DevEnum = VideoInputEnum.get();
    source.DeviceProfiles = DeviceProfiles.get();
    source.OnError = [this](win::WideString Text) { OnErrorS(Text); };
    source.Capture = false;
    source.DirectStreamDV = false;
    source.DirectStreamMPEG = false;
    source.OutputFileName.clear();
    source.DVResolution = FDV_Decoder_Video_Resolution;
    source.InternalMPEGEncoderName.clear();
    source.MPEGAudioDecoder = FMPEG_Audio_Decoder;
    source.MPEGVideoDecoder = FMPEG_Video_Decoder;
    source.FilterEnum = FilterEnum.get();
    if (!source.Init(FilterGraph.get(), CaptureGraphBuilder.get())) {
        OnErrorS(u"Unable to init PIP device.");
    } else if (!source.InitDevice(FilterGraph.get())) {
        OnErrorS(u"Unable to apply PIP device video format.");
    } else {
        source.ApplyVideoFormat(Entry.Video_Capture_Device_Format, Entry.Video_Capture_Device_UseBestFormat,
                                Entry.Video_Capture_Device_FrameRate);
    }
    if (source.Crossbar) {
        // The stored connections are emptied before being filled again, so routes from an earlier
        // run are not applied a second time. The guard keeps a routing failure from ending the
        // build: the device then goes on with the routes it has.
        SwallowingExceptions([&] {
            Entry.Video_Capture_Device_CrossbarConnections->Clear();
            Entry.Video_Capture_Device_CrossBar_Fill();
            for (win::Integer c = 0; c < Entry.Video_Capture_Device_CrossbarConnections->Count(); ++c) {
                auto* route = dynamic_cast<TMWCrossBarConnections*>(
                    Entry.Video_Capture_Device_CrossbarConnections->Items(c));
                if (route != nullptr) source.Crossbar->Route(route->OutputIndex, route->InputIndex);
            }
        });
    }
    // The search runs only if the steps above left no pin. If it finds none either, the source is
    // cleared at once so that its filters do not stay behind.
    if (!source.VideoPin) source.FindVideoOutputPin();
    if (!source.VideoPin) {
        OnErrorS(u"Unable to find PIP device video output pin.");
        source.Clear();
        return false;
    }
    // The format just applied gives the picture's size.
    const win::SIZE size{source.VideoWidth, source.VideoHeight};
    // Pin is a second reference. ConnectPIPLayer resets it, while the source keeps its own.
    Pin = source.VideoPin;
    return ConnectPIPLayer(
        Entry, Layer, Pin, &size,
        u"Unable to connect PIP filter to Video Capture Source: " + Entry.Video_Capture_Device_Name);
}

// Copies the entry's rectangle and options to its screen source, then connects it. All settings
// come before Init, and Update runs only when both the filter and its interface are there.
bool TMWPixhaul6::AddPIPScreen(TMWPIP& Entry, win::Integer Layer, win::ComPtr<win::IPin>& Pin) {
    TDSSrcScreen& screen = *Entry.ScreenSource;
    screen.set_Left(Entry.Screen_Capture_Left);
    screen.set_Top(Entry.Screen_Capture_Top);
    screen.set_Right(Entry.Screen_Capture_Right);
    screen.set_Bottom(Entry.Screen_Capture_Bottom);
    screen.set_FrameRate(Entry.Screen_Capture_FrameRate);
    screen.set_FullScreen(Entry.Screen_Capture_FullScreen);
    screen.set_GrabMouseCursor(Entry.Screen_Capture_Grab_Mouse_Cursor);
    screen.set_DisplayIndex(0);
    screen.OnError = [this](win::WideString Text) { OnErrorS(Text); };
    if (!screen.Init(FilterGraph.get())) {
        OnErrorS(u"Unable to init PIP screen source.");
    } else if (!screen.InitIntf()) {
        OnErrorS(u"Unable to get filter interface for PIP screen source.");
    } else {
        // The reported size is dropped. In the automatic modes ConnectPIPLayer asks the pin for it
        // instead, which is why no size is passed below.
        win::Integer w = 0;
        win::Integer h = 0;
        screen.Update(w, h);
    }
    screen.GetOutPin(1, Pin);
    return ConnectPIPLayer(Entry, Layer, Pin, nullptr,
                           u"Unable to connect PIP filter to Screen Capture Source");
}

// Starts the camera, puts a color space converter behind its video pin and connects the converter
// to the mixer. Each failure returns false, which ends the adding of further sources.
bool TMWPixhaul6::AddPIPIPCamera(TMWPIP& Entry, win::Integer Layer, win::ComPtr<win::IPin>& Pin) {
    // Trimming serves the test alone: a URL of spaces counts as missing, but any other is used as
    // it was entered.
    if (Trimmed(Entry.IP_Camera_URL).empty()) {
        OnErrorS(u"IP camera URL is incorrect");
        return false;
    }
    TDSNetworkSource& camera = *Entry.NetworkSource;
    if (!StartNetworkSource(camera, Entry.IP_Camera_Type, Entry.IP_Camera_URL, Entry.IP_Camera_FFMPEG_Capture,
                            Entry.IP_Camera_Login, Entry.IP_Camera_Password, Entry.IP_Camera_Width,
                            Entry.IP_Camera_Height))
        return false;
    if (!camera.GetFreePinByMediaType(win::PINDIR_OUTPUT, win::MEDIATYPE_Video, Pin)) {
        OnErrorS(u"Unable to get IP camera output video pin. Please_contact_support");
        return false;
    }
    if (Pin) {
        // A new converter for each build; the assignment destroys the one from the run before.
        Entry.ColorConverter = std::make_unique<TDSCatFilter>();
        Entry.ColorConverter->FriendlyName = u"Color Space Converter";
        Entry.ColorConverter->Name = u"Color Space Converter";
        Entry.ColorConverter->DevEnum = FilterEnum.get();
        Entry.ColorConverter->Init(FilterGraph.get());
        if (win::FAILED(Entry.ColorConverter->ConnectIn(FilterGraph.get(), Pin.get()))) {
            OnErrorS(
                u"Unable to connect IP camera output video pin to Color Space filter. Please contact "
                u"support");
            return false;
        }
        // From here Pin is the converter's output, so the mixer is fed by the converter and not by
        // the camera directly.
        Entry.ColorConverter->GetOutPin(1, Pin);
    }
    return ConnectPIPLayer(Entry, Layer, Pin, nullptr,
                           u"Unable to connect PIP filter to IP Camera: " + Entry.IP_Camera_URL);
}

// Takes the picture from CurrentVideoPin, mixes the sources over or beside it and leaves the
// mixer's output in CurrentVideoPin for the next stage. It needs VideoWidth and VideoHeight to
// hold the main picture's size on entry. With an empty list it changes nothing.
void TMWPixhaul6::AddPIPDevices() {
    SwallowingExceptions([&] {
        if (PIP_Sources_Count() == 0) return;
        ClearAndFreePIPMixer();
        PIPMixer = std::make_unique<TDSPIPSource>();
        if (!InitFilter(PIPMixer.get())) return;
        PIPMixer->InitIntf();
        // Layer 0 is the main picture: fully visible, unflipped, at the origin and in its own
        // size.
        PIPMixer->SetLayerSettings(0, 255, false, false);
        PIPMixer->SetLayerPosition(0, 0, 0, VideoWidth, VideoHeight);
        // With free placement the output is as large as the main picture, so it can be set now.
        // The automatic modes must wait until every source has told its size.
        const bool automatic = AutomaticMode(FPIP_Mode);
        if (!automatic)
            PIPMixer->SetOutputSettings(VideoWidth, VideoHeight, PIPBackgroundColor, PIPBackgroundImage,
                                        FVideo_FrameRate);
        // W and H grow from the main picture's size into that of the whole output, and also mark
        // where the next picture goes.
        win::Integer W = VideoWidth;
        win::Integer H = VideoHeight;
        if (win::FAILED(PIPMixer->ConnectIn(FilterGraph.get(), CurrentVideoPin.get()))) {
            OnErrorS(u"Unable to connect PIP filter to video output pin.");
            return;
        }
        // The main picture's pin is given up only after the mixer has taken it. If the connection
        // fails, CurrentVideoPin still holds the unmixed picture.
        CurrentVideoPin.Reset();
        // The mixer's inputs bound the layers; sources beyond them wait for
        // a run with fewer entries before them.
        const win::Integer count = std::min<win::Integer>(PIP_Sources_Count(), kMWVideoMixerInputs - 1);
        for (win::Integer n = 1; n <= count; ++n) {
            // There are two kinds of failure. A builder that returns false ends the stage. An
            // exception is swallowed before goOn is assigned, so it stays true and the next source
            // gets its turn.
            bool goOn = true;
            SwallowingExceptions([&] {
                TMWPIP* entry = PIPSourceAt(n);
                if (entry == nullptr) return;
                entry->MixerLayer = n;
                win::ComPtr<win::IPin> pin;
                switch (entry->SourceType) {
                    case TMWPIPSource::PIP_VideoCaptureDevice:
                        goOn = AddPIPCaptureDevice(*entry, n, pin);
                        break;
                    case TMWPIPSource::PIP_Screen:
                        goOn = AddPIPScreen(*entry, n, pin);
                        break;
                    case TMWPIPSource::PIP_IP_Camera:
                        goOn = AddPIPIPCamera(*entry, n, pin);
                        break;
                }
            });
            if (!goOn) return;
        }
        if (automatic) {
            // For a 640x480 main picture with sources of 320x240 and 200x600, the horizontal mode
            // puts them at x 640 and 960 and ends with W 1160 and H 600. The vertical mode puts
            // them at y 480 and 720 and ends with W 640 and H 1320.
            for (win::Integer n = 1; n <= count; ++n) {
                SwallowingExceptions([&] {
                    TMWPIP* entry = PIPSourceAt(n);
                    if (entry == nullptr) return;
                    if (FPIP_Mode == TMWPIPMode::PM_Horizontal) {
                        PIPMixer->SetLayerPosition(n, W, 0, entry->width, entry->height);
                        W += entry->width;
                        H = std::max(H, entry->height);
                    } else {
                        PIPMixer->SetLayerPosition(n, 0, H, entry->width, entry->height);
                        H += entry->height;
                        W = std::max(W, entry->width);
                    }
                });
            }
            PIPMixer->SetOutputSettings(W, H, PIPBackgroundColor, PIPBackgroundImage, FVideo_FrameRate);
            // Later users of these fields must see the enlarged picture. With free placement they
            // keep their values.
            VideoWidth = W;
            VideoHeight = H;
        }
        PIPMixer->GetOutPin(1, CurrentVideoPin);
    });
}

void TMWPixhaul6::ClearAndFreePIPMixer() {
    // Clearing and freeing are guarded apart, so the mixer is freed even if its Clear throws. The
    // pointer is null afterwards, which the live changes test before they use it.
    SwallowingExceptions([&] {
        if (PIPMixer) PIPMixer->Clear();
    });
    SwallowingExceptions([&] { PIPMixer.reset(); });
}

}  // namespace pixhaul
