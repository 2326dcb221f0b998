// The engine's cost per sample: a source pushing 1920x1080 RGB24 frames
// through an in-place transform into a null sink, as fast as the graph
// allows, against one memcpy of the same frame measured in the same run.
//
// Reported counters:
//   us_per_frame       wall time of the whole chain per frame
//   memcpy_us          one memcpy of a frame (the work a real source does)
//   engine_us          us_per_frame - memcpy_us: what the engine itself costs
//   allocs_per_frame   heap allocations per frame in steady state (must be 0)
//
// BM_Renderer: the renderer path, sample in and pixels in the panel, for
// each video renderer drawing the 1920x1080 YUY2 camera picture into a
// panel of 640x480, 1280x720 or 1920x1080, without a clock to wait for:
//   us_per_frame       the renderer's cost per frame in steady state
//   core_at_30fps      the share of one core that cost takes at 30 frames a second
//   allocs_per_frame   heap allocations per frame in steady state (must be 0)
#include <benchmark/benchmark.h>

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
#include "platform/dshow/Interfaces_Vmr9.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/evr/Interfaces_Evr.h"
#include "platform/win32/Window.h"

namespace {

using namespace win;

// The frame size of a run; 1920x1080 by default, 8x4 for the tiny run that
// shows the engine's own cost with almost no data to move.
LONG g_width = 1920;
LONG g_height = 1080;
GUID g_subtype = MEDIASUBTYPE_RGB24;
WORD g_bitCount = 24;
LONG FrameBytes() {
    return g_width * g_height * g_bitCount / 8;
}
constexpr LONG kPoolBuffers = 4;
constexpr CLSID CLSID_BenchSource = GUID::Parse("{2B0C9F60-4A51-4D8C-8E0B-00000000B001}");
constexpr CLSID CLSID_BenchInPlace = GUID::Parse("{2B0C9F60-4A51-4D8C-8E0B-00000000B002}");
constexpr CLSID CLSID_BenchSink = GUID::Parse("{2B0C9F60-4A51-4D8C-8E0B-00000000B003}");

// The chain's source: the prepared frame of this run's size copied into
// every sample, as a capture source would.
ComPtr<bench::FrameSource> MakeSource(int64_t frames) {
    auto source = MakeCom<bench::FrameSource>(CLSID_BenchSource,
                                              MakeVideoInfoType(g_subtype, g_width, g_height, g_bitCount, UNITS / 30),
                                              std::vector<BYTE>(static_cast<size_t>(FrameBytes()), 0x40), kPoolBuffers);
    source->frames = frames;
    return source;
}

// Touches one byte of each frame.
class TouchInPlace : public TransformInPlaceFilter {
public:
    TouchInPlace() : TransformInPlaceFilter(CLSID_BenchInPlace) {}
    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        return mt.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

protected:
    HRESULT Transform(IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        ++data[0];
        return S_OK;
    }
};

struct RunResult {
    double seconds;
    uint64_t allocations;
};

// Runs the graph to its end and stops it: the time and allocations from Run
// to the end of the stream. The messages of this thread's windows are
// dispatched while it waits (the classic renderer's window belongs to it).
RunResult RunToEnd(const ComPtr<IGraphBuilder>& graph) {
    ComPtr<IMediaControl> control = graph.As<IMediaControl>();
    ComPtr<IMediaEvent> events = graph.As<IMediaEvent>();
    const uint64_t allocsBefore = bench::AllocationCount();
    const auto t0 = std::chrono::steady_clock::now();
    control->Run();
    LONG code = 0;
    MSG msg;
    while (events->WaitForCompletion(1, &code) != S_OK)
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    const auto t1 = std::chrono::steady_clock::now();
    const uint64_t allocs = bench::AllocationCount() - allocsBefore;
    control->Stop();
    return {std::chrono::duration<double>(t1 - t0).count(), allocs};
}

// Builds the chain in a real graph manager, runs `frames` frames to the end.
RunResult RunChain(int64_t frames) {
    ComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.put_void())))
        std::abort();
    auto source = MakeSource(frames);
    auto inplace = MakeCom<TouchInPlace>();
    auto sink = MakeCom<bench::NullSink>(CLSID_BenchSink);
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(inplace.get(), u"InPlace");
    graph->AddFilter(sink.get(), u"Sink");
    ComPtr<IPin> in1 = bench::PinAt(inplace.get(), 0), out1 = bench::PinAt(inplace.get(), 1),
                 in2 = bench::PinAt(sink.get(), 0);
    if (FAILED(graph->ConnectDirect(bench::PinAt(source.get(), 0).get(), in1.get(), nullptr)) ||
        FAILED(graph->ConnectDirect(out1.get(), in2.get(), nullptr)))
        std::abort();
    return RunToEnd(graph);
}

void RunBenchmark(benchmark::State& state, LONG width, LONG height) {
    CoInitialize(nullptr);
    g_width = width;
    g_height = height;
    const int64_t frames = state.range(0);
    // The reference copies the frame into one buffer: with one sample in
    // flight at a time the allocator hands the chain the same buffer back
    // each frame, so both see the same cache behaviour.
    std::vector<BYTE> picture(static_cast<size_t>(FrameBytes()), 1);
    std::vector<BYTE> target(static_cast<size_t>(FrameBytes()));
    double chain = 0, copy = 0;
    uint64_t allocsShort = 0, allocsLong = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        RunResult shortRun = RunChain(frames / 2);
        RunResult longRun = RunChain(frames);
        // The difference between the two runs is the steady-state cost of
        // frames/2 frames, free of start-up and tear-down.
        chain += (longRun.seconds - shortRun.seconds) / static_cast<double>(frames - frames / 2);
        allocsShort += shortRun.allocations;
        allocsLong += longRun.allocations;
        const int copies = 200;
        const auto c0 = std::chrono::steady_clock::now();
        for (int i = 0; i < copies; ++i) {
            std::memcpy(target.data(), picture.data(), picture.size());
            ++target[0];
            benchmark::DoNotOptimize(target.data());
        }
        copy += std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count() / copies;
        ++runs;
    }
    const double n = static_cast<double>(runs);
    state.counters["us_per_frame"] = chain / n * 1e6;
    state.counters["memcpy_us"] = copy / n * 1e6;
    state.counters["engine_us"] = (chain - copy) / n * 1e6;
    state.counters["allocs_per_frame"] =
        (static_cast<double>(allocsLong) - static_cast<double>(allocsShort)) / n /
        static_cast<double>(frames - frames / 2);
    CoUninitialize();
}

void BM_GraphChain1080p(benchmark::State& state) {
    RunBenchmark(state, 1920, 1080);
}
void BM_GraphChainTiny(benchmark::State& state) {
    RunBenchmark(state, 8, 4);
}

// ---- Renderers ------------------------------------------------------------------

// A visible top-level window, the panel.
HWND MakePanel(LONG w, LONG h) {
    static const bool registered = [] {
        WNDCLASSEXW wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"PixhaulBenchPanel";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    return CreateWindowExW(0, u"PixhaulBenchPanel", u"panel", WS_OVERLAPPED | WS_VISIBLE, 0, 0, w, h, nullptr,
                           nullptr, nullptr, nullptr);
}

// The renderer set up to draw into the whole panel, as the component does.
ComPtr<IBaseFilter> MakeRenderer(const CLSID& clsid, HWND panel, LONG w, LONG h) {
    ComPtr<IBaseFilter> renderer;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.put_void())))
        std::abort();
    RECT whole{0, 0, w, h};
    if (clsid == CLSID_VideoRenderer) {
        ComPtr<IVideoWindow> window = renderer.As<IVideoWindow>();
        const OAHWND owner = reinterpret_cast<OAHWND>(panel);
        window->put_MessageDrain(owner);
        window->put_Owner(owner);
        window->put_WindowStyle(static_cast<LONG>(WS_CHILD | WS_CLIPSIBLINGS));
        window->SetWindowPosition(0, 0, w, h);
        window->put_Visible(OATRUE);
    } else if (clsid == CLSID_VideoMixingRenderer9) {
        renderer.As<IVMRFilterConfig9>()->SetRenderingMode(VMR9Mode_Windowless);
        ComPtr<IVMRWindowlessControl9> windowless = renderer.As<IVMRWindowlessControl9>();
        windowless->SetVideoClippingWindow(panel);
        windowless->SetVideoPosition(nullptr, &whole);
    } else {
        ComPtr<IMFVideoDisplayControl> display;
        renderer.As<IMFGetService>()->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl,
                                                 display.put_void());
        if (!display) std::abort();
        display->SetVideoWindow(panel);
        const MFVideoNormalizedRect all{0, 0, 1, 1};
        display->SetVideoPosition(&all, &whole);
    }
    return renderer;
}

// Sends `frames` camera frames through the renderer into a w x h panel.
RunResult RunRenderer(const CLSID& clsid, LONG w, LONG h, int64_t frames) {
    HWND panel = MakePanel(w, h);
    ComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.put_void())))
        std::abort();
    ComPtr<IBaseFilter> renderer = MakeRenderer(clsid, panel, w, h);
    auto source = MakeSource(frames);
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(renderer.get(), u"Renderer");
    ComPtr<IPin> in = bench::PinAt(renderer.get(), 0);
    if (FAILED(graph->ConnectDirect(bench::PinAt(source.get(), 0).get(), in.get(), nullptr))) std::abort();
    // No clock: each frame is drawn as it comes.
    graph.As<IMediaFilter>()->SetSyncSource(nullptr);
    const RunResult result = RunToEnd(graph);
    graph->RemoveFilter(renderer.get());
    renderer = nullptr;
    DestroyWindow(panel);
    return result;
}

void BM_Renderer(benchmark::State& state) {
    CoInitialize(nullptr);
    g_width = 1920;
    g_height = 1080;
    g_subtype = MEDIASUBTYPE_YUY2;
    g_bitCount = 16;
    static const CLSID renderers[] = {CLSID_VideoRenderer, CLSID_VideoMixingRenderer9,
                                      CLSID_EnhancedVideoRenderer};
    const CLSID& clsid = renderers[state.range(0)];
    const auto w = static_cast<LONG>(state.range(1)), h = static_cast<LONG>(state.range(2));
    constexpr int64_t frames = 60;
    double perFrame = 0;
    double allocs = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const RunResult shortRun = RunRenderer(clsid, w, h, frames / 2);
        const RunResult longRun = RunRenderer(clsid, w, h, frames);
        perFrame += (longRun.seconds - shortRun.seconds) / static_cast<double>(frames - frames / 2);
        allocs += (static_cast<double>(longRun.allocations) - static_cast<double>(shortRun.allocations)) /
                  static_cast<double>(frames - frames / 2);
        ++runs;
    }
    const double n = static_cast<double>(runs);
    state.counters["us_per_frame"] = perFrame / n * 1e6;
    state.counters["core_at_30fps"] = perFrame / n * 30;
    state.counters["allocs_per_frame"] = allocs / n;
    state.SetLabel(clsid == CLSID_VideoRenderer          ? "Video Renderer"
                   : clsid == CLSID_VideoMixingRenderer9 ? "VMR-9"
                                                         : "EVR");
    g_subtype = MEDIASUBTYPE_RGB24;
    g_bitCount = 24;
    CoUninitialize();
}

BENCHMARK(BM_GraphChain1080p)->Arg(400)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphChainTiny)->Arg(200000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Renderer)
    ->ArgsProduct({{0, 1, 2}, {640}, {480}})
    ->ArgsProduct({{0, 1, 2}, {1280}, {720}})
    ->ArgsProduct({{0, 1, 2}, {1920}, {1080}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
