// The Infinite Pin Tee: always one free output, growing and shrinking with
// the connections, and every connected output carrying the same frames,
// whether it shares the upstream samples or gets copies.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dshow/stock/InfTee.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"

namespace win {
namespace {

using namespace stock_test;

// Four bytes of frame number and 92 bytes of fill in the frames of the live source.
constexpr std::size_t kFrameBytes = 96;

// An in-place transform that adds one to every byte after the frame number.
// Thread contract: as TransformInPlaceFilter.
class Brighten : public TransformInPlaceFilter {
public:
    Brighten() : TransformInPlaceFilter(StockTestClsid(0x20)) {}
    // Takes any type, so whether a connection succeeds is up to the filters on either side.
    HRESULT CheckInputType(const AM_MEDIA_TYPE&) override { return S_OK; }

protected:
    // Changes the bytes in the very buffer it is given, so any other holder of that buffer would
    // see the change. It starts at byte 4 to keep the frame number readable for FrameNumberOf; a
    // byte of 255 wraps to 0.
    HRESULT Transform(IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        for (LONG i = 4; i < sample->GetActualDataLength(); ++i)
            ++data[i];
        return S_OK;
    }
};

TEST(InfTee, IsRegistered) {
    std::optional<RegisteredFilter> entry = FilterRegistry::Find(CLSID_InfTee);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"Infinite Pin Tee Filter");
    // This merit keeps the filter out of automatic graph building; it is used only when asked for
    // by name or class.
    EXPECT_EQ(entry->merit, MERIT_DO_NOT_USE);
}

TEST(InfTee, KeepsExactlyOneFreeOutputAsOutputsConnectAndDisconnect) {
    TestGraph graph;
    // An empty script is enough, since this graph is connected but never run.
    ComPtr<ScriptSource> source = MakeCom<ScriptSource>(SmallVideo(), std::vector<Chunk>{});
    ComPtr<IBaseFilter> tee = CreateFilter(CLSID_InfTee);
    ASSERT_TRUE(tee);
    std::vector<ComPtr<CollectingSink>> sinks;
    graph.Add(source.get(), u"Source");
    graph.Add(tee.get(), u"Tee");
    for (uint8_t i = 0; i < 3; ++i) {
        // Each sink gets its own id, 0x21 to 0x23, and the names Sink A to Sink C.
        sinks.push_back(MakeCom<CollectingSink>(static_cast<uint8_t>(0x21 + i)));
        graph.Add(sinks.back().get(),
                  (u"Sink " + std::u16string(1, static_cast<char16_t>(u'A' + i))).c_str());
    }
    EXPECT_EQ(PinNames(tee.get()), (std::vector<std::u16string>{u"Input", u"Output1"}));
    // The refused connection must also leave the pins alone: no second output may appear, as the
    // next check shows.
    EXPECT_TRUE(FAILED(graph.Connect(tee.get(), u"Output1", sinks[0].get(), u"In")))
        << "outputs wait for the input";
    EXPECT_EQ(PinNames(tee.get()), (std::vector<std::u16string>{u"Input", u"Output1"}));
    ASSERT_EQ(graph.Connect(source.get(), u"Out", tee.get(), u"Input"), S_OK);

    // Disconnect on the graph breaks only the end it is given, so both pins need a call. The peer
    // is fetched first because the output no longer knows it once disconnected.
    auto disconnect = [&](const char16_t* name) {
        ComPtr<IPin> out = PinNamed(tee.get(), name);
        ComPtr<IPin> peer;
        if (out) out->ConnectedTo(peer.put());
        EXPECT_EQ(graph.graph->Disconnect(out.get()), S_OK);
        if (peer) graph.graph->Disconnect(peer.get());
    };
    // One action and the full pin list it must leave, in order.
    struct Step {
        const char* what;
        std::function<void()> action;
        std::vector<std::u16string> pins;
    };
    // The steps build on one another and must run in this order. When a disconnection leaves two
    // free outputs, the one just freed stays and the other goes: Output3 in the third step,
    // Output1 in the fourth. A new output takes the lowest number not in use, so with Output2
    // connected again the free one is Output1 and not Output3.
    const std::vector<Step> steps = {
        {"connect Output1",
         [&] { EXPECT_EQ(graph.Connect(tee.get(), u"Output1", sinks[0].get(), u"In"), S_OK); },
         {u"Input", u"Output1", u"Output2"}},
        {"connect Output2",
         [&] { EXPECT_EQ(graph.Connect(tee.get(), u"Output2", sinks[1].get(), u"In"), S_OK); },
         {u"Input", u"Output1", u"Output2", u"Output3"}},
        {"disconnect Output1: it stays free, the surplus Output3 goes",
         [&] { disconnect(u"Output1"); },
         {u"Input", u"Output1", u"Output2"}},
        {"disconnect Output2: Output1 goes", [&] { disconnect(u"Output2"); }, {u"Input", u"Output2"}},
        {"connect Output2 again: a removed output comes back",
         [&] { EXPECT_EQ(graph.Connect(tee.get(), u"Output2", sinks[2].get(), u"In"), S_OK); },
         {u"Input", u"Output1", u"Output2"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.action();
        EXPECT_EQ(PinNames(tee.get()), step.pins);
    }
    ComPtr<IPin> removed;
    EXPECT_EQ(tee->FindPin(u"Output3", removed.put()), VFW_E_NOT_FOUND) << "a removed output is not found";
}

// source -> tee -> {plain sink, sink refusing read-only buffers, Brighten -> sink}.
TEST(InfTee, EveryOutputCarriesTheSameFramesAndNoneChangesAnother) {
    TestGraph graph;
    // Frames leave the source only as the test moves the clock, so the number sent is exact.
    graph.UseManualClock();
    ComPtr<ScriptSource> source = ScriptSource::Live(SmallVideo(), kFrameBytes);
    ComPtr<IBaseFilter> tee = CreateFilter(CLSID_InfTee);
    ASSERT_TRUE(tee);
    ComPtr<CollectingSink> plain = MakeCom<CollectingSink>(0x21);
    ComPtr<CollectingSink> copying = MakeCom<CollectingSink>(0x22);
    // This sink does not take shared read-only samples, which makes the tee hand it copies while
    // the other outputs may share.
    copying->refuseReadOnly = true;
    ComPtr<Brighten> brighten = MakeCom<Brighten>();
    ComPtr<CollectingSink> brightened = MakeCom<CollectingSink>(0x23);
    graph.Add(source.get(), u"Source");
    graph.Add(tee.get(), u"Tee");
    graph.Add(plain.get(), u"Plain");
    graph.Add(copying.get(), u"Copying");
    graph.Add(brighten.get(), u"Brighten");
    graph.Add(brightened.get(), u"Brightened");
    ASSERT_EQ(graph.Connect(source.get(), u"Out", tee.get(), u"Input"), S_OK);
    // The in-place transform comes first, so that a shared writable sample
    // would reach the others changed.
    ASSERT_EQ(graph.Connect(tee.get(), u"Output1", brighten.get(), u"In"), S_OK);
    ASSERT_EQ(graph.Connect(brighten.get(), u"Out", brightened.get(), u"In"), S_OK);
    ASSERT_EQ(graph.Connect(tee.get(), u"Output2", plain.get(), u"In"), S_OK);
    ASSERT_EQ(graph.Connect(tee.get(), u"Output3", copying.get(), u"In"), S_OK);
    EXPECT_EQ(PinNames(tee.get()).size(), 5u) << "Input, three connected outputs and a free one";

    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    constexpr std::size_t kFrames = 5;
    // All three sinks must have frame i before time moves on, so no output falls behind. The clock
    // is not advanced after the fifth frame, so a sixth never leaves and the counts below are
    // exactly 5.
    for (std::size_t i = 1; i <= kFrames; ++i) {
        for (CollectingSink* sink : {plain.get(), copying.get(), brightened.get()})
            ASSERT_TRUE(sink->WaitForCount(i));
        if (i < kFrames) graph.clock->Advance(kFrame);
    }
    ASSERT_EQ(graph.control->Stop(), S_OK);

    const std::vector<Received> a = plain->Samples();
    const std::vector<Received> b = copying->Samples();
    const std::vector<Received> c = brightened->Samples();
    ASSERT_EQ(a.size(), kFrames);
    ASSERT_EQ(b.size(), kFrames);
    ASSERT_EQ(c.size(), kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FrameNumberOf(a[i]), i);
        EXPECT_EQ(a[i].bytes.size(), kFrameBytes);
        // Frame i is filled with i + 1 and the transform makes it i + 2: frame 2 must read 3 here
        // and 4 behind Brighten. Had both used one writable buffer, the plain sink would read 4
        // too.
        EXPECT_EQ(a[i].bytes[4], static_cast<BYTE>(i + 1)) << "the plain output saw the source's bytes";
        EXPECT_EQ(b[i].bytes, a[i].bytes);
        for (const Received* r : {&b[i], &c[i]}) {
            // S_OK means that both start and stop time are set; a copied or transformed sample
            // must carry them over unchanged.
            EXPECT_EQ(r->timeResult, S_OK);
            EXPECT_EQ(r->start, a[i].start);
            EXPECT_EQ(r->end, a[i].end);
        }
        EXPECT_EQ(FrameNumberOf(c[i]), i);
        EXPECT_EQ(c[i].bytes[4], static_cast<BYTE>(i + 2)) << "the transform changed its own copy";
    }
}

TEST(InfTee, TheEndOfTheStreamReachesEveryConnectedOutput) {
    TestGraph graph;
    std::vector<Chunk> chunks;
    // Every frame has a different fill, so a lost, doubled or swapped frame shows in the
    // comparison. The chunks are kept, as the script gets a copy.
    for (int i = 0; i < 4; ++i)
        chunks.push_back(Chunk{Bytes(kFrameBytes, static_cast<BYTE>(i + 1)), i * kFrame});
    ComPtr<ScriptSource> source = MakeCom<ScriptSource>(SmallVideo(), chunks);
    ComPtr<IBaseFilter> tee = CreateFilter(CLSID_InfTee);
    ASSERT_TRUE(tee);
    ComPtr<CollectingSink> first = MakeCom<CollectingSink>(0x21);
    ComPtr<CollectingSink> second = MakeCom<CollectingSink>(0x22);
    graph.Add(source.get(), u"Source");
    graph.Add(tee.get(), u"Tee");
    graph.Add(first.get(), u"First");
    graph.Add(second.get(), u"Second");
    ASSERT_EQ(graph.Connect(source.get(), u"Out", tee.get(), u"Input"), S_OK);
    ASSERT_EQ(graph.Connect(tee.get(), u"Output1", first.get(), u"In"), S_OK);
    ASSERT_EQ(graph.Connect(tee.get(), u"Output2", second.get(), u"In"), S_OK);

    // The graph reports completion only once every renderer has seen the end, so one output
    // without it would hold this up.
    EXPECT_EQ(graph.RunToCompletion(), EC_COMPLETE);
    ASSERT_EQ(graph.control->Stop(), S_OK);
    for (CollectingSink* sink : {first.get(), second.get()}) {
        // Exactly one end per output: the tee must neither lose it nor send it twice.
        EXPECT_EQ(sink->EndsOfStream(), 1);
        const std::vector<Received> got = sink->Samples();
        ASSERT_EQ(got.size(), chunks.size());
        for (std::size_t i = 0; i < chunks.size(); ++i)
            EXPECT_EQ(got[i].bytes, chunks[i].bytes);
    }
}

}  // namespace
}  // namespace win
