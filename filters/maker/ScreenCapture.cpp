#include "filters/maker/ScreenCapture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/PropertyFrame.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/Cursor.h"
#include "platform/win32/Monitor.h"
#include "platform/win32/Surface.h"

namespace filters {

namespace {

using namespace win;

constexpr double kDefaultRate = 10.0;
constexpr double kMaxRate = 1000.0;
// The largest frame the source makes: its bytes must fit a LONG sample size.
constexpr int64_t kMaxFrameBytes = 0x7FFFFFFF;

// The arrow drawn for the cursor, its tip (the hot spot) at the top-left:
// 'B' black outline, 'W' white body, '.' transparent.
constexpr std::array<const char*, 19> kArrow = {
    "B...........", "BB..........", "BWB.........", "BWWB........", "BWWWB.......",
    "BWWWWB......", "BWWWWWB.....", "BWWWWWWB....", "BWWWWWWWB...", "BWWWWWWWWB..",
    "BWWWWWWWWWB.", "BWWWWWWBBBBB", "BWWWBWWB....", "BWWBBWWB....", "BWB.BWWB....",
    "BB...BWWB...", "B....BWWB...", "......BWWB..", ".......BB...",
};
constexpr int kArrowWidth = 12;

int64_t RowBytes(int64_t width) {
    return (width * 3 + 3) / 4 * 4;
}

// Whether a width x height RGB24 frame is one the source can make.
bool UsableSize(int64_t width, int64_t height) {
    return width > 0 && height > 0 && RowBytes(width) * height <= kMaxFrameBytes;
}

// A copied overlay picture: bottom-up BGRA rows of width x 4 bytes.
struct Overlay {
    LONG width = 0;
    LONG height = 0;
    std::vector<uint8_t> pixels;
};

// A display as the streaming thread uses it: its pixels and its place on
// the desktop.
struct Display {
    std::shared_ptr<detail::Surface> surface;  // null: no such display
    RECT bounds{};
};

struct MonitorSearch {
    std::u16string name;  // empty: the primary
    bool found = false;
    RECT bounds{};
};

BOOL FindMonitor(HMONITOR monitor, HDC, RECT*, LPARAM data) {
    auto* search = reinterpret_cast<MonitorSearch*>(data);
    MONITORINFOEXW info;
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    const bool match = search->name.empty() ? (info.dwFlags & MONITORINFOF_PRIMARY) != 0
                                            : std::u16string(info.szDevice) == search->name;
    if (!match) return TRUE;
    search->found = true;
    search->bounds = info.rcMonitor;
    return FALSE;
}

// The display of that index: below 1 the primary, n the one named
// "\\.\DISPLAYn" exactly.
Display ResolveDisplay(int index) {
    MonitorSearch search;
    if (index >= 1) {
        const std::string digits = std::to_string(index);
        search.name = u"\\\\.\\DISPLAY" + std::u16string(digits.begin(), digits.end());
    }
    EnumDisplayMonitors(nullptr, nullptr, &FindMonitor, reinterpret_cast<LPARAM>(&search));
    Display display;
    if (!search.found) return display;
    display.surface = detail::ScreenSurface(search.name.empty() ? nullptr : search.name.c_str(), nullptr);
    display.bounds = search.bounds;
    return display;
}

class ScreenCaptureFilter;

// The source's one output pin.
// Thread contract: as SourcePin. The frame size and interval are set while
// the filter is stopped (connection, Active) and read by FillBuffer on the
// streaming thread; the display cache is the streaming thread's.
class ScreenCapturePin final : public SourcePin {
public:
    explicit ScreenCapturePin(ScreenCaptureFilter& filter);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetMediaType(int position, AmMediaType& mt) override;
    HRESULT Active() override;

protected:
    HRESULT SetMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT BreakConnect() override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    REFERENCE_TIME FrameInterval() override { return interval_; }
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    void CopyScreen(BYTE* data, LONG left, LONG top) const;
    void DrawCursor(BYTE* data, LONG left, LONG top) const;
    void Blend(BYTE* data, const Overlay& overlay) const;

    ScreenCaptureFilter& owner_;
    LONG width_ = 0;   // the connection's; set while stopped
    LONG height_ = 0;  // the connection's; set while stopped
    int64_t stride_ = 0;
    REFERENCE_TIME interval_ = 0;  // set in Active
    // The streaming thread's: the display in use and the settings
    // generation it was resolved for.
    Display display_;
    uint64_t displayGeneration_ = 0;
};

// The settings as the streaming thread takes them for one frame.
struct FrameSettings {
    RECT rect{};
    bool cursor = false;
    int displayIndex = 0;
    uint64_t displayGeneration = 0;
    std::shared_ptr<const Overlay> overlay;
};

// Thread contract: as SourceFilter; the two control interfaces may be
// called from any thread at any time, their settings guarded by mutex_.
class ScreenCaptureFilter final : public SourceFilter,
                                  public pixhaul::IMWScreenCapture,
                                  public pixhaul::IMWScreenCapture2,
                                  public FilterPropertyPages {
public:
    ScreenCaptureFilter() : SourceFilter(pixhaul::CLSID_MWScreenCapture), FilterPropertyPages(kPages) {
        AddPin<ScreenCapturePin>(*this);
    }

    WIN_FORWARD_IUNKNOWN(SourceFilter)

    // IMWScreenCapture
    HRESULT SetFrameRate(double FrameRate) override {
        if (!std::isfinite(FrameRate) || FrameRate <= 0 || FrameRate > kMaxRate) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        rate_ = FrameRate;
        return S_OK;
    }
    HRESULT SetRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) override {
        std::lock_guard lock(mutex_);
        rect_ = RECT{Left, Top, Right, Bottom};
        return S_OK;
    }
    HRESULT SetCaptureCursor(bool Cursor) override {
        std::lock_guard lock(mutex_);
        cursor_ = Cursor;
        return S_OK;
    }
    HRESULT SetDisplayIndex(int32_t Index) override {
        std::lock_guard lock(mutex_);
        if (Index != displayIndex_) {
            displayIndex_ = Index;
            ++displayGeneration_;
        }
        return S_OK;
    }

    // IMWScreenCapture2
    HRESULT SetPictureMode(int32_t Mode) override {
        if (Mode != 0 && Mode != 1) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        pictureMode_ = Mode;
        return S_OK;
    }
    HRESULT GetPictureMode(int32_t* Mode) override {
        if (Mode == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *Mode = pictureMode_;
        return S_OK;
    }
    HRESULT SetOverlay(const void* Bitmap, int64_t) override {
        try {
            if (Bitmap == nullptr) {
                std::lock_guard lock(mutex_);
                overlay_.reset();
                return S_OK;
            }
            const SIZE size = OutputSize();
            if (!UsableSize(size.cx, size.cy)) return E_UNEXPECTED;
            auto overlay = std::make_shared<Overlay>();
            overlay->width = size.cx;
            overlay->height = size.cy;
            const auto* bytes = static_cast<const uint8_t*>(Bitmap);
            overlay->pixels.assign(bytes, bytes + static_cast<int64_t>(size.cx) * size.cy * 4);
            std::lock_guard lock(mutex_);
            overlay_ = std::move(overlay);
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // The size the pin offers or is connected with.
    SIZE OutputSize() const {
        std::lock_guard lock(mutex_);
        if (connected_.cx > 0) return connected_;
        // Worked out in 64 bits: a rectangle wider than a LONG has no size.
        const int64_t width = int64_t{rect_.right} - rect_.left;
        const int64_t height = int64_t{rect_.bottom} - rect_.top;
        if (!UsableSize(width, height)) return SIZE{0, 0};
        return SIZE{static_cast<LONG>(width), static_cast<LONG>(height)};
    }
    REFERENCE_TIME Interval() const {
        std::lock_guard lock(mutex_);
        return std::max<REFERENCE_TIME>(1, std::llround(static_cast<double>(UNITS) / rate_));
    }
    void SetConnectedSize(SIZE size) {
        std::lock_guard lock(mutex_);
        connected_ = size;
    }
    // Copies what one frame needs; allocates nothing.
    void TakeFrameSettings(FrameSettings& settings) const {
        std::lock_guard lock(mutex_);
        settings.rect = rect_;
        settings.cursor = cursor_;
        settings.displayIndex = displayIndex_;
        settings.displayGeneration = displayGeneration_;
        settings.overlay = overlay_;
    }

protected:
    bool IsLive() const override { return true; }
    void* FindInterface(REFIID riid) override {
        if (riid == pixhaul::IID_IMWScreenCapture) return static_cast<pixhaul::IMWScreenCapture*>(this);
        if (riid == pixhaul::IID_IMWScreenCapture2) return static_cast<pixhaul::IMWScreenCapture2*>(this);
        if (void* pages = FindPropertyPages(riid)) return pages;
        return SourceFilter::FindInterface(riid);
    }

private:
    static constexpr CLSID kPages[] = {CLSID_MWScreenCapturePage};

    mutable std::mutex mutex_;  // guards the settings below
    RECT rect_{0, 0, 640, 480};
    double rate_ = kDefaultRate;
    bool cursor_ = false;
    int32_t displayIndex_ = 0;
    uint64_t displayGeneration_ = 1;
    int32_t pictureMode_ = 0;
    std::shared_ptr<const Overlay> overlay_;
    SIZE connected_{0, 0};  // 0 x 0 while the pin is not connected
};

ScreenCapturePin::ScreenCapturePin(ScreenCaptureFilter& filter)
    : SourcePin(filter, u"Capture", &PIN_CATEGORY_CAPTURE), owner_(filter) {}

HRESULT ScreenCapturePin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_RGB24 ||
        mt.formattype != FORMAT_VideoInfo || mt.pbFormat == nullptr || mt.cbFormat < sizeof(VIDEOINFOHEADER))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    const SIZE size = owner_.OutputSize();
    if (!UsableSize(size.cx, size.cy) || vih->bmiHeader.biWidth != size.cx ||
        vih->bmiHeader.biHeight != size.cy || vih->bmiHeader.biBitCount != 24 ||
        vih->bmiHeader.biCompression != BI_RGB)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT ScreenCapturePin::GetMediaType(int position, AmMediaType& mt) {
    if (position < 0) return E_INVALIDARG;
    const SIZE size = owner_.OutputSize();
    if (position > 0 || !UsableSize(size.cx, size.cy)) return VFW_S_NO_MORE_ITEMS;
    try {
        mt = MakeVideoInfoType(MEDIASUBTYPE_RGB24, size.cx, size.cy, 24, owner_.Interval());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT ScreenCapturePin::SetMediaType(const AM_MEDIA_TYPE& mt) {
    HRESULT hr = SourcePin::SetMediaType(mt);
    if (FAILED(hr)) return hr;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    width_ = vih->bmiHeader.biWidth;
    height_ = vih->bmiHeader.biHeight;
    stride_ = RowBytes(width_);
    owner_.SetConnectedSize(SIZE{width_, height_});
    return S_OK;
}

HRESULT ScreenCapturePin::BreakConnect() {
    owner_.SetConnectedSize(SIZE{0, 0});
    return SourcePin::BreakConnect();
}

HRESULT ScreenCapturePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    const LONG bytes = static_cast<LONG>(stride_ * height_);
    if (bytes <= 0) return VFW_E_TYPE_NOT_ACCEPTED;
    return RequestBuffers(alloc, props, 4, bytes);
}

HRESULT ScreenCapturePin::Active() {
    // The rate in force now paces this stream; the display is looked up
    // afresh (the screens may have changed since the last run).
    interval_ = owner_.Interval();
    displayGeneration_ = 0;
    display_ = Display{};
    return SourcePin::Active();
}

HRESULT ScreenCapturePin::FillBuffer(IMediaSample* sample) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
    const LONG bytes = static_cast<LONG>(stride_ * height_);
    if (sample->GetSize() < bytes) return VFW_E_BUFFER_OVERFLOW;

    FrameSettings settings;
    owner_.TakeFrameSettings(settings);
    if (settings.displayGeneration != displayGeneration_) {
        display_ = ResolveDisplay(settings.displayIndex);
        displayGeneration_ = settings.displayGeneration;
    }

    std::memset(data, 0, static_cast<std::size_t>(bytes));
    CopyScreen(data, settings.rect.left, settings.rect.top);
    if (settings.cursor) DrawCursor(data, settings.rect.left, settings.rect.top);
    if (settings.overlay && settings.overlay->width == width_ && settings.overlay->height == height_)
        Blend(data, *settings.overlay);

    sample->SetActualDataLength(bytes);
    sample->SetSyncPoint(TRUE);
    SetFrameMediaTime(sample, interval_);
    return S_OK;
}

// Copies the part of the display under the frame (its top-left corner at
// (left, top) of the display); the rest stays black.
void ScreenCapturePin::CopyScreen(BYTE* data, LONG left, LONG top) const {
    detail::Surface* surface = display_.surface.get();
    if (surface == nullptr) return;
    std::lock_guard lock(surface->mutex);
    if (surface->bits == nullptr) return;
    const int64_t from = std::max<int64_t>(0, -int64_t{left});
    const int64_t to = std::min<int64_t>(width_, int64_t{surface->width} - left);
    if (from >= to) return;
    const int bpp = surface->bitsPerPixel / 8;
    for (LONG y = 0; y < height_; ++y) {
        const int64_t sy = int64_t{top} + y;
        if (sy < 0 || sy >= surface->height) continue;
        const uint8_t* in = surface->Row(static_cast<LONG>(sy));
        BYTE* out = data + (height_ - 1 - y) * stride_;
        for (int64_t x = from; x < to; ++x) {
            const uint8_t* p = in + (left + x) * bpp;
            BYTE* q = out + x * 3;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
        }
    }
}

// Draws the arrow with its tip at the cursor's place in the frame.
void ScreenCapturePin::DrawCursor(BYTE* data, LONG left, LONG top) const {
    if (display_.surface == nullptr) return;
    POINT cursor;
    if (!GetCursorPos(&cursor)) return;
    const int64_t cx = int64_t{cursor.x} - display_.bounds.left - left;
    const int64_t cy = int64_t{cursor.y} - display_.bounds.top - top;
    for (int row = 0; row < static_cast<int>(kArrow.size()); ++row) {
        const int64_t y = cy + row;
        if (y < 0 || y >= height_) continue;
        BYTE* out = data + (height_ - 1 - y) * stride_;
        for (int col = 0; col < kArrowWidth; ++col) {
            const char c = kArrow[static_cast<std::size_t>(row)][col];
            const int64_t x = cx + col;
            if (c == '.' || x < 0 || x >= width_) continue;
            const BYTE v = c == 'W' ? 255 : 0;
            std::memset(out + x * 3, v, 3);
        }
    }
}

// Lays the overlay over the frame: out = (over * a + frame * (255 - a)) / 255.
void ScreenCapturePin::Blend(BYTE* data, const Overlay& overlay) const {
    for (LONG row = 0; row < height_; ++row) {
        // Both pictures are bottom-up: memory row `row` of each is the same line.
        const uint8_t* in = overlay.pixels.data() + static_cast<int64_t>(row) * width_ * 4;
        BYTE* out = data + row * stride_;
        for (LONG x = 0; x < width_; ++x) {
            const unsigned a = in[x * 4 + 3];
            if (a == 0) continue;
            for (int c = 0; c < 3; ++c) {
                BYTE& q = out[x * 3 + c];
                q = static_cast<BYTE>((in[x * 4 + c] * a + q * (255 - a) + 127) / 255);
            }
        }
    }
}

}  // namespace

void RegisterScreenCapture() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = pixhaul::CLSID_MWScreenCapture;
        entry.factory = ComClassFactory<ScreenCaptureFilter>();
        entry.friendlyName = u"Morwick Screen Capture 4";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_DO_NOT_USE;
        entry.pins = {
            RegFilterPin{PINDIR_OUTPUT, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}, false, false, false}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace filters
