// The network camera source's cost per picture against libjpeg-turbo.
//
// A 1080p multipart MJPEG camera on 127.0.0.1 (eight distinct pictures,
// sent in turn as fast as the source reads them) into "IP HTTP FFMPEG
// Source", in a graph without a clock, into a sink that counts the
// pictures: the source fetches, demultiplexes and decodes each into its
// RGB24 sample. Against libjpeg-turbo decoding the same JPEGs into a
// bottom-up RGB24 frame directly, measured in the same run.
//
// Reported counters:
//   filter_ms   the source's wall time per picture in steady state (from
//               the sink's tenth picture to its last, the best run)
//   direct_ms   tjDecompress2 of one picture
//   ratio       filter_ms / direct_ms (target: at most 1.2)
//   max_diff    the largest difference of a channel between the source's
//               picture and the direct decode of the same JPEG (0: the same)
#include <benchmark/benchmark.h>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "graph/PHFiltersAPI6.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/RendererFilter.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestJpeg.h"

namespace {

using namespace win;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPictures = 8;
constexpr int64_t kFrames = 120;
constexpr int64_t kWarmUp = 10;
constexpr int64_t kKept = 40;  // the sink keeps this picture
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3;
constexpr CLSID CLSID_BenchCountingSink = GUID::Parse("{2B0C9F60-4A51-4D8C-8E0B-00000000C401}");

// Picture n: gradients and a grid that move with n, as a camera's would.
std::string Picture(int n) {
    return testsupport::MakeJpeg(
        kWidth, kHeight,
        [n](int x, int y, unsigned char* p) {
            const double ripple = 30 * std::sin((x + n * 17) * 0.03) * std::cos(y * 0.02);
            const int grid = ((x + n * 5) % 80 < 2 || y % 80 < 2) ? 80 : 0;
            p[0] = static_cast<unsigned char>(std::clamp(x * 200.0 / kWidth + ripple + grid, 0.0, 255.0));
            p[1] = static_cast<unsigned char>(std::clamp(y * 200.0 / kHeight - ripple + grid, 0.0, 255.0));
            p[2] = static_cast<unsigned char>(std::clamp(128 + ripple * 2, 0.0, 255.0));
        },
        TJSAMP_420, 85);
}

// Counts the pictures, times them in steady state and keeps one.
// Thread contract: DoRenderSample on the streaming thread; the fields are
// read after the graph stops (count also while it runs).
class CountingSink : public RendererFilter {
public:
    CountingSink() : RendererFilter(CLSID_BenchCountingSink, false) { kept.reserve(kFrameBytes + 4096); }
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return mt.subtype == MEDIASUBTYPE_RGB24 ? S_OK : S_FALSE;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        const auto now = std::chrono::steady_clock::now();
        const int64_t n = count.load();
        if (n == kKept) {
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            const auto size = static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0));
            if (size <= kept.capacity()) kept.assign(data, data + size);
        }
        if (n == kWarmUp) warm = now;
        latest = now;
        count.store(n + 1);
        return S_OK;
    }
    double SteadySecondsPerSample() const {
        const int64_t n = count - 1 - kWarmUp;
        return n > 0 ? std::chrono::duration<double>(latest - warm).count() / static_cast<double>(n) : 0.0;
    }

    std::atomic<int64_t> count{0};
    std::vector<uint8_t> kept;
    std::chrono::steady_clock::time_point warm;
    std::chrono::steady_clock::time_point latest;
};

struct Run {
    double secondsPerPicture;
    std::vector<uint8_t> kept;
};

// The source on the camera until the sink has kFrames pictures.
Run RunSource(const std::string& url) {
    ComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.put_void())))
        std::abort();
    graph.As<IMediaFilter>()->SetSyncSource(nullptr);  // as fast as the source reads
    ComPtr<IBaseFilter> source;
    CoCreateInstance(pixhaul::CLSID_MWIPHTTPFFMPEGSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     source.put_void());
    const std::u16string wide(url.begin(), url.end());
    BStr urlText(wide);
    BStr none(std::u16string(1, u'\0'));
    pixhaul::MWIPHTTPFFMPEGFilterParams params{};
    params.Reserved2 = none.get();
    params.URL = urlText.get();
    params.Protocol = static_cast<int32_t>(pixhaul::MWIPHTTPCameraProtocol::HTTPAsync);
    params.Username = none.get();
    params.Password = none.get();
    params.Flags = 1;
    if (!source || source.As<pixhaul::IMWIPHTTPFFMPEGSource>()->SetParams(params) != S_OK) std::abort();
    auto sink = MakeCom<CountingSink>();
    graph->AddFilter(source.get(), u"Camera");
    graph->AddFilter(sink.get(), u"Sink");
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> out;
    ComPtr<IPin> in;
    source->EnumPins(pins.put());
    pins->Next(1, out.put(), nullptr);
    sink->EnumPins(pins.put());
    pins->Next(1, in.put(), nullptr);
    if (FAILED(graph->ConnectDirect(out.get(), in.get(), nullptr))) std::abort();
    ComPtr<IMediaControl> control = graph.As<IMediaControl>();
    control->Run();
    while (sink->count < kFrames)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    control->Stop();
    return {sink->SteadySecondsPerSample(), sink->kept};
}

void BM_NetworkCameraMjpeg1080p(benchmark::State& state) {
    filters::RegisterMakerFilters();
    std::vector<std::string> pictures;
    for (int n = 0; n < kPictures; ++n) pictures.push_back(Picture(n));
    std::vector<std::string> parts;
    for (const std::string& jpeg : pictures)
        parts.push_back("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
                        "\r\n\r\n" + jpeg + "\r\n");
    // Each connection starts at picture 0: the picture the sink keeps is
    // known.
    testsupport::TestHttpServer camera([&](const testsupport::TestHttpServer::Request&,
                                           testsupport::TestHttpServer::Connection& c) {
        c.Send("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n");
        for (std::size_t n = 0; c.Send(parts[n % parts.size()]); ++n) {
        }
        c.Close();
    });

    tjhandle handle = tjInitDecompress();
    std::vector<uint8_t> frame(kFrameBytes);
    std::size_t next = 0;
    const auto decode = [&] {
        const std::string& jpeg = pictures[next++ % pictures.size()];
        if (tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.data()),
                          static_cast<unsigned long>(jpeg.size()), frame.data(), kWidth, kWidth * 3, kHeight, TJPF_BGR,
                          TJFLAG_BOTTOMUP) != 0)
            std::abort();
    };

    double bestFilter = 1e30;
    double bestDirect = 1e30;
    std::vector<uint8_t> kept;
    for (auto _ : state) {
        Run run = RunSource(camera.Url("/video.mjpg"));
        bestFilter = std::min(bestFilter, run.secondsPerPicture);
        kept = std::move(run.kept);
        const auto t0 = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < kFrames - kWarmUp; ++i) decode();
        bestDirect = std::min(bestDirect, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                                              static_cast<double>(kFrames - kWarmUp));
    }
    // The kept picture is the kKept-th of the stream: picture kKept % 8.
    next = kKept % kPictures;
    decode();
    int maxDiff = kept.size() == frame.size() ? 0 : 255;
    for (std::size_t i = 0; i < std::min(kept.size(), frame.size()); ++i)
        maxDiff = std::max(maxDiff, std::abs(int{kept[i]} - int{frame[i]}));
    tjDestroy(handle);
    state.counters["filter_ms"] = bestFilter * 1e3;
    state.counters["direct_ms"] = bestDirect * 1e3;
    state.counters["ratio"] = bestFilter / bestDirect;
    state.counters["max_diff"] = maxDiff;
}
BENCHMARK(BM_NetworkCameraMjpeg1080p)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
