// The Windows Media codecs this system offers, and the real codec that
// writes each.
//
// Linux has no Windows Media encoder; libavcodec writes Windows Media Video
// 7 and 8 (WMV1, WMV2) and Windows Media Audio versions 1 and 2. The codecs
// listed are those, plus Windows Media Video 9 (WMV3) whose streams are
// written by the nearest real codec, WMV2. The audio formats are the
// platform's usual sample rate, channel and bit rate steps; a format below
// 24 kbit/s is listed (profiles name them) but written at 24 kbit/s, the
// least the WMA encoders take.
//
// Thread contract: immutable tables, any thread.
#pragma once

#include <cstddef>
#include <span>

#include "platform/wmf/Interfaces_WM.h"

namespace win {

enum class WMStreamMode : uint8_t { CBR, VBRQuality, VBRBitrate, VBRPeak };

struct WMVideoCodecEntry {
    const char16_t* name;
    GUID subtype;
    bool vbr;  // offers the three VBR modes besides CBR
};

struct WMAudioFormatEntry {
    DWORD sampleRate;
    WORD channels;
    DWORD bitrate;  // bit/s; for VBR quality the quality instead
};

struct WMAudioCodecEntry {
    const char16_t* name;
    WORD formatTag;
    bool vbr;
};

std::span<const WMVideoCodecEntry> WMVideoCodecs();
std::span<const WMAudioCodecEntry> WMAudioCodecs();
// The formats an audio codec lists in a mode (none for a VBR mode of a codec
// without VBR).
std::span<const WMAudioFormatEntry> WMAudioFormats(const WMAudioCodecEntry& codec, WMStreamMode mode);

// The format of a video codec in a mode: FORMAT_VideoInfo, 320x240 at 30
// frames a second, the codec's FourCC.
AmMediaType WMVideoFormatType(const WMVideoCodecEntry& codec, WMStreamMode mode);
// The format of an audio codec: FORMAT_WaveFormatEx with the codec's tag.
AmMediaType WMAudioFormatType(const WMAudioCodecEntry& codec, const WMAudioFormatEntry& format, WMStreamMode mode);
// "128 kbps, 44 kHz, stereo CBR", "VBR Quality 50, 44 kHz, stereo VBR".
WideString WMAudioFormatDescription(const WMAudioFormatEntry& format, WMStreamMode mode);

// The libavcodec encoder that writes a video subtype or an audio format tag;
// null for what no Windows Media codec here writes.
const char* WMVideoEncoderName(const GUID& subtype);
const char* WMAudioEncoderName(WORD formatTag);
// The least bit rate the WMA encoders write.
inline constexpr DWORD kWMAudioMinimumBitrate = 24000;

}  // namespace win
