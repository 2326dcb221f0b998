// The DV Splitter and the DV Video Decoder: DV frames encoded by libavcodec
// decode to the picture they carry at each display resolution, in each
// output format, and intelligent connect finds both filters.
#include "platform/dshow/stock/DvVideoDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/devices/PictureEncoder.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/Interfaces_Dv.h"
#include "platform/dshow/stock/DvSplitter.h"
#include "tests/platform/dshow/stock/PushTestSupport.h"

namespace win {
namespace {

using push_test::BlockSource;
using push_test::CollectingSink;
using push_test::PinOf;

// REFERENCE_TIME counts units of 100 ns, so 400000 is 40 ms, one PAL frame at 25 frames a second.
constexpr REFERENCE_TIME kFrame = 400000;

// PAL DV frames of the test pattern, numbered from 0.
std::vector<push_test::Block> DvFrames(int count) {
    devices::PictureEncoder::Settings settings;
    settings.codec = "dvvideo";
    HRESULT hr = S_OK;
    auto encoder = devices::PictureEncoder::Create(settings, hr);
    EXPECT_TRUE(encoder);
    std::vector<push_test::Block> blocks;
    // The EXPECT above only records a failure, so a missing encoder needs its own exit. The caller
    // then sees an empty vector and has to check the count.
    if (!encoder) return blocks;
    devices::Picture picture(720, 576);
    for (int n = 0; n < count; ++n) {
        devices::DrawTestPattern(picture, n);
        EXPECT_EQ(encoder->Encode(picture), S_OK);
        // The block takes the bytes before the clear below empties the output. Starts run 0,
        // 400000, 800000 and so on.
        blocks.push_back(push_test::Block{encoder->Output(), n * kFrame});
        encoder->Output().clear();
    }
    return blocks;
}

// The sample size is set after the helper has built the type, since a compressed frame is not
// width x height x 3 bytes. A PAL DV frame is 12 sequences of 12000 bytes, 144000 in all, whatever
// the picture shows.
AmMediaType DvVideoType() {
    AmMediaType mt = MakeVideoInfoType(MEDIASUBTYPE_dvsd, 720, 576, 24, kFrame);
    mt.lSampleSize = 144000;
    mt.bFixedSizeSamples = TRUE;
    return mt;
}

// The same DV frames offered as a stream that can hold sound and picture together. The major type
// is not video, so a video decoder cannot simply take it and a splitter has to come first.
AmMediaType DvInterleavedType() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Interleaved;
    mt.subtype = MEDIASUBTYPE_dvsd;
    mt.formattype = FORMAT_DvInfo;
    mt.lSampleSize = 144000;
    mt.bFixedSizeSamples = TRUE;
    DVINFO info;
    mt.SetFormat(&info, sizeof info);
    return mt;
}

ComPtr<IBaseFilter> Create(const CLSID& clsid) {
    ComPtr<IBaseFilter> filter;
    // A failed creation is recorded here but does not end the test, so callers check the pointer,
    // or an interface taken from it, before going on.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void()),
              S_OK);
    return filter;
}

// The luma of a decoded picture, top row first.
std::vector<uint8_t> LumaOf(const std::vector<BYTE>& bytes, const GUID& subtype, int width, int height) {
    std::vector<uint8_t> luma(static_cast<std::size_t>(width) * height);
    // RGB24 rows are padded up to a multiple of 4 bytes, YUY2 rows here are not. For a width of
    // 720 the strides are 2160 and 1440.
    const int stride = subtype == MEDIASUBTYPE_RGB24 ? (width * 3 + 3) & ~3 : width * 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t value = 0;
            if (subtype == MEDIASUBTYPE_RGB24) {
                // RGB24 pictures are stored bottom row first, so row 0 of the result comes from
                // the last row in memory: for 720 x 576 it starts at byte 575 * 2160 = 1242000.
                const BYTE* p = bytes.data() + static_cast<std::ptrdiff_t>(height - 1 - y) * stride + 3 * x;
                // The plain mean of blue, green and red is not the weighted luma, but the result
                // is used only to read the frame number back.
                value = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
            } else {
                // YUY2 stores Y0 U Y1 V, so the luma of pixel x is at byte 2x of its row.
                value = bytes[static_cast<std::size_t>(y) * stride + 2 * x];
            }
            luma[static_cast<std::size_t>(y) * width + x] = value;
        }
    }
    return luma;
}

// Builds a fresh graph for each pair of output format and resolution, eight in all, and pushes the
// same three encoded frames through each.
TEST(DvVideoDecoder, DecodesToTheSizeOfEachDisplayResolution) {
    struct Case {
        int resolution;
        LONG width;
        LONG height;
    };
    // Half and quarter divide both sides exactly. DC does so only for the height, 576 / 8 = 72;
    // the width is 88, not 720 / 8 = 90.
    const Case cases[] = {{DVRESOLUTION_FULL, 720, 576},
                          {DVRESOLUTION_HALF, 360, 288},
                          {DVRESOLUTION_QUARTER, 180, 144},
                          {DVRESOLUTION_DC, 88, 72}};
    constexpr int kFrames = 3;
    const std::vector<push_test::Block> frames = DvFrames(kFrames);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
    for (const GUID& subtype : {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.resolution) + (subtype == MEDIASUBTYPE_RGB24 ? " RGB24" : " YUY2"));
            auto source = MakeCom<BlockSource>(DvVideoType(), frames);
            ComPtr<IBaseFilter> decoder = Create(CLSID_DVVideoCodec);
            ASSERT_TRUE(decoder);
            // The sink takes one subtype only, which forces the decoder to agree on the format
            // under test instead of its own first choice.
            auto sink = MakeCom<CollectingSink>(
                false, [subtype](const AM_MEDIA_TYPE& mt) { return mt.subtype == subtype; });
            ComPtr<IGraphBuilder> graph = push_test::NewGraph();
            graph->AddFilter(source.get(), u"Source");
            graph->AddFilter(decoder.get(), u"Decoder");
            graph->AddFilter(sink.get(), u"Sink");
            ASSERT_EQ(graph->ConnectDirect(PinOf(source.get(), u"Out").get(),
                                           PinOf(decoder.get(), u"In").get(), nullptr),
                      S_OK);
            ComPtr<IIPDVDec> dv = decoder.As<IIPDVDec>();
            ASSERT_TRUE(dv);
            // The resolution has to be set before the output is connected: the connection settles
            // the picture size, and a different one is refused afterwards.
            ASSERT_EQ(dv->put_IPDisplay(c.resolution), S_OK);
            int got = 0;
            ASSERT_EQ(dv->get_IPDisplay(&got), S_OK);
            EXPECT_EQ(got, c.resolution);
            ASSERT_EQ(graph->ConnectDirect(PinOf(decoder.get(), u"Out").get(), PinOf(sink.get(), u"In").get(),
                                           nullptr),
                      S_OK);
            AmMediaType mt;
            ASSERT_EQ(PinOf(sink.get(), u"In")->ConnectionMediaType(&mt), S_OK);
            const auto* vih = mt.FormatAs<VIDEOINFOHEADER>();
            ASSERT_NE(vih, nullptr);
            // The sizes are compared with their sign. For RGB a positive height means bottom-up
            // rows, the order LumaOf expects.
            EXPECT_EQ(vih->bmiHeader.biWidth, c.width);
            EXPECT_EQ(vih->bmiHeader.biHeight, c.height);
            EXPECT_EQ(vih->AvgTimePerFrame, kFrame);

            auto control = graph.As<IMediaControl>();
            // Run may return S_FALSE while the filters are still changing state, so any success
            // code will do.
            ASSERT_TRUE(SUCCEEDED(control->Run()));
            // Streaming goes on in the background after Run, so the graph may be stopped only once
            // the frames have arrived.
            ASSERT_TRUE(sink->WaitForSamples(kFrames));
            control->Stop();
            const std::size_t bytesPerPixel = subtype == MEDIASUBTYPE_RGB24 ? 3 : 2;
            const auto samples = sink->Samples();
            ASSERT_EQ(samples.size(), static_cast<std::size_t>(kFrames));
            for (int n = 0; n < kFrames; ++n) {
                const auto& s = samples[static_cast<std::size_t>(n)];
                // This product leaves out row padding, which holds because the widths 720, 360,
                // 180 and 88 are all multiples of 4. At DC size an RGB24 picture is 88 * 72 * 3 =
                // 19008 bytes.
                EXPECT_EQ(s.bytes.size(), static_cast<std::size_t>(c.width * c.height) * bytesPerPixel);
                EXPECT_EQ(s.start, n * kFrame);
                // The full picture carries its frame number, the right way up.
                if (c.resolution == DVRESOLUTION_FULL) {
                    const std::vector<uint8_t> luma = LumaOf(s.bytes, subtype, c.width, c.height);
                    EXPECT_EQ(devices::ReadFrameNumber(luma.data(), c.width, c.width, c.height), n);
                }
            }
        }
    }
}

TEST(DvVideoDecoder, TheResolutionIsCheckedAndCannotChangeUnderAConnectedOutput) {
    ComPtr<IBaseFilter> decoder = Create(CLSID_DVVideoCodec);
    ComPtr<IIPDVDec> dv = decoder.As<IIPDVDec>();
    ASSERT_TRUE(dv);
    int got = 0;
    ASSERT_EQ(dv->get_IPDisplay(&got), S_OK);
    EXPECT_EQ(got, DVRESOLUTION_FULL);
    // Besides 0, these are the nearest values outside the range on either side, so a bound that is
    // off by one shows up.
    for (int bad : {0, DVRESOLUTION_FULL - 1, DVRESOLUTION_DC + 1})
        EXPECT_EQ(dv->put_IPDisplay(bad), E_INVALIDARG);
    EXPECT_EQ(dv->get_IPDisplay(nullptr), E_POINTER);

    // No frames are needed, because this graph is connected but never run.
    auto source = MakeCom<BlockSource>(DvVideoType(), std::vector<push_test::Block>{});
    auto sink = MakeCom<CollectingSink>(false);
    ComPtr<IGraphBuilder> graph = push_test::NewGraph();
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(decoder.get(), u"Decoder");
    graph->AddFilter(sink.get(), u"Sink");
    ASSERT_EQ(
        graph->ConnectDirect(PinOf(source.get(), u"Out").get(), PinOf(decoder.get(), u"In").get(), nullptr),
        S_OK);
    ASSERT_EQ(
        graph->ConnectDirect(PinOf(decoder.get(), u"Out").get(), PinOf(sink.get(), u"In").get(), nullptr),
        S_OK);
    // A new size would not fit the connection's buffers.
    EXPECT_EQ(dv->put_IPDisplay(DVRESOLUTION_HALF), VFW_E_ALREADY_CONNECTED);
    // Setting the value already in force changes no size, so it succeeds even while connected.
    EXPECT_EQ(dv->put_IPDisplay(DVRESOLUTION_FULL), S_OK);
    ASSERT_EQ(dv->get_IPDisplay(&got), S_OK);
    EXPECT_EQ(got, DVRESOLUTION_FULL);
}

TEST(DvSplitter, IntelligentConnectPutsTheSplitterAndDecoderBetweenADvStreamAndAVideoSink) {
    constexpr int kFrames = 2;
    auto source = MakeCom<BlockSource>(DvInterleavedType(), DvFrames(kFrames));
    // The sink refuses everything but uncompressed video in two formats, so the source's DV stream
    // can reach it only through a decoder.
    auto sink = MakeCom<CollectingSink>(false, [](const AM_MEDIA_TYPE& mt) {
        return mt.majortype == MEDIATYPE_Video &&
               (mt.subtype == MEDIASUBTYPE_RGB24 || mt.subtype == MEDIASUBTYPE_YUY2);
    });
    ComPtr<IGraphBuilder> graph = push_test::NewGraph();
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(sink.get(), u"Sink");
    // Connect, unlike ConnectDirect, may add filters of its own choice between the two pins. Only
    // the source and the sink were put in the graph by hand.
    ASSERT_EQ(graph->Connect(PinOf(source.get(), u"Out").get(), PinOf(sink.get(), u"In").get()), S_OK);

    std::vector<CLSID> classes;
    ComPtr<IEnumFilters> filters;
    ASSERT_EQ(graph->EnumFilters(filters.put()), S_OK);
    for (;;) {
        // A new pointer for each turn releases the previous filter and gives Next an empty place
        // to write to.
        ComPtr<IBaseFilter> f;
        if (filters->Next(1, f.put(), nullptr) != S_OK) break;
        CLSID clsid = GUID_NULL;
        f->GetClassID(&clsid);
        classes.push_back(clsid);
    }
    EXPECT_NE(std::find(classes.begin(), classes.end(), CLSID_DVSplitter), classes.end());
    EXPECT_NE(std::find(classes.begin(), classes.end(), CLSID_DVVideoCodec), classes.end());

    auto control = graph.As<IMediaControl>();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(sink->WaitForSamples(kFrames));
    control->Stop();
    // Either format may have been agreed on, so the bound is the smaller one: 720 * 576 * 2 =
    // 829440 bytes for YUY2, against 1244160 for RGB24.
    for (const auto& s : sink->Samples())
        EXPECT_GE(s.bytes.size(), 720u * 576u * 2u);
}

}  // namespace
}  // namespace win
