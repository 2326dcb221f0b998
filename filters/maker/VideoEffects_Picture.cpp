// Pictures of the video-effects filter: the BMP reader, picture logos and the
// chroma key.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "filters/maker/VideoEffects_Parts.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/WinString.h"

namespace filters::video_effects {

namespace {

// Assembles a little-endian value byte by byte, so the pointer needs no alignment and the host's
// byte order does not matter.
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// TColor 0x00BBGGRR as blue, green, red bytes.
void ColorBytes(int32_t color, uint8_t out[3]) {
    // Shifted as unsigned; 0x00FF0000 gives 255, 0, 0, which is pure blue in frame order.
    const auto c = static_cast<uint32_t>(color);
    out[0] = static_cast<uint8_t>(c >> 16);
    out[1] = static_cast<uint8_t>(c >> 8);
    out[2] = static_cast<uint8_t>(c);
}

// Copies rows of 3- or 4-byte blue, green, red (alpha) pixels into the
// picture; first is the picture's top row, step the distance to the next
// row down. 32-bit pixels whose alpha bytes are all 0 are opaque, as GDI
// leaves them.
void CopyRows(const uint8_t* first, std::ptrdiff_t step, int width, int height, int bytes, Picture& picture) {
    picture.width = width;
    picture.height = height;
    picture.bgra.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    uint8_t anyAlpha = 0;
    for (int y = 0; y < height; ++y) {
        // The step is negative for a bottom-up source, so the walk then goes backwards through
        // memory from the last stored row.
        const uint8_t* row = first + step * y;
        uint8_t* out =
            picture.bgra.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
        if (bytes == 4) {
            std::memcpy(out, row, static_cast<std::size_t>(width) * 4);
            for (int x = 0; x < width; ++x)
                anyAlpha |= row[x * 4 + 3];
            continue;
        }
        for (int x = 0; x < width; ++x) {
            out[x * 4 + 0] = row[x * 3 + 0];
            out[x * 4 + 1] = row[x * 3 + 1];
            out[x * 4 + 2] = row[x * 3 + 2];
            out[x * 4 + 3] = 255;
        }
    }
    // Can only be decided after the last row: a single non-zero alpha byte anywhere means the
    // channel is real, and its zeros must then stay transparent.
    if (bytes == 4 && anyAlpha == 0)
        for (std::size_t i = 3; i < picture.bgra.size(); i += 4)
            picture.bgra[i] = 255;
}

// Largest width or height either reader accepts. At this limit a 4-byte picture takes 2^30 bytes,
// so the size arithmetic stays far from overflowing.
constexpr int32_t kLargest = 16384;

}  // namespace

bool ReadBmpFile(const std::u16string& fileName, Picture& picture) {
    picture = Picture{};
    std::ifstream in(win::WideToUtf8(fileName), std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file header and the smallest accepted info header; each fixed field read below lies
    // within these 54 bytes.
    constexpr std::size_t kHeaders = 14 + 40;
    if (file.size() < kHeaders || file[0] != 'B' || file[1] != 'M') return false;
    const uint8_t* info = file.data() + 14;
    const uint32_t offset = U32(file.data() + 10);
    const uint32_t infoSize = U32(info);
    const auto width = static_cast<int32_t>(U32(info + 4));
    // Read as signed, since a negative height marks a file stored top row first.
    const auto rawHeight = static_cast<int32_t>(U32(info + 8));
    const uint16_t bits = U16(info + 14);
    const uint32_t compression = U32(info + 16);
    // The range test has to come before the sign of the height is flipped, as the most negative
    // 32-bit value has no positive counterpart.
    if (infoSize < 40 || (bits != 24 && bits != 32) || width <= 0 || width > kLargest || rawHeight == 0 ||
        rawHeight < -kLargest || rawHeight > kLargest)
        return false;
    // BI_RGB, or BI_BITFIELDS for 32 bits (read as blue, green, red, alpha).
    if (compression != 0 && !(compression == 3 && bits == 32)) return false;
    const bool topDown = rawHeight < 0;
    const int height = topDown ? -rawHeight : rawHeight;
    // Rows are padded to four bytes: 5 pixels of 24 bits are 15 bytes and take 16.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    const std::size_t need = stride * static_cast<std::size_t>(height);
    // The offset is checked against the length first, so the unsigned subtraction cannot wrap
    // round.
    if (offset < 14 + infoSize || offset > file.size() || file.size() - offset < need) return false;
    const uint8_t* first =
        file.data() + offset + (topDown ? 0 : stride * static_cast<std::size_t>(height - 1));
    const std::ptrdiff_t step =
        topDown ? static_cast<std::ptrdiff_t>(stride) : -static_cast<std::ptrdiff_t>(stride);
    CopyRows(first, step, width, height, bits / 8, picture);
    return true;
}

bool ReadBitmapHandle(win::HBITMAP bitmap, Picture& picture) {
    picture = Picture{};
    if (bitmap == nullptr) return false;
    win::DIBSECTION ds;
    // The size of the answer tells the two kinds of bitmap apart. The BITMAP is the first member
    // of DIBSECTION, so ds.dsBm is filled in either case.
    const int got = win::GetObjectW(bitmap, sizeof ds, &ds);
    // A bitmap that is no DIB section answers only its BITMAP: bottom-up.
    if (got != static_cast<int>(sizeof ds) && got != static_cast<int>(sizeof(win::BITMAP))) return false;
    const win::BITMAP& bm = ds.dsBm;
    // The info header is looked at only after a full answer; with the short one it was never
    // written.
    const bool topDown = got == static_cast<int>(sizeof ds) && ds.dsBmih.biHeight < 0;
    const int bytes = bm.bmBitsPixel / 8;
    // The row length must hold at least the pixels CopyRows will read from it; longer, padded rows
    // are fine.
    if (bm.bmBits == nullptr || (bm.bmBitsPixel != 24 && bm.bmBitsPixel != 32) || bm.bmWidth <= 0 ||
        bm.bmHeight <= 0 || bm.bmWidth > kLargest || bm.bmHeight > kLargest ||
        bm.bmWidthBytes < bm.bmWidth * bytes)
        return false;
    const auto* bits = static_cast<const uint8_t*>(bm.bmBits);
    const auto stride = static_cast<std::ptrdiff_t>(bm.bmWidthBytes);
    const uint8_t* first = topDown ? bits : bits + stride * (bm.bmHeight - 1);
    CopyRows(first, topDown ? stride : -stride, bm.bmWidth, bm.bmHeight, bytes, picture);
    return true;
}

void DrawPicture(const Picture& picture, FrameView frame, int left, int top, int opacity, bool keyed,
                 int32_t key) {
    if (picture.Empty() || frame.data == nullptr) return;
    opacity = std::clamp(opacity, 0, 255);
    if (opacity == 0) return;
    uint8_t k[3];
    ColorBytes(key, k);
    // Clips the picture to the frame: 100 pixels wide at left = -10, it covers columns 0 to 89 and
    // is read from its own column 10. The right and bottom edges are added in 64 bits so that a
    // far-off position cannot overflow.
    const int x0 = std::max(0, left);
    const int y0 = std::max(0, top);
    const int x1 = static_cast<int>(std::min<int64_t>(frame.width, int64_t{left} + picture.width));
    const int y1 = static_cast<int>(std::min<int64_t>(frame.height, int64_t{top} + picture.height));
    for (int y = y0; y < y1; ++y) {
        uint8_t* out = frame.Line(y);
        // Picture rows run top-down while Line counts from the top of a bottom-up frame, so the
        // same y serves both.
        const uint8_t* in = picture.bgra.data() + (static_cast<std::size_t>(y - top) * picture.width) * 4;
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = in + static_cast<std::size_t>(x - left) * 4;
            // Exact match on all three colour bytes; a near shade is still drawn, and alpha plays
            // no part.
            if (keyed && p[0] == k[0] && p[1] == k[1] && p[2] == k[2]) continue;
            // Combined weight 0..255, rounded to nearest: alpha 128 at opacity 128 gives 64.
            const int a = (p[3] * opacity + 127) / 255;
            if (a == 0) continue;
            uint8_t* d = out + x * 3;
            // The rounding term takes the sign of the difference because integer division
            // truncates towards zero, so fading up and down behave alike: 100 towards 200 and 200
            // towards 100 at weight 128 both reach 150. Weight 255 gives the picture's value
            // exactly.
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<uint8_t>(d[c] + ((p[c] - d[c]) * a + (p[c] >= d[c] ? 127 : -127)) / 255);
        }
    }
}

void ChromaKeyer::Apply(FrameView frame, int color, int low, int high, const Picture& image) {
    if (frame.data == nullptr) return;
    const int key = std::clamp(color, 0, 2);
    // Memory order is blue, green, red: the key's byte and the other two.
    const int kc = 2 - key;
    // For key 0 (red) the key byte is 2 and the others are 0 and 1.
    const int o1 = (kc + 1) % 3;
    const int o2 = (kc + 2) % 3;
    const bool useImage = !image.Empty();
    // The tables depend on sizes alone, so another image of the same size reuses them while its
    // pixels are still read afresh.
    if (useImage &&
        (frame.width != width_ || frame.height != height_ || imageWidth_ != image.width ||
         imageHeight_ != image.height || columns_.size() != static_cast<std::size_t>(frame.width))) {
        // Nearest-neighbour scaling tables, made once per frame size.
        columns_.resize(static_cast<std::size_t>(frame.width));
        lines_.resize(static_cast<std::size_t>(frame.height));
        // Column entries are byte offsets, already multiplied by 4, while line entries are row
        // numbers. Scaling a 160-wide image to 320, column 101 maps to pixel 50, offset 200.
        for (int x = 0; x < frame.width; ++x)
            columns_[static_cast<std::size_t>(x)] =
                static_cast<int32_t>((static_cast<int64_t>(x) * image.width) / frame.width) * 4;
        for (int y = 0; y < frame.height; ++y)
            lines_[static_cast<std::size_t>(y)] =
                static_cast<int32_t>((static_cast<int64_t>(y) * image.height) / frame.height);
        width_ = frame.width;
        height_ = frame.height;
        imageWidth_ = image.width;
        imageHeight_ = image.height;
    }
    for (int y = 0; y < frame.height; ++y) {
        uint8_t* row = frame.Line(y);
        const uint8_t* src =
            useImage ? image.bgra.data() + static_cast<std::size_t>(lines_[static_cast<std::size_t>(y)]) *
                                               static_cast<std::size_t>(image.width) * 4
                     : nullptr;
        for (int x = 0; x < frame.width; ++x) {
            uint8_t* p = row + x * 3;
            const int k = p[kc];
            // With a green key, low 80 and high 40, the pixel blue 60, green 120, red 70 is keyed,
            // as 120 - 70 = 50; with high 60 it would stay.
            if (k < low || k - std::max(p[o1], p[o2]) < high) continue;
            if (useImage) {
                // Copies blue, green and red only; the image's alpha is ignored, so it replaces
                // the pixel outright.
                std::memcpy(p, src + columns_[static_cast<std::size_t>(x)], 3);
            } else {
                p[0] = p[1] = p[2] = 0;
            }
        }
    }
}

}  // namespace filters::video_effects
