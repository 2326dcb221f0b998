// Windows Media recording and streaming costs.
//
// BM_WmvRecording640x480: the process's CPU time per second of video of a
// 640x480 YUY2 source at 30 frames a second recorded through the WM ASF
// Writer (conversion, WMV2 encode, ASF muxing, file writes) against
// libavcodec's wmv2 encoder called directly with the same settings on the
// same frames, already converted to its planar format, measured in the
// same run. The frames move, so every one costs the encoder real work.
//
// BM_Streaming: the CPU time per second of video of the same source
// streamed through the network sink to 1 or 10 local clients that read and
// discard what they get, against the same stream to one client.
//
// Reported counters:
//   cpu_per_video_s   CPU seconds per second of video (ours)
//   direct_per_video_s   the same for the direct encoder (or one client)
//   ratio             ours / direct (targets: recording 1.2, ten clients 1.5)
//   psnr_db           the recording's last frame decoded by libavcodec
//                     against its source frame
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "platform/com/ComApi.h"
#include "platform/dshow/DShow.h"
#include "bench/FrameSource.h"
#include "platform/win32/WinString.h"
#include "platform/wmf/AsfWriter.h"
#include "platform/wmf/WMCodecs.h"
#include "platform/wmf/WMProfile.h"

using namespace win;

namespace {

// Both the writer graph and the direct encoder read these, so a change keeps the two sides
// comparable. kWidth must stay even, because a YUY2 group covers two pixels. kFps is also the
// number of distinct pictures Frames() makes, so the scene repeats every second of video.
constexpr int kWidth = 640, kHeight = 480, kFps = 30;
// At 30 frames a second this makes 120 frames per run. The counters divide by it to give the cost
// of one second of video.
constexpr int kSeconds = 4;
constexpr DWORD kBitrate = 662960;  // the 768 kbps LAN profile's video
constexpr CLSID CLSID_BenchMovingSource = GUID::Parse("{2B0C9F60-4A51-4D8C-8E0B-00000000C401}");

// The clock adds up the CPU time of every thread in the process. Encoder and sink threads are
// therefore counted, and so are the socket readers, while time spent sleeping or blocked is not.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A YUY2 frame with detail, shifted by `shift` pixels: a scene panning.
std::vector<BYTE> Frame(int shift) {
    std::vector<BYTE> yuy2(static_cast<size_t>(kWidth * kHeight * 2));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; x += 2) {
            // Four bytes hold two neighbouring pixels as Y0 U Y1 V, so each pixel has its own luma
            // and the pair shares one U and one V.
            BYTE* p = &yuy2[static_cast<size_t>((y * kWidth + x) * 2)];
            auto luma = [&](int px) {
                const int sx = px + shift;
                const double ripple = 30 * std::sin(sx * 0.07) * std::cos(y * 0.05);
                // Grid lines are 3 pixels wide and repeat every 48. With shift 4, the vertical
                // line that began at x = 48 begins at x = 44, so the picture moves left and up as
                // shift grows.
                const int grid = (sx % 48 < 3 || (y + shift) % 48 < 3) ? 70 : 0;
                // The terms span about 30 to 176 (60 - 30 up to 60 + 30 + 70 + 16), inside the
                // video luma range the clamp enforces. The last term adds fine texture that
                // travels sideways with the scene.
                return static_cast<BYTE>(std::clamp(60.0 + ripple + grid + ((sx * 7 + y * 13) % 17), 16.0, 235.0));
            };
            p[0] = luma(x);
            // The remainder is 0 to 223, so chroma stays within 16 to 239. U varies by row and V
            // by column.
            p[1] = static_cast<BYTE>(16 + ((y + shift) * 3) % 224);
            p[2] = luma(x + 1);
            p[3] = static_cast<BYTE>(16 + ((x + shift) * 2) % 224);
        }
    return yuy2;
}

std::vector<std::vector<BYTE>> Frames() {
    std::vector<std::vector<BYTE>> frames;
    // Shifts run 0, 4, ... 116. PsnrOfLastFrame rebuilds its reference picture from the same step
    // of 4, so the two must change together.
    for (int i = 0; i < kFps; ++i) frames.push_back(Frame(i * 4));
    return frames;
}

ComPtr<IWMProfile> VideoProfile() {
    ComPtr<IWMProfileManager> m;
    WMCreateProfileManager(m.put());
    ComPtr<IWMProfile> p;
    m->CreateEmptyProfile(WMT_VER_9_0, p.put());
    ComPtr<IWMStreamConfig> s;
    p->CreateNewStream(MEDIATYPE_Video, s.put());
    s->SetStreamNumber(1);
    s->SetBitrate(kBitrate);
    // The codec is chosen by its position in the table. It has to remain the one RunDirect opens
    // by name, or the ratio compares different encoders.
    AmMediaType mt = WMVideoFormatType(WMVideoCodecs()[1], WMStreamMode::CBR);
    // vih points into the format block of mt, so the size and rate must be written before mt is
    // handed to SetMediaType. The bit rate is given both here and on the stream.
    auto* vih = mt.FormatAs<VIDEOINFOHEADER>();
    vih->bmiHeader.biWidth = kWidth;
    vih->bmiHeader.biHeight = kHeight;
    vih->dwBitRate = kBitrate;
    ComPtr<IWMMediaProps> props;
    s.As(props);
    props->SetMediaType(&mt);
    // The stream is added last, once its number, rate and media type are set; later edits to s
    // would need the profile to be told of them.
    p->AddStream(s.get());
    return p;
}

// Runs the moving source into a WM ASF Writer; with clients, through a
// network sink read by that many local sockets. The CPU seconds spent.
double RunWriter(const std::string& path, int clients) {
    RegisterAsfWriter();
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> writer;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.put_void())) ||
        FAILED(CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, writer.put_void())))
        std::abort();
    ComPtr<IConfigAsfWriter> config;
    writer.As(config);
    // The profile determines the writer's input pins, so this comes before the lookup of "Video
    // Input 01" below.
    config->ConfigureFilterUsingProfile(VideoProfile().get());
    ComPtr<IFileSinkFilter> sink;
    writer.As(sink);
    sink->SetFileName(Utf8ToWide(path).c_str(), nullptr);
    ComPtr<IWMWriterNetworkSink> network;
    std::vector<std::thread> readers;
    std::atomic<bool> stop{false};
    if (clients > 0) {
        ComPtr<IWMWriterAdvanced2> advanced;
        writer.As(advanced);
        ComPtr<IWMWriterSink> fileSink;
        // Sink 0 is fetched before the network sink is added, while the index still means the
        // writer's own file sink. That sink is removed after the addition, so file writing is not
        // part of the streaming cost.
        advanced->GetSink(0, fileSink.put());
        WMCreateWriterNetworkSink(network.put());
        network->SetMaximumClients(static_cast<DWORD>(clients));
        // Zero asks Open to pick a free port, which it writes back here for the readers to connect
        // to.
        DWORD port = 0;
        if (FAILED(network->Open(&port))) std::abort();
        ComPtr<IWMWriterSink> asSink;
        network.As(asSink);
        advanced->AddSink(asSink.get());
        advanced->RemoveSink(fileSink.get());
        for (int i = 0; i < clients; ++i)
            readers.emplace_back([port, &stop] {
                // The port is captured by value because these threads outlive the block that
                // declares it.
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_port = htons(static_cast<uint16_t>(port));
                addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                    // The size sent below leaves out the string's terminating zero, giving 18
                    // bytes.
                    const char request[] = "GET / HTTP/1.0\r\n\r\n";
                    ::send(fd, request, sizeof request - 1, 0);
                    char buffer[65536];
                    // The loop ends when recv returns 0 or an error, so a reader normally lives
                    // until the sink closes its connection.
                    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
                    }
                }
                ::close(fd);
            });
        // Every client is in before the stream starts.
        ComPtr<IWMClientConnections2> connections;
        network.As(connections);
        // Connections are accepted asynchronously, so the count is polled every 2 ms until it
        // reaches the requested number. This happens before the clock is first read.
        for (DWORD n = 0; n < static_cast<DWORD>(clients);) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            connections->GetClientCount(&n);
            (void)stop;
        }
    }
    // UNITS is one second in 100 ns steps, so each frame lasts 10,000,000 / 30 = 333,333 of them.
    auto source = MakeCom<bench::FrameSource>(CLSID_BenchMovingSource,
                                              MakeVideoInfoType(MEDIASUBTYPE_YUY2, kWidth, kHeight, 16, UNITS / kFps),
                                              Frame(0), 3);
    source->pictures = Frames();
    source->frames = int64_t{kSeconds} * kFps;
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(writer.get(), u"WM ASF Writer");
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> out, in;
    source->FindPin(u"Out", out.put());
    writer->FindPin(u"Video Input 01", in.put());
    // ConnectDirect puts no converter between the pins, so the writer takes YUY2 itself and its
    // colour conversion falls inside the measured time.
    if (FAILED(graph->ConnectDirect(out.get(), in.get(), nullptr))) std::abort();
    ComPtr<IMediaControl> control = graph.As<IMediaControl>();
    ComPtr<IMediaEvent> events = graph.As<IMediaEvent>();
    // Building the graph, drawing the pictures and connecting the clients are all done by now and
    // stay out of the result.
    const double before = CpuSeconds();
    control->Run();
    LONG code = 0;
    // Run returns while the stream is still going, so this blocks for up to two minutes for the
    // graph to finish. Stop and Close are measured too, as they belong to completing the output.
    events->WaitForCompletion(120000, &code);
    control->Stop();
    if (network) network->Close();
    const double spent = CpuSeconds() - before;
    // Joining must follow network->Close(), since the readers sit in recv until their connections
    // end.
    for (auto& t : readers) t.join();
    return spent;
}

// libavcodec's wmv2 on the same frames, converted beforehand.
double RunDirect() {
    const AVCodec* codec = avcodec_find_encoder_by_name("wmv2");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = kWidth;
    c->height = kHeight;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 1000};
    c->framerate = AVRational{kFps, 1};
    c->bit_rate = kBitrate;
    // An interval of 300 frames is longer than the 120 encoded, so it forces no key frame after
    // the first.
    c->gop_size = kFps * 10;
    c->max_b_frames = 0;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) std::abort();
    // The conversion runs before the clock starts, so the direct figure covers encoding alone,
    // whereas RunWriter's includes converting.
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUYV422, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<AVFrame*> planar;
    for (const auto& f : Frames()) {
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = kWidth;
        frame->height = kHeight;
        av_frame_get_buffer(frame, 0);
        // YUYV is packed in a single plane, so only the first pointer and stride (1280 bytes) are
        // set and the rest are zero.
        const uint8_t* src[4] = {f.data()};
        const int stride[4] = {kWidth * 2};
        sws_scale(sws, src, stride, 0, kHeight, frame->data, frame->linesize);
        planar.push_back(frame);
    }
    AVPacket* packet = av_packet_alloc();
    const double before = CpuSeconds();
    for (int i = 0; i < kSeconds * kFps; ++i) {
        AVFrame* frame = planar[static_cast<size_t>(i % kFps)];
        // Timestamps are in milliseconds to match time_base: frames 0, 1, 2, 3 get 0, 33, 66, 100.
        frame->pts = i * 1000 / kFps;
        avcodec_send_frame(c, frame);
        while (avcodec_receive_packet(c, packet) == 0) av_packet_unref(packet);
    }
    // A null frame starts draining, and the loop after it collects what the encoder still holds,
    // inside the measured time.
    avcodec_send_frame(c, nullptr);
    while (avcodec_receive_packet(c, packet) == 0) av_packet_unref(packet);
    const double spent = CpuSeconds() - before;
    av_packet_free(&packet);
    for (AVFrame* f : planar) av_frame_free(&f);
    sws_freeContext(sws);
    avcodec_free_context(&c);
    return spent;
}

// The last video frame of a recording against the source frame it shows.
double PsnrOfLastFrame(const std::string& path) {
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return 0;
    avformat_find_stream_info(ctx, nullptr);
    const AVCodec* codec = avcodec_find_decoder(ctx->streams[0]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, ctx->streams[0]->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> luma;
    int decoded = 0;
    // Each decoded frame overwrites luma, so after the drain it holds the last one, and decoded
    // tells which frame that was.
    auto take = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            ++decoded;
            luma.assign(static_cast<size_t>(kWidth * kHeight), 0);
            // Rows are copied one by one because linesize may be wider than the picture.
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(&luma[static_cast<size_t>(y * kWidth)], frame->data[0] + y * frame->linesize[0], kWidth);
        }
    };
    while (av_read_frame(ctx, packet) >= 0) {
        avcodec_send_packet(dec, packet);
        av_packet_unref(packet);
        take();
    }
    // The null packet flushes frames the decoder has delayed; without it the last one could be
    // missed.
    avcodec_send_packet(dec, nullptr);
    take();
    // With all 120 frames decoded, (120 - 1) % 30 = 29 gives shift 116. This relies on the
    // recording keeping every frame and on the source cycling through its pictures in order.
    const auto source = Frame(((decoded - 1) % kFps) * 4);
    double sum = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        // Luma sits at every even byte of YUY2, hence i * 2. Chroma does not enter the figure.
        const double d = static_cast<double>(source[static_cast<size_t>(i) * 2]) - luma[static_cast<size_t>(i)];
        sum += d * d;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&dec);
    avformat_close_input(&ctx);
    // This is 10 log10(255² / mean squared error), with the pixel count moved to the numerator.
    // The floor of 1 avoids dividing by zero for identical pictures and caps the result near 103
    // dB.
    return 10 * std::log10(255.0 * 255.0 * kWidth * kHeight / std::max(sum, 1.0));
}

void BM_WmvRecording640x480(benchmark::State& state) {
    CoInitialize(nullptr);
    const std::string path = (std::filesystem::temp_directory_path() / "wmf_bench.wmv").string();
    double ours = 1e9, direct = 1e9;
    for (auto _ : state) {
        // The lowest of the runs is kept for each side, which filters out noise from other load.
        // Each run records to the same path, so psnr_db describes the last recording.
        ours = std::min(ours, RunWriter(path, 0));
        direct = std::min(direct, RunDirect());
    }
    state.counters["cpu_per_video_s"] = ours / kSeconds;
    state.counters["direct_per_video_s"] = direct / kSeconds;
    state.counters["ratio"] = ours / direct;
    state.counters["psnr_db"] = PsnrOfLastFrame(path);
    std::filesystem::remove(path);
}
BENCHMARK(BM_WmvRecording640x480)->Iterations(6)->Unit(benchmark::kMillisecond);

void BM_Streaming(benchmark::State& state) {
    CoInitialize(nullptr);
    const int clients = static_cast<int>(state.range(0));
    double ours = 1e9, one = 1e9;
    for (auto _ : state) {
        ours = std::min(ours, RunWriter(std::string(), clients));
        // The one-client baseline runs in the same iteration as the measured case, so both see
        // similar machine conditions.
        one = std::min(one, RunWriter(std::string(), 1));
    }
    state.counters["cpu_per_video_s"] = ours / kSeconds;
    state.counters["direct_per_video_s"] = one / kSeconds;
    state.counters["ratio"] = ours / one;
}
// Ten is the argument range(0) returns; the single-client case needs no entry of its own because
// every iteration runs it.
BENCHMARK(BM_Streaming)->Arg(10)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
