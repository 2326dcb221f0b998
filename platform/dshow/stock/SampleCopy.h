// Copying one sample into another, for the stock filters that hand on a
// copy of what they receive (the tees).
//
// Functions only: each works on samples its caller holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/dshow/Errors.h"
#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/MediaTypes.h"

namespace win::stock_detail {

// Copies the bytes of `from` into `to`, as far as `to` holds them; the
// target's data length becomes what was copied.
inline void CopySampleData(IMediaSample* from, IMediaSample* to) {
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    from->GetPointer(&src);
    to->GetPointer(&dst);
    const LONG length = std::clamp<LONG>(from->GetActualDataLength(), 0, to->GetSize());
    if (length > 0 && src != nullptr && dst != nullptr)
        std::memcpy(dst, src, static_cast<std::size_t>(length));
    to->SetActualDataLength(length);
}

// Copies the flags of a sample (sync point, discontinuity, preroll) and the
// media type it announces; its times and media times only when
// `withTimes`, else the target has none.
inline void CopySampleProperties(IMediaSample* from, IMediaSample* to, bool withTimes) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    const HRESULT timed = withTimes ? from->GetTime(&start, &end) : VFW_E_SAMPLE_TIME_NOT_SET;
    if (timed == S_OK)
        to->SetTime(&start, &end);
    else if (timed == VFW_S_NO_STOP_TIME)
        to->SetTime(&start, nullptr);
    else
        to->SetTime(nullptr, nullptr);
    LONGLONG mediaStart = 0;
    LONGLONG mediaEnd = 0;
    if (withTimes && from->GetMediaTime(&mediaStart, &mediaEnd) == S_OK)
        to->SetMediaTime(&mediaStart, &mediaEnd);
    else
        to->SetMediaTime(nullptr, nullptr);
    to->SetSyncPoint(from->IsSyncPoint() == S_OK);
    to->SetDiscontinuity(from->IsDiscontinuity() == S_OK);
    to->SetPreroll(from->IsPreroll() == S_OK);
    AM_MEDIA_TYPE* changed = nullptr;
    if (from->GetMediaType(&changed) == S_OK && changed != nullptr) {
        to->SetMediaType(changed);
        DeleteMediaType(changed);
    }
}

}  // namespace win::stock_detail
