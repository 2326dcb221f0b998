/*
 * Lists the installed Windows Media audio and video codecs with their formats, and turns a set of
 * stream settings into the text of a Windows Media profile. Enumerate walks the codecs and modes
 * and hands each find to two callbacks, with which the audio and video functions fill their lists.
 * A custom profile fills its own two lists on construction; BuildProfile later searches them for
 * the chosen codec and format, sets up at most one video and one audio stream, and has the profile
 * manager write the result as text. Failed steps are collected as numbers, and the text is kept
 * only when there are none. SaveProfileToFile writes whatever the last build kept, so it needs a
 * successful build first.
 */
#include "graph/PHClasses6_WMProfiles.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/vcl/Streams.h"
#include "platform/win32/WinString.h"
#include "platform/wmf/Interfaces_WM.h"

namespace pixhaul {

namespace {

using win::ComPtr;
using win::DWORD;
using win::HRESULT;
using win::WideString;

// The order in which each codec's formats are appended. A search that stops at the first match
// therefore prefers CBR, then quality, then the two bitrate modes.
constexpr TMWWMVStreamMode kModes[] = {TMWWMVStreamMode::MW_SM_CBR, TMWWMVStreamMode::MW_SM_VBR_Quality,
                                       TMWWMVStreamMode::MW_SM_VBR_Bitrate, TMWWMVStreamMode::MW_SM_VBR_PeakBitrate};

// Passes the address of the by-value parameter, which lives only for this call. BOOL and DWORD
// settings both go through here because each is four bytes wide.
HRESULT SetSetting(win::IWMCodecInfo3* info, const win::GUID& type, DWORD codec, const char16_t* name,
                   win::WMT_ATTR_DATATYPE dataType, DWORD value) {
    return info->SetCodecEnumerationSetting(type, codec, name, dataType, reinterpret_cast<const win::BYTE*>(&value),
                                            sizeof value);
}

// Switches the enumeration to a mode; false when the codec cannot.
bool SelectMode(win::IWMCodecInfo3* info, const win::GUID& type, DWORD codec, TMWWMVStreamMode mode) {
    // Audio needs no call for CBR: each Enumerate makes its own manager and CBR comes first in
    // kModes, so VBR has not yet been switched on for this codec. Video has the setting turned off
    // explicitly.
    if (mode == TMWWMVStreamMode::MW_SM_CBR) {
        if (type != win::MEDIATYPE_Video) return true;
        return win::SUCCEEDED(SetSetting(info, type, codec, win::g_wszVBREnabled, win::WMT_TYPE_BOOL, win::FALSE));
    }
    if (win::FAILED(SetSetting(info, type, codec, win::g_wszVBREnabled, win::WMT_TYPE_BOOL, win::TRUE))) return false;
    // Quality mode asks for one pass, both bitrate modes for two. The two bitrate modes thus make
    // identical requests, and their formats differ only in the Mode recorded with them.
    const DWORD passes = mode == TMWWMVStreamMode::MW_SM_VBR_Quality ? 1 : 2;
    return win::SUCCEEDED(SetSetting(info, type, codec, win::g_wszNumPasses, win::WMT_TYPE_DWORD, passes));
}

// Asks for the length first, then for the text. The length counts the terminating null, so a
// three-letter name reports 4 and is cut back to 3. A failure gives an empty name, and the codec
// is still listed under it.
WideString CodecName(win::IWMCodecInfo3* info, const win::GUID& type, DWORD codec) {
    DWORD length = 0;
    // The test for zero also keeps the later length - 1 from wrapping around.
    if (win::FAILED(info->GetCodecName(type, codec, nullptr, &length)) || length == 0) return {};
    WideString name(length, u'\0');
    if (win::FAILED(info->GetCodecName(type, codec, name.data(), &length))) return {};
    name.resize(length - 1);
    return name;
}

// Copies the stream's media type to out; on any failure, a null config included, out keeps its old
// value.
bool StreamMediaType(win::IWMStreamConfig* config, win::AmMediaType& out) {
    ComPtr<win::IWMMediaProps> props;
    if (!config || win::FAILED(ComPtr<win::IWMStreamConfig>(config).As(props))) return false;
    DWORD size = 0;
    if (win::FAILED(props->GetMediaType(nullptr, &size)) || size < sizeof(win::WM_MEDIA_TYPE)) return false;
    // The size is asked for because the format block follows the structure in the same buffer. The
    // format pointer inside mt points into that buffer, so out has to be assigned before the
    // buffer is freed.
    std::vector<win::BYTE> buffer(size);
    auto* mt = reinterpret_cast<win::WM_MEDIA_TYPE*>(buffer.data());
    if (win::FAILED(props->GetMediaType(mt, &size))) return false;
    out = *mt;
    return true;
}

// Walks the codecs of one kind; Visit(codecIndex, name, mode, formatIndex).
template <class OnCodec, class OnFormat>
void Enumerate(const win::GUID& type, OnCodec onCodec, OnFormat onFormat) {
    // When the manager or the codec interface cannot be had, neither callback runs and the
    // caller's list simply stays empty.
    ComPtr<win::IWMProfileManager> manager;
    ComPtr<win::IWMCodecInfo3> info;
    if (win::FAILED(win::WMCreateProfileManager(manager.put())) || win::FAILED(manager.As(info))) return;
    DWORD codecs = 0;
    if (win::FAILED(info->GetCodecInfoCount(type, &codecs))) return;
    for (DWORD c = 0; c < codecs; ++c) {
        // Runs once for each codec, even one that later yields no format. The pointer it returns
        // is passed to onFormat so that formats land in the right codec.
        auto* codec = onCodec(CodecName(info.get(), type, c));
        for (TMWWMVStreamMode mode : kModes) {
            // The mode must be selected before counting, since the format count and the format
            // indexes depend on the current enumeration settings. A refused mode is skipped and
            // the next one tried.
            if (!SelectMode(info.get(), type, c, mode)) continue;
            DWORD formats = 0;
            if (win::FAILED(info->GetCodecFormatCount(type, c, &formats))) continue;
            for (DWORD f = 0; f < formats; ++f) onFormat(codec, info.get(), c, f, mode);
        }
    }
}

// Returns the one-character text U+0001 when no description can be read, which keeps that case
// apart from a description that is really empty. Only the second call fills config, so it is still
// null if the length query fails.
WideString FormatDescription(win::IWMCodecInfo3* info, const win::GUID& type, DWORD c, DWORD f,
                             ComPtr<win::IWMStreamConfig>& config) {
    DWORD length = 0;
    if (win::FAILED(info->GetCodecFormatDesc(type, c, f, nullptr, nullptr, &length)) || length == 0) return u"\x1";
    WideString desc(length, u'\0');
    if (win::FAILED(info->GetCodecFormatDesc(type, c, f, config.put(), desc.data(), &length))) return u"\x1";
    desc.resize(length - 1);
    return desc;
}

// Widens char by char, which is right only for ASCII; the callers here pass digits and fixed
// English words.
WideString Text(const std::string& s) { return WideString(s.begin(), s.end()); }

}  // namespace

void MW_WMV_Get_Audio_Codecs(win::TObjectList& List) {
    List.Clear();
    TMWWMVAudioCodec* current = nullptr;
    Enumerate(
        win::MEDIATYPE_Audio,
        [&](WideString name) {
            current = new TMWWMVAudioCodec;
            current->Name = std::move(name);
            List.Add(current);
            return current;
        },
        [&](TMWWMVAudioCodec* codec, win::IWMCodecInfo3* info, DWORD c, DWORD f, TMWWMVStreamMode mode) {
            // Released on every way out of the callback, including the early return for a format
            // without a description. The format object is allocated only after that test.
            ComPtr<win::IWMStreamConfig> config;
            WideString desc = FormatDescription(info, win::MEDIATYPE_Audio, c, f, config);
            if (desc == u"\x1") return;  // no description: not listed
            auto* format = new TMWWMVAudioCodecFormat;
            format->Description = std::move(desc);
            format->Mode = mode;
            // The result is not needed: a format whose media type cannot be read is still listed,
            // just without the figures taken from it below.
            StreamMediaType(config.get(), format->MediaType);
            if (format->MediaType.formattype == win::FORMAT_WaveFormatEx) {
                if (const auto* wfx = format->MediaType.FormatAs<win::WAVEFORMATEX>()) {
                    // The wave format counts bytes per second: 16000 becomes 128000 bit/s. Quality
                    // mode has no fixed rate and records 0.
                    format->Bitrate = mode == TMWWMVStreamMode::MW_SM_VBR_Quality
                                          ? 0
                                          : static_cast<win::Integer>(wfx->nAvgBytesPerSec * 8);
                    format->Channels = static_cast<uint8_t>(wfx->nChannels);
                    format->SampleRate = static_cast<win::Integer>(wfx->nSamplesPerSec);
                    format->BitsPerSample = static_cast<uint8_t>(wfx->wBitsPerSample);
                }
            }
            codec->Formats.Add(format);
        });
}

void MW_WMV_Get_Video_Codecs(win::TObjectList& List) {
    List.Clear();
    Enumerate(
        win::MEDIATYPE_Video,
        [&](WideString name) {
            auto* codec = new TMWWMVVideoCodec;
            codec->Name = std::move(name);
            List.Add(codec);
            return codec;
        },
        [&](TMWWMVVideoCodec* codec, win::IWMCodecInfo3* info, DWORD c, DWORD f, TMWWMVStreamMode mode) {
            ComPtr<win::IWMStreamConfig> config;
            WideString desc = FormatDescription(info, win::MEDIATYPE_Video, c, f, config);
            auto* format = new TMWWMVVideoCodecFormat;
            // Unlike audio, a video format without a description is kept, with an empty text,
            // because BuildProfile picks video formats by mode and not by description.
            format->Description = desc == u"\x1" ? WideString() : std::move(desc);
            format->Mode = mode;
            // Fetches the stream configuration on its own when the description call did not supply
            // one; the media type is read from it next.
            if (!config) info->GetCodecFormat(win::MEDIATYPE_Video, c, f, config.put());
            StreamMediaType(config.get(), format->MediaType);
            codec->Formats.Add(format);
        });
}

namespace {
// The audio flag must match what the list holds, because the casts are unchecked.
void NamesOf(const win::TObjectList& codecs, win::TStringList& List, bool audio) {
    List.Clear();
    for (win::Integer i = 0; i < codecs.Count(); ++i) {
        const WideString& name = audio ? static_cast<TMWWMVAudioCodec*>(codecs.Items(i))->Name
                                       : static_cast<TMWWMVVideoCodec*>(codecs.Items(i))->Name;
        List.Add(win::WideToUtf8(name));
    }
}
}  // namespace

void MW_WMV_Get_Audio_Codecs_Strings(win::TStringList& List) {
    // This temporary list owns the codecs and frees them on return; the caller's list receives
    // converted copies of the names.
    win::TObjectList codecs;
    MW_WMV_Get_Audio_Codecs(codecs);
    NamesOf(codecs, List, true);
}

void MW_WMV_Get_Video_Codecs_Strings(win::TStringList& List) {
    win::TObjectList codecs;
    MW_WMV_Get_Video_Codecs(codecs);
    NamesOf(codecs, List, false);
}

// Both bitrate modes read as "VBR " followed by a rate, and only quality mode shows the quality.
// The rate is cut to whole kilobits, so 64040 bit/s gives "64 kbps".
win::WideString MW_WMV_CreateAudioFormatFriendlyName(const TMWWMVAudioCodecFormat& Format) {
    std::string s = Format.Mode == TMWWMVStreamMode::MW_SM_CBR ? "CBR " : "VBR ";
    if (Format.Mode == TMWWMVStreamMode::MW_SM_VBR_Quality)
        s += "Quality " + std::to_string(Format.Quality) + ", ";
    else
        s += std::to_string(Format.Bitrate / 1000) + " kbps, ";  // held in bit/s
    s += std::to_string(Format.SampleRate) + " Hz, ";
    switch (Format.Channels) {
        case 1: s += "Mono, "; break;
        case 2: s += "Stereo, "; break;
        case 6: s += "5.1 channels, "; break;
        case 8: s += "7.1 channels, "; break;
        // Other channel counts, such as 4, leave the channel part out altogether.
        default: break;
    }
    s += std::to_string(Format.BitsPerSample) + " bit";
    return Text(s);
}

// ---- TMWWMVCustomProfile ---------------------------------------------------------------

TMWWMVCustomProfile::TMWWMVCustomProfile() {
    // BuildProfile searches these lists by name, so codec and format settings must match entries
    // found here. Construction runs the full enumeration for both kinds.
    MW_WMV_Get_Audio_Codecs(AudioCodecs);
    MW_WMV_Get_Video_Codecs(VideoCodecs);
}

namespace {

HRESULT SetVault(win::IWMPropertyVault* vault, const char16_t* name, win::WMT_ATTR_DATATYPE type, DWORD value) {
    return vault->SetProperty(name, type, reinterpret_cast<win::BYTE*>(&value), sizeof value);
}

// Numbers are appended in the order the steps fail: 158 and then 159 give "158;159;".
void Fail(WideString& errors, int step) { errors += Text(std::to_string(step) + ";"); }

}  // namespace

// Most failures only add a number and let the build go on, so one run can report several. Only a
// failure to create or save the profile returns early, with step 1. The old text is cleared first,
// so a failed build cannot leave an earlier profile to be saved.
void TMWWMVCustomProfile::BuildProfile(win::WideString& Errors) {
    Errors.clear();
    FProfileText.clear();
    ComPtr<win::IWMProfileManager> manager;
    ComPtr<win::IWMProfile> profile;
    if (win::FAILED(win::WMCreateProfileManager(manager.put())) ||
        win::FAILED(manager->CreateEmptyProfile(win::WMT_VER_9_0, profile.put()))) {
        Fail(Errors, 1);
        return;
    }
    profile->SetName(Profile_Name.c_str());
    profile->SetDescription(Profile_Description.c_str());

    if (Video_StreamPresent) {
        // The codec's format is copied: the list's own stays as enumerated.
        const TMWWMVVideoCodecFormat* found = nullptr;
        // Takes the first format in the wanted mode. If a codec of that name has none, the search
        // goes on to any later codec with the same name.
        for (win::Integer i = 0; i < VideoCodecs.Count() && !found; ++i) {
            auto* codec = static_cast<TMWWMVVideoCodec*>(VideoCodecs.Items(i));
            if (codec->Name != Video_Codec) continue;
            for (win::Integer f = 0; f < codec->Formats.Count() && !found; ++f) {
                auto* format = static_cast<TMWWMVVideoCodecFormat*>(codec->Formats.Items(f));
                if (format->Mode == Video_Mode) found = format;
            }
        }
        ComPtr<win::IWMStreamConfig> stream;
        profile->CreateNewStream(win::MEDIATYPE_Video, stream.put());
        stream->SetStreamNumber(1);
        stream->SetStreamName(u"VideoStream1");
        stream->SetConnectionName(u"VS1");
        // Quality mode sets no bitrate here. Raising a negative setting to 0 keeps the unsigned
        // conversion from giving a huge rate; the 64-bit range check below still refuses the
        // setting. The buffer window is in milliseconds.
        if (Video_Mode != TMWWMVStreamMode::MW_SM_VBR_Quality) {
            stream->SetBitrate(static_cast<DWORD>(std::max(0, Video_Bitrate)) * 1000u);
            stream->SetBufferWindow(5000);
        }
        // Ten million units a second: a spacing of 255 s needs more than
        // 32 bits, and a frame rate of 0 has no frame time.
        const int64_t keySpacing = int64_t{Video_KeyFrameInterval} * 10'000'000;
        // The upper bound keeps the later conversion to a 64-bit frame time defined: a rate of
        // 1e-12 would give 1e19 units, beyond the roughly 9.2e18 that fit. Infinity and NaN are
        // refused as well.
        const bool rateOk = std::isfinite(Video_FrameRate) && Video_FrameRate > 0 &&
                            10'000'000.0 / Video_FrameRate < static_cast<double>(std::numeric_limits<int64_t>::max());
        // Computed in 64 bits so that the range check sees the true product: 4294967 kbit/s still
        // fits a DWORD, 4294968 does not.
        const int64_t bitrate = int64_t{Video_Bitrate} * 1000;
        // Also establishes that the found format carries a video header, which the code below
        // relies on when it writes through vih without a test.
        bool ok = found && found->MediaType.FormatAs<win::VIDEOINFOHEADER>() && rateOk && Video_Width > 0 &&
                  Video_Height > 0 && bitrate >= 0 && bitrate <= std::numeric_limits<DWORD>::max();
        ComPtr<win::IWMVideoMediaProps> props;
        ComPtr<win::IWMPropertyVault> vault;
        if (ok && win::SUCCEEDED(stream.As(props))) {
            win::AmMediaType mt(found->MediaType);
            auto* vih = mt.FormatAs<win::VIDEOINFOHEADER>();
            vih->rcSource = vih->rcTarget = win::RECT{0, 0, Video_Width, Video_Height};
            vih->dwBitRate = Video_Mode == TMWWMVStreamMode::MW_SM_VBR_Quality ? 0 : static_cast<DWORD>(bitrate);
            // Frame time in units of 100 ns: 25 frames a second give 400000, 29.97 give 333667.
            vih->AvgTimePerFrame = static_cast<win::REFERENCE_TIME>(std::nearbyint(10'000'000.0 / Video_FrameRate));
            vih->bmiHeader.biWidth = Video_Width;
            vih->bmiHeader.biHeight = Video_Height;
            if (Video_Mode == TMWWMVStreamMode::MW_SM_VBR_Quality && win::FAILED(props->SetQuality(Video_Quality)))
                Fail(Errors, 157);
            // A setter that fails here leaves ok true, so the stream is still completed and later
            // failures are reported too. The recorded number is what keeps the text from being
            // stored.
            if (win::FAILED(props->SetMaxKeyFrameSpacing(keySpacing))) Fail(Errors, 158);
            if (win::FAILED(props->SetMediaType(&mt))) Fail(Errors, 159);
        } else {
            // No format of the codec in this mode, or no frame time: no stream
            // goes without a media type.
            Fail(Errors, 159);
            // Needed when the settings were valid but the media properties interface was refused:
            // ok is still true then, and the stream would go on to be added.
            ok = false;
        }
        if (ok && win::SUCCEEDED(stream.As(vault))) {
            if (Video_Mode != TMWWMVStreamMode::MW_SM_CBR &&
                win::FAILED(SetVault(vault.get(), win::g_wszVBREnabled, win::WMT_TYPE_BOOL, win::TRUE)))
                Fail(Errors, 160);
            // A quality of 0 leaves all three of these properties unset and reports nothing.
            if (Video_Mode == TMWWMVStreamMode::MW_SM_VBR_Quality && Video_Quality > 0) {
                if (win::FAILED(SetVault(vault.get(), win::g_wszVBRQuality, win::WMT_TYPE_DWORD, Video_Quality)))
                    Fail(Errors, 161);
                if (win::FAILED(SetVault(vault.get(), win::g_wszVBRBitrateMax, win::WMT_TYPE_DWORD, 0))) Fail(Errors, 162);
                if (win::FAILED(SetVault(vault.get(), win::g_wszVBRBufferWindowMax, win::WMT_TYPE_DWORD, 0)))
                    Fail(Errors, 163);
            }
            // A peak of 0 or less is passed over here without an error number, whereas the audio
            // branch reports step 168 for it.
            if (Video_Mode == TMWWMVStreamMode::MW_SM_VBR_PeakBitrate && Video_PeakBitRate > 0 &&
                win::FAILED(SetVault(vault.get(), win::g_wszVBRBitrateMax, win::WMT_TYPE_DWORD,
                                static_cast<DWORD>(Video_PeakBitRate) * 1000u)))
                Fail(Errors, 164);
            profile->AddStream(stream.get());
        }
    }

    if (Audio_StreamPresent) {
        const TMWWMVAudioCodecFormat* found = nullptr;
        for (win::Integer i = 0; i < AudioCodecs.Count() && !found; ++i) {
            auto* codec = static_cast<TMWWMVAudioCodec*>(AudioCodecs.Items(i));
            if (codec->Name != Audio_Codec) continue;
            for (win::Integer f = 0; f < codec->Formats.Count() && !found; ++f) {
                auto* format = static_cast<TMWWMVAudioCodecFormat*>(codec->Formats.Items(f));
                // Audio formats are matched by description, not mode. Where several modes list the
                // same description, the first in kModes order is taken, and Audio_Mode decides
                // which stream properties are set below.
                if (format->Description == Audio_Format) found = format;
            }
        }
        ComPtr<win::IWMStreamConfig> stream;
        profile->CreateNewStream(win::MEDIATYPE_Audio, stream.put());
        ComPtr<win::IWMMediaProps> props;
        ComPtr<win::IWMPropertyVault> vault;
        // Points into the format held by AudioCodecs, so that list must stay unchanged while the
        // stream is being set up.
        const auto* wfx = found ? found->MediaType.FormatAs<win::WAVEFORMATEX>() : nullptr;
        if (wfx && win::SUCCEEDED(stream.As(props)) && win::SUCCEEDED(stream.As(vault))) {
            stream->SetStreamNumber(2);
            stream->SetStreamName(u"AudioStream1");
            stream->SetConnectionName(u"AS1");
            // The rate comes from the chosen format rather than from a setting, again converted
            // from bytes to bits.
            if (Audio_Mode != TMWWMVStreamMode::MW_SM_VBR_Quality) stream->SetBitrate(wfx->nAvgBytesPerSec * 8);
            win::AmMediaType mt(found->MediaType);
            // Holds the result of the most recent step and finally decides whether the stream is
            // added. An earlier failure remains recorded in Errors and so still keeps the text
            // from being stored.
            bool last = win::SUCCEEDED(props->SetMediaType(&mt));
            if (!last) Fail(Errors, 172);
            if (Audio_Mode != TMWWMVStreamMode::MW_SM_CBR) {
                last = win::SUCCEEDED(SetVault(vault.get(), win::g_wszVBREnabled, win::WMT_TYPE_BOOL, win::TRUE));
                if (!last) Fail(Errors, 165);
            }
            if (Audio_Mode == TMWWMVStreamMode::MW_SM_VBR_PeakBitrate) {
                // Refused before the cast, which would turn a negative peak into a very large
                // unsigned one.
                if (Audio_PeakBitrate < 1) {
                    Fail(Errors, 168);
                    last = false;
                } else {
                    last = win::SUCCEEDED(SetVault(vault.get(), win::g_wszVBRBitrateMax, win::WMT_TYPE_DWORD,
                                              static_cast<DWORD>(Audio_PeakBitrate) * 1000u));
                    if (!last) Fail(Errors, 166);
                    last = win::SUCCEEDED(SetVault(vault.get(), win::g_wszVBRBufferWindowMax, win::WMT_TYPE_DWORD, 1500));
                    if (!last) Fail(Errors, 167);
                }
            }
            if (Audio_Mode == TMWWMVStreamMode::MW_SM_VBR_Quality && Audio_VBRQuality > 0) {
                last = win::SUCCEEDED(SetVault(vault.get(), win::g_wszVBRQuality, win::WMT_TYPE_DWORD, Audio_VBRQuality));
                if (!last) Fail(Errors, 169);
                last = win::SUCCEEDED(SetVault(vault.get(), win::g_wszVBRBitrateMax, win::WMT_TYPE_DWORD, 0));
                if (!last) Fail(Errors, 170);
                last = win::SUCCEEDED(SetVault(vault.get(), win::g_wszVBRBufferWindowMax, win::WMT_TYPE_DWORD, 0));
                if (!last) Fail(Errors, 171);
            }
            if (last) profile->AddStream(stream.get());
        } else {
            Fail(Errors, 172);  // no such codec or format: no stream without a media type
        }
    }

    DWORD length = 0;
    // The first call only measures. The length includes the terminating null, which is cut off
    // again once the text has been fetched.
    if (win::FAILED(manager->SaveProfile(profile.get(), nullptr, &length)) || length == 0) {
        Fail(Errors, 1);
        return;
    }
    WideString text(length, u'\0');
    if (win::FAILED(manager->SaveProfile(profile.get(), text.data(), &length))) {
        Fail(Errors, 1);
        return;
    }
    text.resize(length - 1);
    // The mark goes in front of the document, never over its first '<'.
    if (text.empty() || text[0] != u'\xFEFF') text.insert(text.begin(), u'\xFEFF');
    // Errors started out empty and receives nothing but step numbers, so blank means that no step
    // failed. Otherwise the finished text is dropped and FProfileText stays empty.
    if (Errors.find_first_not_of(u" \t\r\n") == WideString::npos) FProfileText = std::move(text);
}

bool TMWWMVCustomProfile::SaveProfileToFile(const win::WideString& FileName) const {
    // Tested before the file is opened, because fmCreate would empty an existing file of that
    // name.
    if (FProfileText.empty()) return false;
    try {
        std::string bytes;
        bytes.reserve(FProfileText.size() * 2);
        for (char16_t c : FProfileText) {
            // Low byte first, whatever the byte order of the machine: the leading U+FEFF is
            // written as FF FE.
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        win::TFileStream file(FileName, win::fmCreate);
        // A short write counts as failure, though the file has been created by then.
        return file.Write(bytes.data(), static_cast<win::Integer>(bytes.size())) ==
               static_cast<win::Integer>(bytes.size());
    } catch (...) {
        // Running out of memory or failing to open the file is reported as false, so no exception
        // reaches the caller.
        return false;
    }
}

}  // namespace pixhaul
