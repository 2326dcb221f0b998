// Media samples and the allocator that pools them.
//
// An allocator owns a fixed pool of samples whose count, size, alignment and
// prefix two pins agree when they connect. GetBuffer hands out a free sample
// (blocking while none is free); the sample goes back to the pool on its last
// Release. Committing allocates the pool's memory once; in steady state no
// sample allocates anything.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/MediaTypes.h"

namespace win {

class MemAllocator;

// One buffer of an allocator's pool with its properties: times, media
// times, sync point, discontinuity, preroll, actual data length and an
// optional new media type.
// Thread contract: used by one thread at a time, the one holding it (the
// producer fills it, then hands it downstream); AddRef and Release are
// thread-safe. Made and destroyed only by its allocator.
class MediaSample final : public IMediaSample {
public:
    ~MediaSample() override;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetPointer(BYTE** ppBuffer) override;
    LONG GetSize() override { return size_; }
    HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT IsSyncPoint() override { return Flag(kSyncPoint); }
    HRESULT SetSyncPoint(BOOL bIsSyncPoint) override { return SetFlag(kSyncPoint, bIsSyncPoint); }
    HRESULT IsPreroll() override { return Flag(kPreroll); }
    HRESULT SetPreroll(BOOL bIsPreroll) override { return SetFlag(kPreroll, bIsPreroll); }
    LONG GetActualDataLength() override { return actual_; }
    HRESULT SetActualDataLength(LONG lLen) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    HRESULT IsDiscontinuity() override { return Flag(kDiscontinuity); }
    HRESULT SetDiscontinuity(BOOL bDiscontinuity) override { return SetFlag(kDiscontinuity, bDiscontinuity); }
    HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

private:
    friend class MemAllocator;

    enum : DWORD {
        kTimeValid = 1u << 0,
        kStopValid = 1u << 1,
        kMediaTimeValid = 1u << 2,
        kSyncPoint = 1u << 3,
        kPreroll = 1u << 4,
        kDiscontinuity = 1u << 5,
        kTypeChanged = 1u << 6,
    };

    MediaSample(MemAllocator* allocator, BYTE* buffer, LONG size)
        : allocator_(allocator), buffer_(buffer), size_(size) {}
    // Back to a fresh state when the allocator hands the sample out again.
    void Recycle();
    HRESULT Flag(DWORD flag) const { return (flags_ & flag) != 0 ? S_OK : S_FALSE; }
    HRESULT SetFlag(DWORD flag, BOOL on) {
        flags_ = on ? flags_ | flag : flags_ & ~flag;
        return S_OK;
    }

    MemAllocator* const allocator_;  // owns the sample; counted while the sample is out
    BYTE* const buffer_;             // in the allocator's pool memory
    const LONG size_;
    std::atomic<ULONG> refs_{0};
    LONG actual_ = 0;
    DWORD flags_ = 0;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME end_ = 0;
    LONGLONG mediaStart_ = 0;
    LONGLONG mediaEnd_ = 0;
    AM_MEDIA_TYPE* mediaType_ = nullptr;  // owned (CreateMediaType), set with kTypeChanged
};

// The engine's IMemAllocator: a fixed pool of MediaSamples in one block of
// memory. Each sample handed out holds a reference on the allocator, so the
// pool outlives every sample. Decommit fails GetBuffer (waiters included) with
// VFW_E_NOT_COMMITTED; the memory goes when the last outstanding sample is
// back.
// Thread contract: every method may be called from any thread; the pool is
// guarded by mutex_.
class MemAllocator : public ComObject<IMemAllocator> {
public:
    MemAllocator();

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                      DWORD dwFlags) override;
    HRESULT ReleaseBuffer(IMediaSample* pBuffer) override;

    // The samples handed out and not yet back.
    LONG Outstanding() const;

protected:
    ~MemAllocator() override;

private:
    struct FreeDeleter {
        void operator()(BYTE* p) const { std::free(p); }
    };

    HRESULT AllocateLocked();
    void FreeLocked();

    mutable std::mutex mutex_;
    std::condition_variable sampleFreed_;
    ALLOCATOR_PROPERTIES props_;  // guarded by mutex_, as the rest
    bool propsSet_ = false;
    bool committed_ = false;
    LONG outstanding_ = 0;
    std::unique_ptr<BYTE, FreeDeleter> memory_;
    std::vector<std::unique_ptr<MediaSample>> samples_;
    std::vector<MediaSample*> free_;  // capacity for the whole pool: pushing never allocates
};

// Asks the allocator for a pool of at least `buffers` buffers of at least
// `bytes` bytes (more when `wanted`, the input pin's requirements, says so;
// an alignment of at least 1), as an output pin's DecideBufferSize does.
// E_FAIL when the allocator gives smaller buffers.
HRESULT SetPoolAtLeast(IMemAllocator* allocator, const ALLOCATOR_PROPERTIES& wanted, LONG buffers, LONG bytes);

}  // namespace win
