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

BYTE Clamp8(double v) {
    return static_cast<BYTE>(std::clamp(std::lround(v), 0L, 255L));
}

// The palette after the picture controls: the luma takes contrast,
// brightness and gamma, the chroma saturation and hue (none without colour).
std::array<Colour, kPaletteSize> MakePalette(const PictureSettings& s) {
    const double brightness = s.values[VideoProcAmp_Brightness] / 255.0;
    const double contrast = s.values[VideoProcAmp_Contrast] / 100.0;
    const double gamma = std::max(1, s.values[VideoProcAmp_Gamma]) / 100.0;
    const double saturation =
        s.values[VideoProcAmp_ColorEnable] == 0 ? 0.0 : s.values[VideoProcAmp_Saturation] / 100.0;
    const double hue = s.values[VideoProcAmp_Hue] * std::numbers::pi / 180.0;
    const double cosHue = std::cos(hue) * saturation;
    const double sinHue = std::sin(hue) * saturation;
    std::array<Colour, kPaletteSize> palette{};
    for (int i = 0; i < kPaletteSize; ++i) {
        const double r = kColours[static_cast<std::size_t>(i)][0] / 255.0;
        const double g = kColours[static_cast<std::size_t>(i)][1] / 255.0;
        const double b = kColours[static_cast<std::size_t>(i)][2] / 255.0;
        double y = 0.299 * r + 0.587 * g + 0.114 * b;
        const double cb = 0.564 * (b - y);
        const double cr = 0.713 * (r - y);
        y = std::clamp((y - 0.5) * contrast + 0.5 + brightness, 0.0, 1.0);
        y = std::pow(y, 1.0 / gamma);
        const double cb2 = cb * cosHue - cr * sinHue;
        const double cr2 = cb * sinHue + cr * cosHue;
        Colour& c = palette[static_cast<std::size_t>(i)];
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

bool TestPattern::Configure(const GUID& subtype, LONG width, LONG height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || width % 2 != 0) return false;
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    LONG bytes = 0;
    if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY) {
        bytes = width * height * 2;
    } else if (subtype == MEDIASUBTYPE_RGB24) {
        bytes = ((width * 3 + 3) & ~3) * height;
    } else if (subtype == MEDIASUBTYPE_MJPG) {
        bytes = static_cast<LONG>(tjBufSize(width, height, TJSAMP_422));
        rgb_.assign(pixels * 3, 0);
        if (jpeg_ == nullptr) jpeg_ = tjInitCompress();
        if (jpeg_ == nullptr) return false;
    } else {
        return false;
    }
    indices_.assign(pixels, 0);
    bars_.resize(static_cast<std::size_t>(width));
    for (LONG x = 0; x < width; ++x)
        bars_[static_cast<std::size_t>(x)] = static_cast<uint8_t>(x * kBars / width);
    subtype_ = subtype;
    width_ = width;
    height_ = height;
    maxBytes_ = bytes;
    return true;
}

void TestPattern::DrawIndices(int64_t frame, bool signal) {
    const auto w = static_cast<std::size_t>(width_);
    if (!signal) {
        std::fill(indices_.begin(), indices_.end(), static_cast<uint8_t>(kBlue));
        return;
    }
    for (LONG y = 0; y < height_; ++y)
        std::memcpy(&indices_[static_cast<std::size_t>(y) * w], bars_.data(), w);
    const LONG scale = std::max<LONG>(1, height_ / 48);
    // The box runs along the lower half, left to right, and starts again.
    const LONG side = std::max<LONG>(4, height_ / 6);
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
    const LONG cellH = 7 * scale;
    if (cellW * kDigits + scale > width_ || cellH > height_) return;
    uint64_t number = static_cast<uint64_t>(std::max<int64_t>(0, frame));
    for (int d = kDigits - 1; d >= 0; --d) {
        const auto& glyph = kGlyphs[number % 10];
        number /= 10;
        const LONG left = d * cellW;
        for (LONG y = 0; y < cellH; ++y) {
            uint8_t* row = &indices_[static_cast<std::size_t>(y) * w];
            const LONG gy = y / scale - 1;
            for (LONG x = 0; x < cellW + (d == kDigits - 1 ? scale : 0); ++x) {
                const LONG gx = x / scale - 1;
                bool ink = gy >= 0 && gy < 5 && gx >= 0 && gx < 3 &&
                           (glyph[static_cast<std::size_t>(gy)] >> (2 - gx) & 1) != 0;
                row[left + x] = static_cast<uint8_t>(ink ? kDigitInk : kDigitBack);
            }
        }
    }
}

LONG TestPattern::Render(int64_t frame, const PictureSettings& settings, bool signal, BYTE* out,
                         LONG capacity) {
    if (out == nullptr || maxBytes_ == 0) return -1;
    if (subtype_ != MEDIASUBTYPE_MJPG && capacity < maxBytes_) return -1;
    DrawIndices(frame, signal);
    const std::array<Colour, kPaletteSize> palette = MakePalette(settings);
    const auto w = static_cast<std::size_t>(width_);
    if (subtype_ == MEDIASUBTYPE_YUY2 || subtype_ == MEDIASUBTYPE_UYVY) {
        const bool yuy2 = subtype_ == MEDIASUBTYPE_YUY2;
        for (LONG y = 0; y < height_; ++y) {
            const uint8_t* in = &indices_[static_cast<std::size_t>(y) * w];
            BYTE* o = out + static_cast<std::ptrdiff_t>(y) * width_ * 2;
            for (std::size_t x = 0; x < w; x += 2, o += 4) {
                const Colour& a = palette[in[x]];
                const Colour& b = palette[in[x + 1]];
                const auto u = static_cast<BYTE>((a.u + b.u + 1) / 2);
                const auto v = static_cast<BYTE>((a.v + b.v + 1) / 2);
                if (yuy2) {
                    o[0] = a.y, o[1] = u, o[2] = b.y, o[3] = v;
                } else {
                    o[0] = u, o[1] = a.y, o[2] = v, o[3] = b.y;
                }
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
                o[0] = c.b, o[1] = c.g, o[2] = c.r;
            }
            std::memset(o, 0, static_cast<std::size_t>(stride - width_ * 3));
        }
        return maxBytes_;
    }
    // MJPG: the RGB picture, top-down, compressed straight into the sample.
    BYTE* o = rgb_.data();
    for (uint8_t index : indices_) {
        const Colour& c = palette[index];
        o[0] = c.r, o[1] = c.g, o[2] = c.b;
        o += 3;
    }
    unsigned char* dest = out;
    unsigned long size = static_cast<unsigned long>(std::max<LONG>(0, capacity));
    if (tjCompress2(static_cast<tjhandle>(jpeg_), rgb_.data(), width_, 0, height_, TJPF_RGB, &dest, &size,
                    TJSAMP_422, 85, TJFLAG_NOREALLOC) != 0)
        return -1;
    return static_cast<LONG>(size);
}

// ---- The video capture filter ---------------------------------------------------

namespace {

constexpr REFERENCE_TIME k60Fps = 166667;
constexpr REFERENCE_TIME k30Fps = 333333;
constexpr REFERENCE_TIME k25Fps = 400000;
constexpr REFERENCE_TIME k5Fps = 2000000;

// One format a pin lists.
struct CapsEntry {
    GUID subtype;
    LONG width;
    LONG height;
    REFERENCE_TIME minInterval;
    REFERENCE_TIME maxInterval;
    REFERENCE_TIME defaultInterval;
    ULONG videoStandard = 0;  // the analog standard behind the format, for the TV card's
};

WORD BitsOf(const GUID& subtype) {
    return subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_MJPG ? 24 : 16;
}

AmMediaType TypeOf(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME interval) {
    AmMediaType mt = MakeVideoInfoType(subtype, width, height, BitsOf(subtype), interval);
    if (subtype == MEDIASUBTYPE_MJPG) {
        const auto bytes = static_cast<DWORD>(tjBufSize(width, height, TJSAMP_422));
        if (auto* vih = mt.FormatAs<VIDEOINFOHEADER>()) vih->bmiHeader.biSizeImage = bytes;
        mt.bFixedSizeSamples = FALSE;
        mt.lSampleSize = 0;
    }
    return mt;
}

std::vector<CapsEntry> WebcamCaps(const GUID& first) {
    struct Size {
        LONG w, h;
    };
    constexpr Size kSizes[] = {{640, 480}, {160, 120}, {320, 240}, {1280, 720}, {1920, 1080}};
    std::vector<CapsEntry> caps;
    std::vector<GUID> subtypes = {first};
    for (const GUID& g : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_MJPG})
        if (g != first) subtypes.push_back(g);
    for (const GUID& subtype : subtypes)
        for (const Size& s : kSizes)
            caps.push_back({subtype, s.w, s.h, s.w * s.h <= 640 * 480 ? k60Fps : k30Fps, k5Fps, k30Fps});
    return caps;
}

std::vector<CapsEntry> TvCaps() {
    constexpr ULONG pal = AnalogVideo_PAL_B;
    return {{MEDIASUBTYPE_UYVY, 720, 576, k25Fps, k25Fps, k25Fps, pal},
            {MEDIASUBTYPE_YUY2, 720, 576, k25Fps, k25Fps, k25Fps, pal},
            {MEDIASUBTYPE_RGB24, 720, 576, k25Fps, k25Fps, k25Fps, pal},
            {MEDIASUBTYPE_RGB24, 360, 288, k25Fps, k25Fps, k25Fps, pal}};
}

// The size and rate a video type asks for.
struct VideoRequest {
    GUID subtype;
    LONG width;
    LONG height;
    REFERENCE_TIME interval;  // 0: the entry's default
};

std::optional<VideoRequest> ParseVideo(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo) return std::nullopt;
    if (mt.cbFormat < sizeof(VIDEOINFOHEADER) || mt.pbFormat == nullptr) return std::nullopt;
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, mt.pbFormat, sizeof vih);
    return VideoRequest{mt.subtype, vih.bmiHeader.biWidth, vih.bmiHeader.biHeight, vih.AvgTimePerFrame};
}

const CapsEntry* Match(const std::vector<CapsEntry>& caps, const VideoRequest& r) {
    for (const CapsEntry& c : caps) {
        if (c.subtype != r.subtype || c.width != r.width || c.height != r.height) continue;
        if (r.interval != 0 && (r.interval < c.minInterval || r.interval > c.maxInterval)) continue;
        return &c;
    }
    return nullptr;
}

struct OutputSpec {
    std::u16string name;
    const GUID* category;
    std::vector<CapsEntry> caps;
};

class VideoCaptureFilter;

// A video output pin of a capture filter.
// Thread contract: as SourcePin. IAMStreamConfig comes from the
// application's threads under the filter lock; the streaming values are set
// at connection (stopped) and read by FillBuffer; the counts of
// IAMDroppedFrames are atomics the streaming thread updates.
class VideoCapturePin final : public SourcePin, public IAMStreamConfig, public IAMDroppedFrames {
public:
    VideoCapturePin(VideoCaptureFilter& filter, OutputSpec spec);

    WIN_FORWARD_IUNKNOWN(SourcePin)

    HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override;
    HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override;
    HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

    HRESULT GetNumDropped(LONG* plDropped) override {
        if (plDropped == nullptr) return E_POINTER;
        *plDropped = static_cast<LONG>(dropped_.load());
        return S_OK;
    }
    HRESULT GetNumNotDropped(LONG* plNotDropped) override {
        if (plNotDropped == nullptr) return E_POINTER;
        *plNotDropped = static_cast<LONG>(delivered_.load());
        return S_OK;
    }
    // The numbers of the last frames dropped (at most kDroppedKept), oldest first.
    HRESULT GetDroppedInfo(LONG lSize, LONG* plArray, LONG* plNumCopied) override {
        if (plArray == nullptr || plNumCopied == nullptr) return E_POINTER;
        if (lSize <= 0) return E_INVALIDARG;
        std::lock_guard lock(droppedMutex_);
        const int64_t kept = std::min<int64_t>(droppedLogged_, kDroppedKept);
        const LONG copied = static_cast<LONG>(std::min<int64_t>(kept, lSize));
        for (LONG i = 0; i < copied; ++i) {
            const int64_t at = (droppedLogged_ - kept + i) % kDroppedKept;
            plArray[i] = static_cast<LONG>(droppedLog_[static_cast<std::size_t>(at)]);
        }
        *plNumCopied = copied;
        return S_OK;
    }
    HRESULT GetAverageFrameSize(LONG* plAverageSize) override {
        if (plAverageSize == nullptr) return E_POINTER;
        const int64_t n = delivered_.load();
        *plAverageSize = n == 0 ? 0 : static_cast<LONG>(bytes_.load() / n);
        return S_OK;
    }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        const std::optional<VideoRequest> r = ParseVideo(mt);
        if (!r || Match(spec_.caps, *r) == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
        if (format_) {
            const std::optional<VideoRequest> f = ParseVideo(*format_);
            if (f->subtype != r->subtype || f->width != r->width || f->height != r->height)
                return VFW_E_TYPE_NOT_ACCEPTED;
        }
        return S_OK;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        if (position < 0) return E_INVALIDARG;
        if (format_) {
            if (position > 0) return VFW_S_NO_MORE_ITEMS;
            mt = *format_;
            return S_OK;
        }
        if (static_cast<std::size_t>(position) >= spec_.caps.size()) return VFW_S_NO_MORE_ITEMS;
        mt = DefaultType(spec_.caps[static_cast<std::size_t>(position)]);
        return S_OK;
    }

    HRESULT Active() override {
        dropped_ = 0;
        delivered_ = 0;
        bytes_ = 0;
        lastFrame_ = -1;
        {
            std::lock_guard lock(droppedMutex_);
            droppedLogged_ = 0;
        }
        return SourcePin::Active();
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IAMStreamConfig) return static_cast<IAMStreamConfig*>(this);
        if (riid == IID_IAMDroppedFrames) return static_cast<IAMDroppedFrames*>(this);
        return SourcePin::FindInterface(riid);
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    REFERENCE_TIME FrameInterval() override { return interval_; }
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    static AmMediaType DefaultType(const CapsEntry& c) {
        return TypeOf(c.subtype, c.width, c.height, c.defaultInterval);
    }

    VideoCaptureFilter& owner_;
    const OutputSpec spec_;
    std::optional<AmMediaType> format_;  // filter lock: the format SetFormat chose

    TestPattern pattern_;  // configured at connection, drawn by the streaming thread
    REFERENCE_TIME interval_ = k30Fps;
    int64_t lastFrame_ = -1;  // the streaming thread's
    std::atomic<int64_t> dropped_{0};
    std::atomic<int64_t> delivered_{0};
    std::atomic<int64_t> bytes_{0};
    static constexpr int64_t kDroppedKept = 64;
    std::mutex droppedMutex_;  // guards the log of dropped frames
    std::array<int64_t, kDroppedKept> droppedLog_{};
    int64_t droppedLogged_ = 0;  // frames ever logged since streaming started
};

// The capture filter of a webcam or of the TV card.
// Thread contract: as SourceFilter; IAMVideoProcAmp from any thread,
// guarded by settingsMutex_.
class VideoCaptureFilter : public SourceFilter, public IAMVideoProcAmp {
public:
    WIN_FORWARD_IUNKNOWN(SourceFilter)

    HRESULT GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                     LONG* pCapsFlags) override {
        if (!pMin || !pMax || !pSteppingDelta || !pDefault || !pCapsFlags) return E_POINTER;
        if (Property < 0 || Property > VideoProcAmp_Gain) return E_PROP_ID_UNSUPPORTED;
        const ProcAmpRange& r = kRanges[static_cast<std::size_t>(Property)];
        *pMin = r.min, *pMax = r.max, *pSteppingDelta = r.step, *pDefault = r.def, *pCapsFlags = r.caps;
        return S_OK;
    }
    HRESULT Set(LONG Property, LONG lValue, LONG Flags) override {
        if (Property < 0 || Property > VideoProcAmp_Gain) return E_PROP_ID_UNSUPPORTED;
        const auto p = static_cast<std::size_t>(Property);
        const ProcAmpRange& r = kRanges[p];
        if (Flags != VideoProcAmp_Flags_Auto && Flags != VideoProcAmp_Flags_Manual) return E_INVALIDARG;
        if ((Flags & r.caps) == 0) return E_INVALIDARG;
        if (Flags == VideoProcAmp_Flags_Manual && (lValue < r.min || lValue > r.max)) return E_INVALIDARG;
        std::lock_guard lock(settingsMutex_);
        flags_[p] = Flags;
        // Automatic control holds the default value.
        settings_.values[p] = Flags == VideoProcAmp_Flags_Auto ? r.def : lValue;
        return S_OK;
    }
    HRESULT Get(LONG Property, LONG* lValue, LONG* Flags) override {
        if (lValue == nullptr || Flags == nullptr) return E_POINTER;
        if (Property < 0 || Property > VideoProcAmp_Gain) return E_PROP_ID_UNSUPPORTED;
        std::lock_guard lock(settingsMutex_);
        *lValue = settings_.values[static_cast<std::size_t>(Property)];
        *Flags = flags_[static_cast<std::size_t>(Property)];
        return S_OK;
    }

    PictureSettings Settings() const {
        std::lock_guard lock(settingsMutex_);
        return settings_;
    }
    // Whether the picture has a signal (the TV card's follows its tuner).
    virtual bool HasSignal() const { return true; }

protected:
    explicit VideoCaptureFilter(const CLSID& clsid)
        : SourceFilter(clsid), settings_(DefaultPictureSettings()) {
        for (std::size_t i = 0; i < kRanges.size(); ++i)
            flags_[i] = kRanges[i].caps & VideoProcAmp_Flags_Manual ? VideoProcAmp_Flags_Manual
                                                                    : VideoProcAmp_Flags_Auto;
    }
    void AddOutputs(std::vector<OutputSpec> outputs) {
        for (OutputSpec& spec : outputs)
            AddPin<VideoCapturePin>(*this, std::move(spec));
    }
    bool IsLive() const override { return true; }
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IAMVideoProcAmp) return static_cast<IAMVideoProcAmp*>(this);
        return SourceFilter::FindInterface(riid);
    }

private:
    mutable std::mutex settingsMutex_;
    PictureSettings settings_;      // guarded by settingsMutex_
    std::array<LONG, 10> flags_{};  // guarded by settingsMutex_
};

VideoCapturePin::VideoCapturePin(VideoCaptureFilter& filter, OutputSpec spec)
    : SourcePin(filter, spec.name, spec.category), owner_(filter), spec_(std::move(spec)) {}

HRESULT VideoCapturePin::SetFormat(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    try {
        const std::optional<VideoRequest> r = ParseVideo(*pmt);
        const CapsEntry* entry = r ? Match(spec_.caps, *r) : nullptr;
        {
            std::lock_guard lock(Filter().FilterLock());
            if (!Filter().IsStopped()) return VFW_E_NOT_STOPPED;
        }
        if (entry == nullptr) return VFW_E_INVALIDMEDIATYPE;
        const AmMediaType chosen = TypeOf(entry->subtype, entry->width, entry->height,
                                          r->interval != 0 ? r->interval : entry->defaultInterval);
        std::optional<AmMediaType> old;
        AmMediaType previous;
        ComPtr<IFilterGraph> graph;
        ComPtr<IPin> peer;
        {
            std::lock_guard lock(Filter().FilterLock());
            if (!Filter().IsStopped()) return VFW_E_NOT_STOPPED;
            if (!IsConnected()) {
                format_ = chosen;
                return S_OK;
            }
            if (ConnectedPin()->QueryAccept(&chosen) != S_OK) return VFW_E_INVALIDMEDIATYPE;
            graph = Filter().Graph();
            if (!graph) return VFW_E_NOT_IN_GRAPH;
            peer = ConnectedPin();
            previous = CurrentMediaType();
            old = format_;
            format_ = chosen;
        }
        // Connected: the graph reconnects the pin with the new format; no
        // filter lock is held while it works.
        ComPtr<IFilterGraph2> graph2;
        AmMediaType request = chosen;
        HRESULT hr =
            SUCCEEDED(graph.As(graph2)) ? graph2->ReconnectEx(this, &request) : graph->Reconnect(this);
        if (SUCCEEDED(hr)) return hr;
        {
            std::lock_guard lock(Filter().FilterLock());
            format_ = old;
        }
        if (!IsConnected()) graph->ConnectDirect(this, peer.get(), &previous);
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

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
        caps.MinCroppingSize = caps.MaxCroppingSize = caps.InputSize;
        caps.MinOutputSize = caps.MaxOutputSize = caps.InputSize;
        caps.MinFrameInterval = c.minInterval;
        caps.MaxFrameInterval = c.maxInterval;
        const auto* vih = mt.FormatAs<VIDEOINFOHEADER>();
        const int64_t frameBits = static_cast<int64_t>(vih->bmiHeader.biSizeImage) * 8;
        caps.MinBitsPerSecond =
            static_cast<LONG>(std::min<int64_t>(0x7FFFFFFF, frameBits * UNITS / c.maxInterval));
        caps.MaxBitsPerSecond =
            static_cast<LONG>(std::min<int64_t>(0x7FFFFFFF, frameBits * UNITS / c.minInterval));
        std::memcpy(pSCC, &caps, sizeof caps);
        return S_OK;
    } catch (const std::bad_alloc&) {
        DeleteMediaType(*ppmt);
        *ppmt = nullptr;
        return E_OUTOFMEMORY;
    }
}

HRESULT VideoCapturePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    const std::optional<VideoRequest> r = ParseVideo(CurrentMediaType());
    const CapsEntry* entry = r ? Match(spec_.caps, *r) : nullptr;
    if (entry == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!pattern_.Configure(entry->subtype, entry->width, entry->height)) return E_OUTOFMEMORY;
    const LONG bytes = pattern_.MaxFrameBytes();
    ALLOCATOR_PROPERTIES request = *props;
    request.cBuffers = std::max<LONG>(request.cBuffers, 4);
    request.cbBuffer = std::max<LONG>(request.cbBuffer, bytes);
    request.cbAlign = std::max<LONG>(request.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = alloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cbBuffer < bytes) return E_FAIL;
    interval_ = r->interval != 0 ? r->interval : entry->defaultInterval;
    return S_OK;
}

HRESULT VideoCapturePin::FillBuffer(IMediaSample* sample) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    int64_t frame = lastFrame_ + 1;
    if (SUCCEEDED(sample->GetTime(&start, &end)) && interval_ > 0)
        frame = std::max<int64_t>(0, start / interval_);
    // Frames the pin skipped for a late clock are frames dropped.
    if (frame > lastFrame_ + 1) {
        dropped_ += frame - lastFrame_ - 1;
        std::lock_guard lock(droppedMutex_);
        // The last kDroppedKept of a long gap are all the log can keep.
        for (int64_t n = std::max(lastFrame_ + 1, frame - kDroppedKept); n < frame; ++n)
            droppedLog_[static_cast<std::size_t>(droppedLogged_++ % kDroppedKept)] = n;
    }
    lastFrame_ = frame;
    const LONG bytes = pattern_.Render(frame, owner_.Settings(), owner_.HasSignal(), data, sample->GetSize());
    if (bytes < 0) return VFW_E_BUFFER_OVERFLOW;
    sample->SetActualDataLength(bytes);
    sample->SetSyncPoint(TRUE);
    LONGLONG mediaStart = frame;
    LONGLONG mediaEnd = frame + 1;
    sample->SetMediaTime(&mediaStart, &mediaEnd);
    delivered_ += 1;
    bytes_ += bytes;
    return S_OK;
}

// A webcam: a Capture pin, and a Preview pin when it has one.
// Thread contract: as VideoCaptureFilter.
class WebcamFilter final : public VideoCaptureFilter {
public:
    WebcamFilter(const CLSID& clsid, bool preview) : VideoCaptureFilter(clsid) {
        std::vector<OutputSpec> outputs;
        outputs.push_back({u"Capture", &PIN_CATEGORY_CAPTURE, WebcamCaps(MEDIASUBTYPE_YUY2)});
        if (preview) outputs.push_back({u"Preview", &PIN_CATEGORY_PREVIEW, WebcamCaps(MEDIASUBTYPE_RGB24)});
        AddOutputs(std::move(outputs));
    }
};

// ---- The TV card ------------------------------------------------------------------

constexpr LONG kTvFormats = AnalogVideo_PAL_B | AnalogVideo_PAL_D | AnalogVideo_PAL_G | AnalogVideo_PAL_H |
                            AnalogVideo_PAL_I | AnalogVideo_NTSC_M | AnalogVideo_SECAM_L;
constexpr LONG kTunerModes = AMTUNER_MODE_TV | AMTUNER_MODE_FM_RADIO | AMTUNER_MODE_AM_RADIO;
constexpr LONG kHardwareAudioModes =
    AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A | AMTVAUDIO_MODE_LANG_B;
constexpr LONG kBroadcastAudioModes = AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A;

// The crossbar's pins, inputs then outputs, as the filter's pins are.
struct CrossbarPin {
    LONG physicalType;
    LONG related;
    bool video;
};
constexpr std::array<CrossbarPin, 3> kCrossbarInputs = {{
    {PhysConn_Video_Tuner, 2, true},
    {PhysConn_Video_Composite, -1, true},
    {PhysConn_Audio_Tuner, 0, false},
}};
constexpr std::array<CrossbarPin, 2> kCrossbarOutputs = {{
    {PhysConn_Video_VideoDecoder, 1, true},
    {PhysConn_Audio_AudioDecoder, 0, false},
}};

// What the card's filters share: the tuner, the routing, the decoder.
// Thread contract: any thread; mutex guards every field.
struct TvCardState {
    mutable std::mutex mutex;
    std::vector<LONG> signalChannels;
    LONG channel = 0;
    LONG videoSubChannel = AMTUNER_SUBCHAN_DEFAULT;
    LONG audioSubChannel = AMTUNER_SUBCHAN_DEFAULT;
    LONG countryCode = 1;
    LONG tuningSpace = 0;
    TunerInputType inputType = TunerInputCable;
    AMTunerModeType mode = AMTUNER_MODE_TV;
    std::array<LONG, 2> routes = {0, 2};  // crossbar output -> input (-1: none)
    LONG tvFormat = AnalogVideo_PAL_B;
    LONG vcrLocking = 0;
    LONG outputEnable = 1;
    LONG audioMode = AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A;

    bool SignalLocked() const {
        return std::find(signalChannels.begin(), signalChannels.end(), channel) != signalChannels.end();
    }
    // The decoder sees a picture: the tuner, in TV mode, on a channel with a signal.
    bool PictureLocked() const { return routes[0] == 0 && mode == AMTUNER_MODE_TV && SignalLocked(); }
};

std::shared_ptr<TvCardState> MakeCardState(const Device& device) {
    auto state = std::make_shared<TvCardState>();
    state->signalChannels = device.signalChannels;
    state->channel = device.signalChannels.empty() ? 1 : device.signalChannels.front();
    return state;
}

AmMediaType AnalogVideoType() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_AnalogVideo;
    mt.subtype = MEDIASUBTYPE_AnalogVideo_PAL_B;
    mt.formattype = FORMAT_None;
    return mt;
}

AmMediaType AnalogAudioType() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_AnalogAudio;
    mt.formattype = FORMAT_None;
    return mt;
}

// An analog output: connects, sends nothing.
// Thread contract: as BaseOutputPin.
class AnalogOutputPin final : public BaseOutputPin {
public:
    AnalogOutputPin(BaseFilter& filter, std::u16string name, AmMediaType type)
        : BaseOutputPin(filter, std::move(name)), type_(std::move(type)) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return mt.majortype == type_.majortype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, type_);
    }

protected:
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        ALLOCATOR_PROPERTIES request = *props;
        request.cBuffers = std::max<LONG>(request.cBuffers, 1);
        request.cbBuffer = std::max<LONG>(request.cbBuffer, 1);
        request.cbAlign = std::max<LONG>(request.cbAlign, 1);
        ALLOCATOR_PROPERTIES actual;
        return alloc->SetProperties(&request, &actual);
    }

private:
    const AmMediaType type_;
};

// An analog input: takes its major type.
// Thread contract: as BaseInputPin.
class AnalogInputPin final : public BaseInputPin {
public:
    AnalogInputPin(BaseFilter& filter, std::u16string name, const GUID& major)
        : BaseInputPin(filter, std::move(name)), major_(major) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return mt.majortype == major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

private:
    const GUID major_;
};

// A filter that streams nothing: the tuner, TV audio and crossbar.
// Thread contract: as BaseFilter.
class AnalogFilter : public BaseFilter {
public:
    ULONG GetMiscFlags() override { return 0; }

protected:
    AnalogFilter(const CLSID& clsid, std::shared_ptr<TvCardState> state)
        : BaseFilter(clsid), state_(std::move(state)) {}
    const std::shared_ptr<TvCardState> state_;
};

// The TV tuner.
// Thread contract: as AnalogFilter; IAMTVTuner from any thread under the card's mutex.
class TvTunerFilter final : public AnalogFilter, public IAMTVTuner {
public:
    explicit TvTunerFilter(std::shared_ptr<TvCardState> state)
        : AnalogFilter(CLSID_VirtualTvTuner, std::move(state)) {
        AddPin<AnalogOutputPin>(*this, u"Analog Video", AnalogVideoType());
        AddPin<AnalogOutputPin>(*this, u"Analog Audio", AnalogAudioType());
    }

    WIN_FORWARD_IUNKNOWN(AnalogFilter)

    HRESULT put_Channel(LONG lChannel, LONG lVideoSubChannel, LONG lAudioSubChannel) override {
        std::lock_guard lock(state_->mutex);
        LONG min = 0, max = 0;
        RangeLocked(min, max);
        if (lChannel < min || lChannel > max) return E_INVALIDARG;
        state_->channel = lChannel;
        state_->videoSubChannel = lVideoSubChannel;
        state_->audioSubChannel = lAudioSubChannel;
        return S_OK;
    }
    HRESULT get_Channel(LONG* plChannel, LONG* plVideoSubChannel, LONG* plAudioSubChannel) override {
        if (!plChannel || !plVideoSubChannel || !plAudioSubChannel) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plChannel = state_->channel;
        *plVideoSubChannel = state_->videoSubChannel;
        *plAudioSubChannel = state_->audioSubChannel;
        return S_OK;
    }
    HRESULT ChannelMinMax(LONG* lChannelMin, LONG* lChannelMax) override {
        if (!lChannelMin || !lChannelMax) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        RangeLocked(*lChannelMin, *lChannelMax);
        return S_OK;
    }
    HRESULT put_CountryCode(LONG lCountryCode) override {
        if (lCountryCode < 1 || lCountryCode > 999) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        state_->countryCode = lCountryCode;
        return S_OK;
    }
    HRESULT get_CountryCode(LONG* plCountryCode) override {
        if (!plCountryCode) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plCountryCode = state_->countryCode;
        return S_OK;
    }
    HRESULT put_TuningSpace(LONG lTuningSpace) override {
        std::lock_guard lock(state_->mutex);
        state_->tuningSpace = lTuningSpace;
        return S_OK;
    }
    HRESULT get_TuningSpace(LONG* plTuningSpace) override {
        if (!plTuningSpace) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plTuningSpace = state_->tuningSpace;
        return S_OK;
    }
    HRESULT Logon(HANDLE) override { return S_OK; }
    HRESULT Logout() override { return S_OK; }
    HRESULT SignalPresent(LONG* plSignalStrength) override {
        if (!plSignalStrength) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plSignalStrength = state_->SignalLocked() ? AMTUNER_SIGNALPRESENT : AMTUNER_NOSIGNAL;
        return S_OK;
    }
    HRESULT put_Mode(AMTunerModeType lMode) override {
        if (lMode != AMTUNER_MODE_TV && lMode != AMTUNER_MODE_FM_RADIO && lMode != AMTUNER_MODE_AM_RADIO)
            return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        if (state_->mode != lMode) {
            state_->mode = lMode;
            LONG min = 0, max = 0;
            RangeLocked(min, max);
            state_->channel = std::clamp(state_->channel, min, max);
        }
        return S_OK;
    }
    HRESULT get_Mode(AMTunerModeType* plMode) override {
        if (!plMode) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plMode = state_->mode;
        return S_OK;
    }
    HRESULT GetAvailableModes(LONG* plModes) override {
        if (!plModes) return E_POINTER;
        *plModes = kTunerModes;
        return S_OK;
    }
    HRESULT RegisterNotificationCallBack(IAMTunerNotification*, LONG) override { return E_NOTIMPL; }
    HRESULT UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }

    HRESULT get_AvailableTVFormats(LONG* lAnalogVideoStandard) override {
        if (!lAnalogVideoStandard) return E_POINTER;
        *lAnalogVideoStandard = kTvFormats;
        return S_OK;
    }
    HRESULT get_TVFormat(LONG* plAnalogVideoStandard) override {
        if (!plAnalogVideoStandard) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plAnalogVideoStandard = state_->tvFormat;
        return S_OK;
    }
    HRESULT AutoTune(LONG lChannel, LONG* plFoundSignal) override {
        if (!plFoundSignal) return E_POINTER;
        *plFoundSignal = 0;
        std::lock_guard lock(state_->mutex);
        LONG min = 0, max = 0;
        RangeLocked(min, max);
        if (lChannel < min || lChannel > max) return E_INVALIDARG;
        state_->channel = lChannel;
        *plFoundSignal = state_->SignalLocked() ? 1 : 0;
        return S_OK;
    }
    HRESULT StoreAutoTune() override { return S_OK; }
    HRESULT get_NumInputConnections(LONG* plNumInputConnections) override {
        if (!plNumInputConnections) return E_POINTER;
        *plNumInputConnections = 1;
        return S_OK;
    }
    HRESULT put_InputType(LONG lIndex, TunerInputType InputType) override {
        if (lIndex != 0 || (InputType != TunerInputCable && InputType != TunerInputAntenna))
            return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        state_->inputType = InputType;
        LONG min = 0, max = 0;
        RangeLocked(min, max);
        state_->channel = std::clamp(state_->channel, min, max);
        return S_OK;
    }
    HRESULT get_InputType(LONG lIndex, TunerInputType* pInputType) override {
        if (!pInputType) return E_POINTER;
        if (lIndex != 0) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        *pInputType = state_->inputType;
        return S_OK;
    }
    HRESULT put_ConnectInput(LONG lIndex) override { return lIndex == 0 ? S_OK : E_INVALIDARG; }
    HRESULT get_ConnectInput(LONG* plIndex) override {
        if (!plIndex) return E_POINTER;
        *plIndex = 0;
        return S_OK;
    }
    HRESULT get_VideoFrequency(LONG* lFreq) override {
        if (!lFreq) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *lFreq = state_->mode == AMTUNER_MODE_TV ? VideoFrequencyLocked() : 0;
        return S_OK;
    }
    HRESULT get_AudioFrequency(LONG* lFreq) override {
        if (!lFreq) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        // Radio: the channel is the frequency. TV: the sound carrier above
        // the picture carrier (4.5 MHz with NTSC, 5.5 MHz otherwise).
        *lFreq = state_->mode != AMTUNER_MODE_TV
                     ? state_->channel
                     : VideoFrequencyLocked() + (NtscLocked() ? 4500000 : 5500000);
        return S_OK;
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IAMTuner) return static_cast<IAMTuner*>(this);
        if (riid == IID_IAMTVTuner) return static_cast<IAMTVTuner*>(this);
        return AnalogFilter::FindInterface(riid);
    }

private:
    bool NtscLocked() const {
        const LONG c = state_->countryCode;
        return c == 1 || c == 2 || c == 52 || c == 81 || c == 82 || c == 886;
    }
    // TV channels: cable 1..125, antenna 2..69. Radio: the channel is the
    // frequency in Hz.
    void RangeLocked(LONG& min, LONG& max) const {
        switch (state_->mode) {
            case AMTUNER_MODE_FM_RADIO:
                min = 87500000, max = 108000000;
                return;
            case AMTUNER_MODE_AM_RADIO:
                min = 530000, max = 1710000;
                return;
            default:
                if (state_->inputType == TunerInputCable)
                    min = 1, max = 125;
                else
                    min = 2, max = 69;
        }
    }
    // The picture carrier: channels on a raster of 6 MHz from 55.25 MHz
    // (NTSC countries) or of 8 MHz from 48.25 MHz (elsewhere).
    LONG VideoFrequencyLocked() const {
        const LONG n = state_->channel - 2;
        return NtscLocked() ? 55250000 + n * 6000000 : 48250000 + n * 8000000;
    }
};

// The TV audio decoder.
// Thread contract: as AnalogFilter; IAMTVAudio from any thread under the card's mutex.
class TvAudioFilter final : public AnalogFilter, public IAMTVAudio {
public:
    explicit TvAudioFilter(std::shared_ptr<TvCardState> state)
        : AnalogFilter(CLSID_VirtualTvAudio, std::move(state)) {
        AddPin<AnalogInputPin>(*this, u"TVAudio In", MEDIATYPE_AnalogAudio);
        AddPin<AnalogOutputPin>(*this, u"TVAudio Out", AnalogAudioType());
    }

    WIN_FORWARD_IUNKNOWN(AnalogFilter)

    HRESULT GetHardwareSupportedTVAudioModes(LONG* plModes) override {
        if (!plModes) return E_POINTER;
        *plModes = kHardwareAudioModes;
        return S_OK;
    }
    HRESULT GetAvailableTVAudioModes(LONG* plModes) override {
        if (!plModes) return E_POINTER;
        *plModes = kBroadcastAudioModes;
        return S_OK;
    }
    HRESULT get_TVAudioMode(LONG* plMode) override {
        if (!plMode) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plMode = state_->audioMode;
        return S_OK;
    }
    // A mode is mono or stereo, with at most one language, all of them
    // modes the hardware has.
    HRESULT put_TVAudioMode(LONG lMode) override {
        const LONG channels = lMode & (AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO);
        const LONG language = lMode & (AMTVAUDIO_MODE_LANG_A | AMTVAUDIO_MODE_LANG_B | AMTVAUDIO_MODE_LANG_C);
        if ((lMode & ~kHardwareAudioModes) != 0 ||
            channels == (AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO) || (language & (language - 1)) != 0 ||
            lMode == 0)
            return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        state_->audioMode = lMode;
        return S_OK;
    }
    HRESULT RegisterNotificationCallBack(IAMTunerNotification*, LONG) override { return E_NOTIMPL; }
    HRESULT UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IAMTVAudio) return static_cast<IAMTVAudio*>(this);
        return AnalogFilter::FindInterface(riid);
    }
};

// The crossbar: video tuner and composite to the video decoder, audio
// tuner to the audio decoder.
// Thread contract: as AnalogFilter; IAMCrossbar from any thread under the card's mutex.
class CrossbarFilter final : public AnalogFilter, public IAMCrossbar {
public:
    explicit CrossbarFilter(std::shared_ptr<TvCardState> state)
        : AnalogFilter(CLSID_VirtualCrossbar, std::move(state)) {
        AddPin<AnalogInputPin>(*this, u"0: Video Tuner In", MEDIATYPE_AnalogVideo);
        AddPin<AnalogInputPin>(*this, u"1: Video Composite In", MEDIATYPE_AnalogVideo);
        AddPin<AnalogInputPin>(*this, u"2: Audio Tuner In", MEDIATYPE_AnalogAudio);
        AddPin<AnalogOutputPin>(*this, u"3: Video Decoder Out", AnalogVideoType());
        AddPin<AnalogOutputPin>(*this, u"4: Audio Decoder Out", AnalogAudioType());
    }

    WIN_FORWARD_IUNKNOWN(AnalogFilter)

    HRESULT get_PinCounts(LONG* OutputPinCount, LONG* InputPinCount) override {
        if (!OutputPinCount || !InputPinCount) return E_POINTER;
        *OutputPinCount = static_cast<LONG>(kCrossbarOutputs.size());
        *InputPinCount = static_cast<LONG>(kCrossbarInputs.size());
        return S_OK;
    }
    HRESULT CanRoute(LONG OutputPinIndex, LONG InputPinIndex) override {
        if (!ValidOutput(OutputPinIndex) || !ValidInput(InputPinIndex)) return E_INVALIDARG;
        return kCrossbarOutputs[static_cast<std::size_t>(OutputPinIndex)].video ==
                       kCrossbarInputs[static_cast<std::size_t>(InputPinIndex)].video
                   ? S_OK
                   : S_FALSE;
    }
    // An input of -1 leaves the output unrouted.
    HRESULT Route(LONG OutputPinIndex, LONG InputPinIndex) override {
        if (!ValidOutput(OutputPinIndex)) return E_INVALIDARG;
        if (InputPinIndex != -1) {
            HRESULT hr = CanRoute(OutputPinIndex, InputPinIndex);
            if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        }
        std::lock_guard lock(state_->mutex);
        state_->routes[static_cast<std::size_t>(OutputPinIndex)] = InputPinIndex;
        return S_OK;
    }
    HRESULT get_IsRoutedTo(LONG OutputPinIndex, LONG* InputPinIndex) override {
        if (!InputPinIndex) return E_POINTER;
        if (!ValidOutput(OutputPinIndex)) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        *InputPinIndex = state_->routes[static_cast<std::size_t>(OutputPinIndex)];
        return S_OK;
    }
    HRESULT get_CrossbarPinInfo(BOOL IsInputPin, LONG PinIndex, LONG* PinIndexRelated,
                                LONG* PhysicalType) override {
        if (!PinIndexRelated || !PhysicalType) return E_POINTER;
        if (IsInputPin ? !ValidInput(PinIndex) : !ValidOutput(PinIndex)) return E_INVALIDARG;
        const CrossbarPin& pin = IsInputPin ? kCrossbarInputs[static_cast<std::size_t>(PinIndex)]
                                            : kCrossbarOutputs[static_cast<std::size_t>(PinIndex)];
        *PinIndexRelated = pin.related;
        *PhysicalType = pin.physicalType;
        return S_OK;
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IAMCrossbar) return static_cast<IAMCrossbar*>(this);
        return AnalogFilter::FindInterface(riid);
    }

private:
    static bool ValidInput(LONG i) { return i >= 0 && i < static_cast<LONG>(kCrossbarInputs.size()); }
    static bool ValidOutput(LONG i) { return i >= 0 && i < static_cast<LONG>(kCrossbarOutputs.size()); }
};

// The TV card's capture filter.
// Thread contract: as VideoCaptureFilter; IAMAnalogVideoDecoder from any
// thread under the card's mutex. JoinFilterGraph adds the companions on the
// graph's thread, with the graph's lock held by that thread.
class TvCaptureFilter final : public VideoCaptureFilter, public IAMAnalogVideoDecoder {
public:
    explicit TvCaptureFilter(std::shared_ptr<TvCardState> state)
        : VideoCaptureFilter(CLSID_VirtualVideoCapture), state_(std::move(state)) {
        analogIn_ = AddPin<AnalogInputPin>(*this, u"Analog Video In", MEDIATYPE_AnalogVideo);
        AddOutputs({{u"Capture", &PIN_CATEGORY_CAPTURE, TvCaps()}});
    }

    WIN_FORWARD_IUNKNOWN(VideoCaptureFilter)

    bool HasSignal() const override {
        std::lock_guard lock(state_->mutex);
        return state_->PictureLocked();
    }

    HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override {
        HRESULT hr = VideoCaptureFilter::JoinFilterGraph(pGraph, pName);
        if (FAILED(hr) || pGraph == nullptr || analogIn_->IsConnected()) return hr;
        try {
            AddCompanions(pGraph);
        } catch (...) {
            // The capture filter works without them: no picture is locked then.
        }
        return hr;
    }

    HRESULT get_AvailableTVFormats(LONG* lAnalogVideoStandard) override {
        if (!lAnalogVideoStandard) return E_POINTER;
        *lAnalogVideoStandard = kTvFormats;
        return S_OK;
    }
    HRESULT put_TVFormat(LONG lAnalogVideoStandard) override {
        const LONG s = lAnalogVideoStandard;
        if (s == 0 || (s & (s - 1)) != 0 || (s & ~kTvFormats) != 0) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        state_->tvFormat = s;
        return S_OK;
    }
    HRESULT get_TVFormat(LONG* plAnalogVideoStandard) override {
        if (!plAnalogVideoStandard) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plAnalogVideoStandard = state_->tvFormat;
        return S_OK;
    }
    HRESULT get_HorizontalLocked(LONG* plLocked) override {
        if (!plLocked) return E_POINTER;
        *plLocked = HasSignal() ? 1 : 0;
        return S_OK;
    }
    HRESULT put_VCRHorizontalLocking(LONG l) override {
        std::lock_guard lock(state_->mutex);
        state_->vcrLocking = l != 0 ? 1 : 0;
        return S_OK;
    }
    HRESULT get_VCRHorizontalLocking(LONG* pl) override {
        if (!pl) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *pl = state_->vcrLocking;
        return S_OK;
    }
    HRESULT get_NumberOfLines(LONG* plNumberOfLines) override {
        if (!plNumberOfLines) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        const LONG lines525 = AnalogVideo_NTSC_M | AnalogVideo_NTSC_M_J | AnalogVideo_NTSC_433 |
                              AnalogVideo_PAL_M | AnalogVideo_PAL_60;
        *plNumberOfLines = (state_->tvFormat & lines525) != 0 ? 525 : 625;
        return S_OK;
    }
    HRESULT put_OutputEnable(LONG l) override {
        std::lock_guard lock(state_->mutex);
        state_->outputEnable = l != 0 ? 1 : 0;
        return S_OK;
    }
    HRESULT get_OutputEnable(LONG* pl) override {
        if (!pl) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *pl = state_->outputEnable;
        return S_OK;
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IAMAnalogVideoDecoder) return static_cast<IAMAnalogVideoDecoder*>(this);
        return VideoCaptureFilter::FindInterface(riid);
    }

private:
    static ComPtr<IPin> PinOf(IBaseFilter* filter, const char16_t* name) {
        ComPtr<IPin> pin;
        filter->FindPin(name, pin.put());
        return pin;
    }

    void AddCompanions(IFilterGraph* graph) {
        ComPtr<IBaseFilter> tuner = MakeCom<TvTunerFilter>(state_);
        ComPtr<IBaseFilter> audio = MakeCom<TvAudioFilter>(state_);
        ComPtr<IBaseFilter> crossbar = MakeCom<CrossbarFilter>(state_);
        if (FAILED(graph->AddFilter(tuner.get(), u"Virtual TV Tuner")) ||
            FAILED(graph->AddFilter(audio.get(), u"Virtual TV Audio")) ||
            FAILED(graph->AddFilter(crossbar.get(), u"Virtual TV Crossbar")))
            return;
        graph->ConnectDirect(PinOf(tuner.get(), u"Analog Video").get(),
                             PinOf(crossbar.get(), u"0: Video Tuner In").get(), nullptr);
        graph->ConnectDirect(PinOf(tuner.get(), u"Analog Audio").get(),
                             PinOf(audio.get(), u"TVAudio In").get(), nullptr);
        graph->ConnectDirect(PinOf(audio.get(), u"TVAudio Out").get(),
                             PinOf(crossbar.get(), u"2: Audio Tuner In").get(), nullptr);
        // This filter is not in the graph's list until it has joined, so this
        // link is made pin to pin.
        if (ComPtr<IPin> out = PinOf(crossbar.get(), u"3: Video Decoder Out"))
            out->Connect(analogIn_, nullptr);
    }

    const std::shared_ptr<TvCardState> state_;
    AnalogInputPin* analogIn_ = nullptr;  // owned by the filter's pin list
};

}  // namespace

void InstallVideoDeviceFilters() {
    auto install = [](DeviceKind kind, std::function<ComPtr<IBaseFilter>(const Device&)> make) {
        SetDeviceFilterFactory(kind, [make](const Device& device, ComPtr<IBaseFilter>& filter) -> HRESULT {
            filter = nullptr;
            try {
                filter = make(device);
                return S_OK;
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            } catch (...) {
                return E_UNEXPECTED;
            }
        });
    };
    install(DeviceKind::Webcam, [](const Device& d) -> ComPtr<IBaseFilter> {
        return MakeCom<WebcamFilter>(FilterClassOf(d.kind), false);
    });
    install(DeviceKind::WebcamWithPreview, [](const Device& d) -> ComPtr<IBaseFilter> {
        return MakeCom<WebcamFilter>(FilterClassOf(d.kind), true);
    });
    install(DeviceKind::TvCapture, [](const Device& d) -> ComPtr<IBaseFilter> {
        return MakeCom<TvCaptureFilter>(MakeCardState(d));
    });
    install(DeviceKind::TvTuner,
            [](const Device& d) -> ComPtr<IBaseFilter> { return MakeCom<TvTunerFilter>(MakeCardState(d)); });
    install(DeviceKind::TvAudio,
            [](const Device& d) -> ComPtr<IBaseFilter> { return MakeCom<TvAudioFilter>(MakeCardState(d)); });
    install(DeviceKind::Crossbar,
            [](const Device& d) -> ComPtr<IBaseFilter> { return MakeCom<CrossbarFilter>(MakeCardState(d)); });
}

}  // namespace win::devices
