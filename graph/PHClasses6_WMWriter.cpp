/*
 * Drives the Windows Media ASF writer filter through setup, profile configuration, pin connection
 * and optional HTTP serving. Init must come first, because the other steps query interfaces of the
 * filter it creates. ApplyParams obtains a profile through LoadProfile, strips the streams of
 * disabled media and hands the result to the filter, whose input pins the two Connect methods then
 * look up by media type. ApplyNetwork swaps the writer's file sink for a network sink, which the
 * object holds until Clear. Failures come back as false or a failing HRESULT, and many also go to
 * OnErrorS as text.
 */
#include "graph/PHClasses6_WMWriter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/com/Guard.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/win32/WinString.h"
#include "platform/wmf/AsfWriter.h"
#include "platform/wmf/Interfaces_WM.h"

namespace pixhaul {

using win::ComPtr;
using win::HRESULT;
using win::WideString;

namespace {

// Cuts blanks at both ends by index. For a space, "ab" and CR LF, first is 1 and the last
// non-blank is 2, so 2 - 1 + 1 = 2 units are kept. Once first is found, a last non-blank must
// exist too, so the subtraction cannot meet npos.
WideString TrimmedBlanks(const WideString& s) {
    const auto first = s.find_first_not_of(u" \t\r\n");
    if (first == WideString::npos) return {};
    return s.substr(first, s.find_last_not_of(u" \t\r\n") - first + 1);
}

// The profile text of a file's bytes: UTF-16LE, size / 2 code units, with
// a terminator of its own after them (never written into the bytes).
WideString ProfileTextOfBytes(const void* data, win::Int64 size) {
    // Integer division drops an odd last byte: 7 bytes give 3 code units. The string supplies its
    // own terminator through c_str(), which LoadProfileByData needs because it receives no length.
    WideString text(static_cast<size_t>(size / 2), u'\0');
    // With no units there is nothing to copy, and the test keeps a possibly null data pointer away
    // from memcpy.
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
    return text;
}

}  // namespace

win::Boolean LoadWMProfileFromFile(const WideString& FileName, win::TMemoryStream* Stream) {
    if (!Stream) return false;
    try {
        Stream->LoadFromFile(FileName);
        return true;
    } catch (...) {
        return false;
    }
}

TDSWMVEncoder::~TDSWMVEncoder() { TDSWMVEncoder::Clear(); }

void TDSWMVEncoder::Clear() {
    // The access list is an interface obtained from the network sink, so it is let go first. The
    // sink is closed while a reference is still held, and the base class gives up the filter last.
    AddressAccess.Reset();
    if (NetworkSink) NetworkSink->Close();
    NetworkSink.Reset();
    TDSBaseFilter::Clear();
}

win::Boolean TDSWMVEncoder::ApplyNetwork() {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        // Emptied before the first step that can fail, so a URL from an earlier run cannot survive
        // a failed call.
        URL.clear();
        ComPtr<win::IServiceProvider> provider;
        ComPtr<win::IWMWriterAdvanced2> advanced;
        ComPtr<win::IWMWriterSink> fileSink;
        // The advanced writer interface is reached through the filter's service provider. Sink 0
        // is remembered now because RemoveSink later needs that very pointer.
        if (win::FAILED(QueryInterface(win::IID_IServiceProvider, provider.put_void())) || !provider ||
            win::FAILED(provider->QueryService(win::IID_IWMWriterAdvanced2, win::IID_IWMWriterAdvanced2,
                                               advanced.put_void())) ||
            !advanced || win::FAILED(advanced->GetSink(0, fileSink.put())))
            return false;
        ComPtr<win::IWMWriterNetworkSink> sink;
        if (win::FAILED(win::WMCreateWriterNetworkSink(sink.put())) || !sink) {
            OnErrorS(u"Unable to create WM network sink.");
            return false;
        }
        // Every step is checked: a sink that does not listen publishes no
        // URL, and the file sink is only removed once the stream can go.
        win::DWORD port = static_cast<win::DWORD>(std::max(0, Network_Port));
        // The protocol and the client limit are set before Open, and Open runs only if both
        // returned S_OK. Otherwise the result is E_FAIL, which takes the general port message
        // below and not the one for E_ACCESSDENIED.
        const HRESULT opened = sink->SetNetworkProtocol(win::WMT_PROTOCOL_HTTP) == win::S_OK &&
                                       sink->SetMaximumClients(static_cast<win::DWORD>(std::max(0, Maximum_Clients))) ==
                                           win::S_OK
                                   ? sink->Open(&port)
                                   : win::E_FAIL;
        if (win::FAILED(opened)) {
            OnErrorS(opened == win::E_ACCESSDENIED
                         ? u"Unable to open network port " + win::Utf8ToWide(std::to_string(Network_Port)) +
                               u": ports below 1024 need privileges."
                         : u"Unable to open network port " + win::Utf8ToWide(std::to_string(Network_Port)) + u".");
            return false;
        }
        win::DWORD length = 0;
        WideString url;
        // The first call only asks for the length, which counts the terminator. With a length of
        // 20 the buffer gets 20 units, the second call fills them, and the resize to 19 drops the
        // terminator from the string.
        if (win::SUCCEEDED(sink->GetHostURL(nullptr, &length)) && length > 0) {
            url.resize(length);
            if (win::FAILED(sink->GetHostURL(url.data(), &length))) url.clear();
            else url.resize(length - 1);
        }
        ComPtr<win::IWMWriterSink> asSink;
        if (url.empty() || win::FAILED(sink.As(asSink)) || win::FAILED(advanced->AddSink(asSink.get()))) {
            // The sink is already listening here, so it is closed explicitly before the local
            // reference goes.
            sink->Close();
            OnErrorS(u"Unable to add WM network sink.");
            return false;
        }
        advanced->SetLiveSource(win::TRUE);
        // The network sink is added before the file sink is removed, so the old output stays
        // attached until its replacement is in place. If the removal fails, the added sink is
        // taken out again and closed.
        if (win::FAILED(advanced->RemoveSink(fileSink.get()))) {
            advanced->RemoveSink(asSink.get());
            sink->Close();
            OnErrorS(u"Unable to remove WM file sink.");
            return false;
        }
        // The members are set only after every required step has succeeded. The access list below
        // is optional: without it an error is reported, but the stream is served and the result is
        // still true.
        NetworkSink = sink;
        URL = url;
        if (win::FAILED(sink.As(AddressAccess))) OnErrorS(u"Unable to query IWMAddressAccess2 interface.");
        return true;
    });
}

win::Boolean TDSWMVEncoder::Init(win::IFilterGraph2* Graph) {
    return win::GuardedOr(false, [&]() -> win::Boolean {
        Name = u"WM Writer";
        win::RegisterAsfWriter();
        if (!InitCLSID(Graph, win::CLSID_WMAsfWriter) || !Filter) return false;
        ComPtr<win::IFileSinkFilter> sink;
        // The file name can only be given through the sink interface of the filter just created,
        // so this follows InitCLSID. The base Init runs last, once the name has been passed on.
        if (win::FAILED(QueryInterface(win::IID_IFileSinkFilter, sink.put_void())) || !sink) return false;
        sink->SetFileName(FileName.c_str(), nullptr);
        TDSBaseFilter::Init(Graph);
        return true;
    });
}

void TDSWMVEncoder::CopyCustomSettingsTo(TMWWMVCustomProfile& p) const {
    p.Audio_Codec = Custom_Audio_Codec;
    p.Audio_Format = Custom_Audio_Format;
    p.Audio_Mode = Custom_Audio_Mode;
    p.Audio_PeakBitrate = Custom_Audio_PeakBitrate;
    p.Audio_PeakBufferSize = Custom_Audio_PeakBufferSize;
    p.Audio_StreamPresent = Custom_Audio_StreamPresent;
    p.Audio_rfc1766langID = Custom_Audio_rfc1766langID;
    p.Video_Codec = Custom_Video_Codec;
    p.Video_Mode = Custom_Video_Mode;
    p.Video_Width = Custom_Video_Width;
    p.Video_Height = Custom_Video_Height;
    p.Video_SizeSameAsInput = Custom_Video_SizeSameAsInput;
    p.Video_FrameRate = Custom_Video_FrameRate;
    p.Video_KeyFrameInterval = Custom_Video_KeyFrameInterval;
    p.Video_Bitrate = Custom_Video_Bitrate;
    p.Video_PeakBitRate = Custom_Video_PeakBitRate;
    p.Video_PeakBufferSizeSeconds = Custom_Video_PeakBufferSizeSeconds;
    p.Video_Quality = Custom_Video_Quality;
    // The encoder has no quality field for audio, so one value serves both media.
    p.Audio_VBRQuality = Custom_Video_Quality;
    p.Video_Buffer_Size = Custom_Video_Buffer_Size;
    p.Video_Buffer_UseDefault = Custom_Video_Buffer_UseDefault;
    p.Video_Smoothness = Custom_Video_Smoothness;
    p.Video_TVSystem = Custom_Video_TVSystem;
    p.Video_StreamPresent = Custom_Video_StreamPresent;
    p.Profile_Name = CustomProfileName;
    p.Profile_Description = CustomProfileDescription;
    p.Profile_Language = CustomProfileLanguage;
}

// Each case returns its own result, and a success means that Profile has been filled. Several
// failures are silent here because ApplyParams adds its general message for any false result; an
// external file with unusable content therefore yields two messages.
bool TDSWMVEncoder::LoadProfile(win::IWMProfileManager* Manager, ComPtr<win::IWMProfile>& Profile) {
    switch (Mode) {
        case TMWWMVMode::MW_WM_ExternalProfile: {
            win::TMemoryStream stream;
            if (!LoadWMProfileFromFile(ExternalProfileFileName, &stream)) return false;
            const WideString text = ProfileTextOfBytes(stream.Memory(), stream.Size());
            if (win::FAILED(Manager->LoadProfileByData(text.c_str(), Profile.put()))) {
                OnErrorS(u"Unable to load Windows Media profile.");
                return false;
            }
            return true;
        }
        case TMWWMVMode::MW_WM_InternalProfile: {
            if (!InternalProfileNames || !InternalProfiles) return false;
            for (win::Integer i = 0; i < InternalProfileNames->GetCount(); ++i) {
                // The two lists are parallel: the index of the name is the index of the text. The
                // first match, ignoring case, decides. With 5 names and 4 texts, a match at index
                // 4 fails instead of reading past the texts.
                if (!win::SameTextW(InternalProfileNames->Get(i), InternalProfileName)) continue;
                if (i >= InternalProfiles->GetCount()) return false;
                const WideString text = InternalProfiles->Get(i);
                return win::SUCCEEDED(Manager->LoadProfileByData(text.c_str(), Profile.put()));
            }
            return false;
        }
        case TMWWMVMode::MW_WM_CustomSettings: {
            if (!CustomProfile) return false;
            TMWWMVCustomProfile& p = *CustomProfile;
            // The settings are copied at each load, so the component's shared custom profile is
            // overwritten and later changes to the Custom_ fields wait for the next load.
            CopyCustomSettingsTo(p);
            WideString errors;
            p.BuildProfile(errors);
            // The build reports through text, and text made of blanks alone counts as success.
            if (!TrimmedBlanks(errors).empty()) {
                OnErrorS(u"Unable to build WM profile.");
                return false;  // a failed build has no text to load
            }
            return win::SUCCEEDED(Manager->LoadProfileByData(p.ProfileText().c_str(), Profile.put()));
        }
        case TMWWMVMode::MW_WM_V8_SystemProfile: {
            const WideString wanted = TrimmedBlanks(V8ProfileName);
            if (wanted.empty() || !V8Profiles) return false;
            for (win::Integer i = 0; i < V8Profiles->Count(); ++i) {
                // The cast is unchecked, so the list must hold TDSWMV8Profile objects only. Unlike
                // the embedded profiles, names must match exactly, case included; only the wanted
                // name is trimmed.
                auto* entry = static_cast<TDSWMV8Profile*>(V8Profiles->Items(i));
                if (entry->Name != wanted) continue;
                return win::SUCCEEDED(Manager->LoadProfileByID(entry->ProfileID, Profile.put()));
            }
            return false;
        }
    }
    return false;
}

void TDSWMVEncoder::ApplyParams(win::IFilterGraph2* /*Graph*/) {
    try {
        ComPtr<win::IWMProfileManager> manager;
        if (win::FAILED(win::WMCreateProfileManager(manager.put())) || !manager) {
            OnErrorS(u"Unable to create WM profile manager.");
            return;
        }
        ComPtr<win::IWMProfile> profile;
        if (!LoadProfile(manager.get(), profile) || !profile) {
            OnErrorS(u"WM profile not loaded.");
            return;
        }
        ComPtr<win::IConfigAsfWriter> config;
        if (win::FAILED(QueryInterface(win::IID_IConfigAsfWriter, config.put_void())) || !config) {
            OnErrorS(u"Unable to query IConfigASFWriter interface.");
            return;
        }
        // Every stream of a disabled medium goes, not only its first.
        for (win::DWORD i = 0;;) {
            win::DWORD count = 0;
            if (win::FAILED(profile->GetStreamCount(&count)) || i >= count) break;
            ComPtr<win::IWMStreamConfig> stream;
            win::GUID type{};
            if (win::FAILED(profile->GetStream(i, stream.put())) || win::FAILED(stream->GetStreamType(&type))) break;
            const bool drop = (type == win::MEDIATYPE_Audio && !Audio_Enabled) ||
                              (type == win::MEDIATYPE_Video && !Video_Enabled);
            // Removing a stream moves the later ones down, so i stays put and the count is read
            // again on each pass. With audio, audio, video and audio disabled, index 0 is removed
            // twice, video is then kept at 0, and i = 1 meets a count of 1. A stream that cannot
            // be removed is stepped over, so the loop still ends.
            if (drop && win::SUCCEEDED(profile->RemoveStream(stream.get()))) continue;
            ++i;
        }
        if (win::FAILED(config->ConfigureFilterUsingProfile(profile.get()))) OnErrorS(u"Unable to load WM profile.");
    } catch (...) {
        // Nothing is raised to the stage: what failed was reported.
    }
}

// The writer has one input pin for each stream of its profile, so ApplyParams has to run first; a
// profile without video leaves no pin and gives E_FAIL. Connect may insert intermediate filters to
// join the two pins.
win::HRESULT TDSWMVEncoder::ConnectVideoIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    return win::GuardedOr(win::E_FAIL, [&]() -> HRESULT {
        ComPtr<win::IPin> input;
        if (!Graph || !GetFreePinByMediaType(win::PINDIR_INPUT, win::MEDIATYPE_Video, input)) return win::E_FAIL;
        return Graph->Connect(Pin, input.get());
    });
}

win::HRESULT TDSWMVEncoder::ConnectAudioIn(win::IFilterGraph2* Graph, win::IPin* Pin) {
    return win::GuardedOr(win::E_FAIL, [&]() -> HRESULT {
        ComPtr<win::IPin> input;
        if (!Graph || !GetFreePinByMediaType(win::PINDIR_INPUT, win::MEDIATYPE_Audio, input)) return win::E_FAIL;
        return Graph->Connect(Pin, input.get());
    });
}

}  // namespace pixhaul
