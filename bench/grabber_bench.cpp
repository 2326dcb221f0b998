// The Sample Grabber's cost per sample: a source pushing 1920x1080 RGB24
// frames through the grabber (a BufferCB callback, and the buffered copy of
// each sample kept) into the Null Renderer, as fast as the graph allows,
// against one memcpy of the same frame measured in the same run (the
// buffered copy costs one).
//
// Reported counters:
//   us_per_frame       wall time of the whole chain per frame in steady state
//                      (between callbacks, the best run)
//   memcpy_us          one memcpy of a frame
//   callbacks          BufferCB calls per frame (1)
//   allocs_per_frame   heap allocations per frame in steady state (must be 0)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/FrameSource.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/stock/NullRenderer.h"
#include "platform/dshow/stock/SampleGrabber.h"

namespace {

using namespace win;

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;
constexpr LONG kFrameBytes = kWidth * kHeight * 3;
constexpr CLSID CLSID_BenchFrameSource = GUID::Parse("{2B0C9F60-4A51-4D8C-8E0B-00000000B101}");

// Looks at one byte of each buffer, as a frame handler would.
// Thread contract: called on the streaming thread; read after the graph stops.
class CountingCallback : public ComObject<ISampleGrabberCB> {
public:
    HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT BufferCB(double, BYTE* pBuffer, LONG BufferLen) override {
        if (pBuffer != nullptr && BufferLen > 0) checksum += pBuffer[BufferLen - 1];
        const int64_t n = calls.fetch_add(1, std::memory_order_relaxed);
        const auto now = std::chrono::steady_clock::now();
        if (n == kWarmUp) warm = now;
        last = now;
        return S_OK;
    }
    // The time per frame from the kWarmUp-th callback to the last one.
    double SteadySecondsPerFrame() const {
        const int64_t n = calls.load() - 1 - kWarmUp;
        return n > 0 ? std::chrono::duration<double>(last - warm).count() / static_cast<double>(n) : 0.0;
    }

    static constexpr int64_t kWarmUp = 20;
    std::atomic<int64_t> calls{0};
    uint64_t checksum = 0;  // the streaming thread's, as the two times
    std::chrono::steady_clock::time_point warm;
    std::chrono::steady_clock::time_point last;
};

struct RunResult {
    double secondsPerFrame;  // in steady state
    uint64_t allocations;
    int64_t callbacks;
};

// source -> Sample Grabber -> Null Renderer in a real graph, `frames` frames to the end.
RunResult RunChain(int64_t frames) {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> grabberFilter;
    ComPtr<IBaseFilter> renderer;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.put_void())) ||
        FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                grabberFilter.put_void())) ||
        FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                renderer.put_void())))
        std::abort();
    auto source = MakeCom<bench::FrameSource>(CLSID_BenchFrameSource,
                                              MakeVideoInfoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 24, UNITS / 30),
                                              std::vector<BYTE>(static_cast<size_t>(kFrameBytes), 0x40), 4);
    source->frames = frames;
    auto callback = MakeCom<CountingCallback>();
    ComPtr<ISampleGrabber> grabber = grabberFilter.As<ISampleGrabber>();
    grabber->SetBufferSamples(TRUE);
    grabber->SetCallback(callback.get(), 1);
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(grabberFilter.get(), u"Grabber");
    graph->AddFilter(renderer.get(), u"Null");
    if (FAILED(graph->ConnectDirect(bench::PinAt(source.get(), 0).get(), bench::PinAt(grabberFilter.get(), 0).get(),
                                    nullptr)) ||
        FAILED(graph->ConnectDirect(bench::PinAt(grabberFilter.get(), 1).get(), bench::PinAt(renderer.get(), 0).get(),
                                    nullptr)))
        std::abort();
    ComPtr<IMediaControl> control = graph.As<IMediaControl>();
    ComPtr<IMediaEvent> events = graph.As<IMediaEvent>();
    const uint64_t allocsBefore = bench::AllocationCount();
    control->Run();
    LONG code = 0;
    events->WaitForCompletion(60000, &code);
    const uint64_t allocs = bench::AllocationCount() - allocsBefore;
    control->Stop();
    benchmark::DoNotOptimize(callback->checksum);
    return {callback->SteadySecondsPerFrame(), allocs, callback->calls.load()};
}

void BM_GrabberChain1080p(benchmark::State& state) {
    CoInitialize(nullptr);
    const int64_t frames = state.range(0);
    std::vector<BYTE> picture(static_cast<size_t>(kFrameBytes), 1);
    std::vector<BYTE> copyOut(static_cast<size_t>(kFrameBytes));
    double chain = 1e30, copy = 1e30, callbacks = 0;
    double allocs = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const RunResult shortRun = RunChain(frames / 2);
        const RunResult longRun = RunChain(frames);
        // The allocations of the longer run beyond the shorter one's are
        // those of frames - frames / 2 frames, free of start-up and
        // tear-down; the time per frame is the best steady state seen.
        const double extra = static_cast<double>(frames - frames / 2);
        chain = std::min(chain, std::min(shortRun.secondsPerFrame, longRun.secondsPerFrame));
        allocs +=
            (static_cast<double>(longRun.allocations) - static_cast<double>(shortRun.allocations)) / extra;
        callbacks += static_cast<double>(longRun.callbacks) / static_cast<double>(frames);
        const int copies = 100;
        const auto c0 = std::chrono::steady_clock::now();
        for (int i = 0; i < copies; ++i) {
            std::memcpy(copyOut.data(), picture.data(), picture.size());
            benchmark::DoNotOptimize(copyOut.data());
        }
        copy = std::min(
            copy, std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count() / copies);
        ++runs;
    }
    const double n = static_cast<double>(runs);
    state.counters["us_per_frame"] = chain * 1e6;
    state.counters["memcpy_us"] = copy * 1e6;
    state.counters["callbacks"] = callbacks / n;
    state.counters["allocs_per_frame"] = allocs / n;
    CoUninitialize();
}

BENCHMARK(BM_GrabberChain1080p)->Arg(400)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
