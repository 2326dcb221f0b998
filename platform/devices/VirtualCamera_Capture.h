// The parts of the virtual video capture filter that the webcams and the
// TV card share: the formats a pin lists, the capture pin and the capture
// filter with its picture controls. For the devices' own files only.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <turbojpeg.h>

#include "platform/devices/Devices.h"
#include "platform/devices/VirtualCamera.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/PropertyFrame.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/Uuids.h"

namespace win::devices::camera_detail {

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

inline WORD BitsOf(const GUID& subtype) {
    return subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_MJPG ? 24 : 16;
}

inline AmMediaType TypeOf(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME interval) {
    AmMediaType mt = MakeVideoInfoType(subtype, width, height, BitsOf(subtype), interval);
    if (subtype == MEDIASUBTYPE_MJPG) {
        const auto bytes = static_cast<DWORD>(tjBufSize(width, height, TJSAMP_422));
        if (auto* vih = mt.FormatAs<VIDEOINFOHEADER>()) vih->bmiHeader.biSizeImage = bytes;
        mt.bFixedSizeSamples = FALSE;
        mt.lSampleSize = 0;
    }
    return mt;
}

inline std::vector<CapsEntry> WebcamCaps(const GUID& first) {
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

inline std::vector<CapsEntry> TvCaps() {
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

inline std::optional<VideoRequest> ParseVideo(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo) return std::nullopt;
    if (mt.cbFormat < sizeof(VIDEOINFOHEADER) || mt.pbFormat == nullptr) return std::nullopt;
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, mt.pbFormat, sizeof vih);
    return VideoRequest{mt.subtype, vih.bmiHeader.biWidth, vih.bmiHeader.biHeight, vih.AvgTimePerFrame};
}

inline const CapsEntry* Match(const std::vector<CapsEntry>& caps, const VideoRequest& r) {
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

// The capture filter of a webcam or of the TV card, with the property pages
// its kind names.
// Thread contract: as SourceFilter; IAMVideoProcAmp from any thread,
// guarded by settingsMutex_.
class VideoCaptureFilter : public SourceFilter, public IAMVideoProcAmp, public FilterPropertyPages {
public:
    WIN_FORWARD_IUNKNOWN(SourceFilter)

    HRESULT GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                     LONG* pCapsFlags) override {
        if (!pMin || !pMax || !pSteppingDelta || !pDefault || !pCapsFlags) return E_POINTER;
        if (Property < 0 || Property > VideoProcAmp_Gain) return E_PROP_ID_UNSUPPORTED;
        const ProcAmpRange& r = ProcAmpRangeOf(static_cast<VideoProcAmpProperty>(Property));
        *pMin = r.min, *pMax = r.max, *pSteppingDelta = r.step, *pDefault = r.def, *pCapsFlags = r.caps;
        return S_OK;
    }
    HRESULT Set(LONG Property, LONG lValue, LONG Flags) override {
        if (Property < 0 || Property > VideoProcAmp_Gain) return E_PROP_ID_UNSUPPORTED;
        const auto p = static_cast<std::size_t>(Property);
        const ProcAmpRange& r = ProcAmpRangeOf(static_cast<VideoProcAmpProperty>(Property));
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
    // The device's sync-mark period (0: none); fixed at construction.
    REFERENCE_TIME SyncMarkPeriod() const { return syncMarkPeriod_; }

protected:
    VideoCaptureFilter(const CLSID& clsid, std::span<const CLSID> pages)
        : SourceFilter(clsid), FilterPropertyPages(pages), settings_(DefaultPictureSettings()) {
        for (std::size_t i = 0; i < flags_.size(); ++i)
            flags_[i] = ProcAmpRangeOf(static_cast<VideoProcAmpProperty>(i)).caps & VideoProcAmp_Flags_Manual
                            ? VideoProcAmp_Flags_Manual
                            : VideoProcAmp_Flags_Auto;
    }
    void AddOutputs(std::vector<OutputSpec> outputs) {
        for (OutputSpec& spec : outputs)
            AddPin<VideoCapturePin>(*this, std::move(spec));
    }
    bool IsLive() const override { return true; }
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IAMVideoProcAmp) return static_cast<IAMVideoProcAmp*>(this);
        if (void* pages = FindPropertyPages(riid)) return pages;
        return SourceFilter::FindInterface(riid);
    }

    REFERENCE_TIME syncMarkPeriod_ = 0;  // set before the filter is handed out

private:
    mutable std::mutex settingsMutex_;
    PictureSettings settings_;      // guarded by settingsMutex_
    std::array<LONG, 10> flags_{};  // guarded by settingsMutex_
};

// Installs `make` as the factory of `kind`, answering the platform's codes
// for what it raises.
inline void InstallFilterFactory(DeviceKind kind, std::function<ComPtr<IBaseFilter>(const Device&)> make) {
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
}

}  // namespace win::devices::camera_detail
