// Colour conversion of whole video frames, shared by the Color Space
// Converter and the AVI Decompressor: the frame layouts of the video types
// they take and give, the conversion of one frame into another, and the
// transform filter both are made of.
//
// Layouts (FORMAT_VideoInfo, width and height from the bitmap header):
//   RGB24, RGB32, RGB555, RGB565  rows padded to four bytes; bottom-up for a
//                                 positive biHeight, top-down for a negative
//   YUY2, UYVY                    packed 4:2:2, width * 2 bytes a row, even width
//   I420 (IYUV), YV12             planar 4:2:0: Y (width a row), then U and V
//                                 (YV12: V and U) of width / 2, even width and height
//   NV12                          Y, then interleaved U and V (width a row)
//   MJPG                          one JPEG picture a sample, of the type's size
// YUV is read as BT.601 with studio range (Y 16..235), each chroma sample
// applying to the pixels it covers (YuvToRgb.h); RGB to RGB goes through
// libyuv's row conversions, MJPEG through libjpeg-turbo's TurboJPEG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/TransformFilter.h"

namespace win {

enum class VideoFormat : uint8_t { None, RGB24, RGB32, RGB555, RGB565, YUY2, UYVY, I420, YV12, NV12, MJPG };

// The geometry of one frame of a video type.
struct VideoFrameFormat {
    VideoFormat format = VideoFormat::None;
    LONG width = 0;
    LONG height = 0;        // rows, always positive
    bool bottomUp = false;  // RGB stored from the bottom row up
    LONG stride = 0;        // bytes a row (of the Y plane for planar YUV; 0 for MJPG)
    LONG frameBytes = 0;    // bytes of a frame; for MJPG the largest picture the type allows, or 0
};

bool IsRgbFormat(VideoFormat format);
// The subtype of a format (MEDIASUBTYPE_I420 for I420), GUID_NULL for None.
GUID SubtypeOfFormat(VideoFormat format);

// What a FORMAT_VideoInfo video type holds, or nothing when it is not one of
// the formats above with a bitmap header that fits it (bit count,
// compression code, a size whose frame fits in a sample, a biSizeImage not
// smaller than the frame).
std::optional<VideoFrameFormat> DescribeVideoType(const AM_MEDIA_TYPE& mt);

// A bottom-up RGB type of the format and size (RGB565 as BI_BITFIELDS with
// its three colour masks after the header).
AmMediaType MakeRgbVideoType(VideoFormat format, LONG width, LONG height, REFERENCE_TIME avgTimePerFrame);

// Converts frames of one layout into frames of another of the same size.
// Prepare chooses the conversion and allocates what it needs (a row buffer,
// a JPEG decoder); Convert then allocates nothing of its own. RGB to RGB
// expands channels by repeating their top bits and narrows them by dropping
// the low bits; RGB32 made from another format has 0xFF in its fourth byte,
// RGB555 output a clear top bit.
// Thread contract: one thread at a time (the streaming thread, with Prepare
// on the graph's thread while no frame is converted).
class VideoConverter {
public:
    VideoConverter() = default;
    ~VideoConverter();
    VideoConverter(const VideoConverter&) = delete;
    VideoConverter& operator=(const VideoConverter&) = delete;

    // False, leaving the converter unprepared, when `out` is not RGB, the
    // sizes differ, the pair is not supported or memory runs out.
    bool Prepare(const VideoFrameFormat& in, const VideoFrameFormat& out);
    // Whether Prepare takes a pair of these formats.
    static bool Supports(VideoFormat in, VideoFormat out);
    const VideoFrameFormat& Input() const { return in_; }
    const VideoFrameFormat& Output() const { return out_; }

    // Converts one frame of srcBytes bytes into dst (dstBytes long) and
    // writes Output().frameBytes bytes. S_OK; S_FALSE, with dst unspecified,
    // when the input is not a whole frame of the prepared layout (too short,
    // a JPEG picture that does not decode or has another size);
    // E_UNEXPECTED before Prepare; E_INVALIDARG for a null or too short dst.
    HRESULT Convert(const BYTE* src, std::size_t srcBytes, BYTE* dst, std::size_t dstBytes);

    // The shape of the RGB row conversions (libyuv's).
    using RowsFunction = int (*)(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                                 int height);

private:
    enum class Plan : uint8_t { None, Copy, Direct, TwoStage, Yuv, Jpeg };

    void Reset();
    void ConvertYuv(const BYTE* src, uint8_t* dTop, int dStep);
    HRESULT ConvertJpeg(const BYTE* src, std::size_t srcBytes, BYTE* dst);

    Plan plan_ = Plan::None;
    VideoFrameFormat in_;
    VideoFrameFormat out_;
    RowsFunction first_ = nullptr;   // Direct, and the first stage of TwoStage (into ARGB)
    RowsFunction second_ = nullptr;  // TwoStage, and Yuv into RGB555 or RGB565: ARGB into the output
    int chunkRows_ = 0;              // rows per pass through the row buffer
    std::vector<uint8_t> rows_;      // chunkRows_ rows of ARGB, for a second stage
    void* jpeg_ = nullptr;           // Jpeg: the TurboJPEG decompressor
    int jpegPixelFormat_ = 0;
};

// The transform both converters are: an input of the formats it lists, an
// output of the RGB formats it lists, offered in the order given (the input's
// own format first when it is one of them and passThroughFirst is set), each
// frame converted into a buffer of the output's pool.
// A sample that announces a new input type of the same size is converted
// by that type from then on; one of another size is refused
// (VFW_E_INVALIDMEDIATYPE). A sample that holds no whole frame (too short,
// a JPEG picture that does not decode) is dropped: nothing goes downstream.
// Thread contract: as TransformFilter.
class VideoConvertFilter : public TransformFilter {
public:
    HRESULT CheckInputType(const AM_MEDIA_TYPE& mtIn) override;
    HRESULT StartStreaming() override;

protected:
    VideoConvertFilter(const CLSID& clsid, std::vector<VideoFormat> inputs, std::vector<VideoFormat> outputs,
                       bool passThroughFirst);

    HRESULT CheckTransform(const AM_MEDIA_TYPE& mtIn, const AM_MEDIA_TYPE& mtOut) override;
    HRESULT GetMediaType(int position, AmMediaType& mt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

private:
    bool Accepts(VideoFormat format) const;
    std::vector<VideoFormat> OutputOrder(VideoFormat input) const;

    const std::vector<VideoFormat> inputs_;
    const std::vector<VideoFormat> outputs_;
    const bool passThroughFirst_;
    VideoConverter converter_;  // prepared by StartStreaming, used under the streaming lock
};

}  // namespace win
