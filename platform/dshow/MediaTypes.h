// Media types: the AM_MEDIA_TYPE record, the format blocks it carries, and
// the functions that copy and free them.
//
// A format block (pbFormat) lives in COM task memory and belongs to the record
// that points at it; pUnk, when set, holds a reference. Records that cross an
// interface are deep-copied: the receiver frees its copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/WinRecords.h"
#include "platform/win32/WinTypes.h"

namespace win {

// Stream and clock times, in 100 ns units.
using REFERENCE_TIME = int64_t;
using REFTIME = double;  // seconds, as the automation interfaces give them
inline constexpr REFERENCE_TIME UNITS = 10'000'000;
inline constexpr REFERENCE_TIME MILLISECONDS = UNITS / 1000;

using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using DWORDLONG = uint64_t;

// ---- Format blocks ---------------------------------------------------------

inline constexpr WORD WAVE_FORMAT_PCM = 0x0001;
inline constexpr WORD WAVE_FORMAT_ADPCM = 0x0002;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr WORD WAVE_FORMAT_ALAW = 0x0006;
inline constexpr WORD WAVE_FORMAT_MULAW = 0x0007;
inline constexpr WORD WAVE_FORMAT_DVI_ADPCM = 0x0011;
inline constexpr WORD WAVE_FORMAT_IMA_ADPCM = WAVE_FORMAT_DVI_ADPCM;
inline constexpr WORD WAVE_FORMAT_GSM610 = 0x0031;
inline constexpr WORD WAVE_FORMAT_MPEG = 0x0050;
inline constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;
inline constexpr WORD WAVE_FORMAT_DOLBY_AC3_SPDIF = 0x0092;
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag = 0;
    WORD nChannels = 0;
    DWORD nSamplesPerSec = 0;
    DWORD nAvgBytesPerSec = 0;
    WORD nBlockAlign = 0;
    WORD wBitsPerSample = 0;
    WORD cbSize = 0;  // bytes of extra format data after the record
};

struct MPEG1WAVEFORMAT {
    WAVEFORMATEX wfx;
    WORD fwHeadLayer = 0;
    DWORD dwHeadBitrate = 0;
    WORD fwHeadMode = 0;
    WORD fwHeadModeExt = 0;
    WORD wHeadEmphasis = 0;
    WORD fwHeadFlags = 0;
    DWORD dwPTSLow = 0;
    DWORD dwPTSHigh = 0;
};

// The format of MPEG layer-3 audio (WAVE_FORMAT_MPEGLAYER3); cbSize is
// MPEGLAYER3_WFX_EXTRA_BYTES.
struct MPEGLAYER3WAVEFORMAT {
    WAVEFORMATEX wfx;
    WORD wID = 0;
    DWORD fdwFlags = 0;
    WORD nBlockSize = 0;  // bytes of a frame without padding
    WORD nFramesPerBlock = 0;
    WORD nCodecDelay = 0;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(MPEG1WAVEFORMAT) == 40);
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30);

inline constexpr WORD MPEGLAYER3_WFX_EXTRA_BYTES = 12;
inline constexpr WORD MPEGLAYER3_ID_MPEG = 1;
inline constexpr DWORD MPEGLAYER3_FLAG_PADDING_ISO = 0;
inline constexpr DWORD MPEGLAYER3_FLAG_PADDING_ON = 1;
inline constexpr DWORD MPEGLAYER3_FLAG_PADDING_OFF = 2;

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate = 0;
    DWORD dwBitErrorRate = 0;
    REFERENCE_TIME AvgTimePerFrame = 0;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate = 0;
    DWORD dwBitErrorRate = 0;
    REFERENCE_TIME AvgTimePerFrame = 0;
    DWORD dwInterlaceFlags = 0;
    DWORD dwCopyProtectFlags = 0;
    DWORD dwPictAspectRatioX = 0;
    DWORD dwPictAspectRatioY = 0;
    union {
        DWORD dwControlFlags;
        DWORD dwReserved1 = 0;
    };
    DWORD dwReserved2 = 0;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);

// The sequence header runs on past the declared array: the block's length is
// offsetof(..., bSequenceHeader) + cbSequenceHeader.
struct MPEG1VIDEOINFO {
    VIDEOINFOHEADER hdr;
    DWORD dwStartTimeCode = 0;
    DWORD cbSequenceHeader = 0;
    BYTE bSequenceHeader[1] = {};
};
static_assert(offsetof(MPEG1VIDEOINFO, bSequenceHeader) == 96);

struct MPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    DWORD dwStartTimeCode = 0;
    DWORD cbSequenceHeader = 0;
    DWORD dwProfile = 0;
    DWORD dwLevel = 0;
    DWORD dwFlags = 0;
    DWORD dwSequenceHeader[1] = {};
};
static_assert(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132);
static_assert(sizeof(MPEG2VIDEOINFO) == 136);

struct DVINFO {
    DWORD dwDVAAuxSrc = 0;
    DWORD dwDVAAuxCtl = 0;
    DWORD dwDVAAuxSrc1 = 0;
    DWORD dwDVAAuxCtl1 = 0;
    DWORD dwDVVAuxSrc = 0;
    DWORD dwDVVAuxCtl = 0;
    DWORD dwDVReserved[2] = {};
};
static_assert(sizeof(DVINFO) == 32);

// ---- The media type record -------------------------------------------------

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples = FALSE;
    BOOL bTemporalCompression = FALSE;
    ULONG lSampleSize = 0;
    GUID formattype;
    IUnknown* pUnk = nullptr;  // counted reference, usually null
    ULONG cbFormat = 0;
    BYTE* pbFormat = nullptr;  // cbFormat bytes of COM task memory, owned
};
static_assert(offsetof(AM_MEDIA_TYPE, formattype) == 44);
static_assert(offsetof(AM_MEDIA_TYPE, cbFormat) == 72);
static_assert(sizeof(AM_MEDIA_TYPE) == 88);

// Frees the format block and releases pUnk; the record itself stays, with
// cbFormat 0 and both pointers null.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// FreeMediaType, then frees the record (COM task memory, as CreateMediaType
// and IEnumMediaTypes::Next allocate it). nullptr does nothing.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// Makes *pmtTarget a deep copy of *pmtSource: its own format block (nullptr
// when cbFormat is 0) and its own reference on pUnk. The target's old content
// is not freed. E_POINTER for a null argument, E_OUTOFMEMORY (target left with
// no block) when the block cannot be allocated.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
// A deep copy in a new record of COM task memory; nullptr when memory runs
// out or pSrc is null. The caller frees it with DeleteMediaType.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);

// True when the major types, subtypes and format types are equal and the
// format blocks are byte-for-byte equal.
bool IsEqualMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b);
// A type that leaves the major type or the format type open (GUID_NULL);
// connecting with one makes the pins choose among the types they offer.
bool IsPartiallySpecified(const AM_MEDIA_TYPE& mt);
// True when mt fits the partial type: each GUID of `partial` that is not
// GUID_NULL is equal, and when partial names a format type the format
// blocks are equal too.
bool MatchesPartial(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE& partial);

// An AM_MEDIA_TYPE value that owns its format block: copying deep-copies,
// destruction frees. The engine keeps connection types and offered types in
// it. Not thread-safe: one owner at a time.
class AmMediaType : public AM_MEDIA_TYPE {
public:
    AmMediaType() = default;
    explicit AmMediaType(const AM_MEDIA_TYPE& other);
    AmMediaType(const AmMediaType& other);
    AmMediaType(AmMediaType&& other) noexcept;
    AmMediaType& operator=(const AM_MEDIA_TYPE& other);
    AmMediaType& operator=(const AmMediaType& other);
    AmMediaType& operator=(AmMediaType&& other) noexcept;
    ~AmMediaType();

    // Replaces the format block by a copy of `size` bytes at `data` (which may
    // be null: the block is then zero-filled). False when memory runs out.
    bool SetFormat(const void* data, ULONG size);
    // Frees the block and clears every field.
    void Clear();

    // The block as a record, or nullptr when the block is shorter than one.
    template <class T>
    const T* FormatAs() const {
        return cbFormat >= sizeof(T) && pbFormat != nullptr ? reinterpret_cast<const T*>(pbFormat) : nullptr;
    }
    template <class T>
    T* FormatAs() {
        return cbFormat >= sizeof(T) && pbFormat != nullptr ? reinterpret_cast<T*>(pbFormat) : nullptr;
    }

    friend bool operator==(const AmMediaType& a, const AmMediaType& b) { return IsEqualMediaType(a, b); }
};

// A FORMAT_VideoInfo type of uncompressed or FOURCC video: bottom-up for RGB
// (positive height), fixed-size samples of the frame's size.
AmMediaType MakeVideoInfoType(const GUID& subtype, LONG width, LONG height, WORD bitCount,
                              REFERENCE_TIME avgTimePerFrame);
// A FORMAT_WaveFormatEx type of PCM audio.
AmMediaType MakePcmAudioType(WORD channels, DWORD samplesPerSec, WORD bitsPerSample);

// The answer of GetMediaType for a pin that offers one type: E_INVALIDARG
// for a negative position, a copy of `*type` at position 0, and
// VFW_S_NO_MORE_ITEMS past it or when `type` is null (nothing to offer yet).
HRESULT OfferOneMediaType(int position, AmMediaType& mt, const AM_MEDIA_TYPE* type);
inline HRESULT OfferOneMediaType(int position, AmMediaType& mt, const AM_MEDIA_TYPE& type) {
    return OfferOneMediaType(position, mt, &type);
}

}  // namespace win
