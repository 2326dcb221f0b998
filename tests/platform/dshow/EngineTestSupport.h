// Small filters the engine's tests wire together by hand: a source, an
// in-place transform, a converting transform, a sink, an input pin that
// takes only its own pool, and a stand-in graph that collects the events
// filters report.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/dshow/Clock.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/TransformFilter.h"

namespace win::test {

inline constexpr CLSID CLSID_TestSource = GUID::Parse("{6A1C0B10-0D7E-4E55-9C1D-000000000001}");
inline constexpr CLSID CLSID_TestInPlace = GUID::Parse("{6A1C0B10-0D7E-4E55-9C1D-000000000002}");
inline constexpr CLSID CLSID_TestSink = GUID::Parse("{6A1C0B10-0D7E-4E55-9C1D-000000000003}");
inline constexpr CLSID CLSID_TestInvert = GUID::Parse("{6A1C0B10-0D7E-4E55-9C1D-000000000004}");

inline constexpr REFERENCE_TIME kFrame = UNITS / 25;  // 25 frames a second
inline constexpr auto kPatience = std::chrono::seconds(10);

inline AmMediaType SmallRgb24() {
    return MakeVideoInfoType(MEDIASUBTYPE_RGB24, 8, 4, 24, kFrame);
}
inline AmMediaType SmallYuy2() {
    return MakeVideoInfoType(MEDIASUBTYPE_YUY2, 8, 4, 16, kFrame);
}

// The frame number a source writes into the first four bytes.
inline uint32_t FrameNumber(IMediaSample* sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    uint32_t n = 0;
    std::memcpy(&n, data, sizeof n);
    return n;
}

// A source with one output pin offering `types`; it accepts any of them.
// Live: paced by the clock at kFrame. Otherwise it stamps the frames itself.
// After `frameLimit` frames (0: never) FillBuffer answers `failWith`: S_FALSE
// ends the stream, a failure code breaks it.
class TestSource : public SourceFilter {
public:
    class Pin : public SourcePin {
    public:
        Pin(TestSource& filter, std::vector<AmMediaType> types)
            : SourcePin(filter, u"Out", &PIN_CATEGORY_CAPTURE), owner_(filter), types_(std::move(types)) {}

        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
            for (const AmMediaType& t : types_)
                if (IsEqualMediaType(t, mt)) return S_OK;
            return S_FALSE;
        }
        HRESULT GetMediaType(int position, AmMediaType& mt) override {
            if (position < 0) return E_INVALIDARG;
            if (static_cast<size_t>(position) >= types_.size()) return VFW_S_NO_MORE_ITEMS;
            mt = types_[static_cast<size_t>(position)];
            return S_OK;
        }

    protected:
        HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
            ALLOCATOR_PROPERTIES request = *props;
            request.cBuffers = std::max<LONG>(request.cBuffers, owner_.bufferCount);
            request.cbBuffer =
                std::max<LONG>(request.cbBuffer, static_cast<LONG>(CurrentMediaType().lSampleSize));
            ALLOCATOR_PROPERTIES actual;
            return alloc->SetProperties(&request, &actual);
        }
        REFERENCE_TIME FrameInterval() override { return owner_.live ? kFrame : 0; }
        HRESULT FillBuffer(IMediaSample* sample) override {
            if (owner_.frameLimit != 0 && sent_ >= owner_.frameLimit) return owner_.failWith;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            const uint32_t n = sent_++;
            std::memset(data, 0, CurrentMediaType().lSampleSize);
            std::memcpy(data, &n, sizeof n);
            sample->SetActualDataLength(static_cast<LONG>(CurrentMediaType().lSampleSize));
            if (!owner_.live) {
                REFERENCE_TIME start = n * kFrame;
                REFERENCE_TIME end = start + kFrame;
                sample->SetTime(&start, &end);
            }
            sample->SetSyncPoint(TRUE);
            return S_OK;
        }

    private:
        TestSource& owner_;
        std::vector<AmMediaType> types_;
        uint32_t sent_ = 0;  // the streaming thread's
    };

    explicit TestSource(std::vector<AmMediaType> types, bool isLive = true)
        : SourceFilter(CLSID_TestSource), live(isLive) {
        pin_ = AddPin<Pin>(*this, std::move(types));
    }

    Pin& OutPin() { return *pin_; }

    // Set before connecting.
    bool live;
    uint32_t frameLimit = 0;
    HRESULT failWith = S_FALSE;  // what FillBuffer answers after the last frame
    LONG bufferCount = 3;

protected:
    bool IsLive() const override { return live; }

private:
    Pin* pin_;
};

// Adds one to the byte after the frame number of every sample, in place.
class TestInPlace : public TransformInPlaceFilter {
public:
    TestInPlace() : TransformInPlaceFilter(CLSID_TestInPlace) {}

    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        return mt.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    std::atomic<int> transformed{0};

protected:
    HRESULT Transform(IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        ++data[4];
        ++transformed;
        return S_OK;
    }
};

// Turns RGB24 into the bitwise inverse of its bytes (RGB24 out); the frame
// number survives in the first four bytes.
class TestInvert : public TransformFilter {
public:
    TestInvert() : TransformFilter(CLSID_TestInvert) {}

    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        return mt.subtype == MEDIASUBTYPE_RGB24 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

protected:
    HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) override {
        return IsEqualMediaType(in, out) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, InputPin().CurrentMediaType());
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        ALLOCATOR_PROPERTIES request = *props;
        request.cBuffers = std::max<LONG>(request.cBuffers, 2);
        request.cbBuffer = static_cast<LONG>(InputPin().CurrentMediaType().lSampleSize);
        ALLOCATOR_PROPERTIES actual;
        return alloc->SetProperties(&request, &actual);
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE* src = nullptr;
        BYTE* dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        const LONG n = in->GetActualDataLength();
        std::memcpy(dst, src, 4);
        for (LONG i = 4; i < n; ++i)
            dst[i] = static_cast<BYTE>(~src[i]);
        out->SetActualDataLength(n);
        return S_OK;
    }
};

// An input pin that takes only its own allocator, so the filter before it
// must copy what it hands on into a pool of its own.
// Thread contract: as BaseInputPin.
class OwnPoolInputPin : public BaseInputPin {
public:
    using BaseInputPin::BaseInputPin;

    HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override {
        ComPtr<IMemAllocator> own;
        GetAllocator(own.put());
        if (pAllocator != own.get()) return E_FAIL;
        return BaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
    }
};

// A sink that accepts the listed subtypes (any, when empty) and records what
// it renders.
class TestSink : public RendererFilter {
public:
    struct Frame {
        uint32_t number;
        BYTE marker;  // the byte TestInPlace counts up
        REFERENCE_TIME start;
        REFERENCE_TIME end;
        HRESULT timeResult;
        BYTE* data;
    };

    explicit TestSink(bool syncToClock = true, std::vector<GUID> subtypes = {})
        : RendererFilter(CLSID_TestSink, syncToClock), subtypes_(std::move(subtypes)) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        if (mt.majortype != MEDIATYPE_Video) return S_FALSE;
        if (subtypes_.empty()) return S_OK;
        for (const GUID& g : subtypes_)
            if (g == mt.subtype) return S_OK;
        return S_FALSE;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        Frame f{};
        f.number = FrameNumber(sample);
        sample->GetPointer(&f.data);
        f.marker = f.data[4];
        f.timeResult = sample->GetTime(&f.start, &f.end);
        {
            std::lock_guard lock(mutex_);
            frames_.push_back(f);
        }
        changed_.notify_all();
        return S_OK;
    }

    bool WaitForFrames(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return frames_.size() >= count; });
    }
    std::vector<Frame> Frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    size_t FrameCount() {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }

private:
    std::vector<GUID> subtypes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
};

// Stands in for the graph manager where filters need one: it collects the
// events they report. Every IFilterGraph method answers E_NOTIMPL.
class EventGraph : public ComObject<IFilterGraph, IMediaEventSink> {
public:
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }

    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back({code, param1, param2});
        }
        changed_.notify_all();
        return S_OK;
    }

    bool WaitForEvent(LONG code) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] {
            for (const Event& e : events_)
                if (e.code == code) return true;
            return false;
        });
    }
    std::vector<Event> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

}  // namespace win::test
