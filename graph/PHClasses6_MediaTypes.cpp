#include "graph/PHClasses6_MediaTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/com/BStr.h"
#include "platform/com/ComApi.h"
#include "platform/com/Guard.h"
#include "platform/dshow/MediaDet.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/WinString.h"

namespace pixhaul {

using win::AM_MEDIA_TYPE;
using win::AnsiString;
using win::BYTE;
using win::DWORD;
using win::FAILED;
using win::GUID;
using win::Integer;
using win::ULONG;
using win::WideString;
using win::WORD;

namespace {

[[noreturn]] void AssertionFailure(const char* text) {
    throw EAssertionFailed(text);
}

// ---- Name tables -----------------------------------------------------------------

struct GuidName {
    const GUID& id;
    std::string_view name;
};

const GuidName kMajorTypeNames[] = {
    {win::MEDIATYPE_AnalogAudio, "AnalogAudio"},
    {win::MEDIATYPE_AnalogVideo, "AnalogVideo"},
    {win::MEDIATYPE_Audio, "Audio"},
    {win::MEDIATYPE_AUXLine21Data, "AUXLine21Data"},
    {win::MEDIATYPE_File, "File"},
    {win::MEDIATYPE_Interleaved, "Interleaved"},
    {win::MEDIATYPE_LMRT, "LMRT"},
    {win::MEDIATYPE_Midi, "Midi"},
    {win::MEDIATYPE_MPEG2_PES, "MPEG2_PES"},
    {win::MEDIATYPE_ScriptCommand, "ScriptCommand"},
    {win::MEDIATYPE_Stream, "Stream"},
    {win::MEDIATYPE_Text, "Text"},
    {win::MEDIATYPE_Timecode, "Timecode"},
    {win::MEDIATYPE_URL_STREAM, "URL_STREAM"},
    {win::MEDIATYPE_Video, "Video"},
    {win::MEDIATYPE_VBI, "VBI"},
    {win::MEDIATYPE_MPEG2_PACK, "MPEG2_PACK"},
    {win::MEDIATYPE_MPEG2_SECTIONS, "MPEG2_SECTIONS"},
    {win::MEDIATYPE_CONTROL, "CONTROL"},
};
static_assert(std::size(kMajorTypeNames) == 19);

const GuidName kFormatTypeNames[] = {
    {win::FORMAT_None, "None"},
    {win::FORMAT_VideoInfo, "VideoInfo"},
    {win::FORMAT_VideoInfo2, "VideoInfo2"},
    {win::FORMAT_WaveFormatEx, "WaveFormatEx"},
    {win::FORMAT_MPEGVideo, "MPEG Video"},
    {win::FORMAT_MPEGStreams, "MPEG Streams"},
    {win::FORMAT_DvInfo, "DV Info"},
    {win::FORMAT_AnalogVideo, "AnalogVideo"},
    {win::FORMAT_MPEG2_VIDEO, "MPEG-2 Video"},
    {win::FORMAT_DolbyAC3, "Dolby AC3"},
    {win::FORMAT_MPEG2Audio, "MPEG-2 Audio"},
    {win::FORMAT_DVD_LPCMAudio, "DVD LPCM Audio"},
};
static_assert(std::size(kFormatTypeNames) == 12);

const GuidName kSubTypeNames[] = {
    {win::MEDIASUBTYPE_CLPL, "CLPL"},
    {win::MEDIASUBTYPE_YUYV, "YUYV"},
    {win::MEDIASUBTYPE_IYUV, "IYUV"},
    {win::MEDIASUBTYPE_YVU9, "YVU9"},
    {win::MEDIASUBTYPE_Y411, "Y411"},
    {win::MEDIASUBTYPE_Y41P, "Y41P"},
    {win::MEDIASUBTYPE_YUY2, "YUY2"},
    {win::MEDIASUBTYPE_YVYU, "YVYU"},
    {win::MEDIASUBTYPE_UYVY, "UYVY"},
    {win::MEDIASUBTYPE_Y211, "Y211"},
    {win::MEDIASUBTYPE_YV12, "YV12"},
    {win::MEDIASUBTYPE_CLJR, "CLJR"},
    {win::MEDIASUBTYPE_IF09, "IF09"},
    {win::MEDIASUBTYPE_CPLA, "CPLA"},
    {win::MEDIASUBTYPE_MJPG, "MJPG"},
    {win::MEDIASUBTYPE_TVMJ, "TVMJ"},
    {win::MEDIASUBTYPE_WAKE, "WAKE"},
    {win::MEDIASUBTYPE_CFCC, "CFCC"},
    {win::MEDIASUBTYPE_IJPG, "IJPG"},
    {win::MEDIASUBTYPE_Plum, "Plum"},
    {win::MEDIASUBTYPE_DVCS, "DVCS"},
    {win::MEDIASUBTYPE_DVSD, "DVSD"},
    {win::MEDIASUBTYPE_MDVF, "MDVF"},
    {win::MEDIASUBTYPE_RGB1, "RGB1"},
    {win::MEDIASUBTYPE_RGB4, "RGB4"},
    {win::MEDIASUBTYPE_RGB8, "RGB8"},
    {win::MEDIASUBTYPE_RGB565, "RGB565"},
    {win::MEDIASUBTYPE_RGB555, "RGB555"},
    {win::MEDIASUBTYPE_RGB24, "RGB24"},
    {win::MEDIASUBTYPE_RGB32, "RGB32"},
    {win::MEDIASUBTYPE_ARGB32, "ARGB32"},
    {win::MEDIASUBTYPE_Overlay, "Overlay"},
    {win::MEDIASUBTYPE_MPEG1Packet, "MPEG1Packet"},
    {win::MEDIASUBTYPE_MPEG1Payload, "MPEG1Payload"},
    {win::MEDIASUBTYPE_MPEG1AudioPayload, "MPEG1AudioPayload"},
    {win::MEDIASUBTYPE_MPEG1System, "MPEG1System"},
    {win::MEDIASUBTYPE_MPEG1VideoCD, "MPEG1VideoCD"},
    {win::MEDIASUBTYPE_MPEG1Video, "MPEG1Video"},
    {win::MEDIASUBTYPE_MPEG1Audio, "MPEG1Audio"},
    {win::MEDIASUBTYPE_Avi, "Avi"},
    {win::MEDIASUBTYPE_Asf, "Asf"},
    {win::MEDIASUBTYPE_QTMovie, "QTMovie"},
    {win::MEDIASUBTYPE_QTRpza, "QTRpza"},
    {win::MEDIASUBTYPE_QTSmc, "QTSmc"},
    {win::MEDIASUBTYPE_QTRle, "QTRle"},
    {win::MEDIASUBTYPE_QTJpeg, "QTJpeg"},
    {win::MEDIASUBTYPE_PCMAudio_Obsolete, "PCMAudio_Obsolete"},
    {win::MEDIASUBTYPE_PCM, "PCM"},
    {win::MEDIASUBTYPE_WAVE, "WAVE"},
    {win::MEDIASUBTYPE_AU, "AU"},
    {win::MEDIASUBTYPE_AIFF, "AIFF"},
    {win::MEDIASUBTYPE_dvsd, "dvsd_"},
    {win::MEDIASUBTYPE_dvhd, "dvhd"},
    {win::MEDIASUBTYPE_dvsl, "dvsl"},
    {win::MEDIASUBTYPE_Line21_BytePair, "Line21_BytePair"},
    {win::MEDIASUBTYPE_Line21_GOPPacket, "Line21_GOPPacket"},
    {win::MEDIASUBTYPE_Line21_VBIRawData, "Line21_VBIRawData"},
    {win::MEDIASUBTYPE_DRM_Audio, "DRM_Audio"},
    {win::MEDIASUBTYPE_IEEE_FLOAT, "IEEE_FLOAT"},
    {win::MEDIASUBTYPE_DOLBY_AC3_SPDIF, "DOLBY_AC3_SPDIF"},
    {win::MEDIASUBTYPE_RAW_SPORT, "RAW_SPORT"},
    {win::MEDIASUBTYPE_SPDIF_TAG_241h, "SPDIF_TAG_241h"},
    {win::MEDIASUBTYPE_DssVideo, "DssVideo"},
    {win::MEDIASUBTYPE_DssAudio, "DssAudio"},
    {win::MEDIASUBTYPE_VPVideo, "VPVideo"},
    {win::MEDIASUBTYPE_VPVBI, "VPVBI"},
    {win::MEDIASUBTYPE_AnalogVideo_NTSC_M, "AnalogVideo_NTSC_M"},
    {win::MEDIASUBTYPE_AnalogVideo_PAL_B, "AnalogVideo_PAL_B"},
    {win::MEDIASUBTYPE_AnalogVideo_PAL_D, "AnalogVideo_PAL_D"},
    {win::MEDIASUBTYPE_AnalogVideo_PAL_G, "AnalogVideo_PAL_G"},
    {win::MEDIASUBTYPE_AnalogVideo_PAL_H, "AnalogVideo_PAL_H"},
    {win::MEDIASUBTYPE_AnalogVideo_PAL_I, "AnalogVideo_PAL_I"},
    {win::MEDIASUBTYPE_AnalogVideo_PAL_M, "AnalogVideo_PAL_M"},
    {win::MEDIASUBTYPE_AnalogVideo_PAL_N, "AnalogVideo_PAL_N"},
    {win::MEDIASUBTYPE_AnalogVideo_PAL_N_COMBO, "AnalogVideo_PAL_N_COMBO"},
    {win::MEDIASUBTYPE_AnalogVideo_SECAM_B, "AnalogVideo_SECAM_B"},
    {win::MEDIASUBTYPE_AnalogVideo_SECAM_D, "AnalogVideo_SECAM_D"},
    {win::MEDIASUBTYPE_AnalogVideo_SECAM_G, "AnalogVideo_SECAM_G"},
    {win::MEDIASUBTYPE_AnalogVideo_SECAM_H, "AnalogVideo_SECAM_H"},
    {win::MEDIASUBTYPE_AnalogVideo_SECAM_K, "AnalogVideo_SECAM_K"},
    {win::MEDIASUBTYPE_AnalogVideo_SECAM_K1, "AnalogVideo_SECAM_K1"},
    {win::MEDIASUBTYPE_AnalogVideo_SECAM_L, "AnalogVideo_SECAM_L"},
    {win::MEDIASUBTYPE_MPEG2_VIDEO, "MPEG2_VIDEO"},
    {win::MEDIASUBTYPE_MPEG2_PROGRAM, "MPEG2_PROGRAM"},
    {win::MEDIASUBTYPE_MPEG2_TRANSPORT, "MPEG2_TRANSPORT"},
    {win::MEDIASUBTYPE_MPEG2_AUDIO, "MPEG2_AUDIO"},
    {win::MEDIASUBTYPE_DOLBY_AC3, "DOLBY_AC3"},
    {win::MEDIASUBTYPE_DVD_SUBPICTURE, "DVD_SUBPICTURE"},
    {win::MEDIASUBTYPE_DVD_LPCM_AUDIO, "DVD_LPCM_AUDIO"},
    {win::MEDIASUBTYPE_DTS, "DTS"},
    {win::MEDIASUBTYPE_SDDS, "SDDS"},
    {win::MEDIASUBTYPE_DVD_NAVIGATION_PCI, "PCI"},
    {win::MEDIASUBTYPE_DVD_NAVIGATION_DSI, "DSI"},
    {win::MEDIASUBTYPE_DVD_NAVIGATION_PROVIDER, "PROVIDER"},
    {win::MEDIASUBTYPE_MP42, "MS-MPEG4"},
    {win::MEDIASUBTYPE_DIVX, "DIVX"},
    {win::MEDIASUBTYPE_VOXWARE, "VOXWARE_MetaSound"},
};
static_assert(std::size(kSubTypeNames) == 97);

struct TagName {
    WORD tag;
    std::string_view name;
};

const TagName kWaveFormatTagNames[] = {
    {0x0001, "PCM"},
    {0x0002, "ADPCM"},
    {0x0003, "IEEE_FLOAT"},
    {0x0005, "IBM_CVSD"},
    {0x0006, "ALAW"},
    {0x0007, "MULAW"},
    {0x0010, "OKI_ADPCM"},
    {0x0011, "DVI_ADPCM"},
    {0x0012, "MEDIASPACE_ADPCM"},
    {0x0013, "SIERRA_ADPCM"},
    {0x0014, "G723_ADPCM"},
    {0x0015, "DIGISTD"},
    {0x0016, "DIGIFIX"},
    {0x0017, "DIALOGIC_OKI_ADPCM"},
    {0x0018, "MEDIAVISION_ADPCM"},
    {0x0020, "YAMAHA_ADPCM"},
    {0x0021, "SONARC"},
    {0x0022, "DSPGROUP_TRUESPEECH"},
    {0x0023, "ECHOSC1"},
    {0x0024, "AUDIOFILE_AF36"},
    {0x0025, "APTX"},
    {0x0026, "AUDIOFILE_AF10"},
    {0x0030, "DOLBY_AC2"},
    {0x0031, "GSM610"},
    {0x0032, "MSNAUDIO"},
    {0x0033, "ANTEX_ADPCME"},
    {0x0034, "CONTROL_RES_VQLPC"},
    {0x0035, "DIGIREAL"},
    {0x0036, "DIGIADPCM"},
    {0x0037, "CONTROL_RES_CR10"},
    {0x0038, "NMS_VBXADPCM"},
    {0x0039, "CS_IMAADPCM"},
    {0x003A, "ECHOSC3"},
    {0x003B, "ROCKWELL_ADPCM"},
    {0x003C, "ROCKWELL_DIGITALK"},
    {0x003D, "XEBEC"},
    {0x0040, "G721_ADPCM"},
    {0x0041, "G728_CELP"},
    {0x0050, "MPEG"},
    {0x0055, "MPEGLAYER3"},
    {0x0060, "CIRRUS"},
    {0x0061, "ESPCM"},
    {0x0062, "VOXWARE"},
    {0x0063, "CANOPUS_ATRAC"},
    {0x0064, "G726_ADPCM"},
    {0x0065, "G722_ADPCM"},
    {0x0066, "DSAT"},
    {0x0067, "DSAT_DISPLAY"},
    {0x0075, "VOXWARE"},
    {0x0080, "SOFTSOUND"},
    {0x0100, "RHETOREX_ADPCM"},
    {0x0200, "CREATIVE_ADPCM"},
    {0x0202, "CREATIVE_FASTSPEECH8"},
    {0x0203, "CREATIVE_FASTSPEECH10"},
    {0x0220, "QUARTERDECK"},
    {0x0300, "FM_TOWNS_SND"},
    {0x0400, "BTV_DIGITAL"},
    {0x1000, "OLIGSM"},
    {0x1001, "OLIADPCM"},
    {0x1002, "OLICELP"},
    {0x1003, "OLISBC"},
    {0x1004, "OLIOPR"},
    {0x1100, "LH_CODEC"},
    {0x1400, "NORRIS"},
};
static_assert(std::size(kWaveFormatTagNames) == 64);

template <std::size_t N>
WideString NameOf(const GuidName (&table)[N], const GUID& id) {
    for (const GuidName& row : table)
        if (row.id == id) return win::AnsiToWide(row.name);
    return u"UnKnown: " + id.ToWideString();
}

// ---- Description -----------------------------------------------------------------

// The format block as a T, or nil when there is none or it is shorter than a T.
template <class T>
const T* BlockAs(const AM_MEDIA_TYPE& mt) {
    if (mt.cbFormat == 0 || mt.pbFormat == nullptr || mt.cbFormat < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(mt.pbFormat);
}

// The bitmap header of a video format block, or nil.
const win::BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& mt) {
    if (mt.formattype == win::FORMAT_VideoInfo || mt.formattype == win::FORMAT_MPEGVideo) {
        const auto* vih = BlockAs<win::VIDEOINFOHEADER>(mt);
        return vih != nullptr ? &vih->bmiHeader : nullptr;
    }
    const auto* vih2 = BlockAs<win::VIDEOINFOHEADER2>(mt);
    return vih2 != nullptr ? &vih2->bmiHeader : nullptr;
}

template <class... Args>
AnsiString Format(const char* format, Args... args) {
    char text[160];
    const int length = std::snprintf(text, sizeof text, format, args...);
    return length > 0
               ? AnsiString(text, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1))
               : AnsiString();
}

// "%dx%d %s, %d bits" for VideoInfo, "%s %dX%d, %d bits" for the MPEG forms.
AnsiString PictureText(const win::BITMAPINFOHEADER& bih, bool mpeg) {
    const AnsiString fourcc = GetFOURCC(bih.biCompression);
    return mpeg ? Format("%s %dX%d, %d bits", fourcc.c_str(), bih.biWidth, bih.biHeight, int{bih.biBitCount})
                : Format("%dx%d %s, %d bits", bih.biWidth, bih.biHeight, fourcc.c_str(), int{bih.biBitCount});
}

WideString Describe(const AM_MEDIA_TYPE& mt) {
    const GUID& format = mt.formattype;
    if (format == win::FORMAT_VideoInfo || format == win::FORMAT_VideoInfo2) {
        const win::BITMAPINFOHEADER* bih = BitmapHeaderOf(mt);
        return bih != nullptr ? win::AnsiToWide(PictureText(*bih, false)) : WideString();
    }
    if (format == win::FORMAT_WaveFormatEx) {
        const auto* wfx = BlockAs<win::WAVEFORMATEX>(mt);
        if (wfx == nullptr) return WideString();
        const DWORD rate = wfx->nSamplesPerSec;
        const int bits = wfx->wBitsPerSample;
        const int channels = wfx->nChannels;
        return WaveFormatTagName(wfx->wFormatTag) +
               win::AnsiToWide(Format(", %u Hz, %d Bits, %d Channels", rate, bits, channels));
    }
    if (format == win::FORMAT_MPEGVideo || format == win::FORMAT_MPEG2Video) {
        AnsiString text = format == win::FORMAT_MPEGVideo ? "MPEG1 " : "MPEG2 ";
        if (const win::BITMAPINFOHEADER* bih = BitmapHeaderOf(mt)) text += PictureText(*bih, true);
        return win::AnsiToWide(text);
    }
    if (format == win::FORMAT_DvInfo) return u"DV";
    if (format == win::FORMAT_MPEGStreams) return u"MPEGStreams";
    if (format == win::FORMAT_DolbyAC3) return u"DolbyAC3";
    if (format == win::FORMAT_MPEG2Audio) return u"MPEG2 Audio";
    if (format == win::FORMAT_DVD_LPCMAudio) return u"DVD_LPCMAudio";
    return u"MajorType: " + MajorTypeName(mt.majortype) + u", SubType: " + SubTypeName(mt.subtype) +
           u", FormatType: " + FormatTypeName(mt.formattype);
}

// ---- Records ---------------------------------------------------------------------

// A record as every constructor starts it.
AM_MEDIA_TYPE NewMediaType() {
    AM_MEDIA_TYPE mt;
    mt.bFixedSizeSamples = -1;
    mt.lSampleSize = 1;
    return mt;
}

// Makes `target` (which holds no block and no reference) a deep copy of
// `source`: its own block, nil when cbFormat is 0, and its own reference on
// pUnk. A block that cannot be allocated leaves the copy with cbFormat 0.
void CopyMediaTypeRecord(AM_MEDIA_TYPE& target, const AM_MEDIA_TYPE& source) {
    if (&target == &source) AssertionFailure("Assertion failure");
    if (source.cbFormat != 0 && source.pbFormat == nullptr) AssertionFailure("Assertion failure");
    target = source;
    target.cbFormat = 0;
    target.pbFormat = nullptr;
    if (target.pUnk != nullptr) target.pUnk->AddRef();
    if (source.cbFormat == 0) return;
    void* block = win::CoTaskMemAlloc(source.cbFormat);
    if (block == nullptr) return;
    std::memcpy(block, source.pbFormat, source.cbFormat);
    target.pbFormat = static_cast<BYTE*>(block);
    target.cbFormat = source.cbFormat;
}

// Replaces `own` by a deep copy of `source`. The copy is made before the old
// content is freed, so a source that shares the old block is read whole.
void ReplaceMediaType(AM_MEDIA_TYPE& own, const AM_MEDIA_TYPE& source) {
    AM_MEDIA_TYPE copy;
    CopyMediaTypeRecord(copy, source);
    win::FreeMediaType(own);
    own = copy;
}

// ---- The "data" form -------------------------------------------------------------

constexpr std::size_t kDataRecordSize = 72;

void PutU32(BYTE* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(value >> (8 * i));
}
uint32_t GetU32(const BYTE* at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}
void PutGuid(BYTE* at, const GUID& id) {
    PutU32(at, id.Data1);
    at[4] = static_cast<BYTE>(id.Data2);
    at[5] = static_cast<BYTE>(id.Data2 >> 8);
    at[6] = static_cast<BYTE>(id.Data3);
    at[7] = static_cast<BYTE>(id.Data3 >> 8);
    std::memcpy(at + 8, id.Data4, 8);
}
GUID GetGuid(const BYTE* at) {
    GUID id;
    id.Data1 = GetU32(at);
    id.Data2 = static_cast<uint16_t>(at[4] | (at[5] << 8));
    id.Data3 = static_cast<uint16_t>(at[6] | (at[7] << 8));
    std::memcpy(id.Data4, at + 8, 8);
    return id;
}

}  // namespace

// ---------------------------------------------------------------------------
// Routines
// ---------------------------------------------------------------------------

EAssertionFailed::EAssertionFailed(const AnsiString& Text) : win::Exception(Text + " (PHClasses6)") {}

void FreeMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt != nullptr) win::FreeMediaType(*pmt);
}

AnsiString GetFOURCC(DWORD Code) {
    switch (Code) {
        case win::BI_RGB:
            return "RGB";
        case win::BI_RLE8:
            return "RLE8";
        case win::BI_RLE4:
            return "RLE4";
        case win::BI_BITFIELDS:
            return "BITFIELDS";
        default:
            break;
    }
    AnsiString text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((Code >> (8 * i)) & 0xFF);
        if (c == '\0') break;
        text += c;
    }
    return text;
}

WideString MajorTypeName(const GUID& MajorType) {
    return NameOf(kMajorTypeNames, MajorType);
}

WideString SubTypeName(const GUID& SubType) {
    return NameOf(kSubTypeNames, SubType);
}

WideString FormatTypeName(const GUID& FormatType) {
    return NameOf(kFormatTypeNames, FormatType);
}

WideString WaveFormatTagName(WORD Tag) {
    for (const TagName& row : kWaveFormatTagNames)
        if (row.tag == Tag) return win::AnsiToWide(row.name);
    return u"Unknown";
}

WideString GetMediaTypeDescription(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return WideString();
    return win::GuardedOr(WideString(), [&]() -> WideString { return Describe(*pmt); });
}

// ---------------------------------------------------------------------------
// TMWMediaType
// ---------------------------------------------------------------------------

TMWMediaType::TMWMediaType() : FMediaType(NewMediaType()) {}

TMWMediaType::TMWMediaType(const AM_MEDIA_TYPE* MediaType) : FMediaType(NewMediaType()) {
    if (MediaType == nullptr) AssertionFailure("Assertion failure");
    ReplaceMediaType(FMediaType, *MediaType);
}

TMWMediaType::TMWMediaType(const GUID& MajorType) : FMediaType(NewMediaType()) {
    FMediaType.majortype = MajorType;
}

TMWMediaType::TMWMediaType(const TMWMediaType& Other) : win::TPersistent(), FMediaType(NewMediaType()) {
    ReplaceMediaType(FMediaType, Other.FMediaType);
}

TMWMediaType::~TMWMediaType() {
    win::FreeMediaType(FMediaType);
}

void TMWMediaType::Assign(win::TPersistent* Source) {
    if (auto* other = dynamic_cast<TMWMediaType*>(Source)) {
        if (other != this) ReplaceMediaType(FMediaType, other->FMediaType);
        return;
    }
    win::TPersistent::Assign(Source);
}

void TMWMediaType::Read(const AM_MEDIA_TYPE* MediaType) {
    if (MediaType == nullptr || MediaType == &FMediaType) return;
    ReplaceMediaType(FMediaType, *MediaType);
}

void TMWMediaType::SetSampleSize(ULONG Size) {
    if (Size == 0) {
        SetVariableSize();
        return;
    }
    FMediaType.bFixedSizeSamples = -1;
    FMediaType.lSampleSize = Size;
}

BYTE* TMWMediaType::AllocFormatBuffer(ULONG Length) {
    return ResizeFormatBuffer(Length, false);
}

BYTE* TMWMediaType::ReallocFormatBuffer(ULONG Length) {
    return ResizeFormatBuffer(Length, true);
}

BYTE* TMWMediaType::ResizeFormatBuffer(ULONG Length, bool Keep) {
    if (Length == 0) AssertionFailure("Assertion failure");
    if (Length == FMediaType.cbFormat) return FMediaType.pbFormat;
    auto* block = static_cast<BYTE*>(win::CoTaskMemAlloc(Length));
    if (block == nullptr) return FMediaType.cbFormat >= Length ? FMediaType.pbFormat : nullptr;
    const ULONG kept = Keep && FMediaType.pbFormat != nullptr ? std::min(FMediaType.cbFormat, Length) : 0;
    if (kept != 0) std::memcpy(block, FMediaType.pbFormat, kept);
    std::memset(block + kept, 0, Length - kept);
    if (FMediaType.pbFormat != nullptr) win::CoTaskMemFree(FMediaType.pbFormat);
    FMediaType.pbFormat = block;
    FMediaType.cbFormat = Length;
    return block;
}

void TMWMediaType::ResetFormatBuffer() {
    if (FMediaType.pbFormat != nullptr) win::CoTaskMemFree(FMediaType.pbFormat);
    FMediaType.cbFormat = 0;
    FMediaType.pbFormat = nullptr;
}

bool TMWMediaType::SetFormat(const void* Data, ULONG Length) {
    if (Length == 0) AssertionFailure("Assertion failure");
    if (Data == nullptr) return false;
    if (Length != FMediaType.cbFormat) {
        // The new block is filled before the old one goes: Data may lie in it.
        auto* block = static_cast<BYTE*>(win::CoTaskMemAlloc(Length));
        if (block != nullptr) {
            std::memcpy(block, Data, Length);
            if (FMediaType.pbFormat != nullptr) win::CoTaskMemFree(FMediaType.pbFormat);
            FMediaType.pbFormat = block;
            FMediaType.cbFormat = Length;
            return true;
        }
        if (FMediaType.cbFormat < Length) return false;
    }
    std::memmove(FMediaType.pbFormat, Data, Length);
    return true;
}

bool TMWMediaType::Equal(const TMWMediaType& Other) const {
    return win::IsEqualMediaType(FMediaType, Other.FMediaType);
}

bool TMWMediaType::MatchesPartial(const TMWMediaType& Partial) const {
    const AM_MEDIA_TYPE& p = Partial.FMediaType;
    if (p.majortype != win::GUID_NULL && p.majortype != FMediaType.majortype) return false;
    if (p.subtype != win::GUID_NULL && p.subtype != FMediaType.subtype) return false;
    if (p.formattype == win::GUID_NULL) return true;
    if (p.formattype != FMediaType.formattype || p.cbFormat != FMediaType.cbFormat) return false;
    return p.cbFormat == 0 || p.pbFormat == FMediaType.pbFormat ||
           (p.pbFormat != nullptr && FMediaType.pbFormat != nullptr &&
            std::memcmp(p.pbFormat, FMediaType.pbFormat, p.cbFormat) == 0);
}

bool TMWMediaType::DefinesData(const win::TPersistent* Ancestor) const {
    const auto* ancestor = dynamic_cast<const TMWMediaType*>(Ancestor);
    return ancestor == nullptr || !Equal(*ancestor);
}

void TMWMediaType::WriteData(win::TStream& Stream) const {
    const ULONG length = FMediaType.pbFormat != nullptr ? FMediaType.cbFormat : 0;
    BYTE record[kDataRecordSize] = {};
    PutGuid(record + 0, FMediaType.majortype);
    PutGuid(record + 16, FMediaType.subtype);
    PutU32(record + 32, static_cast<uint32_t>(FMediaType.bFixedSizeSamples));
    PutU32(record + 36, static_cast<uint32_t>(FMediaType.bTemporalCompression));
    PutU32(record + 40, FMediaType.lSampleSize);
    PutGuid(record + 44, FMediaType.formattype);
    PutU32(record + 60, 0);  // pUnk
    PutU32(record + 64, length);
    PutU32(record + 68, 0);  // pbFormat
    Stream.WriteBuffer(record, static_cast<Integer>(kDataRecordSize));
    // A TStream moves at most an Integer's worth of bytes a call.
    for (ULONG done = 0; done < length;) {
        const ULONG part = std::min<ULONG>(length - done, 0x40000000u);
        Stream.WriteBuffer(FMediaType.pbFormat + done, static_cast<Integer>(part));
        done += part;
    }
}

void TMWMediaType::ReadData(win::TStream& Stream) {
    BYTE record[kDataRecordSize];
    Stream.ReadBuffer(record, static_cast<Integer>(kDataRecordSize));
    AM_MEDIA_TYPE read;
    read.majortype = GetGuid(record + 0);
    read.subtype = GetGuid(record + 16);
    read.bFixedSizeSamples = static_cast<win::BOOL>(GetU32(record + 32));
    read.bTemporalCompression = static_cast<win::BOOL>(GetU32(record + 36));
    read.lSampleSize = GetU32(record + 40);
    read.formattype = GetGuid(record + 44);
    const ULONG length = GetU32(record + 64);
    if (length != 0) {
        // The block is in the stream: a length beyond its end is a corrupt
        // stream, never a reason to allocate.
        const win::Int64 position = Stream.Position();
        const win::Int64 size = Stream.Size();
        if (position < 0 || size < position || static_cast<uint64_t>(size - position) < length)
            throw win::EReadError();
        auto* block = static_cast<BYTE*>(win::CoTaskMemAlloc(length));
        if (block == nullptr) throw win::EOutOfMemory();
        try {
            for (ULONG done = 0; done < length;) {
                const ULONG part = std::min<ULONG>(length - done, 0x40000000u);
                Stream.ReadBuffer(block + done, static_cast<Integer>(part));
                done += part;
            }
        } catch (...) {
            win::CoTaskMemFree(block);
            throw;
        }
        read.pbFormat = block;
        read.cbFormat = length;
    }
    win::FreeMediaType(FMediaType);
    FMediaType = read;
}

// ---------------------------------------------------------------------------
// TMWEnumMediaType
// ---------------------------------------------------------------------------

TMWEnumMediaType::TMWEnumMediaType() : FList(std::make_unique<win::TObjectList>(true)) {}

TMWEnumMediaType::TMWEnumMediaType(win::IEnumMediaTypes* EnumMediaTypes) : TMWEnumMediaType() {
    FillFrom(EnumMediaTypes);
}

TMWEnumMediaType::TMWEnumMediaType(win::IPin* Pin) : TMWEnumMediaType() {
    FillFrom(Pin);
}

TMWEnumMediaType::TMWEnumMediaType(const AnsiString& FileName) : TMWEnumMediaType() {
    FillFrom(FileName);
}

TMWEnumMediaType::~TMWEnumMediaType() {
    Clear();
}

win::TObjectList& TMWEnumMediaType::List() const {
    if (!FList) AssertionFailure("TDSEnumMediaType not created");
    return *FList;
}

void TMWEnumMediaType::Assign(win::IEnumMediaTypes* EnumMediaTypes) {
    Clear();
    FillFrom(EnumMediaTypes);
}

void TMWEnumMediaType::Assign(win::IPin* Pin) {
    Clear();
    FillFrom(Pin);
}

void TMWEnumMediaType::Assign(const AnsiString& FileName) {
    Clear();
    FillFrom(FileName);
}

void TMWEnumMediaType::FillFrom(win::IEnumMediaTypes* EnumMediaTypes) {
    if (EnumMediaTypes == nullptr) AssertionFailure("IEnumMediaType not assigned");
    win::TObjectList& list = List();
    for (;;) {
        AM_MEDIA_TYPE* fetched = nullptr;
        ULONG count = 0;
        // An enumerator that answers S_OK without a record ends the list.
        if (EnumMediaTypes->Next(1, &fetched, &count) != win::S_OK || fetched == nullptr) break;
        // The enumerator's record is freed however the copy goes.
        struct FetchedRecord {
            AM_MEDIA_TYPE* record;
            ~FetchedRecord() { win::DeleteMediaType(record); }
        } owned{fetched};
        auto item = std::make_unique<TMWMediaType>(fetched);
        list.Add(item.get());
        static_cast<void>(item.release());
    }
}

void TMWEnumMediaType::FillFrom(win::IPin* Pin) {
    if (Pin == nullptr) AssertionFailure("IPin not assigned");
    win::ComPtr<win::IEnumMediaTypes> types;
    if (FAILED(Pin->EnumMediaTypes(types.put())) || !types) return;
    FillFrom(types.get());
}

void TMWEnumMediaType::FillFrom(const AnsiString& FileName) {
    win::ComPtr<win::IMediaDet> detector;
    if (FAILED(win::CoCreateInstance(win::CLSID_MediaDet, nullptr, win::CLSCTX_INPROC_SERVER,
                                     win::IID_IMediaDet, detector.put_void())) ||
        !detector)
        AssertionFailure("Media Detector not available");
    const win::BStr name(win::AnsiToWide(FileName));
    if (name.get() == nullptr || FAILED(detector->put_Filename(name.get()))) return;
    win::LONG streams = 0;
    if (FAILED(detector->get_OutputStreams(&streams))) return;
    win::TObjectList& list = List();
    for (win::LONG i = 0; i < streams; ++i) {
        if (FAILED(detector->put_CurrentStream(i))) continue;
        win::AmMediaType local;  // freed on every way out
        if (FAILED(detector->get_StreamMediaType(&local))) continue;
        auto item = std::make_unique<TMWMediaType>(static_cast<const AM_MEDIA_TYPE*>(&local));
        list.Add(item.get());
        static_cast<void>(item.release());
    }
}

Integer TMWEnumMediaType::Add(TMWMediaType* Item) {
    if (Item == nullptr) return -1;
    try {
        return List().Add(Item);
    } catch (...) {
        delete Item;  // the list took it over
        throw;
    }
}

void TMWEnumMediaType::Delete(Integer Index) {
    List().Delete(Index);
}

void TMWEnumMediaType::Clear() {
    if (FList) FList->Clear();
}

Integer TMWEnumMediaType::GetCount() const {
    return FList ? FList->Count() : 0;
}

TMWMediaType* TMWEnumMediaType::GetItem(Integer Index) const {
    return static_cast<TMWMediaType*>(List().Items(Index));
}

void TMWEnumMediaType::SetItem(Integer Index, TMWMediaType* Item) {
    GetItem(Index)->Assign(Item);
}

WideString TMWEnumMediaType::GetMediaDescription(Integer Index) const {
    if (Index < 0 || Index >= GetCount()) return WideString();
    const TMWMediaType* item = GetItem(Index);
    return item != nullptr ? GetMediaTypeDescription(item->AMMediaType()) : WideString();
}

}  // namespace pixhaul
