// The video compressors in real graphs: every codec with every input format
// it takes, read back by libavcodec's decoders (sizes, quality against the
// input, key frames, times), the output's frame rate set through
// IAMStreamConfig, and the listing in the video compressor category.
#include "platform/dshow/codecs/VideoCompressors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/com/PropertyBag.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/codecs/CodecClassIds.h"
#include "platform/dshow/codecs/Compressor.h"
#include "tests/platform/dshow/codecs/CompressorTestSupport.h"

namespace win {
namespace {

using namespace codec_test;

// Draws small moving pictures, encodes them in real graphs and compares what libavcodec decodes
// with what was drawn. Picture makes each frame and Convert puts it into the layout under test;
// after RunThroughCompressor, OpenDecoder builds a decoder from the connection's type and
// DecodeAll feeds it the samples. The decoded frames go back through Convert into the input's
// layout, so that Psnr or plain equality compares like with like. The remaining tests set the
// frame rate before and after the output is connected, and look the compressors up by category and
// name.
constexpr LONG kWidth = 96;
// Both sizes are multiples of 16, so block-based codecs have no partial blocks to pad, 4:2:0
// chroma planes come out whole, and an RGB24 row of 288 bytes is already aligned to 4.
constexpr LONG kHeight = 64;
// The square moves right with each frame and ends at x = 54 in the last one; from 15 frames on it
// would run out of the 96-pixel picture.
constexpr int kFrames = 6;
// 400000 units of 100 ns, or 40 ms.
constexpr REFERENCE_TIME kFrameTime = UNITS / 25;

struct InputFormat {
    const char* name;
    GUID subtype;
    // Bits per pixel over all planes, as the bitmap header counts them: 12 for the 4:2:0 layouts.
    WORD bits;
    AVPixelFormat pixels;  // the same layout in libavutil's terms
    bool topDown;          // RGB with a negative height
    // The least PSNR of a lossy codec: RGB loses most in the chroma
    // subsampling of the square's sharp edges.
    double minPsnr;
    bool info2;  // the type is FORMAT_VideoInfo2
};

// DirectShow's RGB24 and RGB32 store blue first, hence the BGR names on libavutil's side.
const InputFormat kRgb24{"RGB24", MEDIASUBTYPE_RGB24, 24, AV_PIX_FMT_BGR24, false, 30.0, false};
const InputFormat kRgb24TopDown{"RGB24 top-down", MEDIASUBTYPE_RGB24, 24, AV_PIX_FMT_BGR24, true, 30.0, false};
const InputFormat kRgb32{"RGB32", MEDIASUBTYPE_RGB32, 32, AV_PIX_FMT_BGR0, false, 30.0, false};
const InputFormat kYuy2{"YUY2", MEDIASUBTYPE_YUY2, 16, AV_PIX_FMT_YUYV422, false, 40.0, false};
const InputFormat kUyvy{"UYVY", MEDIASUBTYPE_UYVY, 16, AV_PIX_FMT_UYVY422, false, 40.0, false};
const InputFormat kI420{"I420", MEDIASUBTYPE_I420, 12, AV_PIX_FMT_YUV420P, false, 40.0, false};
const InputFormat kNv12{"NV12", MEDIASUBTYPE_NV12, 12, AV_PIX_FMT_NV12, false, 40.0, false};
// Same pixels as kYuy2; what differs is the header that describes them, so this entry tests the
// reading of the type.
const InputFormat kYuy2Info2{"YUY2 (VideoInfo2)", MEDIASUBTYPE_YUY2, 16, AV_PIX_FMT_YUYV422, false, 40.0, true};
const InputFormat kAllInputs[] = {kRgb24, kRgb24TopDown, kRgb32, kYuy2, kUyvy, kI420, kNv12, kYuy2Info2};

struct CodecCase {
    const char* name;
    CLSID clsid;
    const char* encoder;  // libavcodec's, to skip a codec this machine lacks
    AVCodecID decoder;
    // Its Data1 is the FourCC itself, which is why the test can compare it with biCompression.
    GUID subtype;  // the FourCC's
    // Chooses the comparison, exact or by PSNR, and also whether HuffyuvTakes limits the inputs.
    bool lossless;
};

const CodecCase kCodecs[] = {
    {"MJPEG", CLSID_MjpegCompressor, "mjpeg", AV_CODEC_ID_MJPEG, FourCCGuid("MJPG"), false},
    {"MPEG-4", CLSID_Mpeg4VideoCompressor, "mpeg4", AV_CODEC_ID_MPEG4, FourCCGuid("XVID"), false},
    {"H.264", CLSID_H264VideoCompressor, "libx264", AV_CODEC_ID_H264, FourCCGuid("H264"), false},
    {"Huffyuv", CLSID_HuffyuvCompressor, "huffyuv", AV_CODEC_ID_HUFFYUV, FourCCGuid("HFYU"), true},
};

// The 4:2:0 layouts, I420 and NV12, are left out, and the test expects their connection to fail.
// The VideoInfo2 entry passes, since its subtype is YUY2.
bool HuffyuvTakes(const InputFormat& f) {
    return f.subtype == MEDIASUBTYPE_RGB24 || f.subtype == MEDIASUBTYPE_RGB32 ||
           f.subtype == MEDIASUBTYPE_YUY2 || f.subtype == MEDIASUBTYPE_UYVY;
}

// A vertical and horizontal gradient with a square that moves 5 pixels a
// frame, as top-down 24-bit BGR.
std::vector<uint8_t> Picture(int n) {
    std::vector<uint8_t> rgb(static_cast<std::size_t>(kWidth * kHeight * 3));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgb[static_cast<std::size_t>((y * kWidth + x) * 3)];
            // 20 by 20 pixels: x from 10 to 29 in frame 0 and from 35 to 54 in frame 5, always y
            // from 20 to 39.
            const bool square = x >= 10 + 5 * n && x < 30 + 5 * n && y >= 20 && y < 40;
            // The gradients stay inside a byte at the far edges: 95 * 255 / 96 = 252, 63 * 255 /
            // 64 = 251, and 128 + 63 = 191.
            p[0] = square ? 40 : static_cast<uint8_t>(x * 255 / kWidth);
            p[1] = square ? 220 : static_cast<uint8_t>(y * 255 / kHeight);
            p[2] = square ? 60 : static_cast<uint8_t>(128 + y);
        }
    return rgb;
}

// Converts a top-down picture between layouts of libavutil (the reader's
// conversion, not the compressor's); `bottomUp` flips the rows of packed output.
std::vector<uint8_t> Convert(const uint8_t* src, AVPixelFormat from, const uint8_t* const* srcPlanes,
                             const int* srcStrides, AVPixelFormat to, bool bottomUp) {
    // Source and destination sizes are equal, so nothing is scaled; the flags bear on chroma
    // resampling and rounding.
    SwsContext* sws = sws_getContext(kWidth, kHeight, from, kWidth, kHeight, to, SWS_BILINEAR | SWS_ACCURATE_RND,
                                     nullptr, nullptr, nullptr);
    // Rows are aligned to 4 bytes, as in Windows bitmaps, and av_image_fill_arrays below must be
    // given the same alignment or the planes would not fit the buffer.
    const int size = av_image_get_buffer_size(to, kWidth, kHeight, 4);
    std::vector<uint8_t> out(static_cast<std::size_t>(size));
    uint8_t* planes[4];
    int strides[4];
    av_image_fill_arrays(planes, strides, out.data(), to, kWidth, kHeight, 4);
    const uint8_t* in[4] = {src, nullptr, nullptr, nullptr};
    // The stride of a 24-bit picture without padding, so a caller that passes `src` must pass
    // BGR24.
    int inStrides[4] = {kWidth * 3, 0, 0, 0};
    // A decoded frame comes in through its planes, and `src` is then ignored. Four entries are
    // copied from both arrays, so they must be at least that long, as an AVFrame's are.
    if (srcPlanes != nullptr) {
        std::memcpy(in, srcPlanes, sizeof in);
        std::memcpy(inStrides, srcStrides, sizeof inStrides);
    }
    if (bottomUp) {
        // Writing starts at the last row and walks upwards: for BGR24 the plane moves on by 288 *
        // 63 = 18144 bytes and the stride becomes -288. Planes 1 to 3 are untouched, so a planar
        // layout would come out only partly flipped.
        planes[0] += static_cast<std::ptrdiff_t>(strides[0]) * (kHeight - 1);
        strides[0] = -strides[0];
    }
    sws_scale(sws, in, inStrides, 0, kHeight, planes, strides);
    sws_freeContext(sws);
    return out;
}

AmMediaType InputType(const InputFormat& f) {
    // A negative biHeight is how an RGB bitmap says that its first row is the top one.
    AmMediaType mt = MakeVideoInfoType(f.subtype, kWidth, f.topDown ? -kHeight : kHeight, f.bits, kFrameTime);
    if (!f.info2) return mt;
    // Points into mt's own format block, so everything wanted from it has to be copied before
    // SetFormat replaces that block.
    const auto* vih = mt.FormatAs<VIDEOINFOHEADER>();
    VIDEOINFOHEADER2 vih2;
    vih2.AvgTimePerFrame = vih->AvgTimePerFrame;
    // 3:2 is the shape of 96 by 64, which means square pixels.
    vih2.dwPictAspectRatioX = 3;
    vih2.dwPictAspectRatioY = 2;
    vih2.bmiHeader = vih->bmiHeader;
    // The format type has to change together with the block, or the new header would be read with
    // the old layout.
    mt.formattype = FORMAT_VideoInfo2;
    mt.SetFormat(&vih2, sizeof vih2);
    return mt;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    // Compares the common length, so a difference in size would not lower the result.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    // Identical pictures have no error to divide by; 99 stands in for infinity and beats every
    // minPsnr.
    if (sum == 0) return 99.0;
    // 30 dB is a mean squared error of about 65, and 40 dB one of about 6.5.
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

// Gives the decoder what the connection's type holds and nothing else, so the type must be
// complete enough to decode from. It has to carry a VIDEOINFOHEADER, as the pointer is used
// unchecked. Returns null when the decoder does not open.
DecoderPtr OpenDecoder(AVCodecID id, const AmMediaType& type) {
    const auto* vih = type.FormatAs<VIDEOINFOHEADER>();
    DecoderPtr ctx(avcodec_alloc_context3(avcodec_find_decoder(id)));
    ctx->width = vih->bmiHeader.biWidth;
    ctx->height = vih->bmiHeader.biHeight;
    ctx->bits_per_coded_sample = vih->bmiHeader.biBitCount;
    ctx->codec_tag = vih->bmiHeader.biCompression;
    // Whatever follows the header is the codec's setup data; Huffyuv, for one, keeps its Huffman
    // tables there. With nothing behind the header, extradata stays null.
    const std::size_t extra = type.cbFormat - sizeof(VIDEOINFOHEADER);
    if (extra > 0) {
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(ctx->extradata, type.pbFormat + sizeof(VIDEOINFOHEADER), extra);
        ctx->extradata_size = static_cast<int>(extra);
    }
    if (avcodec_open2(ctx.get(), ctx->codec, nullptr) < 0) return nullptr;
    return ctx;
}

class VideoCompressorsTest : public testing::Test {
protected:
    // Runs before each test, so the filters are registered by the time a test creates one by its
    // class id or lists a category.
    void SetUp() override { RegisterVideoCompressors(); }
};

TEST_F(VideoCompressorsTest, EveryCodecEncodesEveryInputItTakesSoThatLibavcodecReadsItBack) {
    for (const CodecCase& codec : kCodecs) {
        if (!EncoderAvailable(codec.encoder)) continue;
        for (const InputFormat& input : kAllInputs) {
            const std::string what = std::string(codec.name) + " from " + input.name;
            const bool takes = !codec.lossless || HuffyuvTakes(input);
            // The frames in the input's layout, and each as the reader expects it back.
            std::vector<Block> blocks;
            std::vector<std::vector<uint8_t>> expected;
            for (int n = 0; n < kFrames; ++n) {
                const std::vector<uint8_t> picture = Picture(n);
                // RGB with a positive height is stored bottom row first; the YUV layouts run
                // top-down.
                const bool bottomUp = (input.subtype == MEDIASUBTYPE_RGB24 || input.subtype == MEDIASUBTYPE_RGB32) &&
                                      !input.topDown;
                Block b{Convert(picture.data(), AV_PIX_FMT_BGR24, nullptr, nullptr, input.pixels, bottomUp),
                        n * kFrameTime, (n + 1) * kFrameTime, n == 0};
                // Always top-down, because the decoder delivers its frames that way whichever way
                // the input was stored. A compressor that missed a flip would fail the comparison
                // below.
                expected.push_back(Convert(picture.data(), AV_PIX_FMT_BGR24, nullptr, nullptr, input.pixels, false));
                blocks.push_back(std::move(b));
            }
            const ChainResult r = RunThroughCompressor(codec.clsid, InputType(input), std::move(blocks));
            // A refused input leaves `connected` false, and there is nothing to decode.
            if (!takes) {
                EXPECT_FALSE(r.connected) << what;
                continue;
            }
            ASSERT_TRUE(r.connected) << what;
            EXPECT_EQ(r.code, EC_COMPLETE) << what;
            // Also proves that frames an encoder holds back are delivered at the end of the
            // stream, and that no sample carries headers alone.
            ASSERT_EQ(r.samples.size(), static_cast<std::size_t>(kFrames)) << what;

            const auto* vih = r.outputType.FormatAs<VIDEOINFOHEADER>();
            ASSERT_NE(vih, nullptr) << what;
            EXPECT_EQ(r.outputType.subtype, codec.subtype) << what;
            EXPECT_EQ(vih->bmiHeader.biCompression, codec.subtype.Data1) << what;
            EXPECT_EQ(vih->AvgTimePerFrame, kFrameTime) << what;

            DecoderPtr decoder = OpenDecoder(codec.decoder, r.outputType);
            ASSERT_TRUE(decoder) << what;
            std::vector<FramePtr> frames;
            EXPECT_TRUE(DecodeAll(decoder.get(), r.samples, frames)) << what;
            ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames)) << what;
            for (int n = 0; n < kFrames; ++n) {
                const AVFrame* f = frames[static_cast<std::size_t>(n)].get();
                const CollectingSink::Sample& s = r.samples[static_cast<std::size_t>(n)];
                EXPECT_EQ(f->width, kWidth) << what;
                EXPECT_EQ(f->height, kHeight) << what;
                // DecodeAll stamps each packet with its index, so equality here rules out
                // reordered frames as well as lost ones.
                EXPECT_EQ(f->pts, n) << what;  // one frame out for each in, in order
                // The sample's flag must agree with the decoder's own view in both directions: a
                // key frame left unmarked fails as much as a wrong mark.
                EXPECT_EQ(s.syncPoint, f->key_frame != 0) << what << " frame " << n;
                EXPECT_EQ(s.timeResult, S_OK) << what;
                EXPECT_EQ(s.start, n * kFrameTime) << what;
                EXPECT_EQ(s.discontinuity, n == 0) << what;
                // Back into the input's layout, so that both sides have been through the same
                // chroma subsampling and the difference left is mostly the codec's.
                const std::vector<uint8_t> back =
                    Convert(nullptr, static_cast<AVPixelFormat>(f->format), f->data, f->linesize, input.pixels, false);
                const double psnr = Psnr(back, expected[static_cast<std::size_t>(n)]);
                if (codec.lossless)
                    EXPECT_EQ(back, expected[static_cast<std::size_t>(n)]) << what << " frame " << n;
                else
                    EXPECT_GT(psnr, input.minPsnr) << what << " frame " << n;
            }
            EXPECT_TRUE(r.samples.front().syncPoint) << what;
        }
    }
}

TEST_F(VideoCompressorsTest, AFrameRateSetOnTheOutputIsWhatTheEncoderAndTheConnectionAreTold) {
    // MPEG-4 stands in where libx264 is absent; the first letter of the name then selects the
    // matching class.
    const char* encoder = EncoderAvailable("libx264") ? "libx264" : "mpeg4";
    const CLSID clsid = encoder[0] == 'l' ? CLSID_H264VideoCompressor : CLSID_Mpeg4VideoCompressor;
    // 30 frames a second in units of 100 ns, rounded down from 333333.3.
    constexpr REFERENCE_TIME kThirty = 333333;
    std::vector<Block> blocks;
    // The blocks stay 40 ms apart and have no stop times, and the input type says 25 frames a
    // second, so nothing in the input suggests the 30 expected later.
    for (int n = 0; n < 3; ++n)
        blocks.push_back(Block{Convert(Picture(n).data(), AV_PIX_FMT_BGR24, nullptr, nullptr, AV_PIX_FMT_YUYV422, false),
                               n * kFrameTime, std::nullopt, false});
    // Both results start as the opposite of what is expected, so a callback that is cut short
    // cannot pass unnoticed.
    HRESULT setResult = E_FAIL;
    HRESULT resized = S_OK;
    const ChainResult r = RunThroughCompressor(clsid, InputType(kYuy2), std::move(blocks), [&](IAMStreamConfig* config) {
        // A failed ASSERT in here leaves the lambda and not the test, which goes on with the
        // checks below.
        ASSERT_NE(config, nullptr);
        int count = 0;
        int size = 0;
        ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
        AM_MEDIA_TYPE* mt = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        ASSERT_EQ(config->GetStreamCaps(0, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
        EXPECT_EQ(caps.MaxOutputSize.cx, kWidth);
        DeleteMediaType(mt);
        ASSERT_EQ(config->GetFormat(&mt), S_OK);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
        EXPECT_EQ(vih->AvgTimePerFrame, kFrameTime);
        // A change of size must be refused. The width is then put back, so that the second
        // SetFormat differs from the current type in its frame rate alone.
        vih->bmiHeader.biWidth = kWidth * 2;
        resized = config->SetFormat(mt);
        vih->bmiHeader.biWidth = kWidth;
        vih->AvgTimePerFrame = kThirty;
        setResult = config->SetFormat(mt);
        DeleteMediaType(mt);
    });
    EXPECT_EQ(resized, VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(setResult, S_OK);
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(r.outputType.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame, kThirty);
    // The stream itself says 30 frames a second.
    DecoderPtr decoder = OpenDecoder(clsid == CLSID_H264VideoCompressor ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4,
                                     r.outputType);
    ASSERT_TRUE(decoder);
    std::vector<FramePtr> frames;
    EXPECT_TRUE(DecodeAll(decoder.get(), r.samples, frames));
    EXPECT_EQ(frames.size(), 3u);
    if (clsid == CLSID_H264VideoCompressor) {
        // Read after decoding, when the H.264 decoder has filled it in from the stream's timing
        // data. The fallback codec is not checked for this.
        EXPECT_EQ(av_q2d(decoder->framerate), 30.0);
    }
}

TEST_F(VideoCompressorsTest, AFrameRateSetOnAConnectedOutputReconnectsItWithTheNewType) {
    ComPtr<IGraphBuilder> graph = push_test::NewGraph();
    // An empty source is enough, since connections are tested here and no data flows.
    ComPtr<BlockSource> source = MakeCom<BlockSource>(InputType(kI420), std::vector<Block>{});
    ComPtr<IBaseFilter> codec = stock_test::NewFilter(CLSID_MjpegCompressor);
    ComPtr<CollectingSink> sink = MakeCom<CollectingSink>(false);
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(codec.get(), u"MJPEG");
    graph->AddFilter(sink.get(), u"Sink");
    ComPtr<IPin> out = stock_test::PinOf(codec.get(), PINDIR_OUTPUT);
    ASSERT_EQ(graph->ConnectDirect(push_test::PinOf(source.get(), u"Out").get(),
                                   stock_test::PinOf(codec.get(), PINDIR_INPUT).get(), nullptr),
              S_OK);
    // The output goes second because its types depend on the connected input; SetFormat below then
    // meets a pin that is already connected.
    ASSERT_EQ(graph->ConnectDirect(out.get(), stock_test::PinOf(sink.get(), PINDIR_INPUT).get(), nullptr), S_OK);
    ComPtr<IAMStreamConfig> config = out.As<IAMStreamConfig>();
    ASSERT_TRUE(config);
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(config->GetFormat(&mt), S_OK);
    reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame = UNITS / 10;
    EXPECT_EQ(config->SetFormat(mt), S_OK);
    DeleteMediaType(mt);
    AM_MEDIA_TYPE connected;
    // Asks the pin and not the config interface, so it shows that the connection itself took the
    // new type: 1000000 units, 10 frames a second.
    ASSERT_EQ(out->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat)->AvgTimePerFrame, UNITS / 10);
    // `connected` lives on the stack, so just its format block is released; DeleteMediaType also
    // frees the structure and is for types the callee allocated.
    FreeMediaType(connected);
    ASSERT_EQ(config->GetFormat(&mt), S_OK);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame, UNITS / 10);
    DeleteMediaType(mt);
}

std::vector<std::u16string> NamesIn(REFGUID category) {
    std::vector<std::u16string> names;
    ComPtr<ICreateDevEnum> devEnum;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devEnum.put_void());
    ComPtr<IEnumMoniker> monikers;
    // An empty category answers S_FALSE and no enumerator, which a test with FAILED would let
    // through. The list then stays empty.
    if (!devEnum || devEnum->CreateClassEnumerator(category, monikers.put(), 0) != S_OK) return names;
    for (;;) {
        ComPtr<IMoniker> m;
        if (monikers->Next(1, m.put(), nullptr) != S_OK) break;
        ComPtr<IPropertyBag> bag;
        // An entry without a readable property bag is skipped, and the rest are still listed.
        if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()))) continue;
        VARIANT v;
        VariantInit(&v);
        // The name is copied into the vector before VariantClear frees the string.
        if (SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR) names.emplace_back(v.bstrVal);
        VariantClear(&v);
    }
    return names;
}

TEST_F(VideoCompressorsTest, TheEnumeratorListsEveryCompressorInItsCategoryByName) {
    const struct {
        const char* encoder;
        const char16_t* name;
        CLSID clsid;
        bool video;
    } cases[] = {
        {"mjpeg", u"MJPEG Compressor", CLSID_MjpegCompressor, true},
        {"mpeg4", u"MPEG-4 Video Compressor", CLSID_Mpeg4VideoCompressor, true},
        {"libx264", u"H.264 Video Compressor", CLSID_H264VideoCompressor, true},
        {"huffyuv", u"Huffyuv Compressor", CLSID_HuffyuvCompressor, true},
        {"adpcm_ima_wav", u"IMA ADPCM", CLSID_AcmImaAdpcm, false},
        {"adpcm_ms", u"Microsoft ADPCM", CLSID_AcmMsAdpcm, false},
        {"pcm_alaw", u"CCITT A-Law", CLSID_AcmALaw, false},
        {"pcm_mulaw", u"CCITT u-Law", CLSID_AcmMuLaw, false},
        {"libgsm_ms", u"GSM 6.10", CLSID_AcmGsm610, false},
        {"libmp3lame", u"MPEG Layer-3", CLSID_AcmMpegLayer3, false},
        {nullptr, u"PCM", CLSID_AcmPcm, false},
    };
    const std::vector<std::u16string> video = NamesIn(CLSID_VideoCompressorCategory);
    const std::vector<std::u16string> audio = NamesIn(CLSID_AudioCompressorCategory);
    for (const auto& c : cases) {
        const bool isVideo = c.video;
        const std::vector<std::u16string>& list = isVideo ? video : audio;
        const std::vector<std::u16string>& other = isVideo ? audio : video;
        const bool available = c.encoder == nullptr || EncoderAvailable(c.encoder);
        // Exactly one is expected, so an entry registered twice fails as much as a missing one.
        const auto count = std::count(list.begin(), list.end(), std::u16string(c.name));
        // Narrowing each character for the message works because the names are plain ASCII.
        EXPECT_EQ(count, available ? 1 : 0) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        EXPECT_EQ(std::count(other.begin(), other.end(), std::u16string(c.name)), 0);
        const std::optional<RegisteredFilter> entry = FilterRegistry::Find(c.clsid);
        // The registry must agree with the encoders at hand: a compressor whose encoder is absent
        // is not registered at all.
        ASSERT_EQ(entry.has_value(), available);
        if (entry) {
            // This merit keeps automatic graph building from inserting a compressor; it has to be
            // added by name or class id.
            EXPECT_EQ(entry->merit, MERIT_DO_NOT_USE);
        }
    }
}

}  // namespace
}  // namespace win
