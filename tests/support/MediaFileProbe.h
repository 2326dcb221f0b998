// Reads a recording back with libavformat and libavcodec, as an independent
// reader: the container, each stream's codec, its packets and key frames,
// the duration the file states (not one estimated from the bit rate), and
// whether every packet decodes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace pixhaul::probe {

struct ProbedStream {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    int packets = 0;
    int keyPackets = 0;
    int emptyPackets = 0;     // zero-size entries: a repeated (dropped) frame
    int decodedFrames = 0;    // pictures, or audio frames
    int64_t decodedSamples = 0;
    int decodeErrors = 0;
    double duration = 0;      // seconds, as the container states it
    std::vector<std::vector<uint8_t>> firstPackets;  // the first few packets' bytes
};

struct ProbedFile {
    bool opened = false;
    std::string format;
    double duration = 0;  // seconds
    bool durationFromBitrate = false;
    std::vector<ProbedStream> streams;

    int Count(AVMediaType type) const {
        int n = 0;
        for (const auto& s : streams) n += s.type == type;
        return n;
    }
    const ProbedStream* First(AVMediaType type) const {
        for (const auto& s : streams)
            if (s.type == type) return &s;
        return nullptr;
    }
};

// Opens the file and hands every packet, in the order the reader gives
// them, and every picture or stretch of sound its stream's decoder makes of
// them to the callbacks; a stream without a decoder, or a packet that does
// not decode, goes to onError. False when the file does not open.
struct DecodeCallbacks {
    std::function<void(const AVFormatContext&)> onOpen = [](const AVFormatContext&) {};
    std::function<void(const AVStream&, const AVPacket&)> onPacket = [](const AVStream&, const AVPacket&) {};
    std::function<void(const AVStream&, const AVFrame&)> onFrame = [](const AVStream&, const AVFrame&) {};
    std::function<void(const AVStream&)> onError = [](const AVStream&) {};
};

inline bool DecodeFile(const std::string& path, const DecodeCallbacks& callbacks) {
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) return false;
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        return true;
    }
    callbacks.onOpen(*ctx);
    std::vector<AVCodecContext*> decoders(ctx->nb_streams, nullptr);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (const AVCodec* codec = avcodec_find_decoder(ctx->streams[i]->codecpar->codec_id)) {
            AVCodecContext* dec = avcodec_alloc_context3(codec);
            if (avcodec_parameters_to_context(dec, ctx->streams[i]->codecpar) >= 0 && avcodec_open2(dec, codec, nullptr) >= 0)
                decoders[i] = dec;
            else
                avcodec_free_context(&dec);
        }
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto drain = [&](AVCodecContext* dec, const AVStream& st) {
        while (avcodec_receive_frame(dec, frame) == 0) {
            callbacks.onFrame(st, *frame);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(ctx, packet) >= 0) {
        const auto index = static_cast<unsigned>(packet->stream_index);
        if (index < ctx->nb_streams) {
            const AVStream& st = *ctx->streams[index];
            callbacks.onPacket(st, *packet);
            if (AVCodecContext* dec = decoders[index]; dec != nullptr && packet->size > 0) {
                if (avcodec_send_packet(dec, packet) < 0) callbacks.onError(st);
                drain(dec, st);
            }
        }
        av_packet_unref(packet);
    }
    for (unsigned i = 0; i < decoders.size(); ++i) {
        if (decoders[i] == nullptr) {
            callbacks.onError(*ctx->streams[i]);  // no decoder at all
            continue;
        }
        avcodec_send_packet(decoders[i], nullptr);
        drain(decoders[i], *ctx->streams[i]);
        avcodec_free_context(&decoders[i]);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&ctx);
    return true;
}

// Keeps up to `keepPackets` packets' bytes of each stream.
inline ProbedFile ProbeFile(const std::string& path, int keepPackets = 0) {
    ProbedFile file;
    DecodeCallbacks read;
    read.onOpen = [&](const AVFormatContext& ctx) {
        file.format = ctx.iformat->name;
        file.duration = ctx.duration > 0 ? static_cast<double>(ctx.duration) / AV_TIME_BASE : 0;
        file.durationFromBitrate = ctx.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
        for (unsigned i = 0; i < ctx.nb_streams; ++i) {
            const AVStream* st = ctx.streams[i];
            ProbedStream s;
            s.type = st->codecpar->codec_type;
            s.codec = st->codecpar->codec_id;
            s.width = st->codecpar->width;
            s.height = st->codecpar->height;
            s.sampleRate = st->codecpar->sample_rate;
            s.channels = st->codecpar->ch_layout.nb_channels;
            if (st->duration > 0) s.duration = static_cast<double>(st->duration) * av_q2d(st->time_base);
            file.streams.push_back(s);
        }
    };
    read.onPacket = [&](const AVStream& st, const AVPacket& packet) {
        ProbedStream& s = file.streams[static_cast<std::size_t>(st.index)];
        ++s.packets;
        if (packet.flags & AV_PKT_FLAG_KEY) ++s.keyPackets;
        if (packet.size == 0) ++s.emptyPackets;
        if (static_cast<int>(s.firstPackets.size()) < keepPackets)
            s.firstPackets.emplace_back(packet.data, packet.data + packet.size);
    };
    read.onFrame = [&](const AVStream& st, const AVFrame& frame) {
        ProbedStream& s = file.streams[static_cast<std::size_t>(st.index)];
        ++s.decodedFrames;
        s.decodedSamples += frame.nb_samples;
    };
    read.onError = [&](const AVStream& st) { ++file.streams[static_cast<std::size_t>(st.index)].decodeErrors; };
    file.opened = DecodeFile(path, read);
    return file;
}

}  // namespace pixhaul::probe
