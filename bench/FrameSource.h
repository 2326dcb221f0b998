// What the graph benchmarks share: a source that copies one prepared frame
// into every sample, as a capture source would, a sink that drops every
// sample at once, and a pin finder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/dshow/DShow.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/dshow/SourceFilter.h"

namespace bench {

// Pushes `frames` copies of `picture` (or of `pictures` in turn; one a sample, 30 a second of stream
// time, each a sync point) as fast as downstream takes them, then ends the
// stream; every run starts from the first frame again.
// Thread contract: as SourceFilter; the fields are set before the graph runs.
class FrameSource : public win::SourceFilter {
public:
    class Pin : public win::SourcePin {
    public:
        explicit Pin(FrameSource& f) : SourcePin(f, u"Out"), owner_(f) {}
        win::HRESULT CheckMediaType(const win::AM_MEDIA_TYPE& mt) override {
            return win::IsEqualMediaType(mt, owner_.type) ? win::S_OK : win::S_FALSE;
        }
        win::HRESULT GetMediaType(int position, win::AmMediaType& mt) override {
            return win::OfferOneMediaType(position, mt, owner_.type);
        }
        win::HRESULT Active() override {
            sent_ = 0;
            return SourcePin::Active();
        }

    protected:
        win::HRESULT DecideBufferSize(win::IMemAllocator* alloc, win::ALLOCATOR_PROPERTIES* props) override {
            win::ALLOCATOR_PROPERTIES request = *props;
            request.cBuffers = owner_.buffers;
            request.cbBuffer = static_cast<win::LONG>(owner_.picture.size());
            win::ALLOCATOR_PROPERTIES actual;
            return alloc->SetProperties(&request, &actual);
        }
        win::HRESULT FillBuffer(win::IMediaSample* sample) override {
            if (sent_ >= owner_.frames) return win::S_FALSE;
            win::BYTE* data = nullptr;
            sample->GetPointer(&data);
            const std::vector<win::BYTE>& picture =
                owner_.pictures.empty() ? owner_.picture
                                        : owner_.pictures[static_cast<std::size_t>(sent_) % owner_.pictures.size()];
            std::memcpy(data, picture.data(), picture.size());
            sample->SetActualDataLength(static_cast<win::LONG>(picture.size()));
            win::REFERENCE_TIME start = sent_ * (win::UNITS / 30);
            win::REFERENCE_TIME end = start + win::UNITS / 30;
            sample->SetTime(&start, &end);
            sample->SetSyncPoint(win::TRUE);
            ++sent_;
            return win::S_OK;
        }

    private:
        FrameSource& owner_;
        int64_t sent_ = 0;  // the streaming thread's
    };

    FrameSource(const win::CLSID& clsid, win::AmMediaType frameType, std::vector<win::BYTE> frame, win::LONG pool)
        : SourceFilter(clsid), type(std::move(frameType)), picture(std::move(frame)), buffers(pool) {
        AddPin<Pin>(*this);
    }

    win::AmMediaType type;
    std::vector<win::BYTE> picture;
    // When given, these in turn instead of `picture` (each of its size): a
    // moving scene.
    std::vector<std::vector<win::BYTE>> pictures;
    win::LONG buffers;
    int64_t frames = 0;
};

// Takes every video sample and does nothing with it, without waiting for a
// clock. Thread contract: as RendererFilter.
class NullSink : public win::RendererFilter {
public:
    explicit NullSink(const win::CLSID& clsid) : RendererFilter(clsid, /*syncToClock=*/false) {}
    win::HRESULT CheckMediaType(const win::AM_MEDIA_TYPE& mt) override {
        return mt.majortype == win::MEDIATYPE_Video ? win::S_OK : win::S_FALSE;
    }
    win::HRESULT DoRenderSample(win::IMediaSample*) override { return win::S_OK; }
};

// The pin of a filter at an EnumPins position, or null.
inline win::ComPtr<win::IPin> PinAt(win::IBaseFilter* filter, int index) {
    win::ComPtr<win::IEnumPins> pins;
    filter->EnumPins(pins.put());
    win::ComPtr<win::IPin> pin;
    for (int i = 0; i <= index; ++i)
        if (pins->Next(1, pin.put(), nullptr) != win::S_OK) return nullptr;
    return pin;
}

}  // namespace bench
