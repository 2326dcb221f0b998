// The Windows Media area of the component: the embedded profiles and the
// version-8 system profiles, the profile lists, the WMV and WMA output
// stages and network streaming, and their published properties.
#include <algorithm>

#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Resources.h"
#include "component/PixhaulMain6_Swallow.h"
#include "graph/PHClasses6_WMProfiles.h"
#include "graph/PHClasses6_WMWriter.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/com/Guard.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/WinEnv.h"
#include "platform/wmf/WMProfile.h"

namespace pixhaul {

namespace {

// Resource numbers run from 1 to this count, so LoadWMProfilesFromRES reads WMV_PROFILE_1 to
// WMV_PROFILE_17. An embedded profile with a higher number is not read until this constant is
// raised.
constexpr int kInternalProfileCount = 17;

// The lines of a text (CR, LF or CR LF end a line; a last line without an
// end counts).
std::vector<win::WideString> Lines(const win::WideString& text) {
    // Blank lines are kept as empty entries, which matters to LoadWMSystemProfiles because it
    // pairs two texts by line position. For "a\r\nb", the CR at index 1 stores "a", the LF is
    // skipped, start becomes 3 and the tail "b" is added after the loop.
    std::vector<win::WideString> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n') continue;
        lines.push_back(text.substr(start, i - start));
        // Stepping over the LF of a CR LF pair keeps the pair from counting as two line ends,
        // which would insert an empty line after every real one.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // Text that ends with a line end has start equal to its size here, so "a\n" gives one line and
    // not a second empty one.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// With a Count of 0 no index passes. The list getters rely on this, because their counts are 0
// when the list does not exist and a null list is then never indexed.
bool InRange(win::Integer Index, win::Integer Count) { return Index >= 0 && Index < Count; }

}  // namespace

// ---- Embedded data ------------------------------------------------------------------------------

void TMWPixhaul6::LoadWMProfilesFromRES() {
    // Two nested guards are at work: the outer one covers the whole load, the inner one a single
    // resource, so that one unreadable profile does not end the loop.
    SwallowingExceptions([&] {
        if (!WMInternalProfileTexts) return;
        for (int n = 1; n <= kInternalProfileCount; ++n) {
            // Declared outside the inner guard so that it is still there, and empty, when the read
            // throws.
            win::WideString text;
            SwallowingExceptions([&] {
                const std::string name = "WMV_PROFILE_" + std::to_string(n);
                text = ReadRESString(u"PRX", win::WideString(name.begin(), name.end()));
            });
            // Added even when the read failed. The entry of profile n therefore stays at position
            // n - 1: if profile 3 cannot be read, position 2 holds an empty text and profile 4 is
            // still at position 3.
            WMInternalProfileTexts->Add(text);
        }
    });
}

void TMWPixhaul6::LoadWMSystemProfiles() {
    // The names, the descriptions and the platform's profile ids are three separate sources that
    // are joined purely by position, so their order must agree.
    SwallowingExceptions([&] {
        if (!WMV8Profiles) return;
        const auto names = Lines(ReadRESString(u"TXT", u"WMV8_NAMES"));
        const auto descs = Lines(ReadRESString(u"TXT", u"WMV8_DESCS"));
        // With different line counts the pairing cannot be relied on, so no profile is added at
        // all, rather than names with the wrong descriptions.
        if (names.size() != descs.size()) return;
        const auto ids = win::WMSystemProfiles();
        for (size_t i = 0; i < names.size(); ++i) {
            auto* profile = new TDSWMV8Profile;
            profile->Name = names[i];
            profile->Description = descs[i];
            // There may be fewer ids than names. The entries past the end of ids are still listed
            // with name and description, and their ProfileID keeps the value a new TDSWMV8Profile
            // starts with.
            if (i < ids.size()) profile->ProfileID = ids[i].id;
            // The list takes the raw pointer, and nothing else in this method keeps or deletes it.
            WMV8Profiles->Add(profile);
        }
    });
}

// ---- Profile lists ------------------------------------------------------------------------------

win::Integer TMWPixhaul6::WMV_Internal_Profiles_GetCount() {
    // A list that was not created reads as an empty one, which also makes the range check in the
    // item getter refuse every index.
    return WMInternalProfileNames ? WMInternalProfileNames->GetCount() : 0;
}

win::WideString TMWPixhaul6::WMV_Internal_Profiles_GetItem(win::Integer Index) {
    // An index outside the list gives an empty text and raises no error.
    if (!InRange(Index, WMV_Internal_Profiles_GetCount())) return {};
    return WMInternalProfileNames->Get(Index);
}

// The name and description getters both check their index against this count, so they share its
// handling of a missing list.
win::Integer TMWPixhaul6::WMV_V8_Profiles_GetCount() { return WMV8Profiles ? WMV8Profiles->Count() : 0; }

win::WideString TMWPixhaul6::WMV_V8_Profiles_GetName(win::Integer Index) {
    if (!InRange(Index, WMV_V8_Profiles_GetCount())) return {};
    // The list hands out untyped items. The cast holds because LoadWMSystemProfiles adds nothing
    // but TDSWMV8Profile objects.
    return static_cast<TDSWMV8Profile*>(WMV8Profiles->Items(Index))->Name;
}

win::WideString TMWPixhaul6::WMV_V8_Profiles_GetDescription(win::Integer Index) {
    // The same index as for the name getter applies, since both texts are stored in one profile
    // object.
    if (!InRange(Index, WMV_V8_Profiles_GetCount())) return {};
    return static_cast<TDSWMV8Profile*>(WMV8Profiles->Items(Index))->Description;
}

namespace {

// Audio and video formats are different classes kept in the same kind of untyped list, so the
// caller has to name the class that the list really holds. A wrong Format would compile and read
// Mode from the wrong place.
template <class Format>
win::Integer FormatsInMode(const win::TObjectList& formats, TMWWMVStreamMode mode) {
    win::Integer n = 0;
    for (win::Integer f = 0; f < formats.Count(); ++f)
        if (static_cast<Format*>(formats.Items(f))->Mode == mode) ++n;
    return n;
}

// The audio codecs with a format in the mode, in enumeration order.
std::vector<TMWWMVAudioCodec*> AudioCodecsInMode(const TMWWMVCustomProfile* profile, TMWWMVStreamMode mode) {
    std::vector<TMWWMVAudioCodec*> codecs;
    // Without a custom profile the result is empty, so the published counts become 0 and the items
    // empty texts.
    if (!profile) return codecs;
    for (win::Integer i = 0; i < profile->AudioCodecs.Count(); ++i) {
        auto* codec = static_cast<TMWWMVAudioCodec*>(profile->AudioCodecs.Items(i));
        // A codec appears once however many formats match, and not at all when none does. This
        // differs from VideoCodecEntries, which repeats the codec name for each matching format.
        if (FormatsInMode<TMWWMVAudioCodecFormat>(codec->Formats, mode) > 0) codecs.push_back(codec);
    }
    return codecs;
}

// The descriptions of the first audio codec named Codec, in the mode.
std::vector<win::WideString> AudioFormatsInMode(const TMWWMVCustomProfile* profile, const win::WideString& Codec,
                                                TMWWMVStreamMode mode) {
    std::vector<win::WideString> items;
    if (!profile) return items;
    for (win::Integer i = 0; i < profile->AudioCodecs.Count(); ++i) {
        auto* codec = static_cast<TMWWMVAudioCodec*>(profile->AudioCodecs.Items(i));
        // The comparison is exact, so Codec should be a text obtained from
        // WMV_Custom_Audio_Codecs_GetItem.
        if (codec->Name != Codec) continue;
        for (win::Integer f = 0; f < codec->Formats.Count(); ++f) {
            auto* format = static_cast<TMWWMVAudioCodecFormat*>(codec->Formats.Items(f));
            if (format->Mode == mode) items.push_back(format->Description);
        }
        // Stops at the first codec with the name even if it gave no format in this mode. A later
        // codec of the same name is not looked at.
        break;
    }
    return items;
}

// Gives one entry per matching video format, not per codec. If codec A has two formats in the mode
// and codec B has one, the result is A, A, B, and index 2 means B.
std::vector<win::WideString> VideoCodecEntries(const TMWWMVCustomProfile* profile, TMWWMVStreamMode mode) {
    std::vector<win::WideString> items;
    if (!profile) return items;
    for (win::Integer i = 0; i < profile->VideoCodecs.Count(); ++i) {
        auto* codec = static_cast<TMWWMVVideoCodec*>(profile->VideoCodecs.Items(i));
        const win::Integer n = FormatsInMode<TMWWMVVideoCodecFormat>(codec->Formats, mode);
        for (win::Integer k = 0; k < n; ++k) items.push_back(codec->Name);
    }
    return items;
}

// An index out of range gives a value-initialised T: a null pointer for the codec list, an empty
// text for the text lists. Callers with pointer items must test for null.
template <class T>
T ItemOr(const std::vector<T>& items, win::Integer Index) {
    return InRange(Index, static_cast<win::Integer>(items.size())) ? items[static_cast<size_t>(Index)] : T();
}

}  // namespace

// The list is rebuilt on every call from the current FWMV_Custom_Audio_Mode. Changing the mode
// between reading the count and reading the items changes what an index refers to, so callers
// should set the mode first and then enumerate.
win::Integer TMWPixhaul6::WMV_Custom_Audio_Codecs_GetCount() {
    return static_cast<win::Integer>(AudioCodecsInMode(CustomProfile.get(), FWMV_Custom_Audio_Mode).size());
}

win::WideString TMWPixhaul6::WMV_Custom_Audio_Codecs_GetItem(win::Integer Index) {
    const auto codecs = AudioCodecsInMode(CustomProfile.get(), FWMV_Custom_Audio_Mode);
    // Null when Index is out of range, hence the test before the name is read.
    TMWWMVAudioCodec* codec = ItemOr(codecs, Index);
    return codec ? codec->Name : win::WideString();
}

// An unknown Codec gives 0, the same answer as a known codec without formats in the current audio
// mode.
win::Integer TMWPixhaul6::WMV_Custom_Audio_Formats_GetCount(const win::WideString& Codec) {
    return static_cast<win::Integer>(AudioFormatsInMode(CustomProfile.get(), Codec, FWMV_Custom_Audio_Mode).size());
}

win::WideString TMWPixhaul6::WMV_Custom_Audio_Formats_GetItem(const win::WideString& Codec, win::Integer Index) {
    // Indexes match the count above only for the same Codec text and an unchanged audio mode.
    return ItemOr(AudioFormatsInMode(CustomProfile.get(), Codec, FWMV_Custom_Audio_Mode), Index);
}

win::Integer TMWPixhaul6::WMV_Custom_Video_Codecs_GetCount() {
    // Counts the repeated entries as well, so this can be larger than the number of distinct video
    // codecs.
    return static_cast<win::Integer>(VideoCodecEntries(CustomProfile.get(), FWMV_Custom_Video_Mode).size());
}

win::WideString TMWPixhaul6::WMV_Custom_Video_Codecs_GetItem(win::Integer Index) {
    // Uses the video mode, which is set independently of the audio mode used by the audio lists.
    return ItemOr(VideoCodecEntries(CustomProfile.get(), FWMV_Custom_Video_Mode), Index);
}

void TMWPixhaul6::WMV_Custom_Profile_Save_To_File(const win::WideString& FileName) {
    SwallowingExceptions([&] {
        if (!CustomProfile) return;
        // A temporary encoder object serves only as a carrier: the component's fields are copied
        // into it and from there into CustomProfile. It is never put into a graph, and the encoder
        // of a running capture is not touched.
        TDSWMVEncoder settings;
        // Passing true copies the video settings too. Without them the saved profile would be
        // built from the carrier's own video defaults.
        SetWMVWriterSettings(settings, true);
        // Has to come before BuildProfile, which works on the settings that CustomProfile holds at
        // that moment.
        settings.CopyCustomSettingsTo(*CustomProfile);
        win::WideString errors;
        // The text in errors is not passed on. Whether the build worked is judged below by whether
        // a profile text exists once the save has failed.
        CustomProfile->BuildProfile(errors);
        // A failed build keeps no text: the previous one is never saved in
        // its place.
        if (!CustomProfile->SaveProfileToFile(FileName) && CustomProfile->ProfileText().empty())
            OnErrorS(u"Unable to build WM profile.");
    });
}

win::Boolean TMWPixhaul6::LoadWMProfileFromFile(const win::WideString& FileName, win::TMemoryStream* Stream) {
    // A missing stream returns false without an error event, while a file that cannot be loaded
    // returns false and reports through OnErrorS.
    if (!Stream) return false;
    try {
        Stream->LoadFromFile(FileName);
        return true;
    } catch (...) {
        // The exception ends here, so callers must test the returned value and should not use the
        // stream contents after false.
        OnErrorS(u"Unable to load WM profile from file.");
        return false;
    }
}

// ---- Output stages ------------------------------------------------------------------------------

void TMWPixhaul6::SetWMVWriterSettings(TDSWMVEncoder& Writer, win::Boolean Video) const {
    // Callers that need another target overwrite this afterwards, as AddWMVNetworkStreaming does
    // with its temporary file name. Setting their own name before this call would lose it.
    Writer.FileName = FOutput_Filename;
    // The fields of all profile kinds are copied whatever the mode is. Mode accompanies them, so
    // the writer has what it needs to choose.
    Writer.Mode = FWMV_Mode;
    Writer.InternalProfileName = FWMV_Internal_Profile_Name;
    Writer.ExternalProfileFileName = FWMV_External_Profile_File_Name;
    Writer.V8ProfileName = FWMV_V8_Profile_Name;
    Writer.CustomProfileName = FWMV_Custom_Profile_Name;
    Writer.CustomProfileDescription = FWMV_Custom_Profile_Description;
    Writer.CustomProfileLanguage = FWMV_Custom_Profile_Language;
    Writer.Custom_Audio_Codec = FWMV_Custom_Audio_Codec;
    Writer.Custom_Audio_Format = FWMV_Custom_Audio_Format;
    Writer.Custom_Audio_Mode = FWMV_Custom_Audio_Mode;
    Writer.Custom_Audio_PeakBitrate = FWMV_Custom_Audio_PeakBitrate;
    Writer.Custom_Audio_PeakBufferSize = FWMV_Custom_Audio_PeakBufferSize;
    Writer.Custom_Audio_rfc1766langID = FWMV_Custom_Audio_rfc1766langID;
    Writer.Custom_Audio_StreamPresent = FWMV_Custom_Audio_StreamPresent;
    // With Video false the writer keeps its own initial video values. AddWMAOutput relies on that
    // and also sets Video_Enabled to false.
    if (Video) {
        Writer.Custom_Video_Bitrate = FWMV_Custom_Video_Bitrate;
        Writer.Custom_Video_Buffer_Size = FWMV_Custom_Video_Buffer_Size;
        Writer.Custom_Video_Buffer_UseDefault = FWMV_Custom_Video_Buffer_UseDefault;
        Writer.Custom_Video_Codec = FWMV_Custom_Video_Codec;
        Writer.Custom_Video_FrameRate = FWMV_Custom_Video_FrameRate;
        Writer.Custom_Video_KeyFrameInterval = FWMV_Custom_Video_KeyFrameInterval;
        Writer.Custom_Video_Mode = FWMV_Custom_Video_Mode;
        Writer.Custom_Video_PeakBitRate = FWMV_Custom_Video_PeakBitRate;
        Writer.Custom_Video_PeakBufferSizeSeconds = FWMV_Custom_Video_PeakBufferSizeSeconds;
        Writer.Custom_Video_Quality = FWMV_Custom_Video_Quality;
        Writer.Custom_Video_SizeSameAsInput = FWMV_Custom_Video_SizeSameAsInput;
        Writer.Custom_Video_Smoothness = FWMV_Custom_Video_Smoothness;
        Writer.Custom_Video_TVSystem = FWMV_Custom_Video_TVSystem;
        Writer.Custom_Video_Width = FWMV_Custom_Video_Width;
        Writer.Custom_Video_Height = FWMV_Custom_Video_Height;
        Writer.Custom_Video_StreamPresent = FWMV_Custom_Video_StreamPresent;
    }
    // These four are borrowed pointers: the component keeps ownership. They must not be replaced
    // or freed while a writer may still use them, and each can be null if its object was not
    // created.
    Writer.CustomProfile = CustomProfile.get();
    Writer.InternalProfiles = WMInternalProfileTexts.get();
    Writer.InternalProfileNames = WMInternalProfileNames.get();
    Writer.V8Profiles = WMV8Profiles.get();
}

void TMWPixhaul6::AddWMVOutput_Video() {
    // Replaces and destroys any earlier encoder. The new one lives in the component because
    // AddWMVOutput_Audio finishes its connections later.
    WMVEncoder = std::make_unique<TDSWMVEncoder>();
    TDSWMVEncoder& writer = *WMVEncoder;
    SetWMVWriterSettings(writer, true);
    // The writer learns which streams it will have before it is initialised and configured. Audio
    // needs both a pin to connect and recording switched on; either one missing leaves a
    // video-only writer.
    writer.Audio_Enabled = static_cast<bool>(CurrentAudioPin) && FAudio_RecordAudio;
    writer.Video_Enabled = static_cast<bool>(CurrentVideoPin);
    // Settings are applied and pins connected only once the filter exists, so a failure here
    // leaves the rest of the method undone.
    if (!InitFilter(&writer)) return;
    writer.ApplyParams(FilterGraph.get());
    // Drops the reference to the previous writer's sink before the slot receives the new one.
    FileSink = nullptr;
    writer.QueryInterface(win::IID_IFileSinkFilter, FileSink.put_void());
    // Without video there is nothing more to do here. The audio pin is connected by
    // AddWMVOutput_Audio, which therefore has to run after this method.
    if (!writer.Video_Enabled) return;
    // The current pin is the open end of the chain being built. It is cleared only when the writer
    // has taken it, so after a failure it still points at the unconnected output.
    if (win::FAILED(writer.ConnectVideoIn(FilterGraph.get(), CurrentVideoPin.get())))
        OnErrorS(u"Unable to connect WM encoder to video output pin.");
    else
        CurrentVideoPin.Reset();
}

void TMWPixhaul6::AddWMVOutput_Audio() {
    // Depends on AddWMVOutput_Video having created and initialised the encoder. If that failed,
    // this returns quietly.
    if (!WMVEncoder || !WMVEncoder->Filter) return;
    // The same rule as for video: the pin is given up on success and kept on failure.
    if (win::FAILED(WMVEncoder->ConnectAudioIn(FilterGraph.get(), CurrentAudioPin.get())))
        OnErrorS(u"Unable to connect WM encoder to audio output pin.");
    else
        CurrentAudioPin.Reset();
}

void TMWPixhaul6::AddWMAOutput() {
    WMVEncoder = std::make_unique<TDSWMVEncoder>();
    TDSWMVEncoder& writer = *WMVEncoder;
    // Passing false leaves the video settings out, since this writer carries sound alone. The
    // encoder class and the WMVEncoder member are the same as for WMV output, so the two outputs
    // replace each other.
    SetWMVWriterSettings(writer, false);
    writer.Audio_Enabled = static_cast<bool>(CurrentAudioPin) && FAudio_RecordAudio;
    writer.Video_Enabled = false;
    // The filter has to be initialised before the profile is applied and the sink interface is
    // requested.
    if (!InitFilter(&writer)) return;
    writer.ApplyParams(FilterGraph.get());
    FileSink = nullptr;
    writer.QueryInterface(win::IID_IFileSinkFilter, FileSink.put_void());
    writer.ConnectAudioIn(FilterGraph.get(), CurrentAudioPin.get());
    CurrentAudioPin.Reset();
}

void TMWPixhaul6::AddWMVNetworkStreaming() {
    // Kept apart from WMVEncoder, so that streaming can run beside a file output. The
    // Network_Streaming_ methods further down work on this object alone.
    NetworkWMVEncoder = std::make_unique<TDSWMVEncoder>();
    TDSWMVEncoder& writer = *NetworkWMVEncoder;
    // Either the complete main settings are used or a profile file alone. In the second case the
    // custom settings and the borrowed profile lists stay unset in the writer.
    if (FNetwork_Streaming_UseMain_WMV_Settings) {
        SetWMVWriterSettings(writer, true);
    } else {
        writer.Mode = TMWWMVMode::MW_WM_ExternalProfile;
        writer.ExternalProfileFileName = FNetwork_Streaming_WMV_Profile_Filename;
    }
    // The client limit and the port come from the streaming properties in both cases and must be
    // set before ApplyNetwork is called.
    writer.Maximum_Clients = FNetwork_Streaming_Maximum_Clients;
    writer.Network_Port = FNetwork_Streaming_Network_Port;
    // The file sink is named as on the platform and removed before the run:
    // nothing is written there. Linux names its temporary folder TMPDIR.
    win::WideString temp = win::GetEnvironmentText(u"TEMP").value_or(win::WideString());
    // Used where TEMP is missing or empty, with /tmp when TMPDIR is not set either.
    if (temp.empty()) temp = win::GetEnvironmentText(u"TMPDIR").value_or(u"/tmp");
    if (temp.empty()) {
        OnErrorS(u"Unable to environment TEMP variable.");
        return;
    }
    // Replaces the output file name that SetWMVWriterSettings may have put in, which keeps the
    // network writer from naming the same file as the main output.
    writer.FileName = temp + u"\\mw_tmp_wmv.wmv";
    writer.Audio_Enabled = static_cast<bool>(CurrentAudioPin) && FNetwork_Streaming_Audio_Enabled;
    // In the audio-only modes a video pin is ignored even if one exists.
    writer.Video_Enabled = static_cast<bool>(CurrentVideoPin) && FMode != TMWMode::Mode_Audio_Capture &&
                           FMode != TMWMode::Mode_Audio_Preview;
    if (!InitFilter(&writer)) return;
    writer.Name = u"WM Writer (NS)";
    writer.ApplyParams(FilterGraph.get());
    // Without a listening server nothing is connected: the writer then
    // writes no file either.
    if (!writer.ApplyNetwork()) return;
    // Only enabled streams are connected; Video_Enabled already implies that the video pin is
    // present.
    if (writer.Video_Enabled) {
        if (win::FAILED(writer.ConnectVideoIn(FilterGraph.get(), CurrentVideoPin.get())))
            OnErrorS(u"Unable to connect video output pin to WM encoder.");
        else
            CurrentVideoPin.Reset();
    }
    if (writer.Audio_Enabled && win::FAILED(writer.ConnectAudioIn(FilterGraph.get(), CurrentAudioPin.get())))
        OnErrorS(u"Unable to connect audio output pin to WM encoder.");
    // Taken from the writer after ApplyNetwork has succeeded, and published through
    // Network_Streaming_URL. On the early returns above, the previous text remains.
    FNetwork_Streaming_URL = writer.URL;
}

// ---- Network streaming while the graph runs -------------------------------------------------

namespace {
// The include and exclude entries form two separate lists in the Windows Media interface. An index
// or count is meaningful only together with the Exclude value it was obtained with.
win::WM_AETYPE AccessType(win::Boolean Exclude) { return Exclude ? win::WM_AETYPE_EXCLUDE : win::WM_AETYPE_INCLUDE; }
}  // namespace

win::Boolean TMWPixhaul6::Network_Streaming_Access_AddItem(const win::WideString& Address, const win::WideString& Mask,
                                                           win::Boolean Exclude) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        // AddressAccess exists only with a network encoder, so before streaming is set up the
        // access methods return false or 0 and do not fail.
        if (!NetworkWMVEncoder || !NetworkWMVEncoder->AddressAccess) return false;
        // Only S_OK counts as added. Any other result, including other success codes, returns
        // false.
        return NetworkWMVEncoder->AddressAccess->AddAccessEntryEx(AccessType(Exclude), Address.c_str(), Mask.c_str()) ==
               win::S_OK;
    });
}

win::Boolean TMWPixhaul6::Network_Streaming_Access_DeleteItem(win::Integer Index, win::Boolean Exclude) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        // The negative check has to precede the cast below: -1 as a DWORD would become 4294967295.
        if (!NetworkWMVEncoder || !NetworkWMVEncoder->AddressAccess || Index < 0) return false;
        return NetworkWMVEncoder->AddressAccess->RemoveAccessEntry(AccessType(Exclude),
                                                                   static_cast<win::DWORD>(Index)) == win::S_OK;
    });
}

win::Integer TMWPixhaul6::Network_Streaming_Access_GetCount(win::Boolean Exclude) {
    return win::GuardedOr(0, [&]() -> win::Integer {
        // Stays 0 unless the platform call succeeds.
        win::DWORD count = 0;
        if (!NetworkWMVEncoder || !NetworkWMVEncoder->AddressAccess ||
            win::FAILED(NetworkWMVEncoder->AddressAccess->GetAccessEntryCount(AccessType(Exclude), &count)))
            return 0;
        return static_cast<win::Integer>(count);
    });
}

win::Integer TMWPixhaul6::Network_Streaming_Clients_GetCount() {
    return win::GuardedOr(0, [&]() -> win::Integer {
        // The client list belongs to a different interface than the access list, so it is
        // requested from the network sink for each call and released on return.
        win::ComPtr<win::IWMClientConnections2> clients;
        win::DWORD count = 0;
        if (!NetworkWMVEncoder || !NetworkWMVEncoder->NetworkSink ||
            win::FAILED(NetworkWMVEncoder->NetworkSink.As(clients)) || win::FAILED(clients->GetClientCount(&count)))
            return 0;
        return static_cast<win::Integer>(count);
    });
}

void TMWPixhaul6::Network_Streaming_Clients_GetInfo(win::Integer Index, win::Integer& Port, win::WideString& Address,
                                                    win::WideString& DNSName) {
    SwallowingExceptions([&] {
        win::ComPtr<win::IWMClientConnections2> clients;
        // An invalid call returns before any of the reference parameters is written, so the
        // caller's variables keep their earlier values. The same holds for each later return in
        // this method.
        if (Index < 0 || !NetworkWMVEncoder || !NetworkWMVEncoder->NetworkSink ||
            win::FAILED(NetworkWMVEncoder->NetworkSink.As(clients)))
            return;
        const auto index = static_cast<win::DWORD>(Index);
        // The first GetClientInfo call passes null buffers to obtain the three lengths, the second
        // fills buffers of that size. The lengths include the terminating zero, so a port text
        // "8080" reports 5.
        win::DWORD a = 0, p = 0, d = 0;
        // A length of 0 is refused because the later a - 1, p - 1 and d - 1 are unsigned and would
        // wrap round to a huge size.
        if (win::FAILED(clients->GetClientInfo(index, nullptr, &a, nullptr, &p, nullptr, &d)) || !a || !p || !d) return;
        win::WideString address(a, u'\0'), port(p, u'\0'), dns(d, u'\0');
        if (win::FAILED(clients->GetClientInfo(index, address.data(), &a, port.data(), &p, dns.data(), &d))) return;
        // Cuts off the terminating zero that was counted in the length; otherwise it would be part
        // of the returned text and break comparisons.
        address.resize(a - 1);
        port.resize(p - 1);
        dns.resize(d - 1);
        // A port text that is not a number in range gives 0.
        win::Integer number = 0;
        // The port arrives as text. Five digits is the longest possible port, and the range test
        // afterwards removes the rest: "8080" gives 8080, while "70000" passes the length test but
        // exceeds 65535 and gives 0. An empty text gives 0 as well.
        bool digits = !port.empty() && port.size() <= 5;
        for (char16_t c : port) {
            if (c < u'0' || c > u'9') digits = false;
            else number = number * 10 + (c - u'0');
        }
        // The three results are assigned together at the end, after everything that can fail.
        Port = digits && number <= 65535 ? number : 0;
        Address = address;
        DNSName = dns;
    });
}

// ---- Published properties ---------------------------------------------------------------------

const win::PropertyTable<TMWPixhaul6>& TMWPixhaul6::WindowsMediaProperties() {
    using C = TMWPixhaul6;
    // Built on the first call and shared by all instances, which is possible because rows hold
    // member pointers and no object. Each row joins a published name, a getter, a setter and a
    // value. The value's type is written out where a plain literal would be an int or a character
    // array, as with std::uint8_t{0} and win::WideString().
    static const win::PropertyTable<TMWPixhaul6> table{
        win::Published("WMV_Mode", &C::WMV_Mode, &C::set_WMV_Mode, TMWWMVMode::MW_WM_InternalProfile),
        win::Published("WMV_Internal_Profile_Name", &C::WMV_Internal_Profile_Name, &C::set_WMV_Internal_Profile_Name, win::WideString(u"Windows Media Video 9 for Local Network (768 kbps)")),
        win::Published("WMV_External_Profile_File_Name", &C::WMV_External_Profile_File_Name, &C::set_WMV_External_Profile_File_Name, win::WideString()),
        win::Published("WMV_V8_Profile_Name", &C::WMV_V8_Profile_Name, &C::set_WMV_V8_Profile_Name, win::WideString()),
        win::Published("WMV_Custom_Profile_Name", &C::WMV_Custom_Profile_Name, &C::set_WMV_Custom_Profile_Name, win::WideString()),
        win::Published("WMV_Custom_Profile_Description", &C::WMV_Custom_Profile_Description, &C::set_WMV_Custom_Profile_Description, win::WideString()),
        win::Published("WMV_Custom_Profile_Language", &C::WMV_Custom_Profile_Language, &C::set_WMV_Custom_Profile_Language, win::WideString()),
        win::Published("WMV_Custom_Video_Codec", &C::WMV_Custom_Video_Codec, &C::set_WMV_Custom_Video_Codec, win::WideString()),
        win::Published("WMV_Custom_Audio_Codec", &C::WMV_Custom_Audio_Codec, &C::set_WMV_Custom_Audio_Codec, win::WideString()),
        win::Published("WMV_Custom_Audio_Format", &C::WMV_Custom_Audio_Format, &C::set_WMV_Custom_Audio_Format, win::WideString()),
        win::Published("WMV_Custom_Audio_rfc1766langID", &C::WMV_Custom_Audio_rfc1766langID, &C::set_WMV_Custom_Audio_rfc1766langID, win::WideString()),
        win::Published("WMV_Custom_Video_Mode", &C::WMV_Custom_Video_Mode, &C::set_WMV_Custom_Video_Mode, TMWWMVStreamMode::MW_SM_CBR),
        win::Published("WMV_Custom_Audio_Mode", &C::WMV_Custom_Audio_Mode, &C::set_WMV_Custom_Audio_Mode, TMWWMVStreamMode::MW_SM_CBR),
        win::Published("WMV_Custom_Video_Bitrate", &C::WMV_Custom_Video_Bitrate, &C::set_WMV_Custom_Video_Bitrate, 0),
        win::Published("WMV_Custom_Video_PeakBitRate", &C::WMV_Custom_Video_PeakBitRate, &C::set_WMV_Custom_Video_PeakBitRate, 0),
        win::Published("WMV_Custom_Video_Buffer_Size", &C::WMV_Custom_Video_Buffer_Size, &C::set_WMV_Custom_Video_Buffer_Size, 0),
        win::Published("WMV_Custom_Video_Width", &C::WMV_Custom_Video_Width, &C::set_WMV_Custom_Video_Width, 0),
        win::Published("WMV_Custom_Video_Height", &C::WMV_Custom_Video_Height, &C::set_WMV_Custom_Video_Height, 0),
        win::Published("WMV_Custom_Audio_PeakBitrate", &C::WMV_Custom_Audio_PeakBitrate, &C::set_WMV_Custom_Audio_PeakBitrate, 0),
        win::Published("WMV_Custom_Video_FrameRate", &C::WMV_Custom_Video_FrameRate, &C::set_WMV_Custom_Video_FrameRate, 0.0),
        win::Published("WMV_Custom_Video_KeyFrameInterval", &C::WMV_Custom_Video_KeyFrameInterval, &C::set_WMV_Custom_Video_KeyFrameInterval, std::uint8_t{0}),
        win::Published("WMV_Custom_Video_PeakBufferSizeSeconds", &C::WMV_Custom_Video_PeakBufferSizeSeconds, &C::set_WMV_Custom_Video_PeakBufferSizeSeconds, std::uint8_t{0}),
        win::Published("WMV_Custom_Video_Quality", &C::WMV_Custom_Video_Quality, &C::set_WMV_Custom_Video_Quality, std::uint8_t{0}),
        win::Published("WMV_Custom_Video_Smoothness", &C::WMV_Custom_Video_Smoothness, &C::set_WMV_Custom_Video_Smoothness, std::uint8_t{0}),
        win::Published("WMV_Custom_Audio_PeakBufferSize", &C::WMV_Custom_Audio_PeakBufferSize, &C::set_WMV_Custom_Audio_PeakBufferSize, std::uint8_t{0}),
        win::Published("WMV_Custom_Video_TVSystem", &C::WMV_Custom_Video_TVSystem, &C::set_WMV_Custom_Video_TVSystem, TMWTVSystem::MW_TS_PAL),
        win::Published("WMV_Custom_Video_SizeSameAsInput", &C::WMV_Custom_Video_SizeSameAsInput, &C::set_WMV_Custom_Video_SizeSameAsInput, false),
        win::Published("WMV_Custom_Video_Buffer_UseDefault", &C::WMV_Custom_Video_Buffer_UseDefault, &C::set_WMV_Custom_Video_Buffer_UseDefault, false),
        win::Published("WMV_Custom_Video_StreamPresent", &C::WMV_Custom_Video_StreamPresent, &C::set_WMV_Custom_Video_StreamPresent, false),
        win::Published("WMV_Custom_Audio_StreamPresent", &C::WMV_Custom_Audio_StreamPresent, &C::set_WMV_Custom_Audio_StreamPresent, false),
        win::Published("Network_Streaming_Enabled", &C::Network_Streaming_Enabled, &C::set_Network_Streaming_Enabled, false),
        win::Published("Network_Streaming_Audio_Enabled", &C::Network_Streaming_Audio_Enabled, &C::set_Network_Streaming_Audio_Enabled, false),
        win::Published("Network_Streaming_Maximum_Clients", &C::Network_Streaming_Maximum_Clients, &C::set_Network_Streaming_Maximum_Clients, 10),
        win::Published("Network_Streaming_Network_Port", &C::Network_Streaming_Network_Port, &C::set_Network_Streaming_Network_Port, 100),
        win::Published("Network_Streaming_UseMain_WMV_Settings", &C::Network_Streaming_UseMain_WMV_Settings, &C::set_Network_Streaming_UseMain_WMV_Settings, false),
        win::Published("Network_Streaming_WMV_Profile_Filename", &C::Network_Streaming_WMV_Profile_Filename, &C::set_Network_Streaming_WMV_Profile_Filename, win::WideString()),
        win::Published("Network_Streaming_URL", &C::Network_Streaming_URL, &C::set_Network_Streaming_URL, win::WideString()),
    };
    // The reference stays valid after the call because the table is static.
    return table;
}

}  // namespace pixhaul
