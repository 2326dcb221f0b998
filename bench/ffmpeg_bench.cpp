// The DS FFMPEG Encoder's cost against libavcodec and libavformat called
// directly, in the same run.
//
// A 720p30 MP4 recording of five seconds of YUY2 frames (a picture with
// detail that moves by one frame's worth each frame is too much for one
// prepared buffer, so the picture is still; both sides get the same):
//   filter   a source pushing the frames through a real graph into the
//            encoder filter, which converts them to 4:2:0, encodes them with
//            libx264 and writes a fragmented MP4
//   direct   the same conversion (libswscale), encoder settings (x264
//            veryfast, CRF 23, no B-frames, a key frame every two seconds)
//            and muxer options called directly on the same frames
//
// Reported counters:
//   filter_cpu_ms_per_s   process CPU time (every thread) per second of video
//   direct_cpu_ms_per_s
//   ratio                 filter / direct (target: at most 1.15)
//   filter_kbytes, direct_kbytes   the files' sizes: the same encoder on the
//                         same pictures writes the same amount
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "bench/FrameSource.h"
#include "filters/maker/FFMPEGEncoder.h"
#include "filters/maker/MakerFilters.h"
#include "platform/com/BStr.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/DShow.h"
#include "platform/win32/WinString.h"

namespace {

using namespace win;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 150;  // five seconds
constexpr double kSeconds = kFrames / 30.0;
constexpr CLSID CLSID_BenchFFMPEGSource = GUID::Parse("{2B0C9F60-4A51-4D8C-8E0B-00000000C401}");

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<uint8_t> Picture() {
    std::vector<uint8_t> yuy2(static_cast<std::size_t>(kWidth * kHeight * 2));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; x += 2) {
            uint8_t* p = &yuy2[static_cast<std::size_t>((y * kWidth + x) * 2)];
            const auto luma = [&](int px) {
                return static_cast<uint8_t>(16 + ((px * 7 + y * 3) % 200) + ((px / 16 + y / 16) % 2) * 19);
            };
            p[0] = luma(x);
            p[1] = static_cast<uint8_t>(16 + y * 224 / kHeight);
            p[2] = luma(x + 1);
            p[3] = static_cast<uint8_t>(16 + x * 224 / kWidth);
        }
    return yuy2;
}

std::string Scratch(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

double FileKBytes(const std::string& path) {
    std::error_code ignored;
    return static_cast<double>(std::filesystem::file_size(path, ignored)) / 1024.0;
}

// The frames through the filter in a graph; CPU seconds.
double RunFilter(const std::vector<uint8_t>& picture, const std::string& path) {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> encoder;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.put_void())) ||
        FAILED(CoCreateInstance(pixhaul::CLSID_FFMPEGEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                encoder.put_void())))
        std::abort();
    auto source = MakeCom<bench::FrameSource>(
        CLSID_BenchFFMPEGSource, MakeVideoInfoType(MEDIASUBTYPE_YUY2, kWidth, kHeight, 16, UNITS / 30), picture, 3);
    source->frames = kFrames;
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(encoder.get(), u"DS FFMPEG Encoder");
    if (FAILED(graph->ConnectDirect(bench::PinAt(source.get(), 0).get(), bench::PinAt(encoder.get(), 0).get(),
                                    nullptr)))
        std::abort();
    pixhaul::FFMPEGEncoderParams p{};
    p.OutputFormat = 7;  // MP4
    const std::u16string name = Utf8ToWide(path);
    p.FileName = SysAllocString(name.c_str());
    ComPtr<pixhaul::IMWFFMPEGEncoder> settings = encoder.As<pixhaul::IMWFFMPEGEncoder>();
    settings->SetEncoderParams(p);
    SysFreeString(p.FileName);
    ComPtr<IMediaControl> control = graph.As<IMediaControl>();
    ComPtr<IMediaEvent> events = graph.As<IMediaEvent>();
    const double before = CpuSeconds();
    control->Run();
    LONG code = 0;
    events->WaitForCompletion(120000, &code);
    control->Stop();
    return CpuSeconds() - before;
}

// The same work with the libraries called directly; CPU seconds.
double RunDirect(const std::vector<uint8_t>& picture, const std::string& path) {
    const double before = CpuSeconds();
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVFormatContext* mux = nullptr;
    avformat_alloc_output_context2(&mux, nullptr, "mp4", path.c_str());
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = kWidth;
    c->height = kHeight;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, 30};
    c->framerate = {30, 1};
    c->max_b_frames = 0;
    c->gop_size = 60;
    c->sample_aspect_ratio = {1, 1};
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    av_opt_set(c->priv_data, "crf", "23", 0);
    if (avcodec_open2(c, codec, nullptr) < 0) std::abort();
    AVStream* st = avformat_new_stream(mux, nullptr);
    avcodec_parameters_from_context(st->codecpar, c);
    st->time_base = c->time_base;
    avio_open(&mux->pb, path.c_str(), AVIO_FLAG_WRITE);
    mux->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    av_dict_set_int(&options, "frag_duration", 1000000, 0);
    if (avformat_write_header(mux, &options) < 0) std::abort();
    av_dict_free(&options);
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUYV422, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    AVFrame* frame = av_frame_alloc();
    frame->format = c->pix_fmt;
    frame->width = kWidth;
    frame->height = kHeight;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    const auto drain = [&] {
        while (avcodec_receive_packet(c, packet) == 0) {
            av_packet_rescale_ts(packet, c->time_base, st->time_base);
            packet->stream_index = 0;
            av_interleaved_write_frame(mux, packet);
        }
    };
    const uint8_t* src[4] = {picture.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {kWidth * 2, 0, 0, 0};
    for (int n = 0; n < kFrames; ++n) {
        av_frame_make_writable(frame);
        sws_scale(sws, src, srcStride, 0, kHeight, frame->data, frame->linesize);
        frame->pts = n;
        avcodec_send_frame(c, frame);
        drain();
    }
    avcodec_send_frame(c, nullptr);
    drain();
    av_write_trailer(mux);
    avio_closep(&mux->pb);
    avformat_free_context(mux);
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(sws);
    avcodec_free_context(&c);
    return CpuSeconds() - before;
}

void BM_FFMPEGEncoderMp4_720p30(benchmark::State& state) {
    av_log_set_level(AV_LOG_ERROR);
    filters::RegisterMakerFilters();
    const std::vector<uint8_t> picture = Picture();
    const std::string filterPath = Scratch("pixhaul-ffmpeg-bench-filter.mp4");
    const std::string directPath = Scratch("pixhaul-ffmpeg-bench-direct.mp4");
    double filterBest = 1e9;
    double directBest = 1e9;
    for (auto _ : state) {
        filterBest = std::min(filterBest, RunFilter(picture, filterPath));
        directBest = std::min(directBest, RunDirect(picture, directPath));
    }
    state.counters["filter_cpu_ms_per_s"] = filterBest * 1000 / kSeconds;
    state.counters["direct_cpu_ms_per_s"] = directBest * 1000 / kSeconds;
    state.counters["ratio"] = filterBest / directBest;
    state.counters["filter_kbytes"] = FileKBytes(filterPath);
    state.counters["direct_kbytes"] = FileKBytes(directPath);
    std::filesystem::remove(filterPath);
    std::filesystem::remove(directPath);
}
BENCHMARK(BM_FFMPEGEncoderMp4_720p30)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
