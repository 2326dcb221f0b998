// The AVI Mux's cost per sample: 1920x1080 YUY2 frames (30 a second) and
// 48 kHz stereo PCM buffers (10 a second), each from its own source thread,
// through the mux into the File writer on a tmpfs file, against the same
// chunks (8-byte header and data) written with plain pwrite calls in the
// same run.
//
// Reported counters:
//   mux_us_per_frame     wall time per video frame (with its share of audio)
//   write_us_per_frame   the same bytes written with two pwrite calls a chunk
//   ratio                mux_us_per_frame / write_us_per_frame
//   allocs_per_sample    heap allocations per sample in steady state (must be 0)
// The steady state is the difference between a run of n frames and one of
// n/2, free of the start and the finish (header, indexes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/AllocationCounter.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/stock/FileSink.h"
#include "platform/dshow/stock/FileWriter.h"
#include "platform/win32/WinString.h"

namespace {

using namespace win;

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;
constexpr LONG kFrameBytes = kWidth * kHeight * 2;
constexpr REFERENCE_TIME kFrameTime = UNITS / 30;
constexpr LONG kAudioBytes = 48000 * 4 / 10;
constexpr REFERENCE_TIME kAudioTime = UNITS / 10;
constexpr CLSID CLSID_BenchChunks = GUID::Parse("{2B0C9F60-4A51-4D8C-8E0B-00000000B101}");

std::string Folder() {
    std::error_code ignored;
    return std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
}

// Sends `count` samples of `bytes` bytes `interval` apart in stream time,
// as fast as downstream takes them. Each pool buffer is filled once (so the
// mux reads real memory, not the zero page); making the bytes again for
// each sample is not the mux's cost.
class ChunkSource : public SourceFilter {
public:
    class Pin : public SourcePin {
    public:
        explicit Pin(ChunkSource& f) : SourcePin(f, u"Out"), owner_(f) {}
        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
            return IsEqualMediaType(mt, owner_.type) ? S_OK : S_FALSE;
        }
        HRESULT GetMediaType(int position, AmMediaType& mt) override {
            return OfferOneMediaType(position, mt, owner_.type);
        }

    protected:
        HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
            ALLOCATOR_PROPERTIES request = *props;
            request.cBuffers = 4;
            request.cbBuffer = owner_.bytes;
            ALLOCATOR_PROPERTIES actual;
            return alloc->SetProperties(&request, &actual);
        }
        HRESULT FillBuffer(IMediaSample* sample) override {
            if (sent_ >= owner_.count) return S_FALSE;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            if (std::find(filled_.begin(), filled_.end(), data) == filled_.end()) {
                std::memset(data, 0x10, static_cast<std::size_t>(owner_.bytes));
                *std::find(filled_.begin(), filled_.end(), nullptr) = data;
            }
            sample->SetActualDataLength(owner_.bytes);
            REFERENCE_TIME start = sent_ * owner_.interval;
            REFERENCE_TIME end = start + owner_.interval;
            sample->SetTime(&start, &end);
            sample->SetSyncPoint(TRUE);
            ++sent_;
            return S_OK;
        }

    private:
        ChunkSource& owner_;
        int64_t sent_ = 0;
        std::array<BYTE*, 8> filled_{};  // the pool's buffers seen so far (it holds 4)
    };

    ChunkSource(AmMediaType t, LONG size, int64_t n, REFERENCE_TIME step)
        : SourceFilter(CLSID_BenchChunks), type(std::move(t)), bytes(size), count(n), interval(step) {
        pin_ = AddPin<Pin>(*this);
    }
    Pin& OutPin() { return *pin_; }

    AmMediaType type;
    LONG bytes;
    int64_t count;
    REFERENCE_TIME interval;

private:
    Pin* pin_;
};

ComPtr<IBaseFilter> Create(const CLSID& clsid) {
    ComPtr<IBaseFilter> filter;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void())))
        std::abort();
    return filter;
}

ComPtr<IPin> Find(IBaseFilter* filter, const char16_t* name) {
    ComPtr<IPin> pin;
    filter->FindPin(name, pin.put());
    return pin;
}

struct RunResult {
    double seconds;
    uint64_t allocations;
};

// Video and audio sources -> AVI Mux -> File writer, `frames` video frames.
RunResult RunMux(int64_t frames, const std::string& path) {
    ComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.put_void())))
        std::abort();
    auto video = MakeCom<ChunkSource>(MakeVideoInfoType(MEDIASUBTYPE_YUY2, kWidth, kHeight, 16, kFrameTime),
                                      kFrameBytes, frames, kFrameTime);
    auto audio = MakeCom<ChunkSource>(MakePcmAudioType(2, 48000, 16), kAudioBytes, frames / 3, kAudioTime);
    ComPtr<IBaseFilter> mux = Create(CLSID_AviDest);
    ComPtr<IBaseFilter> writer = Create(CLSID_FileWriter);
    graph->AddFilter(video.get(), u"Video");
    graph->AddFilter(audio.get(), u"Audio");
    graph->AddFilter(mux.get(), u"AVI Mux");
    graph->AddFilter(writer.get(), u"File writer");
    if (FAILED(graph->ConnectDirect(&video->OutPin(), Find(mux.get(), u"Input 01").get(), nullptr)) ||
        FAILED(graph->ConnectDirect(&audio->OutPin(), Find(mux.get(), u"Input 02").get(), nullptr)) ||
        FAILED(graph->ConnectDirect(Find(mux.get(), u"AVI Out").get(), Find(writer.get(), u"in").get(), nullptr)))
        std::abort();
    writer.As<IFileSinkFilter>()->SetFileName(Utf8ToWide(path).c_str(), nullptr);
    ComPtr<IMediaControl> control = graph.As<IMediaControl>();
    ComPtr<IMediaEvent> events = graph.As<IMediaEvent>();
    const uint64_t allocsBefore = bench::AllocationCount();
    const auto t0 = std::chrono::steady_clock::now();
    control->Run();
    LONG code = 0;
    events->WaitForCompletion(120000, &code);
    const auto t1 = std::chrono::steady_clock::now();
    const uint64_t allocs = bench::AllocationCount() - allocsBefore;
    control->Stop();
    if (code != EC_COMPLETE) std::abort();
    return {std::chrono::duration<double>(t1 - t0).count(), allocs};
}

// The same chunks with two plain pwrite calls each (SinkFile, the File
// writer's own), in the mux's order: an audio buffer every third frame.
double RunPlainWrites(int64_t frames, const std::string& path) {
    static std::vector<BYTE> frame(kFrameBytes, 0x10);
    static std::vector<BYTE> sound(kAudioBytes, 0x20);
    SinkFile file;
    if (FAILED(file.Create(path))) std::abort();
    const auto t0 = std::chrono::steady_clock::now();
    auto chunk = [&](const std::vector<BYTE>& bytes) {
        const uint32_t header[2] = {0x63643030, static_cast<uint32_t>(bytes.size())};
        if (FAILED(file.Append(reinterpret_cast<const BYTE*>(header), sizeof header)) ||
            FAILED(file.Append(bytes.data(), bytes.size())))
            std::abort();
    };
    for (int64_t n = 0; n < frames; ++n) {
        chunk(frame);
        if (n % 3 == 0) chunk(sound);
    }
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_AviMux1080pYuy2AndPcm(benchmark::State& state) {
    CoInitialize(nullptr);
    const int64_t frames = state.range(0);
    const std::string muxPath = Folder() + "/pixhaul-avimux-bench.avi";
    const std::string plainPath = Folder() + "/pixhaul-avimux-bench.raw";
    double mux = 0, plain = 0;
    uint64_t allocsShort = 0, allocsLong = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const RunResult shortRun = RunMux(frames / 2, muxPath);
        const RunResult longRun = RunMux(frames, muxPath);
        const double steadyFrames = static_cast<double>(frames - frames / 2);
        mux += (longRun.seconds - shortRun.seconds) / steadyFrames;
        plain += (RunPlainWrites(frames, plainPath) - RunPlainWrites(frames / 2, plainPath)) / steadyFrames;
        allocsShort += shortRun.allocations;
        allocsLong += longRun.allocations;
        ++runs;
    }
    std::error_code ignored;
    std::filesystem::remove(muxPath, ignored);
    std::filesystem::remove(plainPath, ignored);
    const double r = static_cast<double>(runs);
    // Samples in the steady part: the frames and a third as many audio buffers.
    const double samples = static_cast<double>(frames - frames / 2) * 4.0 / 3.0;
    state.counters["mux_us_per_frame"] = mux / r * 1e6;
    state.counters["write_us_per_frame"] = plain / r * 1e6;
    state.counters["ratio"] = plain > 0 ? mux / plain : 0;
    state.counters["allocs_per_sample"] =
        (static_cast<double>(allocsLong) - static_cast<double>(allocsShort)) / r / samples;
}
BENCHMARK(BM_AviMux1080pYuy2AndPcm)->Arg(240)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
