// The filter graph manager running graphs: state changes and their order,
// the clock and stream time, events and completion, stopping while samples
// flow, and the renderer controls it hands on.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/Event.h"
#include "platform/dshow/GraphTopology.h"
#include "tests/platform/dshow/FilterGraphTestSupport.h"
#include "tests/platform/dshow/VideoRendererTestSupport.h"

namespace win {
namespace {

using namespace graph_test;

// Stream time is clock time less the start time. With a clock starting at 0 the two would be
// equal, and a graph that reported raw clock time would pass by chance. The value is also
// 10,000,000,000 in 100 ns units, more than 32 bits hold, so a time cut to 32 bits shows as well.
constexpr REFERENCE_TIME kRunAt = 1000 * UNITS;  // the manual clock starts far from 0

// source (type A) -> transform (A to B, tag 7) -> sink (B), each logging its
// state changes; added in an order that is neither upstream nor downstream.
// Thread contract: one test thread.
struct Chain {
    // frames limits what the source's pin sends: 5 gives five frames and then the end of the
    // stream. 0 does not mean no frames, since tests that pass 0 go on to wait for some.
    // syncToClock false lets the sink take frames without waiting for their time.
    explicit Chain(bool live, uint32_t frames = 0, bool syncToClock = true) {
        source = MakeCom<Logged<TestSource>>(
            &log, "source", TestClsid(0xA0),
            std::vector<PinSpec>{PinSpec{u"Out", {VideoType(kTypeA)}, nullptr, frames}}, live);
        transform =
            MakeCom<Logged<TestTransform>>(&log, "transform", TestClsid(0xA1), kTypeA, kTypeB, BYTE{7});
        sink =
            MakeCom<Logged<TestSink>>(&log, "sink", TestClsid(0xA2), std::vector<GUID>{kTypeB}, syncToClock);
        graph = NewGraph();
        // Filters are listed newest first, so this order gives Sink, Source, Transform. A graph
        // that changed state in list order would log the source before the transform, which the
        // expected sink, transform, source tells apart.
        graph->AddFilter(transform.get(), u"Transform");
        graph->AddFilter(source.get(), u"Source");
        graph->AddFilter(sink.get(), u"Sink");
        // The result is kept in a flag because gtest's fatal assertions return a value expression
        // and cannot be used in a constructor. Tests check it first; the second link is tried only
        // after the first has succeeded.
        connected = graph->ConnectDirect(PinOf(source.get(), u"Out").get(),
                                         PinOf(transform.get(), u"In").get(), nullptr) == S_OK &&
                    graph->ConnectDirect(PinOf(transform.get(), u"Out").get(), PinOf(sink.get(), u"In").get(),
                                         nullptr) == S_OK;
        control = graph.As<IMediaControl>();
        events = graph.As<IMediaEventEx>();
        seeking = graph.As<IMediaSeeking>();
    }
    // Runs on every way out of a test, also when a failed ASSERT returns early with the graph
    // still running, so streaming ends before the members below are released. Stopping a second
    // time, after a test's own Stop, does no harm.
    ~Chain() {
        if (control) control->Stop();
    }

    // Runs on the manual clock, which starts at kRunAt.
    void UseManualClock() {
        // Call this before Run: a running graph refuses another clock with VFW_E_NOT_STOPPED. Time
        // then moves only when a test calls Advance, so positions can be compared exactly.
        clock = MakeCom<ManualClock>(kRunAt);
        graph.As<IMediaFilter>()->SetSyncSource(clock.get());
    }
    LONGLONG Position() {
        // No test expects -1, so a call that left the variable unwritten could not pass for
        // position 0.
        LONGLONG position = -1;
        seeking->GetCurrentPosition(&position);
        return position;
    }

    // Declared ahead of the filters, which hold its address. Members are destroyed in reverse
    // order, so the log is still there while the references to the filters are let go.
    StateLog log;
    ComPtr<Logged<TestSource>> source;
    ComPtr<Logged<TestTransform>> transform;
    ComPtr<Logged<TestSink>> sink;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    ComPtr<IMediaSeeking> seeking;
    // Null until UseManualClock is called; a test that calls Advance has to call that first.
    ComPtr<ManualClock> clock;
    bool connected = false;
};

// ---- State changes ------------------------------------------------------------

TEST(FilterGraphRun, ChangesStateFromTheRenderersUpstreamWithOneStartTime) {
    Chain chain(true);
    ASSERT_TRUE(chain.connected);
    chain.UseManualClock();

    ASSERT_TRUE(SUCCEEDED(chain.control->Run()));
    // Run on a stopped graph passes through Pause, hence six entries for one call. The sink goes
    // first so that it is ready to receive before the source begins to send. Take also empties the
    // log, so the next check sees only later changes.
    EXPECT_EQ(chain.log.Take(), (std::vector<std::string>{"sink.Pause", "transform.Pause", "source.Pause",
                                                          "sink.Run", "transform.Run", "source.Run"}));
    for (BaseFilter* filter :
         std::initializer_list<BaseFilter*>{chain.source.get(), chain.transform.get(), chain.sink.get()}) {
        // The clock has not moved since it was made, so stream time 0 falls exactly on kRunAt for
        // the three filters alike. Filters with different start times would present the same
        // sample at different moments.
        EXPECT_EQ(filter->StartTime(), kRunAt);
        EXPECT_TRUE(filter->Clock() == static_cast<IReferenceClock*>(chain.clock.get()));
    }

    ASSERT_TRUE(SUCCEEDED(chain.control->Pause()));
    EXPECT_EQ(chain.log.Take(), (std::vector<std::string>{"sink.Pause", "transform.Pause", "source.Pause"}));
    ASSERT_EQ(chain.control->Stop(), S_OK);
    // Stopping goes downstream end first as well: a sink that stops lets go of a sample it is
    // holding back, and only then can the source's thread, blocked in delivering it, come to an
    // end.
    EXPECT_EQ(chain.log.Take(), (std::vector<std::string>{"sink.Stop", "transform.Stop", "source.Stop"}));
    // State_Stopped is 0, so a variable that began at 0 would match even if GetState wrote
    // nothing.
    OAFilterState state = -1;
    EXPECT_EQ(chain.control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

TEST(FilterGraphRun, ReportsALiveSourceThatCannotCueWhilePaused) {
    Chain chain(true);
    ASSERT_TRUE(chain.connected);
    chain.UseManualClock();
    ASSERT_TRUE(SUCCEEDED(chain.control->Pause()));
    OAFilterState state = -1;
    // A live source sends nothing while paused, so the sink never gets the sample it would cue on.
    // VFW_S_CANT_CUE is a success code: the pause itself is done, and the state is reported along
    // with it.
    EXPECT_EQ(chain.control->GetState(kPatienceMs, &state), VFW_S_CANT_CUE);
    EXPECT_EQ(state, State_Paused);
}

// ---- Stream time ----------------------------------------------------------------

TEST(FilterGraphRun, StreamTimeFollowsTheClockAndLeavesPausesOut) {
    Chain chain(true);
    ASSERT_TRUE(chain.connected);
    chain.UseManualClock();
    EXPECT_EQ(chain.Position(), 0);

    ASSERT_TRUE(SUCCEEDED(chain.control->Run()));
    EXPECT_EQ(chain.Position(), 0);
    chain.clock->Advance(5 * kFrame);
    EXPECT_EQ(chain.Position(), 5 * kFrame);

    ASSERT_TRUE(SUCCEEDED(chain.control->Pause()));
    chain.clock->Advance(3 * kFrame);
    EXPECT_EQ(chain.Position(), 5 * kFrame) << "paused time does not count";

    ASSERT_TRUE(SUCCEEDED(chain.control->Run()));
    // The clock stands at kRunAt + 8 frames and the position at 5, so the new start time is 8 - 5
    // = 3 frames after kRunAt. Two frames later the position is 10 - 3 = 7.
    EXPECT_EQ(chain.sink->StartTime(), kRunAt + 3 * kFrame) << "the filters' start time moves by the pause";
    chain.clock->Advance(2 * kFrame);
    EXPECT_EQ(chain.Position(), 7 * kFrame);

    ASSERT_EQ(chain.control->Stop(), S_OK);
    chain.clock->Advance(4 * kFrame);
    EXPECT_EQ(chain.Position(), 7 * kFrame) << "a stopped graph keeps where it stopped";
    // The clock is now 14 frames past kRunAt, and the start time has to be taken afresh from
    // there. Kept from the earlier run it would give 11 frames instead of 0.
    ASSERT_TRUE(SUCCEEDED(chain.control->Run()));
    EXPECT_EQ(chain.Position(), 0) << "a new run starts from the beginning";
}

// ---- The clock --------------------------------------------------------------------

// A sink that is also a clock (as an audio renderer is).
// Thread contract: as TestSink and ManualClock.
class ClockSink : public TestSink, public IReferenceClock {
public:
    // The time itself comes from a manual clock held inside; the IReferenceClock methods below
    // pass their arguments straight to it.
    ClockSink() : TestSink(TestClsid(0xA3), {kTypeB}), clock_(MakeCom<ManualClock>(kRunAt)) {}

    // TestSink and IReferenceClock each bring the IUnknown methods. Both sets have to lead to the
    // same reference count and the same identity, or the graph could not tell that the clock and
    // the filter are one object.
    WIN_FORWARD_IUNKNOWN(TestSink)

    HRESULT GetTime(REFERENCE_TIME* pTime) override { return clock_->GetTime(pTime); }
    HRESULT AdviseTime(REFERENCE_TIME b, REFERENCE_TIME s, HEVENT e, DWORD_PTR* c) override {
        return clock_->AdviseTime(b, s, e, c);
    }
    HRESULT AdvisePeriodic(REFERENCE_TIME s, REFERENCE_TIME p, HSEMAPHORE h, DWORD_PTR* c) override {
        return clock_->AdvisePeriodic(s, p, h, c);
    }
    HRESULT Unadvise(DWORD_PTR c) override { return clock_->Unadvise(c); }

protected:
    void* FindInterface(REFIID riid) override {
        // The cast matters because the result travels as void*: IReferenceClock is a second base
        // at its own address, and a plain this would be read through the wrong method table. Other
        // interfaces are left to TestSink.
        if (riid == IID_IReferenceClock) return static_cast<IReferenceClock*>(this);
        return TestSink::FindInterface(riid);
    }

private:
    ComPtr<ManualClock> clock_;
};

TEST(FilterGraphRun, ChoosesAClockWhenNoneWasSet) {
    {
        Chain chain(true);
        ASSERT_TRUE(chain.connected);
        // No clock was set on this graph and none of its filters offers one, so Run has to find
        // one itself.
        ASSERT_TRUE(SUCCEEDED(chain.control->Run()));
        ComPtr<IReferenceClock> chosen;
        ASSERT_EQ(chain.graph.As<IMediaFilter>()->GetSyncSource(chosen.put()), S_OK);
        ASSERT_TRUE(chosen) << "the system clock";
        EXPECT_TRUE(chain.source->Clock() == chosen.get());
        EXPECT_EQ(chain.graph.As<IMediaFilter>()->SetSyncSource(nullptr), VFW_E_NOT_STOPPED);
    }
    {
        // A filter that offers a clock is preferred to the system clock.
        ComPtr<IGraphBuilder> graph = NewGraph();
        ComPtr<TestSource> source = MakeCom<TestSource>(
            TestClsid(0xA4), std::vector<PinSpec>{PinSpec{u"Out", {VideoType(kTypeB)}}}, true);
        ComPtr<ClockSink> sink = MakeCom<ClockSink>();
        graph->AddFilter(source.get(), u"Source");
        graph->AddFilter(sink.get(), u"Clock sink");
        ASSERT_EQ(graph->SetDefaultSyncSource(), S_OK);
        ComPtr<IReferenceClock> chosen;
        graph.As<IMediaFilter>()->GetSyncSource(chosen.put());
        // The two pointers may be different interfaces of the same object, so plain comparison
        // would not do; SameObject compares identities.
        EXPECT_TRUE(SameObject(chosen.get(), sink->GetUnknown()));
        graph->RemoveFilter(sink.get());  // the sink holds its own clock: leaving the graph lets it go
    }
    {
        // Without a clock the graph runs all the same, as fast as it can.
        Chain chain(true, 0, false);
        ASSERT_TRUE(chain.connected);
        // Setting null is a choice of its own and not the same as setting nothing: in the first
        // block Run picks a clock for the graph, while here it has to leave the filters without
        // one.
        ASSERT_EQ(chain.graph.As<IMediaFilter>()->SetSyncSource(nullptr), S_OK);
        ASSERT_TRUE(SUCCEEDED(chain.control->Run()));
        EXPECT_FALSE(chain.source->Clock());
        EXPECT_TRUE(chain.sink->WaitForFrames(3));
    }
}

// ---- Data and completion ----------------------------------------------------------

TEST(FilterGraphRun, SamplesFlowToTheEndAndCompletionReachesWaitForCompletion) {
    Chain chain(false, 5);
    ASSERT_TRUE(chain.connected);
    chain.UseManualClock();
    LONG code = 0;
    EXPECT_EQ(chain.events->WaitForCompletion(0, &code), VFW_E_WRONG_STATE) << "stopped: nothing to wait for";

    ASSERT_TRUE(SUCCEEDED(chain.control->Run()));
    // A timeout of 0 only asks. E_ABORT means that the time ran out while the graph was still
    // active, as against VFW_E_WRONG_STATE for the stopped graph above.
    EXPECT_EQ(chain.events->WaitForCompletion(0, &code), E_ABORT) << "the sink waits for the clock";
    // Six frame times reach past the end of five frames, so the frames held back fall due and the
    // end of the stream can follow them.
    chain.clock->Advance(6 * kFrame);
    ASSERT_EQ(chain.events->WaitForCompletion(kPatienceMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);

    const std::vector<TestSink::Frame> frames = chain.sink->Frames();
    ASSERT_EQ(frames.size(), 5u);
    // Numbers equal to their index show that no frame was lost, repeated or put out of order on
    // the way. The tag is the one Chain gave its transform.
    for (uint32_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].number, i);
        EXPECT_EQ(frames[i].tag, 7) << "through the transform";
    }

    LONG event = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    // WaitForCompletion leaves the event in the queue, so it can still be read here. An event that
    // was read is handed back through FreeEventParams, because its parameters may carry
    // references.
    ASSERT_EQ(chain.events->GetEvent(&event, &p1, &p2, kPatienceMs), S_OK);
    EXPECT_EQ(event, EC_COMPLETE);
    EXPECT_EQ(p1, S_OK);
    chain.events->FreeEventParams(event, p1, p2);
    EXPECT_EQ(chain.events->GetEvent(&event, &p1, &p2, 0), E_ABORT) << "one EC_COMPLETE for the graph";
}

// A renderer that cannot start streaming without its format, as the audio
// renderer is.
class FormatBoundSink : public TestSink {
public:
    using TestSink::TestSink;
    // Fails while the input is unconnected. If that failure reached the graph as the result of
    // starting it, Run could not answer S_OK in the test below.
    HRESULT StartStreaming() override { return InputPin().IsConnected() ? S_OK : VFW_E_NOT_CONNECTED; }
};

TEST(FilterGraphRun, ARendererLeftUnconnectedRunsAndCompletesAtOnce) {
    Chain chain(false, 3);
    ASSERT_TRUE(chain.connected);
    chain.UseManualClock();
    auto idle = MakeCom<FormatBoundSink>(TestClsid(0xA3), std::vector<GUID>{kTypeB});
    chain.graph->AddFilter(idle.get(), u"Idle");

    ASSERT_EQ(chain.control->Run(), S_OK) << "the unconnected branch keeps nothing from running";
    chain.clock->Advance(4 * kFrame);
    LONG code = 0;
    // The idle sink gets no samples and so no end of stream. Were the graph to wait for a report
    // that follows from data, this would time out although the other sink had finished its three
    // frames.
    ASSERT_EQ(chain.events->WaitForCompletion(kPatienceMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(chain.sink->Frames().size(), 3u);
    EXPECT_EQ(chain.control->Stop(), S_OK);
}

// A live source with two outputs, each to a sink of its own.
// Thread contract: one test thread.
struct TwoRenderers {
    TwoRenderers() {
        source = MakeCom<TestSource>(
            TestClsid(0xA5),
            std::vector<PinSpec>{PinSpec{u"One", {VideoType(kTypeA)}}, PinSpec{u"Two", {VideoType(kTypeA)}}},
            true);
        // Both sinks carry the same class id, so reports cannot be told apart by class; what
        // distinguishes them is the filter pointer in the event's second parameter.
        first = MakeCom<TestSink>(TestClsid(0xA6), std::vector<GUID>{kTypeA});
        second = MakeCom<TestSink>(TestClsid(0xA6), std::vector<GUID>{kTypeA});
        graph = NewGraph();
        graph->AddFilter(source.get(), u"Source");
        graph->AddFilter(first.get(), u"First");
        graph->AddFilter(second.get(), u"Second");
        graph->ConnectDirect(PinOf(source.get(), u"One").get(), PinOf(first.get(), u"In").get(), nullptr);
        graph->ConnectDirect(PinOf(source.get(), u"Two").get(), PinOf(second.get(), u"In").get(), nullptr);
        // The temporary gives up its reference at the end of this statement, and the graph's own
        // reference keeps the clock alive. No pointer is kept because these tests never move it;
        // they send the completion reports by hand.
        graph.As<IMediaFilter>()->SetSyncSource(MakeCom<ManualClock>(kRunAt).get());
        events = graph.As<IMediaEventEx>();
        sink = graph.As<IMediaEventSink>();
    }
    ~TwoRenderers() { graph.As<IMediaControl>()->Stop(); }

    // A renderer's report, as RendererFilter makes it.
    void Complete(TestSink* renderer) {
        // The parameter is an integer, so its type is lost on the way and the receiver reads it as
        // IBaseFilter*. Casting to that base first matters, as its address may differ from that of
        // the TestSink.
        sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(renderer)));
    }
    // Answers 0 when no event came within the timeout. The pointer given back in param2 is meant
    // for comparing only: the event's parameters have already been freed by then.
    LONG NextEvent(LONG timeout, LONG_PTR* param2 = nullptr) {
        LONG code = 0;
        LONG_PTR p1 = 0;
        LONG_PTR p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, timeout) != S_OK) return 0;
        events->FreeEventParams(code, p1, p2);
        if (param2 != nullptr) *param2 = p2;
        return code;
    }

    ComPtr<TestSource> source;
    ComPtr<TestSink> first;
    ComPtr<TestSink> second;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaEventEx> events;
    ComPtr<IMediaEventSink> sink;
};

TEST(FilterGraphRun, CompletesOnceEveryRendererHasReported) {
    TwoRenderers graph;
    ASSERT_TRUE(SUCCEEDED(graph.graph.As<IMediaControl>()->Pause()));  // live: nothing flows while paused
    // Pause queues EC_PAUSED. It is taken off here so that the later checks for an empty queue are
    // about completion alone.
    ASSERT_EQ(graph.NextEvent(0), EC_PAUSED);
    LONG code = 0;

    graph.Complete(graph.first.get());
    graph.Complete(graph.first.get());  // twice from one renderer counts once
    // A paused graph can be waited on too: the answer is a timeout and not VFW_E_WRONG_STATE. A
    // plain count of reports would stand at two here and end the wait too early.
    EXPECT_EQ(graph.events->WaitForCompletion(0, &code), E_ABORT);
    EXPECT_EQ(graph.NextEvent(0), 0) << "the renderers' reports are held back";

    graph.Complete(graph.second.get());
    ASSERT_EQ(graph.events->WaitForCompletion(0, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(graph.NextEvent(0), EC_COMPLETE);
    EXPECT_EQ(graph.NextEvent(0), 0);
}

TEST(FilterGraphRun, HandsOnEveryReportWhenDefaultHandlingIsCancelled) {
    TwoRenderers graph;
    ASSERT_EQ(graph.events->CancelDefaultHandling(EC_COMPLETE), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.graph.As<IMediaControl>()->Pause()));
    graph.NextEvent(0);  // EC_PAUSED

    graph.Complete(graph.first.get());
    LONG_PTR from = 0;
    // Now the reports arrive one by one, each naming its renderer, and no combined EC_COMPLETE
    // takes their place.
    EXPECT_EQ(graph.NextEvent(0, &from), EC_COMPLETE);
    EXPECT_EQ(from, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(graph.first.get())));
    graph.Complete(graph.second.get());
    EXPECT_EQ(graph.NextEvent(0, &from), EC_COMPLETE);
    EXPECT_EQ(from, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(graph.second.get())));
    LONG code = 0;
    EXPECT_EQ(graph.events->WaitForCompletion(0, &code), S_OK) << "the wait still knows when all are done";
}

TEST(FilterGraphRun, AnAbortEndsTheWaitAndStopReleasesAWaiter) {
    {
        TwoRenderers graph;
        ASSERT_TRUE(SUCCEEDED(graph.graph.As<IMediaControl>()->Run()));
        graph.sink->Notify(EC_ERRORABORT, E_FAIL, 0);
        LONG code = 0;
        // Neither renderer has reported, so the abort alone ends the wait, and its code tells the
        // caller that this was no normal completion.
        ASSERT_EQ(graph.events->WaitForCompletion(kPatienceMs, &code), S_OK);
        EXPECT_EQ(code, EC_ERRORABORT);
    }
    {
        TwoRenderers graph;
        ComPtr<IMediaControl> control = graph.graph.As<IMediaControl>();
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        ComPtr<IMediaEventEx> events = graph.events;
        // launch::async forces a real thread; a deferred call would run only inside get(), and
        // wait_for would never answer timeout. The lambda copies the ComPtr and so holds the
        // interface by a reference of its own.
        auto waiter = std::async(std::launch::async, [events] {
            LONG code = 0;
            return events->WaitForCompletion(-1, &code);  // for ever, were it not for Stop
        });
        // Shows that the wait has not returned early. Should the thread be so slow that it starts
        // waiting only after Stop, the expected answer is still the same, as the call on the
        // stopped graph below shows.
        EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        ASSERT_EQ(control->Stop(), S_OK);
        ASSERT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
        EXPECT_EQ(waiter.get(), VFW_E_WRONG_STATE);
        LONG code = 0;
        EXPECT_EQ(graph.events->WaitForCompletion(-1, &code), VFW_E_WRONG_STATE);
    }
}

// ---- Stopping while samples flow ----------------------------------------------------

struct FlowCase {
    const char* title;
    bool live;
    bool manualClock;  // else no clock at all
    bool syncToClock;
};
// gtest finds this by argument lookup and prints the title in failure messages, where it would
// otherwise show the raw bytes of the struct.
void PrintTo(const FlowCase& c, std::ostream* os) {
    *os << c.title;
}

class FilterGraphStopWhileFlowing : public ::testing::TestWithParam<FlowCase> {};

TEST_P(FilterGraphStopWhileFlowing, ReturnsEveryTimeWithNoThreadLeftInside) {
    const FlowCase& c = GetParam();
    Chain chain(c.live, 0, c.syncToClock);
    ASSERT_TRUE(chain.connected);
    if (c.manualClock)
        chain.UseManualClock();
    else
        chain.graph.As<IMediaFilter>()->SetSyncSource(nullptr);
    // The sink's list of frames grows across rounds. Waiting for a fixed count of 1 would be met
    // by old frames from the second round on, so each round asks for one more than was there after
    // the last Stop.
    size_t seen = 0;
    for (int round = 0; round < 25; ++round) {
        ASSERT_TRUE(SUCCEEDED(chain.control->Run())) << c.title << " round " << round;
        // The first frame of the round is due at once; on the manual clock the
        // next ones wait for a clock that does not move.
        ASSERT_TRUE(chain.sink->WaitForFrames(seen + 1)) << c.title << " round " << round;
        ASSERT_EQ(chain.control->Stop(), S_OK) << c.title << " round " << round;
        seen = chain.sink->Frames().size();
        if (c.manualClock) chain.clock->Advance(kFrame);  // rounds start at fresh times
    }
    OAFilterState state = -1;
    EXPECT_EQ(chain.control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterGraphStopWhileFlowing,
                         ::testing::Values(FlowCase{"LiveSourceWithoutClock", true, false, false},
                                           FlowCase{"LiveSourceWaitingForTheClock", true, true, true},
                                           FlowCase{"RendererWaitingForTheClock", false, true, true},
                                           FlowCase{"FileLikeSourceWithoutClock", false, false, false}),
                         [](const ::testing::TestParamInfo<FlowCase>& param) {
                             // The title becomes part of the test's name, and gtest accepts only
                             // letters, digits and underscores there; hence titles without spaces.
                             return std::string(param.param.title);
                         });

// ---- Events -------------------------------------------------------------------------

// Counts its references, as a device handed out with EC_DEVICE_LOST.
// Thread contract: any thread.
class Device : public ComObject<IPersist> {
public:
    HRESULT GetClassID(CLSID* pClassID) override {
        *pClassID = GUID_NULL;
        return S_OK;
    }
    ULONG Count() {
        // Release returns the count that remains, so the pair reads it and leaves it as it was.
        // The number is exact only while no other thread takes or drops a reference.
        AddRef();
        return Release();
    }
};

TEST(FilterGraphEvents, QueueSignalsHandleAndKeepsParametersAlive) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IMediaEventEx> events = graph.As<IMediaEventEx>();
    ComPtr<IMediaEventSink> sink = graph.As<IMediaEventSink>();
    OAEVENT handle = 0;
    ASSERT_EQ(events->GetEventHandle(&handle), S_OK);
    // The graph owns the event behind this handle, so the test does not free it and last looks at
    // it before the graph is released.
    AmEvent* signal = AmEvent::FromHandle(static_cast<HEVENT>(handle));
    EXPECT_FALSE(signal->IsSet());

    auto device = MakeCom<Device>();
    const ULONG before = device->Count();
    // For EC_DEVICE_LOST the first parameter is an object and is counted while queued. The 11 and
    // 22 of the next event are plain numbers and have to come out as they went in.
    ASSERT_EQ(sink->Notify(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(device->GetUnknown()), 0), S_OK);
    ASSERT_EQ(sink->Notify(EC_USER + 1, 11, 22), S_OK);
    EXPECT_TRUE(signal->IsSet());
    EXPECT_EQ(device->Count(), before + 1) << "the queue holds the device";

    LONG code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_DEVICE_LOST);
    EXPECT_TRUE(SameObject(reinterpret_cast<IUnknown*>(p1), device->GetUnknown()));
    // GetEvent passes the queue's reference on to the caller, and this call gives it back: the
    // count goes from before + 1 to before.
    events->FreeEventParams(code, p1, p2);
    EXPECT_EQ(device->Count(), before);
    EXPECT_TRUE(signal->IsSet()) << "one event left";
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_USER + 1);
    EXPECT_EQ(p1, 11);
    EXPECT_EQ(p2, 22);
    EXPECT_FALSE(signal->IsSet());
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 10), E_ABORT);

    // An event never read is freed with the graph.
    sink->Notify(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(device->GetUnknown()), 1);
    EXPECT_EQ(device->Count(), before + 1);
    // The three pointers are interfaces of one graph, so it goes away only with the last of them,
    // and the unread event with it.
    sink.Reset();
    events.Reset();
    graph.Reset();
    EXPECT_EQ(device->Count(), before);
}

TEST(FilterGraphEvents, DefaultHandlingAndNotifyFlagsDecideWhatIsQueued) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IMediaEventEx> events = graph.As<IMediaEventEx>();
    ComPtr<IMediaEventSink> sink = graph.As<IMediaEventSink>();
    // 0 stands for an empty queue. It is written LONG{0} because both returns of a lambda without
    // a declared type must have the same type.
    auto next = [&] {
        LONG code = 0;
        LONG_PTR p1 = 0;
        LONG_PTR p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 0) != S_OK) return LONG{0};
        events->FreeEventParams(code, p1, p2);
        return code;
    };

    sink->Notify(EC_REPAINT, 0, 0);
    EXPECT_EQ(next(), 0) << "the graph handles EC_REPAINT itself";
    EXPECT_EQ(events->CancelDefaultHandling(EC_USER), E_INVALIDARG) << "no default handling to cancel";
    ASSERT_EQ(events->CancelDefaultHandling(EC_REPAINT), S_OK);
    sink->Notify(EC_REPAINT, 0, 0);
    EXPECT_EQ(next(), EC_REPAINT);
    ASSERT_EQ(events->RestoreDefaultHandling(EC_REPAINT), S_OK);
    sink->Notify(EC_REPAINT, 0, 0);
    EXPECT_EQ(next(), 0);

    sink->Notify(EC_USER, 0, 0);
    // One EC_USER is already waiting at this point. Setting the flag discards it, and the one sent
    // next is not queued, which is why next() finds neither.
    ASSERT_EQ(events->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY), S_OK);
    sink->Notify(EC_USER, 0, 0);
    EXPECT_EQ(next(), 0) << "no notification: nothing is queued, nothing kept";
    LONG flags = 0;
    events->GetNotifyFlags(&flags);
    EXPECT_EQ(flags, AM_MEDIAEVENT_NONOTIFY);
    ASSERT_EQ(events->SetNotifyFlags(0), S_OK);
    sink->Notify(EC_USER, 0, 0);
    EXPECT_EQ(next(), EC_USER);
    EXPECT_EQ(events->SetNotifyFlags(0x2), E_INVALIDARG);
}

// An application that gave a notify window hears of each event queued for it.
TEST(FilterGraphEvents, EachQueuedEventPostsTheNotifyMessage) {
    render_test::TestWindow window{16, 16};
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IMediaEventEx> events = graph.As<IMediaEventEx>();
    ComPtr<IMediaEventSink> sink = graph.As<IMediaEventSink>();
    constexpr UINT kGraphNotify = WM_APP + 7;
    ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window.get()), kGraphNotify, 0x55), S_OK);
    sink->Notify(EC_REPAINT, 0, 0);  // handled by the graph: nothing to tell
    sink->Notify(EC_USER, 1, 2);
    MSG msg;
    // The first call takes the only message off and the second finds none, so EC_REPAINT, sent
    // earlier, posted nothing. The 0x55 given with the window comes back as lParam.
    ASSERT_TRUE(PeekMessageW(&msg, window.get(), kGraphNotify, kGraphNotify, PM_REMOVE));
    EXPECT_EQ(msg.lParam, 0x55);
    EXPECT_FALSE(PeekMessageW(&msg, window.get(), kGraphNotify, kGraphNotify, PM_REMOVE)) << "one a queued event";
    ASSERT_EQ(events->SetNotifyWindow(0, 0, 0), S_OK);
    sink->Notify(EC_USER, 1, 2);
    EXPECT_FALSE(PeekMessageW(&msg, window.get(), kGraphNotify, kGraphNotify, PM_REMOVE));
}

// ---- Renderer controls ----------------------------------------------------------------

TEST(FilterGraphControls, GoToTheFirstFilterThatHasThem) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBasicAudio> audio = graph.As<IBasicAudio>();
    ComPtr<IBasicVideo> video = graph.As<IBasicVideo>();
    ComPtr<IVideoWindow> window = graph.As<IVideoWindow>();
    ASSERT_TRUE(audio && video && window) << "answered even before any filter has them";
    LONG value = 0;
    EXPECT_EQ(audio->put_Volume(-100), E_NOINTERFACE);
    EXPECT_EQ(video->get_VideoWidth(&value), E_NOINTERFACE);
    EXPECT_EQ(window->put_Visible(OATRUE), E_NOINTERFACE);

    ComPtr<AudioControlSink> older = MakeCom<AudioControlSink>(TestClsid(0xA7), std::vector<GUID>{kTypeA});
    ComPtr<AudioControlSink> newer = MakeCom<AudioControlSink>(TestClsid(0xA7), std::vector<GUID>{kTypeA});
    graph->AddFilter(older.get(), u"Older");
    graph->AddFilter(MakeCom<TestSink>(TestClsid(0xA8), std::vector<GUID>{kTypeA}).get(), u"Plain");
    graph->AddFilter(newer.get(), u"Newer");

    ASSERT_EQ(audio->put_Volume(-2500), S_OK);
    EXPECT_EQ(newer->volume.load(), -2500);
    EXPECT_EQ(older->volume.load(), 0);
    ASSERT_EQ(audio->get_Volume(&value), S_OK);
    EXPECT_EQ(value, -2500);
    EXPECT_EQ(audio->put_Balance(0), E_NOTIMPL) << "the filter's own answer";

    // The graph may not hold on to its first choice. The list is now Plain, Older; Plain has no
    // audio control and is passed over, so the volume goes to Older.
    graph->RemoveFilter(newer.get());
    ASSERT_EQ(audio->put_Volume(-10), S_OK);
    EXPECT_EQ(older->volume.load(), -10);
}

}  // namespace
}  // namespace win
