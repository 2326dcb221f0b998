// What every encoder over libavcodec needs to know of an uncompressed video
// input: its layout, its pixel format as libswscale names it, its frame time,
// and where the planes of one frame lie.
#pragma once

#include <optional>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/stock/VideoConversion.h"

namespace win {

// The pixel format of a layout that an encoder takes (RGB24, RGB32, YUY2,
// UYVY, I420, NV12); AV_PIX_FMT_NONE for the others.
AVPixelFormat AvPixelFormatOf(VideoFormat format);

// What a FORMAT_VideoInfo or FORMAT_VideoInfo2 type holds (a VideoInfo2
// type, from a source that also tells interlacing and aspect, is read by its
// bitmap header as the VideoInfo type of the same picture).
std::optional<VideoFrameFormat> DescribeVideoInput(const AM_MEDIA_TYPE& mt);

// The frame time of a FORMAT_VideoInfo or FORMAT_VideoInfo2 type; 0 when it
// has none.
REFERENCE_TIME FrameTimeOf(const AM_MEDIA_TYPE& mt);

// The planes of one frame of `format` at `frame` as top-down rows, as
// sws_scale takes them (a bottom-up frame starts at its last row with a
// negative stride).
void FramePlanes(const VideoFrameFormat& format, const BYTE* frame, const uint8_t* planes[4], int strides[4]);

}  // namespace win
