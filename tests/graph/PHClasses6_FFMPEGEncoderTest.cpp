// The FFMPEG encoder wrapper: the record it sends to a recording fake (each
// field in its place, the flags as BOOLs, the ordinals, the file name that
// the callee must copy), when it sends nothing, and the wrapper with the
// real filter in a graph.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "graph/PHClasses6_FFMPEGEncoder.h"
#include "platform/com/BStr.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "tests/graph/PHClasses6_WrappersTestSupport.h"

namespace pixhaul {
namespace {

using win::ComPtr;
using win::HRESULT;
using win::REFIID;
using win::ULONG;

// A filter with IMWFFMPEGEncoder that keeps each record it was sent, with
// a copy of its file name (the caller frees the string after the call).
// Thread contract: the test's thread.
class FakeFFMPEGEncoder final : public win::BaseFilter, public IMWFFMPEGEncoder {
public:
    FakeFFMPEGEncoder() : BaseFilter(CLSID_FFMPEGEncoder) {}
    WIN_FORWARD_IUNKNOWN(BaseFilter)

    struct Sent {
        FFMPEGEncoderParams params;
        std::optional<std::u16string> name;
    };
    std::vector<Sent> sent;

    HRESULT SetEncoderParams(FFMPEGEncoderParams Params) override {
        Sent s{Params, std::nullopt};
        if (Params.FileName != nullptr) s.name = std::u16string(Params.FileName, win::SysStringLen(Params.FileName));
        s.params.FileName = nullptr;  // freed by the caller
        sent.push_back(s);
        return win::S_OK;
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IMWFFMPEGEncoder) return static_cast<IMWFFMPEGEncoder*>(this);
        return BaseFilter::FindInterface(riid);
    }
};

TEST(FFMPEGEncoderWrapperTest, TheRecordHoldsEachSettingInItsPlace) {
    for (const bool flags : {false, true}) {
        auto fake = win::MakeCom<FakeFFMPEGEncoder>();
        TDSFFMPEGEncoder encoder;
        encoder.Filter = fake;
        ASSERT_TRUE(encoder.InitIntf());
        EXPECT_TRUE(encoder.IntfAvailable);
        // A value of its own in every field, so that two swapped fields show.
        encoder.FileName = u"C:\\Video\\clip \u00e9.mpg";
        encoder.Audio_Enabled = flags;
        encoder.AudioBitrate = 1;
        encoder.AudioSampleRate = 2;
        encoder.AudioChannels = 3;
        encoder.VideoWidth = 4;
        encoder.VideoHeight = 5;
        encoder.AspectRatioW = 6;
        encoder.AspectRatioH = 7;
        encoder.VideoBitrate = 8;
        encoder.VideoMaxBitrate = 9;
        encoder.VideoMinBitrate = 10;
        encoder.VideoBufferSize = 11;
        encoder.Interlace = flags;
        encoder.TVSystem = TMWFFMPEGTVSystem::FFMPEGTVSystem_Film;
        encoder.OutputFormat = TMWFFMPEGOutputFormat::FFMPEGOutputFormat_MPEG2TS;
        encoder.Update();
        ASSERT_EQ(fake->sent.size(), 1u);
        const FFMPEGEncoderParams& p = fake->sent[0].params;
        EXPECT_EQ(fake->sent[0].name, std::optional<std::u16string>(u"C:\\Video\\clip \u00e9.mpg"));
        EXPECT_EQ(p.AudioEnabled, flags ? -1 : 0);
        EXPECT_EQ(p.Interlace, flags ? -1 : 0);
        const int32_t words[] = {p.AudioBitrate,   p.AudioSampleRate, p.AudioChannels,   p.VideoWidth,
                                 p.VideoHeight,    p.AspectRatioW,    p.AspectRatioH,    p.VideoBitrate,
                                 p.VideoMaxBitrate, p.VideoMinBitrate, p.VideoBufferSize};
        for (int i = 0; i < 11; ++i) EXPECT_EQ(words[i], i + 1) << "word " << i;
        EXPECT_EQ(p.Reserved, 0);
        EXPECT_EQ(p.TVSystem, 3u);
        EXPECT_EQ(p.OutputFormat, 4u);
    }
}

TEST(FFMPEGEncoderWrapperTest, NothingIsSentWithoutTheInterface) {
    auto fake = win::MakeCom<FakeFFMPEGEncoder>();
    TDSFFMPEGEncoder encoder;
    encoder.Filter = fake;
    encoder.Update();  // before InitIntf
    EXPECT_TRUE(fake->sent.empty());
    ASSERT_TRUE(encoder.InitIntf());
    encoder.Clear();
    EXPECT_FALSE(encoder.IntfAvailable);
    EXPECT_FALSE(encoder.Filter);
    encoder.Update();  // after Clear
    EXPECT_TRUE(fake->sent.empty());
    EXPECT_FALSE(encoder.InitIntf());  // no filter
}

TEST(FFMPEGEncoderWrapperTest, TheRealFilterJoinsTheGraphAndTakesTheFileName) {
    filters::RegisterMakerFilters();
    auto graph = wrapper_test::NewGraph();
    TDSFFMPEGEncoder encoder;
    ASSERT_TRUE(encoder.Init(graph.get()));
    EXPECT_EQ(wrapper_test::FilterNames(graph.get()), std::vector<win::WideString>{u"DS FFMPEG Encoder"});
    ASSERT_TRUE(encoder.InitIntf());
    EXPECT_EQ(encoder.PinsCount(), 2);
    encoder.FileName = u"/tmp/never written.flv";
    encoder.Update();
    ComPtr<win::IFileSinkFilter> sink;
    ASSERT_EQ(encoder.QueryInterface(win::IID_IFileSinkFilter, sink.put_void()), win::S_OK);
    win::LPOLESTR name = nullptr;
    ASSERT_EQ(sink->GetCurFile(&name, nullptr), win::S_OK);
    EXPECT_EQ(std::u16string(name), u"/tmp/never written.flv");
    win::CoTaskMemFree(name);
}

}  // namespace
}  // namespace pixhaul
