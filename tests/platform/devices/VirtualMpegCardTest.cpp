// The capture cards with a hardware MPEG-2 encoder: the program stream they
// send is real (libavformat reads it back), for the card whose capture
// filter feeds its encoder and for the encoder card that is a source itself.
#include "platform/devices/VirtualMpegCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/devices/Devices.h"
#include "platform/devices/VirtualDeviceSet.h"
#include "platform/dshow/Clock.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/Interfaces_Mpeg2.h"
#include "platform/dshow/Uuids.h"
#include "tests/platform/devices/StreamProbeTestSupport.h"
#include "tests/platform/dshow/stock/PushTestSupport.h"

namespace win::devices {
namespace {

using push_test::CollectingSink;
using push_test::PinOf;

constexpr REFERENCE_TIME kFrame = 400000;

ComPtr<IBaseFilter> FilterOf(const Device& device) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CreateDeviceFilter(device, filter), S_OK);
    return filter;
}

// The media types an output pin offers.
std::vector<AmMediaType> TypesOf(IPin* pin) {
    std::vector<AmMediaType> types;
    ComPtr<IEnumMediaTypes> e;
    if (pin == nullptr || FAILED(pin->EnumMediaTypes(e.put()))) return types;
    AM_MEDIA_TYPE* mt = nullptr;
    while (e->Next(1, &mt, nullptr) == S_OK) {
        types.emplace_back(*mt);
        DeleteMediaType(mt);
    }
    return types;
}

// Runs a graph whose program stream ends in a collecting sink for `frames`
// frames of the manual clock and answers every byte it got.
// Thread contract: one test thread.
struct ProgramGraph {
    ProgramGraph() {
        InstallMpegDeviceFilters();
        graph = push_test::NewGraph();
        clock = MakeCom<ManualClock>(100 * UNITS);
        graph.As<IMediaFilter>()->SetSyncSource(clock.get());
        sink = MakeCom<CollectingSink>(false, [](const AM_MEDIA_TYPE& mt) {
            return mt.majortype == MEDIATYPE_Stream && mt.subtype == MEDIASUBTYPE_MPEG2_PROGRAM;
        });
        graph->AddFilter(sink.get(), u"Sink");
    }
    ~ProgramGraph() {
        if (auto control = graph.As<IMediaControl>()) control->Stop();
    }

    std::vector<BYTE> Run(int frames) {
        auto control = graph.As<IMediaControl>();
        EXPECT_TRUE(SUCCEEDED(control->Run()));
        for (int n = 1; n < frames; ++n) {
            EXPECT_TRUE(clock->WaitForPendingAdvises(1, 10000));
            clock->Advance(kFrame);
        }
        // The last frame's bytes have left once the source waits for the next.
        EXPECT_TRUE(clock->WaitForPendingAdvises(1, 10000));
        control->Stop();
        return sink->Bytes();
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<ManualClock> clock;
    ComPtr<CollectingSink> sink;
};

TEST(VirtualMpegCard, TheProgramStreamDemultiplexesToMpeg2VideoOfThePicturesSize) {
    struct Case {
        const char* name;
        bool encoderCard;  // the encoder card, else capture filter -> encoder
    };
    for (const Case c : {Case{"capture card and its encoder", false}, Case{"encoder card", true}}) {
        SCOPED_TRACE(c.name);
        ProgramGraph g;
        ComPtr<IPin> program;
        ComPtr<IBaseFilter> capture;
        ComPtr<IBaseFilter> encoder;
        if (c.encoderCard) {
            capture = FilterOf(MakeMpegEncoderCard(u"Card", u""));
            ASSERT_TRUE(capture);
            g.graph->AddFilter(capture.get(), u"Card");
            program = PinOf(capture.get(), u"MPEG-2 Program Out");
        } else {
            capture = FilterOf(MakeDevice(DeviceKind::MpegCapture, u"Capture", u""));
            encoder = FilterOf(MakeDevice(DeviceKind::MpegEncoder, u"Encoder", u""));
            ASSERT_TRUE(capture && encoder);
            g.graph->AddFilter(capture.get(), u"Capture");
            g.graph->AddFilter(encoder.get(), u"Encoder");
            ASSERT_EQ(g.graph->ConnectDirect(PinOf(capture.get(), u"656").get(),
                                             PinOf(encoder.get(), u"656 In").get(), nullptr),
                      S_OK);
            program = PinOf(encoder.get(), u"MPEG-2 Program Out");
        }
        ASSERT_TRUE(program);
        ASSERT_EQ(g.graph->ConnectDirect(program.get(), PinOf(g.sink.get(), u"In").get(), nullptr), S_OK);

        constexpr int kFrames = 30;
        const std::vector<BYTE> bytes = g.Run(kFrames);
        ASSERT_FALSE(bytes.empty());
        // A program stream starts with a pack header.
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(bytes[0], 0x00);
        EXPECT_EQ(bytes[1], 0x00);
        EXPECT_EQ(bytes[2], 0x01);
        EXPECT_EQ(bytes[3], 0xBA);

        const probe::Probed p = probe::ProbeBytes(bytes, "mpeg");
        ASSERT_TRUE(p.opened);
        EXPECT_EQ(p.codec, AV_CODEC_ID_MPEG2VIDEO);
        EXPECT_EQ(p.width, 720);
        EXPECT_EQ(p.height, 576);
        // Every picture is there but the few the muxer still holds when the
        // graph stops (it keeps up to half a second to pace its packs).
        EXPECT_LE(p.videoPackets, kFrames);
        EXPECT_GE(p.videoPackets, kFrames - 6);
    }
}

TEST(VirtualMpegCard, TheMpeg2DemultiplexerTakesTheVideoStreamOutOfTheProgramStream) {
    // As the capture source sets the demultiplexer up: a "Video" pin of
    // MPEG-2 video mapped to stream 0xE0.
    ProgramGraph g;
    g.graph->RemoveFilter(g.sink.get());
    g.sink = MakeCom<CollectingSink>(
        false, [](const AM_MEDIA_TYPE& mt) { return mt.subtype == MEDIASUBTYPE_MPEG2_VIDEO; });
    ComPtr<IBaseFilter> card = FilterOf(MakeMpegEncoderCard(u"Card", u""));
    ComPtr<IBaseFilter> demux;
    ASSERT_EQ(CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               demux.put_void()),
              S_OK);
    g.graph->AddFilter(card.get(), u"Card");
    g.graph->AddFilter(demux.get(), u"Demux");
    g.graph->AddFilter(g.sink.get(), u"Sink");
    AmMediaType video;
    video.majortype = MEDIATYPE_Video;
    video.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
    video.bTemporalCompression = TRUE;
    video.formattype = FORMAT_MPEG2Video;
    std::vector<BYTE> block(136, 0);
    video.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    ComPtr<IPin> videoPin;
    std::u16string name = u"Video";
    ASSERT_EQ(demux.As<IMpeg2Demultiplexer>()->CreateOutputPin(&video, name.data(), videoPin.put()), S_OK);
    ASSERT_EQ(videoPin.As<IMPEG2StreamIdMap>()->MapStreamId(0xE0, MPEG2_PROGRAM_ELEMENTARY_STREAM, 0, 0),
              S_OK);
    ASSERT_EQ(g.graph->ConnectDirect(PinOf(card.get(), u"MPEG-2 Program Out").get(),
                                     PinOf(demux.get(), u"MPEG-2 Stream").get(), nullptr),
              S_OK);
    ASSERT_EQ(g.graph->ConnectDirect(videoPin.get(), PinOf(g.sink.get(), u"In").get(), nullptr), S_OK);

    constexpr int kFrames = 20;
    const std::vector<BYTE> elementary = g.Run(kFrames);
    const probe::Probed p = probe::ProbeBytes(elementary, "mpegvideo");
    ASSERT_TRUE(p.opened);
    EXPECT_EQ(p.codec, AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_EQ(p.width, 720);
    EXPECT_EQ(p.height, 576);
}

TEST(VirtualMpegCard, TheEncoderCardOffersOnlyTheProgramStreamAndTheCaptureCardUncompressedVideo) {
    InstallMpegDeviceFilters();
    ComPtr<IBaseFilter> card = FilterOf(MakeMpegEncoderCard(u"Card", u""));
    ComPtr<IBaseFilter> capture = FilterOf(MakeDevice(DeviceKind::MpegCapture, u"Capture", u""));
    ASSERT_TRUE(card && capture);
    EXPECT_EQ(push_test::PinNames(card.get()), std::vector<std::u16string>{u"MPEG-2 Program Out"});
    const std::vector<AmMediaType> program = TypesOf(PinOf(card.get(), u"MPEG-2 Program Out").get());
    ASSERT_EQ(program.size(), 1u);
    EXPECT_EQ(program[0].majortype, MEDIATYPE_Stream);
    EXPECT_EQ(program[0].subtype, MEDIASUBTYPE_MPEG2_PROGRAM);
    const std::vector<AmMediaType> video = TypesOf(PinOf(capture.get(), u"656").get());
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].majortype, MEDIATYPE_Video);
    EXPECT_EQ(video[0].subtype, MEDIASUBTYPE_UYVY);

    // The card of the default set is listed with the capture devices.
    bool listed = false;
    for (const Device& d : DefaultDevices())
        if (d.friendlyName == u"Virtual MPEG-2 Encoder Card")
            listed = std::find(d.categories.begin(), d.categories.end(), CLSID_VideoInputDeviceCategory) !=
                     d.categories.end();
    EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace win::devices
