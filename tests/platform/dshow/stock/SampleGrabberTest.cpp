// The Sample Grabber in real graphs: which types its input takes, samples
// passing on unchanged (in place, or copied for a downstream pool of its
// own), callbacks on the streaming thread, the buffered copy, one-shot and
// the grabber as the end of a stream.
#include "platform/dshow/stock/SampleGrabber.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/BaseFilter.h"
#include "tests/platform/dshow/EngineTestSupport.h"
#include "tests/platform/dshow/stock/ConversionTestSupport.h"

namespace win {
namespace {

using namespace stock_test;

constexpr LONG kWidth = 8;
constexpr LONG kHeight = 4;
// 8 * 4 * 3 gives 96 bytes. A row is 24 bytes, already a multiple of four, so the frame needs no
// row padding; a width that breaks this would make the payloads differ in size from the bitmap the
// type describes. The buffered copy test also divides this number by sizeof(LONG).
constexpr LONG kFrameBytes = kWidth * kHeight * 3;

// The default size matches kFrameBytes, so payloads made by Frames() fill such a frame exactly.
// Other sizes are used here only to be offered to the input, never streamed.
AmMediaType Rgb24(LONG width = kWidth, LONG height = kHeight) {
    return MakeVideoInfoType(MEDIASUBTYPE_RGB24, width, height, 24, kFrame);
}

// Frames whose every byte tells its frame and position.
std::vector<std::vector<BYTE>> Frames(int count, LONG bytes = kFrameBytes) {
    std::vector<std::vector<BYTE>> frames;
    for (int n = 0; n < count; ++n) {
        std::vector<BYTE> f(static_cast<std::size_t>(bytes));
        // Byte i of frame n is n * 37 + i, cut to eight bits: byte 5 of frame 2 is 79. As 37 is
        // odd, two frames fewer than 256 apart differ at every position, so a swapped, repeated or
        // shifted frame cannot compare equal by accident.
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = static_cast<BYTE>(n * 37 + static_cast<int>(i));
        frames.push_back(std::move(f));
    }
    return frames;
}

// Records every callback.
// Thread contract: called on streaming threads; read by the test thread.
class RecordingCallback : public ComObject<ISampleGrabberCB> {
public:
    // One callback as it was seen. The bytes are copied during the call because the buffer belongs
    // to the caller and may be filled again once the callback returns.
    struct Call {
        double time;
        std::vector<BYTE> bytes;
        // The address is kept only to be compared with the sink's, to tell passing in place from
        // copying. It must not be read through later, as the pool may have reused or freed the
        // buffer by then.
        const BYTE* data;
        std::thread::id thread;
        bool sampleCB;
    };

    // Takes the length from GetActualDataLength, the valid bytes, not from the buffer's capacity.
    // The sample is only borrowed for the call, so it is neither kept nor released here.
    HRESULT SampleCB(double SampleTime, IMediaSample* pSample) override {
        BYTE* data = nullptr;
        pSample->GetPointer(&data);
        Record(SampleTime, data, pSample->GetActualDataLength(), true);
        return S_OK;
    }
    HRESULT BufferCB(double SampleTime, BYTE* pBuffer, LONG BufferLen) override {
        Record(SampleTime, pBuffer, BufferLen, false);
        return S_OK;
    }
    // Returns a copy made under the lock, so a test can walk the result without holding the mutex,
    // even if a later run adds more calls.
    std::vector<Call> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // Both callbacks end here, and sampleCB tells which one it was. The thread id is taken inside
    // the call, since it has to be that of the calling thread.
    void Record(double time, const BYTE* data, LONG length, bool sampleCB) {
        std::lock_guard lock(mutex_);
        calls_.push_back(
            {time, std::vector<BYTE>(data, data + length), data, std::this_thread::get_id(), sampleCB});
    }

    std::mutex mutex_;
    std::vector<Call> calls_;
};

// source -> grabber [-> sink], built in a real graph.
// Thread contract: one test thread.
struct GrabberGraph {
    // Only creates the filters and adds them to the graph. Connecting is left to Connect(), so
    // that a test can first set the media type, callback or modes that the connection or the run
    // is to be judged by.
    explicit GrabberGraph(int frames, bool withSink = true) {
        graph = NewGraph();
        source = MakeCom<PayloadSource>(Rgb24(), Frames(frames));
        grabberFilter = NewFilter(CLSID_SampleGrabber);
        grabber = grabberFilter.As<ISampleGrabber>();
        graph->AddFilter(source.get(), u"Source");
        graph->AddFilter(grabberFilter.get(), u"Grabber");
        if (withSink) {
            sink = MakeCom<CopySink>();
            graph->AddFilter(sink.get(), u"Sink");
        }
    }
    HRESULT Connect() {
        HRESULT hr = graph->ConnectDirect(PinOf(source.get(), u"Out").get(),
                                          PinOf(grabberFilter.get(), u"Input").get(), nullptr);
        // Any success code goes on to the second connection; only a failure, or a graph built
        // without a sink, ends here with the first result. Tests with a sink of their own pass
        // withSink = false and connect the grabber's output themselves afterwards.
        if (FAILED(hr) || !sink) return hr;
        return graph->ConnectDirect(PinOf(grabberFilter.get(), u"Output").get(),
                                    PinOf(sink.get(), u"In").get(), nullptr);
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<PayloadSource> source;
    ComPtr<IBaseFilter> grabberFilter;
    ComPtr<ISampleGrabber> grabber;
    ComPtr<CopySink> sink;
};

// ---- The types the input takes ---------------------------------------------

AM_MEDIA_TYPE Wanted(GUID major, GUID sub = GUID_NULL, GUID format = GUID_NULL) {
    // Zeroing leaves cbFormat at 0 and pbFormat null, which means no format block to compare. A
    // GUID left at GUID_NULL is a wildcard for that field, as the cases below show.
    AM_MEDIA_TYPE mt{};
    mt.majortype = major;
    mt.subtype = sub;
    mt.formattype = format;
    return mt;
}

TEST(SampleGrabber, InputTakesOnlyTypesThatFitTheTypeSet) {
    const AmMediaType small = Rgb24(8, 4);
    const AmMediaType large = Rgb24(16, 8);
    const AmMediaType yuy2 = MakeVideoInfoType(MEDIASUBTYPE_YUY2, 8, 4, 16, kFrame);
    const AmMediaType pcm = MakePcmAudioType(2, 48000, 16);
    AM_MEDIA_TYPE smallBlock = Wanted(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo);
    smallBlock.cbFormat = small.cbFormat;
    smallBlock.pbFormat = small.pbFormat;  // borrowed: SetMediaType copies it

    // The offered type is held by reference, so the types named in the table must outlive it. They
    // are locals declared before the table, as is the owner of the block that smallBlock points
    // to.
    struct Case {
        const char* name;
        AM_MEDIA_TYPE wanted;
        const AmMediaType& offered;
        bool accepted;
    };
    const Case cases[] = {
        {"all wildcards take video", Wanted(GUID_NULL), small, true},
        {"all wildcards take audio", Wanted(GUID_NULL), pcm, true},
        {"a major type takes its subtypes", Wanted(MEDIATYPE_Video), yuy2, true},
        {"a major type refuses another", Wanted(MEDIATYPE_Video), pcm, false},
        {"a subtype takes any size", Wanted(MEDIATYPE_Video, MEDIASUBTYPE_RGB24), large, true},
        {"a subtype refuses another", Wanted(MEDIATYPE_Video, MEDIASUBTYPE_RGB24), yuy2, false},
        {"a subtype alone leaves the major type open", Wanted(GUID_NULL, MEDIASUBTYPE_PCM), pcm, true},
        {"a subtype alone still refuses", Wanted(GUID_NULL, MEDIASUBTYPE_PCM), small, false},
        {"a format type without a block takes any block",
         Wanted(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo), large, true},
        {"another format type is refused", Wanted(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo2), small,
         false},
        {"a block takes the same block", smallBlock, small, true},
        {"a block refuses another size", smallBlock, large, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new filter, so no type set by an earlier case can affect the answer.
        // QueryAccept needs neither a graph nor a connection.
        ComPtr<IBaseFilter> filter = NewFilter(CLSID_SampleGrabber);
        ASSERT_TRUE(filter);
        ASSERT_EQ(filter.As<ISampleGrabber>()->SetMediaType(&c.wanted), S_OK);
        // A refusal has to be exactly S_FALSE. An error code would fail the case too, so a broken
        // query is not mistaken for a type that does not fit.
        EXPECT_EQ(PinOf(filter.get(), u"Input")->QueryAccept(&c.offered), c.accepted ? S_OK : S_FALSE);
    }
}

// Runs the type set through real connections: first one that cannot agree, then one that can, on
// the same pair of pins. The second succeeds only if the failed attempt left both pins unconnected
// and the new type replaced the old one.
TEST(SampleGrabber, TypeSetRulesTheNextConnectionAndConnectedTypeIsReported) {
    GrabberGraph g(1, false);
    AmMediaType connected;
    EXPECT_EQ(g.grabber->GetConnectedMediaType(&connected), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(g.grabber->GetConnectedMediaType(nullptr), E_POINTER);
    EXPECT_EQ(g.grabber->SetMediaType(nullptr), E_POINTER);

    const AM_MEDIA_TYPE yuy2 = Wanted(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
    ASSERT_EQ(g.grabber->SetMediaType(&yuy2), S_OK);
    EXPECT_TRUE(FAILED(g.Connect())) << "the source offers only RGB24";

    const AM_MEDIA_TYPE rgb = Wanted(MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
    ASSERT_EQ(g.grabber->SetMediaType(&rgb), S_OK);
    ASSERT_EQ(g.Connect(), S_OK);
    ASSERT_EQ(g.grabber->GetConnectedMediaType(&connected), S_OK);
    EXPECT_TRUE(connected == Rgb24());
}

// ---- Samples passing -------------------------------------------------------

TEST(SampleGrabber, PassesSamplesOnUnchangedInTheirOwnBuffers) {
    // Method 0 selects SampleCB, which reads the address from the sample itself. That is what
    // makes the comparison with the address seen by the sink meaningful.
    GrabberGraph g(5);
    auto callback = MakeCom<RecordingCallback>();
    ASSERT_EQ(g.grabber->SetCallback(callback.get(), 0), S_OK);
    ASSERT_EQ(g.Connect(), S_OK);
    ASSERT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);

    const std::vector<CopySink::Frame> frames = g.sink->Frames();
    const std::vector<RecordingCallback::Call> calls = callback->Calls();
    // The sizes are asserted, not just expected, because the loop indexes both lists and the
    // payloads by the same n.
    ASSERT_EQ(frames.size(), 5u);
    ASSERT_EQ(calls.size(), 5u);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        EXPECT_EQ(frames[n].bytes, g.source->payloads[n]);
        EXPECT_EQ(frames[n].start, static_cast<REFERENCE_TIME>(n) * kFrame);
        EXPECT_EQ(frames[n].data, calls[n].data) << "the upstream buffer itself goes downstream";
    }
}

// A sink that insists on its own allocator, so the grabber must copy.
// Thread contract: as BaseFilter; the record is guarded by mutex_.
class OwnPoolSink : public BaseFilter {
public:
    class Pin : public test::OwnPoolInputPin {
    public:
        explicit Pin(OwnPoolSink& filter) : OwnPoolInputPin(filter, u"In"), owner_(filter) {}
        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
            return mt.majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
        }
        HRESULT Receive(IMediaSample* pSample) override {
            // The base class decides first whether the sample may be taken. Whatever is not S_OK
            // goes back to the caller unrecorded, including success codes such as S_FALSE, so the
            // record holds accepted samples only.
            HRESULT hr = BaseInputPin::Receive(pSample);
            if (hr != S_OK) return hr;
            CopySink::Frame f;
            BYTE* data = nullptr;
            pSample->GetPointer(&data);
            f.data = data;
            f.bytes.assign(data, data + pSample->GetActualDataLength());
            REFERENCE_TIME end = 0;
            // The result is kept along with the times, because start means something only if the
            // sample carried a time. The test checks this result to see that the times were copied
            // too.
            f.timeResult = pSample->GetTime(&f.start, &end);
            // Locked only for the append; the bytes are copied into f before that, so a reader in
            // Frames() never waits for a frame to be copied.
            std::lock_guard lock(owner_.mutex_);
            owner_.frames_.push_back(std::move(f));
            return S_OK;
        }
        HRESULT EndOfStream() override {
            // EC_COMPLETE is sent before the event is set, so whoever wakes on ended knows that
            // the report has already been made. The event is set even if the base class did not
            // accept the end, so that PauseGate does not sit out its whole patience.
            HRESULT hr = BaseInputPin::EndOfStream();
            if (hr == S_OK) owner_.NotifyEvent(EC_COMPLETE, S_OK, 0);
            owner_.ended.Set();
            return hr;
        }

    private:
        OwnPoolSink& owner_;
    };

    OwnPoolSink() : BaseFilter(GUID::Parse("{3F7C2A10-5B1E-4D93-A6E8-00000000C010}")) { AddPin<Pin>(*this); }

    std::vector<CopySink::Frame> Frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

    AmEvent ended{true};  // set once the end of the stream has been reported

private:
    std::mutex mutex_;
    std::vector<CopySink::Frame> frames_;
};

// A filter without pins whose Pause waits until the sink has reported the end
// of its stream; added last, it is paused after the source has started, so
// the report comes while the graph is still pausing.
class PauseGate : public BaseFilter {
public:
    // Keeps a reference to the event, not a copy, so the filter owning the event must outlive the
    // gate's last Pause.
    explicit PauseGate(AmEvent& reported)
        : BaseFilter(GUID::Parse("{3F7C2A10-5B1E-4D93-A6E8-00000000C011}")), reported_(reported) {}
    HRESULT Pause() override {
        // The wait is bounded and its result ignored: if no end is ever reported, the pause goes
        // on after kPatienceMs and the test fails on its result rather than hanging.
        reported_.Wait(kPatienceMs);
        return BaseFilter::Pause();
    }

private:
    AmEvent& reported_;
};

// The three frames and the end of the stream reach the sink while the gate still holds up Pause,
// so EC_COMPLETE arrives before the graph is running. The run must still complete, which fails if
// an early report is dropped or forgotten on the way to running.
TEST(SampleGrabber, AnEndReportedWhileTheGraphIsStillPausingCompletesTheRun) {
    GrabberGraph g(3, false);
    auto sink = MakeCom<OwnPoolSink>();
    g.graph->AddFilter(sink.get(), u"Own pool");
    ASSERT_EQ(g.Connect(), S_OK);
    ASSERT_EQ(g.graph->ConnectDirect(PinOf(g.grabberFilter.get(), u"Output").get(),
                                     PinOf(sink.get(), u"In").get(), nullptr),
              S_OK);
    auto gate = MakeCom<PauseGate>(sink->ended);
    // The gate has to be added after the source, the grabber and the sink. If it were paused
    // before the source, no stream would be flowing and the wait could only time out.
    g.graph->AddFilter(gate.get(), u"Gate");
    EXPECT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);
}

TEST(SampleGrabber, CopiesIntoDownstreamPoolWhenDownstreamKeepsItsOwn) {
    GrabberGraph g(3, false);
    auto sink = MakeCom<OwnPoolSink>();
    g.graph->AddFilter(sink.get(), u"Own pool");
    auto callback = MakeCom<RecordingCallback>();
    ASSERT_EQ(g.grabber->SetCallback(callback.get(), 0), S_OK);
    ASSERT_EQ(g.Connect(), S_OK);
    ASSERT_EQ(g.graph->ConnectDirect(PinOf(g.grabberFilter.get(), u"Output").get(),
                                     PinOf(sink.get(), u"In").get(), nullptr),
              S_OK);
    ASSERT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);

    // The callback sees the upstream buffer and the sink sees a buffer of its own pool, so here
    // the addresses must differ while bytes and times agree. This is the reverse of the in-place
    // test.
    const std::vector<CopySink::Frame> frames = sink->Frames();
    const std::vector<RecordingCallback::Call> calls = callback->Calls();
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_EQ(calls.size(), 3u);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        EXPECT_EQ(frames[n].bytes, g.source->payloads[n]);
        EXPECT_EQ(frames[n].timeResult, S_OK);
        EXPECT_EQ(frames[n].start, static_cast<REFERENCE_TIME>(n) * kFrame) << "times travel with the copy";
        EXPECT_NE(frames[n].data, calls[n].data) << "a buffer of the sink's own pool";
    }
}

// ---- Callbacks ---------------------------------------------------------------

TEST(SampleGrabber, CallsBackOnTheStreamingThreadWithTimeAndBytes) {
    // Method 0 selects SampleCB and method 1 BufferCB; 2 is refused with E_INVALIDARG. The refused
    // call comes first, so the valid one after it also shows that a refusal does not block a later
    // setting.
    for (LONG method : {0, 1}) {
        SCOPED_TRACE(method == 0 ? "SampleCB" : "BufferCB");
        GrabberGraph g(3);
        auto callback = MakeCom<RecordingCallback>();
        EXPECT_EQ(g.grabber->SetCallback(callback.get(), 2), E_INVALIDARG);
        ASSERT_EQ(g.grabber->SetCallback(callback.get(), method), S_OK);
        ASSERT_EQ(g.Connect(), S_OK);
        ASSERT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);

        const std::vector<CopySink::Frame> frames = g.sink->Frames();
        const std::vector<RecordingCallback::Call> calls = callback->Calls();
        ASSERT_EQ(calls.size(), 3u);
        ASSERT_EQ(frames.size(), 3u);
        for (std::size_t n = 0; n < calls.size(); ++n) {
            EXPECT_EQ(calls[n].sampleCB, method == 0);
            // Callback times are seconds, while kFrame counts 100-nanosecond units, 10,000,000 to
            // the second. The cast to double comes first because integer division would turn each
            // frame time below one second into 0.
            EXPECT_DOUBLE_EQ(calls[n].time, static_cast<double>(n) * kFrame / UNITS);
            EXPECT_EQ(calls[n].bytes, g.source->payloads[n]);
            EXPECT_NE(calls[n].thread, std::this_thread::get_id());
            EXPECT_EQ(calls[n].thread, frames[n].thread) << "the thread that delivers the sample";
        }
    }
}

TEST(SampleGrabber, CallbackRemovedCallsNothingMore) {
    GrabberGraph g(2);
    auto callback = MakeCom<RecordingCallback>();
    ASSERT_EQ(g.grabber->SetCallback(callback.get(), 1), S_OK);
    // A null callback removes the one set before. The sink must still receive both frames, so
    // removal silences the callback without stopping the stream.
    ASSERT_EQ(g.grabber->SetCallback(nullptr, 1), S_OK);
    ASSERT_EQ(g.Connect(), S_OK);
    ASSERT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);
    EXPECT_TRUE(callback->Calls().empty());
    EXPECT_EQ(g.sink->Frames().size(), 2u);
}

// ---- The buffered copy ---------------------------------------------------------

TEST(SampleGrabber, BufferedCopyAnswersItsSizeThenItsBytes) {
    GrabberGraph g(3);
    ASSERT_EQ(g.Connect(), S_OK);
    LONG size = 0;
    // The size pointer is required even when no buffer is given. With a size but a null buffer the
    // call is a query for the size, which fails with VFW_E_WRONG_STATE as long as nothing has been
    // kept.
    EXPECT_EQ(g.grabber->GetCurrentBuffer(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE) << "nothing buffered yet";

    ASSERT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);
    EXPECT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE) << "buffering was off";

    ASSERT_EQ(g.grabber->SetBufferSamples(TRUE), S_OK);
    ASSERT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);
    ASSERT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), S_OK);
    EXPECT_EQ(size, kFrameBytes);

    // 96 / 4 + 2 makes 26 LONGs, or 104 bytes, deliberately more than a frame. Passing 104 in and
    // getting 96 back shows that the size is both the room offered and the bytes delivered.
    std::vector<LONG> buffer(kFrameBytes / sizeof(LONG) + 2, 0);
    // One byte short, 95 for 96, must be refused as a whole, not answered with a cut copy.
    size = kFrameBytes - 1;
    EXPECT_EQ(g.grabber->GetCurrentBuffer(&size, buffer.data()), E_OUTOFMEMORY);

    size = static_cast<LONG>(buffer.size() * sizeof(LONG));
    ASSERT_EQ(g.grabber->GetCurrentBuffer(&size, buffer.data()), S_OK);
    EXPECT_EQ(size, kFrameBytes);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(buffer.data());
    // Index 2 is the last of three payloads, so each new sample has to replace the one buffered
    // before it.
    EXPECT_EQ(std::vector<BYTE>(bytes, bytes + kFrameBytes), g.source->payloads[2]) << "the last sample";
}

// ---- One-shot and the end of the stream -----------------------------------------

TEST(SampleGrabber, OneShotPassesOneSampleEndsTheStreamAndRearmsAfterStop) {
    for (bool withSink : {true, false}) {
        SCOPED_TRACE(withSink ? "downstream connected" : "the grabber renders");
        GrabberGraph g(5, withSink);
        auto callback = MakeCom<RecordingCallback>();
        ASSERT_EQ(g.grabber->SetCallback(callback.get(), 1), S_OK);
        ASSERT_EQ(g.grabber->SetOneShot(TRUE), S_OK);
        ASSERT_EQ(g.grabber->SetBufferSamples(TRUE), S_OK);
        ASSERT_EQ(g.Connect(), S_OK);

        // The callback and the sink collect over both runs, so the expected count equals the run
        // number: 1, then 2. The second run must deliver payload 0 again, which shows that the
        // stop rearmed the one-shot and the source started over.
        for (std::size_t run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            ASSERT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);
            const std::vector<RecordingCallback::Call> calls = callback->Calls();
            ASSERT_EQ(calls.size(), run) << "one sample a run";
            EXPECT_EQ(calls.back().bytes, g.source->payloads[0]);
            if (withSink) {
                EXPECT_EQ(g.sink->Frames().size(), run);
            }
            LONG size = 0;
            ASSERT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), S_OK);
            EXPECT_EQ(size, kFrameBytes);
        }
    }
}

TEST(SampleGrabber, RendersAndCompletesWhenItsOutputIsUnconnected) {
    GrabberGraph g(4, false);
    auto callback = MakeCom<RecordingCallback>();
    ASSERT_EQ(g.grabber->SetCallback(callback.get(), 1), S_OK);
    ComPtr<IAMFilterMiscFlags> flags = g.grabberFilter.As<IAMFilterMiscFlags>();
    ASSERT_TRUE(flags);
    ASSERT_EQ(g.Connect(), S_OK);
    // The flag follows the state of the output pin: with only the input connected the grabber ends
    // the stream itself and has to report EC_COMPLETE, or the run below would never finish.
    EXPECT_EQ(flags->GetMiscFlags(), AM_FILTER_MISC_FLAGS_IS_RENDERER);

    ASSERT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);
    const std::vector<RecordingCallback::Call> calls = callback->Calls();
    ASSERT_EQ(calls.size(), 4u);
    for (std::size_t n = 0; n < calls.size(); ++n)
        EXPECT_EQ(calls[n].bytes, g.source->payloads[n]);

    // Connected downstream, it is a transform again: the sink completes.
    auto sink = MakeCom<CopySink>();
    g.graph->AddFilter(sink.get(), u"Sink");
    ASSERT_EQ(g.graph->ConnectDirect(PinOf(g.grabberFilter.get(), u"Output").get(),
                                     PinOf(sink.get(), u"In").get(), nullptr),
              S_OK);
    EXPECT_EQ(flags->GetMiscFlags(), 0u);
    ASSERT_EQ(RunToCompletion(g.graph.get()), EC_COMPLETE);
    // This sink is new and saw only the second run, hence 4 frames and not 8.
    EXPECT_EQ(sink->Frames().size(), 4u);
}

}  // namespace
}  // namespace win
