// Samples flowing through chains wired by hand: a source, an in-place or a
// converting transform and a sink, each given the same clock and driven
// through its states as the graph manager drives them (downstream first).
#include <gtest/gtest.h>

#include <future>
#include <initializer_list>

#include "tests/platform/dshow/EngineTestSupport.h"

namespace win::test {
namespace {

constexpr REFERENCE_TIME kStart = 10 * UNITS;
constexpr DWORD kPatienceMs = 10000;

class ChainTest : public ::testing::Test {
protected:
    // source -> middle (in-place by default) -> sink
    void Build(bool live, bool syncSink, bool converting = false) {
        source = MakeCom<TestSource>(std::vector<AmMediaType>{SmallRgb24()}, live);
        sink = MakeCom<TestSink>(syncSink);
        if (converting)
            middle = MakeCom<TestInvert>();
        else
            middle = MakeCom<TestInPlace>();
        filters = {sink.get(), middle.get(), source.get()};  // downstream first
        for (IBaseFilter* f : filters) {
            ASSERT_EQ(f->JoinFilterGraph(graph.get(), u"test"), S_OK);
            ASSERT_EQ(f->SetSyncSource(clock.get()), S_OK);
        }
        ASSERT_EQ(source->OutPin().Connect(&middle->InputPin(), nullptr), S_OK);
        ASSERT_EQ(middle->OutputPin().Connect(&sink->InputPin(), nullptr), S_OK);
    }
    void Pause() {
        for (IBaseFilter* f : filters)
            ASSERT_EQ(f->Pause(), S_OK);
    }
    void Run(REFERENCE_TIME tStart = kStart) {
        for (IBaseFilter* f : filters)
            ASSERT_EQ(f->Run(tStart), S_OK);
    }
    void Stop() {
        for (IBaseFilter* f : filters)
            ASSERT_EQ(f->Stop(), S_OK);
    }
    // Every sample is back in the pool.
    void ExpectNoSampleOut() {
        auto* pool = dynamic_cast<MemAllocator*>(source->OutPin().Allocator());
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->Outstanding(), 0);
    }
    void TearDown() override {
        for (IBaseFilter* f : filters) {
            f->Stop();
            f->JoinFilterGraph(nullptr, nullptr);
        }
        if (source) source->OutPin().Disconnect();
        if (middle) {
            middle->InputPin().Disconnect();
            middle->OutputPin().Disconnect();
        }
        if (sink) sink->InputPin().Disconnect();
    }

    ComPtr<ManualClock> clock = MakeCom<ManualClock>(kStart);
    ComPtr<EventGraph> graph = MakeCom<EventGraph>();
    ComPtr<TestSource> source;
    ComPtr<TransformBase> middle;
    ComPtr<TestSink> sink;
    std::vector<IBaseFilter*> filters;
};

TEST_F(ChainTest, LiveSourceDeliversOneFramePerClockStep) {
    Build(/*live=*/true, /*syncSink=*/true);
    Pause();
    EXPECT_EQ(sink->FrameCount(), 0u);  // a live source sends nothing while paused
    Run();
    constexpr uint32_t kFrames = 6;
    for (uint32_t i = 1; i < kFrames; ++i) {
        // The source waits on the clock for frame i once frame i-1 is through.
        ASSERT_TRUE(clock->WaitForPendingAdvises(1, kPatienceMs));
        EXPECT_EQ(sink->FrameCount(), i);
        clock->Advance(kFrame);
    }
    ASSERT_TRUE(sink->WaitForFrames(kFrames));
    ASSERT_TRUE(clock->WaitForPendingAdvises(1, kPatienceMs));
    Stop();

    const auto frames = sink->Frames();
    ASSERT_EQ(frames.size(), kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].number, i);
        EXPECT_EQ(frames[i].timeResult, S_OK);
        EXPECT_EQ(frames[i].start, i * kFrame);  // stream time, relative to tStart
        EXPECT_EQ(frames[i].end, (i + 1) * kFrame);
        EXPECT_EQ(frames[i].marker, 1);  // transformed once, in place
    }
    EXPECT_EQ(dynamic_cast<TestInPlace*>(middle.get())->transformed.load(), static_cast<int>(kFrames));
    ExpectNoSampleOut();
}

TEST_F(ChainTest, LiveSourceSkipsFramesItFellBehindOn) {
    Build(true, true);
    Pause();
    Run();
    ASSERT_TRUE(clock->WaitForPendingAdvises(1, kPatienceMs));
    clock->Advance(3 * kFrame + kFrame / 2);
    ASSERT_TRUE(sink->WaitForFrames(2));
    ASSERT_TRUE(clock->WaitForPendingAdvises(1, kPatienceMs));
    Stop();
    const auto frames = sink->Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].start, 3 * kFrame);  // frames 1 and 2 were missed
}

TEST_F(ChainTest, PausingALiveSourceStopsIt) {
    Build(true, true);
    Pause();
    FILTER_STATE state;
    EXPECT_EQ(source->GetState(0, &state), VFW_S_CANT_CUE);
    EXPECT_EQ(state, State_Paused);
    Run();
    ASSERT_TRUE(clock->WaitForPendingAdvises(1, kPatienceMs));
    ASSERT_EQ(sink->FrameCount(), 1u);
    Pause();
    clock->Advance(10 * kFrame);  // paused: nothing comes of it
    // Running again from where the clock stands now: the next frame comes at once.
    const REFERENCE_TIME now = clock->Time();
    Run(now - kFrame);
    ASSERT_TRUE(sink->WaitForFrames(2));
    Stop();
    EXPECT_EQ(sink->Frames()[1].start, kFrame);
}

TEST_F(ChainTest, SinkWaitsForEachSamplesTimeOnTheClock) {
    Build(/*live=*/false, /*syncSink=*/true);
    Pause();
    Run();
    // Frame 0 is due at once; frame 1 waits in the sink for its time.
    ASSERT_TRUE(sink->WaitForFrames(1));
    ASSERT_TRUE(clock->WaitForPendingAdvises(1, kPatienceMs));
    EXPECT_EQ(sink->FrameCount(), 1u);
    clock->Advance(kFrame - 1);
    EXPECT_EQ(sink->FrameCount(), 1u);
    clock->Advance(1);
    ASSERT_TRUE(sink->WaitForFrames(2));
    Stop();
}

TEST_F(ChainTest, PausedSinkHoldsTheFirstSampleUntilRun) {
    Build(false, /*syncSink=*/false);
    FILTER_STATE state;
    ASSERT_EQ(sink->Pause(), S_OK);
    ASSERT_EQ(middle->Pause(), S_OK);
    EXPECT_EQ(sink->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);  // nothing has come yet
    ASSERT_EQ(source->Pause(), S_OK);
    EXPECT_EQ(sink->GetState(kPatienceMs, &state), S_OK);  // the first sample is cued
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(sink->FrameCount(), 0u);
    Run();
    ASSERT_TRUE(sink->WaitForFrames(10));
    Stop();
    ExpectNoSampleOut();
}

TEST_F(ChainTest, EndOfStreamReachesTheSinkAndCompletesOnce) {
    Build(false, false);
    source->frameLimit = 4;
    Pause();
    Run();
    ASSERT_TRUE(graph->WaitForEvent(EC_COMPLETE));
    EXPECT_EQ(sink->FrameCount(), 4u);
    EXPECT_TRUE(sink->InputPin().AtEndOfStream());
    Stop();
    int completes = 0;
    for (const auto& e : graph->Events()) {
        if (e.code != EC_COMPLETE) continue;
        ++completes;
        EXPECT_EQ(e.param1, S_OK);
        EXPECT_EQ(e.param2, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(sink.get())));
    }
    EXPECT_EQ(completes, 1);
}

TEST_F(ChainTest, EndOfStreamWhilePausedCompletesOnRun) {
    Build(false, false);
    ASSERT_EQ(sink->Pause(), S_OK);
    ASSERT_EQ(middle->Pause(), S_OK);
    // Without a source thread the end of stream comes straight in.
    ASSERT_EQ(middle->InputPin().EndOfStream(), S_OK);
    EXPECT_TRUE(sink->InputPin().AtEndOfStream());
    EXPECT_TRUE(graph->Events().empty());
    ASSERT_EQ(sink->Run(kStart), S_OK);
    ASSERT_TRUE(graph->WaitForEvent(EC_COMPLETE));
    // After end of stream the sink refuses samples.
    EXPECT_EQ(sink->InputPin().EndOfStream(), VFW_E_SAMPLE_REJECTED_EOS);
}

TEST_F(ChainTest, FillBufferFailureEndsTheStreamWithAnError) {
    Build(false, false);
    source->frameLimit = 2;
    source->failWith = E_OUTOFMEMORY;
    Pause();
    Run();
    ASSERT_TRUE(graph->WaitForEvent(EC_ERRORABORT));
    ASSERT_TRUE(graph->WaitForEvent(EC_COMPLETE));  // the stream still ends downstream
    Stop();
    EXPECT_EQ(sink->FrameCount(), 2u);
    for (const auto& e : graph->Events()) {
        if (e.code == EC_ERRORABORT) {
            EXPECT_EQ(e.param1, E_OUTOFMEMORY);
        }
    }
}

TEST_F(ChainTest, ConvertingTransformDeliversIntoItsOwnPool) {
    Build(false, false, /*converting=*/true);
    source->frameLimit = 3;
    Pause();
    Run();
    ASSERT_TRUE(graph->WaitForEvent(EC_COMPLETE));
    Stop();
    EXPECT_NE(middle->OutputPin().Allocator(), source->OutPin().Allocator());
    const auto frames = sink->Frames();
    ASSERT_EQ(frames.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].number, i);
        EXPECT_EQ(frames[i].marker, 0xFF);  // the source left 0 there; inverted
        EXPECT_EQ(frames[i].start, i * kFrame);
    }
}

// Stop in the middle of the flow, over and over: every Stop returns, every
// sample is back in its pool, and the chain runs again afterwards.
TEST_F(ChainTest, StopWhileSamplesFlow) {
    Build(false, false);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Pause();
        Run();
        ASSERT_TRUE(sink->WaitForFrames(sink->FrameCount() + 1 + round % 5));
        if (round % 2 == 0) {
            Stop();
        } else {
            // Upstream first works too while nothing blocks downstream.
            for (auto it = filters.rbegin(); it != filters.rend(); ++it)
                ASSERT_EQ((*it)->Stop(), S_OK);
        }
        ExpectNoSampleOut();
    }
}

TEST_F(ChainTest, StopEndsEveryWait) {
    struct Case {
        const char* what;
        bool live;
        bool syncSink;
        bool run;
    };
    const Case cases[] = {
        {"a live source waiting for its frame time", true, true, true},
        {"a sink waiting for a sample's time", false, true, true},
        {"a paused sink holding its cue", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build(c.live, c.syncSink);
        Pause();
        if (c.run) {
            Run();
            ASSERT_TRUE(clock->WaitForPendingAdvises(1, kPatienceMs));
        } else {
            FILTER_STATE state;
            ASSERT_EQ(sink->GetState(kPatienceMs, &state), S_OK);
        }
        auto stopped = std::async(std::launch::async, [&] {
            for (IBaseFilter* f : filters)
                f->Stop();
        });
        ASSERT_EQ(stopped.wait_for(kPatience), std::future_status::ready);
        ExpectNoSampleOut();
        TearDown();
        filters.clear();
    }
}

TEST_F(ChainTest, FlushingDropsTheHeldSampleAndPropagates) {
    Build(false, false);
    Pause();
    FILTER_STATE state;
    ASSERT_EQ(sink->GetState(kPatienceMs, &state), S_OK);  // a sample is held
    // Upstream begins a flush (as a seeking source would).
    ASSERT_EQ(middle->InputPin().BeginFlush(), S_OK);
    EXPECT_TRUE(middle->InputPin().IsFlushing());
    EXPECT_TRUE(sink->InputPin().IsFlushing());
    // EndFlush returns once the dropped sample has left both filters.
    ASSERT_EQ(middle->InputPin().EndFlush(), S_OK);
    EXPECT_FALSE(middle->InputPin().IsFlushing());
    EXPECT_FALSE(sink->InputPin().IsFlushing());
    EXPECT_EQ(sink->FrameCount(), 0u);
    // The source heard S_FALSE for its sample and stopped pushing, as a push
    // source does; running renders nothing more.
    Run();
    EXPECT_EQ(sink->FrameCount(), 0u);
    Stop();
    ExpectNoSampleOut();
}

// A sink that keeps to its own pool: it refuses any other allocator, so an
// in-place transform in front of it has to copy into that pool.
class OwnPoolSink : public BaseFilter {
public:
    class Pin : public BaseInputPin {
    public:
        explicit Pin(OwnPoolSink& filter) : BaseInputPin(filter, u"In"), owner_(filter) {}
        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
            return mt.majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
        }
        HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override {
            ComPtr<IMemAllocator> own;
            GetAllocator(own.put());
            return pAllocator == own.get() ? BaseInputPin::NotifyAllocator(pAllocator, bReadOnly) : E_FAIL;
        }
        HRESULT Receive(IMediaSample* sample) override {
            HRESULT hr = BaseInputPin::Receive(sample);
            if (hr != S_OK) return hr;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            std::lock_guard lock(owner_.mutex);
            owner_.received.push_back({FrameNumber(sample), data[4], data});
            owner_.changed.notify_all();
            return S_OK;
        }

    private:
        OwnPoolSink& owner_;
    };
    struct Received {
        uint32_t number;
        BYTE marker;
        BYTE* data;
    };

    OwnPoolSink() : BaseFilter(CLSID_TestSink) { pin = AddPin<Pin>(*this); }

    Pin* pin;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Received> received;
};

TEST(InPlaceCopy, CopiesIntoDownstreamsPoolWhenItWillNotShare) {
    ComPtr<TestSource> source = MakeCom<TestSource>(std::vector<AmMediaType>{SmallRgb24()}, false);
    ComPtr<TestInPlace> inPlace = MakeCom<TestInPlace>();
    ComPtr<OwnPoolSink> sink = MakeCom<OwnPoolSink>();
    source->frameLimit = 3;
    ASSERT_EQ(source->OutPin().Connect(&inPlace->InputPin(), nullptr), S_OK);
    ASSERT_EQ(inPlace->OutputPin().Connect(sink->pin, nullptr), S_OK);
    IMemAllocator* upstream = source->OutPin().Allocator();
    IMemAllocator* downstream = inPlace->OutputPin().Allocator();
    ASSERT_NE(downstream, nullptr);
    EXPECT_NE(downstream, upstream);
    EXPECT_EQ(sink->pin->Allocator(), downstream);

    for (IBaseFilter* f : std::initializer_list<IBaseFilter*>{sink.get(), inPlace.get(), source.get()})
        ASSERT_EQ(f->Run(0), S_OK);
    {
        std::unique_lock lock(sink->mutex);
        ASSERT_TRUE(sink->changed.wait_for(lock, kPatience, [&] { return sink->received.size() == 3; }));
    }
    for (IBaseFilter* f : std::initializer_list<IBaseFilter*>{sink.get(), inPlace.get(), source.get()})
        ASSERT_EQ(f->Stop(), S_OK);

    // Each frame arrived once and was changed once, in the copy.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sink->received[i].number, i);
        EXPECT_EQ(sink->received[i].marker, 1);
    }
    ASSERT_EQ(dynamic_cast<MemAllocator*>(upstream)->Outstanding(), 0);
    ASSERT_EQ(dynamic_cast<MemAllocator*>(downstream)->Outstanding(), 0);
    source->OutPin().Disconnect();
    inPlace->InputPin().Disconnect();
    inPlace->OutputPin().Disconnect();
    sink->pin->Disconnect();
}

}  // namespace
}  // namespace win::test
