// The maker's resizer filter in a real graph: a script source of small
// bottom-up RGB24 frames -> the resizer -> a collecting sink. The settings
// reach the filter through IMWResize, as the component's wrapper sends them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "filters/maker/Resize.h"
#include "graph/PHFiltersAPI6.h"
#include "graph/PixhaulTypes6.h"
#include "platform/dshow/stock/VideoConversion.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace filters {
namespace {

using namespace win;
using namespace win::stock_test;
using pixhaul::TMWResizeMode;
using pixhaul::TMWRotateMode;

// The fields stand in the byte order of an RGB24 pixel in memory, blue first, so red is {0, 0,
// 255}. The defaulted comparison lets the tests compare whole pixels, with no tolerance.
struct Bgr {
    uint8_t b, g, r;
    bool operator==(const Bgr&) const = default;
};
constexpr Bgr kBlack{0, 0, 0};
constexpr Bgr kWhite{255, 255, 255};
constexpr Bgr kRed{0, 0, 255};
constexpr Bgr kBlue{255, 0, 0};

std::string Show(Bgr c) {
    char text[32];
    // The bytes are promoted to int for %d. The longest text, (255,255,255), has 13 characters,
    // well within the buffer.
    std::snprintf(text, sizeof text, "(%d,%d,%d)", c.b, c.g, c.r);
    return text;
}

// A bottom-up RGB24 frame with rows padded to four bytes, addressed from the
// picture's top-left corner.
// Thread contract: the test's thread.
struct Picture {
    // The stride rounds the row up to a multiple of four: 5 pixels take 15 bytes, and (15 + 3) &
    // ~3 gives 16. All bytes start at zero and Set never touches the padding, so two pictures of
    // the same size and pixels also compare equal as whole buffers.
    Picture(int w, int h, Bgr fill = kBlack) : width(w), height(h), stride((w * 3 + 3) & ~3) {
        bytes.assign(static_cast<std::size_t>(stride) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                Set(x, y, fill);
    }
    // Takes over bytes that are already laid out as a frame. Their count is not checked here; it
    // must be stride * height before At or Set is used, which Frames checks for what the sink
    // received.
    Picture(int w, int h, Bytes data)
        : width(w), height(h), stride((w * 3 + 3) & ~3), bytes(std::move(data)) {}

    // The top row is the last one in memory, hence height - 1 - y. In a 5 x 3 picture with 16-byte
    // rows, pixel (1, 0) starts at 2 * 16 + 3 = 35. Coordinates are not checked, so callers must
    // stay inside the picture.
    std::size_t Offset(int x, int y) const {
        return static_cast<std::size_t>(height - 1 - y) * stride + static_cast<std::size_t>(x) * 3;
    }
    void Set(int x, int y, Bgr c) {
        const std::size_t at = Offset(x, y);
        bytes[at] = c.b;
        bytes[at + 1] = c.g;
        bytes[at + 2] = c.r;
    }
    Bgr At(int x, int y) const {
        const std::size_t at = Offset(x, y);
        return {bytes[at], bytes[at + 1], bytes[at + 2]};
    }

    int width, height, stride;
    Bytes bytes;
};

// A colour that tells where it came from.
Bgr CodeOf(int x, int y) {
    // Blue holds the column and green the row, so no two pixels share a colour while both sides
    // are at most 256. Red mixes the two: (2, 1) gives 2 ^ 7 ^ 0x55 = 80. A wrong pixel therefore
    // names the place it was taken from.
    return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ (y * 7) ^ 0x55)};
}

Picture Coded(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.Set(x, y, CodeOf(x, y));
    return p;
}

// The settings as the component's wrapper sends them.
struct Settings {
    // The tests fill this aggregate by position, so the order of the fields matters: {rm_CropOnly,
    // false, 0, 0, 1, 2, 3, 1} means no target size and margins of left 1, top 2, right 3 and
    // bottom 1. Nearly all fields are ints, so a reordering would still compile and silently
    // change the cases.
    TMWResizeMode mode = TMWResizeMode::rm_NearestNeighbor;
    bool letterbox = false;
    int width = 0, height = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    TMWRotateMode rotate = TMWRotateMode::rt_None;  // rt_None: rotation stays off
};

// One resizer in a graph of its own: source -> resizer -> sink, on the
// manual clock.
// Thread contract: the test's thread; frames come from the streaming thread.
struct Harness {
    // Registration comes first because the filter is created by its class id. If creation fails,
    // both pointers stay null; Send and Build then report failure and do not dereference them.
    Harness() {
        RegisterMakerFilters();
        resizer = CreateFilter(pixhaul::CLSID_MWResize);
        if (resizer) control = resizer.As<pixhaul::IMWResize>();
        graph.UseManualClock();
    }

    // Sends the settings in the wrapper's order; false when one is refused.
    bool Send(const Settings& s) {
        if (!control) return false;
        bool ok = control->SetMode(static_cast<int32_t>(s.mode), s.letterbox) == S_OK;
        // The call stands to the left of && ok, so each setting is still sent after an earlier one
        // was refused, and one refusal is enough to make the result false.
        ok = control->SetSize(s.width, s.height) == S_OK && ok;
        ok = control->SetCrop(s.left, s.top, s.right, s.bottom) == S_OK && ok;
        // Nothing is sent for rt_None, so a second Send on the same harness does not switch off a
        // rotation that an earlier one turned on.
        if (s.rotate != TMWRotateMode::rt_None) {
            ok = control->SetRotateEnabled(1) == S_OK && ok;
            ok = control->SetRotateMode(static_cast<int32_t>(s.rotate)) == S_OK && ok;
        }
        return ok;
    }

    // Connects a source of `frames` copies of `in`, the resizer and the sink.
    HRESULT Build(const Picture& in, int frames = 1) {
        std::vector<Chunk> chunks;
        // Each chunk holds its own copy of the picture, and the start times follow each other one
        // frame duration apart: 0, kFrame, 2 * kFrame.
        for (int i = 0; i < frames; ++i)
            chunks.push_back({in.bytes, kFrame * i});
        return Build(in.width, in.height, std::move(chunks));
    }
    // The same with a source of these samples of width x height frames.
    HRESULT Build(int width, int height, std::vector<Chunk> chunks) {
        if (!resizer) return E_FAIL;
        source = MakeCom<ScriptSource>(MakeVideoInfoType(MEDIASUBTYPE_RGB24, width, height, 24, kFrame),
                                       std::move(chunks));
        sink = MakeCom<CollectingSink>();
        graph.Add(source.get(), u"Source");
        graph.Add(resizer.get(), u"Resize");
        graph.Add(sink.get(), u"Sink");
        // The input is connected before the output because the output size can depend on the
        // incoming frame, as with a crop or a 0 x 0 size. For the same reason the settings must
        // have been sent before Build: the output keeps the size it connected with.
        HRESULT hr = graph.Connect(source.get(), u"Out", resizer.get(), u"In");
        if (FAILED(hr)) return hr;
        return ConnectOutput();
    }
    // Kept apart from Build so that a test can break the output connection and make it again while
    // the source stays connected.
    HRESULT ConnectOutput() { return graph.Connect(resizer.get(), u"Out", sink.get(), u"In"); }

    // The size the output pin connected with (a bottom-up RGB24 type).
    bool OutputSize(int& w, int& h) {
        // Reads the type from the sink's end of the connection, which both pins share. An
        // unconnected pin, or a type other than bottom-up RGB24, gives false and leaves w and h as
        // they were.
        AmMediaType mt;
        if (PinNamed(sink.get(), u"In")->ConnectionMediaType(&mt) != S_OK) return false;
        const std::optional<VideoFrameFormat> f = DescribeVideoType(mt);
        if (!f || f->format != VideoFormat::RGB24 || !f->bottomUp) return false;
        w = f->width;
        h = f->height;
        return true;
    }

    // Runs the graph to its end; the frames that came out, each a whole
    // frame of the output's size.
    std::vector<Picture> Frames() {
        std::vector<Picture> frames;
        int w = 0;
        int h = 0;
        // An empty result stands for a failed type check or a run that did not complete as well as
        // for no frames at all, so callers have to check the count before they index.
        if (!OutputSize(w, h) || graph.RunToCompletion() != EC_COMPLETE) return frames;
        for (Received& r : sink->Samples()) {
            Picture p(w, h, std::move(r.bytes));
            // One sample of the wrong length discards the whole result, which keeps At from
            // reading outside a buffer. A 4 x 4 output has 12-byte rows and must come to exactly
            // 48 bytes.
            if (p.bytes.size() != static_cast<std::size_t>(p.stride) * h) return {};
            frames.push_back(std::move(p));
        }
        return frames;
    }

    // Members are destroyed in reverse order, so the graph goes last, after the pointers below
    // have released their references.
    TestGraph graph;
    ComPtr<IBaseFilter> resizer;
    ComPtr<pixhaul::IMWResize> control;
    ComPtr<ScriptSource> source;
    ComPtr<CollectingSink> sink;
};

// `in` through a new resizer with these settings; the one frame that came out.
std::optional<Picture> ResizeOnce(const Picture& in, const Settings& s) {
    Harness h;
    // Settings go in before the graph is built, since connecting the output fixes its size. Only
    // S_OK counts here; other success codes are treated as a failure too.
    if (!h.Send(s) || h.Build(in) != S_OK) return std::nullopt;
    std::vector<Picture> frames = h.Frames();
    if (frames.size() != 1) return std::nullopt;
    // The picture owns its bytes, so it outlives the harness and its graph, which are torn down on
    // return.
    return std::move(frames[0]);
}

std::string SizeText(int w, int h) {
    char text[32];
    // Comparing sizes as one text makes a failure print both sides at once. Two ints of at most 11
    // characters, the x and the terminator need 24 bytes, so the text always fits.
    std::snprintf(text, sizeof text, "%dx%d", w, h);
    return text;
}

TEST(ResizeFilter, IsRegisteredWithRgb24PinsByTheMakersRegistration) {
    RegisterMakerFilters();
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(pixhaul::CLSID_MWResize);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->HasPin(PINDIR_INPUT));
    EXPECT_TRUE(entry->HasPin(PINDIR_OUTPUT));
    // A temporary harness is enough: its control is set only if the registered class could be
    // created and answered for IMWResize.
    EXPECT_TRUE(Harness().control);
}

TEST(ResizeFilter, AcceptsOnlyBottomUpRgb24) {
    // The sign of the height tells the row order: 5 is bottom-up, -4 is top-down. The odd width is
    // there because its 21-byte rows need padding to 24.
    const struct {
        const char* what;
        AmMediaType type;
        bool accepted;
    } cases[] = {
        {"odd-width RGB24", MakeVideoInfoType(MEDIASUBTYPE_RGB24, 7, 5, 24, kFrame), true},
        {"top-down RGB24", MakeVideoInfoType(MEDIASUBTYPE_RGB24, 8, -4, 24, kFrame), false},
        {"RGB32", MakeVideoInfoType(MEDIASUBTYPE_RGB32, 8, 4, 32, kFrame), false},
        {"a byte stream", StreamType(), false},
    };
    Harness h;
    // The pin is asked directly, with nothing connected and no settings sent, so the answer
    // depends on the type alone. Anything but S_OK, S_FALSE included, counts as a refusal.
    ComPtr<IPin> in = PinNamed(h.resizer.get(), u"In");
    ASSERT_TRUE(in);
    for (const auto& c : cases)
        EXPECT_EQ(in->QueryAccept(&c.type) == S_OK, c.accepted) << c.what;
}

TEST(ResizeFilter, RefusesOutOfRangeSettingsAndKeepsTheFormerOnes) {
    Harness h;
    ASSERT_TRUE(h.Send({TMWResizeMode::rm_Bilinear, false, 20, 10}));
    EXPECT_EQ(h.control->SetMode(5, false), E_INVALIDARG);
    EXPECT_EQ(h.control->SetMode(-1, true), E_INVALIDARG);
    EXPECT_EQ(h.control->SetSize(-1, 10), E_INVALIDARG);
    // Here the width would be acceptable and only the height is one past the limit. Storing the
    // width before checking the height would turn the 20 expected below into 10.
    EXPECT_EQ(h.control->SetSize(10, kResizeLargestSide + 1), E_INVALIDARG);
    EXPECT_EQ(h.control->SetRotateEnabled(1), S_OK);
    EXPECT_EQ(h.control->SetRotateMode(4), E_INVALIDARG);  // rotation stays rt_None
    ASSERT_EQ(h.Build(Picture(8, 4)), S_OK);
    int w = 0;
    int height = 0;
    ASSERT_TRUE(h.OutputSize(w, height));
    // The kept size is neither the input's 8 x 4 nor square, so a lost setting or a quarter turn
    // (10x20) would show in this text.
    EXPECT_EQ(SizeText(w, height), "20x10");
}

TEST(ResizeFilter, SettingsChangedAfterTheOutputConnectedWaitForItsNextConnection) {
    Harness h;
    ASSERT_TRUE(h.Send({TMWResizeMode::rm_NearestNeighbor, false, 6, 4}));
    ASSERT_EQ(h.Build(Picture(12, 8, kWhite), 2), S_OK);
    // The new size is accepted while the output is connected, yet both frames of the run below
    // must still be 6 x 4: the sink has agreed to buffers of that size.
    ASSERT_TRUE(h.Send({TMWResizeMode::rm_NearestNeighbor, false, 3, 2}));
    std::vector<Picture> frames = h.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(SizeText(frames[0].width, frames[0].height), "6x4");
    EXPECT_EQ(frames[1].bytes.size(), frames[0].bytes.size());

    // Pins cannot be disconnected while their filters are active, so the graph is stopped first.
    // Disconnect breaks only the end it is given, which is why the resizer's pin and the sink's
    // pin each get a call before the output is connected again.
    ASSERT_EQ(h.graph.control->Stop(), S_OK);
    ASSERT_EQ(h.graph.graph->Disconnect(PinNamed(h.resizer.get(), u"Out").get()), S_OK);
    ASSERT_EQ(h.graph.graph->Disconnect(PinNamed(h.sink.get(), u"In").get()), S_OK);
    ASSERT_EQ(h.ConnectOutput(), S_OK);
    int w = 0;
    int height = 0;
    ASSERT_TRUE(h.OutputSize(w, height));
    EXPECT_EQ(SizeText(w, height), "3x2");
}

TEST(ResizeFilter, DropsSamplesThatHoldLessThanAFrame) {
    Harness h;
    ASSERT_TRUE(h.Send({TMWResizeMode::rm_Bilinear, false, 4, 4}));
    const Picture full(9, 5, kWhite);  // 28-byte rows: 140 bytes
    // 139 bytes, one less than a frame: the smallest shortfall there can be. With the empty sample
    // after it, this covers both ends of the range of short input.
    Bytes shortOne(full.bytes.begin(), full.bytes.end() - 1);
    ASSERT_EQ(
        h.Build(9, 5, {{full.bytes, 0}, {shortOne, kFrame}, {Bytes{}, 2 * kFrame}, {full.bytes, 3 * kFrame}}),
        S_OK);
    std::vector<Picture> frames = h.Frames();
    // Only the first and last samples are whole. The second output frame shows that the stream
    // goes on after the two drops and does not end at the first one.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[1].bytes == Picture(4, 4, kWhite).bytes);
}

// Each mode's output size, from what the component's wrapper sends.
TEST(ResizeFilter, OutputSizeFollowsTheModeCropSizeLetterboxAndRotation) {
    using M = TMWResizeMode;
    using R = TMWRotateMode;
    // Crop sizes are the source less both margins: 640 - 10 - 30 = 600 and 480 - 20 - 40 = 420.
    // Where margins leave nothing, even if each alone would fit (40 + 40 of 64), one pixel
    // remains. Rotation comes last, so 40 x 20 turned by 270 gives 20 x 40.
    const struct {
        const char* what;
        int inW, inH;
        Settings s;
        int outW, outH;
    } cases[] = {
        {"crop only, 10/20/30/40 on 640 x 480",
         640,
         480,
         {M::rm_CropOnly, false, 0, 0, 10, 20, 30, 40},
         600,
         420},
        {"crop only ignores the size", 64, 48, {M::rm_CropOnly, true, 32, 32, 1, 2, 3, 4}, 60, 42},
        {"nearest down", 64, 48, {M::rm_NearestNeighbor, false, 32, 24}, 32, 24},
        {"bilinear up", 64, 48, {M::rm_Bilinear, false, 100, 75}, 100, 75},
        {"bicubic, other aspect", 64, 48, {M::rm_Bicubic, false, 30, 50}, 30, 50},
        {"Lanczos, crop then scale", 64, 48, {M::rm_Lancroz, false, 17, 9, 4, 4, 4, 4}, 17, 9},
        {"0 x 0 keeps the cropped size", 64, 48, {M::rm_Bilinear, false, 0, 0, 2, 0, 0, 6}, 62, 42},
        {"a zero side keeps that side", 64, 48, {M::rm_Bilinear, false, 0, 30}, 64, 30},
        {"letterbox fills the whole target", 64, 48, {M::rm_Bilinear, true, 100, 100}, 100, 100},
        {"margins larger than the source", 64, 48, {M::rm_CropOnly, false, 0, 0, 100, 100, 100, 100}, 1, 1},
        {"margins that cross each other", 64, 48, {M::rm_CropOnly, false, 0, 0, 40, 30, 40, 30}, 1, 1},
        {"negative margins cut nothing", 64, 48, {M::rm_CropOnly, false, 0, 0, -5, -5, 0, 0}, 64, 48},
        {"rotation by 90 swaps",
         640,
         480,
         {M::rm_NearestNeighbor, false, 0, 0, 0, 0, 0, 0, R::rt_90},
         480,
         640},
        {"rotation by 180 keeps",
         64,
         48,
         {M::rm_NearestNeighbor, false, 0, 0, 0, 0, 0, 0, R::rt_180},
         64,
         48},
        {"scale then rotate by 270", 64, 48, {M::rm_Bilinear, false, 40, 20, 0, 0, 0, 0, R::rt_270}, 20, 40},
    };
    for (const auto& c : cases) {
        std::optional<Picture> out = ResizeOnce(Picture(c.inW, c.inH, kWhite), c.s);
        ASSERT_TRUE(out) << c.what;
        EXPECT_EQ(SizeText(out->width, out->height), SizeText(c.outW, c.outH)) << c.what;
    }
}

// rm_CropOnly is left out because it ignores the target size, which the tests using this list rely
// on.
const TMWResizeMode kScalingModes[] = {TMWResizeMode::rm_NearestNeighbor, TMWResizeMode::rm_Bilinear,
                                       TMWResizeMode::rm_Bicubic, TMWResizeMode::rm_Lancroz};

// Also checks that the row padding of the output is zero.
TEST(ResizeFilter, AFlatColourStaysFlatInEveryModeUpAndDown) {
    // Three different channel values make swapped channels visible, and weights that do not add up
    // to one would shift them.
    constexpr Bgr kColour{17, 130, 250};
    // The pairs cover growing, shrinking, growing in width while shrinking to a single row, and a
    // one-pixel source, where any wider kernel has to reach past the edges on all sides.
    const struct {
        int inW, inH, outW, outH;
    } sizes[] = {{37, 23, 50, 31}, {37, 23, 13, 9}, {5, 3, 64, 1}, {1, 1, 7, 3}};
    for (TMWResizeMode mode : kScalingModes)
        for (const auto& z : sizes) {
            SCOPED_TRACE(::testing::Message() << GetEnumName(mode) << " " << SizeText(z.inW, z.inH) << " -> "
                                              << SizeText(z.outW, z.outH));
            std::optional<Picture> out =
                ResizeOnce(Picture(z.inW, z.inH, kColour), {mode, false, z.outW, z.outH});
            ASSERT_TRUE(out);
            ASSERT_EQ(SizeText(out->width, out->height), SizeText(z.outW, z.outH));
            Picture expected(z.outW, z.outH, kColour);
            EXPECT_TRUE(out->bytes == expected.bytes) << "first pixel " << Show(out->At(0, 0));
        }
}

// A checker of 2 x 2 cells: at 1:1 every mode gives it back unchanged; at
// half size nearest and bilinear give a checker of single pixels.
TEST(ResizeFilter, ACheckerKeepsItsCells) {
    constexpr int kW = 10;  // odd rows: 30 bytes, padded to 32
    constexpr int kH = 6;
    Picture checker(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            checker.Set(x, y, ((x / 2 + y / 2) % 2) != 0 ? kWhite : kRed);
    for (TMWResizeMode mode : kScalingModes) {
        std::optional<Picture> same = ResizeOnce(checker, {mode, false, kW, kH});
        ASSERT_TRUE(same) << GetEnumName(mode);
        EXPECT_TRUE(same->bytes == checker.bytes) << GetEnumName(mode);
    }
    // At half size each output pixel covers exactly one cell: (1, 0) covers columns 2 and 3 of
    // rows 0 and 1, all white. Bicubic and Lanczos are left out because their wider kernels also
    // draw on neighbouring cells, so pure colours cannot be expected of them.
    for (TMWResizeMode mode : {TMWResizeMode::rm_NearestNeighbor, TMWResizeMode::rm_Bilinear}) {
        std::optional<Picture> half = ResizeOnce(checker, {mode, false, kW / 2, kH / 2});
        ASSERT_TRUE(half) << GetEnumName(mode);
        int wrong = 0;
        for (int y = 0; y < kH / 2; ++y)
            for (int x = 0; x < kW / 2; ++x)
                wrong += half->At(x, y) == (((x + y) % 2) != 0 ? kWhite : kRed) ? 0 : 1;
        EXPECT_EQ(wrong, 0) << GetEnumName(mode);
    }
}

// Blue rises from left to right and green from top to bottom, 4 a pixel:
// each mode puts the value of the output pixel's centre there (within the
// rounding and, for nearest, half a pixel), away from the edges.
TEST(ResizeFilter, RampsKeepTheirPlaceAndSlope) {
    constexpr int kW = 64;
    constexpr int kH = 48;
    Picture ramps(kW, kH);
    // The largest values are 4 * 63 = 252 and 4 * 47 = 188, so neither ramp wraps round in a byte.
    // Red stays constant and shows whether the weights keep a level.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ramps.Set(x, y, {static_cast<uint8_t>(4 * x), static_cast<uint8_t>(4 * y), 128});
    const struct { int w, h; } sizes[] = {{32, 24}, {100, 75}, {48, 60}};
    for (TMWResizeMode mode : kScalingModes)
        for (const auto& z : sizes) {
            std::optional<Picture> out = ResizeOnce(ramps, {mode, false, z.w, z.h});
            ASSERT_TRUE(out);
            // Half a pixel is 2 levels on these ramps, so nearest gets 2 plus a little slack; the
            // blending modes only need room for rounding.
            const double tolerance = mode == TMWResizeMode::rm_NearestNeighbor ? 2.6 : 1.5;
            double worst = 0;
            // Four pixels are skipped on each side because kernels near an edge reach beyond the
            // picture, where the ramp does not go on.
            for (int y = 4; y < z.h - 4; ++y)
                for (int x = 4; x < z.w - 4; ++x) {
                    // Maps the output pixel's centre back to source coordinates. For x = 10 at
                    // width 32 this is 10.5 * 2 - 0.5 = 20.5, so blue should be 82. Nearest has to
                    // take column 20 or 21, that is 80 or 84, and is 2 off.
                    const double blue = 4 * ((x + 0.5) * kW / z.w - 0.5);
                    const double green = 4 * ((y + 0.5) * kH / z.h - 0.5);
                    const Bgr got = out->At(x, y);
                    worst = std::max(
                        {worst, std::fabs(got.b - blue), std::fabs(got.g - green), std::fabs(got.r - 128.0)});
                }
            EXPECT_LE(worst, tolerance) << GetEnumName(mode) << " " << SizeText(z.w, z.h);
        }
}

// Columns of their own colour, rows alike: scaling only the height must give
// rows that are still the input's row, whatever the row padding.
TEST(ResizeFilter, OddWidthsDoNotShear) {
    // These widths need 1, 2, 3 and 0 bytes of padding (39 to 40, 42 to 44, 45 to 48, 48 as it
    // is), so every possible amount occurs. A wrong stride would move each row sideways against
    // the one before.
    for (int w : {13, 14, 15, 16}) {
        Picture columns(w, 9);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < w; ++x)
                columns.Set(x, y, CodeOf(x, 0));
        for (TMWResizeMode mode : kScalingModes) {
            // The width stays the same and the rows are alike, so even the blending modes mix
            // equal values and the comparison can be exact.
            std::optional<Picture> out = ResizeOnce(columns, {mode, false, w, 4});
            ASSERT_TRUE(out) << w << " " << GetEnumName(mode);
            int wrong = 0;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < w; ++x)
                    wrong += out->At(x, y) == CodeOf(x, 0) ? 0 : 1;
            EXPECT_EQ(wrong, 0) << "width " << w << " " << GetEnumName(mode);
        }
    }
}

TEST(ResizeFilter, CropKeepsTheRectangleBetweenTheMargins) {
    const Picture in = Coded(15, 9);  // 45-byte rows padded to 48
    // x0 and y0 are the source pixel that becomes the output's top-left corner. For 1/2/3/1 on 15
    // x 9 that is (1, 2), with 15 - 1 - 3 = 11 columns and 9 - 2 - 1 = 6 rows. With too large a
    // right margin, the one remaining column is the one at the left margin.
    const struct {
        const char* what;
        Settings s;
        int x0, y0, w, h;
    } cases[] = {
        {"1/2/3/1", {TMWResizeMode::rm_CropOnly, false, 0, 0, 1, 2, 3, 1}, 1, 2, 11, 6},
        {"left and top only", {TMWResizeMode::rm_CropOnly, false, 0, 0, 14, 8, 0, 0}, 14, 8, 1, 1},
        {"right margin too large", {TMWResizeMode::rm_CropOnly, false, 0, 0, 4, 0, 40, 0}, 4, 0, 1, 9},
        {"0 x 0 size in a scaling mode", {TMWResizeMode::rm_Lancroz, false, 0, 0, 2, 1, 0, 3}, 2, 1, 13, 5},
    };
    for (const auto& c : cases) {
        std::optional<Picture> out = ResizeOnce(in, c.s);
        ASSERT_TRUE(out) << c.what;
        ASSERT_EQ(SizeText(out->width, out->height), SizeText(c.w, c.h)) << c.what;
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                wrong += out->At(x, y) == CodeOf(c.x0 + x, c.y0 + y) ? 0 : 1;
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

// A red top-left corner with a blue pixel to its right: both go where a
// clockwise turn takes them, alone and after cropping and scaling.
TEST(ResizeFilter, RotationMovesAMarkedCornerClockwise) {
    using R = TMWRotateMode;
    struct Spot {
        int x, y;
    };
    // By 90 degrees a source pixel (x, y) goes to (h - 1 - y, x): at height 3, red (0, 0) lands on
    // (2, 0) and blue (1, 0) on (2, 1). In the doubled cases each mark is a 2 x 2 block, so blue
    // lies two pixels from red.
    const struct {
        const char* what;
        int w, h;
        Settings s;
        Spot red, blue;  // in the output
    } cases[] = {
        {"none", 5, 3, {TMWResizeMode::rm_CropOnly, false, 0, 0, 0, 0, 0, 0, R::rt_None}, {0, 0}, {1, 0}},
        {"90", 5, 3, {TMWResizeMode::rm_CropOnly, false, 0, 0, 0, 0, 0, 0, R::rt_90}, {2, 0}, {2, 1}},
        {"180", 5, 3, {TMWResizeMode::rm_CropOnly, false, 0, 0, 0, 0, 0, 0, R::rt_180}, {4, 2}, {3, 2}},
        {"270", 5, 3, {TMWResizeMode::rm_CropOnly, false, 0, 0, 0, 0, 0, 0, R::rt_270}, {0, 4}, {0, 3}},
        // 6 x 4 cropped to 5 x 3 from the top-left, doubled, then turned
        {"scaled then 90",
         6,
         4,
         {TMWResizeMode::rm_NearestNeighbor, false, 10, 6, 0, 0, 1, 1, R::rt_90},
         {5, 0},
         {5, 2}},
        {"scaled then 270",
         6,
         4,
         {TMWResizeMode::rm_NearestNeighbor, false, 10, 6, 0, 0, 1, 1, R::rt_270},
         {0, 9},
         {0, 7}},
    };
    for (const auto& c : cases) {
        Picture in(c.w, c.h, kWhite);
        // Red alone would fix only where the corner went. Blue beside it shows which way the top
        // edge runs, which tells a turn from a mirrored picture.
        in.Set(0, 0, kRed);
        in.Set(1, 0, kBlue);
        std::optional<Picture> out = ResizeOnce(in, c.s);
        ASSERT_TRUE(out) << c.what;
        EXPECT_EQ(Show(out->At(c.red.x, c.red.y)), Show(kRed)) << c.what;
        EXPECT_EQ(Show(out->At(c.blue.x, c.blue.y)), Show(kBlue)) << c.what;
        int red = 0;
        for (int y = 0; y < out->height; ++y)
            for (int x = 0; x < out->width; ++x)
                red += out->At(x, y) == kRed ? 1 : 0;
        // Doubling by nearest makes the one red pixel 2 x 2 without blending, so exactly 4 pure
        // red pixels must be found; more or fewer would mean copies or losses elsewhere.
        const int scale = c.s.mode == TMWResizeMode::rm_CropOnly ? 1 : 4;
        EXPECT_EQ(red, scale) << c.what;
    }
}

// A rotated frame holds every pixel once, where the turn puts it.
TEST(ResizeFilter, RotationMapsEveryPixel) {
    const Picture in = Coded(7, 3);
    for (TMWRotateMode turn : {TMWRotateMode::rt_90, TMWRotateMode::rt_180, TMWRotateMode::rt_270}) {
        std::optional<Picture> out =
            ResizeOnce(in, {TMWResizeMode::rm_CropOnly, false, 0, 0, 0, 0, 0, 0, turn});
        ASSERT_TRUE(out) << GetEnumName(turn);
        int wrong = 0;
        for (int y = 0; y < out->height; ++y)
            for (int x = 0; x < out->width; ++x) {
                Bgr want{};
                // These run backwards, from an output pixel to its source. With the 7 x 3 input,
                // output (2, 0) after 90 degrees reads (0, 3 - 1 - 2), the top-left corner; after
                // 270 degrees output (0, 6) reads that same corner.
                if (turn == TMWRotateMode::rt_90) want = CodeOf(y, in.height - 1 - x);
                if (turn == TMWRotateMode::rt_180) want = CodeOf(in.width - 1 - x, in.height - 1 - y);
                if (turn == TMWRotateMode::rt_270) want = CodeOf(in.width - 1 - y, x);
                wrong += out->At(x, y) == want ? 0 : 1;
            }
        EXPECT_EQ(wrong, 0) << GetEnumName(turn);
    }
}

// A white picture letterboxed: black bars, the picture centred and whole.
TEST(ResizeFilter, LetterboxCentresThePictureBetweenBlackBars) {
    // The picture keeps its aspect: 40 x 20 in 41 x 31 becomes 41 x 20.5, rounded to 21 rows, with
    // bars of 5. In 30 x 30 it is 30 x 15, leaving 15 rows to share: 7 above and 8 below. The
    // clockwise turn brings the lower bar to the left, hence x0 = 8.
    const struct {
        const char* what;
        int inW, inH, boxW, boxH;
        TMWRotateMode turn;
        int x0, y0, w, h;  // the white rectangle in the output
    } cases[] = {
        {"wide into square", 40, 20, 40, 40, TMWRotateMode::rt_None, 0, 10, 40, 20},
        {"tall into square", 20, 40, 40, 40, TMWRotateMode::rt_None, 10, 0, 20, 40},
        {"odd bars", 40, 20, 41, 31, TMWRotateMode::rt_None, 0, 5, 41, 21},
        {"same aspect, no bars", 40, 20, 20, 10, TMWRotateMode::rt_None, 0, 0, 20, 10},
        {"wide into square, turned", 40, 20, 30, 30, TMWRotateMode::rt_90, 8, 0, 15, 30},
    };
    for (const auto& c : cases) {
        // Bicubic is a strict choice here: if the kernel mixed the bars into the picture, the
        // border would turn grey and fail the exact comparison with white and black.
        Settings s{TMWResizeMode::rm_Bicubic, true, c.boxW, c.boxH};
        s.rotate = c.turn;
        std::optional<Picture> out = ResizeOnce(Picture(c.inW, c.inH, kWhite), s);
        ASSERT_TRUE(out) << c.what;
        ASSERT_EQ(SizeText(out->width, out->height), SizeText(c.boxW, c.boxH)) << c.what;
        int wrong = 0;
        for (int y = 0; y < out->height; ++y)
            for (int x = 0; x < out->width; ++x) {
                const bool inside = x >= c.x0 && x < c.x0 + c.w && y >= c.y0 && y < c.y0 + c.h;
                wrong += out->At(x, y) == (inside ? kWhite : kBlack) ? 0 : 1;
            }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

}  // namespace
}  // namespace filters
