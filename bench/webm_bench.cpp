// A 720p30 WebM recording: moving I420 frames through the VP8 Encoder and
// the WebM Muxer into the File Writer, against libvpx called directly with
// the same settings on the same frames, in the same run. The settings are
// the ones that record live (realtime deadline, one thread, CBR 2000
// kbit/s: the component's defaults but for the deadline).
//
// Counters:
//   ours_cpu_s  process CPU time per second of video, the whole graph
//   ref_cpu_s   the same for libvpx alone
//   ratio       ours_cpu_s / ref_cpu_s (target: at most 1.15)
//   ours_kbps, ref_kbps  the bitrates written, which should agree
#include <benchmark/benchmark.h>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <vector>

#include "bench/FrameSource.h"
#include "filters/thirdparty/ThirdPartyFilters.h"
#include "graph/PHThirdPartyAPI6.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/StockClassIds.h"
#include "platform/win32/WinString.h"

namespace {

using namespace win;

constexpr CLSID CLSID_BenchWebMSource = GUID::Parse("{2B0C9F60-4A51-4D8C-8E0B-00000000C401}");
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 90;  // three seconds
constexpr double kVideoSeconds = kFrames / 30.0;
constexpr int kBitrate = 2000;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A second of a moving test picture: diagonal bands that travel, a block
// that crosses, and some grain, so that every frame is new work.
std::vector<std::vector<BYTE>> MovingFrames() {
    std::vector<std::vector<BYTE>> frames;
    unsigned seed = 12345;
    for (int n = 0; n < 30; ++n) {
        std::vector<BYTE> f(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2, 128);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245 + 12345;
                const bool block = x / 160 == n % 8 && y / 160 == 2;
                f[static_cast<std::size_t>(y) * kWidth + x] =
                    static_cast<BYTE>(block ? 235 : ((x + y + 6 * n) & 0xFF) / 2 + 40 + (seed >> 28));
            }
        for (int i = 0; i < kWidth * kHeight / 4; ++i)
            f[static_cast<std::size_t>(kWidth) * kHeight + i] = static_cast<BYTE>(100 + (i + n) % 56);
        frames.push_back(std::move(f));
    }
    return frames;
}

// libvpx as the VP8 Encoder sets it up; the bytes of the packets.
double EncodeDirectly(const std::vector<std::vector<BYTE>>& frames, std::size_t& bytes) {
    vpx_codec_enc_cfg_t cfg;
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0);
    cfg.g_w = kWidth;
    cfg.g_h = kHeight;
    cfg.g_timebase = vpx_rational{1, static_cast<int>(UNITS)};
    cfg.g_lag_in_frames = 0;
    cfg.g_threads = 1;
    cfg.rc_target_bitrate = kBitrate;
    cfg.rc_end_usage = VPX_CBR;
    vpx_codec_ctx_t codec;
    vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &cfg, 0);
    bytes = 0;
    const double t0 = CpuSeconds();
    vpx_image_t image;
    for (int n = 0; n < kFrames; ++n) {
        auto* data = const_cast<BYTE*>(frames[static_cast<std::size_t>(n) % frames.size()].data());
        vpx_img_wrap(&image, VPX_IMG_FMT_I420, kWidth, kHeight, 1, data);
        vpx_codec_encode(&codec, &image, n * (UNITS / 30), UNITS / 30, 0, VPX_DL_REALTIME);
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec, &iter))
            if (pkt->kind == VPX_CODEC_CX_FRAME_PKT) bytes += pkt->data.frame.sz;
    }
    const double cpu = CpuSeconds() - t0;
    vpx_codec_destroy(&codec);
    return cpu;
}

// source -> VP8 Encoder -> WebM Muxer -> File Writer, built once.
struct Recording {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<bench::FrameSource> source;
    std::filesystem::path file = std::filesystem::temp_directory_path() / "pixhaul-webm-bench.webm";

    explicit Recording(std::vector<std::vector<BYTE>> frames) {
        filters::RegisterThirdPartyFilters();
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void());
        control = graph.As<IMediaControl>();
        events = graph.As<IMediaEvent>();
        // The graph runs as fast as it can: no clock to wait on.
        graph.As<IMediaFilter>()->SetSyncSource(nullptr);
        source = MakeCom<bench::FrameSource>(
            CLSID_BenchWebMSource, MakeVideoInfoType(MEDIASUBTYPE_I420, kWidth, kHeight, 12, UNITS / 30), frames[0], 4);
        source->pictures = std::move(frames);
        source->frames = kFrames;
        ComPtr<IBaseFilter> vp8, mux, writer;
        CoCreateInstance(pixhaul::CLSID_VP8Encoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, vp8.put_void());
        CoCreateInstance(pixhaul::CLSID_WebmMuxer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.put_void());
        CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, writer.put_void());
        writer.As<IFileSinkFilter>()->SetFileName(Utf8ToWide(file.string()).c_str(), nullptr);
        graph->AddFilter(source.get(), u"Source");
        graph->AddFilter(vp8.get(), u"VP8 Encoder");
        graph->AddFilter(mux.get(), u"WebM Muxer");
        graph->AddFilter(writer.get(), u"File Writer");
        graph->ConnectDirect(bench::PinAt(source.get(), 0).get(), bench::PinAt(vp8.get(), 0).get(), nullptr);
        ComPtr<pixhaul::IVP8Encoder> settings = vp8.As<pixhaul::IVP8Encoder>();
        settings->SetDeadline(1);
        settings->SetThreadCount(1);
        settings->SetTargetBitrate(kBitrate);
        settings->SetEndUsage(1);
        graph->ConnectDirect(bench::PinAt(vp8.get(), 1).get(), bench::PinAt(mux.get(), 0).get(), nullptr);
        graph->ConnectDirect(bench::PinAt(mux.get(), 2).get(), bench::PinAt(writer.get(), 0).get(), nullptr);
    }
    ~Recording() {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }

    double Run(std::size_t& bytes) {
        const double t0 = CpuSeconds();
        control->Run();
        LONG code = 0;
        events->WaitForCompletion(60000, &code);
        control->Stop();
        const double cpu = CpuSeconds() - t0;
        std::error_code ignored;
        bytes = static_cast<std::size_t>(std::filesystem::file_size(file, ignored));
        return cpu;
    }
};

void BM_WebMRecording720p30(benchmark::State& state) {
    std::vector<std::vector<BYTE>> frames = MovingFrames();
    Recording recording(frames);
    double ours = 1e30;
    double ref = 1e30;
    std::size_t oursBytes = 0;
    std::size_t refBytes = 0;
    for (auto _ : state) {
        ours = std::min(ours, recording.Run(oursBytes));
        ref = std::min(ref, EncodeDirectly(frames, refBytes));
    }
    state.counters["ours_cpu_s"] = ours / kVideoSeconds;
    state.counters["ref_cpu_s"] = ref / kVideoSeconds;
    state.counters["ratio"] = ours / ref;
    state.counters["ours_kbps"] = static_cast<double>(oursBytes) * 8 / 1000 / kVideoSeconds;
    state.counters["ref_kbps"] = static_cast<double>(refBytes) * 8 / 1000 / kVideoSeconds;
}
BENCHMARK(BM_WebMRecording720p30)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
