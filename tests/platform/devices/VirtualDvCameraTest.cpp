// The DV camcorder and the HDV tape device: the transport's modes, frames
// that flow only while the tape plays, DV frames that decode through the DV
// splitter and decoder, and a transport stream libavformat reads back.
#include "platform/devices/VirtualDvCamera.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/devices/Devices.h"
#include "platform/devices/PictureEncoder.h"
#include "platform/dshow/Clock.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/Interfaces_Dv.h"
#include "platform/dshow/stock/DvSplitter.h"
#include "platform/dshow/stock/DvVideoDecoder.h"
#include "tests/platform/devices/StreamProbeTestSupport.h"
#include "tests/platform/dshow/stock/PushTestSupport.h"

namespace win::devices {
namespace {

using push_test::CollectingSink;
using push_test::PinOf;

constexpr REFERENCE_TIME kFrame = 400000;
constexpr REFERENCE_TIME kRunAt = 300 * UNITS;

ComPtr<IBaseFilter> DeviceFilter(DeviceKind kind) {
    InstallDvDeviceFilters();
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CreateDeviceFilter(MakeDevice(kind, u"Device", u""), filter), S_OK);
    return filter;
}

ComPtr<IBaseFilter> Create(const CLSID& clsid) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void()),
              S_OK);
    return filter;
}

TEST(TapeTransport, PutModeSetsWhatGetModeReports) {
    struct Case {
        LONG put;
        HRESULT result;
        LONG reported;
    };
    const Case cases[] = {
        {ED_MODE_PLAY, S_OK, ED_MODE_PLAY},
        {ED_MODE_FREEZE, S_OK, ED_MODE_FREEZE},
        {ED_MODE_THAW, S_OK, ED_MODE_PLAY},  // thawing plays on
        {ED_MODE_FF, S_OK, ED_MODE_FF},
        {ED_MODE_REW, S_OK, ED_MODE_REW},
        {ED_MODE_RECORD, S_OK, ED_MODE_RECORD},
        {ED_MODE_RECORD_FREEZE, S_OK, ED_MODE_RECORD_FREEZE},
        {ED_MODE_STEP_FWD, S_OK, ED_MODE_STEP_FWD},  // a step is reported as such
        {ED_MODE_STEP_REV, S_OK, ED_MODE_STEP_REV},
        {ED_MODE_PLAY_FASTEST_FWD, S_OK, ED_MODE_PLAY_FASTEST_FWD},
        {ED_MODE_PLAY_SLOWEST_REV, S_OK, ED_MODE_PLAY_SLOWEST_REV},
        {ED_MODE_REV_PLAY, S_OK, ED_MODE_REV_PLAY},
        {ED_MODE_PLAY_SLOW_FWD_6, S_OK, ED_MODE_PLAY_SLOW_FWD_6},
        {ED_MODE_PLAY_FAST_REV_6, S_OK, ED_MODE_PLAY_FAST_REV_6},
        {ED_MODE_REV_FREEZE, S_OK, ED_MODE_REV_FREEZE},
        {ED_MODE_STOP, S_OK, ED_MODE_STOP},
        // Codes that are no mode leave the transport where it is.
        {0, E_INVALIDARG, ED_MODE_STOP},
        {ED_MODE_PLAY_SLOWEST_REV + 1, E_INVALIDARG, ED_MODE_STOP},
        {ED_MODE_REV_FREEZE + 1, E_INVALIDARG, ED_MODE_STOP},
    };
    for (DeviceKind kind : {DeviceKind::DvCamcorder, DeviceKind::TapeDevice}) {
        ComPtr<IBaseFilter> filter = DeviceFilter(kind);
        ComPtr<IAMExtTransport> transport = filter.As<IAMExtTransport>();
        ASSERT_TRUE(transport);
        ASSERT_TRUE(filter.As<IAMExtDevice>());
        LONG mode = 0;
        ASSERT_EQ(transport->get_Mode(&mode), S_OK);
        EXPECT_EQ(mode, ED_MODE_STOP);  // a new transport is stopped
        for (const Case& c : cases) {
            SCOPED_TRACE(c.put);
            EXPECT_EQ(transport->put_Mode(c.put), c.result);
            ASSERT_EQ(transport->get_Mode(&mode), S_OK);
            EXPECT_EQ(mode, c.reported);
        }
        EXPECT_EQ(transport->get_Mode(nullptr), E_POINTER);
    }
}

// camcorder (or tape) output -> collecting sink, on a manual clock.
// Thread contract: one test thread.
struct TapeGraph {
    TapeGraph(DeviceKind kind, const char16_t* pin) {
        device = DeviceFilter(kind);
        transport = device.As<IAMExtTransport>();
        sink = MakeCom<CollectingSink>(false);
        graph = push_test::NewGraph();
        clock = MakeCom<ManualClock>(kRunAt);
        graph.As<IMediaFilter>()->SetSyncSource(clock.get());
        graph->AddFilter(device.get(), u"Device");
        graph->AddFilter(sink.get(), u"Sink");
        control = graph.As<IMediaControl>();
        EXPECT_EQ(
            graph->ConnectDirect(PinOf(device.get(), pin).get(), PinOf(sink.get(), u"In").get(), nullptr),
            S_OK);
    }
    ~TapeGraph() {
        if (control) control->Stop();
    }
    // The frame numbers of the samples so far, from their start times.
    std::vector<int64_t> Frames() {
        std::vector<int64_t> frames;
        for (const auto& s : sink->Samples())
            frames.push_back(s.start / kFrame);
        return frames;
    }
    // Lets the clock reach the next frame once the output waits for it.
    void NextFrame() {
        EXPECT_TRUE(clock->WaitForPendingAdvises(1, 10000));
        clock->Advance(kFrame);
    }

    ComPtr<IBaseFilter> device;
    ComPtr<IAMExtTransport> transport;
    ComPtr<CollectingSink> sink;
    ComPtr<IGraphBuilder> graph;
    ComPtr<ManualClock> clock;
    ComPtr<IMediaControl> control;
};

TEST(VirtualDvCamera, FramesFlowOnlyWhileTheTapePlaysOrRecords) {
    TapeGraph g(DeviceKind::DvCamcorder, u"DV A/V Out");
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    // Stopped: the clock moves on, nothing is sent.
    g.clock->Advance(5 * kFrame);
    ASSERT_EQ(g.transport->put_Mode(ED_MODE_PLAY), S_OK);
    ASSERT_TRUE(g.sink->WaitForSamples(1));
    g.NextFrame();
    ASSERT_TRUE(g.sink->WaitForSamples(2));
    // Paused: the clock moves on; a step lets exactly one frame through.
    EXPECT_TRUE(g.clock->WaitForPendingAdvises(1, 10000));
    ASSERT_EQ(g.transport->put_Mode(ED_MODE_FREEZE), S_OK);
    g.clock->Advance(3 * kFrame);
    ASSERT_EQ(g.transport->put_Mode(ED_MODE_STEP_FWD), S_OK);
    ASSERT_TRUE(g.sink->WaitForSamples(3));
    // Wound forward: nothing; then recording sends again, from the clock's frame.
    ASSERT_EQ(g.transport->put_Mode(ED_MODE_FF), S_OK);
    g.clock->Advance(2 * kFrame);
    ASSERT_EQ(g.transport->put_Mode(ED_MODE_RECORD), S_OK);
    ASSERT_TRUE(g.sink->WaitForSamples(4));
    EXPECT_TRUE(g.clock->WaitForPendingAdvises(1, 10000));
    g.control->Stop();

    // Any frame sent while the tape stood still would show up here.
    EXPECT_EQ(g.Frames(), (std::vector<int64_t>{5, 6, 9, 11}));
    for (const auto& s : g.sink->Samples())
        EXPECT_EQ(s.bytes.size(), 144000u);
}

TEST(VirtualDvCamera, TheGraphStopsWhileTheTapeStandsStill) {
    TapeGraph g(DeviceKind::DvCamcorder, u"DV Vid Out");
    ASSERT_EQ(g.transport->put_Mode(ED_MODE_PLAY), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(g.sink->WaitForSamples(1));
    ASSERT_EQ(g.transport->put_Mode(ED_MODE_STOP), S_OK);
    g.clock->Advance(4 * kFrame);
    // Stop returns although the output waits for the tape, not for the clock.
    EXPECT_EQ(g.control->Stop(), S_OK);
    EXPECT_EQ(g.Frames(), (std::vector<int64_t>{0}));
}

// The luma of a bottom-up RGB24 picture, top row first.
std::vector<uint8_t> LumaOfRgb24(const std::vector<BYTE>& rgb, int width, int height) {
    std::vector<uint8_t> luma(static_cast<std::size_t>(width) * height);
    const int stride = (width * 3 + 3) & ~3;
    for (int y = 0; y < height; ++y) {
        const BYTE* row = rgb.data() + static_cast<std::ptrdiff_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x)
            luma[static_cast<std::size_t>(y) * width + x] =
                static_cast<uint8_t>((row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3);
    }
    return luma;
}

TEST(VirtualDvCamera, ItsFramesPlayThroughTheDvSplitterAndDecoder) {
    InstallDvDeviceFilters();
    ComPtr<IBaseFilter> camera = DeviceFilter(DeviceKind::DvCamcorder);
    ComPtr<IBaseFilter> splitter = Create(CLSID_DVSplitter);
    ComPtr<IBaseFilter> decoder = Create(CLSID_DVVideoCodec);
    ASSERT_TRUE(camera && splitter && decoder);
    auto sink = MakeCom<CollectingSink>(false, [](const AM_MEDIA_TYPE& mt) {
        return mt.majortype == MEDIATYPE_Video && mt.subtype == MEDIASUBTYPE_RGB24;
    });
    ComPtr<IGraphBuilder> graph = push_test::NewGraph();
    auto clock = MakeCom<ManualClock>(kRunAt);
    graph.As<IMediaFilter>()->SetSyncSource(clock.get());
    graph->AddFilter(camera.get(), u"DV Camera");
    graph->AddFilter(splitter.get(), u"DV Splitter");
    graph->AddFilter(decoder.get(), u"DV Video Decoder");
    graph->AddFilter(sink.get(), u"Sink");
    ASSERT_EQ(graph->ConnectDirect(PinOf(camera.get(), u"DV A/V Out").get(),
                                   PinOf(splitter.get(), u"In").get(), nullptr),
              S_OK);
    ASSERT_EQ(graph->Connect(PinOf(splitter.get(), u"Out").get(), PinOf(decoder.get(), u"In").get()), S_OK);
    ASSERT_EQ(decoder.As<IIPDVDec>()->put_IPDisplay(DVRESOLUTION_FULL), S_OK);
    ASSERT_EQ(graph->Connect(PinOf(decoder.get(), u"Out").get(), PinOf(sink.get(), u"In").get()), S_OK);
    ASSERT_EQ(camera.As<IAMExtTransport>()->put_Mode(ED_MODE_PLAY), S_OK);

    auto control = graph.As<IMediaControl>();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    constexpr int kFrames = 4;
    ASSERT_TRUE(sink->WaitForSamples(1));
    for (int n = 1; n < kFrames; ++n) {
        ASSERT_TRUE(clock->WaitForPendingAdvises(1, 10000));
        clock->Advance(kFrame);
        ASSERT_TRUE(sink->WaitForSamples(static_cast<std::size_t>(n) + 1));
    }
    control->Stop();

    const auto samples = sink->Samples();
    ASSERT_GE(samples.size(), static_cast<std::size_t>(kFrames));
    for (int n = 0; n < kFrames; ++n) {
        SCOPED_TRACE(n);
        const auto& s = samples[static_cast<std::size_t>(n)];
        ASSERT_EQ(s.bytes.size(), 720u * 576u * 3u);
        EXPECT_EQ(s.start, n * kFrame);
        // The picture is the pattern of its frame, the right way up.
        const std::vector<uint8_t> luma = LumaOfRgb24(s.bytes, 720, 576);
        EXPECT_EQ(ReadFrameNumber(luma.data(), 720, 720, 576), n);
    }
}

TEST(VirtualDvCamera, TheHdvDeviceSendsATransportStreamOfMpeg2Video) {
    TapeGraph g(DeviceKind::TapeDevice, u"MPEG2TS Out");
    ASSERT_EQ(g.transport->put_Mode(ED_MODE_PLAY), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    constexpr int kFrames = 12;
    for (int n = 1; n < kFrames; ++n)
        g.NextFrame();
    EXPECT_TRUE(g.clock->WaitForPendingAdvises(1, 10000));
    g.control->Stop();

    const std::vector<BYTE> bytes = g.sink->Bytes();
    ASSERT_GE(bytes.size(), 188u);
    EXPECT_EQ(bytes.size() % 188, 0u);
    for (std::size_t at = 0; at < bytes.size(); at += 188)
        ASSERT_EQ(bytes[at], 0x47) << at;
    const probe::Probed p = probe::ProbeBytes(bytes, "mpegts");
    ASSERT_TRUE(p.opened);
    EXPECT_EQ(p.codec, AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_EQ(p.width, 1280);
    EXPECT_EQ(p.height, 720);
    // The muxer holds back the last picture until the next begins.
    EXPECT_GE(p.videoPackets, kFrames - 1);
}

}  // namespace
}  // namespace win::devices
