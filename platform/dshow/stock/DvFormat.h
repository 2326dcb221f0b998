// What the DV filters share about DV25 frames (IEC 61834, "dvsd"): the two
// systems' sizes and frame periods, the video media type, and the DVINFO
// record read from a frame's packs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dshow/MediaTypes.h"

namespace win {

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

}  // namespace win
