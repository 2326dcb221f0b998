/*
 * Describes DV video to the rest of the mux and produces DV frames through FFmpeg's encoder. One
 * part builds the media type and reads the DVINFO fields out of a frame's own blocks. The other,
 * DvCodec, is opened for one television system, has its picture filled in by the caller, and
 * encodes it into a buffer of exactly one frame. GreyDvFrame shows the whole sequence. Packet
 * memory comes from a pool that DvCodec owns and hands to the encoder through the context's opaque
 * pointer.
 */
#include "platform/dshow/stock/DvFormat.h"

#include <cstring>

extern "C" {
#include <libavutil/buffer.h>
}

#include "platform/dshow/Errors.h"

namespace win {

namespace {

// A block has a 3-byte id first; 15 packs of 5 bytes then end at byte 78, within the 80.
constexpr std::size_t kBlockBytes = 80;
constexpr std::size_t kPackBytes = 5;
constexpr std::size_t kPacksPerVauxBlock = 15;

// DIF block types (the top three bits of a block's first byte).
constexpr int kVauxBlock = 2;
constexpr int kAudioBlock = 3;

// The four bytes after the pack's id, lowest first: 01 02 03 04 gives 0x04030201.
DWORD PackBody(const BYTE* pack) {
    return static_cast<DWORD>(pack[1]) | static_cast<DWORD>(pack[2]) << 8 | static_cast<DWORD>(pack[3]) << 16 |
           static_cast<DWORD>(pack[4]) << 24;
}

// Packet buffers from the codec's pool.
int PooledEncodeBuffer(AVCodecContext* context, AVPacket* packet, int) {
    auto* pool = static_cast<AVBufferPool*>(context->opaque);
    // Pool buffers have room for one PAL frame and the padding, so a larger packet is refused
    // before it could overrun one.
    if (packet->size < 0 || packet->size > kDvPalFrameBytes) return AVERROR(EINVAL);
    packet->buf = av_buffer_pool_get(pool);
    if (packet->buf == nullptr) return AVERROR(ENOMEM);
    packet->data = packet->buf->data;
    // FFmpeg expects zeros in the padding, and a reused buffer may hold old data there.
    std::memset(packet->data + packet->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return 0;
}

}  // namespace

// Frames of one system are all the same size, so the samples are declared fixed-size with the
// frame's length.
AmMediaType MakeDvVideoType(bool ntsc) {
    AmMediaType mt = MakeVideoInfoType(MEDIASUBTYPE_dvsd, kDvWidth, DvHeight(ntsc), 24, ntsc ? kDvNtscFrame : kDvPalFrame);
    const LONG bytes = DvFrameBytes(ntsc);
    if (auto* vih = mt.FormatAs<VIDEOINFOHEADER>()) vih->bmiHeader.biSizeImage = static_cast<DWORD>(bytes);
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = static_cast<ULONG>(bytes);
    return mt;
}

// Takes the first pack of a kind it meets and ignores repeats. Fields whose pack is absent, and
// all of them for a null frame, keep DVINFO's defaults.
DVINFO DvInfoOfFrame(const BYTE* frame, std::size_t size) {
    DVINFO info;
    if (frame == nullptr) return info;
    // Sequences in half a frame: 12 for PAL and 10 for NTSC are split in two, one half for each
    // audio block. Sequence 5 is thus in the first half of a PAL frame but in the second of an
    // NTSC one.
    const std::size_t half = size >= static_cast<std::size_t>(kDvPalFrameBytes) ? 6 : 5;
    bool audioSrc[2] = {};
    bool audioCtl[2] = {};
    bool videoSrc = false;
    bool videoCtl = false;
    // Stops before an incomplete block at the end, so the pack reads below stay inside the buffer.
    for (std::size_t at = 0; at + kBlockBytes <= size; at += kBlockBytes) {
        const BYTE* block = frame + at;
        // A first byte of 0x76 gives 3 (audio), 0x56 gives 2 (VAUX).
        const int type = block[0] >> 5;
        if (type == kAudioBlock) {
            const std::size_t which = static_cast<std::size_t>(block[1] >> 4) < half ? 0 : 1;
            const BYTE* pack = block + 3;
            if (pack[0] == 0x50 && !audioSrc[which]) {
                (which == 0 ? info.dwDVAAuxSrc : info.dwDVAAuxSrc1) = PackBody(pack);
                audioSrc[which] = true;
            } else if (pack[0] == 0x51 && !audioCtl[which]) {
                (which == 0 ? info.dwDVAAuxCtl : info.dwDVAAuxCtl1) = PackBody(pack);
                audioCtl[which] = true;
            }
        } else if (type == kVauxBlock) {
            for (std::size_t p = 0; p < kPacksPerVauxBlock; ++p) {
                const BYTE* pack = block + 3 + p * kPackBytes;
                if (pack[0] == 0x60 && !videoSrc) {
                    info.dwDVVAuxSrc = PackBody(pack);
                    videoSrc = true;
                } else if (pack[0] == 0x61 && !videoCtl) {
                    info.dwDVVAuxCtl = PackBody(pack);
                    videoCtl = true;
                }
            }
        }
    }
    return info;
}

// Can be called again to change the system. A failure after the encoder is found passes through
// Close, so no half-built state is left.
HRESULT DvCodec::Open(bool ntsc) {
    Close();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    if (codec == nullptr) return VFW_E_NO_DECOMPRESSOR;
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    pool_ = av_buffer_pool_init(kDvPalFrameBytes + AV_INPUT_BUFFER_PADDING_SIZE, nullptr);
    if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr || pool_ == nullptr) {
        Close();
        return E_OUTOFMEMORY;
    }
    context_->width = kDvWidth;
    context_->height = DvHeight(ntsc);
    context_->pix_fmt = ntsc ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P;
    context_->time_base = ntsc ? AVRational{1001, 30000} : AVRational{1, 25};
    // FFmpeg honours a custom packet allocator only for encoders with this capability; others
    // allocate their packets themselves.
    if ((codec->capabilities & AV_CODEC_CAP_DR1) != 0) {
        context_->opaque = pool_;
        context_->get_encode_buffer = PooledEncodeBuffer;
    }
    // av_frame_get_buffer works out the planes from these three fields, so they are set first.
    frame_->format = context_->pix_fmt;
    frame_->width = context_->width;
    frame_->height = context_->height;
    if (avcodec_open2(context_, codec, nullptr) < 0 || av_frame_get_buffer(frame_, 0) < 0) {
        Close();
        return E_FAIL;
    }
    return S_OK;
}

// Needs a successful Open and a filled picture. Nothing is copied to out unless the packet has
// exactly the size asked for.
bool DvCodec::Encode(int64_t pts, BYTE* out, std::size_t size) {
    frame_->pts = pts;
    if (avcodec_send_frame(context_, frame_) < 0) return false;
    if (avcodec_receive_packet(context_, packet_) < 0) return false;
    const bool whole = static_cast<std::size_t>(packet_->size) == size;
    if (whole) std::memcpy(out, packet_->data, size);
    // Releases the packet's buffer for reuse, also when the size did not match.
    av_packet_unref(packet_);
    return whole;
}

// The FFmpeg calls accept null and reset the pointers, so closing twice or after a partial Open is
// fine. The pool goes after the context that refers to it.
void DvCodec::Close() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
    av_buffer_pool_uninit(&pool_);
}

// If the encoder cannot be opened or fails, the result is still a full-sized frame, but all zeros.
std::vector<BYTE> GreyDvFrame(bool ntsc) {
    std::vector<BYTE> frame(static_cast<std::size_t>(DvFrameBytes(ntsc)), 0);
    DvCodec codec;
    if (FAILED(codec.Open(ntsc))) return frame;
    AVFrame* picture = codec.Picture();
    for (int plane = 0; plane < 3; ++plane) {
        // NTSC's 4:1:1 chroma planes have all 480 rows; PAL's 4:2:0 ones have 288 of 576.
        const int rows = plane == 0 || ntsc ? picture->height : picture->height / 2;
        // Mid-grey: 126 is about the middle of the luma range 16 to 235, and 128 is chroma without
        // colour.
        std::memset(picture->data[plane], plane == 0 ? 126 : 128,
                    static_cast<std::size_t>(picture->linesize[plane]) * static_cast<std::size_t>(rows));
    }
    codec.Encode(0, frame.data(), frame.size());
    return frame;
}

}  // namespace win
