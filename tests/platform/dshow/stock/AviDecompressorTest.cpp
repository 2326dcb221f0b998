// The AVI Decompressor in real graphs: each YUV layout against the BT.601
// formula written here, MJPEG against libjpeg-turbo decoding the same
// picture, damaged samples, the output types it offers, the inputs it
// refuses; and intelligent connect putting the converters where a sink needs
// them.
#include "platform/dshow/stock/AviDecompressor.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/dshow/stock/ColorSpaceConverter.h"
#include "tests/platform/dshow/stock/ConversionTestSupport.h"

namespace win {
namespace {

using namespace stock_test;

// Feeds pictures with known content through the decoder and compares the delivered frames with a
// reference worked out separately. RandomPicture and Pack make the YUV bytes that Bt601 predicts,
// while EncodeJpeg and DecodeJpeg do the same for MJPEG. DecoderGraph carries the bytes from a
// PayloadSource through the decoder to a CopySink whose accepted types decide the output format.
// Output rows are padded to four bytes and stored bottom-up, so the pixel loops step by this
// stride and count rows from the end, whereas the references are top-down and unpadded. The type
// tests query pins without running a graph, and the last test lets the graph pick the converter.
LONG RgbStride(LONG width, int bytesPerPixel) {
    return (width * bytesPerPixel + 3) / 4 * 4;
}

// ---- YUV pictures and the BT.601 reference --------------------------------------

struct YuvLayout {
    const char* name;
    GUID subtype;
    // The average per pixel over all planes: 8 bits of luma plus 8 of shared chroma for 4:2:2, or
    // plus 4 for 4:2:0. A 16x8 frame at 12 bits takes 192 bytes.
    WORD bits;
    bool halfHeightChroma;  // 4:2:0 rather than 4:2:2
};

// Later tests pick entries by position, 0 for YUY2 and 2 for I420, so a new layout belongs at the
// end.
const YuvLayout kYuvLayouts[] = {
    {"YUY2", MEDIASUBTYPE_YUY2, 16, false}, {"UYVY", MEDIASUBTYPE_UYVY, 16, false},
    {"I420", MEDIASUBTYPE_I420, 12, true},  {"IYUV", MEDIASUBTYPE_IYUV, 12, true},
    {"YV12", MEDIASUBTYPE_YV12, 12, true},  {"NV12", MEDIASUBTYPE_NV12, 12, true},
};

// Studio-range samples: Y in 16..235, U and V in 16..240; one chroma pair
// for two pixels of a row (and two rows for 4:2:0).
struct YuvPicture {
    LONG width;
    LONG height;
    bool halfHeightChroma;
    // One value per sample, each plane unpadded and top-down. The order of bytes in a real layout
    // is left to Pack, so one picture can serve several layouts.
    std::vector<int> y, u, v;

    int Y(LONG x, LONG row) const { return y[static_cast<std::size_t>(row * width + x)]; }
    std::size_t ChromaIndex(LONG x, LONG row) const {
        // Pixels 2n and 2n + 1 share a sample, as do two rows in 4:2:0. In a picture 10 wide,
        // pixel 7 of row 3 uses index 1 * 5 + 3 = 8 in 4:2:0 and 3 * 5 + 3 = 18 in 4:2:2. Width
        // must be even, and height too in 4:2:0, or the last column or row would have no sample of
        // its own.
        const LONG chromaRow = halfHeightChroma ? row / 2 : row;
        return static_cast<std::size_t>(chromaRow * (width / 2) + x / 2);
    }
    int U(LONG x, LONG row) const { return u[ChromaIndex(x, row)]; }
    int V(LONG x, LONG row) const { return v[ChromaIndex(x, row)]; }
};

YuvPicture RandomPicture(LONG width, LONG height, bool halfHeightChroma, uint32_t seed) {
    // The fixed seed makes a failing picture come back on the next run.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> luma(16, 235);
    std::uniform_int_distribution<int> chroma(16, 240);
    YuvPicture p{width, height, halfHeightChroma, {}, {}, {}};
    p.y.resize(static_cast<std::size_t>(width * height));
    for (int& s : p.y)
        s = luma(random);
    // A 10x6 picture gets 5 * 3 = 15 samples per chroma plane in 4:2:0 and 5 * 6 = 30 in 4:2:2.
    const std::size_t chromaSize =
        static_cast<std::size_t>((width / 2) * (halfHeightChroma ? height / 2 : height));
    p.u.resize(chromaSize);
    p.v.resize(chromaSize);
    for (std::size_t i = 0; i < chromaSize; ++i) {
        p.u[i] = chroma(random);
        p.v[i] = chroma(random);
    }
    return p;
}

// The picture in a layout's bytes.
std::vector<BYTE> Pack(const YuvLayout& layout, const YuvPicture& p) {
    std::vector<BYTE> out;
    auto put = [&](int s) { out.push_back(static_cast<BYTE>(s)); };
    const LONG w = p.width;
    const LONG h = p.height;
    if (layout.subtype == MEDIASUBTYPE_YUY2 || layout.subtype == MEDIASUBTYPE_UYVY) {
        const bool yFirst = layout.subtype == MEDIASUBTYPE_YUY2;
        for (LONG row = 0; row < h; ++row) {
            for (LONG x = 0; x < w; x += 2) {
                // Two pixels take four bytes, Y0 U Y1 V here and U Y0 V Y1 in the UYVY order
                // below. The step of two relies on an even width, as x + 1 would otherwise run
                // into the next row.
                const int first[4] = {p.Y(x, row), p.U(x, row), p.Y(x + 1, row), p.V(x, row)};
                const int second[4] = {p.U(x, row), p.Y(x, row), p.V(x, row), p.Y(x + 1, row)};
                for (int s : yFirst ? first : second)
                    put(s);
            }
        }
        return out;
    }
    // The four remaining layouts all begin with the whole luma plane and differ in how the chroma
    // follows. Rows are written without padding, even at width 10 with its chroma rows of 5 bytes.
    for (int s : p.y)
        put(s);
    if (layout.subtype == MEDIASUBTYPE_NV12) {
        // NV12 keeps one chroma plane with U and V alternating, U first.
        for (std::size_t i = 0; i < p.u.size(); ++i) {
            put(p.u[i]);
            put(p.v[i]);
        }
        return out;
    }
    // YV12 is I420 with the two chroma planes swapped. The sizes are the same, so a mix-up shows
    // as wrong colours and not as a wrong length.
    const bool vFirst = layout.subtype == MEDIASUBTYPE_YV12;
    for (int s : vFirst ? p.v : p.u)
        put(s);
    for (int s : vFirst ? p.u : p.v)
        put(s);
    return out;
}

// Blue, green, red of one pixel by the BT.601 studio-range formula.
std::array<int, 3> Bt601(int y, int u, int v) {
    // 1.164383 is 255/219, which stretches the luma range 16..235 to 0..255. With neutral chroma
    // of 128, Y 16 gives 0 and Y 235 gives 255 in all three colours.
    const double c = 1.164383 * (y - 16);
    const double d = u - 128;
    const double e = v - 128;
    // Random samples often fall outside the RGB cube: Y 235 with V 240 puts red near 434, which is
    // held at 255.
    auto level = [](double x) { return std::clamp(static_cast<int>(std::lround(x)), 0, 255); };
    // The order is blue, green, red to match the bytes of an RGB pixel in memory, so the tests can
    // compare index by index.
    return {level(c + 2.017232 * d), level(c - 0.391762 * d - 0.812968 * e), level(c + 1.596027 * e)};
}

// source -> AVI Decompressor -> sink of `sinkTypes`.
// Thread contract: one test thread.
struct DecoderGraph {
    DecoderGraph(AmMediaType type, std::vector<std::vector<BYTE>> frames, std::vector<GUID> sinkTypes) {
        // The filters are added but left unconnected, so a test can still set up the source's type
        // change or connect the input alone.
        graph = NewGraph();
        source = MakeCom<PayloadSource>(std::move(type), std::move(frames));
        decoder = NewFilter(CLSID_AVIDec);
        sink = MakeCom<CopySink>(std::move(sinkTypes));
        graph->AddFilter(source.get(), u"Source");
        graph->AddFilter(decoder.get(), u"Decoder");
        graph->AddFilter(sink.get(), u"Sink");
    }
    HRESULT ConnectInput() {
        return graph->ConnectDirect(PinOf(source.get(), u"Out").get(),
                                    PinOf(decoder.get(), PINDIR_INPUT).get(), nullptr);
    }
    HRESULT Connect() {
        // The input comes first because the decoder's output types take their size from the input
        // type.
        HRESULT hr = ConnectInput();
        if (FAILED(hr)) return hr;
        return graph->ConnectDirect(PinOf(decoder.get(), PINDIR_OUTPUT).get(), PinOf(sink.get(), u"In").get(),
                                    nullptr);
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<PayloadSource> source;
    ComPtr<IBaseFilter> decoder;
    ComPtr<CopySink> sink;
};

struct RgbOut {
    const char* name;
    GUID subtype;
    // Bytes per pixel. The fourth byte of RGB32 is checked separately, since the references hold
    // three colours.
    int bytes;
};
const RgbOut kRgbOuts[] = {{"RGB24", MEDIASUBTYPE_RGB24, 3}, {"RGB32", MEDIASUBTYPE_RGB32, 4}};

TEST(AviDecompressor, DecodesEachYuvLayoutByTheBt601FormulaWithinOneLevel) {
    // 10: RGB24 rows of 30 bytes padded to 32; 70: long rows whose last
    // pixels are left over after whole runs of 32.
    constexpr LONG kHeight = 6;
    uint32_t seed = 7;
    for (const LONG width : {10, 70}) {
        for (const YuvLayout& layout : kYuvLayouts) {
            for (const RgbOut& rgb : kRgbOuts) {
                SCOPED_TRACE(std::string(layout.name) + " to " + rgb.name + ", width " +
                             std::to_string(width));
                // The seed moves on with each combination, so no two of them share a picture and
                // each still repeats from run to run.
                const YuvPicture picture = RandomPicture(width, kHeight, layout.halfHeightChroma, seed++);
                DecoderGraph g(MakeVideoInfoType(layout.subtype, width, kHeight, layout.bits, kFrame),
                               {Pack(layout, picture)}, {rgb.subtype});
                ASSERT_EQ(g.Connect(), S_OK);
                ASSERT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);
                const std::vector<CopySink::Frame> frames = g.sink->Frames();
                ASSERT_EQ(frames.size(), 1u);
                const LONG stride = RgbStride(width, rgb.bytes);
                // The size must match exactly, padding included: width 10 in RGB24 gives 32 * 6 =
                // 192 bytes, and width 70 gives rows of 210 padded to 212, so 1272.
                ASSERT_EQ(frames[0].bytes.size(), static_cast<std::size_t>(stride * kHeight));

                // The largest error is gathered over the whole frame and checked once, which keeps
                // a broken conversion from reporting every pixel.
                int worst = 0;
                for (LONG row = 0; row < kHeight; ++row) {
                    // Bottom-up: the last picture row comes first.
                    const BYTE* line = frames[0].bytes.data() + (kHeight - 1 - row) * stride;
                    for (LONG x = 0; x < width; ++x) {
                        const std::array<int, 3> want =
                            Bt601(picture.Y(x, row), picture.U(x, row), picture.V(x, row));
                        const BYTE* got = line + x * rgb.bytes;
                        for (int c = 0; c < 3; ++c)
                            worst = std::max(worst, std::abs(got[c] - want[static_cast<std::size_t>(c)]));
                        if (rgb.bytes == 4) {
                            // The spare byte is expected to be filled with 0xFF rather than left
                            // at whatever the buffer held.
                            EXPECT_EQ(got[3], 0xFF);
                        }
                    }
                }
                // One level leaves room for a converter that rounds differently from the
                // floating-point formula.
                EXPECT_LE(worst, 1) << "largest difference from the formula";
            }
        }
    }
}

// ---- MJPEG -------------------------------------------------------------------------

// A picture with smooth gradients and some noise, as BGR rows top-down.
std::vector<BYTE> TestPicture(int width, int height) {
    std::mt19937 random(3);
    std::vector<BYTE> bgr(static_cast<std::size_t>(width * height * 3));
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            BYTE* p = &bgr[static_cast<std::size_t>((row * width + x) * 3)];
            // max keeps the divisor at 1 or more when a picture is a single pixel wide, and the
            // row below does the same for the height.
            p[0] = static_cast<BYTE>(x * 255 / std::max(width - 1, 1));
            p[1] = static_cast<BYTE>(row * 255 / std::max(height - 1, 1));
            // The mask wraps the value instead of clamping it. It takes effect in the
            // 32-pixel-wide picture, where x 31 in row 7 already gives 217 + 91 = 308 before the
            // noise and wraps to 52.
            p[2] = static_cast<BYTE>((x * 7 + row * 13 + static_cast<int>(random() % 32)) & 0xFF);
        }
    }
    return bgr;
}

std::vector<BYTE> EncodeJpeg(const std::vector<BYTE>& bgr, int width, int height) {
    tjhandle encoder = tjInitCompress();
    // Left null so that tjCompress2 allocates the buffer itself. That memory belongs to the
    // library and goes back through tjFree, once its bytes have been copied out.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    std::vector<BYTE> out;
    if (tjCompress2(encoder, bgr.data(), width, width * 3, height, TJPF_BGR, &jpeg, &size, TJSAMP_422, 90,
                    0) == 0)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    // A failed compression leaves this empty, which the MJPEG comparison checks before it uses the
    // result.
    return out;
}

// libjpeg-turbo's own decoding of the picture, BGR rows top-down.
std::vector<BYTE> DecodeJpeg(const std::vector<BYTE>& jpeg, int width, int height) {
    tjhandle decoder = tjInitDecompress();
    std::vector<BYTE> bgr(static_cast<std::size_t>(width * height * 3));
    const int result = tjDecompress2(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                                     bgr.data(), width, width * 3, height, TJPF_BGR, 0);
    tjDestroy(decoder);
    // An empty result marks a failure, so a half-decoded picture is not taken for a reference.
    return result == 0 ? bgr : std::vector<BYTE>();
}

AmMediaType MjpgType(LONG width, LONG height) {
    return MakeVideoInfoType(MEDIASUBTYPE_MJPG, width, height, 24, kFrame);
}

TEST(AviDecompressor, DecodesMjpegAsLibjpegTurboDoes) {
    struct Size {
        int width;
        int height;
    };
    // With 4:2:2 chroma a JPEG is coded in units of 16x8 pixels. The first size fills one unit
    // exactly. The second leaves part of it unused and also has RGB24 rows of 39 bytes that need
    // padding to 40.
    for (const Size size : {Size{16, 8}, Size{13, 7}}) {
        const std::vector<BYTE> jpeg =
            EncodeJpeg(TestPicture(size.width, size.height), size.width, size.height);
        ASSERT_FALSE(jpeg.empty());
        const std::vector<BYTE> reference = DecodeJpeg(jpeg, size.width, size.height);
        ASSERT_FALSE(reference.empty());
        for (const RgbOut& rgb : kRgbOuts) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " to " + rgb.name);
            DecoderGraph g(MjpgType(size.width, size.height), {jpeg}, {rgb.subtype});
            ASSERT_EQ(g.Connect(), S_OK);
            ASSERT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);
            const std::vector<CopySink::Frame> frames = g.sink->Frames();
            ASSERT_EQ(frames.size(), 1u);
            const LONG stride = RgbStride(size.width, rgb.bytes);
            ASSERT_EQ(frames[0].bytes.size(), static_cast<std::size_t>(stride * size.height));
            int worst = 0;
            for (int row = 0; row < size.height; ++row) {
                // The output is read from its last row upwards in padded steps, while the
                // reference below is indexed top-down in steps of width * 3. The padding bytes
                // themselves are not compared.
                const BYTE* line = frames[0].bytes.data() + (size.height - 1 - row) * stride;
                for (int x = 0; x < size.width; ++x) {
                    const BYTE* want = &reference[static_cast<std::size_t>((row * size.width + x) * 3)];
                    for (int c = 0; c < 3; ++c)
                        worst = std::max(worst, std::abs(line[x * rgb.bytes + c] - want[c]));
                    if (rgb.bytes == 4) {
                        EXPECT_EQ(line[x * rgb.bytes + 3], 0xFF);
                    }
                }
            }
            // The JPEG has already lost detail against TestPicture, so the comparison is with the
            // library's decoding and not with the original pixels.
            EXPECT_LE(worst, 1);
        }
    }
}

// ---- Damaged samples ------------------------------------------------------------------

TEST(AviDecompressor, DropsSamplesThatHoldNoWholeFrameAndGoesOn) {
    constexpr LONG kWidth = 16;
    constexpr LONG kHeight = 8;
    const std::vector<BYTE> jpeg = EncodeJpeg(TestPicture(kWidth, kHeight), kWidth, kHeight);
    // A valid JPEG, but 32 pixels wide where the type says 16, so it is the size and not the
    // coding that rules it out.
    const std::vector<BYTE> otherSize = EncodeJpeg(TestPicture(kWidth * 2, kHeight), kWidth * 2, kHeight);
    const std::vector<BYTE> yuy2 = Pack(kYuvLayouts[0], RandomPicture(kWidth, kHeight, false, 5));
    const std::vector<BYTE> i420 = Pack(kYuvLayouts[2], RandomPicture(kWidth, kHeight, true, 6));
    struct Case {
        const char* name;
        AmMediaType type;
        std::vector<BYTE> good;
        std::vector<BYTE> bad;
    };
    // The short frames miss in different ways. YUY2 lacks just the last of its 256 bytes, while
    // I420 stops after its 128 luma bytes, with both chroma planes gone out of 192.
    const Case cases[] = {
        {"a JPEG of another size", MjpgType(kWidth, kHeight), jpeg, otherSize},
        {"bytes that are no JPEG", MjpgType(kWidth, kHeight), jpeg, std::vector<BYTE>(200, 0x5A)},
        {"an empty sample", MjpgType(kWidth, kHeight), jpeg, {}},
        {"a short YUY2 frame", MakeVideoInfoType(MEDIASUBTYPE_YUY2, kWidth, kHeight, 16, kFrame), yuy2,
         std::vector<BYTE>(yuy2.begin(), yuy2.end() - 1)},
        {"a short I420 frame", MakeVideoInfoType(MEDIASUBTYPE_I420, kWidth, kHeight, 12, kFrame), i420,
         std::vector<BYTE>(i420.begin(), i420.begin() + kWidth * kHeight)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The damaged sample sits between two good ones, so the test sees both that it is dropped
        // and that decoding carries on after it.
        DecoderGraph g(c.type, {c.good, c.bad, c.good}, {MEDIASUBTYPE_RGB24});
        ASSERT_EQ(g.Connect(), S_OK);
        // The run must still end as complete: a damaged sample is no reason to abort the graph.
        ASSERT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);
        const std::vector<CopySink::Frame> frames = g.sink->Frames();
        ASSERT_EQ(frames.size(), 2u) << "the damaged sample is dropped";
        EXPECT_EQ(frames[0].start, 0);
        // The second frame keeps the time of the third sample. A decoder that counted its
        // delivered frames would stamp it kFrame instead.
        EXPECT_EQ(frames[1].start, 2 * kFrame);
        // Both come from the same bytes, so a difference would mean that something of the damaged
        // sample leaked into the next picture.
        EXPECT_EQ(frames[0].bytes, frames[1].bytes);
    }
}

TEST(AviDecompressor, FollowsANewTypeOfTheSameSizeAnnouncedBySample) {
    constexpr LONG kWidth = 16;
    constexpr LONG kHeight = 8;
    // One buffer serves for both readings, as I420 and YV12 have the same length at 12 bits and
    // differ in the order of the chroma planes.
    const std::vector<BYTE> frame = Pack(kYuvLayouts[2], RandomPicture(kWidth, kHeight, true, 11));
    auto decode = [&](const GUID& subtype, bool announceYv12) {
        DecoderGraph g(MakeVideoInfoType(subtype, kWidth, kHeight, 12, kFrame), {frame, frame},
                       {MEDIASUBTYPE_RGB32});
        if (announceYv12) {
            // Counts from 0, so the second sample carries the new type and the first is still read
            // as I420. It has to be set before the graph runs.
            g.source->announceAt = 1;
            g.source->announce = MakeVideoInfoType(MEDIASUBTYPE_YV12, kWidth, kHeight, 12, kFrame);
        }
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The frame counts are asserted by the caller.
        EXPECT_EQ(g.Connect(), S_OK);
        EXPECT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);
        return g.sink->Frames();
    };
    const std::vector<CopySink::Frame> asI420 = decode(MEDIASUBTYPE_I420, false);
    const std::vector<CopySink::Frame> asYv12 = decode(MEDIASUBTYPE_YV12, false);
    const std::vector<CopySink::Frame> changed = decode(MEDIASUBTYPE_I420, true);
    ASSERT_EQ(asI420.size(), 2u);
    ASSERT_EQ(asYv12.size(), 2u);
    ASSERT_EQ(changed.size(), 2u);
    // Guards the test itself: if both readings gave the same picture, the comparisons below would
    // pass without any change of type.
    ASSERT_NE(asI420[0].bytes, asYv12[0].bytes) << "the chroma planes differ";
    EXPECT_EQ(changed[0].bytes, asI420[0].bytes);
    EXPECT_EQ(changed[1].bytes, asYv12[1].bytes) << "read as YV12 from the announcing sample on";
}

// ---- Types ----------------------------------------------------------------------------

TEST(AviDecompressor, OffersRgb32ThenRgb24OfTheInputSize) {
    constexpr LONG kWidth = 6;
    constexpr LONG kHeight = 2;
    // No frames and no sink types are needed, because the graph is not run and the sink stays
    // unconnected.
    DecoderGraph g(MakeVideoInfoType(MEDIASUBTYPE_UYVY, kWidth, kHeight, 16, kFrame), {}, {});
    ASSERT_EQ(g.ConnectInput(), S_OK);
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(PinOf(g.decoder.get(), PINDIR_OUTPUT)->EnumMediaTypes(types.put()), S_OK);
    // The table lists RGB24 first, so it is taken backwards here to match the expected order of
    // preference.
    for (const RgbOut& rgb : {kRgbOuts[1], kRgbOuts[0]}) {
        SCOPED_TRACE(rgb.name);
        AM_MEDIA_TYPE* mt = nullptr;
        ASSERT_EQ(types->Next(1, &mt, nullptr), S_OK);
        // Copied before DeleteMediaType frees the enumerator's structure together with its format
        // block, since the checks below read the header from the copy.
        AmMediaType type(*mt);
        DeleteMediaType(mt);
        EXPECT_EQ(type.subtype, rgb.subtype);
        const VIDEOINFOHEADER* vih = type.FormatAs<VIDEOINFOHEADER>();
        ASSERT_TRUE(vih);
        EXPECT_EQ(vih->bmiHeader.biCompression, BI_RGB);
        EXPECT_EQ(vih->bmiHeader.biWidth, kWidth);
        EXPECT_EQ(vih->bmiHeader.biHeight, kHeight) << "bottom-up";
        // The padding counts: RGB24 rows of 18 bytes become 20, which makes 40 for two rows, and
        // RGB32 gives 48.
        EXPECT_EQ(vih->bmiHeader.biSizeImage, static_cast<DWORD>(RgbStride(kWidth, rgb.bytes) * kHeight));
        EXPECT_EQ(vih->AvgTimePerFrame, kFrame);
    }
    AM_MEDIA_TYPE* extra = nullptr;
    // S_FALSE after two types shows that the list ends there.
    EXPECT_EQ(types->Next(1, &extra, nullptr), S_FALSE);
}

TEST(AviDecompressor, RefusesInputsItCannotDecodeSafely) {
    // Takes the type by value, so the change to its header touches a copy and each row can bend a
    // valid type in one place.
    auto withHeader = [](AmMediaType mt, auto change) {
        change(*mt.FormatAs<VIDEOINFOHEADER>());
        return mt;
    };
    struct Case {
        const char* name;
        AmMediaType type;
    };
    // The odd sizes fail because chroma is shared by pairs of pixels, and of rows in 4:2:0. The
    // I420 code in a YV12 type leaves the frame length right but contradicts the order of the
    // chroma planes. The small image size claims 32 bytes where 8x4 at 12 bits needs 48.
    const Case cases[] = {
        {"RGB, which needs no decoding", MakeVideoInfoType(MEDIASUBTYPE_RGB24, 8, 4, 24, kFrame)},
        {"YUY2 of an odd width", MakeVideoInfoType(MEDIASUBTYPE_YUY2, 7, 4, 16, kFrame)},
        {"I420 of an odd height", MakeVideoInfoType(MEDIASUBTYPE_I420, 8, 5, 12, kFrame)},
        {"NV12 of an odd width", MakeVideoInfoType(MEDIASUBTYPE_NV12, 9, 4, 12, kFrame)},
        {"YUV with a negative height", MakeVideoInfoType(MEDIASUBTYPE_YUY2, 8, -4, 16, kFrame)},
        {"a compression code that is not the subtype's",
         withHeader(MakeVideoInfoType(MEDIASUBTYPE_YV12, 8, 4, 12, kFrame),
                    [](VIDEOINFOHEADER& v) { v.bmiHeader.biCompression = MEDIASUBTYPE_I420.Data1; })},
        {"an image size smaller than the frame",
         withHeader(MakeVideoInfoType(MEDIASUBTYPE_I420, 8, 4, 12, kFrame),
                    [](VIDEOINFOHEADER& v) { v.bmiHeader.biSizeImage = 8 * 4; })},
        {"MJPEG without its code",
         withHeader(MjpgType(8, 4), [](VIDEOINFOHEADER& v) { v.bmiHeader.biCompression = 0; })},
    };
    ComPtr<IBaseFilter> decoder = NewFilter(CLSID_AVIDec);
    ASSERT_TRUE(decoder);
    ComPtr<IPin> input = PinOf(decoder.get(), PINDIR_INPUT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pin is asked without a graph or a connection, and a refusal has to be S_FALSE, not
        // an error code.
        EXPECT_EQ(input->QueryAccept(&c.type), S_FALSE);
    }
}

// ---- Intelligent connect ----------------------------------------------------------------

TEST(StockConverters, IntelligentConnectInsertsTheConverterAnRgbSinkNeeds) {
    struct Case {
        const char* name;
        AmMediaType source;
        std::vector<BYTE> frame;
        GUID sinkType;
        // The name under which the graph is expected to list the filter it added, which is how the
        // test tells one converter from the other.
        const char16_t* inserted;
    };
    const std::vector<BYTE> jpeg = EncodeJpeg(TestPicture(16, 8), 16, 8);
    // The first two sources need decoding, while RGB565 is already RGB and calls for a change of
    // pixel layout alone. Its frame is 16 * 8 * 2 = 256 bytes with no row padding, as 32 is a
    // multiple of four.
    const Case cases[] = {
        {"YUY2 to an RGB24 sink", MakeVideoInfoType(MEDIASUBTYPE_YUY2, 16, 8, 16, kFrame),
         Pack(kYuvLayouts[0], RandomPicture(16, 8, false, 1)), MEDIASUBTYPE_RGB24, u"AVI Decompressor"},
        {"MJPEG to an RGB32 sink", MjpgType(16, 8), jpeg, MEDIASUBTYPE_RGB32, u"AVI Decompressor"},
        {"RGB565 to an RGB24 sink", MakeVideoInfoType(MEDIASUBTYPE_RGB565, 16, 8, 16, kFrame),
         std::vector<BYTE>(16 * 8 * 2, 0x3C), MEDIASUBTYPE_RGB24, u"Color Space Converter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IGraphBuilder> graph = NewGraph();
        auto source = MakeCom<PayloadSource>(c.source, std::vector<std::vector<BYTE>>{c.frame, c.frame});
        auto sink = MakeCom<CopySink>(std::vector<GUID>{c.sinkType});
        // The source and the sink are the only filters added by hand, so a converter found later
        // was put there by Connect.
        graph->AddFilter(source.get(), u"Source");
        graph->AddFilter(sink.get(), u"Sink");
        ASSERT_TRUE(
            SUCCEEDED(graph->Connect(PinOf(source.get(), u"Out").get(), PinOf(sink.get(), u"In").get())));
        ComPtr<IBaseFilter> inserted;
        // Connect succeeding is not enough, as it does not say which filter was used.
        EXPECT_EQ(graph->FindFilterByName(c.inserted, inserted.put()), S_OK);

        AmMediaType sinkType;
        ASSERT_EQ(PinOf(sink.get(), u"In")->ConnectionMediaType(&sinkType), S_OK);
        EXPECT_EQ(sinkType.subtype, c.sinkType);
        ASSERT_EQ(RunToCompletion(graph.get()), EC_COMPLETE);
        const std::vector<CopySink::Frame> frames = sink->Frames();
        ASSERT_EQ(frames.size(), 2u);
        // The expected size comes from the type the sink really agreed on: 48 * 8 = 384 bytes for
        // RGB24 and 64 * 8 = 512 for RGB32. The pixel values are left to the tests above.
        EXPECT_EQ(frames[0].bytes.size(), sinkType.lSampleSize);
    }
}

}  // namespace
}  // namespace win
