// What the DV filters share about DV25 frames (IEC 61834, "dvsd"): the two
// systems' sizes and frame periods, the video media type, the DVINFO record
// read from a frame's packs, and libavcodec's DV encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/dshow/MediaTypes.h"

namespace win {

inline constexpr int kDvWidth = 720;
inline constexpr LONG kDvPalFrameBytes = 144000;   // 12 DIF sequences of 150 blocks of 80 bytes
inline constexpr LONG kDvNtscFrameBytes = 120000;  // 10 sequences
inline constexpr REFERENCE_TIME kDvPalFrame = 400000;
inline constexpr REFERENCE_TIME kDvNtscFrame = 333667;  // 1001/30000 s, rounded

inline LONG DvFrameBytes(bool ntsc) {
    return ntsc ? kDvNtscFrameBytes : kDvPalFrameBytes;
}
inline int DvHeight(bool ntsc) {
    return ntsc ? 480 : 576;
}
// The start of frame n of a stream whose frame 0 starts at 0: exact for
// NTSC's 30000/1001 frames a second, so that long runs do not drift.
inline REFERENCE_TIME DvFrameStart(bool ntsc, int64_t n) {
    return ntsc ? n * UNITS * 1001 / 30000 : n * kDvPalFrame;
}

// MEDIATYPE_Video, dvsd, FORMAT_VideoInfo (biCompression 'dvsd'), 720 x 576
// or 480, fixed-size samples of one frame.
AmMediaType MakeDvVideoType(bool ntsc);

// The DVINFO of a frame: the first audio source and source control packs
// (AAUX 0x50, 0x51) of each half of the frame's DIF sequences, the first
// video source and source control packs (VAUX 0x60, 0x61); each the four
// bytes after the pack's header, little-endian; 0 for a pack the frame does
// not carry.
DVINFO DvInfoOfFrame(const BYTE* frame, std::size_t size);

// libavcodec's DV encoder for a system, with its picture; freed together.
// Packets come from a pool of frame-sized buffers, so that steady encoding
// reuses them instead of allocating a frame's bytes each time.
// Thread contract: one thread at a time.
class DvCodec {
public:
    DvCodec() = default;
    ~DvCodec() { Close(); }
    DvCodec(const DvCodec&) = delete;
    DvCodec& operator=(const DvCodec&) = delete;

    HRESULT Open(bool ntsc);
    void Close();

    // The picture to fill before Encode: 720 wide, 4:2:0 for PAL, 4:1:1 for NTSC.
    AVFrame* Picture() { return frame_; }
    AVPixelFormat PixelFormat() const { return context_ != nullptr ? context_->pix_fmt : AV_PIX_FMT_NONE; }

    // Encodes the picture into `out` (a whole frame's bytes). False when the
    // encoder fails or gives another size.
    bool Encode(int64_t pts, BYTE* out, std::size_t size);

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVBufferPool* pool_ = nullptr;
};

// A frame of mid grey the encoder makes for a system (zeros when it cannot).
std::vector<BYTE> GreyDvFrame(bool ntsc);

}  // namespace win
