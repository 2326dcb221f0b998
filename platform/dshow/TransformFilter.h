// Transform filters: one input pin, one output pin, the work done on the
// upstream thread inside Receive.
//
// TransformFilter converts: its output has a type of its own, and each input
// sample is transformed into a sample of the output pin's allocator.
// TransformInPlaceFilter changes samples where they are: the output has the
// input's type, the upstream allocator is handed on downstream when
// downstream takes it, and the same sample travels on (copied only when the
// two connections could not share an allocator or the upstream buffers are
// read-only).
//
// Both propagate end of stream, new segments and flushing downstream.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Event.h"

namespace win {

class TransformBase;

// The input pin of a transform; it hands everything to its filter.
// Thread contract: as BaseInputPin.
class TransformInputPin : public BaseInputPin {
public:
    TransformInputPin(TransformBase& filter, std::u16string name);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // The base behaviour, for the filter.
    HRESULT CheckReceive(IMediaSample* pSample) { return BaseInputPin::Receive(pSample); }
    HRESULT CheckEndOfStream() { return BaseInputPin::EndOfStream(); }
    HRESULT OwnAllocator(IMemAllocator** ppAllocator) { return BaseInputPin::GetAllocator(ppAllocator); }

private:
    TransformBase& transform_;
};

// The output pin of a transform; it connects only once the input has.
// Thread contract: as BaseOutputPin.
class TransformOutputPin : public BaseOutputPin {
public:
    TransformOutputPin(TransformBase& filter, std::u16string name);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetMediaType(int position, AmMediaType& mt) override;

    // The base behaviour, for the filter.
    HRESULT StandardDecideAllocator(IMemInputPin* pPin, ComPtr<IMemAllocator>& allocator) {
        return BaseOutputPin::DecideAllocator(pPin, allocator);
    }

protected:
    void* FindInterface(REFIID riid) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT DecideAllocator(IMemInputPin* pPin, ComPtr<IMemAllocator>& allocator) override;

private:
    TransformBase& transform_;
};

// What both kinds of transform share: the pins, the streaming lock, the
// state changes and the propagation of end of stream and flushing.
// Thread contract: as BaseFilter; Receive, EndOfStream and the flushes come
// from the upstream streaming thread (flushes also from the graph's thread)
// and hold the streaming lock, never the filter lock, while they call
// downstream.
class TransformBase : public BaseFilter {
public:
    HRESULT Stop() override;
    HRESULT Pause() override;

    TransformInputPin& InputPin() const { return *input_; }
    TransformOutputPin& OutputPin() const { return *output_; }

    // ---- What a derived filter decides --------------------------------
    // S_OK when the input accepts the type.
    virtual HRESULT CheckInputType(const AM_MEDIA_TYPE& mtIn) = 0;
    // Stopped -> Paused, before the first sample; a failure refuses the pause.
    virtual HRESULT StartStreaming() { return S_OK; }
    // On Stop, after the last sample has left.
    virtual void StopStreaming() {}
    // At end of stream, with the streaming lock held, before the end goes
    // downstream: a filter that holds data back (an encoder's delay, a
    // partly filled block) delivers it here.
    virtual HRESULT DeliverHeldBack() { return S_OK; }
    // An interface the output pin answers besides its own (a compressor's
    // IAMStreamConfig), counted on the pin; null for none.
    virtual void* FindOutputPinInterface(REFIID) { return nullptr; }

    // ---- What the pins ask (each kind of transform answers) ----------------
    virtual HRESULT CheckInputPinType(const AM_MEDIA_TYPE& mtIn) { return CheckInputType(mtIn); }
    virtual HRESULT CheckOutputType(const AM_MEDIA_TYPE& mtOut) = 0;
    virtual HRESULT GetOutputType(int position, AmMediaType& mt) = 0;
    virtual HRESULT DecideOutputBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) = 0;
    virtual HRESULT DecideOutputAllocator(IMemInputPin* pPin, ComPtr<IMemAllocator>& allocator) {
        return output_->StandardDecideAllocator(pPin, allocator);
    }
    virtual HRESULT GetInputAllocator(IMemAllocator** ppAllocator) {
        return input_->OwnAllocator(ppAllocator);
    }
    virtual HRESULT Receive(IMediaSample* pSample) = 0;
    // Passes end of stream on; an encoder that holds data overrides it to
    // deliver the rest first.
    virtual HRESULT EndOfStream();
    HRESULT BeginFlush();
    HRESULT EndFlush();
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

protected:
    explicit TransformBase(const CLSID& clsid);

    // Held by Receive and EndOfStream; Stop waits on it (lock order: filter
    // lock, then this).
    StreamingLock streamLock_;
    // The output delivers the input's own samples (in-place, no copy).
    std::atomic<bool> sharedAllocator_{false};

private:
    TransformInputPin* input_;
    TransformOutputPin* output_;
};

// A converting transform. A derived filter says which input types it takes,
// which output types it makes of the input's, how big the output buffers
// are, and transforms one sample into another.
// Thread contract: as TransformBase; Transform runs on the upstream
// streaming thread with the streaming lock held.
class TransformFilter : public TransformBase {
public:
    HRESULT CheckOutputType(const AM_MEDIA_TYPE& mtOut) override;
    HRESULT GetOutputType(int position, AmMediaType& mt) override { return GetMediaType(position, mt); }
    HRESULT DecideOutputBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override {
        return DecideBufferSize(pAlloc, pProps);
    }
    HRESULT Receive(IMediaSample* pSample) override;

protected:
    explicit TransformFilter(const CLSID& clsid) : TransformBase(clsid) {}

    // S_OK when the input type can become the output type.
    virtual HRESULT CheckTransform(const AM_MEDIA_TYPE& mtIn, const AM_MEDIA_TYPE& mtOut) = 0;
    // The output types offered for the connected input type (as BasePin::GetMediaType).
    virtual HRESULT GetMediaType(int position, AmMediaType& mt) = 0;
    // Sets the output pool on the allocator (IMemAllocator::SetProperties).
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) = 0;
    // Fills `out` from `in` (its properties are copied already; set its
    // actual data length). S_OK delivers it, S_FALSE drops it.
    virtual HRESULT Transform(IMediaSample* in, IMediaSample* out) = 0;
};

// An in-place transform. A derived filter says which types it takes and
// changes each sample where it is.
// Thread contract: as TransformFilter.
class TransformInPlaceFilter : public TransformBase {
public:
    HRESULT CheckInputPinType(const AM_MEDIA_TYPE& mtIn) override;
    HRESULT CheckOutputType(const AM_MEDIA_TYPE& mtOut) override;
    HRESULT GetOutputType(int position, AmMediaType& mt) override;
    HRESULT DecideOutputBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT DecideOutputAllocator(IMemInputPin* pPin, ComPtr<IMemAllocator>& allocator) override;
    HRESULT GetInputAllocator(IMemAllocator** ppAllocator) override;
    HRESULT Receive(IMediaSample* pSample) override;

protected:
    explicit TransformInPlaceFilter(const CLSID& clsid) : TransformBase(clsid) {}

    // Changes the sample in place. S_OK delivers it, S_FALSE drops it.
    virtual HRESULT Transform(IMediaSample* pSample) = 0;
};

}  // namespace win
