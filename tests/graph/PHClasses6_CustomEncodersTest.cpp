// The custom, WebM and Ogg Vorbis chains: the settings each sends to its
// encoders (against recording fakes), and what each builds of the real
// filters: its results, its texts, where the file name goes, and the audio
// format the custom chain gives its codec before it is joined.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "filters/thirdparty/ThirdPartyFilters.h"
#include "graph/PHClasses6_CustomEncoders.h"
#include "platform/dshow/DShow.h"
#include "tests/graph/PHClasses6_WrappersTestSupport.h"

namespace pixhaul {
namespace {

using win::ComPtr;
using win::HRESULT;
using win::REFIID;
using win::ULONG;

// IVP8Encoder and IVorbisEncodeSettings, recording each call in order.
// Thread contract: the test's thread.
class FakeEncoder final : public win::BaseFilter, public IVP8Encoder, public IVorbisEncodeSettings {
public:
    FakeEncoder() : BaseFilter(win::GUID::Parse("{5D0C7E21-8B3A-4F19-A6D4-2E7F9C1B0A35}")) {}
    WIN_FORWARD_IUNKNOWN(BaseFilter)

    std::vector<std::string> calls;

    HRESULT SetDeadline(int v) override { return Record("Deadline " + std::to_string(v)); }
    HRESULT SetThreadCount(int v) override { return Record("Threads " + std::to_string(v)); }
    HRESULT SetTargetBitrate(int v) override { return Record("Bitrate " + std::to_string(v)); }
    HRESULT SetEndUsage(int v) override { return Record("EndUsage " + std::to_string(v)); }
    HRESULT GetDeadline(int*) override { return Record("get"); }
    HRESULT GetThreadCount(int*) override { return Record("get"); }
    HRESULT GetTargetBitrate(int*) override { return Record("get"); }
    HRESULT GetEndUsage(int*) override { return Record("get"); }
    HRESULT SetManagedBitrates(win::LONG avg, win::LONG min, win::LONG max) override {
        return Record("Managed " + std::to_string(avg) + " " + std::to_string(min) + " " + std::to_string(max));
    }
    HRESULT SetQuality(win::LONG q) override { return Record("Quality " + std::to_string(q)); }
    HRESULT GetSettings(win::LONG*, win::LONG*, win::LONG*, win::LONG*) override { return Record("get"); }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IVP8Encoder) return static_cast<IVP8Encoder*>(this);
        if (riid == IID_IVorbisEncodeSettings) return static_cast<IVorbisEncodeSettings*>(this);
        return BaseFilter::FindInterface(riid);
    }

private:
    HRESULT Record(std::string call) {
        calls.push_back(std::move(call));
        return win::S_OK;
    }
};

using Calls = std::vector<std::string>;

TEST(CustomEncodersTest, Vp8SettingsGoInOrderInTheEncodersOwnNumbers) {
    using Q = TVP8QualityMode;
    using E = TVP8EndUsageMode;
    const struct {
        const char* name;
        win::Integer bitrate, threads;
        Q mode;
        E endUsage;
        Calls calls;
    } cases[] = {
        {"the component's defaults", 0, 0, Q::VP8Quality_BestQualityBetaDoNotUse, E::VP8EndUsageMode_CBR,
         {"Threads 1", "Bitrate 2000", "Deadline 0", "EndUsage 1"}},
        {"good quality, the encoder's end usage", 500, 4, Q::VP8Quality_GoodQuality, E::VP8EndUsageMode_Default,
         {"Threads 4", "Bitrate 500", "Deadline 1000000", "EndUsage -1"}},
        {"realtime VBR", 800, 2, Q::VP8Quality_RealtimeMode, E::VP8EndUsageMode_VBR,
         {"Threads 2", "Bitrate 800", "Deadline 1", "EndUsage 0"}},
    };
    for (const auto& c : cases) {
        auto fake = win::MakeCom<FakeEncoder>();
        TDSWebMEncoder chain;
        chain.VP8Encoder->Filter = fake;
        chain.Video_Bitrate = c.bitrate;
        chain.Video_ThreadCount = c.threads;
        chain.Video_Mode = c.mode;
        chain.Video_EndUsage = c.endUsage;
        chain.ApplyVP8Parameters();
        EXPECT_TRUE(fake->calls.empty()) << c.name << ": nothing before InitIntf";
        ASSERT_TRUE(chain.InitIntf()) << c.name;
        chain.ApplyVP8Parameters();
        EXPECT_EQ(fake->calls, c.calls) << c.name;
        // The zeros are stored back as the values sent.
        if (c.bitrate == 0) {
            EXPECT_EQ(chain.Video_Bitrate, 2000);
        }
        if (c.threads == 0) {
            EXPECT_EQ(chain.Video_ThreadCount, 1);
        }
    }
}

TEST(CustomEncodersTest, VorbisRateControlIsTheModesAndTheOtherIsUnset) {
    const struct {
        TMWVorbisMode mode;
        Calls calls;
    } cases[] = {
        {TMWVorbisMode::VorbisMode_Bitrate, {"Managed 192 128 224", "Quality -1"}},
        {TMWVorbisMode::VorbisMode_Quality, {"Managed -1 -1 -1", "Quality 60"}},
    };
    for (const auto& c : cases) {
        auto webmFake = win::MakeCom<FakeEncoder>();
        TDSWebMEncoder webm;
        webm.VorbisEncoder->Filter = webmFake;
        webm.Audio_Mode = c.mode;
        webm.Audio_AvgBitRate = 192;
        webm.Audio_MinBitRate = 128;
        webm.Audio_MaxBitRate = 224;
        webm.Audio_Quality = 60;
        webm.ApplyVorbisParameters();
        EXPECT_EQ(webmFake->calls, c.calls);

        auto oggFake = win::MakeCom<FakeEncoder>();
        TDSOGGVorbis ogg;
        ogg.VorbisEncoder->Filter = oggFake;
        ogg.Mode = c.mode;
        ogg.AvgBitRate = 192;
        ogg.MinBitRate = 128;
        ogg.MaxBitRate = 224;
        ogg.Quality = 60;
        ogg.ApplyParams();
        EXPECT_EQ(oggFake->calls, c.calls);
    }
    // Without the filter nothing is sent and nothing raised.
    TDSWebMEncoder bare;
    bare.ApplyVorbisParameters();
    bare.ApplyVP8Parameters();
}

// The chains over the real filters in a real graph.
class CustomEncodersGraphTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        filters::RegisterMakerFilters();
        filters::RegisterThirdPartyFilters();
    }

    win::WideString CurrentFile(win::IBaseFilter* filter) {
        ComPtr<win::IFileSinkFilter> sink;
        if (filter == nullptr || win::FAILED(filter->QueryInterface(win::IID_IFileSinkFilter, sink.put_void())))
            return u"<no sink>";
        win::LPOLESTR name = nullptr;
        if (win::FAILED(sink->GetCurFile(&name, nullptr)) || name == nullptr) return u"<none>";
        win::WideString text(name);
        win::CoTaskMemFree(name);
        return text;
    }

    ComPtr<win::IFilterGraph2> graph = wrapper_test::NewGraph();
    TMWSysDevEnum allFilters{win::CLSID_LegacyAmFilterCategory};
    TMWSysDevEnum videoCodecs{win::CLSID_VideoCompressorCategory};
    TMWSysDevEnum audioCodecs{win::CLSID_AudioCompressorCategory};
    wrapper_test::Reports reports;
};

TEST_F(CustomEncodersGraphTest, WebMBuildAnswersTrueOnlyWhenEveryConnectionItTriedSucceeded) {
    EXPECT_FALSE(TDSWebMEncoder().Build(nullptr));
    for (const bool video : {true, false}) {
        SCOPED_TRACE(video ? "with video" : "sound only");
        graph = wrapper_test::NewGraph();
        reports.errors.clear();
        TDSWebMEncoder chain;
        reports.Listen(chain);
        chain.Audio_Enabled = true;
        chain.Video_Enabled = video;
        chain.FileName = u"/tmp/out.webm";
        ASSERT_TRUE(chain.Init(graph.get()));
        EXPECT_EQ(chain.InitIntf(), video);
        // Nothing upstream: neither encoder's output can connect.
        EXPECT_FALSE(chain.Build(graph.get()));
        std::vector<win::WideString> expected = {u"Unable to connect WebM muxer to audio encoder."};
        if (video) expected.insert(expected.begin(), u"Unable to connect WebM muxer to video encoder.");
        EXPECT_EQ(reports.errors, expected);
        // The rest still ran: the writer has the name and the muxer.
        EXPECT_EQ(CurrentFile(chain.FileWriter->Filter.get()), u"/tmp/out.webm");
        ComPtr<win::IPin> muxOut;
        ASSERT_TRUE(chain.Muxer->GetOut(muxOut));
        EXPECT_TRUE(wrapper_test::IsConnected(muxOut.get()));
        EXPECT_EQ(video, static_cast<bool>(chain.VP8Encoder->Filter));
    }
}

TEST_F(CustomEncodersGraphTest, CustomInitIsTrueExactlyWhenTheMuxerExistsAndTheFileNameReachedAWriter) {
    const struct {
        const char* name;
        const char16_t* mux;
        bool specialWriter;
        bool result;
        bool writerMade;
        std::vector<win::WideString> errors;
    } cases[] = {
        {"a muxer that writes through the File Writer", u"Matroska Muxer", false, true, true, {}},
        {"a muxer that writes its file itself", u"Ogg Multiplexer", false, true, false, {}},
        {"no such muxer", u"No Such Muxer", false, false, true, {u"Unable to init mux filter."}},
        {"no such special writer", u"Matroska Muxer", true, false, false,
         {u"Unable to init special FileWriter filter."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        graph = wrapper_test::NewGraph();
        reports.errors.clear();
        TDSCustomEncoder chain;
        reports.Listen(chain);
        chain.FiltersDevEnum = &allFilters;
        chain.Mux_Filter_Name = c.mux;
        chain.Special_FileWriter_Needed = c.specialWriter;
        chain.Special_FileWriter_Filter_Name = u"No Such Writer";
        chain.FileName = u"/tmp/custom.mkv";
        EXPECT_EQ(chain.Init(graph.get()), c.result);
        EXPECT_EQ(reports.errors, c.errors);
        EXPECT_EQ(static_cast<bool>(chain.FileWriter->Filter), c.writerMade);
        const bool muxSink = chain.MuxFileSink || chain.MuxFileSink2;
        EXPECT_EQ(CurrentFile(muxSink ? chain.MuxFilter->Filter.get() : chain.FileWriter->Filter.get()),
                  c.writerMade || muxSink ? u"/tmp/custom.mkv" : u"<no sink>");
    }
}

TEST_F(CustomEncodersGraphTest, CustomConnectionsRefuseWhatTheyCannotJoin) {
    TDSCustomEncoder chain;
    chain.FiltersDevEnum = &allFilters;
    chain.Mux_Filter_Name = u"Ogg Multiplexer";  // an audio input only
    chain.Mux_Filter_Is_Encoder = true;
    chain.Audio_Enabled = false;
    chain.FileName = u"/tmp/custom.ogg";
    chain.Init(graph.get());
    TDSCatFilter microphone;
    TMWSysDevEnum microphones{win::CLSID_AudioInputDeviceCategory};
    microphone.DevEnum = &microphones;
    microphone.FriendlyName = u"Virtual Microphone";
    ASSERT_TRUE(microphone.Init(graph.get()));
    ComPtr<win::IPin> pin;
    ASSERT_TRUE(microphone.GetOut(pin));
    EXPECT_EQ(chain.ConnectVideoIn(graph.get(), nullptr), win::E_FAIL);
    EXPECT_EQ(chain.ConnectVideoIn(graph.get(), pin.get()), win::E_FAIL);  // no free video input
    EXPECT_EQ(chain.ConnectAudioIn(graph.get(), pin.get()), win::E_FAIL);  // audio not enabled
    EXPECT_FALSE(wrapper_test::IsConnected(pin.get()));
}

TEST_F(CustomEncodersGraphTest, CustomBuildGivesTheCodecItsFormatFirstAndReportsWhatDidNotJoin) {
    TDSCustomEncoder chain;
    reports.Listen(chain);
    chain.FiltersDevEnum = &allFilters;
    chain.VideoCodecDevEnum = &videoCodecs;
    chain.AudioCodecDevEnum = &audioCodecs;
    chain.Video_Use_Compression = true;
    chain.Video_Codec = u"MJPEG Compressor";
    chain.Audio_Enabled = true;
    chain.Audio_Use_Compression = true;
    chain.Audio_Codec = u"PCM";
    chain.Audio_SampleRate = 22050;
    chain.Audio_Channels = 1;
    chain.Audio_BPS = 16;
    chain.Mux_Filter_Name = u"Matroska Muxer";
    chain.FileName = u"/tmp/custom.mkv";
    ASSERT_TRUE(chain.Init(graph.get()));
    TDSCatFilter microphone;
    TMWSysDevEnum microphones{win::CLSID_AudioInputDeviceCategory};
    microphone.DevEnum = &microphones;
    microphone.FriendlyName = u"Virtual Microphone";
    ASSERT_TRUE(microphone.Init(graph.get()));
    ComPtr<win::IPin> pin;
    ASSERT_TRUE(microphone.GetOut(pin));
    ASSERT_EQ(chain.ConnectAudioIn(graph.get(), pin.get()), win::S_OK);

    ComPtr<win::ICaptureGraphBuilder2> builder;
    ASSERT_EQ(win::CoCreateInstance(win::CLSID_CaptureGraphBuilder2, nullptr, win::CLSCTX_INPROC_SERVER,
                                    win::IID_ICaptureGraphBuilder2, builder.put_void()),
              win::S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph.get()), win::S_OK);
    // The video encoder has no picture to take: its join fails and says so.
    EXPECT_FALSE(chain.Build(builder.get()));
    EXPECT_EQ(reports.errors, std::vector<win::WideString>{u"Unable to connect video encoder to mux filter."});

    ComPtr<win::IPin> codecOut;
    ASSERT_TRUE(chain.ACMEncoder->GetOut(codecOut));
    win::AM_MEDIA_TYPE mt{};
    ASSERT_EQ(codecOut->ConnectionMediaType(&mt), win::S_OK);
    win::WAVEFORMATEX wave{};
    ASSERT_GE(mt.cbFormat, sizeof wave);
    std::memcpy(&wave, mt.pbFormat, sizeof wave);
    win::FreeMediaType(mt);
    EXPECT_EQ(wave.nSamplesPerSec, 22050u);
    EXPECT_EQ(wave.nChannels, 1);
    EXPECT_EQ(wave.wBitsPerSample, 16);
}

}  // namespace
}  // namespace pixhaul
