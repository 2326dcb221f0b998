// The compressors' cost against their encoders called directly.
//
// The MJPEG Compressor's cost per frame at 1080p YUY2: a source pushing
// frames through the compressor into a sink that keeps the last picture, in
// a real graph, against libavcodec's MJPEG encoder called directly with the
// same settings on the same frames, already converted to its planar
// full-range format, measured in the same run. The filter adds the
// conversion, the copy of each frame into the source's sample, the copy of
// each picture into an output sample and the sample handling.
//
// Reported counters:
//   filter_ms          the chain's wall time per frame in steady state (from
//                      the sink's tenth sample to its last, the best run)
//   direct_ms          libavcodec's encode of one frame
//   ratio              filter_ms / direct_ms
//   filter_psnr_db     the filter's last picture, decoded by libavcodec, against
//   direct_psnr_db     the source frame (and the direct encode's)
//   allocs_per_frame   operator new calls per frame in steady state (0: the
//                      difference of a long and a short run)
// and the same for the "MPEG Layer-3" compressor per audio buffer, and a
// whole MJPEG recording (below).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "bench/AllocationCounter.h"
#include "bench/FrameSource.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/dshow/StockClassIds.h"
#include "platform/win32/WinString.h"
#include "platform/dshow/codecs/CodecClassIds.h"

namespace {

using namespace win;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr LONG kFrameBytes = kWidth * kHeight * 2;
constexpr CLSID CLSID_BenchYuvSource = GUID::Parse("{2B0C9F60-4A51-4D8C-8E0B-00000000C301}");
constexpr CLSID CLSID_BenchLastPictureSink = GUID::Parse("{2B0C9F60-4A51-4D8C-8E0B-00000000C302}");

// A picture with detail for the encoder: gradients, a grid and a soft ripple, as YUY2.
std::vector<uint8_t> Picture() {
    std::vector<uint8_t> yuy2(static_cast<std::size_t>(kFrameBytes));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; x += 2) {
            uint8_t* p = &yuy2[static_cast<std::size_t>((y * kWidth + x) * 2)];
            auto luma = [&](int px) {
                const double ripple = 20 * std::sin(px * 0.05) * std::cos(y * 0.04);
                const int grid = (px % 64 < 2 || y % 64 < 2) ? 60 : 0;
                return static_cast<uint8_t>(std::clamp(16.0 + px * 160.0 / kWidth + ripple + grid, 16.0, 235.0));
            };
            p[0] = luma(x);
            p[1] = static_cast<uint8_t>(16 + y * 224 / kHeight);
            p[2] = luma(x + 1);
            p[3] = static_cast<uint8_t>(16 + x * 224 / kWidth);
        }
    return yuy2;
}

// Keeps the last picture it receives, in a buffer reserved once, and times
// the samples in steady state (from the kWarmUp-th to the last).
// Thread contract: DoRenderSample on the streaming thread; the fields are
// read after the graph stops.
class LastPictureSink : public RendererFilter {
public:
    explicit LastPictureSink(GUID subtype) : RendererFilter(CLSID_BenchLastPictureSink, false), subtype_(subtype) {
        last.reserve(kFrameBytes * 2);
    }
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override { return mt.subtype == subtype_ ? S_OK : S_FALSE; }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const auto n = static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0));
        if (n <= last.capacity()) last.assign(data, data + n);
        const auto now = std::chrono::steady_clock::now();
        if (count++ == kWarmUp) warm = now;
        latest = now;
        return S_OK;
    }
    double SteadySecondsPerSample() const {
        const int64_t n = count - 1 - kWarmUp;
        return n > 0 ? std::chrono::duration<double>(latest - warm).count() / static_cast<double>(n) : 0.0;
    }

    static constexpr int64_t kWarmUp = 10;
    std::vector<uint8_t> last;
    int64_t count = 0;
    std::chrono::steady_clock::time_point warm;
    std::chrono::steady_clock::time_point latest;

private:
    const GUID subtype_;
};

struct ChainRun {
    double secondsPerSample;  // of the compressor's output, in steady state
    uint64_t allocations;
    std::vector<uint8_t> lastPicture;
};

// source -> compressor -> sink of its output, `frames` buffers of `buffer`
// to the end; the compressor's output type is the first it offers.
ChainRun RunChain(const CLSID& clsid, AmMediaType type, std::vector<uint8_t> buffer, GUID output,
                  int64_t frames) {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> compressor;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.put_void())) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, compressor.put_void())))
        std::abort();
    auto source = MakeCom<bench::FrameSource>(CLSID_BenchYuvSource, std::move(type), std::move(buffer), 3);
    source->frames = frames;
    auto sink = MakeCom<LastPictureSink>(output);
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(compressor.get(), u"MJPEG");
    graph->AddFilter(sink.get(), u"Sink");
    if (FAILED(graph->ConnectDirect(bench::PinAt(source.get(), 0).get(), bench::PinAt(compressor.get(), 0).get(), nullptr)) ||
        FAILED(graph->ConnectDirect(bench::PinAt(compressor.get(), 1).get(), bench::PinAt(sink.get(), 0).get(), nullptr)))
        std::abort();
    ComPtr<IMediaControl> control = graph.As<IMediaControl>();
    ComPtr<IMediaEvent> events = graph.As<IMediaEvent>();
    const uint64_t before = bench::AllocationCount();
    control->Run();
    LONG code = 0;
    events->WaitForCompletion(120000, &code);
    const uint64_t allocations = bench::AllocationCount() - before;
    control->Stop();
    return {sink->SteadySecondsPerSample(), allocations, sink->last};
}

// The encoder as the compressor opens it: planar 4:2:2, full range, qscale 3.
AVCodecContext* OpenDirectEncoder() {
    const AVCodec* codec = avcodec_find_encoder_by_name("mjpeg");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = kWidth;
    ctx->height = kHeight;
    ctx->pix_fmt = AV_PIX_FMT_YUV422P;
    ctx->color_range = AVCOL_RANGE_JPEG;
    ctx->time_base = AVRational{1, 30};
    ctx->thread_type = FF_THREAD_SLICE;
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * 3;
    ctx->qmin = ctx->qmax = 3;
    if (avcodec_open2(ctx, codec, nullptr) < 0) std::abort();
    return ctx;
}

// Converts between YUY2 and planar YUV with libswscale (ranges given).
void Scale(AVPixelFormat from, const uint8_t* const src[4], const int srcStride[4], int srcRange, AVPixelFormat to,
           uint8_t* const dst[4], const int dstStride[4], int dstRange) {
    SwsContext* c = sws_alloc_context();
    av_opt_set_int(c, "srcw", kWidth, 0);
    av_opt_set_int(c, "srch", kHeight, 0);
    av_opt_set_int(c, "src_format", from, 0);
    av_opt_set_int(c, "dstw", kWidth, 0);
    av_opt_set_int(c, "dsth", kHeight, 0);
    av_opt_set_int(c, "dst_format", to, 0);
    av_opt_set_int(c, "src_range", srcRange, 0);
    av_opt_set_int(c, "dst_range", dstRange, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) std::abort();
    sws_scale(c, src, srcStride, 0, kHeight, dst, dstStride);
    sws_freeContext(c);
}

// A JPEG picture decoded by libavcodec and read back as studio-range YUY2,
// against the source frame.
double PsnrOf(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& source) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, static_cast<int>(jpeg.size()));
    std::memcpy(packet->data, jpeg.data(), jpeg.size());
    AVFrame* frame = av_frame_alloc();
    double psnr = 0;
    if (avcodec_send_packet(ctx, packet) >= 0 && avcodec_receive_frame(ctx, frame) >= 0) {
        std::vector<uint8_t> back(source.size());
        uint8_t* dst[4] = {back.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {kWidth * 2, 0, 0, 0};
        Scale(static_cast<AVPixelFormat>(frame->format), frame->data, frame->linesize, 1, AV_PIX_FMT_YUYV422, dst,
              dstStride, 0);
        double sum = 0;
        for (std::size_t i = 0; i < source.size(); ++i) {
            const double d = static_cast<double>(source[i]) - back[i];
            sum += d * d;
        }
        psnr = 10 * std::log10(255.0 * 255.0 * static_cast<double>(source.size()) / std::max(sum, 1.0));
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return psnr;
}

void BM_MjpegCompressor1080pYuy2(benchmark::State& state) {
    CoInitialize(nullptr);
    const int64_t frames = state.range(0);
    const std::vector<uint8_t> source = Picture();
    const AmMediaType yuy2 = MakeVideoInfoType(MEDIASUBTYPE_YUY2, kWidth, kHeight, 16, UNITS / 30);

    // The direct encoder's input: the same frame in its own format.
    AVCodecContext* direct = OpenDirectEncoder();
    AVFrame* planar = av_frame_alloc();
    planar->format = AV_PIX_FMT_YUV422P;
    planar->width = kWidth;
    planar->height = kHeight;
    av_frame_get_buffer(planar, 0);
    const uint8_t* src[4] = {source.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {kWidth * 2, 0, 0, 0};
    Scale(AV_PIX_FMT_YUYV422, src, srcStride, 0, AV_PIX_FMT_YUV422P, planar->data, planar->linesize, 1);
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> directPicture;

    double filter = 1e30;
    double reference = 1e30;
    double allocs = 0;
    std::vector<uint8_t> filterPicture;
    int64_t runs = 0;
    int64_t pts = 0;  // rising across the runs, as the encoder expects
    for (auto _ : state) {
        const ChainRun shortRun = RunChain(CLSID_MjpegCompressor, yuy2, source, MEDIASUBTYPE_MJPG, frames / 2);
        const ChainRun longRun = RunChain(CLSID_MjpegCompressor, yuy2, source, MEDIASUBTYPE_MJPG, frames);
        const double extra = static_cast<double>(frames - frames / 2);
        filter = std::min(filter, longRun.secondsPerSample);
        allocs += (static_cast<double>(longRun.allocations) - static_cast<double>(shortRun.allocations)) / extra;
        filterPicture = longRun.lastPicture;

        const auto t0 = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < frames / 2; ++i) {
            planar->pts = pts++;
            if (avcodec_send_frame(direct, planar) < 0) std::abort();
            while (avcodec_receive_packet(direct, packet) >= 0) {
                benchmark::DoNotOptimize(packet->data);
                if (i == frames / 2 - 1) directPicture.assign(packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
        }
        reference = std::min(reference, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                                            static_cast<double>(frames / 2));
        ++runs;
    }
    state.counters["filter_ms"] = filter * 1e3;
    state.counters["direct_ms"] = reference * 1e3;
    state.counters["ratio"] = filter / reference;
    state.counters["filter_psnr_db"] = PsnrOf(filterPicture, source);
    state.counters["direct_psnr_db"] = PsnrOf(directPicture, source);
    state.counters["allocs_per_frame"] = allocs / static_cast<double>(runs);
    av_packet_free(&packet);
    av_frame_free(&planar);
    avcodec_free_context(&direct);
    CoUninitialize();
}

BENCHMARK(BM_MjpegCompressor1080pYuy2)->Arg(90)->Iterations(5)->Unit(benchmark::kMillisecond);

// The "MPEG Layer-3" compressor's cost per buffer of 1/30 s of 44100 Hz
// stereo (1470 samples) against libmp3lame through libavcodec fed the same
// sound directly, in its own sample format and frames of 1152 (the copy into
// those frames counted with the reference).
//   filter_us, direct_us, ratio, allocs_per_buffer as above
void BM_Mp3Compressor44100Stereo(benchmark::State& state) {
    CoInitialize(nullptr);
    const int64_t buffers = state.range(0);
    constexpr int kSamples = 1470;
    std::vector<uint8_t> pcm(kSamples * 4);
    for (int i = 0; i < kSamples; ++i)
        for (int c = 0; c < 2; ++c) {
            const auto v = static_cast<int16_t>(12000 * std::sin(i * (c + 1) * 0.0627));
            std::memcpy(&pcm[static_cast<std::size_t>((i * 2 + c) * 2)], &v, 2);
        }
    const AmMediaType type = MakePcmAudioType(2, 44100, 16);

    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    AVCodecContext* direct = avcodec_alloc_context3(codec);
    direct->sample_rate = 44100;
    av_channel_layout_default(&direct->ch_layout, 2);
    direct->sample_fmt = codec->sample_fmts[0];
    direct->bit_rate = 128000;
    direct->time_base = AVRational{1, 44100};
    if (avcodec_open2(direct, codec, nullptr) < 0) std::abort();
    AVFrame* frame = av_frame_alloc();
    frame->format = direct->sample_fmt;
    av_channel_layout_default(&frame->ch_layout, 2);
    frame->nb_samples = direct->frame_size;
    av_frame_get_buffer(frame, 0);
    if (direct->sample_fmt != AV_SAMPLE_FMT_S32P) std::abort();
    // The same sound in the encoder's planes, fed round and round.
    // Each plane runs one frame past the repeating buffer, so a frame is one copy.
    std::vector<int32_t> planes[2];
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kSamples + direct->frame_size; ++i) {
            int16_t v = 0;
            std::memcpy(&v, &pcm[static_cast<std::size_t>(((i % kSamples) * 2 + c) * 2)], 2);
            planes[c].push_back(static_cast<int32_t>(v) * 65536);
        }
    AVPacket* packet = av_packet_alloc();

    double filter = 1e30;
    double reference = 1e30;
    double allocs = 0;
    int64_t runs = 0;
    int64_t pts = 0;
    for (auto _ : state) {
        const ChainRun shortRun = RunChain(CLSID_AcmMpegLayer3, type, pcm, FourCCGuid(WAVE_FORMAT_MPEGLAYER3), buffers / 2);
        const ChainRun longRun = RunChain(CLSID_AcmMpegLayer3, type, pcm, FourCCGuid(WAVE_FORMAT_MPEGLAYER3), buffers);
        const double extra = static_cast<double>(buffers - buffers / 2);
        // A packet holds a layer-3 frame of 1152 samples; a buffer holds kSamples.
        filter = std::min(filter, longRun.secondsPerSample * kSamples / 1152.0);
        allocs += (static_cast<double>(longRun.allocations) - static_cast<double>(shortRun.allocations)) / extra;

        // As many samples as the extra buffers hold, in the encoder's frames.
        const int64_t frames = static_cast<int64_t>(extra) * kSamples / direct->frame_size;
        const auto t0 = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < frames; ++i) {
            for (int c = 0; c < 2; ++c)
                std::memcpy(frame->data[c], &planes[c][static_cast<std::size_t>(pts % kSamples)],
                            static_cast<std::size_t>(direct->frame_size) * sizeof(int32_t));
            frame->pts = pts;
            pts += direct->frame_size;
            if (avcodec_send_frame(direct, frame) < 0) std::abort();
            while (avcodec_receive_packet(direct, packet) >= 0) {
                benchmark::DoNotOptimize(packet->data);
                av_packet_unref(packet);
            }
        }
        reference = std::min(reference,
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / extra);
        ++runs;
    }
    state.counters["filter_us"] = filter * 1e6;
    state.counters["direct_us"] = reference * 1e6;
    state.counters["ratio"] = filter / reference;
    state.counters["allocs_per_buffer"] = allocs / static_cast<double>(runs);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&direct);
    CoUninitialize();
}

BENCHMARK(BM_Mp3Compressor44100Stereo)->Arg(600)->Iterations(5)->Unit(benchmark::kMillisecond);

// The filter's first pin of that direction, or null.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
    for (int i = 0;; ++i) {
        ComPtr<IPin> pin = bench::PinAt(filter, i);
        if (!pin) return pin;
        PIN_DIRECTION d = PINDIR_INPUT;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return pin;
    }
}

// The processor time of the process (every thread), in seconds.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A 1080p30 MJPEG recording as the component makes one: YUY2 frames from a
// source through the MJPEG Compressor, the AVI Mux and the File Writer into
// a file, against libavcodec's MJPEG encoder called directly on the same
// frames (already in its own format) with its packets written to a file,
// measured in the same run. Both are processor time of the whole process
// per second of video.
//   record_cpu_s_per_s   the recording's processor time per second of video
//   direct_cpu_s_per_s   the encoder's (and the file's) per second of video
//   ratio                record / direct (the target is at most 1.2)
//   record_mb, direct_mb the two files' sizes (the same pictures, the same
//                        quantiser: the container's bytes show here)
void BM_MjpegRecording1080p30(benchmark::State& state) {
    CoInitialize(nullptr);
    const int64_t frames = state.range(0);
    const std::vector<uint8_t> source = Picture();
    const AmMediaType yuy2 = MakeVideoInfoType(MEDIASUBTYPE_YUY2, kWidth, kHeight, 16, UNITS / 30);
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::filesystem::path recordPath = folder / "pixhaul-bench-record.avi";
    const std::filesystem::path directPath = folder / "pixhaul-bench-direct.mjpeg";

    AVCodecContext* direct = OpenDirectEncoder();
    AVFrame* planar = av_frame_alloc();
    planar->format = AV_PIX_FMT_YUV422P;
    planar->width = kWidth;
    planar->height = kHeight;
    av_frame_get_buffer(planar, 0);
    const uint8_t* src[4] = {source.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {kWidth * 2, 0, 0, 0};
    Scale(AV_PIX_FMT_YUYV422, src, srcStride, 0, AV_PIX_FMT_YUV422P, planar->data, planar->linesize, 1);
    AVPacket* packet = av_packet_alloc();

    double record = 1e30;
    double reference = 1e30;
    int64_t pts = 0;
    const double videoSeconds = static_cast<double>(frames) / 30.0;
    for (auto _ : state) {
        {
            ComPtr<IGraphBuilder> graph;
            ComPtr<IBaseFilter> compressor, mux, writer;
            if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                        graph.put_void())) ||
                FAILED(CoCreateInstance(CLSID_MjpegCompressor, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        compressor.put_void())) ||
                FAILED(CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        mux.put_void())) ||
                FAILED(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        writer.put_void())))
                std::abort();
            auto frameSource = MakeCom<bench::FrameSource>(CLSID_BenchYuvSource, yuy2, source, 3);
            frameSource->frames = frames;
            graph->AddFilter(frameSource.get(), u"Source");
            graph->AddFilter(compressor.get(), u"MJPEG");
            graph->AddFilter(mux.get(), u"AVI Mux");
            graph->AddFilter(writer.get(), u"File Writer");
            ComPtr<IFileSinkFilter> sink = writer.As<IFileSinkFilter>();
            const std::u16string name = win::Utf8ToWide(recordPath.string());
            if (!sink || FAILED(sink->SetFileName(name.c_str(), nullptr))) std::abort();
            const auto connect = [&](IBaseFilter* from, IBaseFilter* to) {
                if (FAILED(graph->ConnectDirect(FirstPin(from, PINDIR_OUTPUT).get(), FirstPin(to, PINDIR_INPUT).get(),
                                                nullptr)))
                    std::abort();
            };
            connect(frameSource.get(), compressor.get());
            connect(compressor.get(), mux.get());
            connect(mux.get(), writer.get());
            ComPtr<IMediaControl> control = graph.As<IMediaControl>();
            ComPtr<IMediaEvent> events = graph.As<IMediaEvent>();
            const double c0 = CpuSeconds();
            control->Run();
            LONG code = 0;
            events->WaitForCompletion(120000, &code);
            control->Stop();  // the file is finished here
            record = std::min(record, (CpuSeconds() - c0) / videoSeconds);
        }
        const double c0 = CpuSeconds();
        std::FILE* out = std::fopen(directPath.string().c_str(), "wb");
        if (out == nullptr) std::abort();
        for (int64_t i = 0; i < frames; ++i) {
            planar->pts = pts++;
            if (avcodec_send_frame(direct, planar) < 0) std::abort();
            while (avcodec_receive_packet(direct, packet) >= 0) {
                std::fwrite(packet->data, 1, static_cast<std::size_t>(packet->size), out);
                av_packet_unref(packet);
            }
        }
        std::fclose(out);
        reference = std::min(reference, (CpuSeconds() - c0) / videoSeconds);
    }
    state.counters["record_cpu_s_per_s"] = record;
    state.counters["direct_cpu_s_per_s"] = reference;
    state.counters["ratio"] = record / reference;
    std::error_code ignored;
    state.counters["record_mb"] = static_cast<double>(std::filesystem::file_size(recordPath, ignored)) / 1e6;
    state.counters["direct_mb"] = static_cast<double>(std::filesystem::file_size(directPath, ignored)) / 1e6;
    std::filesystem::remove(recordPath, ignored);
    std::filesystem::remove(directPath, ignored);
    av_packet_free(&packet);
    av_frame_free(&planar);
    avcodec_free_context(&direct);
    CoUninitialize();
}

BENCHMARK(BM_MjpegRecording1080p30)->Arg(90)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
