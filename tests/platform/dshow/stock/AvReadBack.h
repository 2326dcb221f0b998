// Reads a recorded file back with libavformat, the independent reader of
// the recording tests: the container, each stream's codec, format and
// duration as the file states them, and every packet in the order the
// reader returns them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace win::readback {

struct Packet {
    int64_t pts = 0;  // in the stream's time base
    int64_t duration = 0;  // in the stream's time base
    int64_t pos = 0;       // byte offset in the file
    int size = 0;
    bool key = false;
    std::vector<uint8_t> data;
};

struct Stream {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    uint32_t codecTag = 0;
    int width = 0;
    int height = 0;
    int channels = 0;
    int sampleRate = 0;
    // Seconds: the stream's duration when its header gives one, else where
    // its last packet ends (the AVI reader gives audio streams none).
    double duration = 0;
    AVRational timeBase{0, 1};
    std::vector<Packet> packets;

    double Seconds(int64_t pts) const { return static_cast<double>(pts) * av_q2d(timeBase); }
    std::size_t Bytes() const {
        std::size_t n = 0;
        for (const Packet& p : packets)
            n += static_cast<std::size_t>(p.size);
        return n;
    }
};

struct File {
    bool opened = false;
    std::string format;
    double duration = 0;  // seconds, the container's
    std::vector<Stream> streams;
};

// Reads every packet of the file at `path`; `keepData` keeps their bytes.
inline File Read(const std::string& path, bool keepData = false) {
    File file;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) return file;
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        return file;
    }
    file.opened = true;
    file.format = ctx->iformat->name;
    file.duration = ctx->duration == AV_NOPTS_VALUE ? 0 : static_cast<double>(ctx->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        Stream s;
        s.type = st->codecpar->codec_type;
        s.codec = st->codecpar->codec_id;
        s.codecTag = st->codecpar->codec_tag;
        s.width = st->codecpar->width;
        s.height = st->codecpar->height;
        s.channels = st->codecpar->ch_layout.nb_channels;
        s.sampleRate = st->codecpar->sample_rate;
        s.timeBase = st->time_base;
        s.duration = st->duration == AV_NOPTS_VALUE ? 0 : static_cast<double>(st->duration) * av_q2d(st->time_base);
        file.streams.push_back(std::move(s));
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(ctx, packet) >= 0) {
        Packet p;
        p.pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        p.duration = packet->duration;
        p.pos = packet->pos;
        p.size = packet->size;
        p.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        if (keepData) p.data.assign(packet->data, packet->data + packet->size);
        file.streams[static_cast<std::size_t>(packet->stream_index)].packets.push_back(std::move(p));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    for (Stream& s : file.streams) {
        if (s.duration != 0 || s.packets.empty()) continue;
        int64_t end = 0;
        for (const Packet& p : s.packets)
            end = std::max(end, p.pts + p.duration);
        s.duration = s.Seconds(end);
    }
    avformat_close_input(&ctx);
    return file;
}

}  // namespace win::readback
