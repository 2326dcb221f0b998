// The tees' former home of the sample copy, kept so that code written
// against it still builds; new code includes platform/dshow/SampleCopy.h.
#pragma once

#include "platform/dshow/SampleCopy.h"

namespace win::stock_detail {

using win::CopySampleData;

inline void CopySampleProperties(IMediaSample* from, IMediaSample* to, bool withTimes) {
    win::CopySampleProperties(from, to, SampleCopyOptions{.times = withTimes, .mediaType = true});
}

}  // namespace win::stock_detail
