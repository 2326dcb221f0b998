// Reads a coded stream back with libavformat, from memory, as an independent
// reader: its container, its first video stream and how many packets of it
// there are.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace win::devices::probe {

// Each field keeps its default until ProbeBytes gets that far, so a stream that opens but holds no
// video ends with opened true, size 0x0 and 0 packets.
struct Probed {
    bool opened = false;
    std::string format;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    int videoPackets = 0;
};

// Thread contract: one thread.
class MemoryReader {
public:
    explicit MemoryReader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    // libavformat calls this through a plain C pointer, so the reader comes back through opaque.
    // Short reads are fine, but the end must be AVERROR_EOF: 40000 bytes asked for in 32768s give
    // 32768, then 7232, then the end.
    static int Read(void* opaque, uint8_t* to, int size) {
        auto* self = static_cast<MemoryReader*>(opaque);
        const std::size_t left = self->bytes_.size() - self->at_;
        if (left == 0) return AVERROR_EOF;
        const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(size));
        std::memcpy(to, self->bytes_.data() + self->at_, n);
        self->at_ += n;
        return static_cast<int>(n);
    }

private:
    const std::vector<unsigned char>& bytes_;
    std::size_t at_ = 0;
};

inline Probed ProbeBytes(const std::vector<unsigned char>& bytes, const char* format = nullptr) {
    Probed probed;
    MemoryReader reader(bytes);
    constexpr int kBuffer = 32 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    // The 0 makes the context read-only, and without a seek callback the demuxer has to work from
    // front to back.
    AVIOContext* io = avio_alloc_context(buffer, kBuffer, 0, &reader, &MemoryReader::Read, nullptr, nullptr);
    AVFormatContext* ctx = avformat_alloc_context();
    ctx->pb = io;
    const AVInputFormat* input = format != nullptr ? av_find_input_format(format) : nullptr;
    if (avformat_open_input(&ctx, nullptr, input, nullptr) == 0) {
        probed.opened = true;
        probed.format = ctx->iformat->name;
        if (avformat_find_stream_info(ctx, nullptr) >= 0) {
            int video = -1;
            for (unsigned i = 0; i < ctx->nb_streams; ++i) {
                if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                    video = static_cast<int>(i);
                    probed.codec = ctx->streams[i]->codecpar->codec_id;
                    probed.width = ctx->streams[i]->codecpar->width;
                    probed.height = ctx->streams[i]->codecpar->height;
                    break;
                }
            }
            AVPacket* packet = av_packet_alloc();
            // With no video stream found the loop never starts. Packets of other streams are read
            // and released too, but not counted.
            while (video >= 0 && av_read_frame(ctx, packet) >= 0) {
                if (packet->stream_index == video) ++probed.videoPackets;
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
        }
        avformat_close_input(&ctx);
    }  // a context that failed to open is freed already
    // Closing the input leaves a caller's own AVIOContext alone, and avio_context_free does not
    // free the buffer. It is taken from io because libavformat may have replaced the one allocated
    // above.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return probed;
}

}  // namespace win::devices::probe
