#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "component/PixhaulMain6.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"
#include "component/PixhaulMain6_Resources.h"
#include "graph/PHClasses6_WMProfiles.h"
#include "platform/wmf/Interfaces_WM.h"

namespace pixhaul::run_test {
namespace {

class WindowsMediaTest : public ComponentRunTest {};

TEST_F(WindowsMediaTest, InternalAndSystemProfileListsComeFromTheEmbeddedTables) {
    ASSERT_EQ(component->WMV_Internal_Profiles_GetCount(), 17);
    EXPECT_EQ(component->WMV_Internal_Profiles_GetItem(7), u"Windows Media Video 9 for Local Network (768 kbps)");
    EXPECT_EQ(component->WMV_Internal_Profile_Name(), component->WMV_Internal_Profiles_GetItem(7));
    EXPECT_EQ(component->WMV_Internal_Profiles_GetItem(17), u"");
    EXPECT_EQ(component->WMV_Internal_Profiles_GetItem(-1), u"");

    ASSERT_EQ(component->WMV_V8_Profiles_GetCount(), 27);
    EXPECT_EQ(component->WMV_V8_Profiles_GetName(0), u"Windows Media Video 8 for Color Pocket PCs (225 Kbps)");
    EXPECT_EQ(component->WMV_V8_Profiles_GetName(26), u"Windows Media 8 Best Quality based VBR for Broadband");
    EXPECT_FALSE(component->WMV_V8_Profiles_GetDescription(26).empty());
    EXPECT_EQ(component->WMV_V8_Profiles_GetName(27), u"");
    EXPECT_EQ(component->WMV_V8_Profiles_GetDescription(27), u"");

    // Every embedded profile loads, and keeps the streams its name promises.
    win::ComPtr<win::IWMProfileManager> manager;
    ASSERT_EQ(win::WMCreateProfileManager(manager.put()), win::S_OK);
    for (win::Integer i = 0; i < 17; ++i) {
        const win::WideString text = component->WMInternalProfileTexts->Get(i);
        win::ComPtr<win::IWMProfile> profile;
        ASSERT_EQ(manager->LoadProfileByData(text.c_str(), profile.put()), win::S_OK) << i;
        win::DWORD streams = 0;
        profile->GetStreamCount(&streams);
        EXPECT_EQ(streams, i < 9 ? 2u : 1u) << i;
        win::DWORD length = 0;
        profile->GetName(nullptr, &length);
        win::WideString name(length, u'\0');
        profile->GetName(name.data(), &length);
        name.resize(length - 1);
        EXPECT_EQ(name, component->WMV_Internal_Profiles_GetItem(i));
    }
}

TEST_F(WindowsMediaTest, CustomCodecListsFollowTheStreamModes) {
    const struct {
        TMWWMVStreamMode mode;
        win::Integer audioCodecs, videoEntries;
    } cases[] = {
        {TMWWMVStreamMode::MW_SM_CBR, 2, 3},
        {TMWWMVStreamMode::MW_SM_VBR_Quality, 1, 2},
        {TMWWMVStreamMode::MW_SM_VBR_PeakBitrate, 1, 2},  // the CBR-only codecs are absent
    };
    for (const auto& c : cases) {
        component->set_WMV_Custom_Audio_Mode(c.mode);
        component->set_WMV_Custom_Video_Mode(c.mode);
        EXPECT_EQ(component->WMV_Custom_Audio_Codecs_GetCount(), c.audioCodecs);
        EXPECT_EQ(component->WMV_Custom_Video_Codecs_GetCount(), c.videoEntries);
        EXPECT_EQ(component->WMV_Custom_Audio_Codecs_GetItem(0), u"Windows Media Audio 9.2");
        EXPECT_EQ(component->WMV_Custom_Audio_Codecs_GetItem(c.audioCodecs), u"");
        EXPECT_EQ(component->WMV_Custom_Video_Codecs_GetItem(0), u"Windows Media Video 9");
    }
    component->set_WMV_Custom_Audio_Mode(TMWWMVStreamMode::MW_SM_CBR);
    EXPECT_EQ(component->WMV_Custom_Audio_Formats_GetCount(u"Windows Media Audio 9.2"), 12);
    EXPECT_EQ(component->WMV_Custom_Audio_Formats_GetItem(u"Windows Media Audio 9.2", 2), u"128 kbps, 44 kHz, stereo CBR");
    EXPECT_EQ(component->WMV_Custom_Audio_Formats_GetCount(u"windows media audio 9.2"), 0);  // exact names only
    EXPECT_EQ(component->WMV_Custom_Audio_Formats_GetItem(u"Windows Media Audio 9.2", 12), u"");
}

TEST_F(WindowsMediaTest, CustomProfileIsSavedOnlyWhenItBuilds) {
    component->set_WMV_Custom_Profile_Name(u"Mine");
    component->set_WMV_Custom_Video_StreamPresent(true);
    component->set_WMV_Custom_Video_Codec(u"Windows Media Video 8");
    component->set_WMV_Custom_Video_Width(320);
    component->set_WMV_Custom_Video_Height(240);
    component->set_WMV_Custom_Video_FrameRate(25);
    component->set_WMV_Custom_Video_Bitrate(300);
    component->set_WMV_Custom_Audio_StreamPresent(true);
    component->set_WMV_Custom_Audio_Codec(u"Windows Media Audio 9.2");
    component->set_WMV_Custom_Audio_Format(u"64 kbps, 44 kHz, stereo CBR");
    const win::WideString good = scratch.File("good.prx");
    component->WMV_Custom_Profile_Save_To_File(good);
    std::ifstream in(win::WideToUtf8(good), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));  // the mark, then the document whole
    EXPECT_TRUE(errors.empty());

    // A frame rate of 0 has no frame time: the build fails, nothing is
    // written (not the text of the build before).
    component->set_WMV_Custom_Video_FrameRate(0);
    const win::WideString bad = scratch.File("bad.prx");
    component->WMV_Custom_Profile_Save_To_File(bad);
    EXPECT_FALSE(std::ifstream(win::WideToUtf8(bad)).good());
    EXPECT_TRUE(Reported("Unable to build WM profile."));
}

TEST_F(WindowsMediaTest, BuildFailuresNameTheirSteps) {
    TMWWMVCustomProfile profile;
    const struct {
        const char* what;
        const char16_t* videoCodec;
        double frameRate;
        uint8_t keyInterval;
        const char16_t* audioFormat;
        TMWWMVStreamMode audioMode;
        win::Integer audioPeak;
        const char16_t* errors;
    } cases[] = {
        {"builds", u"Windows Media Video 9", 25, 255, u"64 kbps, 44 kHz, stereo CBR", TMWWMVStreamMode::MW_SM_CBR, 0, u""},
        {"no such video codec", u"Nope", 30, 4, u"64 kbps, 44 kHz, stereo CBR", TMWWMVStreamMode::MW_SM_CBR, 0, u"159;"},
        {"frame rate 0", u"Windows Media Video 9", 0, 4, u"64 kbps, 44 kHz, stereo CBR", TMWWMVStreamMode::MW_SM_CBR, 0, u"159;"},
        {"no such audio format", u"Windows Media Video 9", 30, 4, u"1 kbps", TMWWMVStreamMode::MW_SM_CBR, 0, u"172;"},
        {"audio peak below 1", u"Windows Media Video 9", 30, 4, u"64 kbps, 44 kHz, stereo CBR", TMWWMVStreamMode::MW_SM_VBR_PeakBitrate, 0, u"168;"},
    };
    for (const auto& c : cases) {
        profile.Video_StreamPresent = true;
        profile.Video_Codec = c.videoCodec;
        profile.Video_Width = 640;
        profile.Video_Height = 480;
        profile.Video_FrameRate = c.frameRate;
        profile.Video_KeyFrameInterval = c.keyInterval;
        profile.Video_Bitrate = 500;
        profile.Audio_StreamPresent = true;
        profile.Audio_Codec = u"Windows Media Audio 9.2";
        profile.Audio_Format = c.audioFormat;
        profile.Audio_Mode = c.audioMode;
        profile.Audio_PeakBitrate = c.audioPeak;
        win::WideString failed;
        profile.BuildProfile(failed);
        EXPECT_EQ(failed, c.errors) << c.what;
        EXPECT_EQ(profile.ProfileText().empty(), failed.size() > 0) << c.what;
    }
    // The codec's own format stays as enumerated (320x240 at 30 frames a
    // second), whatever the builds made of their copies.
    auto* codec = static_cast<TMWWMVVideoCodec*>(profile.VideoCodecs.Items(0));
    auto* format = static_cast<TMWWMVVideoCodecFormat*>(codec->Formats.Items(0));
    EXPECT_EQ(format->MediaType.FormatAs<win::VIDEOINFOHEADER>()->bmiHeader.biWidth, 320);
    EXPECT_EQ(format->MediaType.FormatAs<win::VIDEOINFOHEADER>()->AvgTimePerFrame, 333333);
    // Both streams absent: a profile with its name and no stream.
    profile.Video_StreamPresent = profile.Audio_StreamPresent = false;
    profile.Profile_Name = u"Empty";
    win::WideString failed;
    profile.BuildProfile(failed);
    EXPECT_EQ(failed, u"");
    EXPECT_NE(profile.ProfileText().find(u"name=\"Empty\""), win::WideString::npos);
    EXPECT_EQ(profile.ProfileText().find(u"<streamconfig"), win::WideString::npos);
    // The numbered texts of the steps.
    EXPECT_EQ(NumberedErrorText(160), u"160 Can't set VBR mode");
    EXPECT_EQ(NumberedErrorText(168), u"Audio peak bit rate must be > 0");
}

TEST(WMVFriendlyNameTest, NamesModeRateAndLayout) {
    const struct {
        TMWWMVStreamMode mode;
        win::Integer bitrate;
        uint8_t quality, channels;
        const char16_t* name;
    } cases[] = {
        {TMWWMVStreamMode::MW_SM_CBR, 128000, 0, 2, u"CBR 128 kbps, 44100 Hz, Stereo, 16 bit"},
        {TMWWMVStreamMode::MW_SM_VBR_Quality, 0, 50, 1, u"VBR Quality 50, 44100 Hz, Mono, 16 bit"},
        {TMWWMVStreamMode::MW_SM_VBR_Bitrate, 96000, 0, 6, u"VBR 96 kbps, 44100 Hz, 5.1 channels, 16 bit"},
        {TMWWMVStreamMode::MW_SM_VBR_PeakBitrate, 96000, 0, 4, u"VBR 96 kbps, 44100 Hz, 16 bit"},
    };
    for (const auto& c : cases) {
        TMWWMVAudioCodecFormat f;
        f.Mode = c.mode;
        f.Bitrate = c.bitrate;
        f.Quality = c.quality;
        f.Channels = c.channels;
        f.SampleRate = 44100;
        f.BitsPerSample = 16;
        EXPECT_EQ(MW_WMV_CreateAudioFormatFriendlyName(f), c.name);
    }
}

}  // namespace
}  // namespace pixhaul::run_test
