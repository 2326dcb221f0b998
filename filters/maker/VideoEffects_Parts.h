// The inner parts of the maker's video-effects filter (VideoEffects.h): the
// frame view, the pixel effects, the picture and text logos, the BMP reader,
// motion detection and the chroma key. The filter calls them on its
// streaming thread; tests call them directly on small frames.
//
// Frames are bottom-up 24-bit pictures: blue, green, red bytes, width x 3
// bytes a row with no gap, the picture's bottom row first in memory.
// Positions given to these parts (logo places, motion cells) count from the
// picture's top-left corner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graph/PHFiltersAPI6.h"
#include "graph/PixhaulTypes6.h"
#include "platform/win32/WinTypes.h"

namespace filters::video_effects {

using pixhaul::CMWEffect;
using pixhaul::CMWTextLogo;
using pixhaul::TMWEffectType;

// A frame the caller owns.
// Thread contract: a plain view; one thread at a time.
struct FrameView {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;

    std::size_t Stride() const { return static_cast<std::size_t>(width) * 3; }
    std::size_t Bytes() const { return Stride() * static_cast<std::size_t>(height); }
    // The row of picture line y (0 = the top line).
    uint8_t* Line(int y) const { return data + static_cast<std::size_t>(height - 1 - y) * Stride(); }
};

// A top-down picture with an alpha channel: blue, green, red, alpha bytes.
// Thread contract: a plain value; one thread at a time.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;

    bool Empty() const { return width <= 0 || height <= 0; }
};

// Reads a 24- or 32-bit uncompressed BMP file (bottom-up or top-down) into a
// picture; a 32-bit file whose alpha bytes are all 0 is opaque. False, with
// the picture emptied, for a file that cannot be read, is not such a BMP or
// whose sizes do not agree with its length. Any thread.
bool ReadBmpFile(const std::u16string& fileName, Picture& picture);

// Copies the pixels of a GDI bitmap (a 24- or 32-bit DIB section of
// platform/win32/Gdi.h, bottom-up or top-down) into a picture, read as
// ReadBmpFile reads a file of the same pixels: a 32-bit bitmap whose alpha
// bytes are all 0 (as GDI leaves them) is opaque. The picture keeps no tie
// to the bitmap, which may be deleted afterwards. False, with the picture
// emptied, for a null handle or one that is no such bitmap. Any thread; the
// bitmap must not be drawn into meanwhile.
bool ReadBitmapHandle(win::HBITMAP bitmap, Picture& picture);

// What an effect keeps between frames (scratch buffers, the previous frame,
// the noise generator), so that steady-state frames allocate nothing.
// Thread contract: the streaming thread's.
struct EffectState {
    std::vector<uint8_t> scratch;
    std::vector<uint8_t> previous;  // the previous frame, for the temporal effects
    std::vector<int32_t> sums;
    std::vector<int32_t> table;
    std::vector<uint16_t> words;
    std::vector<uint16_t> rowSums;
    std::vector<std::ptrdiff_t> offsets;
    uint32_t random = 0x9E3779B9u;
    uint64_t frames = 0;
};

// Whether the type is one of the pixel effects ApplyPixelEffect draws (every
// type but the two logos).
bool IsPixelEffect(TMWEffectType type);

// Whether the pixel effects may take their AVX2 paths on a processor that
// has AVX2 (they may unless turned off); the plain paths give the same
// bytes, which tests check by turning the AVX2 paths off. Answers the
// former setting. Any thread; effects drawing meanwhile may take either path.
bool SetSimdEnabled(bool enabled);

// Draws one pixel effect into the frame. The record's values tune it (see
// VideoEffects_Pixel.cpp for each algorithm and its defaults). The
// streaming thread.
void ApplyPixelEffect(const CMWEffect& effect, FrameView frame, EffectState& state);

// Blends a picture into the frame with its top-left corner at (left, top),
// clipped to the frame. opacity 0..255 scales the picture's alpha; with
// keyed, pixels of colour key (TColor 0x00BBGGRR) are left out.
void DrawPicture(const Picture& picture, FrameView frame, int left, int top, int opacity, bool keyed,
                 int32_t key);

// The settings of a text logo, copied out of the effect record.
// Thread contract: a plain value; one thread at a time.
struct TextLogoSettings {
    CMWTextLogo logo{};  // its string pointers are cleared; the strings are below
    std::u16string text;
    std::u16string fontName;
    std::u16string dateTimeFormat;
};

// The date and time as a format of the component's kind: yyyy, yy, mm
// (month; minutes after hh or h), m, dd, d, hh, h, nn, n, ss, s, zzz are
// replaced, text in double or single quotes is copied, everything else too.
// An empty format means "yyyy-mm-dd hh:nn:ss". Any thread.
std::u16string FormatDateTime(const std::u16string& format, int year, int month, int day, int hour,
                              int minute, int second, int millisecond);

// Renders text logos with FreeType, faces found through fontconfig ("Arial"
// resolves to a metric-compatible face), and keeps the faces it opened.
// Thread contract: one thread at a time (the filter's streaming thread).
class TextRenderer {
public:
    TextRenderer();
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Renders the text with the logo's font, size, styles, colours,
    // background, shape, alignment, gradient, transparency, rotation and
    // flip into picture (reusing its memory). False when no face is found or
    // the text is empty (the picture is then empty).
    bool Render(const CMWTextLogo& logo, const std::u16string& text, const std::u16string& fontName,
                Picture& picture);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Motion detection on a matrix of cells.
// Thread contract: Configure and Process from one thread at a time (the
// filter serialises them).
class MotionDetector {
public:
    struct Settings {
        int matrixWidth = 10;
        int matrixHeight = 10;
        int frameInterval = 1;  // compare every n-th frame
        bool red = false;
        bool green = false;
        bool blue = false;
        bool greyscale = true;
    };

    // A sampled pixel counts as moving when one of its compared channels
    // changed by more than this since the reference frame.
    static constexpr int kNoiseFloor = 24;

    void Configure(const Settings& settings);
    // Compares the frame with the reference when its turn comes (every
    // frameInterval-th frame; the first frame only becomes the reference).
    // True when it compared: Levels() and Level() are then new.
    bool Process(const FrameView& frame);
    // The cells' levels 0..100 (the share of their sampled pixels that
    // moved), row by row from the picture's top.
    const std::vector<uint8_t>& Levels() const { return levels_; }
    // The share of the whole picture's sampled pixels that moved, 0..100.
    int Level() const { return level_; }
    // Draws a frame of colour (TColor) round each cell whose level is at
    // least threshold (1 when threshold is below 1).
    void Highlight(FrameView frame, int32_t color, int threshold) const;

private:
    Settings settings_;
    int width_ = 0;
    int height_ = 0;
    bool haveReference_ = false;
    uint64_t frames_ = 0;
    std::vector<uint8_t> reference_;  // the compared values of each sampled pixel
    std::vector<int32_t> moved_;
    std::vector<int32_t> samples_;
    std::vector<int32_t> cellOfColumn_;
    std::vector<uint8_t> levels_;
    int level_ = 0;
};

// Keys out a colour: a pixel is keyed when its key channel (0 red, 1 green,
// 2 blue) is at least low and exceeds both other channels by at least high.
// Keyed pixels take the image's pixel (the image scaled to the frame,
// nearest neighbour) or black when the image is empty.
// Thread contract: one thread at a time.
class ChromaKeyer {
public:
    void Apply(FrameView frame, int color, int low, int high, const Picture& image);

private:
    int width_ = -1;
    int height_ = -1;
    int imageWidth_ = -1;
    int imageHeight_ = -1;
    std::vector<int32_t> columns_;
    std::vector<int32_t> lines_;
};

}  // namespace filters::video_effects
