/*
 * Turns video frames into RGB frames of the same size. DescribeVideoType first reduces a media
 * type to a frame layout and rejects what the later arithmetic could not handle. The converter's
 * Prepare then picks a plan for a pair of layouts, and Convert runs that plan on one frame at a
 * time. The filter negotiates types through the same layouts, prepares the converter in
 * StartStreaming and converts in Transform, preparing again when a sample brings a new type.
 * Convert needs a successful Prepare before it, since the plan, the row functions, the row buffer
 * and the JPEG handle are set up there.
 */
#include "platform/dshow/stock/VideoConversion.h"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include "platform/dshow/stock/YuvToRgb.h"

namespace win {

namespace {

// Frames larger than this in either direction are not taken: no capture
// format comes near it, and every product of sizes stays far inside 64 bits.
constexpr LONG kMaxDimension = 32768;
// The row buffer of a two-stage conversion holds about this many bytes, so
// that the rows it passes on are still in the cache.
constexpr std::size_t kRowBufferBytes = 64 * 1024;

// Ties a format to a subtype and a bit count. DescribeVideoType demands that count of the bitmap
// header, except for MJPG, and for RGB also derives the stride from it.
struct FormatInfo {
    VideoFormat format;
    GUID subtype;
    WORD bitCount;
};

// I420 has two rows, so that both subtypes lead to one format. A search by format stops at the
// first match, which makes MEDIASUBTYPE_I420 the subtype given back; swapping the two rows would
// change that.
constexpr FormatInfo kFormats[] = {
    {VideoFormat::RGB24, MEDIASUBTYPE_RGB24, 24},   {VideoFormat::RGB32, MEDIASUBTYPE_RGB32, 32},
    {VideoFormat::RGB555, MEDIASUBTYPE_RGB555, 16}, {VideoFormat::RGB565, MEDIASUBTYPE_RGB565, 16},
    {VideoFormat::YUY2, MEDIASUBTYPE_YUY2, 16},     {VideoFormat::UYVY, MEDIASUBTYPE_UYVY, 16},
    {VideoFormat::I420, MEDIASUBTYPE_I420, 12},     {VideoFormat::I420, MEDIASUBTYPE_IYUV, 12},
    {VideoFormat::YV12, MEDIASUBTYPE_YV12, 12},     {VideoFormat::NV12, MEDIASUBTYPE_NV12, 12},
    {VideoFormat::MJPG, MEDIASUBTYPE_MJPG, 24},
};

const FormatInfo* InfoOfSubtype(const GUID& subtype) {
    for (const FormatInfo& f : kFormats)
        if (f.subtype == subtype) return &f;
    return nullptr;
}

const FormatInfo* InfoOfFormat(VideoFormat format) {
    for (const FormatInfo& f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

// Red, green, blue: the order in which the masks lie behind the bitmap header, both when read and
// when written.
constexpr DWORD kRgb565Masks[3] = {0xF800, 0x07E0, 0x001F};

// The bytes of one pixel of an RGB format.
int RgbPixelBytes(VideoFormat format) {
    switch (format) {
        case VideoFormat::RGB24:
            return 3;
        case VideoFormat::RGB32:
            return 4;
        // RGB555 and RGB565. Other formats would land here too, so the caller asks IsRgbFormat
        // first.
        default:
            return 2;
    }
}

// ---- Row kernels libyuv has no exact counterpart of ---------------------------

inline uint8_t Expand5(unsigned v) {
    // Repeats the top three bits below the five, so that both ends of the range are met exactly: 0
    // stays 0, 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}

// RGB555 (top bit ignored) into ARGB with 0xFF alpha.
int Rgb555ToArgbRows(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height) {
    for (int y = 0; y < height; ++y) {
        // The signed ptrdiff_t product lets a negative stride walk upwards through a bottom-up
        // frame.
        const uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcStride;
        uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
        for (int x = 0; x < width; ++x) {
            // Puts the pixel together from its low and high byte, so the source needs no
            // alignment. The bytes 0x00 0x7C give 0x7C00: blue and green 0, red 31, which is
            // stored as 255 in the third byte.
            const unsigned v = static_cast<unsigned>(s[2 * x]) | (static_cast<unsigned>(s[2 * x + 1]) << 8);
            d[4 * x + 0] = Expand5(v & 0x1F);
            d[4 * x + 1] = Expand5((v >> 5) & 0x1F);
            d[4 * x + 2] = Expand5((v >> 10) & 0x1F);
            d[4 * x + 3] = 0xFF;
        }
    }
    return 0;
}

// ARGB into RGB555 with a clear top bit.
int ArgbToRgb555Rows(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcStride;
        uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
        for (int x = 0; x < width; ++x) {
            // Keeps the top five bits of each channel, so 200 becomes 25. The three fields fill
            // bits 0 to 14, which leaves bit 15 clear. A value widened by Expand5 comes back
            // unchanged, as the repeated bits are the ones dropped.
            const unsigned v = (static_cast<unsigned>(s[4 * x + 2] >> 3) << 10) |
                               (static_cast<unsigned>(s[4 * x + 1] >> 3) << 5) |
                               static_cast<unsigned>(s[4 * x] >> 3);
            d[2 * x] = static_cast<uint8_t>(v);
            d[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    return 0;
}

// The stage that turns rows of a format into ARGB rows, and back.
VideoConverter::RowsFunction ToArgb(VideoFormat format) {
    // Null means there is no such stage. RGB32 needs none because its rows already are ARGB;
    // Prepare refuses a plan whose stage came back null.
    switch (format) {
        case VideoFormat::RGB24:
            return libyuv::RGB24ToARGB;
        case VideoFormat::RGB565:
            return libyuv::RGB565ToARGB;
        case VideoFormat::RGB555:
            return Rgb555ToArgbRows;
        default:
            return nullptr;
    }
}

VideoConverter::RowsFunction FromArgb(VideoFormat format) {
    // Called by Prepare only for outputs other than RGB32, so the null answer is not met on the
    // RGB32 path.
    switch (format) {
        case VideoFormat::RGB24:
            return libyuv::ARGBToRGB24;
        case VideoFormat::RGB565:
            return libyuv::ARGBToRGB565;
        case VideoFormat::RGB555:
            return ArgbToRgb555Rows;
        default:
            return nullptr;
    }
}

}  // namespace

// ---- Layouts -----------------------------------------------------------------

bool IsRgbFormat(VideoFormat format) {
    return format == VideoFormat::RGB24 || format == VideoFormat::RGB32 || format == VideoFormat::RGB555 ||
           format == VideoFormat::RGB565;
}

GUID SubtypeOfFormat(VideoFormat format) {
    const FormatInfo* info = InfoOfFormat(format);
    return info != nullptr ? info->subtype : GUID_NULL;
}

// The later code relies on what a returned layout promises: width and height from 1 to
// kMaxDimension, even sizes where pixels share chroma, and, except for MJPG, a stride and frame
// size computed from the format. The filter runs both input and output types through here.
std::optional<VideoFrameFormat> DescribeVideoType(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo) return std::nullopt;
    if (mt.pbFormat == nullptr || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return std::nullopt;
    const FormatInfo* info = InfoOfSubtype(mt.subtype);
    if (info == nullptr) return std::nullopt;
    VIDEOINFOHEADER vih;
    // Copied out rather than read in place, so the alignment of the format block does not matter.
    // The length check above has to come first.
    std::memcpy(&vih, mt.pbFormat, sizeof vih);
    const BITMAPINFOHEADER& bih = vih.bmiHeader;

    VideoFrameFormat f;
    f.format = info->format;
    const bool rgb = IsRgbFormat(f.format);
    if (f.format == VideoFormat::RGB565) {
        // The platform's RGB565 names its masks; when they are there they
        // must be the 5-6-5 ones.
        if (bih.biCompression != BI_BITFIELDS || bih.biBitCount != 16) return std::nullopt;
        // A block too short for all three masks is accepted without comparing; a longer one must
        // match byte for byte.
        if (mt.cbFormat >= sizeof(VIDEOINFOHEADER) + sizeof kRgb565Masks) {
            DWORD masks[3];
            std::memcpy(masks, mt.pbFormat + sizeof(VIDEOINFOHEADER), sizeof masks);
            if (std::memcmp(masks, kRgb565Masks, sizeof masks) != 0) return std::nullopt;
        }
    } else if (rgb) {
        if (bih.biCompression != BI_RGB || bih.biBitCount != info->bitCount) return std::nullopt;
    } else if (f.format == VideoFormat::MJPG) {
        // The bit count is not looked at for MJPG.
        if (bih.biCompression != MEDIASUBTYPE_MJPG.Data1) return std::nullopt;
    } else {
        // Data1 of these subtypes is the four-character code that biCompression holds. I420 and
        // IYUV name the same layout, so the header may carry either code, whichever of the two the
        // subtype is.
        const bool i420Code =
            f.format == VideoFormat::I420 &&
            (bih.biCompression == MEDIASUBTYPE_I420.Data1 || bih.biCompression == MEDIASUBTYPE_IYUV.Data1);
        if ((bih.biCompression != mt.subtype.Data1 && !i420Code) || bih.biBitCount != info->bitCount)
            return std::nullopt;
    }

    if (bih.biWidth <= 0 || bih.biWidth > kMaxDimension) return std::nullopt;
    // The lower bound also keeps the negation below from overflowing, since the most negative LONG
    // is turned away here.
    if (bih.biHeight == 0 || bih.biHeight > kMaxDimension || bih.biHeight < -kMaxDimension)
        return std::nullopt;
    // YUV frames are top-down whatever the sign; a negative height is not theirs.
    if (!rgb && bih.biHeight < 0) return std::nullopt;
    f.width = bih.biWidth;
    f.height = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
    f.bottomUp = rgb && bih.biHeight > 0;

    const int64_t w = f.width;
    const int64_t h = f.height;
    int64_t bytes = 0;
    switch (f.format) {
        case VideoFormat::RGB24:
        case VideoFormat::RGB32:
        case VideoFormat::RGB555:
        case VideoFormat::RGB565:
            // Rounds the row up to whole 32-bit words. Five RGB24 pixels are 120 bits; (120 + 31)
            // / 32 = 4 words, so the stride is 16 bytes, the last of them padding.
            f.stride = static_cast<LONG>((w * info->bitCount + 31) / 32 * 4);
            bytes = f.stride * h;
            break;
        case VideoFormat::YUY2:
        case VideoFormat::UYVY:
            if (w % 2 != 0) return std::nullopt;  // a macropixel holds two pixels
            f.stride = static_cast<LONG>(w * 2);
            bytes = f.stride * h;
            break;
        case VideoFormat::I420:
        case VideoFormat::YV12:
        case VideoFormat::NV12:
            if (w % 2 != 0 || h % 2 != 0) return std::nullopt;  // a chroma sample covers 2x2 pixels
            f.stride = static_cast<LONG>(w);
            // One luma byte a pixel and two chroma bytes for each 2x2 block: 640 x 480 gives
            // 307200 + 153600 = 460800. The division is exact because both sizes are even.
            bytes = w * h * 3 / 2;
            break;
        case VideoFormat::MJPG:
            f.stride = 0;
            // The length of a compressed picture does not follow from its dimensions, so the
            // header's figure is taken as it is, 0 included.
            bytes = bih.biSizeImage;
            break;
        case VideoFormat::None:
            return std::nullopt;
    }
    // Frame sizes are kept in a LONG. A 32768 x 32768 RGB32 frame passes the dimension checks but
    // needs 4294967296 bytes; the 64-bit sum holds that number and it is refused here.
    if (bytes > INT32_MAX) return std::nullopt;
    f.frameBytes = static_cast<LONG>(bytes);
    // Buffers sized by the header must hold a whole frame.
    if (f.format != VideoFormat::MJPG && bih.biSizeImage != 0 && bih.biSizeImage < static_cast<DWORD>(bytes))
        return std::nullopt;
    return f;
}

AmMediaType MakeRgbVideoType(VideoFormat format, LONG width, LONG height, REFERENCE_TIME avgTimePerFrame) {
    const FormatInfo* info = InfoOfFormat(format);
    // An empty type is the sign of failure, which GetMediaType detects by its null pbFormat.
    if (info == nullptr || !IsRgbFormat(format)) return AmMediaType();
    AmMediaType mt = MakeVideoInfoType(info->subtype, width, height, info->bitCount, avgTimePerFrame);
    // The masks have to follow the header in one block, so a larger block is built on the stack
    // and replaces the first one. If that fails the type is cleared, so that no RGB565 type leaves
    // here without its masks.
    if (format == VideoFormat::RGB565 && mt.pbFormat != nullptr) {
        BYTE block[sizeof(VIDEOINFOHEADER) + sizeof kRgb565Masks];
        std::memcpy(block, mt.pbFormat, sizeof(VIDEOINFOHEADER));
        std::memcpy(block + sizeof(VIDEOINFOHEADER), kRgb565Masks, sizeof kRgb565Masks);
        if (!mt.SetFormat(block, sizeof block)) mt.Clear();
    }
    return mt;
}

// ---- VideoConverter ---------------------------------------------------------

VideoConverter::~VideoConverter() {
    Reset();
}

void VideoConverter::Reset() {
    // With the plan at None, Convert answers E_UNEXPECTED until a Prepare succeeds. The row buffer
    // is left alone, so its memory can serve the next Prepare.
    plan_ = Plan::None;
    in_ = VideoFrameFormat();
    out_ = VideoFrameFormat();
    first_ = nullptr;
    second_ = nullptr;
    chunkRows_ = 0;
    // Prepare makes a new decompressor for each JPEG plan, so the old one has to be destroyed here
    // or its handle would be lost.
    if (jpeg_ != nullptr) {
        tjDestroy(static_cast<tjhandle>(jpeg_));
        jpeg_ = nullptr;
    }
}

bool VideoConverter::Supports(VideoFormat in, VideoFormat out) {
    // Keep this function in step with the switch in Prepare: the filter agrees to types on this
    // answer, long before Prepare runs at the start of streaming.
    if (!IsRgbFormat(out)) return false;
    switch (in) {
        case VideoFormat::RGB24:
        case VideoFormat::RGB32:
        case VideoFormat::RGB555:
        case VideoFormat::RGB565:
        case VideoFormat::YUY2:
        case VideoFormat::UYVY:
        case VideoFormat::I420:
        case VideoFormat::YV12:
        case VideoFormat::NV12:
            return true;
        case VideoFormat::MJPG:
            // TurboJPEG writes straight into the output buffer and the Jpeg plan has no second
            // stage, so the two 16-bit formats are left out.
            return out == VideoFormat::RGB24 || out == VideoFormat::RGB32;
        case VideoFormat::None:
            break;
    }
    return false;
}

bool VideoConverter::Prepare(const VideoFrameFormat& in, const VideoFrameFormat& out) {
    // Clears in_ and out_ as well, so the arguments must not be references obtained from Input()
    // or Output(); Transform copies both before it calls.
    Reset();
    if (!Supports(in.format, out.format)) return false;
    if (in.width != out.width || in.height != out.height || in.width <= 0 || in.height <= 0) return false;
    const bool toArgb = out.format == VideoFormat::RGB32;
    // Kept in a local until everything has succeeded, so that an early return leaves plan_ at
    // None.
    Plan plan = Plan::None;
    switch (in.format) {
        case VideoFormat::RGB24:
        case VideoFormat::RGB32:
        case VideoFormat::RGB555:
        case VideoFormat::RGB565:
            // With RGB32 on either side one row function is enough, because RGB32 is ARGB in
            // memory. Other unequal pairs, such as RGB555 to RGB565, pass through ARGB rows.
            if (in.format == out.format) {
                plan = Plan::Copy;
            } else if (toArgb) {
                plan = Plan::Direct;
                first_ = ToArgb(in.format);
            } else if (in.format == VideoFormat::RGB32) {
                plan = Plan::Direct;
                first_ = FromArgb(out.format);
            } else {
                plan = Plan::TwoStage;
                first_ = ToArgb(in.format);
                second_ = FromArgb(out.format);
            }
            break;
        case VideoFormat::YUY2:
        case VideoFormat::UYVY:
        case VideoFormat::I420:
        case VideoFormat::YV12:
        case VideoFormat::NV12:
            // Straight into RGB24 or RGB32; through ARGB rows into the rest.
            plan = Plan::Yuv;
            if (out.format != VideoFormat::RGB24 && out.format != VideoFormat::RGB32) {
                second_ = FromArgb(out.format);
                if (second_ == nullptr) return false;
            }
            break;
        case VideoFormat::MJPG:
            plan = Plan::Jpeg;
            jpeg_ = tjInitDecompress();
            if (jpeg_ == nullptr) return false;
            // These are the byte orders of RGB32 and RGB24 in memory, blue first.
            jpegPixelFormat_ = toArgb ? TJPF_BGRX : TJPF_BGR;
            break;
        case VideoFormat::None:
            return false;
    }
    // Catches a format that was added to the switch but has no row function, before Convert could
    // call through a null pointer.
    const bool missingStage = ((plan == Plan::Direct || plan == Plan::TwoStage) && first_ == nullptr) ||
                              (plan == Plan::TwoStage && second_ == nullptr);
    if (missingStage) {
        Reset();
        return false;
    }
    if (second_ != nullptr) {
        const std::size_t rowBytes = static_cast<std::size_t>(in.width) * 4;
        // A row 640 pixels wide takes 2560 bytes, so 65536 / 2560 = 25 rows go in one pass. At
        // 32768 pixels the division gives 0 and is raised to 1, without which the loop in Convert
        // would not advance. Widths below 256 are held at 64 rows.
        chunkRows_ = static_cast<int>(std::clamp<std::size_t>(kRowBufferBytes / rowBytes, 1, 64));
        try {
            rows_.resize(rowBytes * static_cast<std::size_t>(chunkRows_));
        } catch (const std::bad_alloc&) {
            Reset();
            return false;
        }
    }
    plan_ = plan;
    in_ = in;
    out_ = out;
    return true;
}

HRESULT VideoConverter::Convert(const BYTE* src, std::size_t srcBytes, BYTE* dst, std::size_t dstBytes) {
    if (plan_ == Plan::None) return E_UNEXPECTED;
    // A bad output buffer is the caller's error and fails the call, while input that holds no
    // whole frame gives S_FALSE, on which the filter drops the sample and goes on.
    if (dst == nullptr || dstBytes < static_cast<std::size_t>(out_.frameBytes)) return E_INVALIDARG;
    if (src == nullptr) return S_FALSE;
    // Has to come before the length check below: compressed pictures vary in length, and
    // frameBytes of an MJPG layout is only the header's figure.
    if (plan_ == Plan::Jpeg) return ConvertJpeg(src, srcBytes, dst);
    if (srcBytes < static_cast<std::size_t>(in_.frameBytes)) return S_FALSE;

    const int w = in_.width;
    const int h = in_.height;
    // Both sides as top-down rows: a bottom-up frame starts at its last row
    // and steps back.
    const std::ptrdiff_t dstLast = static_cast<std::ptrdiff_t>(h - 1) * out_.stride;
    // For 480 rows with a stride of 1920, a bottom-up frame starts at byte 479 * 1920 = 919680 and
    // steps by -1920. The row functions receive that negative step as their stride.
    uint8_t* dTop = out_.bottomUp ? dst + dstLast : dst;
    const int dStep = out_.bottomUp ? -out_.stride : out_.stride;
    const std::ptrdiff_t srcLast = static_cast<std::ptrdiff_t>(h - 1) * in_.stride;
    const uint8_t* sTop = in_.bottomUp ? src + srcLast : src;
    const int sStep = in_.bottomUp ? -in_.stride : in_.stride;

    switch (plan_) {
        case Plan::Copy: {
            // With equal orientation and stride the whole frame is one block, padding included.
            if (in_.bottomUp == out_.bottomUp && in_.stride == out_.stride) {
                std::memcpy(dst, src, static_cast<std::size_t>(out_.frameBytes));
                break;
            }
            // Only the pixels are copied and the padding in dst keeps what it held: for five RGB24
            // pixels, 15 of the 16 bytes.
            const std::size_t rowBytes = IsRgbFormat(in_.format)
                                             ? static_cast<std::size_t>(w) * RgbPixelBytes(in_.format)
                                             : static_cast<std::size_t>(in_.stride);
            for (int y = 0; y < h; ++y)
                std::memcpy(dTop + static_cast<std::ptrdiff_t>(y) * dStep,
                            sTop + static_cast<std::ptrdiff_t>(y) * sStep, rowBytes);
            break;
        }
        case Plan::Direct:
            if (first_(sTop, sStep, dTop, dStep, w, h) != 0) return S_FALSE;
            break;
        case Plan::TwoStage: {
            const int rowBytes = w * 4;
            for (int y = 0; y < h; y += chunkRows_) {
                // The last pass takes what is left: 480 rows in passes of 25 make 19 full passes
                // and one of 5.
                const int n = std::min(chunkRows_, h - y);
                if (first_(sTop + static_cast<std::ptrdiff_t>(y) * sStep, sStep, rows_.data(), rowBytes, w,
                           n) != 0 ||
                    second_(rows_.data(), rowBytes, dTop + static_cast<std::ptrdiff_t>(y) * dStep, dStep, w,
                            n) != 0)
                    return S_FALSE;
            }
            break;
        }
        case Plan::Yuv:
            ConvertYuv(src, dTop, dStep);
            break;
        // Both have returned before the switch; they are named so that it covers every plan.
        case Plan::Jpeg:
        case Plan::None:
            return E_UNEXPECTED;
    }
    return S_OK;
}

// Works a row at a time, because the yuv functions take single rows. Convert has already checked
// that src holds in_.frameBytes bytes, and the plane offsets below rely on that. The source is
// read top-down; dTop and dStep carry the orientation of the output.
void VideoConverter::ConvertYuv(const BYTE* src, uint8_t* dTop, int dStep) {
    const int w = in_.width;
    const int h = in_.height;
    const std::ptrdiff_t lumaBytes = static_cast<std::ptrdiff_t>(w) * h;
    const std::ptrdiff_t chromaPlane = lumaBytes / 4;
    // For 640 x 480 the second plane starts at 307200 and the third at 307200 + 76800 = 384000.
    // The packed formats and NV12 do not use these two pointers.
    const uint8_t* u = src + lumaBytes;
    const uint8_t* v = u + chromaPlane;
    // YV12 stores V first, so the pointers trade places and the planar call below serves both
    // formats.
    if (in_.format == VideoFormat::YV12) std::swap(u, v);
    const int direct = out_.format == VideoFormat::RGB32 ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = dTop + static_cast<std::ptrdiff_t>(y) * dStep;
        // With a second stage the row is first made as ARGB in the buffer, four bytes a pixel
        // whatever the output format is; otherwise it goes straight to its place in dst.
        uint8_t* target = second_ != nullptr ? rows_.data() : row;
        const int bytes = second_ != nullptr ? 4 : direct;
        // Two luma rows share one chroma row: at width 640, rows 6 and 7 both give 3 * 320 = 960.
        // NV12 steps by the full width instead, as its U and V lie side by side in one row.
        const std::ptrdiff_t chromaRow = static_cast<std::ptrdiff_t>(y / 2) * (w / 2);
        switch (in_.format) {
            case VideoFormat::YUY2:
                yuv::Yuy2RowToRgb(src + static_cast<std::ptrdiff_t>(y) * in_.stride, target, w, bytes);
                break;
            case VideoFormat::UYVY:
                yuv::UyvyRowToRgb(src + static_cast<std::ptrdiff_t>(y) * in_.stride, target, w, bytes);
                break;
            case VideoFormat::NV12:
                yuv::SemiPlanarRowToRgb(src + static_cast<std::ptrdiff_t>(y) * w,
                                        src + lumaBytes + static_cast<std::ptrdiff_t>(y / 2) * w, target, w,
                                        bytes);
                break;
            default:  // I420, YV12
                yuv::PlanarRowToRgb(src + static_cast<std::ptrdiff_t>(y) * w, u + chromaRow, v + chromaRow,
                                    target, w, bytes);
                break;
        }
        // Runs once for each row, so this plan uses only the first row of the buffer.
        if (second_ != nullptr) second_(rows_.data(), w * 4, row, dStep, w, 1);
    }
}

HRESULT VideoConverter::ConvertJpeg(const BYTE* src, std::size_t srcBytes, BYTE* dst) {
    // On Windows unsigned long has 32 bits even where size_t has 64, so a larger length would be
    // cut short by the cast below.
    if (srcBytes == 0 || srcBytes > ULONG_MAX) return S_FALSE;
    auto handle = static_cast<tjhandle>(jpeg_);
    const auto size = static_cast<unsigned long>(srcBytes);
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(handle, src, size, &width, &height, &subsampling, &colourspace) != 0)
        return S_FALSE;
    // Must precede decoding: the decoder is given the picture's own size, and a picture larger
    // than the prepared frame would be written past the end of dst.
    if (width != in_.width || height != in_.height) return S_FALSE;
    // TurboJPEG reverses the rows itself, so dst is passed as the start of the buffer with a
    // positive stride, unlike in the other plans.
    const int flags = out_.bottomUp ? TJFLAG_BOTTOMUP : 0;
    if (tjDecompress2(handle, src, size, dst, width, out_.stride, height, jpegPixelFormat_, flags) != 0) {
        // A damaged picture that still decodes (a warning) is shown as it is.
        if (tjGetErrorCode(handle) != TJERR_WARNING) return S_FALSE;
    }
    return S_OK;
}

// ---- VideoConvertFilter -----------------------------------------------------

VideoConvertFilter::VideoConvertFilter(const CLSID& clsid, std::vector<VideoFormat> inputs,
                                       std::vector<VideoFormat> outputs, bool passThroughFirst)
    : TransformFilter(clsid),
      inputs_(std::move(inputs)),
      outputs_(std::move(outputs)),
      passThroughFirst_(passThroughFirst) {}

bool VideoConvertFilter::Accepts(VideoFormat format) const {
    return std::find(inputs_.begin(), inputs_.end(), format) != inputs_.end();
}

std::vector<VideoFormat> VideoConvertFilter::OutputOrder(VideoFormat input) const {
    std::vector<VideoFormat> order;
    order.reserve(outputs_.size());
    const bool own =
        passThroughFirst_ && std::find(outputs_.begin(), outputs_.end(), input) != outputs_.end();
    // With outputs RGB32, RGB24, RGB565 and an RGB24 input, passThroughFirst_ gives RGB24, RGB32,
    // RGB565; without it the listed order stays. The loop skips the format already placed, so it
    // is not offered twice. For an MJPG input, Supports removes RGB565.
    if (own) order.push_back(input);
    for (VideoFormat f : outputs_)
        if ((!own || f != input) && VideoConverter::Supports(input, f)) order.push_back(f);
    return order;
}

HRESULT VideoConvertFilter::CheckInputType(const AM_MEDIA_TYPE& mtIn) {
    const std::optional<VideoFrameFormat> in = DescribeVideoType(mtIn);
    return in && Accepts(in->format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT VideoConvertFilter::CheckTransform(const AM_MEDIA_TYPE& mtIn, const AM_MEDIA_TYPE& mtOut) {
    const std::optional<VideoFrameFormat> in = DescribeVideoType(mtIn);
    const std::optional<VideoFrameFormat> out = DescribeVideoType(mtOut);
    if (!in || !out || !Accepts(in->format)) return VFW_E_TYPE_NOT_ACCEPTED;
    // Asked in addition to Supports, since the converter can produce RGB formats that this filter
    // was not set up to offer.
    if (std::find(outputs_.begin(), outputs_.end(), out->format) == outputs_.end())
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (!VideoConverter::Supports(in->format, out->format)) return VFW_E_TYPE_NOT_ACCEPTED;
    // Nothing here scales, so both sides must have the same size. Orientation may differ, as the
    // height was made positive and Convert turns the rows.
    return in->width == out->width && in->height == out->height ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT VideoConvertFilter::GetMediaType(int position, AmMediaType& mt) {
    if (position < 0) return E_INVALIDARG;
    const AmMediaType& input = InputPin().CurrentMediaType();
    const std::optional<VideoFrameFormat> in = DescribeVideoType(input);
    // What is offered follows from the current input type, so without a usable one the list is
    // empty.
    if (!in) return VFW_S_NO_MORE_ITEMS;
    try {
        const std::vector<VideoFormat> order = OutputOrder(in->format);
        if (static_cast<std::size_t>(position) >= order.size()) return VFW_S_NO_MORE_ITEMS;
        const auto* vih = input.FormatAs<VIDEOINFOHEADER>();
        // The frame interval is carried over from the input, or is 0 when its header cannot be
        // had.
        mt = MakeRgbVideoType(order[static_cast<std::size_t>(position)], in->width, in->height,
                              vih != nullptr ? vih->AvgTimePerFrame : 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return mt.pbFormat != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT VideoConvertFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    const std::optional<VideoFrameFormat> out = DescribeVideoType(OutputPin().CurrentMediaType());
    if (!out) return VFW_E_TYPE_NOT_ACCEPTED;
    // Raises the request where it is too small and keeps larger demands.
    ALLOCATOR_PROPERTIES request = *pProps;
    request.cBuffers = std::max<LONG>(request.cBuffers, 2);
    request.cbBuffer = std::max<LONG>(request.cbBuffer, out->frameBytes);
    request.cbAlign = std::max<LONG>(request.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may grant something other than what was asked, so the result is checked: a
    // buffer must hold a whole frame, or Convert would refuse it, and one buffer is enough.
    return actual.cbBuffer >= out->frameBytes && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

HRESULT VideoConvertFilter::StartStreaming() {
    // Without an output nothing is converted (Receive drops the samples).
    if (!InputPin().IsConnected() || !OutputPin().IsConnected()) return S_OK;
    // The layouts are worked out afresh from the current types at each start, so a type that a
    // sample brought during an earlier run does not carry over.
    const std::optional<VideoFrameFormat> in = DescribeVideoType(InputPin().CurrentMediaType());
    const std::optional<VideoFrameFormat> out = DescribeVideoType(OutputPin().CurrentMediaType());
    if (!in || !out) return VFW_E_TYPE_NOT_ACCEPTED;
    return converter_.Prepare(*in, *out) ? S_OK : E_OUTOFMEMORY;
}

HRESULT VideoConvertFilter::Transform(IMediaSample* in, IMediaSample* out) {
    AM_MEDIA_TYPE* changed = nullptr;
    // S_OK comes only with a sample that announces a new type; the type is then the caller's to
    // free.
    if (in->GetMediaType(&changed) == S_OK && changed != nullptr) {
        const std::optional<VideoFrameFormat> next = DescribeVideoType(*changed);
        DeleteMediaType(changed);
        // Copies, not references, because Prepare resets the converter's own layouts before it
        // reads its arguments.
        const VideoFrameFormat before = converter_.Input();
        const VideoFrameFormat target = converter_.Output();
        if (!next || !Accepts(next->format) || next->width != before.width || next->height != before.height)
            return VFW_E_INVALIDMEDIATYPE;
        if (!converter_.Prepare(*next, target)) {
            // The failed Prepare has cleared the old plan, so it is set up again; later samples
            // without a new type can then be converted as before.
            converter_.Prepare(before, target);
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_POINTER;
    // A negative length becomes 0 here; cast to size_t as it is, it would turn into a huge size
    // and pass the checks in Convert.
    const LONG length = std::max<LONG>(in->GetActualDataLength(), 0);
    const LONG capacity = std::max<LONG>(out->GetSize(), 0);
    HRESULT hr =
        converter_.Convert(src, static_cast<std::size_t>(length), dst, static_cast<std::size_t>(capacity));
    if (hr != S_OK) return hr;  // S_FALSE drops the sample
    // The buffer may be larger than a frame, so the length is set to what Convert wrote: 921600
    // bytes for 640 x 480 in RGB24.
    out->SetActualDataLength(converter_.Output().frameBytes);
    out->SetSyncPoint(TRUE);  // every decoded frame stands on its own
    return S_OK;
}

}  // namespace win
