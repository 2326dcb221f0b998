// Reads an image file (BMP, PNG, JPEG, GIF, TIFF) with FFmpeg's decoders, an
// independent reader, into blue-green-red-alpha rows, top row first.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// A decoded picture. Thread contract: a plain value.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
    // The four bytes of pixel (x, y), y = 0 the top row.
    const uint8_t* Pixel(int x, int y) const {
        return bgra.data() +
               (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    }
};

// The first picture of the file; false when it cannot be read or decoded.
inline bool DecodeImageFile(const std::string& path, DecodedImage* out) {
    av_log_set_level(AV_LOG_ERROR);  // no notes on the small images' details
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
    bool ok = false;
    AVCodecContext* ctx = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int stream = avformat_find_stream_info(fmt, nullptr) >= 0
                           ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                           : -1;
    if (stream >= 0) {
        const AVCodec* codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
        ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (ctx && avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar) >= 0 &&
            avcodec_open2(ctx, codec, nullptr) >= 0) {
            bool got = false;
            while (!got && av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == stream && avcodec_send_packet(ctx, pkt) >= 0)
                    got = avcodec_receive_frame(ctx, frame) == 0;
                av_packet_unref(pkt);
            }
            if (!got && avcodec_send_packet(ctx, nullptr) >= 0) got = avcodec_receive_frame(ctx, frame) == 0;
            if (got) {
                out->width = frame->width;
                out->height = frame->height;
                out->bgra.assign(static_cast<size_t>(frame->width) * frame->height * 4, 0);
                SwsContext* sws = sws_getContext(
                    frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                    frame->height, AV_PIX_FMT_BGRA, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                    nullptr, nullptr, nullptr);
                if (sws) {
                    uint8_t* dst[4] = {out->bgra.data(), nullptr, nullptr, nullptr};
                    int dstStride[4] = {frame->width * 4, 0, 0, 0};
                    ok = sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) ==
                         frame->height;
                    sws_freeContext(sws);
                }
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return ok;
}

}  // namespace test_support
