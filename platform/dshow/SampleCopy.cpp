/*
 * Moves a sample's bytes and properties onto another sample, and sizes the pool such copies come
 * from. The two copy functions are independent of each other and keep no state. Pool sizing starts
 * from a media type, whose sample size is checked against its format, or from a plain byte count;
 * the first form ends in the second, which merges all the wishes and commits them to the pool.
 */
#include "platform/dshow/SampleCopy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/dshow/Errors.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/Uuids.h"

namespace win {

void CopySampleData(IMediaSample* from, IMediaSample* to) {
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    from->GetPointer(&src);
    to->GetPointer(&dst);
    // A 5000-byte sample going into a 4096-byte buffer is cut to 4096, and a negative length
    // counts as 0.
    const LONG length = std::clamp<LONG>(from->GetActualDataLength(), 0, to->GetSize());
    if (length > 0 && src != nullptr && dst != nullptr)
        std::memcpy(dst, src, static_cast<std::size_t>(length));
    to->SetActualDataLength(length);
}

void CopySampleProperties(IMediaSample* from, IMediaSample* to, SampleCopyOptions options) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    // With times turned off, the failure code stands in for the query, so the chain below falls to
    // its last branch and clears the target's times.
    const HRESULT timed = options.times ? from->GetTime(&start, &end) : VFW_E_SAMPLE_TIME_NOT_SET;
    // Codes are compared exactly because VFW_S_NO_STOP_TIME is also a success: only the start is
    // valid then.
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
    // These queries answer no with S_FALSE, which SUCCEEDED would take for yes.
    to->SetSyncPoint(from->IsSyncPoint() == S_OK);
    to->SetDiscontinuity(from->IsDiscontinuity() == S_OK);
    to->SetPreroll(from->IsPreroll() == S_OK);
    if (!options.mediaType) return;
    AM_MEDIA_TYPE* changed = nullptr;
    // GetMediaType allocates the type it returns, so it is deleted here once set on the target.
    if (from->GetMediaType(&changed) == S_OK && changed != nullptr) {
        to->SetMediaType(changed);
        DeleteMediaType(changed);
    }
}

namespace {

// The bytes a frame of an uncompressed video type takes (RGB rows padded to
// four bytes, the YUV layouts by their bit count); 0 when the type implies
// no size (compressed video, audio, anything else).
LONGLONG ImpliedFrameBytes(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Video || mt.pbFormat == nullptr) return 0;
    const BITMAPINFOHEADER* bih = nullptr;
    // The block's length is checked before the cast, so the header read below lies wholly inside
    // it.
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        bih = &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        bih = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    if (bih == nullptr || bih->biWidth <= 0 || bih->biHeight == 0 || bih->biBitCount == 0) return 0;
    const LONGLONG width = bih->biWidth;
    // A negative height marks a top-down image; widening before negating keeps the lowest LONG
    // from overflowing.
    const LONGLONG height = bih->biHeight < 0 ? -LONGLONG{bih->biHeight} : bih->biHeight;
    // Rows round up to whole 32-bit units: 10 pixels at 24 bits are 240 bits, giving 32 bytes
    // rather than 30.
    if (bih->biCompression == BI_RGB || bih->biCompression == BI_BITFIELDS)
        return (width * bih->biBitCount + 31) / 32 * 4 * height;
    static constexpr DWORD kYuvCodes[] = {FourCCGuid("YUY2").Data1, FourCCGuid("UYVY").Data1,
                                          FourCCGuid("YVYU").Data1, FourCCGuid("I420").Data1,
                                          FourCCGuid("IYUV").Data1, FourCCGuid("YV12").Data1,
                                          FourCCGuid("NV12").Data1};
    for (const DWORD code : kYuvCodes)
        if (bih->biCompression == code) return (width * bih->biBitCount * height + 7) / 8;
    return 0;
}

}  // namespace

HRESULT SizeCopyPool(IMemAllocator* upstream, IMemAllocator* pool, const ALLOCATOR_PROPERTIES& request,
                     const AM_MEDIA_TYPE& type, LONG minimumBuffers) {
    // The type's sample size is outside input (a stored graph carries it):
    // an uncompressed frame's size bounds it, with room for any padding.
    const LONGLONG implied = ImpliedFrameBytes(type);
    // A 640x480 YUY2 frame at 16 bits implies 614400 bytes, so sizes above 1232896 are refused. An
    // implied size of 0 skips the check.
    if (implied > 0 && LONGLONG{type.lSampleSize} > implied * 2 + 4096) return VFW_E_INVALIDMEDIATYPE;
    // Capped at the largest LONG, so a huge unsigned size does not turn negative.
    return SizeCopyPool(upstream, pool, request, static_cast<LONG>(std::min<ULONG>(type.lSampleSize, 0x7FFFFFFF)),
                        minimumBuffers);
}

HRESULT SizeCopyPool(IMemAllocator* upstream, IMemAllocator* pool, const ALLOCATOR_PROPERTIES& request,
                     LONG sampleSize, LONG minimumBuffers) {
    // The request is only ever raised: with 4 upstream buffers of 1000 bytes, a minimum of 2 and a
    // sample size of 1500, at least 4 buffers of 1500 are asked for.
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
    // An allocator may succeed yet grant less than asked, so the granted count and size are
    // checked too.
    return actual.cbBuffer >= wanted.cbBuffer && actual.cBuffers >= wanted.cBuffers ? S_OK : E_FAIL;
}

}  // namespace win
