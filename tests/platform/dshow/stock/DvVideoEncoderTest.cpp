// The DV Video Encoder: pictures of the capture formats, of the DV size or
// not, come out as DV frames of the chosen system that libavcodec's DV
// decoder reads back close to the scaled input; the output has exactly one
// frame a DV period, dropping or repeating input frames by their times.
#include "platform/dshow/stock/DvVideoEncoder.h"

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/scale.h>

#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/com/ComApi.h"
#include "platform/devices/PictureEncoder.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Interfaces_Mux.h"
#include "platform/dshow/stock/DvFormat.h"
#include "tests/platform/dshow/stock/PushTestSupport.h"

namespace win {
namespace {

using push_test::BlockSource;
using push_test::CollectingSink;
using push_test::PinOf;

// The test pattern of frame n at a size, in a capture format: RGB24
// (bottom-up) or YUY2; with its luma scaled to 720 x `dvHeight`.
struct Frame {
    // The picture as the source filter pushes it.
    std::vector<BYTE> bytes;
    // The reference that a decoded DV frame is measured against, one byte a pixel with no row
    // padding.
    std::vector<uint8_t> dvLuma;
};

// Draws the pattern once at the input size and derives both results from that picture, so any
// later difference comes from the encoder's path and not from the drawing. Tests that only read
// frame numbers pass a `dvHeight` of 1, as they do not use the reference.
Frame PatternFrame(const GUID& subtype, int width, int height, int n, int dvHeight) {
    devices::Picture picture(width, height);
    devices::DrawTestPattern(picture, n);
    Frame f;
    if (subtype == MEDIASUBTYPE_RGB24) {
        const int stride = (width * 3 + 3) & ~3;
        f.bytes.resize(static_cast<std::size_t>(stride) * height);
        // Starting at the last row with a negative stride makes libyuv write the rows bottom-up.
        // For 640 x 480 the stride is 1920 and the first row written lands at byte 479 * 1920 =
        // 919680. libyuv's RGB24 has blue first in memory, as Windows does.
        libyuv::I420ToRGB24(picture.y.data(), width, picture.u.data(), width / 2, picture.v.data(), width / 2,
                            f.bytes.data() + static_cast<std::ptrdiff_t>(height - 1) * stride, -stride, width,
                            height);
    } else {
        f.bytes.resize(static_cast<std::size_t>(width) * 2 * height);
        libyuv::I420ToYUY2(picture.y.data(), width, picture.u.data(), width / 2, picture.v.data(), width / 2,
                           f.bytes.data(), width * 2, width, height);
    }
    f.dvLuma.resize(static_cast<std::size_t>(720) * dvHeight);
    // Only the luma plane is scaled, since the comparison looks at no colour. Width and height are
    // scaled independently, so 640 x 480 is stretched to 720 x 576 for PAL without borders.
    libyuv::ScalePlane(picture.y.data(), width, width, height, f.dvLuma.data(), 720, 720, dvHeight,
                       libyuv::kFilterBilinear);
    return f;
}

AmMediaType InputType(const GUID& subtype, int width, int height, REFERENCE_TIME frame) {
    return MakeVideoInfoType(subtype, width, height, subtype == MEDIASUBTYPE_RGB24 ? 24 : 16, frame);
}

// libavcodec's DV decoder; the luma of each frame it decodes.
// Thread contract: the test's thread.
class DvDecoder {
public:
    DvDecoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
        context_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        // A decoder that does not open is remembered instead of reported here; Luma then returns
        // an empty vector and the caller's checks fail.
        opened_ = avcodec_open2(context_, codec, nullptr) >= 0;
    }
    ~DvDecoder() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }
    // The class owns three raw pointers, and a copy would free them a second time.
    DvDecoder(const DvDecoder&) = delete;
    DvDecoder& operator=(const DvDecoder&) = delete;

    // The luma, 720 wide, top row first; empty when the frame does not decode.
    std::vector<uint8_t> Luma(const std::vector<BYTE>& dv, int* height) {
        std::vector<uint8_t> luma;
        if (!opened_) return luma;
        std::vector<uint8_t> padded(dv.begin(), dv.end());
        // libavcodec may read past the end of the data and requires zeroed padding there. The
        // packet size below leaves the padding out, so it is not taken for part of the frame.
        padded.resize(dv.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet_->data = padded.data();
        packet_->size = static_cast<int>(dv.size());
        // Each DV frame is coded on its own, so one packet in gives one picture out, with no delay
        // and nothing to drain. On failure `height` is left alone, so callers set it to 0 first.
        if (avcodec_send_packet(context_, packet_) < 0 || avcodec_receive_frame(context_, frame_) < 0) return luma;
        *height = frame_->height;
        // A row in memory can be longer than the picture is wide, so rows are copied one at a
        // time, by `linesize` steps but only `width` bytes each.
        for (int y = 0; y < frame_->height; ++y)
            luma.insert(luma.end(), frame_->data[0] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[0],
                        frame_->data[0] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[0] + frame_->width);
        // Releases the picture's buffers so the same frame object serves the next call; the luma
        // has been copied out by now.
        av_frame_unref(frame_);
        return luma;
    }

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool opened_ = false;
};

// Peak signal-to-noise ratio in decibels, higher meaning closer. Planes of different sizes, or
// empty ones after a failed decode, score 0 and so fail any threshold.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    // Equal planes would divide by zero, so they get a fixed 99. A mean squared error of 6.5 gives
    // 10 * log10(65025 / 6.5), about 40 dB, which is an error of roughly 2.5 levels a pixel.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

ComPtr<IBaseFilter> NewEncoder() {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CoCreateInstance(CLSID_DVVideoEnc, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void()),
              S_OK);
    return filter;
}

// Hands the result back instead of checking it, because one test expects the choice to be refused
// on a connected encoder.
HRESULT ChooseSystem(IBaseFilter* encoder, bool ntsc) {
    ComPtr<IDVEnc> dv;
    encoder->QueryInterface(IID_IDVEnc, dv.put_void());
    if (!dv) return E_NOINTERFACE;
    DVINFO info;
    // The 720x480 constant stands for full size in both systems; with PAL the frames still come
    // out 576 lines high. FALSE says that `info` brings no DV settings to apply.
    return dv->put_IFormatResolution(ntsc ? DVENCODERVIDEOFORMAT_NTSC : DVENCODERVIDEOFORMAT_PAL,
                                     DVENCODERFORMAT_DVSD, DVENCODERRESOLUTION_720x480, FALSE, &info);
}

// source -> DV Video Encoder -> sink, run to the end of the source's frames.
struct Encoded {
    std::vector<CollectingSink::Sample> samples;
    AmMediaType outputType;
};

Encoded Encode(AmMediaType inputType, std::vector<push_test::Block> blocks, bool ntsc) {
    Encoded run;
    auto source = MakeCom<BlockSource>(std::move(inputType), std::move(blocks));
    ComPtr<IBaseFilter> encoder = NewEncoder();
    auto sink = MakeCom<CollectingSink>(false);
    ComPtr<IGraphBuilder> graph = push_test::NewGraph();
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(encoder.get(), u"DV Encoder");
    graph->AddFilter(sink.get(), u"Sink");
    // The system is chosen before the pins are connected, since the output connection fixes it.
    EXPECT_EQ(ChooseSystem(encoder.get(), ntsc), S_OK);
    EXPECT_EQ(graph->ConnectDirect(PinOf(source.get(), u"Out").get(), PinOf(encoder.get(), u"In").get(), nullptr),
              S_OK);
    EXPECT_EQ(graph->ConnectDirect(PinOf(encoder.get(), u"Out").get(), PinOf(sink.get(), u"In").get(), nullptr),
              S_OK);
    // Read while the sink's pin is still connected: a pin has no connection type to give without a
    // connection.
    PinOf(sink.get(), u"In")->ConnectionMediaType(&run.outputType);
    // The samples are collected only after the run has ended, so the frames from the end of the
    // stream are counted too.
    EXPECT_TRUE(push_test::RunToCompletion(graph.get()));
    run.samples = sink->Samples();
    return run;
}

// The four cases cover both input formats, both systems, and scaling up as well as down: 480 lines
// into 576, and 576 into 480. Input comes at the DV rate, so output frame n has to show input
// frame n.
TEST(DvVideoEncoder, EncodesEachSystemFromScaledAndFullSizeSourcesIntoFramesThatDecodeToThePicture) {
    struct Case {
        const char* name;
        GUID subtype;
        int width;
        int height;
        bool ntsc;
    };
    const Case cases[] = {
        {"RGB24 640x480 into PAL", MEDIASUBTYPE_RGB24, 640, 480, false},
        {"RGB24 640x480 into NTSC", MEDIASUBTYPE_RGB24, 640, 480, true},
        {"YUY2 720x576 into PAL", MEDIASUBTYPE_YUY2, 720, 576, false},
        {"YUY2 720x576 into NTSC", MEDIASUBTYPE_YUY2, 720, 576, true},
    };
    constexpr int kFrames = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const REFERENCE_TIME period = c.ntsc ? kDvNtscFrame : kDvPalFrame;
        const int dvHeight = DvHeight(c.ntsc);
        std::vector<push_test::Block> blocks;
        std::vector<Frame> frames;
        for (int n = 0; n < kFrames; ++n) {
            frames.push_back(PatternFrame(c.subtype, c.width, c.height, n, dvHeight));
            // The start is worked out from the frame's index. An NTSC period is 1001/30000 s, or
            // 333666.67 units of 100 ns, so adding up a rounded period would drift.
            blocks.push_back(push_test::Block{frames.back().bytes, DvFrameStart(c.ntsc, n)});
        }
        const Encoded run = Encode(InputType(c.subtype, c.width, c.height, period), blocks, c.ntsc);

        const auto* vih = run.outputType.FormatAs<VIDEOINFOHEADER>();
        ASSERT_NE(vih, nullptr);
        EXPECT_EQ(run.outputType.majortype, MEDIATYPE_Video);
        EXPECT_EQ(run.outputType.subtype, MEDIASUBTYPE_dvsd);
        // For a compressed format the header's compression field holds the four-character code,
        // which is also the first part of the subtype GUID.
        EXPECT_EQ(vih->bmiHeader.biCompression, MEDIASUBTYPE_dvsd.Data1);
        EXPECT_EQ(vih->bmiHeader.biWidth, 720);
        EXPECT_EQ(vih->bmiHeader.biHeight, dvHeight);
        EXPECT_EQ(vih->AvgTimePerFrame, period);
        EXPECT_EQ(run.outputType.lSampleSize, static_cast<ULONG>(DvFrameBytes(c.ntsc)));

        ASSERT_EQ(run.samples.size(), static_cast<std::size_t>(kFrames));
        DvDecoder decoder;
        for (int n = 0; n < kFrames; ++n) {
            const auto& s = run.samples[static_cast<std::size_t>(n)];
            EXPECT_EQ(s.bytes.size(), static_cast<std::size_t>(DvFrameBytes(c.ntsc)));
            // No DV frame depends on another, so each one is a point where decoding can start.
            EXPECT_TRUE(s.syncPoint);
            EXPECT_EQ(s.start, DvFrameStart(c.ntsc, n));
            int height = 0;
            const std::vector<uint8_t> luma = decoder.Luma(s.bytes, &height);
            // This has to stop the test: after a failed decode the height is still 0 and the luma
            // empty, and the frame number would be read from nothing.
            ASSERT_EQ(height, dvHeight);
            // The bound allows for DV's own loss and for small differences in scaling, while a
            // shifted, flipped or wrong picture falls far below it.
            EXPECT_GT(Psnr(luma, frames[static_cast<std::size_t>(n)].dvLuma), 40.0) << "frame " << n;
            EXPECT_EQ(devices::ReadFrameNumber(luma.data(), 720, 720, height), n);
        }
    }
}

TEST(DvVideoEncoder, GivesOneFrameADvPeriodDroppingOrRepeatingInputFramesByTheirTimes) {
    struct Case {
        const char* name;
        int fps;
        bool ntsc;
        int outFrames;  // for one second of input
    };
    // One second holds 25 PAL periods. For NTSC it is 30, not 29: the middle of period 29 is at
    // about 9843167, still inside the last input frame, while that of period 30 is at about
    // 10176833, past the end at 10000000.
    const Case cases[] = {
        {"30 fps into PAL drops every sixth frame", 30, false, 25},
        {"15 fps into PAL repeats frames", 15, false, 25},
        {"25 fps into NTSC repeats every fifth frame", 25, true, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const REFERENCE_TIME period = UNITS / c.fps;
        std::vector<push_test::Block> blocks;
        // Starts are k * UNITS / fps and not k * period, so the rounding does not add up. At 30
        // fps frame 29 starts at 9666666, where 29 * 333333 would give 9666657.
        for (int k = 0; k < c.fps; ++k)
            blocks.push_back(push_test::Block{PatternFrame(MEDIASUBTYPE_YUY2, 320, 240, k, 1).bytes,
                                              static_cast<REFERENCE_TIME>(k) * UNITS / c.fps});
        const Encoded run = Encode(InputType(MEDIASUBTYPE_YUY2, 320, 240, period), blocks, c.ntsc);
        ASSERT_EQ(run.samples.size(), static_cast<std::size_t>(c.outFrames));
        DvDecoder decoder;
        for (std::size_t n = 0; n < run.samples.size(); ++n) {
            const REFERENCE_TIME at = DvFrameStart(c.ntsc, static_cast<int64_t>(n));
            EXPECT_EQ(run.samples[n].start, at);
            // Only the first frame breaks with what came before; dropped or repeated input must
            // not show as a gap in the output.
            EXPECT_EQ(run.samples[n].discontinuity, n == 0);
            // The input frame whose time holds the period's middle.
            const int64_t middle = (at + DvFrameStart(c.ntsc, static_cast<int64_t>(n) + 1)) / 2;
            // At 30 fps into PAL the middles 200000, 600000, 1000000 and 1400000 give input frames
            // 0, 1, 3 and 4, so frame 2 is dropped. A middle exactly on a frame's start, as
            // 1000000 is for frame 3, belongs to that frame.
            const int64_t shown = middle * c.fps / UNITS;
            int height = 0;
            const std::vector<uint8_t> luma = decoder.Luma(run.samples[n].bytes, &height);
            EXPECT_EQ(devices::ReadFrameNumber(luma.data(), 720, 720, height), shown) << "period " << n;
        }
    }
}

// A frame counts as shown until the next one starts, however late that is, so missing input does
// not shorten the output.
TEST(DvVideoEncoder, AGapInTheInputIsFilledWithTheLastPicture) {
    std::vector<push_test::Block> blocks;
    for (int k : {0, 1, 5})  // frames 2 to 4 never came
        blocks.push_back(push_test::Block{PatternFrame(MEDIASUBTYPE_YUY2, 320, 240, k, 1).bytes, k * kDvPalFrame});
    const Encoded run = Encode(InputType(MEDIASUBTYPE_YUY2, 320, 240, kDvPalFrame), blocks, false);
    // The last input frame starts at 5 * 40 ms and fills period 5, which makes periods 0 to 5.
    ASSERT_EQ(run.samples.size(), 6u);
    DvDecoder decoder;
    // The middles of periods 2 to 4 fall after frame 1 and before frame 5, so frame 1 is shown
    // four times in all.
    const int64_t shown[] = {0, 1, 1, 1, 1, 5};
    for (std::size_t n = 0; n < run.samples.size(); ++n) {
        int height = 0;
        const std::vector<uint8_t> luma = decoder.Luma(run.samples[n].bytes, &height);
        EXPECT_EQ(devices::ReadFrameNumber(luma.data(), 720, 720, height), shown[n]) << "period " << n;
        EXPECT_EQ(run.samples[n].start, static_cast<REFERENCE_TIME>(n) * kDvPalFrame);
    }
}

TEST(DvVideoEncoder, ChoosesItsSystemThroughIDVEncAndOffersNoStreamConfig) {
    ComPtr<IBaseFilter> encoder = NewEncoder();
    ComPtr<IDVEnc> dv;
    ASSERT_EQ(encoder->QueryInterface(IID_IDVEnc, dv.put_void()), S_OK);
    ComPtr<IAMStreamConfig> config;
    // The output pin has no format interface, so IDVEnc on the filter is the way to select the
    // system.
    EXPECT_EQ(PinOf(encoder.get(), u"Out")->QueryInterface(IID_IAMStreamConfig, config.put_void()), E_NOINTERFACE);

    struct Case {
        int video;
        int format;
        int resolution;
        HRESULT expected;
    };
    // Each refused row has one wrong argument beside two good ones, so every argument is shown to
    // be checked by itself.
    const Case cases[] = {
        {DVENCODERVIDEOFORMAT_NTSC, DVENCODERFORMAT_DVSD, DVENCODERRESOLUTION_720x480, S_OK},
        {DVENCODERVIDEOFORMAT_PAL, DVENCODERFORMAT_DVSD, DVENCODERRESOLUTION_720x480, S_OK},
        {1999, DVENCODERFORMAT_DVSD, DVENCODERRESOLUTION_720x480, E_INVALIDARG},
        {DVENCODERVIDEOFORMAT_PAL, DVENCODERFORMAT_DVHD, DVENCODERRESOLUTION_720x480, E_INVALIDARG},
        {DVENCODERVIDEOFORMAT_PAL, DVENCODERFORMAT_DVSD, DVENCODERRESOLUTION_360x240, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        DVINFO ignored;
        EXPECT_EQ(dv->put_IFormatResolution(c.video, c.format, c.resolution, FALSE, &ignored), c.expected)
            << c.video << " " << c.format << " " << c.resolution;
    }
    // PAL comes last on purpose: the encoder is left on PAL, and the checks on the connected
    // encoder below count on that.
    for (bool ntsc : {true, false}) {
        ASSERT_EQ(ChooseSystem(encoder.get(), ntsc), S_OK);
        int video = 0;
        int format = 0;
        int resolution = 0;
        DVINFO info;
        // TRUE asks for the DV settings as well, which the checks on the source pack need.
        ASSERT_EQ(dv->get_IFormatResolution(&video, &format, &resolution, TRUE, &info), S_OK);
        EXPECT_EQ(video, ntsc ? DVENCODERVIDEOFORMAT_NTSC : DVENCODERVIDEOFORMAT_PAL);
        EXPECT_EQ(format, DVENCODERFORMAT_DVSD);
        EXPECT_EQ(resolution, DVENCODERRESOLUTION_720x480);
        // The VAUX source pack's third byte has the 50-field bit for PAL.
        EXPECT_NE(info.dwDVVAuxSrc, 0u);
        // The third byte of the little-endian value is bits 16 to 23, so the shift brings it down.
        // A pack of 0x00200000 gives 0x20, the bit set for 50 fields; for NTSC it has to be clear.
        EXPECT_EQ(((info.dwDVVAuxSrc >> 16) & 0x20) != 0, !ntsc) << "ntsc " << ntsc;
    }

    // Connected, the output's type fixes the system.
    auto source = MakeCom<BlockSource>(InputType(MEDIASUBTYPE_YUY2, 320, 240, kDvPalFrame),
                                       std::vector<push_test::Block>{});
    auto sink = MakeCom<CollectingSink>(false);
    ComPtr<IGraphBuilder> graph = push_test::NewGraph();
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(encoder.get(), u"DV Encoder");
    graph->AddFilter(sink.get(), u"Sink");
    ASSERT_EQ(graph->ConnectDirect(PinOf(source.get(), u"Out").get(), PinOf(encoder.get(), u"In").get(), nullptr),
              S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinOf(encoder.get(), u"Out").get(), PinOf(sink.get(), u"In").get(), nullptr),
              S_OK);
    // The output was connected as PAL, so NTSC is refused, while choosing PAL again changes
    // nothing and succeeds.
    EXPECT_EQ(ChooseSystem(encoder.get(), true), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(ChooseSystem(encoder.get(), false), S_OK);
}

TEST(DvVideoEncoder, IsAVideoCompressorTakingTheCaptureFormats) {
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(CLSID_DVVideoEnc);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"DV Video Encoder");
    EXPECT_TRUE(entry->InCategory(CLSID_VideoCompressorCategory));
    // With this merit intelligent connect does not try the encoder, so an application has to add
    // it to the graph itself.
    EXPECT_EQ(entry->merit, MERIT_DO_NOT_USE);
    struct Case {
        GUID subtype;
        WORD bits;
        bool accepted;
    };
    // The accepted rows are uncompressed RGB and YUV layouts. The refused ones are a 16-bit RGB
    // format and a compressed one.
    const Case cases[] = {{MEDIASUBTYPE_RGB24, 24, true}, {MEDIASUBTYPE_RGB32, 32, true},
                          {MEDIASUBTYPE_YUY2, 16, true},  {MEDIASUBTYPE_UYVY, 16, true},
                          {MEDIASUBTYPE_I420, 12, true},  {MEDIASUBTYPE_NV12, 12, true},
                          {MEDIASUBTYPE_RGB565, 16, false}, {MEDIASUBTYPE_MJPG, 24, false}};
    ComPtr<IBaseFilter> encoder = NewEncoder();
    for (const Case& c : cases) {
        AmMediaType mt = MakeVideoInfoType(c.subtype, 640, 480, c.bits, kDvPalFrame);
        // QueryAccept says no with S_FALSE, which is itself a success code, so the result is
        // compared with S_OK and not tested with SUCCEEDED.
        EXPECT_EQ(PinOf(encoder.get(), u"In")->QueryAccept(&mt) == S_OK, c.accepted) << c.subtype.Data1;
    }
}

}  // namespace
}  // namespace win
