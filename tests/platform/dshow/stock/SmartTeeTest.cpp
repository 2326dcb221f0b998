// The Smart Tee: its pins and their categories, the capture output carrying
// every sample with its times, and the preview output carrying the same
// data without times, dropping frames rather than holding up the capture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dshow/stock/SmartTee.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace win {
namespace {

using namespace stock_test;

// The size of an 8 by 4 frame at three bytes a pixel, the same product that the pool test claims
// as a true sample size.
constexpr std::size_t kFrameBytes = 96;

// Answers GUID_NULL for a null pin, for a pin without IKsPropertySet and for a pin that writes no
// category. The caller thus cannot tell these apart, which suits the input pin, where any of them
// means no category.
GUID CategoryOf(IPin* pin) {
    GUID category = GUID_NULL;
    ComPtr<IKsPropertySet> props;
    if (pin == nullptr || FAILED(pin->QueryInterface(IID_IKsPropertySet, props.put_void()))) return category;
    DWORD returned = 0;
    props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned);
    return category;
}

// live source -> Smart Tee -> capture sink, preview sink, on the manual clock.
// Thread contract: the test's thread.
struct TeeGraph {
    // The manual clock is chosen before anything is added or run, so the live source is paced by
    // the test's Advance calls. CreateFilter may give null, which Build() and the tests check
    // before using the tee.
    TeeGraph() {
        graph.UseManualClock();
        source = ScriptSource::Live(SmallVideo(), kFrameBytes);
        tee = CreateFilter(CLSID_SmartTee);
        capture = MakeCom<CollectingSink>(0x10);
        preview = MakeCom<CollectingSink>(0x11);
    }
    // The chain stops at the first step that fails. All filters are added before any is connected,
    // and the tee's input is connected before its outputs, because the outputs refuse a connection
    // until the input has a type.
    bool Build() {
        return tee && graph.Add(source.get(), u"Source") == S_OK && graph.Add(tee.get(), u"Tee") == S_OK &&
               graph.Add(capture.get(), u"Capture sink") == S_OK &&
               graph.Add(preview.get(), u"Preview sink") == S_OK &&
               graph.Connect(source.get(), u"Out", tee.get(), u"Input") == S_OK &&
               graph.Connect(tee.get(), u"Capture", capture.get(), u"In") == S_OK &&
               graph.Connect(tee.get(), u"Preview", preview.get(), u"In") == S_OK;
    }

    TestGraph graph;
    ComPtr<ScriptSource> source;
    ComPtr<IBaseFilter> tee;
    ComPtr<CollectingSink> capture;
    ComPtr<CollectingSink> preview;
};

TEST(SmartTee, IsRegisteredAndItsOutputsTellTheirCategories) {
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(CLSID_SmartTee);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"Smart Tee");
    // The graph's automatic connection passes over filters with this merit, so the tee appears in
    // a graph only when someone adds it by name or class.
    EXPECT_EQ(entry->merit, MERIT_DO_NOT_USE);

    ComPtr<IBaseFilter> tee = CreateFilter(CLSID_SmartTee);
    ASSERT_TRUE(tee);
    EXPECT_EQ(PinNames(tee.get()), (std::vector<std::u16string>{u"Input", u"Capture", u"Preview"}));
    struct Case {
        const char16_t* pin;
        GUID category;
    };
    for (const Case& c : {Case{u"Capture", PIN_CATEGORY_CAPTURE}, Case{u"Preview", PIN_CATEGORY_PREVIEW}}) {
        EXPECT_EQ(CategoryOf(PinNamed(tee.get(), c.pin).get()), c.category);
    }
    EXPECT_EQ(CategoryOf(PinNamed(tee.get(), u"Input").get()), GUID_NULL) << "the input has no category";
}

// Adds the filters by hand instead of calling Build(), since it needs the capture output to be
// tried too early. The same connection is made again once the input is connected, so the missing
// input type is the only difference between failure and success.
TEST(SmartTee, OutputsConnectOnceTheInputHasAndTakeItsType) {
    TeeGraph t;
    ASSERT_TRUE(t.tee);
    t.graph.Add(t.tee.get(), u"Tee");
    t.graph.Add(t.source.get(), u"Source");
    t.graph.Add(t.capture.get(), u"Capture sink");
    EXPECT_TRUE(FAILED(t.graph.Connect(t.tee.get(), u"Capture", t.capture.get(), u"In")));

    ASSERT_EQ(t.graph.Connect(t.source.get(), u"Out", t.tee.get(), u"Input"), S_OK);
    ASSERT_EQ(t.graph.Connect(t.tee.get(), u"Capture", t.capture.get(), u"In"), S_OK);
    AmMediaType connected;
    ASSERT_EQ(PinNamed(t.tee.get(), u"Capture")->ConnectionMediaType(&connected), S_OK);
    EXPECT_TRUE(IsEqualMediaType(connected, SmallVideo()));
    FreeMediaType(connected);
}

// A type's sample size comes from outside (a stored graph carries it): the
// preview's own pool takes it only as far as the format can need it.
TEST(SmartTee, ThePreviewPoolIsBoundByTheFormatNotByAClaimedSampleSize) {
    struct Case {
        ULONG claimed;
        bool connects;
    };
    // 96 is the true size of the frame, and 0 claims nothing, so the pool must be sized from the
    // format. 1,200,000,000 is far beyond what an 8 by 4 picture can need, and the preview must
    // refuse to connect rather than allocate it.
    for (const Case& c : {Case{8 * 4 * 3, true}, Case{0, true}, Case{1'200'000'000, false}}) {
        SCOPED_TRACE(c.claimed);
        AmMediaType type = SmallVideo();
        type.lSampleSize = c.claimed;
        TestGraph graph;
        ComPtr<ScriptSource> source = ScriptSource::Live(type, kFrameBytes);
        ComPtr<IBaseFilter> tee = CreateFilter(CLSID_SmartTee);
        ComPtr<CollectingSink> preview = MakeCom<CollectingSink>(0x11);
        ASSERT_EQ(graph.Add(source.get(), u"Source"), S_OK);
        ASSERT_EQ(graph.Add(tee.get(), u"Tee"), S_OK);
        ASSERT_EQ(graph.Add(preview.get(), u"Preview sink"), S_OK);
        // The input must accept even the exaggerated type, so that a refusal on the next line can
        // come only from connecting the preview output.
        ASSERT_EQ(graph.Connect(source.get(), u"Out", tee.get(), u"Input"), S_OK);
        EXPECT_EQ(graph.Connect(tee.get(), u"Preview", preview.get(), u"In") == S_OK, c.connects);
    }
}

TEST(SmartTee, TheCaptureOutputCarriesEveryFrameWithItsTimesAndThePreviewTheSameDataWithout) {
    TeeGraph t;
    ASSERT_TRUE(t.Build());
    ASSERT_TRUE(SUCCEEDED(t.graph.control->Run()));
    // One frame per step, each seen by both sinks before the next.
    constexpr std::size_t kFrames = 6;
    // Both sinks must have frame i before the clock moves on, so the preview always has a free
    // buffer and drops nothing. The first frame comes without an advance, so five advances give
    // six frames; one more after the last could let a seventh arrive.
    for (std::size_t i = 1; i <= kFrames; ++i) {
        ASSERT_TRUE(t.capture->WaitForCount(i));
        ASSERT_TRUE(t.preview->WaitForCount(i));
        if (i < kFrames) t.graph.clock->Advance(kFrame);
    }
    ASSERT_EQ(t.graph.control->Stop(), S_OK);

    const std::vector<Received> captured = t.capture->Samples();
    const std::vector<Received> previewed = t.preview->Samples();
    ASSERT_EQ(captured.size(), kFrames);
    ASSERT_EQ(previewed.size(), kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FrameNumberOf(captured[i]), i);
        EXPECT_EQ(captured[i].timeResult, S_OK);
        EXPECT_EQ(captured[i].start, static_cast<REFERENCE_TIME>(i) * kFrame);
        // Frames adjoin without gaps: frame 2 runs from 2 * kFrame to 3 * kFrame, where frame 3
        // starts.
        EXPECT_EQ(captured[i].end, static_cast<REFERENCE_TIME>(i + 1) * kFrame);
        EXPECT_EQ(previewed[i].bytes, captured[i].bytes);
        EXPECT_EQ(previewed[i].timeResult, VFW_E_SAMPLE_TIME_NOT_SET);
    }
}

TEST(SmartTee, ABlockedPreviewDropsFramesAndNeverHoldsUpTheCapture) {
    TeeGraph t;
    // Must be set before the graph runs, because the first frame arrives without any advance of
    // the clock.
    t.preview->holdFirst = true;
    ASSERT_TRUE(t.Build());
    ASSERT_TRUE(SUCCEEDED(t.graph.control->Run()));
    // Makes sure the preview is really blocked before more frames are sent; otherwise it might
    // keep up and the test would prove nothing.
    ASSERT_TRUE(t.preview->WaitUntilHolding());

    constexpr std::size_t kFrames = 12;
    // Frame 0 has been sent already, so the count starts at 1: after advance i the capture must
    // hold i + 1 frames, ending at 12 after 11 advances, all while the preview is still held.
    for (std::size_t i = 1; i < kFrames; ++i) {
        t.graph.clock->Advance(kFrame);
        ASSERT_TRUE(t.capture->WaitForCount(i + 1)) << "the capture output stalled at frame " << i;
    }
    t.preview->LetGo();
    // Two means the held frame and at least one queued behind it. How many more follow depends on
    // the preview's pool, so only the lower bound is awaited.
    ASSERT_TRUE(t.preview->WaitForCount(2)) << "the frames queued meanwhile follow";
    ASSERT_EQ(t.graph.control->Stop(), S_OK);

    const std::vector<Received> captured = t.capture->Samples();
    const std::vector<Received> previewed = t.preview->Samples();
    ASSERT_EQ(captured.size(), kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
        EXPECT_EQ(FrameNumberOf(captured[i]), i);
    EXPECT_LT(previewed.size(), captured.size()) << "frames that found no free preview buffer are dropped";
    // What was previewed is a part of the captured frames, in order and unchanged.
    uint32_t last = 0;
    for (std::size_t i = 0; i < previewed.size(); ++i) {
        SCOPED_TRACE(i);
        const uint32_t n = FrameNumberOf(previewed[i]);
        // Asserted because n indexes captured below. The loop above has shown that captured[n] is
        // frame n, so this finds the frame the preview copy was made from.
        ASSERT_LT(n, kFrames);
        // The first previewed frame has none before it; comparing it with the initial 0 would fail
        // when it is frame 0.
        if (i > 0) {
            EXPECT_GT(n, last);
        }
        last = n;
        EXPECT_EQ(previewed[i].bytes, captured[n].bytes);
        EXPECT_EQ(previewed[i].timeResult, VFW_E_SAMPLE_TIME_NOT_SET);
    }
}

TEST(SmartTee, TheEndOfTheStreamReachesBothOutputsAfterTheirFrames) {
    TestGraph graph;
    std::vector<Chunk> chunks;
    // Each chunk is filled with its own number, so its bytes alone identify it, and starts one
    // kFrame after the one before.
    for (int i = 0; i < 5; ++i)
        chunks.push_back(Chunk{Bytes(kFrameBytes, static_cast<BYTE>(i)), i * kFrame});
    ComPtr<ScriptSource> source = MakeCom<ScriptSource>(SmallVideo(), chunks);
    ComPtr<IBaseFilter> tee = CreateFilter(CLSID_SmartTee);
    ComPtr<CollectingSink> capture = MakeCom<CollectingSink>(0x10);
    ComPtr<CollectingSink> preview = MakeCom<CollectingSink>(0x11);
    ASSERT_TRUE(tee);
    graph.Add(source.get(), u"Source");
    graph.Add(tee.get(), u"Tee");
    graph.Add(capture.get(), u"Capture sink");
    graph.Add(preview.get(), u"Preview sink");
    ASSERT_EQ(graph.Connect(source.get(), u"Out", tee.get(), u"Input"), S_OK);
    ASSERT_EQ(graph.Connect(tee.get(), u"Capture", capture.get(), u"In"), S_OK);
    ASSERT_EQ(graph.Connect(tee.get(), u"Preview", preview.get(), u"In"), S_OK);

    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    ASSERT_EQ(graph.control->Stop(), S_OK);
    // Exactly one end for each output: none would leave the run waiting for a sink, and a second
    // would mean that the tee passed the end on twice.
    EXPECT_EQ(capture->EndsOfStream(), 1);
    EXPECT_EQ(preview->EndsOfStream(), 1);
    // The capture is compared chunk by chunk, as it may lose nothing. The preview is only checked
    // for bytes that belong to some chunk, because how many frames it drops here depends on
    // timing.
    const std::vector<Received> captured = capture->Samples();
    ASSERT_EQ(captured.size(), chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i)
        EXPECT_EQ(captured[i].bytes, chunks[i].bytes);
    // An unpaced source may outrun the preview; what it shows is still theirs.
    for (const Received& r : preview->Samples())
        EXPECT_NE(
            std::find_if(chunks.begin(), chunks.end(), [&](const Chunk& c) { return c.bytes == r.bytes; }),
            chunks.end());
}

}  // namespace
}  // namespace win
