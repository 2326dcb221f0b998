// A second, independent camera server for the network camera tests:
// libavformat's own HTTP server (the "listen" option) sending a stream that
// libavcodec encodes, frame after frame, of one colour: multipart MJPEG
// ("mpjpeg"), raw MPEG-4 ("m4v") or raw H.264 ("h264"); in a container
// ("mpegts", "asf") it may carry a sine tone beside the pictures.
//
// Thread contract: made and destroyed on the test's thread; one thread
// serves the single client. Destruction ends the stream and joins it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace testsupport {

struct AvStreamSpec {
    const char* encoder;  // "mjpeg", "mpeg4", "libx264"
    const char* muxer;    // "mpjpeg", "m4v", "h264"
    const char* mime;
    int width = 64;
    int height = 48;
    int frames = 30;
    int rate = 25;
    uint8_t y = 81, u = 90, v = 240;  // red
    // The tone: its encoder ("mp2", "aac", "wmav2"; none: no sound), rate,
    // channels (each the same tone), frequency and peak (of full scale).
    const char* audioEncoder = nullptr;
    int sampleRate = 48000;
    int channels = 1;
    double toneHz = 1000;
    double toneLevel = 0.5;
};

// A sine tone encoded into one stream of a muxer, beside its pictures.
// Thread contract: one thread.
struct ToneEncoder {
    struct Spec {
        const char* encoder;  // "mp2", "aac", "pcm_mulaw", ...
        int sampleRate;
        int channels;  // each the same tone
        double hz;
        double level;  // the peak, of full scale
    };

    ToneEncoder() = default;
    ToneEncoder(const ToneEncoder&) = delete;
    ToneEncoder& operator=(const ToneEncoder&) = delete;
    ~ToneEncoder() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&enc);
    }

    // Adds the stream to `out` (before its header is written); `frameSize`
    // sample frames a packet for an encoder that takes any number.
    bool Open(const Spec& s, AVFormatContext* out, int frameSize = 1024) {
        spec = s;
        const AVCodec* codec = avcodec_find_encoder_by_name(s.encoder);
        if (codec == nullptr || (enc = avcodec_alloc_context3(codec)) == nullptr) return false;
        enc->sample_rate = s.sampleRate;
        av_channel_layout_default(&enc->ch_layout, s.channels);
        enc->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        enc->bit_rate = 64000 * s.channels + 64000;
        enc->time_base = AVRational{1, s.sampleRate};
        if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(enc, codec, nullptr) < 0) return false;
        stream = avformat_new_stream(out, nullptr);
        avcodec_parameters_from_context(stream->codecpar, enc);
        stream->time_base = enc->time_base;
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        frame->format = enc->sample_fmt;
        frame->sample_rate = enc->sample_rate;
        frame->nb_samples = enc->frame_size > 0 ? enc->frame_size : frameSize;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        return av_frame_get_buffer(frame, 0) >= 0;
    }
    // Encodes the tone up to `seconds` into `out` (below 0: flushes the encoder).
    bool WriteUntil(AVFormatContext* out, double seconds) {
        const bool planar = av_sample_fmt_is_planar(enc->sample_fmt);
        const bool floats = enc->sample_fmt == AV_SAMPLE_FMT_FLTP || enc->sample_fmt == AV_SAMPLE_FMT_FLT;
        while (seconds >= 0 && written < static_cast<int64_t>(seconds * spec.sampleRate)) {
            av_frame_make_writable(frame);
            for (int i = 0; i < frame->nb_samples; ++i) {
                const double x =
                    spec.level * std::sin(2 * std::numbers::pi * spec.hz * static_cast<double>(written + i) /
                                          spec.sampleRate);
                for (int c = 0; c < spec.channels; ++c) {
                    const int at = planar ? i : i * spec.channels + c;
                    uint8_t* plane = frame->extended_data[planar ? c : 0];
                    if (floats) {
                        reinterpret_cast<float*>(plane)[at] = static_cast<float>(x);
                    } else {
                        reinterpret_cast<int16_t*>(plane)[at] = static_cast<int16_t>(std::lrint(x * 32767));
                    }
                }
            }
            frame->pts = written;
            written += frame->nb_samples;
            if (!Send(out, frame)) return false;
        }
        return seconds >= 0 || Send(out, nullptr);
    }

    AVCodecContext* enc = nullptr;
    AVStream* stream = nullptr;

private:
    bool Send(AVFormatContext* out, const AVFrame* f) {
        avcodec_send_frame(enc, f);
        while (avcodec_receive_packet(enc, packet) == 0) {
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(out, packet) < 0) return false;
        }
        return true;
    }

    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    Spec spec{};
    int64_t written = 0;  // sample frames so far
};

class TestAvServer {
public:
    explicit TestAvServer(const AvStreamSpec& spec) : spec_(spec) {
        port_ = FreePort();
        thread_ = std::thread([this] { Serve(); });
        WaitUntilListening();
    }
    ~TestAvServer() {
        stop_ = true;
        thread_.join();
    }

    std::string Url(const std::string& path = "/stream") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Whether the encoder exists in this libavcodec.
    static bool Has(const char* encoder) { return avcodec_find_encoder_by_name(encoder) != nullptr; }

private:
    static int FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t size = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        ::close(fd);
        return ntohs(address.sin_port);
    }
    // libavformat gives no word when it listens, and a probe connection
    // would be its one client: the kernel's socket table tells.
    void WaitUntilListening() const {
        char local[32];
        std::snprintf(local, sizeof local, "0100007F:%04X", port_);
        for (int attempt = 0; attempt < 2000; ++attempt) {
            std::ifstream table("/proc/net/tcp");
            std::string line;
            while (std::getline(table, line))
                if (line.find(local) != std::string::npos && line.find(" 0A ") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static int Interrupted(void* self) { return static_cast<TestAvServer*>(self)->stop_ ? 1 : 0; }

    void Serve() {
        const AVCodec* codec = avcodec_find_encoder_by_name(spec_.encoder);
        AVCodecContext* enc = avcodec_alloc_context3(codec);
        enc->width = spec_.width;
        enc->height = spec_.height;
        enc->time_base = AVRational{1, spec_.rate};
        enc->framerate = AVRational{spec_.rate, 1};
        enc->pix_fmt = std::string(spec_.encoder) == "mjpeg" ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
        enc->gop_size = 5;
        enc->max_b_frames = 0;
        if (std::string(spec_.encoder) == "libx264") {
            av_opt_set(enc->priv_data, "preset", "ultrafast", 0);
            av_opt_set(enc->priv_data, "tune", "zerolatency", 0);
        }
        AVFormatContext* out = nullptr;
        avformat_alloc_output_context2(&out, nullptr, spec_.muxer, nullptr);
        if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(enc, codec, nullptr) < 0) return;
        AVStream* stream = avformat_new_stream(out, nullptr);
        avcodec_parameters_from_context(stream->codecpar, enc);
        stream->time_base = enc->time_base;
        ToneEncoder tone;
        if (spec_.audioEncoder != nullptr &&
            !tone.Open({spec_.audioEncoder, spec_.sampleRate, spec_.channels, spec_.toneHz, spec_.toneLevel}, out))
            return;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "listen", "1", 0);
        av_dict_set(&options, "content_type", spec_.mime, 0);
        const AVIOInterruptCB interrupt{&TestAvServer::Interrupted, this};
        const std::string url = Url();
        if (avio_open2(&out->pb, url.c_str(), AVIO_FLAG_WRITE, &interrupt, &options) >= 0 &&
            avformat_write_header(out, nullptr) >= 0) {
            AVFrame* frame = av_frame_alloc();
            frame->format = enc->pix_fmt;
            frame->width = spec_.width;
            frame->height = spec_.height;
            av_frame_get_buffer(frame, 0);
            AVPacket* packet = av_packet_alloc();
            for (int n = 0; n <= spec_.frames && !stop_; ++n) {
                if (n < spec_.frames) {
                    av_frame_make_writable(frame);
                    for (int y = 0; y < spec_.height; ++y)
                        std::fill_n(frame->data[0] + y * frame->linesize[0], spec_.width, spec_.y);
                    for (int y = 0; y < spec_.height / 2; ++y) {
                        std::fill_n(frame->data[1] + y * frame->linesize[1], spec_.width / 2, spec_.u);
                        std::fill_n(frame->data[2] + y * frame->linesize[2], spec_.width / 2, spec_.v);
                    }
                    frame->pts = n;
                }
                avcodec_send_frame(enc, n < spec_.frames ? frame : nullptr);
                while (avcodec_receive_packet(enc, packet) == 0) {
                    av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
                    packet->stream_index = 0;
                    if (av_interleaved_write_frame(out, packet) < 0) stop_ = true;
                }
                // The sound up to the next picture.
                if (tone.enc != nullptr && !tone.WriteUntil(out, n < spec_.frames ? (n + 1.0) / spec_.rate : -1))
                    stop_ = true;
                avio_flush(out->pb);
            }
            if (!stop_) av_write_trailer(out);
            av_packet_free(&packet);
            av_frame_free(&frame);
        }
        av_dict_free(&options);
        avio_closep(&out->pb);
        avformat_free_context(out);
        avcodec_free_context(&enc);
    }

    AvStreamSpec spec_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testsupport
