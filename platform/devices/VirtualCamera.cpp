/*
 * Simulates webcams as capture filters whose pins stream a drawn test picture. A frame is first
 * drawn as palette indices, one byte a pixel; Render then converts them to the configured format
 * through a palette that already carries the picture controls, so the controls cost twelve colour
 * computations and none per pixel. SetFormat picks a format while the filter is stopped,
 * DecideBufferSize sets up the pattern and frame interval for the connected type, and FillBuffer
 * derives the frame number from the sample's time and renders it. DecideBufferSize must therefore
 * come before FillBuffer. InstallVideoDeviceFilters registers the factories that build the
 * filters.
 */
#include "platform/devices/VirtualCamera.h"

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

#include "platform/devices/Devices.h"
#include "platform/devices/VirtualCamera_Capture.h"
#include "platform/devices/VirtualTvCard.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/Uuids.h"

namespace win::devices {

// ---- Picture controls -------------------------------------------------------------

namespace {

constexpr LONG kAutoManual = VideoProcAmp_Flags_Auto | VideoProcAmp_Flags_Manual;
// The rows stand in the order of VideoProcAmpProperty, whose value is the index; moving a row
// would give its range to another control.
constexpr std::array<ProcAmpRange, 10> kRanges = {{
    {-100, 100, 1, 0, VideoProcAmp_Flags_Manual},  // brightness: an offset of up to 100 levels
    {0, 200, 1, 100, VideoProcAmp_Flags_Manual},   // contrast, percent
    {-180, 180, 1, 0, VideoProcAmp_Flags_Manual},  // hue, degrees
    {0, 200, 1, 100, VideoProcAmp_Flags_Manual},   // saturation, percent
    {0, 10, 1, 0, VideoProcAmp_Flags_Manual},      // sharpness
    {10, 500, 1, 100, VideoProcAmp_Flags_Manual},  // gamma, hundredths
    {0, 1, 1, 1, VideoProcAmp_Flags_Manual},       // colour enable
    {2800, 6500, 100, 4600, kAutoManual},          // white balance, kelvin
    {0, 1, 1, 0, VideoProcAmp_Flags_Manual},       // backlight compensation
    {0, 100, 1, 0, kAutoManual},                   // gain
}};

}  // namespace

// The property is used as an index without a check, so it must be one of the ten in the table.
const ProcAmpRange& ProcAmpRangeOf(VideoProcAmpProperty property) {
    return kRanges[static_cast<std::size_t>(property)];
}

PictureSettings DefaultPictureSettings() {
    PictureSettings s;
    for (std::size_t i = 0; i < kRanges.size(); ++i)
        s.values[i] = kRanges[i].def;
    return s;
}

// ---- The test pattern -------------------------------------------------------------

namespace {

// Palette indices 0 to 7 are the bars, and the named ones from kBox on follow them. kColours must
// keep the same order.
constexpr int kBars = 8;
constexpr int kBox = 8;
constexpr int kDigitBack = 9;
constexpr int kDigitInk = 10;
constexpr int kBlue = 11;
constexpr int kPaletteSize = 12;
constexpr std::array<std::array<int, 3>, kPaletteSize> kColours = {{
    {191, 191, 191},
    {191, 191, 0},
    {0, 191, 191},
    {0, 191, 0},
    {191, 0, 191},
    {191, 0, 0},
    {0, 0, 191},
    {16, 16, 16},
    {255, 128, 0},
    {0, 0, 0},
    {255, 255, 255},
    {0, 0, 200},
}};
constexpr int kDigits = 8;
// Keeps the size arithmetic in Configure within a LONG: 4096 x 4096 pixels at three bytes come to
// 50331648.
constexpr LONG kMaxSide = 4096;

// 3x5 glyphs of 0..9, one row of three bits a line, top row first.
constexpr std::array<std::array<uint8_t, 5>, 10> kGlyphs = {{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
}};

struct Colour {
    BYTE r, g, b;  // full range
    BYTE y, u, v;  // BT.601 studio range
};

// Rounds to the nearest level and then limits it, since strong controls push colours out of range:
// 260.4 becomes 255 and -3.2 becomes 0.
BYTE Clamp8(double v) {
    return static_cast<BYTE>(std::clamp(std::lround(v), 0L, 255L));
}

// The palette after the picture controls: the luma takes contrast,
// brightness and gamma, the chroma saturation and hue (none without colour).
std::array<Colour, kPaletteSize> MakePalette(const PictureSettings& s) {
    // The control counts 8-bit levels while the luma here runs from 0 to 1.
    const double brightness = s.values[VideoProcAmp_Brightness] / 255.0;
    const double contrast = s.values[VideoProcAmp_Contrast] / 100.0;
    // At least 1, so that the exponent below never divides by zero.
    const double gamma = std::max(1, s.values[VideoProcAmp_Gamma]) / 100.0;
    const double saturation =
        s.values[VideoProcAmp_ColorEnable] == 0 ? 0.0 : s.values[VideoProcAmp_Saturation] / 100.0;
    const double hue = s.values[VideoProcAmp_Hue] * std::numbers::pi / 180.0;
    // Hue turns the chroma vector and saturation scales it, folded into two factors. At 90 degrees
    // and full saturation, cb2 becomes -cr and cr2 becomes cb.
    const double cosHue = std::cos(hue) * saturation;
    const double sinHue = std::sin(hue) * saturation;
    std::array<Colour, kPaletteSize> palette{};
    for (int i = 0; i < kPaletteSize; ++i) {
        const double r = kColours[static_cast<std::size_t>(i)][0] / 255.0;
        const double g = kColours[static_cast<std::size_t>(i)][1] / 255.0;
        const double b = kColours[static_cast<std::size_t>(i)][2] / 255.0;
        double y = 0.299 * r + 0.587 * g + 0.114 * b;
        // Both differences are taken from the untouched luma, before the next steps change y, so
        // contrast and brightness leave the chroma alone.
        const double cb = 0.564 * (b - y);
        const double cr = 0.713 * (r - y);
        // Contrast pivots on mid grey: at 200 percent 0.75 becomes 1.0 and 0.25 becomes 0.0. The
        // clamp also keeps a negative base out of the power below.
        y = std::clamp((y - 0.5) * contrast + 0.5 + brightness, 0.0, 1.0);
        y = std::pow(y, 1.0 / gamma);
        const double cb2 = cb * cosHue - cr * sinHue;
        const double cr2 = cb * sinHue + cr * cosHue;
        Colour& c = palette[static_cast<std::size_t>(i)];
        // The RGB and YUV forms come from the same adjusted values, so the output formats show
        // matching colours. Luma 1.0 gives 255 in RGB but 235 in y.
        c.r = Clamp8((y + 1.403 * cr2) * 255.0);
        c.g = Clamp8((y - 0.344 * cb2 - 0.714 * cr2) * 255.0);
        c.b = Clamp8((y + 1.773 * cb2) * 255.0);
        c.y = Clamp8(16.0 + 219.0 * y);
        c.u = Clamp8(128.0 + 224.0 * cb2);
        c.v = Clamp8(128.0 + 224.0 * cr2);
    }
    return palette;
}

}  // namespace

TestPattern::~TestPattern() {
    if (jpeg_ != nullptr) tjDestroy(static_cast<tjhandle>(jpeg_));
}

// Prepares the buffers for one format and size, and reports false for what it cannot draw. The
// width must be even because the packed YUV formats store pixels in pairs.
bool TestPattern::Configure(const GUID& subtype, LONG width, LONG height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || width % 2 != 0) return false;
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    LONG bytes = 0;
    if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY) {
        bytes = width * height * 2;
    } else if (subtype == MEDIASUBTYPE_RGB24) {
        // RGB24 rows are padded to a multiple of four bytes: a width of 322 needs 966 bytes and
        // takes 968.
        bytes = ((width * 3 + 3) & ~3) * height;
    } else if (subtype == MEDIASUBTYPE_MJPG) {
        // The size of a JPEG depends on its content, so this is the upper bound for 4:2:2, the
        // sampling that Render uses.
        bytes = static_cast<LONG>(tjBufSize(width, height, TJSAMP_422));
        rgb_.assign(pixels * 3, 0);
        // The compressor is kept for later calls and freed by the destructor.
        if (jpeg_ == nullptr) jpeg_ = tjInitCompress();
        if (jpeg_ == nullptr) return false;
    } else {
        return false;
    }
    indices_.assign(pixels, 0);
    bars_.resize(static_cast<std::size_t>(width));
    // One row of bar indices serves for the whole picture. At width 640, x = 79 still gives bar 0
    // and x = 80 gives bar 1.
    for (LONG x = 0; x < width; ++x)
        bars_[static_cast<std::size_t>(x)] = static_cast<uint8_t>(x * kBars / width);
    // Stored last, so a refused format leaves these four fields as they were.
    subtype_ = subtype;
    width_ = width;
    height_ = height;
    maxBytes_ = bytes;
    return true;
}

void TestPattern::DrawIndices(int64_t frame, bool signal, bool flash) {
    const auto w = static_cast<std::size_t>(width_);
    // A flash wins over a missing signal: the picture is then all ink white, otherwise all blue.
    // Neither carries a box or a number.
    if (!signal || flash) {
        std::fill(indices_.begin(), indices_.end(), static_cast<uint8_t>(flash ? kDigitInk : kBlue));
        return;
    }
    for (LONG y = 0; y < height_; ++y)
        std::memcpy(&indices_[static_cast<std::size_t>(y) * w], bars_.data(), w);
    // Glyph pixels and the box's step grow with the height. At 640x480 the scale is 10, the box
    // has sides of 80 and moves 40 pixels a frame, and it starts again after 14 frames.
    const LONG scale = std::max<LONG>(1, height_ / 48);
    // The box runs along the lower half, left to right, and starts again.
    const LONG side = std::max<LONG>(4, height_ / 6);
    // Ensures a positive span for the modulo. As x0 stays below the span, the box never runs past
    // the end of a row.
    if (side < width_ && side < height_) {
        const int64_t span = width_ - side;
        const LONG x0 = static_cast<LONG>((frame * 4 * scale) % span);
        const LONG y0 = height_ * 2 / 3 - side / 2;
        for (LONG y = std::max<LONG>(0, y0); y < std::min(height_, y0 + side); ++y)
            std::memset(&indices_[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x0)], kBox,
                        static_cast<std::size_t>(side));
    }
    // The frame number, in cells of 4x6 glyph pixels with a border.
    const LONG cellW = 4 * scale;
    // Seven scaled rows: one of border, five of glyph and one of border. Columns are one of border
    // and three of glyph.
    const LONG cellH = 7 * scale;
    // Pictures too small for eight digits go without the number. At 640x480 the digits need 330 x
    // 70 pixels.
    if (cellW * kDigits + scale > width_ || cellH > height_) return;
    uint64_t number = static_cast<uint64_t>(std::max<int64_t>(0, frame));
    // Digits are taken from the right, so leading places show zeros and only the last eight
    // decimal digits appear: frame 123 reads 00000123.
    for (int d = kDigits - 1; d >= 0; --d) {
        const auto& glyph = kGlyphs[number % 10];
        number /= 10;
        const LONG left = d * cellW;
        for (LONG y = 0; y < cellH; ++y) {
            uint8_t* row = &indices_[static_cast<std::size_t>(y) * w];
            const LONG gy = y / scale - 1;
            // The rightmost cell is one scaled column wider, which closes the border on that side.
            for (LONG x = 0; x < cellW + (d == kDigits - 1 ? scale : 0); ++x) {
                const LONG gx = x / scale - 1;
                // Bit 2 of a glyph row is its left pixel. The row value 6, binary 110, inks the
                // left and middle columns.
                bool ink = gy >= 0 && gy < 5 && gx >= 0 && gx < 3 &&
                           (glyph[static_cast<std::size_t>(gy)] >> (2 - gx) & 1) != 0;
                row[left + x] = static_cast<uint8_t>(ink ? kDigitInk : kDigitBack);
            }
        }
    }
}

// Draws the frame and writes it to out in the configured format. Returns the number of bytes
// written, or -1 when Configure has set no size, the buffer is missing or too small for an
// uncompressed frame, or compression fails.
LONG TestPattern::Render(int64_t frame, const PictureSettings& settings, bool signal, BYTE* out,
                         LONG capacity, bool flash) {
    if (out == nullptr || maxBytes_ == 0) return -1;
    if (subtype_ != MEDIASUBTYPE_MJPG && capacity < maxBytes_) return -1;
    DrawIndices(frame, signal, flash);
    const std::array<Colour, kPaletteSize> palette = MakePalette(settings);
    const auto w = static_cast<std::size_t>(width_);
    if (subtype_ == MEDIASUBTYPE_YUY2 || subtype_ == MEDIASUBTYPE_UYVY) {
        const bool yuy2 = subtype_ == MEDIASUBTYPE_YUY2;
        // Each pair of palette entries makes one macropixel: a table of them
        // turns the picture into one lookup and one store per two pixels.
        std::array<uint32_t, kPaletteSize * kPaletteSize> pairs;
        for (int i = 0; i < kPaletteSize; ++i)
            for (int j = 0; j < kPaletteSize; ++j) {
                const Colour& a = palette[static_cast<std::size_t>(i)];
                const Colour& b = palette[static_cast<std::size_t>(j)];
                // The two pixels share one chroma sample, so theirs is averaged, with halves
                // rounded up.
                const auto u = static_cast<BYTE>((a.u + b.u + 1) / 2);
                const auto v = static_cast<BYTE>((a.v + b.v + 1) / 2);
                // YUY2 stores luma, u, luma, v; UYVY stores u, luma, v, luma.
                const BYTE bytes[4] = {yuy2 ? a.y : u, yuy2 ? u : a.y, yuy2 ? b.y : v, yuy2 ? v : b.y};
                std::memcpy(&pairs[static_cast<std::size_t>(i * kPaletteSize + j)], bytes, 4);
            }
        for (LONG y = 0; y < height_; ++y) {
            const uint8_t* in = &indices_[static_cast<std::size_t>(y) * w];
            BYTE* o = out + static_cast<std::ptrdiff_t>(y) * width_ * 2;
            for (std::size_t x = 0; x < w; x += 2, o += 4) {
                // The index is first times 12 plus second, as in the table's fill loop: entries 3
                // and 10 meet at 46. The even width keeps in[x + 1] inside the row.
                const uint32_t m = pairs[static_cast<std::size_t>(in[x] * kPaletteSize + in[x + 1])];
                std::memcpy(o, &m, 4);
            }
        }
        return maxBytes_;
    }
    if (subtype_ == MEDIASUBTYPE_RGB24) {
        const LONG stride = (width_ * 3 + 3) & ~3;
        for (LONG y = 0; y < height_; ++y) {
            const uint8_t* in = &indices_[static_cast<std::size_t>(y) * w];
            BYTE* o = out + static_cast<std::ptrdiff_t>(height_ - 1 - y) * stride;  // bottom-up
            for (std::size_t x = 0; x < w; ++x, o += 3) {
                const Colour& c = palette[in[x]];
                // RGB24 samples store blue first.
                o[0] = c.b, o[1] = c.g, o[2] = c.r;
            }
            // Clears the row's padding, so no old buffer content goes out with the frame; at width
            // 322 that is two bytes.
            std::memset(o, 0, static_cast<std::size_t>(stride - width_ * 3));
        }
        return maxBytes_;
    }
    // MJPG: the RGB picture, top-down, compressed straight into the sample.
    BYTE* o = rgb_.data();
    // Configure sized rgb_ at three bytes for each entry of indices_, so the two run out together.
    for (uint8_t index : indices_) {
        const Colour& c = palette[index];
        o[0] = c.r, o[1] = c.g, o[2] = c.b;
        o += 3;
    }
    unsigned char* dest = out;
    unsigned long size = static_cast<unsigned long>(std::max<LONG>(0, capacity));
    // The sample's memory belongs to its allocator, so the flag forbids the compressor to swap in
    // a buffer of its own. A pitch of 0 means tightly packed rows.
    if (tjCompress2(static_cast<tjhandle>(jpeg_), rgb_.data(), width_, 0, height_, TJPF_RGB, &dest, &size,
                    TJSAMP_422, 85, TJFLAG_NOREALLOC) != 0)
        return -1;
    return static_cast<LONG>(size);
}

// ---- The video capture filter ---------------------------------------------------

namespace camera_detail {

// The base class is initialised first and reads the name and category before spec is moved into
// spec_.
VideoCapturePin::VideoCapturePin(VideoCaptureFilter& filter, OutputSpec spec)
    : SourcePin(filter, spec.name, spec.category), owner_(filter), spec_(std::move(spec)) {}

// Accepts only types that match an entry of the pin's capabilities, and only while the filter is
// stopped. An unconnected pin just remembers the choice; a connected one has to be reconnected by
// the graph, and goes back to its old format if that fails.
HRESULT VideoCapturePin::SetFormat(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    try {
        const std::optional<VideoRequest> r = ParseVideo(*pmt);
        const CapsEntry* entry = r ? Match(spec_.caps, *r) : nullptr;
        {
            std::lock_guard lock(Filter().FilterLock());
            // Tested before the match result, so a running filter answers "not stopped" even for a
            // type it does not know.
            if (!Filter().IsStopped()) return VFW_E_NOT_STOPPED;
        }
        if (entry == nullptr) return VFW_E_INVALIDMEDIATYPE;
        // A request without a frame interval gets the entry's default.
        const AmMediaType chosen = TypeOf(entry->subtype, entry->width, entry->height,
                                          r->interval != 0 ? r->interval : entry->defaultInterval);
        std::optional<AmMediaType> old;
        AmMediaType previous;
        ComPtr<IFilterGraph> graph;
        ComPtr<IPin> peer;
        {
            std::lock_guard lock(Filter().FilterLock());
            // Tested again because the lock was released in between and the filter may have
            // started.
            if (!Filter().IsStopped()) return VFW_E_NOT_STOPPED;
            if (!IsConnected()) {
                format_ = chosen;
                return S_OK;
            }
            // The peer is asked before format_ changes, so a refusal needs no rollback.
            if (ConnectedPin()->QueryAccept(&chosen) != S_OK) return VFW_E_INVALIDMEDIATYPE;
            graph = Filter().Graph();
            if (!graph) return VFW_E_NOT_IN_GRAPH;
            // Graph, peer and current type are taken under the lock, because the reconnection
            // below may change the pin's own connection.
            peer = ConnectedPin();
            previous = CurrentMediaType();
            old = format_;
            format_ = chosen;
        }
        // Connected: the graph reconnects the pin with the new format; no
        // filter lock is held while it works.
        ComPtr<IFilterGraph2> graph2;
        // ReconnectEx takes a pointer to a non-const type, so it gets a copy of its own.
        AmMediaType request = chosen;
        HRESULT hr =
            SUCCEEDED(graph.As(graph2)) ? graph2->ReconnectEx(this, &request) : graph->Reconnect(this);
        if (SUCCEEDED(hr)) return hr;
        {
            std::lock_guard lock(Filter().FilterLock());
            format_ = old;
        }
        // If the failed attempt left the pin unconnected, the old connection is restored with its
        // old type. The caller still gets the error of the reconnection, whatever comes of this.
        if (!IsConnected()) graph->ConnectDirect(this, peer.get(), &previous);
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The type in use comes first, then one chosen through SetFormat, then the default of the first
// capability. The caller receives its own allocated copy and has to free it.
HRESULT VideoCapturePin::GetFormat(AM_MEDIA_TYPE** ppmt) {
    if (ppmt == nullptr) return E_POINTER;
    try {
        std::lock_guard lock(Filter().FilterLock());
        const AmMediaType current = IsConnected() ? CurrentMediaType()
                                    : format_     ? *format_
                                                  : DefaultType(spec_.caps.front());
        *ppmt = CreateMediaType(&current);
        return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT VideoCapturePin::GetNumberOfCapabilities(int* piCount, int* piSize) {
    if (piCount == nullptr || piSize == nullptr) return E_POINTER;
    *piCount = static_cast<int>(spec_.caps.size());
    *piSize = static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS));
    return S_OK;
}

HRESULT VideoCapturePin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
    if (ppmt == nullptr || pSCC == nullptr) return E_POINTER;
    *ppmt = nullptr;
    if (iIndex < 0) return E_INVALIDARG;
    // S_FALSE tells a caller that counts upwards that the list has ended; a negative index is an
    // error instead.
    if (static_cast<std::size_t>(iIndex) >= spec_.caps.size()) return S_FALSE;
    try {
        const CapsEntry& c = spec_.caps[static_cast<std::size_t>(iIndex)];
        const AmMediaType mt = DefaultType(c);
        *ppmt = CreateMediaType(&mt);
        if (*ppmt == nullptr) return E_OUTOFMEMORY;
        VIDEO_STREAM_CONFIG_CAPS caps;
        caps.guid = FORMAT_VideoInfo;
        caps.VideoStandard = c.videoStandard;
        caps.InputSize = SIZE{c.width, c.height};
        // An entry stands for one fixed size, so the minimum and maximum are equal and no cropping
        // or scaling is offered.
        caps.MinCroppingSize = caps.MaxCroppingSize = caps.InputSize;
        caps.MinOutputSize = caps.MaxOutputSize = caps.InputSize;
        caps.MinFrameInterval = c.minInterval;
        caps.MaxFrameInterval = c.maxInterval;
        const auto* vih = mt.FormatAs<VIDEOINFOHEADER>();
        const int64_t frameBits = static_cast<int64_t>(vih->bmiHeader.biSizeImage) * 8;
        // The longest interval gives the lowest rate. A 640x480 YUY2 frame has 4915200 bits, which
        // at an interval of 333333 makes 147456147 bits a second. Values beyond a LONG are capped.
        caps.MinBitsPerSecond =
            static_cast<LONG>(std::min<int64_t>(0x7FFFFFFF, frameBits * UNITS / c.maxInterval));
        caps.MaxBitsPerSecond =
            static_cast<LONG>(std::min<int64_t>(0x7FFFFFFF, frameBits * UNITS / c.minInterval));
        // The caller's buffer must hold the size that GetNumberOfCapabilities reports.
        std::memcpy(pSCC, &caps, sizeof caps);
        return S_OK;
    } catch (const std::bad_alloc&) {
        DeleteMediaType(*ppmt);
        *ppmt = nullptr;
        return E_OUTOFMEMORY;
    }
}

// Works from the connected type, not from format_, and sets up what FillBuffer needs: the
// pattern's format and size and the frame interval.
HRESULT VideoCapturePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    const std::optional<VideoRequest> r = ParseVideo(CurrentMediaType());
    const CapsEntry* entry = r ? Match(spec_.caps, *r) : nullptr;
    if (entry == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!pattern_.Configure(entry->subtype, entry->width, entry->height)) return E_OUTOFMEMORY;
    const LONG bytes = pattern_.MaxFrameBytes();
    ALLOCATOR_PROPERTIES request = *props;
    // The downstream pin's wishes are kept where they are larger; these are lower limits.
    request.cBuffers = std::max<LONG>(request.cBuffers, 4);
    request.cbBuffer = std::max<LONG>(request.cbBuffer, bytes);
    request.cbAlign = std::max<LONG>(request.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = alloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than was asked, and Render needs room for a whole frame.
    if (actual.cbBuffer < bytes) return E_FAIL;
    interval_ = r->interval != 0 ? r->interval : entry->defaultInterval;
    return S_OK;
}

HRESULT VideoCapturePin::FillBuffer(IMediaSample* sample) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    // Without a usable sample time the frames are simply counted on. Otherwise the start time
    // decides: 1000000 at an interval of 333333 is frame 3.
    int64_t frame = lastFrame_ + 1;
    if (SUCCEEDED(sample->GetTime(&start, &end)) && interval_ > 0)
        frame = std::max<int64_t>(0, start / interval_);
    // Frames the pin skipped for a late clock are frames dropped.
    if (frame > lastFrame_ + 1) {
        dropped_ += frame - lastFrame_ - 1;
        // The log is a ring: droppedLogged_ keeps counting and its remainder picks the slot, so
        // the oldest entries are overwritten.
        std::lock_guard lock(droppedMutex_);
        // The last kDroppedKept of a long gap are all the log can keep.
        for (int64_t n = std::max(lastFrame_ + 1, frame - kDroppedKept); n < frame; ++n)
            droppedLog_[static_cast<std::size_t>(droppedLogged_++ % kDroppedKept)] = n;
    }
    lastFrame_ = frame;
    // A sync mark falls in this frame when a multiple of the period lies in
    // [frame start, next frame start).
    const REFERENCE_TIME period = owner_.SyncMarkPeriod();
    const REFERENCE_TIME frameStart = frame * interval_;
    // Rounds the frame's start up to the next multiple of the period and tests whether it lies
    // before the next frame. With a period of 10000000 and an interval of 333333, frame 30 starts
    // at 9999990 and flashes, while 29 and 31 do not.
    const bool flash = period > 0 && (frameStart + period - 1) / period * period < frameStart + interval_;
    const LONG bytes =
        pattern_.Render(frame, owner_.Settings(), owner_.HasSignal(), data, sample->GetSize(), flash);
    if (bytes < 0) return VFW_E_BUFFER_OVERFLOW;
    sample->SetActualDataLength(bytes);
    sample->SetSyncPoint(TRUE);
    // Media time counts frames, so a gap between samples shows downstream how many were dropped.
    LONGLONG mediaStart = frame;
    LONGLONG mediaEnd = frame + 1;
    sample->SetMediaTime(&mediaStart, &mediaEnd);
    // Reached only after a successful render, so failed frames do not enter the statistics.
    delivered_ += 1;
    bytes_ += bytes;
    return S_OK;
}

}  // namespace camera_detail

namespace {

using namespace camera_detail;

constexpr CLSID kWebcamPages[] = {CLSID_VirtualVideoProcAmpPage, CLSID_VirtualStreamFormatPage};

// A webcam: a Capture pin, and a Preview pin when it has one.
// Thread contract: as VideoCaptureFilter.
class WebcamFilter final : public VideoCaptureFilter {
public:
    WebcamFilter(const CLSID& clsid, bool preview, REFERENCE_TIME syncMarkPeriod)
        : VideoCaptureFilter(clsid, kWebcamPages) {
        // A negative period becomes 0, which FillBuffer takes as no sync marks.
        syncMarkPeriod_ = std::max<REFERENCE_TIME>(0, syncMarkPeriod);
        std::vector<OutputSpec> outputs;
        outputs.push_back({u"Capture", &PIN_CATEGORY_CAPTURE, WebcamCaps(MEDIASUBTYPE_YUY2)});
        if (preview) outputs.push_back({u"Preview", &PIN_CATEGORY_PREVIEW, WebcamCaps(MEDIASUBTYPE_RGB24)});
        AddOutputs(std::move(outputs));
    }
};

}  // namespace

// Registers a factory for both webcam kinds, which differ only in the preview flag, and then has
// the TV card code register its own. The factories build a new filter on every call.
void InstallVideoDeviceFilters() {
    InstallFilterFactory(DeviceKind::Webcam, [](const Device& d) -> ComPtr<IBaseFilter> {
        return MakeCom<WebcamFilter>(FilterClassOf(d.kind), false, d.syncMarkPeriod);
    });
    InstallFilterFactory(DeviceKind::WebcamWithPreview, [](const Device& d) -> ComPtr<IBaseFilter> {
        return MakeCom<WebcamFilter>(FilterClassOf(d.kind), true, d.syncMarkPeriod);
    });
    InstallTvCardFilters();
}

}  // namespace win::devices
