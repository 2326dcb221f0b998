#include "platform/dshow/SampleCopy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/dshow/Errors.h"
#include "platform/dshow/MediaTypes.h"

namespace win {

void CopySampleData(IMediaSample* from, IMediaSample* to) {
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    from->GetPointer(&src);
    to->GetPointer(&dst);
    const LONG length = std::clamp<LONG>(from->GetActualDataLength(), 0, to->GetSize());
    if (length > 0 && src != nullptr && dst != nullptr)
        std::memcpy(dst, src, static_cast<std::size_t>(length));
    to->SetActualDataLength(length);
}

void CopySampleProperties(IMediaSample* from, IMediaSample* to, SampleCopyOptions options) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    const HRESULT timed = options.times ? from->GetTime(&start, &end) : VFW_E_SAMPLE_TIME_NOT_SET;
    if (timed == S_OK)
        to->SetTime(&start, &end);
    else if (timed == VFW_S_NO_STOP_TIME)
        to->SetTime(&start, nullptr);
    else
        to->SetTime(nullptr, nullptr);
    LONGLONG mediaStart = 0;
    LONGLONG mediaEnd = 0;
    if (options.times && from->GetMediaTime(&mediaStart, &mediaEnd) == S_OK)
        to->SetMediaTime(&mediaStart, &mediaEnd);
    else
        to->SetMediaTime(nullptr, nullptr);
    to->SetSyncPoint(from->IsSyncPoint() == S_OK);
    to->SetDiscontinuity(from->IsDiscontinuity() == S_OK);
    to->SetPreroll(from->IsPreroll() == S_OK);
    if (!options.mediaType) return;
    AM_MEDIA_TYPE* changed = nullptr;
    if (from->GetMediaType(&changed) == S_OK && changed != nullptr) {
        to->SetMediaType(changed);
        DeleteMediaType(changed);
    }
}

HRESULT SizeCopyPool(IMemAllocator* upstream, IMemAllocator* pool, const ALLOCATOR_PROPERTIES& request,
                     LONG sampleSize, LONG minimumBuffers) {
    ALLOCATOR_PROPERTIES wanted = request;
    if (upstream != nullptr) {
        ALLOCATOR_PROPERTIES props;
        if (SUCCEEDED(upstream->GetProperties(&props))) {
            wanted.cBuffers = std::max(wanted.cBuffers, props.cBuffers);
            wanted.cbBuffer = std::max(wanted.cbBuffer, props.cbBuffer);
            wanted.cbAlign = std::max(wanted.cbAlign, props.cbAlign);
        }
    }
    wanted.cBuffers = std::max<LONG>(wanted.cBuffers, std::max<LONG>(minimumBuffers, 1));
    wanted.cbBuffer = std::max(wanted.cbBuffer, sampleSize);
    if (wanted.cbBuffer <= 0) return VFW_E_SIZENOTSET;
    if (wanted.cbAlign <= 0) wanted.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = pool->SetProperties(&wanted, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= wanted.cbBuffer && actual.cBuffers >= wanted.cBuffers ? S_OK : E_FAIL;
}

}  // namespace win
