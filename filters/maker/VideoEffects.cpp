#include "filters/maker/VideoEffects.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "filters/maker/VideoEffects_Parts.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/dshow/Uuids.h"

namespace filters {

namespace {

using namespace win;
using namespace filters::video_effects;
using pixhaul::CMWEffect;

std::u16string Copy(BSTR s) {
    return s == nullptr ? std::u16string() : std::u16string(s, SysStringLen(s));
}

// One record the filter keeps: the record itself (its string pointers
// cleared), copies of its strings, and what its drawing keeps between frames.
// Thread contract: guarded by the filter's settings lock.
struct StoredEffect {
    CMWEffect record{};
    TextLogoSettings text;
    std::u16string pictureFile;
    Picture picture;                       // the picture logo's pixels, copied when the record came
    win::HBITMAP pictureBitmap = nullptr;  // the bitmap they were copied from, if any
    Picture textPicture;                   // the text logo as last rendered
    std::u16string shown;                  // the text textPicture shows
    bool textDirty = true;
    EffectState state;

    // Takes the record and copies its strings. A picture logo copies the
    // pixels of its bitmap handle when it has one (the caller may delete
    // the bitmap afterwards: a handle that no longer reads keeps the pixels
    // copied from it before), else reads its file when the name changed.
    void Assign(const CMWEffect& from) {
        record = from;
        text.text = Copy(from.TextLogo.Text);
        text.fontName = Copy(from.TextLogo.FontName);
        text.dateTimeFormat = Copy(from.TextLogo.DateTimeFormat);
        record.TextLogo.Text = record.TextLogo.FontName = record.TextLogo.DateTimeFormat = nullptr;
        text.logo = record.TextLogo;
        std::u16string file = Copy(from.GraphicLogo.FileName);
        record.GraphicLogo.FileName = nullptr;
        if (static_cast<pixhaul::TMWEffectType>(record.EffectType) ==
            pixhaul::TMWEffectType::ef_graphic_logo) {
            const win::HBITMAP bitmap = record.GraphicLogo.Bitmap;
            Picture copied;
            if (bitmap != nullptr && ReadBitmapHandle(bitmap, copied)) {
                picture = std::move(copied);
                pictureBitmap = bitmap;
            } else if (bitmap != nullptr && bitmap == pictureBitmap && !picture.Empty()) {
                // The bitmap was deleted after it was copied: its pixels stay.
            } else {
                if (pictureBitmap != nullptr || file != pictureFile || picture.Empty()) {
                    if (file.empty() || !ReadBmpFile(file, picture)) picture = Picture{};
                }
                pictureBitmap = nullptr;
            }
        }
        pictureFile = std::move(file);
        textDirty = true;
    }
};

// The video-effects filter; see VideoEffects.h.
// Thread contract: as TransformInPlaceFilter. The four interfaces' methods
// come from any thread, while the filter streams; they and Transform share
// the settings lock. The callbacks are called on the streaming thread
// without any of the filter's locks, so they may call the filter back.
class VideoEffectsFilter final : public TransformInPlaceFilter,
                                 public pixhaul::IMWEffectsPro,
                                 public pixhaul::IMWEffects45,
                                 public pixhaul::IMWMotDetConfig,
                                 public pixhaul::IMWChromaKey {
public:
    WIN_FORWARD_IUNKNOWN(TransformInPlaceFilter)

    VideoEffectsFilter() : TransformInPlaceFilter(pixhaul::CLSID_MWVideoEffectsPro) {}

    // ---- The transform -------------------------------------------------------
    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        int w = 0;
        int h = 0;
        return FrameSize(mt, w, h) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT StartStreaming() override {
        int w = 0;
        int h = 0;
        if (!FrameSize(InputPin().CurrentMediaType(), w, h)) return VFW_E_TYPE_NOT_ACCEPTED;
        width_ = w;
        height_ = h;
        // Rows padded to four bytes are packed for the effects and the
        // callback, which take width x 3 bytes a row, and unpacked after.
        try {
            if (PaddedStride() != static_cast<std::size_t>(w) * 3)
                packed_.resize(static_cast<std::size_t>(w) * 3 * static_cast<std::size_t>(h));
            else
                packed_.clear();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT Transform(IMediaSample* sample) override {
        try {
            return TransformFrame(sample);
        } catch (...) {
            return S_OK;  // the frame goes on as it came
        }
    }

    // ---- IMWEffectsPro ----------------------------------------------------------
    HRESULT SetEnabled(BOOL Effects, BOOL MotionDetection, BOOL ChromaKey, BOOL Callbacks) override {
        std::lock_guard lock(settings_);
        effectsOn_ = Effects != 0;
        motionOn_ = MotionDetection != 0;
        chromaOn_ = ChromaKey != 0;
        callbacksOn_ = Callbacks != 0;
        return S_OK;
    }
    HRESULT SetFrameCallback(pixhaul::TMWEffectsFrameCallback Callback) override {
        std::lock_guard lock(settings_);
        frameCallback_ = Callback;
        return S_OK;
    }
    HRESULT SetCallbackOption(int32_t Value) override {
        std::lock_guard lock(settings_);
        callbackOption_ = Value;
        return S_OK;
    }
    // Shared by IMWEffectsPro and IMWMotDetConfig: both callbacks get it.
    HRESULT SetOwner(void* Owner) override {
        std::lock_guard lock(settings_);
        owner_ = Owner;
        return S_OK;
    }
    HRESULT SetWindow(HWND Window) override {
        std::lock_guard lock(settings_);
        window_ = Window;
        return S_OK;
    }

    // ---- IMWEffects45 -------------------------------------------------------------
    HRESULT AddEffect(CMWEffect Effect) override {
        try {
            auto stored = std::make_unique<StoredEffect>();
            stored->Assign(Effect);  // reads a picture file outside the lock
            std::lock_guard lock(settings_);
            effects_.push_back(std::move(stored));
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }
    HRESULT UpdateEffect(CMWEffect Effect) override {
        try {
            std::lock_guard lock(settings_);
            for (auto& e : effects_)
                if (e->record.ID == Effect.ID) {
                    e->Assign(Effect);
                    return S_OK;
                }
            return S_FALSE;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }
    HRESULT RemoveEffect(int32_t ID) override {
        std::lock_guard lock(settings_);
        for (auto it = effects_.begin(); it != effects_.end(); ++it)
            if ((*it)->record.ID == ID) {
                effects_.erase(it);
                return S_OK;
            }
        return S_FALSE;
    }
    HRESULT ClearEffects() override {
        std::lock_guard lock(settings_);
        effects_.clear();
        return S_OK;
    }

    // ---- IMWMotDetConfig ---------------------------------------------------------------
    HRESULT SetMotionCallback(pixhaul::TMWMotionDetCallback Callback) override {
        std::lock_guard lock(settings_);
        motionCallback_ = Callback;
        return S_OK;
    }
    HRESULT SetHighlightEnabled(bool Value) override { return Set(highlightOn_, Value); }
    HRESULT SetHighlightColor(int32_t Value) override { return Set(highlightColor_, Value); }
    HRESULT SetHighlightThreshold(int32_t Value) override { return Set(highlightThreshold_, Value); }
    HRESULT SetMatrixWidth(int32_t Value) override {
        return SetMotion([&](auto& s) { s.matrixWidth = Value; });
    }
    HRESULT SetMatrixHeight(int32_t Value) override {
        return SetMotion([&](auto& s) { s.matrixHeight = Value; });
    }
    HRESULT SetDropFramesEnabled(bool Value) override { return Set(dropOn_, Value); }
    HRESULT SetDropFramesThreshold(int32_t Value) override { return Set(dropThreshold_, Value); }
    HRESULT SetFrameInterval(int32_t Value) override {
        return SetMotion([&](auto& s) { s.frameInterval = Value; });
    }
    HRESULT SetCompareChannels(bool Red, bool Green, bool Blue, bool Greyscale) override {
        return SetMotion([&](auto& s) {
            s.red = Red;
            s.green = Green;
            s.blue = Blue;
            s.greyscale = Greyscale;
        });
    }

    // ---- IMWChromaKey -----------------------------------------------------------------
    HRESULT SetContrast(int32_t Low, int32_t High) override {
        std::lock_guard lock(settings_);
        chromaLow_ = Low;
        chromaHigh_ = High;
        return S_OK;
    }
    HRESULT SetColor(int32_t Color) override {
        if (Color < 0 || Color > 2) return E_INVALIDARG;
        return Set(chromaColor_, Color);
    }
    // An empty or unreadable file keys to black.
    HRESULT SetImage(const char16_t* FileName) override {
        try {
            Picture image;
            const std::u16string name = FileName == nullptr ? std::u16string() : std::u16string(FileName);
            const bool read = !name.empty() && ReadBmpFile(name, image);
            std::lock_guard lock(settings_);
            chromaImage_ = std::move(image);
            return name.empty() || read ? S_OK : S_FALSE;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == pixhaul::IID_IMWEffectsPro) return static_cast<pixhaul::IMWEffectsPro*>(this);
        if (riid == pixhaul::IID_IMWEffects45) return static_cast<pixhaul::IMWEffects45*>(this);
        if (riid == pixhaul::IID_IMWMotDetConfig) return static_cast<pixhaul::IMWMotDetConfig*>(this);
        if (riid == pixhaul::IID_IMWChromaKey) return static_cast<pixhaul::IMWChromaKey*>(this);
        return TransformInPlaceFilter::FindInterface(riid);
    }

private:
    // Bottom-up RGB24 in a VIDEOINFOHEADER, rows padded to four bytes.
    static bool FrameSize(const AM_MEDIA_TYPE& mt, int& w, int& h) {
        if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_RGB24 ||
            mt.formattype != FORMAT_VideoInfo || mt.pbFormat == nullptr ||
            mt.cbFormat < sizeof(VIDEOINFOHEADER))
            return false;
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        const BITMAPINFOHEADER& bi = vih->bmiHeader;
        constexpr LONG kLargest = 16384;
        if (bi.biBitCount != 24 || bi.biCompression != 0 || bi.biWidth <= 0 || bi.biHeight <= 0 ||
            bi.biWidth > kLargest || bi.biHeight > kLargest)
            return false;
        w = bi.biWidth;
        h = bi.biHeight;
        return true;
    }

    template <class T, class V>
    HRESULT Set(T& field, V value) {
        std::lock_guard lock(settings_);
        field = value;
        return S_OK;
    }
    template <class Fn>
    HRESULT SetMotion(Fn change) {
        std::lock_guard lock(settings_);
        change(motionSettings_);
        motion_.Configure(motionSettings_);
        return S_OK;
    }

    // The shown text of a text logo: its own, or the date and time now.
    // Changes once a second at most, so rendering happens as seldom.
    const std::u16string& ShownText(const StoredEffect& e) {
        if (e.record.TextLogo.DateTimeMode == 0) return e.text.text;
        const std::time_t now = std::time(nullptr);
        if (now != clockSecond_ || clockFormat_ != e.text.dateTimeFormat) {
            std::tm local{};
            localtime_r(&now, &local);
            clockText_ = FormatDateTime(e.text.dateTimeFormat, local.tm_year + 1900, local.tm_mon + 1,
                                        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0);
            clockSecond_ = now;
            clockFormat_ = e.text.dateTimeFormat;
        }
        return clockText_;
    }

    void DrawEffect(StoredEffect& e, FrameView frame) {
        const auto type = static_cast<pixhaul::TMWEffectType>(e.record.EffectType);
        if (type == pixhaul::TMWEffectType::ef_text_logo) {
            const std::u16string& shown = ShownText(e);
            if (e.textDirty || shown != e.shown) {
                e.shown = shown;
                if (!text_) text_ = std::make_unique<TextRenderer>();
                if (!text_->Render(e.text.logo, e.shown, e.text.fontName, e.textPicture))
                    e.textPicture.width = 0;
                e.textDirty = false;
            }
            DrawPicture(e.textPicture, frame, e.record.TextLogo.Left, e.record.TextLogo.Top, 255, false, 0);
        } else if (type == pixhaul::TMWEffectType::ef_graphic_logo) {
            const auto& g = e.record.GraphicLogo;
            DrawPicture(e.picture, frame, g.Left, g.Top, 255 - std::clamp(g.Value, 0, 255), g.ColorFlag != 0,
                        g.Color);
        } else if (IsPixelEffect(type)) {
            ApplyPixelEffect(e.record, frame, e.state);
        }
    }

    static bool Active(const CMWEffect& r, REFERENCE_TIME start) {
        if (r.Enabled == 0) return false;
        if (r.StartTime == 0 && r.StopTime == 0) return true;
        return start >= r.StartTime && (r.StopTime == 0 || start < r.StopTime);
    }

    HRESULT TransformFrame(IMediaSample* sample) {
        BYTE* sampleData = nullptr;
        if (FAILED(sample->GetPointer(&sampleData)) || sampleData == nullptr) return S_OK;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        if (FAILED(sample->GetTime(&start, &stop))) start = stop = 0;
        const std::size_t stride = PaddedStride();
        // A short sample is no whole frame: it passes untouched.
        if (width_ <= 0 || static_cast<int64_t>(stride) * height_ > sample->GetActualDataLength()) return S_OK;
        const bool padded = !packed_.empty();
        BYTE* data = padded ? packed_.data() : sampleData;
        if (padded) CopyRows(sampleData, stride, data, static_cast<std::size_t>(width_) * 3);
        const FrameView frame{data, width_, height_};
        const auto bytes = static_cast<int64_t>(frame.Bytes());
        if (bytes > INT32_MAX) return S_OK;

        pixhaul::TMWEffectsFrameCallback frameCallback = nullptr;
        pixhaul::TMWMotionDetCallback motionCallback = nullptr;
        void* owner = nullptr;
        HWND window = nullptr;
        bool compared = false;
        bool drop = false;
        int level = 0;
        {
            std::lock_guard lock(settings_);
            if (motionOn_) {
                compared = motion_.Process(frame);
                if (compared) {
                    level = motion_.Level();
                    motionCells_.assign(motion_.Levels().begin(), motion_.Levels().end());
                }
                drop = dropOn_ && motion_.Level() < dropThreshold_;
            }
            if (chromaOn_) chroma_.Apply(frame, chromaColor_, chromaLow_, chromaHigh_, chromaImage_);
            if (effectsOn_)
                for (auto& e : effects_)
                    if (Active(e->record, start)) DrawEffect(*e, frame);
            if (motionOn_ && highlightOn_) motion_.Highlight(frame, highlightColor_, highlightThreshold_);
            if (callbacksOn_) {
                frameCallback = frameCallback_;
                motionCallback = motionCallback_;
            }
            owner = owner_;
            window = window_;
        }
        if (frameCallback != nullptr) {
            bool flag = false;
            frameCallback(owner, window, data, static_cast<int32_t>(bytes), width_, height_, start, stop,
                          &flag);
        }
        if (compared && motionCallback != nullptr)
            motionCallback(owner, motionCells_.data(), static_cast<int32_t>(motionCells_.size()), level);
        if (padded) CopyRows(data, static_cast<std::size_t>(width_) * 3, sampleData, stride);
        return drop ? S_FALSE : S_OK;
    }

    // Bytes a row of the connection's frames.
    std::size_t PaddedStride() const { return (static_cast<std::size_t>(width_) * 3 + 3) & ~std::size_t{3}; }

    // Copies the frame's rows between layouts of the two strides.
    void CopyRows(const BYTE* from, std::size_t fromStride, BYTE* to, std::size_t toStride) const {
        const std::size_t row = static_cast<std::size_t>(width_) * 3;
        for (int y = 0; y < height_; ++y)
            std::memcpy(to + static_cast<std::size_t>(y) * toStride, from + static_cast<std::size_t>(y) * fromStride,
                        row);
    }

    // The frame size of the connection; set by StartStreaming, read by the
    // streaming thread.
    int width_ = 0;
    int height_ = 0;
    // The packed frame of a width whose rows are padded; set by
    // StartStreaming, used by the streaming thread.
    std::vector<BYTE> packed_;

    std::mutex settings_;  // guards everything below but motionCells_
    bool effectsOn_ = false;
    bool motionOn_ = false;
    bool chromaOn_ = false;
    bool callbacksOn_ = false;
    pixhaul::TMWEffectsFrameCallback frameCallback_ = nullptr;
    pixhaul::TMWMotionDetCallback motionCallback_ = nullptr;
    int32_t callbackOption_ = 0;
    void* owner_ = nullptr;
    HWND window_ = nullptr;
    std::vector<std::unique_ptr<StoredEffect>> effects_;
    std::unique_ptr<TextRenderer> text_;
    std::time_t clockSecond_ = -1;
    std::u16string clockFormat_;
    std::u16string clockText_;
    MotionDetector::Settings motionSettings_;
    MotionDetector motion_;
    bool highlightOn_ = false;
    int32_t highlightColor_ = 0x0000FF;  // red
    int32_t highlightThreshold_ = 10;
    bool dropOn_ = false;
    int32_t dropThreshold_ = 0;
    ChromaKeyer chroma_;
    int32_t chromaColor_ = 1;  // green
    int32_t chromaLow_ = 110;
    int32_t chromaHigh_ = 70;
    Picture chromaImage_;
    // The streaming thread's copy of the cell levels for the motion callback.
    std::vector<uint8_t> motionCells_;
};

}  // namespace

void RegisterVideoEffects() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = pixhaul::CLSID_MWVideoEffectsPro;
        entry.factory = ComClassFactory<VideoEffectsFilter>();
        entry.friendlyName = u"MW Video Effects Pro";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_DO_NOT_USE;
        const RegPinMediaType rgb{MEDIATYPE_Video, MEDIASUBTYPE_RGB24};
        entry.pins = {RegFilterPin{PINDIR_INPUT, {rgb}, false, false, false},
                      RegFilterPin{PINDIR_OUTPUT, {rgb}, false, false, false}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace filters
