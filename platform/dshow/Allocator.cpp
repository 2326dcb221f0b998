/*
 * Lends fixed buffers to the streaming threads and takes them back when their last user lets go.
 * SetProperties settles the layout, Commit carves one block into samples, GetBuffer lends them
 * out, and a sample's final Release sends it home through ReleaseBuffer. The pool's lists and
 * counters change under the allocator's mutex, while a sample's own fields are touched without it
 * by whoever holds the sample. After Decommit the memory goes at once if no sample is out,
 * otherwise with the ReleaseBuffer that brings back the last one.
 */
#include "platform/dshow/Allocator.h"

#include <algorithm>
#include <limits>
#include <new>

#include "platform/dshow/Errors.h"

namespace win {

// ---- MediaSample -----------------------------------------------------------

MediaSample::~MediaSample() {
    if (mediaType_ != nullptr) DeleteMediaType(mediaType_);
}

HRESULT MediaSample::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
        *ppvObject = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG MediaSample::AddRef() {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG MediaSample::Release() {
    // The release half publishes what this holder wrote; the acquire half lets the last holder see
    // it all before the sample is reused.
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // Back to the pool; the pool may free the sample, so touch nothing after.
        MemAllocator* allocator = allocator_;
        // The buffer goes back before the pool reference is dropped: that reference may be the
        // last one, and the allocator's mutex must still exist for ReleaseBuffer.
        allocator->ReleaseBuffer(this);
        allocator->Release();  // the reference GetBuffer took for this sample
    }
    return left;
}

HRESULT MediaSample::GetPointer(BYTE** ppBuffer) {
    if (ppBuffer == nullptr) return E_POINTER;
    *ppBuffer = buffer_;
    return S_OK;
}

HRESULT MediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
    if ((flags_ & kTimeValid) == 0) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = start_;
    if ((flags_ & kStopValid) == 0) {
        // One unit on, as the platform answers; the last time there is stays put.
        *pTimeEnd = start_ == std::numeric_limits<REFERENCE_TIME>::max() ? start_ : start_ + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = end_;
    return S_OK;
}

HRESULT MediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    // No start means no times at all, so the stop goes too.
    if (pTimeStart == nullptr) {
        flags_ &= ~(kTimeValid | kStopValid);
        return S_OK;
    }
    start_ = *pTimeStart;
    flags_ |= kTimeValid;
    // The sample may still carry a stop from an earlier call, so the flag is cleared and GetTime
    // makes one up.
    if (pTimeEnd == nullptr) {
        flags_ &= ~kStopValid;
    } else {
        end_ = *pTimeEnd;
        flags_ |= kStopValid;
    }
    return S_OK;
}

HRESULT MediaSample::SetActualDataLength(LONG lLen) {
    // Zero and the full buffer size are both valid lengths.
    if (lLen < 0 || lLen > size_) return VFW_E_BUFFER_OVERFLOW;
    actual_ = lLen;
    return S_OK;
}

HRESULT MediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (ppMediaType == nullptr) return E_POINTER;
    *ppMediaType = nullptr;
    // S_FALSE means the type has not changed since the previous sample; the caller gets a copy of
    // its own only when it has.
    if ((flags_ & kTypeChanged) == 0 || mediaType_ == nullptr) return S_FALSE;
    *ppMediaType = CreateMediaType(mediaType_);
    return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    // The old type goes first, so if the copy fails the sample announces no type rather than a
    // stale one.
    if (mediaType_ != nullptr) {
        DeleteMediaType(mediaType_);
        mediaType_ = nullptr;
    }
    flags_ &= ~kTypeChanged;
    if (pMediaType == nullptr) return S_OK;
    mediaType_ = CreateMediaType(pMediaType);
    if (mediaType_ == nullptr) return E_OUTOFMEMORY;
    flags_ |= kTypeChanged;
    return S_OK;
}

HRESULT MediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
    if ((flags_ & kMediaTimeValid) == 0) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = mediaStart_;
    *pTimeEnd = mediaEnd_;
    return S_OK;
}

HRESULT MediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr) {
        flags_ &= ~kMediaTimeValid;
        return S_OK;
    }
    // Media times are kept only as a pair, unlike the times of SetTime; a missing end leaves the
    // earlier pair as it was.
    if (pTimeEnd == nullptr) return E_POINTER;
    mediaStart_ = *pTimeStart;
    mediaEnd_ = *pTimeEnd;
    flags_ |= kMediaTimeValid;
    return S_OK;
}

void MediaSample::Recycle() {
    flags_ = 0;
    // The length starts at the whole buffer, so a producer that writes less must call
    // SetActualDataLength.
    actual_ = size_;
    if (mediaType_ != nullptr) {
        DeleteMediaType(mediaType_);
        mediaType_ = nullptr;
    }
}

// ---- MemAllocator ----------------------------------------------------------

MemAllocator::MemAllocator() {
    RegisterDShowErrorNames();
}

MemAllocator::~MemAllocator() {
    // No sample can be out here, since each one lent holds a reference on the allocator.
    std::lock_guard lock(mutex_);
    FreeLocked();
}

HRESULT MemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    if (pRequest == nullptr || pActual == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (committed_) return VFW_E_ALREADY_COMMITTED;
    // After a Decommit samples may still be in use, and FreeLocked would destroy them under their
    // holders.
    if (outstanding_ > 0) return VFW_E_BUFFERS_OUTSTANDING;
    const LONG align = pRequest->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0 and passes, 24 & 23 is
    // 16 and is refused.
    if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
    FreeLocked();  // a new layout takes new memory at the next Commit
    props_ = *pRequest;
    propsSet_ = true;
    *pActual = props_;
    return S_OK;
}

HRESULT MemAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (pProps == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *pProps = props_;
    return S_OK;
}

HRESULT MemAllocator::Commit() {
    std::lock_guard lock(mutex_);
    if (committed_) return S_OK;
    // SetProperties accepts zero counts and sizes; they are refused only here.
    if (!propsSet_ || props_.cBuffers <= 0 || props_.cbBuffer <= 0) return VFW_E_SIZENOTSET;
    // The block is still there when the pool is committed again before all its samples came back;
    // it is then simply used on.
    if (!memory_) {
        HRESULT hr = AllocateLocked();
        if (FAILED(hr)) return hr;
    }
    committed_ = true;
    return S_OK;
}

HRESULT MemAllocator::Decommit() {
    {
        std::lock_guard lock(mutex_);
        if (!committed_) return S_OK;
        committed_ = false;
        if (outstanding_ == 0) FreeLocked();
    }
    sampleFreed_.notify_all();  // waiters in GetBuffer fail now
    return S_OK;
}

HRESULT MemAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD dwFlags) {
    if (ppBuffer == nullptr) return E_POINTER;
    *ppBuffer = nullptr;
    MediaSample* sample = nullptr;
    {
        std::unique_lock lock(mutex_);
        // Each wake checks both conditions again, because it may come from Decommit, or another
        // thread may have taken the sample first.
        for (;;) {
            if (!committed_) return VFW_E_NOT_COMMITTED;
            if (!free_.empty()) break;
            if ((dwFlags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
            sampleFreed_.wait(lock);
        }
        sample = free_.back();
        free_.pop_back();
        ++outstanding_;
    }
    AddRef();  // released by the sample's last Release
    // This needs no lock: once off the free list, the sample belongs to this call alone.
    sample->Recycle();
    sample->refs_.store(1, std::memory_order_relaxed);
    *ppBuffer = sample;
    return S_OK;
}

HRESULT MemAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    if (pBuffer == nullptr) return E_POINTER;
    auto* sample = static_cast<MediaSample*>(pBuffer);
    {
        std::lock_guard lock(mutex_);
        free_.push_back(sample);
        --outstanding_;
        if (!committed_ && outstanding_ == 0) FreeLocked();
    }
    sampleFreed_.notify_one();
    return S_OK;
}

LONG MemAllocator::Outstanding() const {
    std::lock_guard lock(mutex_);
    return outstanding_;
}

namespace {
constexpr size_t kBufferTailPadding = 64;  // FFmpeg's input padding
}  // namespace

HRESULT MemAllocator::AllocateLocked() {
    // Each buffer starts on the requested alignment (at least 16 bytes, for
    // vector code) with its prefix before it.
    const size_t align = static_cast<size_t>(props_.cbAlign) < 16 ? 16 : static_cast<size_t>(props_.cbAlign);
    // With 16-byte alignment, a prefix of 4 becomes 16 and a buffer of 1000 becomes 1008, so a
    // slot is 1024 bytes and its data starts at offset 16. Every part being a multiple of the
    // alignment also makes the total one, as aligned_alloc wants.
    auto roundUp = [&](size_t n) { return (n + align - 1) / align * align; };
    const size_t prefix = roundUp(static_cast<size_t>(props_.cbPrefix));
    const size_t slot = prefix + roundUp(static_cast<size_t>(props_.cbBuffer));
    const size_t count = static_cast<size_t>(props_.cBuffers);
    // Vector code in the codec libraries reads a little past the end of a
    // picture; a tail after the last buffer keeps such reads in the block.
    const size_t tail = roundUp(kBufferTailPadding);
    // Dividing instead of multiplying keeps the check itself from overflowing.
    if (slot != 0 && count > (SIZE_MAX - tail) / slot) return E_OUTOFMEMORY;
    BYTE* block = static_cast<BYTE*>(std::aligned_alloc(align, slot * count + tail));
    if (block == nullptr) return E_OUTOFMEMORY;
    memory_.reset(block);
    try {
        // With the room reserved, emplace_back cannot throw and lose the sample just made.
        samples_.reserve(count);
        free_.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            samples_.emplace_back(new MediaSample(this, block + i * slot + prefix, props_.cbBuffer));
            free_.push_back(samples_.back().get());
        }
    } catch (const std::bad_alloc&) {
        FreeLocked();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The caller holds mutex_ and no sample is out. free_ only points at samples that samples_ owns.
void MemAllocator::FreeLocked() {
    free_.clear();
    samples_.clear();
    memory_.reset();
}

HRESULT SetPoolAtLeast(IMemAllocator* allocator, const ALLOCATOR_PROPERTIES& wanted, LONG buffers, LONG bytes) {
    if (allocator == nullptr) return E_POINTER;
    if (bytes <= 0) return E_FAIL;
    // The larger demand wins for each value: if the input pin wants 1 buffer of 4096 bytes and the
    // caller 4 of 1000, the request is 4 of 4096.
    ALLOCATOR_PROPERTIES request = wanted;
    request.cBuffers = std::max(request.cBuffers, buffers);
    request.cbBuffer = std::max(request.cbBuffer, bytes);
    request.cbAlign = std::max<LONG>(request.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = allocator->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than was asked; only the buffer size is
    // checked, not the count.
    return actual.cbBuffer < bytes ? E_FAIL : S_OK;
}

}  // namespace win
