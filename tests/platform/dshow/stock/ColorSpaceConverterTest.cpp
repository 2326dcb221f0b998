// The Color Space Converter in real graphs: every pair of RGB formats at odd
// widths against an exact bit expansion written here, the rows' order, the
// output types it offers and the input types it refuses.
#include "platform/dshow/stock/ColorSpaceConverter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/platform/dshow/stock/ConversionTestSupport.h"

namespace win {
namespace {

using namespace stock_test;

// Runs the Color Space Converter between a source of prepared frames and a sink that keeps copies,
// then compares the copied bytes with pixels computed by the helpers here. ReadPixel and
// WritePixel meet at 8-bit red, green and blue, so two small functions cover the conversions
// between the four formats. ConverterGraph builds the graph but leaves connecting to the tests,
// which join the input before the output and run only when both are joined. The last two tests
// never run a graph: one lists the output pin's types after the input is connected, the other asks
// the unconnected input pin about malformed types.
struct RgbFormat {
    const char* name;
    GUID subtype;
    WORD bits;
};

const RgbFormat kRgb24{"RGB24", MEDIASUBTYPE_RGB24, 24};
const RgbFormat kRgb32{"RGB32", MEDIASUBTYPE_RGB32, 32};
const RgbFormat kRgb555{"RGB555", MEDIASUBTYPE_RGB555, 16};
const RgbFormat kRgb565{"RGB565", MEDIASUBTYPE_RGB565, 16};
const RgbFormat kAllRgb[] = {kRgb24, kRgb32, kRgb555, kRgb565};

// Bytes in a row, rounded up to a whole DWORD as DIB rows are. At width 5, RGB24 needs 120 bits:
// (120 + 31) / 32 = 4 DWORDs, so 16 bytes of which the last is padding. RGB555 needs 80 bits and
// gets 12 bytes, two of them padding.
LONG Stride(const RgbFormat& f, LONG width) {
    return (width * f.bits + 31) / 32 * 4;
}

using Rgb = std::array<int, 3>;  // red, green, blue at 8 bits

// One pixel read back to 8 bits a channel, a 5- or 6-bit channel widened by
// repeating its top bits.
Rgb ReadPixel(const RgbFormat& f, const BYTE* p) {
    // Repeating the top bits makes full scale map to full scale: 31 gives 248 | 7 = 255, where a
    // plain shift would stop at 248. In the middle, 16 gives 128 | 4 = 132.
    auto widen5 = [](int v) { return (v << 3) | (v >> 2); };
    auto widen6 = [](int v) { return (v << 2) | (v >> 4); };
    // Little-endian: the low byte comes first. It is computed for the 24- and 32-bit formats too,
    // where it goes unused.
    const int v16 = p[0] | (p[1] << 8);
    if (f.bits == 24 || f.bits == 32) return {p[2], p[1], p[0]};
    // Red needs no mask, because v16 has at most 16 bits and the shift by 11 leaves five. RGB555
    // and RGB565 share a bit count, so only the subtype can tell them apart.
    if (f.subtype == MEDIASUBTYPE_RGB565)
        return {widen5(v16 >> 11), widen6((v16 >> 5) & 63), widen5(v16 & 31)};
    // The mask on red drops bit 15, which carries no colour in RGB555 and is random in the test
    // frames.
    return {widen5((v16 >> 10) & 31), widen5((v16 >> 5) & 31), widen5(v16 & 31)};
}

// The bytes a pixel of 8-bit channels has in a format, narrowed by dropping
// low bits (RGB32's fourth byte 0xFF, RGB555's top bit clear).
std::vector<BYTE> WritePixel(const RgbFormat& f, const Rgb& c) {
    const int r = c[0];
    const int g = c[1];
    const int b = c[2];
    if (f.bits == 24) return {BYTE(b), BYTE(g), BYTE(r)};
    if (f.bits == 32) return {BYTE(b), BYTE(g), BYTE(r), 0xFF};
    // Red 200, green 100 and blue 50 become 25, 25 and 6 in RGB565, together 0xCB26, and are
    // returned low byte first as 26 CB.
    const int v = f.subtype == MEDIASUBTYPE_RGB565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                                   : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    return {BYTE(v & 0xFF), BYTE(v >> 8)};
}

// Fills the padding at the row ends with noise as well, so a converter that took padding for
// pixels would give wrong colours. A fixed seed gives the same frame on each run, so a failure can
// be repeated.
std::vector<BYTE> RandomFrame(const RgbFormat& f, LONG width, LONG height, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<BYTE> frame(static_cast<std::size_t>(Stride(f, width) * height));
    for (BYTE& b : frame)
        b = static_cast<BYTE>(random());
    return frame;
}

// A negative height passes straight through and marks the frame as top-down.
AmMediaType RgbType(const RgbFormat& f, LONG width, LONG height) {
    return MakeVideoInfoType(f.subtype, width, height, f.bits, kFrame);
}

// source (from) -> Color Space Converter -> sink that takes only `to`.
// Thread contract: one test thread.
struct ConverterGraph {
    // Only builds the graph and adds the filters. Connecting is left out so that a test can look
    // at the converter between the two connections.
    ConverterGraph(AmMediaType type, std::vector<std::vector<BYTE>> frames, std::vector<GUID> sinkTypes) {
        graph = NewGraph();
        source = MakeCom<PayloadSource>(std::move(type), std::move(frames));
        converter = NewFilter(CLSID_Colour);
        sink = MakeCom<CopySink>(std::move(sinkTypes));
        graph->AddFilter(source.get(), u"Source");
        graph->AddFilter(converter.get(), u"Converter");
        graph->AddFilter(sink.get(), u"Sink");
    }
    // The null media type leaves the choice to the pins, and the source offers just the type it
    // was given.
    HRESULT ConnectInput() {
        return graph->ConnectDirect(PinOf(source.get(), u"Out").get(),
                                    PinOf(converter.get(), PINDIR_INPUT).get(), nullptr);
    }
    // Call after ConnectInput, since the types the converter offers here follow from its input.
    // The sink accepts only the listed subtypes, which forces the output format.
    HRESULT ConnectOutput() {
        return graph->ConnectDirect(PinOf(converter.get(), PINDIR_OUTPUT).get(),
                                    PinOf(sink.get(), u"In").get(), nullptr);
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<PayloadSource> source;
    ComPtr<IBaseFilter> converter;
    ComPtr<CopySink> sink;
};

// Goes through 4 x 4 format pairs at four widths, 64 graphs in all. At width 5 both RGB24 and the
// 16-bit formats have row padding, so a mistaken stride shows from the second row on.
TEST(ColorSpaceConverter, ConvertsEveryRgbPairExactlyAtOddWidths) {
    constexpr LONG kHeight = 3;
    uint32_t seed = 1;
    for (const RgbFormat& from : kAllRgb) {
        for (const RgbFormat& to : kAllRgb) {
            for (LONG width : {1, 5, 7, 10}) {
                SCOPED_TRACE(std::string(from.name) + " to " + to.name + ", width " + std::to_string(width));
                // Each combination gets its own seed, so no two graphs are fed from the same
                // random sequence.
                std::vector<BYTE> frame = RandomFrame(from, width, kHeight, seed++);
                ConverterGraph g(RgbType(from, width, kHeight), {frame}, {to.subtype});
                ASSERT_EQ(g.ConnectInput(), S_OK);
                ASSERT_EQ(g.ConnectOutput(), S_OK);
                ASSERT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);
                const std::vector<CopySink::Frame> frames = g.sink->Frames();
                ASSERT_EQ(frames.size(), 1u);
                const std::vector<BYTE>& out = frames[0].bytes;
                ASSERT_EQ(out.size(), static_cast<std::size_t>(Stride(to, width) * kHeight));

                // Whole bytes a pixel: 3, 4 or 2. The stride finds the row and this finds the
                // pixel within it, so padding bytes are never compared.
                const int inBytes = from.bits / 8;
                const int outBytes = to.bits / 8;
                for (LONG row = 0; row < kHeight; ++row) {  // both bottom-up: rows in the same order
                    for (LONG x = 0; x < width; ++x) {
                        const BYTE* in = frame.data() + row * Stride(from, width) + x * inBytes;
                        const BYTE* got = out.data() + row * Stride(to, width) + x * outBytes;
                        // With equal subtypes the bytes must pass through untouched, including
                        // RGB32's fourth byte and RGB555's top bit, which are random here. Going
                        // through ReadPixel and WritePixel would set them to 0xFF and 0 and expect
                        // the wrong result.
                        const std::vector<BYTE> want = from.subtype == to.subtype
                                                           ? std::vector<BYTE>(in, in + inBytes)
                                                           : WritePixel(to, ReadPixel(from, in));
                        ASSERT_EQ(std::vector<BYTE>(got, got + outBytes), want)
                            << "row " << row << " pixel " << x;
                    }
                }
            }
        }
    }
}

// The negative height says that the first row in memory is the top one. The output must have a
// positive height and its rows reversed; checking only one of the two would let an upside-down
// picture pass.
TEST(ColorSpaceConverter, TurnsATopDownInputIntoBottomUpRows) {
    constexpr LONG kWidth = 5;
    constexpr LONG kHeight = 4;
    const std::vector<BYTE> frame = RandomFrame(kRgb24, kWidth, kHeight, 99);
    ConverterGraph g(RgbType(kRgb24, kWidth, -kHeight), {frame}, {MEDIASUBTYPE_RGB32});
    ASSERT_EQ(g.ConnectInput(), S_OK);
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    ASSERT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);
    AmMediaType out;
    ASSERT_EQ(PinOf(g.sink.get(), u"In")->ConnectionMediaType(&out), S_OK);
    ASSERT_TRUE(out.FormatAs<VIDEOINFOHEADER>());
    EXPECT_EQ(out.FormatAs<VIDEOINFOHEADER>()->bmiHeader.biHeight, kHeight) << "bottom-up out";

    const std::vector<CopySink::Frame> frames = g.sink->Frames();
    ASSERT_EQ(frames.size(), 1u);
    for (LONG row = 0; row < kHeight; ++row) {
        for (LONG x = 0; x < kWidth; ++x) {
            // Output row 0 is the bottom of the picture, which is input row 3 at byte offset 3 *
            // 16 = 48.
            const BYTE* in = frame.data() + (kHeight - 1 - row) * Stride(kRgb24, kWidth) + x * 3;
            // RGB32 rows need no padding, so the stride is simply 5 * 4 = 20 bytes.
            const BYTE* got = frames[0].bytes.data() + row * kWidth * 4 + x * 4;
            EXPECT_EQ(std::vector<BYTE>(got, got + 4), (std::vector<BYTE>{in[0], in[1], in[2], 0xFF}))
                << "row " << row << " pixel " << x;
        }
    }
}

// Connects only the input: the output types must already be listed then, and the size in each
// comes from the input type.
TEST(ColorSpaceConverter, OffersTheInputFormatFirstThenTheDeepestOfTheInputSize) {
    constexpr LONG kWidth = 5;
    constexpr LONG kHeight = 3;
    ConverterGraph g(RgbType(kRgb555, kWidth, kHeight), {}, {});
    ASSERT_EQ(g.ConnectInput(), S_OK);
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(PinOf(g.converter.get(), PINDIR_OUTPUT)->EnumMediaTypes(types.put()), S_OK);

    // RGB555 leads because it is the input's own format, and it must not appear again at its place
    // by depth.
    const RgbFormat expected[] = {kRgb555, kRgb32, kRgb24, kRgb565};
    for (const RgbFormat& f : expected) {
        SCOPED_TRACE(f.name);
        AM_MEDIA_TYPE* mt = nullptr;
        ASSERT_EQ(types->Next(1, &mt, nullptr), S_OK);
        // The caller has to free what Next returns. The checks below read `type` after that, so
        // they must not go back to `mt`.
        AmMediaType type(*mt);
        DeleteMediaType(mt);
        EXPECT_EQ(type.subtype, f.subtype);
        ASSERT_EQ(type.formattype, FORMAT_VideoInfo);
        const VIDEOINFOHEADER* vih = type.FormatAs<VIDEOINFOHEADER>();
        ASSERT_TRUE(vih);
        EXPECT_EQ(vih->bmiHeader.biWidth, kWidth);
        EXPECT_EQ(vih->bmiHeader.biHeight, kHeight) << "bottom-up";
        EXPECT_EQ(vih->bmiHeader.biBitCount, f.bits);
        // For three rows of width 5 this is 36 bytes in the 16-bit formats, 48 in RGB24 and 60 in
        // RGB32.
        EXPECT_EQ(vih->bmiHeader.biSizeImage, static_cast<DWORD>(Stride(f, kWidth) * kHeight))
            << "rows of whole DWORDs";
        EXPECT_EQ(type.lSampleSize, vih->bmiHeader.biSizeImage);
        if (f.subtype == MEDIASUBTYPE_RGB565) {
            EXPECT_EQ(vih->bmiHeader.biCompression, BI_BITFIELDS);
            // The three colour masks follow the header as 12 bytes. The size is asserted first
            // because the copy below would otherwise read past the block.
            ASSERT_GE(type.cbFormat, sizeof(VIDEOINFOHEADER) + 12);
            DWORD masks[3];
            std::memcpy(masks, type.pbFormat + sizeof(VIDEOINFOHEADER), sizeof masks);
            EXPECT_EQ(masks[0], 0xF800u);
            EXPECT_EQ(masks[1], 0x07E0u);
            EXPECT_EQ(masks[2], 0x001Fu);
        } else {
            EXPECT_EQ(vih->bmiHeader.biCompression, BI_RGB);
        }
    }
    AM_MEDIA_TYPE* extra = nullptr;
    // Nothing follows the four types, so neither a repeat of the input format nor a non-RGB type
    // is offered.
    EXPECT_EQ(types->Next(1, &extra, nullptr), S_FALSE);
}

// Nearly every case starts from a plain RGB type and spoils one thing, so a refusal points to that
// one check. The undersized image is one byte short: 4 rows of 24 bytes make 96, and the case
// claims 95.
TEST(ColorSpaceConverter, RefusesInputsItCannotConvertSafely) {
    auto withHeader = [](AmMediaType mt, auto change) {
        change(*mt.FormatAs<VIDEOINFOHEADER>());
        return mt;
    };
    // Keeps the RGB565 subtype but puts five-bit masks behind the header. Going by the subtype
    // alone would read green and red from the wrong bits.
    auto masks555 = [] {
        AmMediaType mt = RgbType(kRgb565, 8, 4);
        BYTE block[sizeof(VIDEOINFOHEADER) + 12];
        std::memcpy(block, mt.pbFormat, sizeof(VIDEOINFOHEADER));
        const DWORD masks[3] = {0x7C00, 0x03E0, 0x001F};
        std::memcpy(block + sizeof(VIDEOINFOHEADER), masks, sizeof masks);
        mt.SetFormat(block, sizeof block);
        return mt;
    };
    // Only the stated length shrinks, by one byte, so the header fields may no longer be read even
    // though the format type still names a VIDEOINFOHEADER.
    AmMediaType shortBlock = RgbType(kRgb24, 8, 4);
    shortBlock.cbFormat = sizeof(VIDEOINFOHEADER) - 1;
    struct Case {
        const char* name;
        AmMediaType type;
    };
    const Case cases[] = {
        {"not RGB", MakeVideoInfoType(MEDIASUBTYPE_YUY2, 8, 4, 16, kFrame)},
        {"RGB565 with the masks of RGB555", masks555()},
        {"a bit count that is not the subtype's",
         withHeader(RgbType(kRgb24, 8, 4), [](VIDEOINFOHEADER& v) { v.bmiHeader.biBitCount = 32; })},
        {"an image size smaller than the frame",
         withHeader(RgbType(kRgb24, 8, 4),
                    [](VIDEOINFOHEADER& v) { v.bmiHeader.biSizeImage = 8 * 4 * 3 - 1; })},
        {"no width", withHeader(RgbType(kRgb24, 8, 4), [](VIDEOINFOHEADER& v) { v.bmiHeader.biWidth = 0; })},
        {"a frame too large for a sample", withHeader(RgbType(kRgb32, 8, 4),
                                                      [](VIDEOINFOHEADER& v) {
                                                          // 30000 x 30000 pixels of 4 bytes are 3,600,000,000
                                                          // bytes, beyond the 2,147,483,647 a LONG sample size
                                                          // can hold.
                                                          v.bmiHeader.biWidth = 30000;
                                                          v.bmiHeader.biHeight = 30000;
                                                          // Zero is allowed for uncompressed RGB, so the
                                                          // refusal has to come from the dimensions and not
                                                          // from a mismatched image size.
                                                          v.bmiHeader.biSizeImage = 0;
                                                      })},
        {"a format block shorter than its header", shortBlock},
    };
    ComPtr<IBaseFilter> converter = NewFilter(CLSID_Colour);
    ASSERT_TRUE(converter);
    ComPtr<IPin> input = PinOf(converter.get(), PINDIR_INPUT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Expects S_FALSE exactly, so an error code from the pin would fail the test too.
        EXPECT_EQ(input->QueryAccept(&c.type), S_FALSE);
    }
}

}  // namespace
}  // namespace win
