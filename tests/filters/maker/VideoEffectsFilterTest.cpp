// The maker's video-effects filter in a real graph: a script source of small
// RGB frames -> the filter -> a collecting sink; the settings reach the
// filter through its four interfaces, as the component sends them.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "graph/PHFiltersAPI6.h"
#include "graph/PixhaulTypes6.h"
#include "platform/win32/Gdi.h"
#include "tests/filters/maker/VideoEffectsTestSupport.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace filters {
namespace {

using namespace win;
using namespace win::stock_test;
using pixhaul::CMWEffect;
using pixhaul::TMWEffectType;

// Runs the filter by connecting a source and a sink to it, streaming a few frames to the end and
// comparing what the sink and the callbacks received with pixel values worked out by hand. The
// fixture's Build assembles and connects the graph, and RunAgain replaces only the source, so the
// filter and its settings carry over from one run to the next. The callbacks are plain functions
// and find the current test's record through g_seen. They write it on the streaming thread while
// the test reads it on its own, so the record has a mutex.
constexpr int kW = 8;
constexpr int kH = 4;
// 8 x 4 x 3 = 96 bytes. A row takes 24 bytes, already a multiple of four, so these frames have no
// padding and can be compared as one run of pixels.
constexpr std::size_t kBytes = kW * kH * 3;

// What the callbacks saw.
struct Seen {
    // Guards both vectors: each callback holds it while it appends.
    std::mutex mutex;
    struct Frame {
        void* owner;
        HWND window;
        int32_t size, width, height;
        int64_t start, stop;
        std::thread::id thread;
        // A copy made during the call. It stays empty when the reported size is not a whole frame,
        // so a wrong size also fails the pixel comparison.
        Bytes pixels;
    };
    std::vector<Frame> frames;
    struct Motion {
        // One level per cell of the motion matrix, from 0 for no change to 100 for a cell that
        // changed everywhere.
        std::vector<uint8_t> cells;
        int32_t level;
    };
    std::vector<Motion> motions;
};
// Set in SetUp and cleared in TearDown. The callbacks use it without a null check, so it has to
// point to a record for as long as the graph can stream.
Seen* g_seen = nullptr;

int32_t OnFrame(void* owner, HWND window, void* data, int32_t size, int32_t width, int32_t height,
                int64_t start, int64_t stop, bool*) {
    std::lock_guard lock(g_seen->mutex);
    // A consumer checks that the size is a whole frame before it reads.
    Bytes pixels;
    if (size == width * height * 3) pixels.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
    g_seen->frames.push_back(
        {owner, window, size, width, height, start, stop, std::this_thread::get_id(), pixels});
    return 0;
}

int32_t OnMotion(void*, const uint8_t* cells, int32_t count, int32_t level) {
    std::lock_guard lock(g_seen->mutex);
    g_seen->motions.push_back({std::vector<uint8_t>(cells, cells + count), level});
    return 0;
}

// Every byte has the same value, so channel order and row order play no part in the expected
// results.
Chunk FrameOf(uint8_t fill, REFERENCE_TIME start) {
    return {Bytes(kBytes, fill), start};
}

// Start and stop both zero mean no time limit: an effect made with the defaults is drawn on frames
// at 0 and at kFrame alike.
CMWEffect Effect(TMWEffectType type, int32_t id, int64_t start = 0, int64_t stop = 0) {
    CMWEffect e{};
    e.EffectType = static_cast<int32_t>(type);
    e.ID = id;
    e.StartTime = start;
    e.StopTime = stop;
    // The records and SetEnabled take -1 for on and 0 for off.
    e.Enabled = -1;
    return e;
}

// Thread contract: the test's thread; the callbacks come from the streaming thread.
class VideoEffectsFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registration comes first, so that the class is known by its CLSID when CreateFilter asks
        // for it.
        RegisterMakerFilters();
        g_seen = &seen;
        effects = CreateFilter(pixhaul::CLSID_MWVideoEffectsPro);
        ASSERT_TRUE(effects);
        // All four are interfaces of the one filter object, so what is set through one of them
        // acts on the same stream as the rest.
        pro = effects.As<pixhaul::IMWEffectsPro>();
        list = effects.As<pixhaul::IMWEffects45>();
        motion = effects.As<pixhaul::IMWMotDetConfig>();
        chroma = effects.As<pixhaul::IMWChromaKey>();
        ASSERT_TRUE(pro && list && motion && chroma);
    }
    void TearDown() override {
        // Stop has to come before g_seen is cleared, because a callback still running on the
        // streaming thread would otherwise go through a null pointer.
        graph.control->Stop();
        g_seen = nullptr;
    }
    // Makes a fresh source and sink, adds them with the filter and connects from the source
    // downwards. The first failing connection is returned to the caller, so tests assert on S_OK.
    HRESULT Build(std::vector<Chunk> chunks,
                  AmMediaType type = MakeVideoInfoType(MEDIASUBTYPE_RGB24, kW, kH, 24, kFrame)) {
        source = MakeCom<ScriptSource>(std::move(type), std::move(chunks));
        sink = MakeCom<CollectingSink>();
        graph.Add(source.get(), u"Source");
        graph.Add(effects.get(), u"Effects");
        graph.Add(sink.get(), u"Sink");
        HRESULT hr = graph.Connect(source.get(), u"Out", effects.get(), u"In");
        if (FAILED(hr)) return hr;
        return graph.Connect(effects.get(), u"Out", sink.get(), u"In");
    }
    // Runs the graph once more with a new source of these frames.
    void RunAgain(std::vector<Chunk> chunks) {
        // The graph is stopped before its filters change. Removing the source frees the filter's
        // input pin for the new one, while the connection from the filter to the sink stays as
        // Build made it.
        ASSERT_EQ(graph.control->Stop(), S_OK);
        ASSERT_EQ(graph.graph->RemoveFilter(source.get()), S_OK);
        source = MakeCom<ScriptSource>(MakeVideoInfoType(MEDIASUBTYPE_RGB24, kW, kH, 24, kFrame),
                                       std::move(chunks));
        graph.Add(source.get(), u"Source");
        ASSERT_EQ(graph.Connect(source.get(), u"Out", effects.get(), u"In"), S_OK);
        // An expectation and not an assertion, so that the graph is still stopped below when the
        // run ends in another way.
        EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
        ASSERT_EQ(graph.control->Stop(), S_OK);
    }

    // Declared first and therefore destroyed last: the record outlives the graph and the filter
    // that call into it.
    Seen seen;
    TestGraph graph;
    ComPtr<IBaseFilter> effects;
    ComPtr<pixhaul::IMWEffectsPro> pro;
    ComPtr<pixhaul::IMWEffects45> list;
    ComPtr<pixhaul::IMWMotDetConfig> motion;
    ComPtr<pixhaul::IMWChromaKey> chroma;
    ComPtr<ScriptSource> source;
    ComPtr<CollectingSink> sink;
};

TEST_F(VideoEffectsFilterTest, IsRegisteredByTheMakersRegistration) {
    // SetUp has registered the filters already, so this also shows that a second registration
    // leaves the entry in place.
    RegisterMakerFilters();
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(pixhaul::CLSID_MWVideoEffectsPro);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->HasPin(PINDIR_INPUT));
    EXPECT_TRUE(entry->HasPin(PINDIR_OUTPUT));
}

TEST_F(VideoEffectsFilterTest, AcceptsOnlyBottomUpRgb24) {
    // The accepted widths cover the row paddings: 8 pixels make 24 bytes with none, 6 make 18
    // padded to 20, and 1 makes 3 padded to 4.
    const struct {
        const char* what;
        AmMediaType type;
        bool accepted;
    } cases[] = {
        {"8 x 4 RGB24", MakeVideoInfoType(MEDIASUBTYPE_RGB24, 8, 4, 24, kFrame), true},
        {"width 6 with padded rows", MakeVideoInfoType(MEDIASUBTYPE_RGB24, 6, 4, 24, kFrame), true},
        {"width 1", MakeVideoInfoType(MEDIASUBTYPE_RGB24, 1, 4, 24, kFrame), true},
        {"RGB32", MakeVideoInfoType(MEDIASUBTYPE_RGB32, 8, 4, 32, kFrame), false},
        {"a byte stream", StreamType(), false},
    };
    for (const auto& c : cases) {
        ComPtr<IPin> in = PinNamed(effects.get(), u"In");
        // A pin may refuse with S_FALSE, which is a success code, so the answer is compared with
        // S_OK itself.
        EXPECT_EQ(in->QueryAccept(&c.type) == S_OK, c.accepted) << c.what;
    }
    AmMediaType topDown = MakeVideoInfoType(MEDIASUBTYPE_RGB24, 8, 4, 24, kFrame);
    // A negative height marks a DIB whose first row is the top one. All else matches the accepted
    // 8 x 4 case, so only the row order can cause the refusal.
    topDown.FormatAs<VIDEOINFOHEADER>()->bmiHeader.biHeight = -4;
    EXPECT_NE(PinNamed(effects.get(), u"In")->QueryAccept(&topDown), S_OK) << "top-down";
}

TEST_F(VideoEffectsFilterTest, TheFrameCallbackGetsEachDrawnFrameOnTheStreamingThread) {
    // Only the address matters: the callback has to hand back the same pointer, and nothing reads
    // the int through it.
    int owner = 0;
    ASSERT_EQ(pro->SetOwner(&owner), S_OK);
    // An arbitrary handle value that is only compared later; no window stands behind it.
    ASSERT_EQ(pro->SetWindow(reinterpret_cast<HWND>(std::uintptr_t{0x42})), S_OK);
    // Callbacks on before a callback is set: nothing is called, nothing breaks.
    ASSERT_EQ(pro->SetEnabled(-1, 0, 0, -1), S_OK);
    ASSERT_EQ(list->AddEffect(Effect(TMWEffectType::ef_invert, 1)), S_OK);
    ASSERT_EQ(Build({FrameOf(10, 0), FrameOf(20, kFrame)}), S_OK);
    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    ASSERT_EQ(graph.control->Stop(), S_OK);
    EXPECT_TRUE(seen.frames.empty());

    // Set between two runs, while the graph is stopped. The effect and the flags from above stay
    // in force.
    ASSERT_EQ(pro->SetFrameCallback(&OnFrame), S_OK);
    RunAgain({FrameOf(10, 0), FrameOf(20, kFrame)});
    std::lock_guard lock(seen.mutex);
    // Exactly the two frames of the second run; the first run left nothing behind.
    ASSERT_EQ(seen.frames.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Seen::Frame& f = seen.frames[i];
        EXPECT_EQ(f.owner, &owner);
        EXPECT_EQ(f.window, reinterpret_cast<HWND>(std::uintptr_t{0x42}));
        EXPECT_EQ(f.size, static_cast<int32_t>(kBytes));
        EXPECT_EQ(f.width, kW);
        EXPECT_EQ(f.height, kH);
        EXPECT_EQ(f.start, static_cast<int64_t>(i) * kFrame);
        // The stop time expected here is the start plus the frame's byte count, not plus a frame's
        // duration: 0 + 96 for the first frame.
        EXPECT_EQ(f.stop, static_cast<int64_t>(i) * kFrame + static_cast<int64_t>(kBytes));
        EXPECT_NE(f.thread, std::this_thread::get_id());
        // Inverted values: 255 - 10 = 245 for the first frame and 255 - 20 = 235 for the second.
        EXPECT_EQ(f.pixels, Bytes(kBytes, static_cast<BYTE>(255 - 10 * (i + 1)))) << "after the effects";
    }
    EXPECT_EQ(sink->Samples().back().bytes, Bytes(kBytes, 235)) << "and delivered so";
}

// A crop by one pixel gives rows padded to four bytes: the effects and the
// callback see the packed picture, the frame leaves with its padding as it
// came.
TEST_F(VideoEffectsFilterTest, FramesWithPaddedRowsAreDrawnAndCalledBackPacked) {
    constexpr int w = 5;  // 15 bytes a row, padded to 16
    constexpr std::size_t stride = 16;
    Bytes frame(stride * kH, 10);
    for (int y = 0; y < kH; ++y)
        frame[static_cast<std::size_t>(y) * stride + 15] = 77;  // the padding byte
    ASSERT_EQ(pro->SetFrameCallback(&OnFrame), S_OK);
    ASSERT_EQ(pro->SetEnabled(-1, 0, 0, -1), S_OK);
    ASSERT_EQ(list->AddEffect(Effect(TMWEffectType::ef_invert, 1)), S_OK);
    ASSERT_EQ(Build({{frame, 0}}, MakeVideoInfoType(MEDIASUBTYPE_RGB24, w, kH, 24, kFrame)), S_OK);
    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    {
        std::lock_guard lock(seen.mutex);
        ASSERT_EQ(seen.frames.size(), 1u);
        EXPECT_EQ(seen.frames[0].width, w);
        // 5 x 4 x 3 = 60 bytes, all of them 245. A padding byte that slipped in would show as 77,
        // or as 178 if it had been inverted.
        EXPECT_EQ(seen.frames[0].pixels, Bytes(static_cast<std::size_t>(w) * kH * 3, 245));
    }
    // The delivered frame keeps its 64 bytes: fifteen inverted bytes in each row, then the
    // untouched 77.
    Bytes expected(stride * kH, 245);
    for (int y = 0; y < kH; ++y)
        expected[static_cast<std::size_t>(y) * stride + 15] = 77;
    ASSERT_EQ(sink->Samples().size(), 1u);
    EXPECT_EQ(sink->Samples()[0].bytes, expected);
}

TEST_F(VideoEffectsFilterTest, EffectsApplyWithinTheirTimesAndFollowUpdatesAndRemovals) {
    // In the order these tests use them, the flags switch the effects, motion detection, the
    // chroma key and the callbacks. Only the effects are on here.
    ASSERT_EQ(pro->SetEnabled(-1, 0, 0, 0), S_OK);
    // The start is included and the stop is not: the frames at kFrame and 2 * kFrame are inverted,
    // the one at 3 * kFrame is left as it came.
    ASSERT_EQ(list->AddEffect(Effect(TMWEffectType::ef_invert, 7, kFrame, 3 * kFrame)), S_OK);
    CMWEffect off = Effect(TMWEffectType::ef_greyscale, 8);
    off.Enabled = 0;
    ASSERT_EQ(list->AddEffect(off), S_OK);
    ASSERT_EQ(Build({FrameOf(10, 0), FrameOf(10, kFrame), FrameOf(10, 2 * kFrame), FrameOf(10, 3 * kFrame)}),
              S_OK);
    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    ASSERT_EQ(graph.control->Stop(), S_OK);
    std::vector<Received> got = sink->Samples();
    ASSERT_EQ(got.size(), 4u);
    const BYTE expected[] = {10, 245, 245, 10};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(got[i].bytes, Bytes(kBytes, expected[i])) << "frame " << i;

    // Updated by ID: always, as darkness 255; then removed.
    CMWEffect dark = Effect(TMWEffectType::ef_darkness, 7);
    // Full darkness takes 10 down to 0. The record's times are zero, so the update also lifts the
    // old time window, and a frame at 0 is now drawn.
    dark.IntValue = 255;
    EXPECT_EQ(list->UpdateEffect(dark), S_OK);
    // S_FALSE is a success code too, so a caller that tests only for failure does not notice an
    // unknown ID.
    EXPECT_EQ(list->UpdateEffect(Effect(TMWEffectType::ef_invert, 99)), S_FALSE) << "no such ID";
    RunAgain({FrameOf(10, 0)});
    EXPECT_EQ(sink->Samples().back().bytes, Bytes(kBytes, 0));
    EXPECT_EQ(list->RemoveEffect(7), S_OK);
    EXPECT_EQ(list->RemoveEffect(7), S_FALSE);
    // The disabled greyscale effect is still in the list and must leave the frame alone.
    RunAgain({FrameOf(10, 0)});
    EXPECT_EQ(sink->Samples().back().bytes, Bytes(kBytes, 10));
}

TEST_F(VideoEffectsFilterTest, TheFilterKeepsItsOwnCopyOfTheRecordsStrings) {
    ASSERT_EQ(pro->SetEnabled(-1, 0, 0, 0), S_OK);
    {
        pixhaul::CMWEffect_Main item;
        // Puts the record into its cleared state before the fields this test needs are filled in.
        pixhaul::ClearEffect(item.Effect);
        item.Effect.EffectType = static_cast<int32_t>(TMWEffectType::ef_text_logo);
        item.Effect.ID = 1;
        item.Effect.Enabled = -1;
        item.Effect.TextLogo.FontSize = 8;
        item.Effect.TextLogo.TransparentBackground = 0;  // a text's box is white
        item.Effect.TextLogo.BackgroundColor = 0x00FFFFFF;
        pixhaul::CMWEffect_Main::SetString(item.Effect.TextLogo.Text, u"X");
        ASSERT_EQ(list->AddEffect(item.Effect), S_OK);
    }  // the strings are freed here; the filter draws from its copy
    ASSERT_EQ(Build({FrameOf(0, 0)}), S_OK);
    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    ASSERT_EQ(graph.control->Stop(), S_OK);
    // Only a difference from black is asked for, since the exact glyph depends on the font that is
    // found.
    EXPECT_NE(sink->Samples().back().bytes, Bytes(kBytes, 0)) << "the box of the X is drawn";
}

TEST_F(VideoEffectsFilterTest, APictureLogoCopiesItsBitmapHandleWhichMayThenBeDeleted) {
    // 3 x 2 pixels, each its own colour; the second one is the colour key.
    std::vector<uint8_t> bgra;
    // Pixel i is blue 10i + 1, green 10i + 2, red 10i + 3, so the second one is 11, 12, 13. The
    // fourth byte is 0 throughout, and such a bitmap counts as opaque.
    for (int i = 0; i < 6; ++i)
        bgra.insert(bgra.end(), {static_cast<uint8_t>(10 * i + 1), static_cast<uint8_t>(10 * i + 2),
                                 static_cast<uint8_t>(10 * i + 3), 0});
    HBITMAP bitmap = video_effects::test::MakeDib(3, 2, bgra, 32, true);
    ASSERT_NE(bitmap, nullptr);
    CMWEffect logo = Effect(TMWEffectType::ef_graphic_logo, 3);
    logo.GraphicLogo.Left = 4;
    logo.GraphicLogo.Top = 1;
    logo.GraphicLogo.Mode = 3;
    logo.GraphicLogo.Bitmap = bitmap;
    logo.GraphicLogo.Color = 0x0B0C0D;  // TColor 0x00BBGGRR of blue 11, green 12, red 13
    logo.GraphicLogo.ColorFlag = -1;
    ASSERT_EQ(pro->SetEnabled(-1, 0, 0, 0), S_OK);
    ASSERT_EQ(list->AddEffect(logo), S_OK);
    // Deleted before the graph is even built, so each drawn logo has to come from the filter's
    // copy.
    ASSERT_TRUE(DeleteObject(bitmap));
    // The frame's pixel at (x, y) from the picture's top-left corner.
    auto pixel = [](const Bytes& frame, int x, int y) {
        // Rows are stored bottom-up. For (4, 1) the row is 4 - 1 - 1 = 2, and the offset (2 * 8 +
        // 4) * 3 = 60.
        const std::size_t at = (static_cast<std::size_t>(kH - 1 - y) * kW + x) * 3;
        return std::vector<int>{frame[at], frame[at + 1], frame[at + 2]};
    };
    // Checks all 32 pixels of the last delivered frame, so a logo drawn in a second place or left
    // from an earlier one fails as well.
    auto expectLogoAt = [&](int left, int top, const char* what) {
        const Bytes frame = sink->Samples().back().bytes;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int px = x - left;
                const int py = y - top;
                std::vector<int> expected{0, 0, 0};
                // Inside the logo's 3 x 2 box, except the colour-key pixel at its (1, 0), where
                // the black frame shows through.
                if (px >= 0 && px < 3 && py >= 0 && py < 2 && !(px == 1 && py == 0)) {
                    const int i = py * 3 + px;
                    expected = {10 * i + 1, 10 * i + 2, 10 * i + 3};
                }
                EXPECT_EQ(pixel(frame, x, y), expected) << what << " at " << x << "," << y;
            }
    };
    ASSERT_EQ(Build({FrameOf(0, 0)}), S_OK);
    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    expectLogoAt(4, 1, "added");

    // Moved by an update that still names the deleted handle: the copy stays.
    logo.GraphicLogo.Left = 0;
    logo.GraphicLogo.Top = 2;
    EXPECT_EQ(list->UpdateEffect(logo), S_OK);
    RunAgain({FrameOf(0, 0)});
    expectLogoAt(0, 2, "moved");
}

TEST_F(VideoEffectsFilterTest, MotionIsReportedForAMovingBlockAndNotForStillFrames) {
    ASSERT_EQ(pro->SetEnabled(0, -1, 0, -1), S_OK);
    ASSERT_EQ(motion->SetMotionCallback(&OnMotion), S_OK);
    // Two cells side by side, each 4 x 4 pixels of the 8 x 4 frame.
    ASSERT_EQ(motion->SetMatrixWidth(2), S_OK);
    ASSERT_EQ(motion->SetMatrixHeight(1), S_OK);
    Chunk moved = FrameOf(0, 2 * kFrame);
    for (int y = 0; y < kH; ++y)  // the right half brightens
        for (int x = kW / 2; x < kW; ++x)
            for (int c = 0; c < 3; ++c)
                moved.bytes[(static_cast<std::size_t>(y) * kW + x) * 3 + c] = 255;
    ASSERT_EQ(Build({FrameOf(0, 0), FrameOf(0, kFrame), moved}), S_OK);
    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    ASSERT_EQ(graph.control->Stop(), S_OK);
    std::lock_guard lock(seen.mutex);
    // Three frames give two reports, because the first one has nothing to be compared with.
    ASSERT_EQ(seen.motions.size(), 2u);
    EXPECT_EQ(seen.motions[0].cells, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(seen.motions[0].level, 0);
    // Each pixel of the right cell went from 0 to 255 and none of the left one changed. The whole
    // frame's level is the mean of the two, (0 + 100) / 2 = 50.
    EXPECT_EQ(seen.motions[1].cells, (std::vector<uint8_t>{0, 100}));
    EXPECT_EQ(seen.motions[1].level, 50);
}

TEST_F(VideoEffectsFilterTest, DropsFramesBelowTheMotionThresholdWhenAsked) {
    ASSERT_EQ(pro->SetEnabled(0, -1, 0, 0), S_OK);
    ASSERT_EQ(motion->SetDropFramesEnabled(true), S_OK);
    ASSERT_EQ(motion->SetDropFramesThreshold(10), S_OK);
    ASSERT_EQ(Build({FrameOf(0, 0), FrameOf(0, kFrame), FrameOf(200, 2 * kFrame)}), S_OK);
    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    ASSERT_EQ(graph.control->Stop(), S_OK);
    std::vector<Received> got = sink->Samples();
    // Only the third frame passes. The first has no earlier frame to differ from and is dropped
    // too, the second shows no change, and the third changes everywhere.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].start, 2 * kFrame);
}

TEST_F(VideoEffectsFilterTest, TheChromaKeyReplacesTheKeyedColourWhenEnabled) {
    // The key channel is 0 for red, 1 for green and 2 for blue.
    ASSERT_EQ(chroma->SetColor(2), S_OK);
    ASSERT_EQ(chroma->SetContrast(100, 50), S_OK);
    // The refused value must leave blue in place, since the run below still keys the blue pixel.
    EXPECT_EQ(chroma->SetColor(3), E_INVALIDARG);
    Chunk frame = FrameOf(30, 0);
    // Bytes go blue, green, red, so this pixel becomes 220, 30, 30. Its blue value and its lead of
    // 190 over the other channels are above both limits; a plain 30 pixel, with no lead at all,
    // meets neither.
    frame.bytes[0] = 220;  // the bottom-left pixel is blue
    ASSERT_EQ(pro->SetEnabled(0, 0, -1, 0), S_OK);
    ASSERT_EQ(Build({frame}), S_OK);
    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    ASSERT_EQ(graph.control->Stop(), S_OK);
    Bytes expected(kBytes, 30);
    // Without a replacement picture the keyed pixel turns black in all three channels, not only in
    // the keyed one.
    expected[0] = expected[1] = expected[2] = 0;
    EXPECT_EQ(sink->Samples().back().bytes, expected);
}

}  // namespace
}  // namespace filters
