/*
 * Turns a DirectShow video type and frame buffer into the pixel format, plane pointers and strides
 * that libswscale works with. The layout that DescribeVideoInput finds is what FramePlanes needs
 * for each frame, and its format field is what AvPixelFormatOf maps. Nothing is kept between
 * calls, and failure shows in the result: nullopt, AV_PIX_FMT_NONE or a frame time of 0.
 */
#include "platform/dshow/codecs/VideoFrames.h"

#include <cstddef>
#include <cstring>

namespace win {

AVPixelFormat AvPixelFormatOf(VideoFormat format) {
    switch (format) {
        case VideoFormat::RGB24:
            // DirectShow RGB lies in memory as blue, green, red, hence the BGR names; the 0 in
            // BGR0 is a fourth byte that is ignored.
            return AV_PIX_FMT_BGR24;
        case VideoFormat::RGB32:
            return AV_PIX_FMT_BGR0;
        case VideoFormat::YUY2:
            return AV_PIX_FMT_YUYV422;
        case VideoFormat::UYVY:
            return AV_PIX_FMT_UYVY422;
        case VideoFormat::I420:
            return AV_PIX_FMT_YUV420P;
        case VideoFormat::NV12:
            return AV_PIX_FMT_NV12;
        default:
            return AV_PIX_FMT_NONE;
    }
}

REFERENCE_TIME FrameTimeOf(const AM_MEDIA_TYPE& mt) {
    // Both blocks begin alike.
    const bool info = mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER);
    const bool info2 = mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2);
    if (mt.pbFormat == nullptr || (!info && !info2)) return 0;
    REFERENCE_TIME t = 0;
    // Copied bytewise because pbFormat is a plain byte block with no promised alignment for a
    // 64-bit value.
    std::memcpy(&t, mt.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), sizeof t);
    return t;
}

std::optional<VideoFrameFormat> DescribeVideoInput(const AM_MEDIA_TYPE& mt) {
    if (mt.formattype != FORMAT_VideoInfo2) return DescribeVideoType(mt);
    if (mt.pbFormat == nullptr || mt.cbFormat < sizeof(VIDEOINFOHEADER2)) return std::nullopt;
    VIDEOINFOHEADER2 vih2;
    std::memcpy(&vih2, mt.pbFormat, sizeof vih2);
    VIDEOINFOHEADER vih;
    vih.rcSource = vih2.rcSource;
    vih.rcTarget = vih2.rcTarget;
    vih.AvgTimePerFrame = vih2.AvgTimePerFrame;
    vih.bmiHeader = vih2.bmiHeader;
    AmMediaType info;
    info.majortype = mt.majortype;
    info.subtype = mt.subtype;
    info.formattype = FORMAT_VideoInfo;
    // Only the bitmap header, rectangles and frame time reach the rebuilt type; a failed copy of
    // the block counts as no description.
    if (!info.SetFormat(&vih, sizeof vih)) return std::nullopt;
    return DescribeVideoType(info);
}

void FramePlanes(const VideoFrameFormat& format, const BYTE* frame, const uint8_t* planes[4], int strides[4]) {
    for (int i = 0; i < 4; ++i) {
        planes[i] = nullptr;
        strides[i] = 0;
    }
    // Widened before multiplying so that a large frame does not overflow int.
    const std::ptrdiff_t lumaBytes = static_cast<std::ptrdiff_t>(format.stride) * format.height;
    if (format.bottomUp) {
        // With stride 12 and height 4 the last stored row starts at 48 - 12 = 36, and stepping by
        // -12 ends at offset 0.
        planes[0] = frame + lumaBytes - format.stride;
        strides[0] = -format.stride;
    } else {
        planes[0] = frame;
        strides[0] = format.stride;
    }
    if (format.format == VideoFormat::I420) {
        planes[1] = frame + lumaBytes;
        // At stride 640 and height 480 luma takes 307200 bytes, so the second plane starts there
        // and the third at 384000, both with stride 320.
        planes[2] = planes[1] + lumaBytes / 4;
        strides[1] = strides[2] = format.stride / 2;
    } else if (format.format == VideoFormat::NV12) {
        planes[1] = frame + lumaBytes;
        strides[1] = format.stride;
    }
}

}  // namespace win
