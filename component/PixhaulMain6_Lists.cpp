// TMWPixhaul6: the device and codec lists (filled by RefreshLists in the
// shell), the idle device query that lists a device's formats and frame
// rates, and the device queries of a run.
#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_ListItems.h"
#include "component/PixhaulMain6_Swallow.h"
#include "graph/PHClasses6_GraphUtils.h"
#include "graph/PHClasses6_MediaTypes.h"
#include "graph/PHClasses6_Wrappers.h"
#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/dshow/DShow.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

using filter_wrapper::TrimBlanks;

namespace {

// The test is a case-sensitive search for the marker anywhere in the name, so an entry carrying it
// at the end or in the middle is dropped as well.
bool IsIgnored(const win::WideString& Name) { return Name.find(u"<ignore>") != win::WideString::npos; }

// The renderer names without the entries the enumerator marked "<ignore>".
void ListRenderers(const TMWWideStringList* All, TMWWideStringList& Listed) {
    // A missing list adds nothing to Listed, so the callers see a count of 0 instead of a failure.
    if (All == nullptr) return;
    // Dropping entries shifts the positions: from "A <ignore>", "B", "C" the result is "B", "C",
    // and B has index 0. An index into Listed therefore must not be used on All.
    for (win::Integer i = 0; i < All->GetCount(); ++i)
        if (!IsIgnored(All->Get(i))) Listed.Add(All->Get(i));
}

// The descriptions of every type of the first output pin that offers an
// audio-like major type.
void AppendAudioPinFormats(win::IBaseFilter* Filter, TMWWideStringList& Target) {
    // A pin counts as audio when it offers at least one of these major types. The MPEG types are
    // here because such a stream may carry sound together with the picture.
    static constexpr const win::GUID* kAudioLike[] = {&win::MEDIATYPE_Audio, &win::MEDIATYPE_AnalogAudio,
                                                       &win::MEDIATYPE_Midi, &win::MEDIATYPE_MPEG2_PES,
                                                       &win::MEDIATYPE_MPEG1SystemStream};
    win::ComPtr<win::IPin> pin;
    // Pins are numbered from 1, and GetPin ends the loop by returning false when there is no pin
    // with that number.
    for (win::Integer n = 1; GetPin(Filter, win::PINDIR_OUTPUT, n, pin); ++n) {
        bool audio = false;
        for (const win::GUID* major : kAudioLike) audio = audio || PinHaveThisType(pin.get(), *major);
        if (!audio) continue;
        win::ComPtr<win::IEnumMediaTypes> types;
        // The search ends here even though later pins may qualify: the first audio-like pin alone
        // decides what is listed.
        if (win::FAILED(pin->EnumMediaTypes(types.put())) || !types) return;
        win::AM_MEDIA_TYPE* type = nullptr;
        // Asking for one type at a time makes S_OK mean that exactly one was delivered; S_FALSE at
        // the end of the enumeration stops the loop.
        while (types->Next(1, &type, nullptr) == win::S_OK && type != nullptr) {
            Target.Add(GetMediaTypeDescription(type));
            // The enumerator allocates the type and its format block for the caller, so both must
            // be freed on each round, after the description has been taken from them.
            win::DeleteMediaType(type);
            // Cleared so that the null test in the loop condition can't see the pointer that was
            // just freed.
            type = nullptr;
        }
        // Only one pin is listed. Going on to the next audio pin would mix its formats into the
        // same list with nothing to tell them apart.
        return;
    }
}

// Lists the names of the input pins in pin order, starting with pin 1. A pin that can't be queried
// is left out, so a position in the list may be lower than the pin's number less one.
void AppendInputPinNames(win::IBaseFilter* Filter, TMWWideStringList& Target) {
    win::ComPtr<win::IPin> pin;
    for (win::Integer n = 1; GetPin(Filter, win::PINDIR_INPUT, n, pin); ++n) {
        win::PIN_INFO info;
        if (win::FAILED(pin->QueryPinInfo(&info))) continue;
        // QueryPinInfo returns the owning filter with a reference added for the caller. Without
        // this release the filter would stay alive after its graph is gone.
        if (info.pFilter != nullptr) info.pFilter->Release();
        Target.Add(win::WideString(info.achName));
    }
}

}  // namespace

// ---- Lists ------------------------------------------------------------------------------------------

win::Integer TMWPixhaul6::Video_CaptureDevices_GetCount() { return CountOf(VideoCaptureDeviceNames.get()); }
win::WideString TMWPixhaul6::Video_CaptureDevices_GetItem(win::Integer Index) {
    return ItemOf(VideoCaptureDeviceNames.get(), Index);
}
win::Integer TMWPixhaul6::Audio_CaptureDevices_GetCount() { return CountOf(AudioCaptureDeviceNames.get()); }
win::WideString TMWPixhaul6::Audio_CaptureDevices_GetItem(win::Integer Index) {
    return ItemOf(AudioCaptureDeviceNames.get(), Index);
}
// Counts a list filtered afresh on each call, so the count agrees with the indexes
// Audio_OutputDevices_GetItem accepts as long as the names don't change in between.
win::Integer TMWPixhaul6::Audio_OutputDevices_GetCount() {
    return win::GuardedOr(win::Integer{0}, [&] {
        TMWWideStringList listed;
        ListRenderers(AudioOutputDeviceNames.get(), listed);
        return listed.GetCount();
    });
}
// Index refers to the filtered list, not to AudioOutputDeviceNames. The same filter as in the
// count is run again, and ItemOf then checks the index against the filtered length.
win::WideString TMWPixhaul6::Audio_OutputDevices_GetItem(win::Integer Index) {
    return win::GuardedOr(win::WideString{}, [&] {
        TMWWideStringList listed;
        ListRenderers(AudioOutputDeviceNames.get(), listed);
        return ItemOf(&listed, Index);
    });
}
win::Integer TMWPixhaul6::Audio_Codecs_GetCount() { return CountOf(AudioCodecNames.get()); }
win::WideString TMWPixhaul6::Audio_Codecs_GetItem(win::Integer Index) { return ItemOf(AudioCodecNames.get(), Index); }
win::Integer TMWPixhaul6::Video_Codecs_GetCount() { return CountOf(VideoCodecNames.get()); }
// Guarded like the other lists: a bad index gives the empty text.
win::WideString TMWPixhaul6::Video_Codecs_GetItem(win::Integer Index) { return ItemOf(VideoCodecNames.get(), Index); }
win::Integer TMWPixhaul6::Audio_CaptureDevice_Formats_GetCount() { return CountOf(AudioCaptureFormats.get()); }
win::WideString TMWPixhaul6::Audio_CaptureDevice_Formats_GetItem(win::Integer Index) {
    return ItemOf(AudioCaptureFormats.get(), Index);
}
win::Integer TMWPixhaul6::Audio_CaptureDevice_Lines_GetCount() { return CountOf(AudioCaptureLines.get()); }
win::WideString TMWPixhaul6::Audio_CaptureDevice_Lines_GetItem(win::Integer Index) {
    return ItemOf(AudioCaptureLines.get(), Index);
}
// Reads what the last idle query left in QuerySource and starts no query itself, so
// Video_CaptureDevice_Formats_Fill has to be called first.
win::Integer TMWPixhaul6::Video_CaptureDevice_Formats_GetCount() {
    return QuerySource ? CountOf(&QuerySource->FormatNames) : 0;
}
win::WideString TMWPixhaul6::Video_CaptureDevice_Formats_GetItem(win::Integer Index) {
    return QuerySource ? ItemOf(&QuerySource->FormatNames, Index) : win::WideString{};
}
// As with the formats, the rates come from the last idle query, so a fill call has to precede this
// one.
win::Integer TMWPixhaul6::Video_CaptureDevice_FrameRates_GetCount() {
    return QuerySource ? CountOf(&QuerySource->FrameRates) : 0;
}
win::WideString TMWPixhaul6::Video_CaptureDevice_FrameRates_GetItem(win::Integer Index) {
    return QuerySource ? ItemOf(&QuerySource->FrameRates, Index) : win::WideString{};
}

// ---- The idle device query ------------------------------------------------------------------------

void TMWPixhaul6::FillVidCap(TDSVideoCaptureSource& Source, bool WithMpegDecoders) {
    // The enumerators and the profiles are passed as plain pointers that the component keeps
    // owning, and OnError captures this. A source filled here must therefore not be used after the
    // component is destroyed.
    Source.DevEnum = VideoInputEnum.get();
    Source.DeviceProfiles = DeviceProfiles.get();
    Source.OnError = [this](win::WideString Text) { OnErrorS(Text); };
    // IdleDeviceQuery relies on this assignment twice: to see on a later call that the device
    // hasn't changed, and to compare the name again once Init has run.
    Source.DeviceName = FVideo_CaptureDevice;
    Source.Capture = FMode == TMWMode::Mode_Video_Capture;
    Source.DirectStreamDV = FOutput_Format == TMWOutputFormat::Format_DirectStream_DV;
    Source.DirectStreamMPEG = FOutput_Format == TMWOutputFormat::Format_DirectStream_MPEG;
    Source.OutputFileName = FOutput_Filename;
    Source.DVResolution = FDV_Decoder_Video_Resolution;
    Source.InternalMPEGEncoderName = FVideo_CaptureDevice_InternalMPEGEncoder_Name;
    // Without the flag the two decoder names of the source stay as they were; they are not
    // emptied.
    if (WithMpegDecoders) {
        Source.MPEGAudioDecoder = FMPEG_Audio_Decoder;
        Source.MPEGVideoDecoder = FMPEG_Video_Decoder;
    }
    Source.FilterEnum = FilterEnum.get();
}

// Builds a graph around the chosen capture device so that QuerySource can list its formats, frame
// rates and audio formats. Returns true when QuerySource describes the current device, whether
// freshly built or kept from an earlier call, and false on an exception.
bool TMWPixhaul6::IdleDeviceQuery() {
    return win::GuardedOr(false, [&] {
        // The query works in the component's own FilterGraph and CaptureGraphBuilder, which are
        // replaced below. It is therefore refused unless the status is free, as it would otherwise
        // take the graph away from whoever is using it.
        if (!QuerySource || TrimBlanks(FVideo_CaptureDevice).empty() || Status() != TMWStatus::Status_FREE)
            return false;
        // The same device keeps its graph: the query is built once.
        if (QuerySource->CaptureFilter && QuerySource->DeviceName == FVideo_CaptureDevice && FilterGraph)
            return true;
        // The source is cleared while the old graph still exists, and only then are the builder
        // and the graph let go.
        QuerySource->Clear();
        CaptureGraphBuilder = nullptr;
        FilterGraph = nullptr;
        win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER, win::IID_IFilterGraph2,
                              FilterGraph.put_void());
        win::CoCreateInstance(win::CLSID_CaptureGraphBuilder2, nullptr, win::CLSCTX_INPROC_SERVER,
                              win::IID_ICaptureGraphBuilder2, CaptureGraphBuilder.put_void());
        // The results of both creations are judged by the pointers: a failed CoCreateInstance
        // leaves its pointer null, and nothing below can work without both objects.
        if (!FilterGraph || !CaptureGraphBuilder) return false;
        // The builder has to know its graph before Init uses the two together.
        CaptureGraphBuilder->SetFiltergraph(FilterGraph.get());
        // The settings must be in place before Init, which is given nothing but the graph and the
        // builder.
        FillVidCap(*QuerySource);
        QuerySource->IsQuerySource = true;
        QuerySource->Init(FilterGraph.get(), CaptureGraphBuilder.get());
        // Success means that the source still carries the requested name after Init; a source that
        // ended up with another name counts as a failed query.
        return QuerySource->DeviceName == FVideo_CaptureDevice;
    });
}

// Fills nothing directly: the query leaves the formats in QuerySource, where the getters read
// them. The result is dropped, so a failure shows only in what the getters return.
void TMWPixhaul6::Video_CaptureDevice_Formats_Fill() { IdleDeviceQuery(); }

// The same query as for the formats. Called right after Video_CaptureDevice_Formats_Fill for the
// same device, it normally finds the graph already built and returns at once.
void TMWPixhaul6::Video_CaptureDevice_FrameRates_Fill() { IdleDeviceQuery(); }

// Runs Body on the filter of a listed device, placed in a temporary graph of its own so that the
// component's FilterGraph is left alone. Body is not called when the name is blank, the device
// isn't listed or its filter can't be made. Callers learn of this only because their own result
// keeps its starting value.
void TMWPixhaul6::WithNamedDevice(TMWSysDevEnum* Enum, const win::WideString& Name,
                                  const std::function<void(win::IBaseFilter*)>& Body) {
    // Blanks are trimmed for this test only; the lookup below uses the name exactly as given.
    if (Enum == nullptr || TrimBlanks(Name).empty()) return;
    win::ComPtr<win::IFilterGraph2> graph;
    win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER, win::IID_IFilterGraph2,
                          graph.put_void());
    const win::Integer index = Enum->FilterIndexOfFriendlyName(Name);
    // A negative index means that no filter has this friendly name.
    if (!graph || index < 0) return;
    const win::ComPtr<win::IBaseFilter> filter = Enum->GetBaseFilter(index);
    if (!filter) return;
    graph->AddFilter(filter.get(), Enum->GetFilter(index).FriendlyName.c_str());
    Body(filter.get());
    // Skipped when Body throws; the graph and the filter are then released by their smart pointers
    // as the exception passes through.
    graph->RemoveFilter(filter.get());
}

void TMWPixhaul6::Audio_CaptureDevice_Formats_Fill() {
    SwallowingExceptions([&] {
        if (!AudioCaptureFormats) return;
        // Emptied before the checks below, so that an early return leaves an empty list and not
        // the formats of the previous device.
        AudioCaptureFormats->Clear();
        // When the video device supplies the sound, its formats come from the idle video query and
        // FAudio_CaptureDevice is not looked at.
        if (FVideo_CaptureDevice_IsAudioSource) {
            if (IdleDeviceQuery()) AudioCaptureFormats->AddStrings(QuerySource->AudioFormats);
            return;
        }
        if (TrimBlanks(FAudio_CaptureDevice).empty()) return;
        // The inner handler reports the failure through OnErrorS; the outer guard also covers
        // OnErrorS itself, should it throw. A device that isn't listed raises nothing, so it gives
        // an empty list without an error text.
        try {
            WithNamedDevice(AudioInputEnum.get(), FAudio_CaptureDevice,
                            [&](win::IBaseFilter* Filter) { AppendAudioPinFormats(Filter, *AudioCaptureFormats); });
        } catch (...) {
            OnErrorS(u"Unable to fill audio formats.");
        }
    });
}

void TMWPixhaul6::Audio_CaptureDevice_Lines_Fill() {
    SwallowingExceptions([&] {
        if (!AudioCaptureLines) return;
        AudioCaptureLines->Clear();
        // The lines are the input pins of a separate audio device, so there are none to list when
        // the video device is the audio source.
        if (TrimBlanks(FAudio_CaptureDevice).empty() || FVideo_CaptureDevice_IsAudioSource) return;
        try {
            WithNamedDevice(AudioInputEnum.get(), FAudio_CaptureDevice,
                            [&](win::IBaseFilter* Filter) { AppendInputPinNames(Filter, *AudioCaptureLines); });
        } catch (...) {
            OnErrorS(u"Unable to fill audio lines.");
        }
    });
}

// ---- Device queries ---------------------------------------------------------------------------------

win::WideString TMWPixhaul6::Video_CaptureDevice_GetDeviceID(win::Integer Index) {
    return win::GuardedOr(win::WideString{}, [&]() -> win::WideString {
        // Index counts the filters of VideoInputEnum and is checked against that count, not
        // against VideoCaptureDeviceNames.
        if (!VideoInputEnum || Index < 0 || Index >= VideoInputEnum->GetCountFilters()) return {};
        return VideoInputEnum->GetFilter(Index).DevicePath;
    });
}

win::Boolean TMWPixhaul6::Video_CaptureDevice_SignalPresent() {
    // Without a capture source the answer is false, which can't be told apart from a device that
    // has no signal.
    return win::GuardedOr(false, [&] { return CaptureSource != nullptr && CaptureSource->SignalPresent(); });
}

win::Boolean TMWPixhaul6::Video_CaptureDevice_VideoAdjust_GetRanges(TMWVideoCapAdjust Adjust, win::Integer& Min,
                                                                     win::Integer& Max, win::Integer& Step,
                                                                     win::Integer& Default, win::Boolean& Auto) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        // An existing capture source answers for itself. The path below serves the time before a
        // run, when the ranges can still be read from the selected device by name.
        if (CaptureSource) return CaptureSource->VideoAdjust_GetRanges(Adjust, Min, Max, Step, Default, Auto);
        if (!VideoInputEnum) return false;
        const win::Integer index = VideoInputEnum->FilterIndexOfFriendlyName(FVideo_CaptureDevice);
        if (index < 0) return false;
        // A source of its own around the device's filter reads the range.
        TDSVideoCaptureSource probe;
        win::ComPtr<win::IBaseFilter> filter = VideoInputEnum->GetBaseFilter(index);
        if (!filter) return false;
        // Only this interface is set in the probe, as the range query is all it is used for. The
        // probe and its filter are gone when the function returns.
        filter->QueryInterface(win::IID_IAMVideoProcAmp, probe.VideoProcAmp.put_void());
        return probe.VideoAdjust_GetRanges(Adjust, Min, Max, Step, Default, Auto);
    });
}

win::Boolean TMWPixhaul6::Video_CaptureDevice_VideoAdjust_GetValue(TMWVideoCapAdjust Adjust, win::Integer& Value,
                                                                    win::Boolean& Auto) {
    return win::GuardedOr(false, [&] {
        // Unlike the ranges, the current value is read from the capture source alone: without one
        // the result is false and Value and Auto are left untouched.
        return CaptureSource != nullptr && CaptureSource->VideoAdjust_GetValue(Adjust, Value, Auto);
    });
}

win::Boolean TMWPixhaul6::Video_CaptureDevice_VideoAdjust_SetValue(TMWVideoCapAdjust Adjust, win::Integer Value,
                                                                    win::Boolean Auto) {
    // The source asks whether the value is set by hand: the opposite of
    // Auto, so a value read with GetValue writes back in the same mode.
    return win::GuardedOr(false, [&] {
        return CaptureSource != nullptr && CaptureSource->VideoAdjust_SetValue(Adjust, Value, !Auto);
    });
}

win::Boolean TMWPixhaul6::HasListedFilterPage(TMWSysDevEnum* Enum, const win::WideString& Name,
                                              TMWPropertyPage Page) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        bool has = false;
        // The flag stays false when the device isn't found, because the body then never runs. Not
        // found and no such page give the same answer.
        WithNamedDevice(Enum, Name,
                        [&](win::IBaseFilter* Filter) { has = HaveFilterPropertyPage(Filter, Page); });
        return has;
    });
}

void TMWPixhaul6::ShowListedFilterPage(TMWSysDevEnum* Enum, const win::WideString& Name,
                                       TMWPropertyPage Page) {
    SwallowingExceptions([&] {
        // The page is shown from inside the body, while the filter is still in its temporary
        // graph; the filter is removed only after the call returns.
        WithNamedDevice(Enum, Name,
                        [&](win::IBaseFilter* Filter) { ShowFilterPropertyPage(nullptr, Filter, Page); });
    });
}

TMWDeviceType TMWPixhaul6::Video_CaptureDevice_Detect_Type() {
    return win::GuardedOr(TMWDeviceType::DT_Unknown, [&] {
        // This starting value is also the answer for a blank or unlisted device, for which the
        // body is not called.
        TMWDeviceType type = TMWDeviceType::DT_Unknown;
        WithNamedDevice(VideoInputEnum.get(), FVideo_CaptureDevice, [&](win::IBaseFilter* Filter) {
            type = DetectVideoCaptureDeviceType(Filter, FVideo_CaptureDevice);
        });
        return type;
    });
}

win::Boolean TMWPixhaul6::Video_CaptureDevice_HasInternalAudioOutput() {
    // Wider than the list in AppendAudioPinFormats by the interleaved type, in which DV devices
    // deliver sound and picture together. A device can therefore report internal audio here and
    // still have no formats that function would list.
    static constexpr const win::GUID* kAudioLike[] = {&win::MEDIATYPE_Audio,       &win::MEDIATYPE_AnalogAudio,
                                                       &win::MEDIATYPE_Midi,        &win::MEDIATYPE_Interleaved,
                                                       &win::MEDIATYPE_MPEG2_PES, &win::MEDIATYPE_MPEG1SystemStream};
    return win::GuardedOr(false, [&] {
        bool found = false;
        WithNamedDevice(VideoInputEnum.get(), FVideo_CaptureDevice, [&](win::IBaseFilter* Filter) {
            win::ComPtr<win::IPin> pin;
            // Both loops stop testing at the first match, since one audio-like pin is enough.
            for (win::Integer n = 1; !found && GetPin(Filter, win::PINDIR_OUTPUT, n, pin); ++n)
                for (const win::GUID* major : kAudioLike) found = found || PinHaveThisType(pin.get(), *major);
        });
        return found;
    });
}

win::Boolean TMWPixhaul6::Video_CaptureDevice_SettingsDialog_Exists() {
    return HasListedFilterPage(VideoInputEnum.get(), FVideo_CaptureDevice, TMWPropertyPage::ppDefault);
}
void TMWPixhaul6::Video_CaptureDevice_SettingsDialog_Show() {
    ShowListedFilterPage(VideoInputEnum.get(), FVideo_CaptureDevice, TMWPropertyPage::ppDefault);
}
win::Boolean TMWPixhaul6::Audio_CaptureDevice_SettingsDialog_Exists() {
    return HasListedFilterPage(AudioInputEnum.get(), FAudio_CaptureDevice, TMWPropertyPage::ppDefault);
}
void TMWPixhaul6::Audio_CaptureDevice_SettingsDialog_Show() {
    ShowListedFilterPage(AudioInputEnum.get(), FAudio_CaptureDevice, TMWPropertyPage::ppDefault);
}
win::Boolean TMWPixhaul6::Audio_Codec_Has_Dialog(const win::WideString& Name, TMWPropertyPage Page) {
    return HasListedFilterPage(AudioCodecEnum.get(), Name, Page);
}
void TMWPixhaul6::Audio_Codec_Show_Dialog(const win::WideString& Name, TMWPropertyPage Page) {
    ShowListedFilterPage(AudioCodecEnum.get(), Name, Page);
}
win::Boolean TMWPixhaul6::Video_Codec_Has_Dialog(const win::WideString& Name, TMWPropertyPage Page) {
    return HasListedFilterPage(VideoCodecEnum.get(), Name, Page);
}
void TMWPixhaul6::Video_Codec_Show_Dialog(const win::WideString& Name, TMWPropertyPage Page) {
    ShowListedFilterPage(VideoCodecEnum.get(), Name, Page);
}
void TMWPixhaul6::Video_CaptureDevice_InternalMPEGEncoder_ShowDialog() {
    SwallowingExceptions([&] {
        // No list of encoders is kept in the component for this, so the category is enumerated for
        // the one call. The enumerator must outlive the dialog call, which gets only its address.
        TMWSysDevEnum encoders(win::KSCATEGORY_ENCODER);
        ShowListedFilterPage(&encoders, FVideo_CaptureDevice_InternalMPEGEncoder_Name,
                             TMWPropertyPage::ppDefault);
    });
}

win::Boolean TMWPixhaul6::Audio_CaptureDevice_SetVolume(win::Integer Level, win::Boolean Auto) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        // Having no mixer is not treated as an error: the call does nothing and reports success.
        if (!AudioInputMixer) return true;
        // -1 asks the line for automatic gain.
        const double level = Auto ? -1.0 : static_cast<double>(Level) / 100.0;
        if (win::FAILED(AudioInputMixer->put_MixLevel(level))) {
            OnErrorS(u"Unable to set audio capture device Volume.");
            return false;
        }
        return true;
    });
}

win::Integer TMWPixhaul6::Audio_OutputDevice_GetVolume() {
    // 0 is returned when there is no audio output, so it doesn't prove that the output itself
    // reported 0.
    return win::GuardedOr(win::Integer{0}, [&] { return AudioOutput ? AudioOutput->GetVolume() : 0; });
}
void TMWPixhaul6::Audio_OutputDevice_SetVolume(win::Integer Value) {
    SwallowingExceptions([&] {
        if (AudioOutput) AudioOutput->SetVolume(Value);
    });
}
win::Integer TMWPixhaul6::Audio_OutputDevice_GetBalance() {
    return win::GuardedOr(win::Integer{0}, [&] { return AudioOutput ? AudioOutput->GetBalance() : 0; });
}
void TMWPixhaul6::Audio_OutputDevice_SetBalance(win::Integer Value) {
    SwallowingExceptions([&] {
        if (AudioOutput) AudioOutput->SetBalance(Value);
    });
}

void TMWPixhaul6::Video_CaptureDevice_Get_DroppedFramesCountFromDevice(win::Integer& Dropped,
                                                                       win::Integer& NotDropped) {
    SwallowingExceptions([&] {
        if (!CaptureSource || !CaptureSource->DroppedFrames) return;
        // Through locals: a failing query leaves the caller's value as it was.
        win::LONG count = 0;
        // The two counters are queried independently: if one fails, the other is still delivered.
        if (win::SUCCEEDED(CaptureSource->DroppedFrames->GetNumDropped(&count))) Dropped = count;
        // Reset so that the second query doesn't start out with the dropped count in its variable.
        count = 0;
        if (win::SUCCEEDED(CaptureSource->DroppedFrames->GetNumNotDropped(&count))) NotDropped = count;
    });
}

}  // namespace pixhaul
