/*
 * Implements the ownership rules of media type records and builds common video and audio types.
 * CopyMediaType and FreeMediaType do the basic work: one gives the target its own format block and
 * its own reference on pUnk, the other gives both up. The heap functions and the AmMediaType class
 * rest on these two, so a change to either reaches them all. CopyMediaType overwrites its target
 * without freeing it, so a target that already owns something must be freed first.
 */
#include "platform/dshow/MediaTypes.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/com/ComApi.h"
#include "platform/dshow/Errors.h"

namespace win {

void FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.pbFormat != nullptr) CoTaskMemFree(mt.pbFormat);
    // Clearing the fields makes a second call on the same record harmless.
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
    if (mt.pUnk != nullptr) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return;
    FreeMediaType(*pmt);
    // CreateMediaType constructs the record in task memory with placement new, so it is destroyed
    // explicitly and its memory returned with CoTaskMemFree, not delete. The contents go first,
    // while the record can still be read.
    pmt->~AM_MEDIA_TYPE();
    CoTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
    if (pmtTarget == nullptr || pmtSource == nullptr) return E_POINTER;
    // Going on with the same record would null its only pointer to the block and take a reference
    // too many.
    if (pmtTarget == pmtSource) return S_OK;
    *pmtTarget = *pmtSource;
    // The assignment above copied the source's pointer. It is cleared before anything can fail,
    // otherwise both records would free the same block.
    pmtTarget->cbFormat = 0;
    pmtTarget->pbFormat = nullptr;
    // The reference is taken before the allocation, so a target left by E_OUTOFMEMORY still has to
    // be freed.
    if (pmtTarget->pUnk != nullptr) pmtTarget->pUnk->AddRef();
    // A source with a size but no block, or a block but size 0, is copied as having no format.
    if (pmtSource->cbFormat == 0 || pmtSource->pbFormat == nullptr) return S_OK;
    void* block = CoTaskMemAlloc(pmtSource->cbFormat);
    if (block == nullptr) return E_OUTOFMEMORY;
    std::memcpy(block, pmtSource->pbFormat, pmtSource->cbFormat);
    pmtTarget->pbFormat = static_cast<BYTE*>(block);
    pmtTarget->cbFormat = pmtSource->cbFormat;
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
    if (pSrc == nullptr) return nullptr;
    void* memory = CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE));
    if (memory == nullptr) return nullptr;
    auto* pmt = new (memory) AM_MEDIA_TYPE();
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        // The failed copy may already hold a reference on pUnk; DeleteMediaType releases it along
        // with the record.
        DeleteMediaType(pmt);
        return nullptr;
    }
    return pmt;
}

// The sample size, the two flags and pUnk take no part in the comparison.
bool IsEqualMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype) return false;
    if (a.cbFormat != b.cbFormat) return false;
    // Equal pointers, including two nulls, pass without comparing bytes. One null and one real
    // block of the same stated size are unequal.
    return a.cbFormat == 0 || a.pbFormat == b.pbFormat ||
           (a.pbFormat != nullptr && b.pbFormat != nullptr &&
            std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

bool IsPartiallySpecified(const AM_MEDIA_TYPE& mt) {
    // An open subtype alone does not count: video with FORMAT_VideoInfo and subtype GUID_NULL is
    // still fully specified here.
    return mt.majortype == GUID_NULL || mt.formattype == GUID_NULL;
}

bool MatchesPartial(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE& partial) {
    if (partial.majortype != GUID_NULL && partial.majortype != mt.majortype) return false;
    if (partial.subtype != GUID_NULL && partial.subtype != mt.subtype) return false;
    // With the format type open, any block in `partial` is ignored.
    if (partial.formattype == GUID_NULL) return true;
    if (partial.formattype != mt.formattype || partial.cbFormat != mt.cbFormat) return false;
    return mt.cbFormat == 0 || (mt.pbFormat != nullptr && partial.pbFormat != nullptr &&
                                std::memcmp(mt.pbFormat, partial.pbFormat, mt.cbFormat) == 0);
}

// ---- AmMediaType -----------------------------------------------------------

AmMediaType::AmMediaType(const AM_MEDIA_TYPE& other) {
    // The base members start out empty, as CopyMediaType needs. A constructor returns no error, so
    // after a failed allocation the object simply has no block.
    CopyMediaType(this, &other);
}

AmMediaType::AmMediaType(const AmMediaType& other) : AM_MEDIA_TYPE() {
    CopyMediaType(this, &other);
}

// Copies the record bit by bit, then clears the source's pointers so that one object frees the
// block and releases pUnk. The source keeps its GUIDs and flags.
AmMediaType::AmMediaType(AmMediaType&& other) noexcept : AM_MEDIA_TYPE(other) {
    other.pUnk = nullptr;
    other.pbFormat = nullptr;
    other.cbFormat = 0;
}

AmMediaType& AmMediaType::operator=(const AM_MEDIA_TYPE& other) {
    if (&other != this) {
        // The copy is complete before the move frees the old content, so `other` may refer to data
        // this object owns.
        AmMediaType copy(other);
        *this = std::move(copy);
    }
    return *this;
}

AmMediaType& AmMediaType::operator=(const AmMediaType& other) {
    // The cast selects the overload above; without it this operator would call itself without end.
    return *this = static_cast<const AM_MEDIA_TYPE&>(other);
}

AmMediaType& AmMediaType::operator=(AmMediaType&& other) noexcept {
    if (&other != this) {
        // The old block and reference are given up before the pointers to them are overwritten.
        // The check above keeps a self-move from freeing its own content.
        FreeMediaType(*this);
        static_cast<AM_MEDIA_TYPE&>(*this) = other;
        other.pUnk = nullptr;
        other.pbFormat = nullptr;
        other.cbFormat = 0;
    }
    return *this;
}

AmMediaType::~AmMediaType() {
    FreeMediaType(*this);
}

// Allocates and fills the new block before freeing the old one, so a failure keeps the old format
// and `data` may point into it. Size 0 just removes the block.
bool AmMediaType::SetFormat(const void* data, ULONG size) {
    BYTE* block = nullptr;
    if (size != 0) {
        block = static_cast<BYTE*>(CoTaskMemAlloc(size));
        if (block == nullptr) return false;
        if (data != nullptr)
            std::memcpy(block, data, size);
        else
            std::memset(block, 0, size);
    }
    if (pbFormat != nullptr) CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = size;
    return true;
}

void AmMediaType::Clear() {
    // Has to come before the reset, which would otherwise lose the pointers and leak what they
    // own.
    FreeMediaType(*this);
    static_cast<AM_MEDIA_TYPE&>(*this) = AM_MEDIA_TYPE();
}

AmMediaType MakeVideoInfoType(const GUID& subtype, LONG width, LONG height, WORD bitCount,
                              REFERENCE_TIME avgTimePerFrame) {
    VIDEOINFOHEADER vih;
    vih.AvgTimePerFrame = avgTimePerFrame;
    BITMAPINFOHEADER& bih = vih.bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = bitCount;
    const bool rgb = subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32 ||
                     subtype == MEDIASUBTYPE_RGB555 || subtype == MEDIASUBTYPE_RGB8 ||
                     subtype == MEDIASUBTYPE_ARGB32;
    // For a subtype made from a FOURCC, Data1 is that code, so YUY2 yields 'YUY2' as its
    // compression.
    bih.biCompression = rgb ? BI_RGB : (subtype == MEDIASUBTYPE_RGB565 ? BI_BITFIELDS : subtype.Data1);
    // Rows of RGB are padded to 4 bytes; the packed YUV layouts come out whole.
    const uint64_t absHeight = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    // Widened to 64 bits before multiplying. A 3-pixel row at 24 bits is 72 bits, padded to 12
    // bytes.
    const uint64_t stride = rgb || bih.biCompression == BI_BITFIELDS
                                ? ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4
                                : static_cast<uint64_t>(width) * bitCount / 8;
    const uint64_t image = stride * absHeight;
    bih.biSizeImage = image > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(image);
    // A time of 0 or less leaves the bit rate at 0 and avoids dividing by zero. At 400000 units a
    // frame, 640x480 in 32 bits gives 1228800 * 8 * 25 = 245760000 bits per second.
    if (avgTimePerFrame > 0) {
        const uint64_t bits =
            image * 8 * static_cast<uint64_t>(UNITS) / static_cast<uint64_t>(avgTimePerFrame);
        vih.dwBitRate = bits > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(bits);
    }

    AmMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    mt.formattype = FORMAT_VideoInfo;
    mt.bFixedSizeSamples = TRUE;
    mt.bTemporalCompression = FALSE;
    mt.lSampleSize = bih.biSizeImage;
    mt.SetFormat(&vih, sizeof vih);
    return mt;
}

AmMediaType MakePcmAudioType(WORD channels, DWORD samplesPerSec, WORD bitsPerSample) {
    WAVEFORMATEX wfx;
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = samplesPerSec;
    wfx.wBitsPerSample = bitsPerSample;
    // Set before the byte rate, which is derived from it: stereo 16-bit gives 4 bytes, and at
    // 44100 Hz 176400 bytes per second.
    wfx.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
    wfx.nAvgBytesPerSec = samplesPerSec * wfx.nBlockAlign;
    wfx.cbSize = 0;

    AmMediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = wfx.nBlockAlign;
    mt.SetFormat(&wfx, sizeof wfx);
    return mt;
}

HRESULT OfferOneMediaType(int position, AmMediaType& mt, const AM_MEDIA_TYPE* type) {
    if (position < 0) return E_INVALIDARG;
    // This is a success code, so a caller that loops over positions must compare with S_OK;
    // testing FAILED would not end the loop. mt is left unchanged.
    if (position > 0 || type == nullptr) return VFW_S_NO_MORE_ITEMS;
    mt = *type;
    return S_OK;
}

}  // namespace win
