/*
 * Holds the fixed lists of Windows Media codecs and formats and turns an entry into a media type,
 * a description or a libavcodec encoder name. A caller picks a codec entry, asks for the formats
 * that fit a stream mode, and passes one of them on with that same mode. The mode must not change
 * along the way, because it decides whether an entry's bitrate field is read as a bit rate or as a
 * quality.
 */
#include "platform/wmf/WMCodecs.h"

#include <string>

namespace win {

namespace {

// The profile manager addresses codecs and formats by their position in these tables, so
// reordering them changes what an index means to its callers.
constexpr WMVideoCodecEntry kVideoCodecs[] = {
    {u"Windows Media Video 9", WMMEDIASUBTYPE_WMV3, true},
    {u"Windows Media Video 8", WMMEDIASUBTYPE_WMV2, true},
    {u"Windows Media Video 7", WMMEDIASUBTYPE_WMV1, false},
};

constexpr WMAudioCodecEntry kAudioCodecs[] = {
    {u"Windows Media Audio 9.2", WAVE_FORMAT_WMAUDIO2, true},
    {u"Windows Media Audio V1", WAVE_FORMAT_MSAUDIO1, false},
};

constexpr WMAudioFormatEntry kCbrFormats[] = {
    {44100, 2, 192000}, {44100, 2, 160000}, {44100, 2, 128000}, {44100, 2, 96000}, {44100, 2, 64000},
    {44100, 2, 48000},  {48000, 2, 128000}, {32000, 2, 40000},  {22050, 2, 32000}, {22050, 1, 24000},
    {16000, 1, 16000},  {8000, 1, 8000},
};
constexpr WMAudioFormatEntry kQualityFormats[] = {
    {44100, 2, 10}, {44100, 2, 25}, {44100, 2, 50}, {44100, 2, 75}, {44100, 2, 90}, {44100, 2, 98},
};
constexpr WMAudioFormatEntry kVbrBitrateFormats[] = {
    {44100, 2, 192000}, {44100, 2, 128000}, {44100, 2, 96000}, {44100, 2, 64000},
};

// What a VBR-quality format is encoded at: the quality scaled over the
// codec's usual stereo range.
DWORD QualityBitrate(DWORD quality) { return 48000 + quality * 1600; }

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

std::span<const WMVideoCodecEntry> WMVideoCodecs() { return kVideoCodecs; }
std::span<const WMAudioCodecEntry> WMAudioCodecs() { return kAudioCodecs; }

// The spans point into the static tables, so they stay valid after the call.
std::span<const WMAudioFormatEntry> WMAudioFormats(const WMAudioCodecEntry& codec, WMStreamMode mode) {
    switch (mode) {
        case WMStreamMode::CBR: return kCbrFormats;
        case WMStreamMode::VBRQuality: return codec.vbr ? std::span(kQualityFormats) : std::span<const WMAudioFormatEntry>();
        case WMStreamMode::VBRBitrate:
        case WMStreamMode::VBRPeak:
            return codec.vbr ? std::span(kVbrBitrateFormats) : std::span<const WMAudioFormatEntry>();
    }
    return {};
}

AmMediaType WMVideoFormatType(const WMVideoCodecEntry& codec, WMStreamMode mode) {
    constexpr LONG kWidth = 320, kHeight = 240;
    // The last argument is the frame time in 100-nanosecond units.
    AmMediaType mt = MakeVideoInfoType(codec.subtype, kWidth, kHeight, 24, 333333);
    mt.bFixedSizeSamples = FALSE;
    mt.bTemporalCompression = TRUE;
    mt.lSampleSize = 0;
    if (auto* vih = mt.FormatAs<VIDEOINFOHEADER>()) {
        // A FourCC-based subtype GUID carries the FourCC in its first field, which is the value
        // biCompression takes.
        vih->bmiHeader.biCompression = codec.subtype.Data1;
        vih->bmiHeader.biSizeImage = 0;
        // Quality mode has no target rate, so 0 is stored there.
        vih->dwBitRate = mode == WMStreamMode::VBRQuality ? 0 : 250000;
    }
    return mt;
}

AmMediaType WMAudioFormatType(const WMAudioCodecEntry& codec, const WMAudioFormatEntry& format, WMStreamMode mode) {
    // Starts uninitialised, so each field must be assigned before the bytes go to SetFormat.
    WAVEFORMATEX wfx;
    wfx.wFormatTag = codec.formatTag;
    wfx.nChannels = format.channels;
    wfx.nSamplesPerSec = format.sampleRate;
    // Quality 50 gives 48000 + 50 * 1600 = 128000 bit/s, hence 16000 bytes a second. At 44100 Hz
    // the block is then 128000 * 2048 / 44100 / 8 = 743 bytes, as both divisions round down.
    const DWORD bitrate = mode == WMStreamMode::VBRQuality ? QualityBitrate(format.bitrate) : format.bitrate;
    wfx.nAvgBytesPerSec = bitrate / 8;
    // A superframe of 2048 samples, as the encoders write them.
    wfx.nBlockAlign = static_cast<WORD>(static_cast<uint64_t>(bitrate) * 2048 / format.sampleRate / 8);
    wfx.wBitsPerSample = 16;
    wfx.cbSize = 0;
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = FourCCGuid(codec.formatTag);
    mt.formattype = FORMAT_WaveFormatEx;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = wfx.nBlockAlign;
    mt.SetFormat(&wfx, sizeof(wfx));
    return mt;
}

WideString WMAudioFormatDescription(const WMAudioFormatEntry& format, WMStreamMode mode) {
    // Integer division drops the fraction: 22050 reads as 22 kHz.
    std::string rate = std::to_string(format.sampleRate / 1000) + " kHz";
    std::string layout = format.channels == 1 ? "mono" : "stereo";
    std::string text;
    if (mode == WMStreamMode::VBRQuality)
        text = "VBR Quality " + std::to_string(format.bitrate) + ", " + rate + ", " + layout + " VBR";
    else
        text = std::to_string(format.bitrate / 1000) + " kbps, " + rate + ", " + layout +
               (mode == WMStreamMode::CBR ? " CBR" : " VBR");
    return Widen(text);
}

const char* WMVideoEncoderName(const GUID& subtype) {
    if (subtype == WMMEDIASUBTYPE_WMV1) return "wmv1";
    // Windows Media Video 9 has no encoder on Linux: WMV2 is the nearest.
    if (subtype == WMMEDIASUBTYPE_WMV2 || subtype == WMMEDIASUBTYPE_WMV3) return "wmv2";
    return nullptr;
}

// WAVE_FORMAT_WMAUDIO3 is accepted although kAudioCodecs does not list it, so a format carrying
// that tag still finds an encoder.
const char* WMAudioEncoderName(WORD formatTag) {
    if (formatTag == WAVE_FORMAT_MSAUDIO1) return "wmav1";
    // WMA 9 Professional has no encoder on Linux: WMA version 2 is the nearest.
    if (formatTag == WAVE_FORMAT_WMAUDIO2 || formatTag == WAVE_FORMAT_WMAUDIO3) return "wmav2";
    return nullptr;
}

}  // namespace win
