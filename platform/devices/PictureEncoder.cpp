/*
 * Paints a numbered test picture, codes it through libavcodec and hands the bytes out in
 * sample-sized pieces. EncodedStream::Fill drives the path: when no bytes are left over it draws a
 * frame and calls Encode, which copies the planes into an AVFrame and lets Drain collect the
 * packets. Packets reach output_ directly or, with a container, through the muxer and the
 * WriteOutput callback. output_ joins the two halves: the encoder appends at its end and Fill
 * removes from its front. Encode relies on a successful Create, since it uses the codec context
 * without checking it.
 */
#include "platform/devices/PictureEncoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "platform/dshow/Errors.h"

namespace win::devices {

namespace {

constexpr int kCounterBits = 16;
constexpr int kCounterRows = 16;
constexpr int kBoxSize = 64;
constexpr int kIoBufferBytes = 64 * 1024;

struct Yuv {
    uint8_t y, u, v;
};
// 75 % bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Yuv kBars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                          {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

// Clips at the top, bottom and right edges but uses x0 as it stands, so callers pass an x0 between
// 0 and the picture's width.
void FillRect(Picture& p, int x0, int y0, int w, int h, Yuv c) {
    const int x1 = std::min(p.width, x0 + w);
    const int y1 = std::min(p.height, y0 + h);
    for (int row = std::max(0, y0); row < y1; ++row)
        std::memset(&p.y[static_cast<std::size_t>(row) * p.width + x0], c.y,
                    static_cast<std::size_t>(x1 - x0));
    const int cw = p.width / 2;
    // The chroma planes have half the rows and columns, and odd ends round up so that the last
    // luma line is coloured too: y0 = 10 with h = 17 covers luma rows 10 to 26 and chroma rows 5
    // to 13.
    for (int row = std::max(0, y0) / 2; row < (y1 + 1) / 2; ++row) {
        std::memset(&p.u[static_cast<std::size_t>(row) * cw + x0 / 2], c.u,
                    static_cast<std::size_t>((x1 - x0 + 1) / 2));
        std::memset(&p.v[static_cast<std::size_t>(row) * cw + x0 / 2], c.v,
                    static_cast<std::size_t>((x1 - x0 + 1) / 2));
    }
}

}  // namespace

// Rows are packed without padding, so a plane's stride is its width; FillRect and Encode compute
// row offsets on that basis. At 720x576 y holds 414720 bytes, u and v 103680 each.
Picture::Picture(int w, int h)
    : width(w),
      height(h),
      y(static_cast<std::size_t>(w) * h),
      u(static_cast<std::size_t>(w / 2) * (h / 2)),
      v(static_cast<std::size_t>(w / 2) * (h / 2)) {}

void DrawTestPattern(Picture& p, int64_t frame) {
    // Smaller pictures are left untouched. From 32 pixels of width on, a counter block is at least
    // two pixels wide after rounding down to even.
    if (p.width < 2 * kCounterBits || p.height < 2 * kCounterRows) return;
    const int barsHeight = p.height - kCounterRows;
    for (int i = 0; i < 8; ++i) {
        // Even edges keep neighbouring bars from sharing a chroma column. At width 100 the second
        // bar runs from 12 to 24, as 25 is rounded down.
        const int x0 = (p.width * i / 8) & ~1;
        const int x1 = (p.width * (i + 1) / 8) & ~1;
        FillRect(p, x0, 0, x1 - x0, barsHeight, kBars[i]);
    }
    const int span = std::max(2, p.width - kBoxSize);
    // At width 720 the span is 656, so the box moves 8 pixels a frame and is back at the left edge
    // after 82 frames.
    const int boxX = static_cast<int>((frame * 8) % span) & ~1;
    FillRect(p, boxX, (barsHeight / 3) & ~1, std::min(kBoxSize, p.width), std::min(kBoxSize, barsHeight / 2),
             Yuv{235, 128, 128});
    const int block = (p.width / kCounterBits) & ~1;
    for (int bit = 0; bit < kCounterBits; ++bit) {
        // Only the low 16 bits are drawn, so the number wraps at 65536. Frame 5 turns on blocks 13
        // and 15, counted from 0 at the left.
        const bool on = ((frame >> (kCounterBits - 1 - bit)) & 1) != 0;
        FillRect(p, bit * block, barsHeight, block, kCounterRows,
                 on ? Yuv{235, 128, 128} : Yuv{16, 128, 128});
    }
}

int64_t ReadFrameNumber(const uint8_t* luma, int stride, int width, int height) {
    if (luma == nullptr || width < 2 * kCounterBits || height < 2 * kCounterRows) return -1;
    // Must match the block width in DrawTestPattern, or the samples drift into neighbouring
    // blocks.
    const int block = (width / kCounterBits) & ~1;
    const int row = height - kCounterRows / 2;
    int64_t number = 0;
    for (int bit = 0; bit < kCounterBits; ++bit) {
        // Samples the middle of the block, away from edges that lossy coding smears. The blocks
        // are drawn at 16 and 235, which leaves a wide margin on both sides of the limits below.
        const uint8_t value = luma[static_cast<std::ptrdiff_t>(row) * stride + bit * block + block / 2];
        if (value > 70 && value < 180) return -1;  // neither black nor white
        number = (number << 1) | (value >= 180 ? 1 : 0);
    }
    return number;
}

// Owns the FFmpeg objects. Members start as null and the destructor copes with a partly built set,
// so Create can return early at any step.
struct PictureEncoder::Av {
    AVCodecContext* codec = nullptr;
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;

    ~Av() {
        if (format != nullptr) {
            if (format->pb != nullptr) {
                // The buffer is freed through pb because the I/O context may have replaced the one
                // it was given. avformat_free_context does not release a custom pb, so this has to
                // come first.
                av_freep(&format->pb->buffer);
                avio_context_free(&format->pb);
            }
            avformat_free_context(format);
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

PictureEncoder::PictureEncoder() = default;
// Defaulted here, where Av is complete, because destroying the unique_ptr needs its full
// definition.
PictureEncoder::~PictureEncoder() = default;

int PictureEncoder::WriteOutput(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<PictureEncoder*>(opaque);
    // Called from C code in libavformat, which an exception must not pass through; a failed
    // allocation becomes an error code instead.
    try {
        self->output_.insert(self->output_.end(), data, data + size);
    } catch (...) {
        return AVERROR(ENOMEM);
    }
    return size;
}

std::unique_ptr<PictureEncoder> PictureEncoder::Create(const Settings& s, HRESULT& hr) {
    // The plain null returns below report this value; paths with a better reason overwrite it
    // first.
    hr = E_FAIL;
    try {
        std::unique_ptr<PictureEncoder> enc(new PictureEncoder());
        enc->av_ = std::make_unique<Av>();
        Av& av = *enc->av_;
        const AVCodec* codec = avcodec_find_encoder_by_name(s.codec.c_str());
        if (codec == nullptr) return nullptr;
        av.codec = avcodec_alloc_context3(codec);
        av.frame = av_frame_alloc();
        av.packet = av_packet_alloc();
        if (av.codec == nullptr || av.frame == nullptr || av.packet == nullptr) {
            hr = E_OUTOFMEMORY;
            return nullptr;
        }
        av.codec->width = s.width;
        av.codec->height = s.height;
        av.codec->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one frame, so Encode can use a running picture count as the timestamp.
        av.codec->time_base = AVRational{1, s.fps};
        av.codec->framerate = AVRational{s.fps, 1};
        av.codec->bit_rate = s.bitRate;
        if (s.codec == "mpeg2video") {
            av.codec->gop_size = s.gop;
            av.codec->max_b_frames = 0;  // no delay: each picture leaves at once
            // Both the flag and global_quality are needed for a constant quantiser; the quality is
            // in lambda units, hence the factor.
            av.codec->flags |= AV_CODEC_FLAG_QSCALE;
            av.codec->global_quality = FF_QP2LAMBDA * s.quantiser;
        }
        if (!s.container.empty()) {
            if (avformat_alloc_output_context2(&av.format, nullptr, s.container.c_str(), nullptr) < 0 ||
                av.format == nullptr)
                return nullptr;
            // The codec reads this flag when it is opened, so the container has to be chosen
            // before avcodec_open2.
            if ((av.format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
                av.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (avcodec_open2(av.codec, codec, nullptr) < 0) return nullptr;

        av.frame->format = AV_PIX_FMT_YUV420P;
        av.frame->width = s.width;
        av.frame->height = s.height;
        if (av_frame_get_buffer(av.frame, 0) < 0) {
            hr = E_OUTOFMEMORY;
            return nullptr;
        }
        if (av.format != nullptr) {
            av.stream = avformat_new_stream(av.format, nullptr);
            if (av.stream == nullptr) return nullptr;
            // Copied after the codec is opened, since opening fills in parameters such as
            // extradata.
            avcodec_parameters_from_context(av.stream->codecpar, av.codec);
            av.stream->time_base = av.codec->time_base;
            auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
            if (buffer == nullptr) {
                hr = E_OUTOFMEMORY;
                return nullptr;
            }
            // The callback gets a raw pointer to the encoder. It stays valid because the object
            // lives on the heap, cannot be copied and owns the context that holds the pointer.
            av.format->pb = avio_alloc_context(buffer, kIoBufferBytes, 1, enc.get(), nullptr,
                                               &PictureEncoder::WriteOutput, nullptr);
            if (av.format->pb == nullptr) {
                // No pb exists yet, so the destructor of Av would not find this buffer.
                av_free(buffer);
                hr = E_OUTOFMEMORY;
                return nullptr;
            }
            av.format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
        }
        enc->output_.reserve(1 << 20);
        hr = S_OK;
        return enc;
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
        return nullptr;
    } catch (...) {
        hr = E_UNEXPECTED;
        return nullptr;
    }
}

HRESULT PictureEncoder::Encode(const Picture& p) {
    Av& av = *av_;
    if (p.width != av.codec->width || p.height != av.codec->height) return E_INVALIDARG;
    // Written once, before the first packet; its bytes go through pb ahead of the first picture's.
    if (av.format != nullptr && !av.headerWritten) {
        if (avformat_write_header(av.format, nullptr) < 0) return E_FAIL;
        av.headerWritten = true;
    }
    // The codec may still hold a reference to the previous picture's buffer; this gives the frame
    // a private one when it does.
    if (av_frame_make_writable(av.frame) < 0) return E_OUTOFMEMORY;
    const uint8_t* planes[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int widths[3] = {p.width, p.width / 2, p.width / 2};
    const int heights[3] = {p.height, p.height / 2, p.height / 2};
    // Copied row by row because linesize may include padding that the packed Picture planes lack.
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < heights[plane]; ++row)
            std::memcpy(av.frame->data[plane] + static_cast<std::ptrdiff_t>(row) * av.frame->linesize[plane],
                        planes[plane] + static_cast<std::ptrdiff_t>(row) * widths[plane],
                        static_cast<std::size_t>(widths[plane]));
    av.frame->pts = next_++;
    av.frame->quality = av.codec->global_quality;
    if (avcodec_send_frame(av.codec, av.frame) < 0) return E_FAIL;
    return Drain();
}

HRESULT PictureEncoder::Drain() {
    Av& av = *av_;
    for (;;) {
        const int got = avcodec_receive_packet(av.codec, av.packet);
        // EAGAIN means that the codec wants another picture first, which is the normal end of a
        // drain and not a failure.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return S_OK;
        if (got < 0) return E_FAIL;
        if (av.format == nullptr) {
            try {
                output_.insert(output_.end(), av.packet->data, av.packet->data + av.packet->size);
            } catch (...) {
                av_packet_unref(av.packet);
                return E_OUTOFMEMORY;
            }
            av_packet_unref(av.packet);
            continue;
        }
        // The muxer may have changed the stream's time base when it wrote the header. With a 90
        // kHz base at 25 fps, timestamp 3 becomes 10800.
        av_packet_rescale_ts(av.packet, av.codec->time_base, av.stream->time_base);
        av.packet->stream_index = av.stream->index;
        const int written = av_write_frame(av.format, av.packet);
        av_packet_unref(av.packet);
        if (written < 0) return E_FAIL;
        // Pushes what pb still buffers through WriteOutput, so output_ is up to date when Encode
        // returns.
        avio_flush(av.format->pb);
    }
}

// ---- EncodedStream ---------------------------------------------------------------

EncodedStream::EncodedStream(PictureEncoder::Settings settings)
    : settings_(std::move(settings)), picture_(settings_.width, settings_.height) {}

HRESULT EncodedStream::Open() {
    HRESULT hr = S_OK;
    // A new encoder restarts timestamps at 0 and drops bytes left from the last run. On failure
    // encoder_ is null and Fill refuses to work.
    encoder_ = PictureEncoder::Create(settings_, hr);
    return encoder_ ? S_OK : hr;
}

void EncodedStream::Close() {
    encoder_.reset();
}

HRESULT EncodedStream::Fill(IMediaSample* sample, int64_t frame) {
    if (!encoder_) return E_UNEXPECTED;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
    std::vector<uint8_t>& out = encoder_->Output();
    // While bytes are left over, the frame argument is ignored and nothing new is drawn. With
    // 100000 coded bytes and 65536-byte samples, one call delivers 65536 and the next 34464.
    if (out.empty()) {
        DrawTestPattern(picture_, frame);
        if (HRESULT hr = encoder_->Encode(picture_); FAILED(hr)) return hr;
    }
    const std::size_t bytes =
        std::min(static_cast<std::size_t>(std::max<LONG>(sample->GetSize(), 0)), out.size());
    std::memcpy(data, out.data(), bytes);
    // Moves the rest to the front: the vector keeps its capacity.
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(bytes));
    sample->SetActualDataLength(static_cast<LONG>(bytes));
    sample->SetSyncPoint(TRUE);
    return S_OK;
}

}  // namespace win::devices
