// The video chain's per-frame costs:
//  - BM_FrameCallbackCopy: the component's frame callback with no frame
//    event assigned (what it does for every 1080p frame: the lock and one
//    block copy) against a plain memcpy of the same bytes; target ratio 1.2.
//  - BM_PictureInPicture4x1080p: the mixer composing a 1080p main picture
//    with three 1080p sources laid over it (scaled to 640 x 360, one of them
//    half transparent); the CPU time of the run (every thread) per composed
//    frame less that of the same four sources into four null sinks
//    measured in the same run (mixer_cpu_ms: what the mixer costs), beside
//    four memcpys of a 1080p frame; target 4 ms a frame on one core.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/Compare.h"
#include "bench/FrameSource.h"
#include "component/PixhaulMain6.h"
#include "filters/maker/MakerFilters.h"
#include "graph/PHFiltersAPI6.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/win32/Window.h"

namespace {

using namespace win;

constexpr LONG kW = 1920;
constexpr LONG kH = 1080;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kW) * kH * 3;

void BM_FrameCallbackCopy(benchmark::State& state) {
    CoInitialize(nullptr);
    pixhaul::TMWPixhaul6 component(nullptr);
    const HWND window = component.Handle();
    component.FrameWindow = window;
    std::vector<uint8_t> frame(kFrameBytes, 0x5A);
    std::vector<uint8_t> copy(kFrameBytes);
    bench::Compare(state,
                   [&] {
                       pixhaul::TMWPixhaul6::VideoCallback24(&component, window, frame.data(),
                                                             static_cast<int32_t>(kFrameBytes), kW, kH, 0, 0,
                                                             nullptr);
                       benchmark::DoNotOptimize(component.FrameBuffer.data());
                   },
                   {[&] {
                       std::memcpy(copy.data(), frame.data(), kFrameBytes);
                       benchmark::DoNotOptimize(copy.data());
                   }});
}

constexpr CLSID CLSID_BenchSource = GUID::Parse("{2B0C9F60-4A51-4D8C-8E0B-00000000B011}");
constexpr CLSID CLSID_BenchSink = GUID::Parse("{2B0C9F60-4A51-4D8C-8E0B-00000000B012}");

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

ComPtr<bench::FrameSource> MakeSource(int i, int64_t frames) {
    std::vector<BYTE> picture(kFrameBytes);
    for (std::size_t b = 0; b < picture.size(); ++b)
        picture[b] = static_cast<BYTE>(b * static_cast<std::size_t>(i + 3));
    auto source = MakeCom<bench::FrameSource>(CLSID_BenchSource,
                                              MakeVideoInfoType(MEDIASUBTYPE_RGB24, kW, kH, 24, UNITS / 30),
                                              std::move(picture), 4);
    source->frames = frames;
    return source;
}

// The allocations of the last run, from Run to the end of its stream.
uint64_t g_allocations = 0;

// Runs the graph without a clock to its end; the CPU seconds it took.
double RunToEnd(const ComPtr<IGraphBuilder>& graph) {
    graph.As<IMediaFilter>()->SetSyncSource(nullptr);
    ComPtr<IMediaControl> media = graph.As<IMediaControl>();
    ComPtr<IMediaEvent> events = graph.As<IMediaEvent>();
    const uint64_t allocations = bench::AllocationCount();
    const double t0 = ProcessCpuSeconds();
    media->Run();
    LONG code = 0;
    events->WaitForCompletion(INFINITE, &code);
    const double t1 = ProcessCpuSeconds();
    g_allocations = bench::AllocationCount() - allocations;
    media->Stop();
    return t1 - t0;
}

ComPtr<IGraphBuilder> NewGraph() {
    ComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.put_void())))
        std::abort();
    return graph;
}

// The four sources alone, each into a null sink.
double RunSources(int64_t frames) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    std::vector<ComPtr<IBaseFilter>> filters;
    for (int i = 0; i < 4; ++i) {
        auto source = MakeSource(i, frames);
        auto sink = MakeCom<bench::NullSink>(CLSID_BenchSink);
        const std::u16string n(1, static_cast<char16_t>(u'1' + i));
        graph->AddFilter(source.get(), (u"Source" + n).c_str());
        graph->AddFilter(sink.get(), (u"Sink" + n).c_str());
        if (FAILED(graph->ConnectDirect(bench::PinAt(source.get(), 0).get(),
                                        bench::PinAt(sink.get(), 0).get(), nullptr)))
            std::abort();
        filters.push_back(source);
        filters.push_back(sink);
    }
    return RunToEnd(graph);
}

// Runs `frames` frames on each of the four inputs; CPU seconds of the run.
double RunMixer(int64_t frames) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> mixer;
    CoCreateInstance(pixhaul::CLSID_MWVideoMixer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     mixer.put_void());
    auto control = mixer.As<pixhaul::IMWVideoMixer>();
    if (!control) std::abort();
    graph->AddFilter(mixer.get(), u"PIP");
    std::vector<ComPtr<bench::FrameSource>> sources;
    for (int i = 0; i < 4; ++i) {
        auto source = MakeSource(i, frames);
        const std::u16string name = u"Source" + std::u16string(1, static_cast<char16_t>(u'1' + i));
        graph->AddFilter(source.get(), name.c_str());
        if (FAILED(graph->ConnectDirect(bench::PinAt(source.get(), 0).get(),
                                        bench::PinAt(mixer.get(), i).get(), nullptr)))
            std::abort();
        sources.push_back(source);
    }
    control->SetLayerParams(1, {40, 40, 640, 360, 255, 0, 0});
    control->SetLayerParams(2, {1240, 40, 640, 360, 128, 0, 0});
    control->SetLayerParams(3, {640, 680, 640, 360, 255, -1, 0});
    auto sink = MakeCom<bench::NullSink>(CLSID_BenchSink);
    graph->AddFilter(sink.get(), u"Sink");
    if (FAILED(graph->ConnectDirect(bench::PinAt(mixer.get(), pixhaul::kMWVideoMixerInputs).get(),
                                    bench::PinAt(sink.get(), 0).get(), nullptr)))
        std::abort();
    return RunToEnd(graph);
}

void BM_PictureInPicture4x1080p(benchmark::State& state) {
    CoInitialize(nullptr);
    filters::RegisterMakerFilters();
    const int64_t frames = state.range(0);
    double bestMs = 1e30;
    double bestSources = 1e30;
    double allocationsPerFrame = 0;
    double sourceAllocationsPerFrame = 0;
    double bestRef = 1e30;
    std::vector<uint8_t> from(kFrameBytes, 1);
    std::vector<uint8_t> to(kFrameBytes);
    for (auto _ : state) {
        bestMs = std::min(bestMs, RunMixer(frames) * 1000.0 / static_cast<double>(frames));
        allocationsPerFrame = static_cast<double>(g_allocations) / static_cast<double>(frames);
        bestSources = std::min(bestSources, RunSources(frames) * 1000.0 / static_cast<double>(frames));
        sourceAllocationsPerFrame = static_cast<double>(g_allocations) / static_cast<double>(frames);
        const double refUs = bench::MeanMicroseconds(
            [&] {
                for (int i = 0; i < 4; ++i) {
                    std::memcpy(to.data(), from.data(), kFrameBytes);
                    benchmark::DoNotOptimize(to.data());
                }
            },
            20);
        bestRef = std::min(bestRef, refUs / 1000.0);
    }
    state.counters["cpu_ms_per_frame"] = bestMs;
    state.counters["sources_cpu_ms"] = bestSources;
    state.counters["mixer_cpu_ms"] = bestMs - bestSources;
    state.counters["ref_4_memcpy_ms"] = bestRef;
    state.counters["ratio"] = (bestMs - bestSources) / bestRef;
    // Run's own start-up (threads, pools, the first pictures) spread over the
    // frames; the mixer's share is the difference.
    state.counters["allocs_per_frame"] = allocationsPerFrame;
    state.counters["sources_allocs_per_frame"] = sourceAllocationsPerFrame;
}

}  // namespace

BENCHMARK(BM_FrameCallbackCopy)->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureInPicture4x1080p)->Arg(120)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
