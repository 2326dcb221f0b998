// The Windows Media version-8 system profiles, made from a table of their
// streams. A multiple-bit-rate system profile is made with its highest
// video rate only: the writer here writes one stream per medium.
#include "platform/wmf/WMCodecs.h"
#include "platform/wmf/WMProfile.h"

namespace win {

namespace {

// Columns run id, video bit rate, width, height, frame rate, audio bit rate, sample rate, channel
// count, vbrQuality. A zero bit rate means the profile lacks that medium: the rows from
// 288MonoAudio to 128StereoAudio have no video, the two VideoOnly rows no audio, and
// BuildSystemProfile then ignores that medium's other columns.
constexpr WMSystemProfileEntry kProfiles[] = {
    // clang-format off
    {GUID::Parse("{FEEDBCDF-3FAC-4C93-AC0D-47941EC72C0B}"), 200000, 208, 160, 15, 20000, 22050, 2, false},  // 255VideoPDA
    {GUID::Parse("{AEE16DFA-2C14-4A2F-AD3F-A3034031784F}"), 130000, 208, 160, 15, 20000, 22050, 2, false},  // 150VideoPDA
    {GUID::Parse("{D66920C4-C21F-4EC8-A0B4-95CF2BD57FC4}"), 43000, 160, 120, 15, 8000, 8000, 1, false},     // 28856VideoMBR
    {GUID::Parse("{5BDB5A0E-979E-47D3-9596-73B386392A55}"), 700000, 320, 240, 30, 32000, 32000, 2, false},  // 100768VideoMBR
    {GUID::Parse("{D8722C69-2419-4B36-B4E0-6E17B60564E5}"), 80000, 320, 240, 15, 16000, 16000, 1, false},   // 288100VideoMBR
    {GUID::Parse("{3DF678D9-1352-4186-BBF8-74F0C19B6AE2}"), 20000, 160, 120, 8, 8000, 8000, 1, false},      // 288Video
    {GUID::Parse("{254E8A96-2612-405C-8039-F0BF725CED7D}"), 32000, 176, 144, 12, 8000, 8000, 1, false},     // 56Video
    {GUID::Parse("{A2E300B4-C2D4-4FC0-B5DD-ECBD948DC0DF}"), 84000, 320, 240, 15, 16000, 16000, 1, false},   // 100Video
    {GUID::Parse("{BBC75500-33D2-4466-B86B-122B201CC9AE}"), 224000, 320, 240, 30, 32000, 32000, 2, false},  // 256Video
    {GUID::Parse("{29B00C2B-09A9-48BD-AD09-CDAE117D1DA7}"), 320000, 320, 240, 30, 64000, 44100, 2, false},  // 384Video
    {GUID::Parse("{74D01102-E71A-4820-8F0D-13D2EC1E4872}"), 700000, 320, 240, 30, 64000, 44100, 2, false},  // 768Video
    {GUID::Parse("{C8C2985F-E5D9-4538-9E23-9B21BF78F745}"), 636000, 640, 480, 30, 64000, 44100, 2, false},  // 700NTSCVideo
    {GUID::Parse("{931D1BEE-617A-4BCD-9905-CCD0786683EE}"), 1272000, 640, 480, 30, 128000, 44100, 2, false},  // 1400NTSCVideo
    {GUID::Parse("{9227C692-AE62-4F72-A7EA-736062D0E21E}"), 320000, 384, 288, 25, 64000, 44100, 2, false},  // 384PALVideo
    {GUID::Parse("{EC298949-639B-45E2-96FD-4AB32D5919C2}"), 636000, 384, 288, 25, 64000, 44100, 2, false},  // 700PALVideo
    {GUID::Parse("{7EA3126D-E1BA-4716-89AF-F65CEE0C0C67}"), 0, 0, 0, 0, 20000, 22050, 1, false},            // 288MonoAudio
    {GUID::Parse("{7E4CAB5C-35DC-45BB-A7C0-19B28070D0CC}"), 0, 0, 0, 0, 20000, 22050, 2, false},            // 288StereoAudio
    {GUID::Parse("{60907F9F-B352-47E5-B210-0EF1F47E9F9D}"), 0, 0, 0, 0, 32000, 32000, 2, false},            // 32StereoAudio
    {GUID::Parse("{5EE06BE5-492B-480A-8A8F-12F373ECF9D4}"), 0, 0, 0, 0, 48000, 44100, 2, false},            // 48StereoAudio
    {GUID::Parse("{09BB5BC4-3176-457F-8DD6-3CD919123E2D}"), 0, 0, 0, 0, 64000, 44100, 2, false},            // 64StereoAudio
    {GUID::Parse("{1FC81930-61F2-436F-9D33-349F2A1C0F10}"), 0, 0, 0, 0, 96000, 44100, 2, false},            // 96StereoAudio
    {GUID::Parse("{407B9FE3-A2FF-4FBB-9AAB-FD1A0D96BC73}"), 0, 0, 0, 0, 128000, 44100, 2, false},           // 128StereoAudio
    {GUID::Parse("{8C45B4C7-4AEB-4F78-A5EC-88420B9DADEF}"), 28000, 160, 120, 8, 0, 0, 0, false},            // 288VideoOnly
    {GUID::Parse("{6E2A6955-81DF-4943-BA50-68A986A708F6}"), 50000, 176, 144, 15, 0, 0, 0, false},           // 56VideoOnly
    {GUID::Parse("{3510A862-5850-4886-835F-D78EC6A64042}"), 500000, 320, 240, 30, 96000, 44100, 2, true},   // FAIRVBRVideo
    {GUID::Parse("{0F10D9D3-3B04-4FB0-A3D3-88D4AC854ACC}"), 1000000, 320, 240, 30, 128000, 44100, 2, true}, // HIGHVBRVideo
    {GUID::Parse("{048439BA-309C-440E-9CB4-3DCCA3756423}"), 1500000, 320, 240, 30, 192000, 44100, 2, true}, // BESTVBRVideo
    // clang-format on
};

}  // namespace

// The span views static storage, so the entries stay valid for the whole run and callers may keep
// pointers to them.
std::span<const WMSystemProfileEntry> WMSystemProfiles() { return kProfiles; }

// Builds the profile in a local object, audio stream first and video second, and hands it over as
// the last step, so the caller's pointer keeps its old value until the streams are in place.
HRESULT BuildSystemProfile(const WMSystemProfileEntry& e, ComPtr<WMProfile>& profile) {
    ComPtr<WMProfile> made(new WMProfile(WMT_VER_8_0));
    // Numbers start at 1 and are taken as streams are made, so they have no gaps: 56Video gets
    // audio 1 and video 2, while 56VideoOnly skips the audio and gives its video number 1.
    WORD number = 1;
    if (e.audioBitrate) {
        ComPtr<WMStreamConfig> audio(new WMStreamConfig(MEDIATYPE_Audio));
        // The order here is sample rate, channels, bit rate, unlike the table, where the audio bit
        // rate comes before the sample rate.
        const WMAudioFormatEntry format{e.sampleRate, e.channels, e.audioBitrate};
        AmMediaType mt = WMAudioFormatType(WMAudioCodecs()[0], format, WMStreamMode::CBR);
        audio->SetMediaType(&mt);
        audio->SetStreamNumber(number++);
        audio->SetStreamName(u"Audio Stream");
        audio->SetConnectionName(u"Audio1");
        audio->SetBitrate(e.audioBitrate);
        audio->SetBufferWindow(3000);
        made->AddStream(audio.get());
    }
    if (e.videoBitrate) {
        ComPtr<WMStreamConfig> video(new WMStreamConfig(MEDIATYPE_Video));
        AmMediaType mt = WMVideoFormatType(WMVideoCodecs()[1], WMStreamMode::CBR);
        // vih points at the format block inside mt, so the frame size, bit rate and frame time
        // must be written before mt goes to SetMediaType.
        auto* vih = mt.FormatAs<VIDEOINFOHEADER>();
        vih->rcSource = vih->rcTarget = RECT{0, 0, e.width, e.height};
        vih->bmiHeader.biWidth = e.width;
        vih->bmiHeader.biHeight = e.height;
        vih->dwBitRate = e.videoBitrate;
        // Frame time in 100-nanosecond units, rounded to nearest by the added 0.5: 15 frames a
        // second give 666666.67, stored as 666667. The table's zero frame rates belong to rows
        // without video, so they never reach this division.
        vih->AvgTimePerFrame = static_cast<REFERENCE_TIME>(10000000.0 / e.frameRate + 0.5);
        video->SetMediaType(&mt);
        video->SetStreamNumber(number++);
        video->SetStreamName(u"Video Stream");
        video->SetConnectionName(u"Video1");
        video->SetBitrate(e.videoBitrate);
        video->SetBufferWindow(5000);
        // In 100-nanosecond units too, as in the Windows Media Format API: 8 seconds.
        video->SetMaxKeyFrameSpacing(80000000);
        // This is the one place where vbrQuality counts: the last three rows of the table get 90,
        // the others 75, and both media types stay CBR.
        video->SetQuality(e.vbrQuality ? 90 : 75);
        made->AddStream(video.get());
    }
    profile = made;
    return S_OK;
}

}  // namespace win
