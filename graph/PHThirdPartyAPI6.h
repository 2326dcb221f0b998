// The class identifiers and interfaces of the filters of other makers that
// the component finds by class identifier when they are installed: the LAME
// MP3 encoder, the WebM project's VP8 encoder and WebM muxer, the Vorbis
// encoder and the Ogg multiplexer, and the Matroska muxer. The filters
// themselves live in filters/thirdparty.
//
// Header-only: identifiers and interfaces.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/WinTypes.h"

namespace pixhaul {

// ---- The LAME MP3 encoder ------------------------------------------------------
//
// One PCM input (16-bit, WAVEFORMATEX), one MPEG-1/2 Layer III output. With a
// seekable stream downstream (an IStream on the connected input pin) it
// writes the Xing/LAME tag at offset 0 when it stops, so that a VBR file
// reports its true duration.
inline constexpr win::CLSID CLSID_LAMEDShowFilter = win::GUID::Parse("{B8D27088-FF5F-4B7C-98DC-0E91A1696286}");
inline constexpr win::IID IID_IAudioEncoderProperties = win::GUID::Parse("{CA7E9EF0-1CBE-11D3-8D29-00A0C94BBFEE}");

// The encoder's settings. Flags are DWORD 1 or 0; bitrates in kbit/s;
// qualities 0 (best) to 9; channel modes 0 stereo, 1 joint stereo, 2 dual
// channel, 3 mono. Thread contract: called by the graph's thread; a setting
// takes effect at the next run (E_UNEXPECTED while the filter streams).
struct IAudioEncoderProperties : win::IUnknown {
    WIN_INTERFACE_ID(IAudioEncoderProperties, win::IUnknown)
    virtual win::HRESULT get_Bitrate(win::DWORD* dwBitrate) = 0;
    virtual win::HRESULT set_Bitrate(win::DWORD dwBitrate) = 0;
    virtual win::HRESULT get_Variable(win::DWORD* dwVariable) = 0;
    virtual win::HRESULT set_Variable(win::DWORD dwVariable) = 0;
    virtual win::HRESULT get_VariableMin(win::DWORD* dwMin) = 0;
    virtual win::HRESULT set_VariableMin(win::DWORD dwMin) = 0;
    virtual win::HRESULT get_VariableMax(win::DWORD* dwMax) = 0;
    virtual win::HRESULT set_VariableMax(win::DWORD dwMax) = 0;
    virtual win::HRESULT get_Quality(win::DWORD* dwQuality) = 0;
    virtual win::HRESULT set_Quality(win::DWORD dwQuality) = 0;
    virtual win::HRESULT get_VariableQ(win::DWORD* dwVBRq) = 0;
    virtual win::HRESULT set_VariableQ(win::DWORD dwVBRq) = 0;
    virtual win::HRESULT get_SourceSampleRate(win::DWORD* dwSampleRate) = 0;
    virtual win::HRESULT get_SourceChannels(win::DWORD* dwChannels) = 0;
    virtual win::HRESULT get_SampleRate(win::DWORD* dwSampleRate) = 0;
    virtual win::HRESULT set_SampleRate(win::DWORD dwSampleRate) = 0;
    virtual win::HRESULT get_ChannelMode(win::DWORD* dwChannelMode) = 0;
    virtual win::HRESULT set_ChannelMode(win::DWORD dwChannelMode) = 0;
    virtual win::HRESULT get_CRCFlag(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_CRCFlag(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_CopyrightFlag(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_CopyrightFlag(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_OriginalFlag(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_OriginalFlag(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_ForceMS(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_ForceMS(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_EnforceVBRmin(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_EnforceVBRmin(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_VoiceMode(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_VoiceMode(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_KeepAllFreq(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_KeepAllFreq(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_StrictISO(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_StrictISO(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_NoShortBlock(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_NoShortBlock(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_XingTag(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_XingTag(win::DWORD dwFlag) = 0;
    virtual win::HRESULT get_ModeFixed(win::DWORD* dwFlag) = 0;
    virtual win::HRESULT set_ModeFixed(win::DWORD dwFlag) = 0;
};

// ---- The VP8 encoder ----------------------------------------------------------
//
// One uncompressed video input (I420, YV12, NV12, YUY2, UYVY, RGB24, RGB32),
// one VP8 output (MEDIASUBTYPE_VP80 in a FORMAT_VideoInfo block).
inline constexpr win::CLSID CLSID_VP8Encoder = win::GUID::Parse("{ED3110F5-5211-11DF-94AF-0026B977EEAA}");
inline constexpr win::IID IID_IVP8Encoder = win::GUID::Parse("{ED3110FE-5211-11DF-94AF-0026B977EEAA}");
inline constexpr win::GUID MEDIASUBTYPE_VP80 = win::FourCCGuid("VP80");

// The encoder's settings, in libvpx's own numbers; -1 keeps the encoder's
// default. Deadline: 0 best quality, 1 realtime, 1000000 good quality (any
// other positive value is a time budget in microseconds a frame). End usage:
// 0 VBR, 1 CBR. Target bitrate in kbit/s. Thread contract: any thread; a
// setting takes effect at the next run (E_UNEXPECTED while the filter
// streams, E_INVALIDARG out of range).
struct IVP8Encoder : win::IUnknown {
    WIN_INTERFACE_ID(IVP8Encoder, win::IUnknown)
    virtual win::HRESULT SetDeadline(int Deadline) = 0;
    virtual win::HRESULT GetDeadline(int* Deadline) = 0;
    virtual win::HRESULT SetThreadCount(int Count) = 0;
    virtual win::HRESULT GetThreadCount(int* Count) = 0;
    virtual win::HRESULT SetTargetBitrate(int Kbps) = 0;
    virtual win::HRESULT GetTargetBitrate(int* Kbps) = 0;
    virtual win::HRESULT SetEndUsage(int EndUsage) = 0;
    virtual win::HRESULT GetEndUsage(int* EndUsage) = 0;
};

// ---- The WebM muxer --------------------------------------------------------------
//
// Input 1 takes VP8, input 2 Vorbis; the output (a byte stream) goes to the
// File Writer, through whose IStream the muxer finishes the file at Stop.
inline constexpr win::CLSID CLSID_WebmMuxer = win::GUID::Parse("{ED3110F0-5211-11DF-94AF-0026B977EEAA}");

// ---- The Matroska muxer -----------------------------------------------------------
//
// Any number of video and audio inputs (one is always free), one byte-stream
// output to the File Writer, as the WebM muxer.
inline constexpr win::CLSID CLSID_MatroskaMuxer = win::GUID::Parse("{1E4A3F52-8C0D-4B6E-A7F1-5D2C9B3E8A41}");

// ---- The Vorbis encoder and the Ogg multiplexer --------------------------------------
//
// The encoder takes 16-bit PCM and gives Vorbis packets: MEDIASUBTYPE_Vorbis2
// with a FORMAT_VorbisFormat2 block, a VORBISFORMAT2 followed by the three
// Vorbis headers, of the sizes it gives. Each sample is one packet, its
// media times the granule positions before and after it.
inline constexpr win::CLSID CLSID_VorbisEncoder = win::GUID::Parse("{5C94FE86-B93B-467F-BFC3-BD6C91416F9B}");
inline constexpr win::IID IID_IVorbisEncodeSettings = win::GUID::Parse("{A4C6A887-7BD3-4B33-9A57-A3EB10924D3A}");
inline constexpr win::GUID MEDIASUBTYPE_Vorbis2 = win::GUID::Parse("{8D2FD10B-5841-4A6B-8905-588FEC1ADED9}");
inline constexpr win::GUID FORMAT_VorbisFormat2 = win::GUID::Parse("{B36E107F-A938-4387-93C7-55E966757473}");
// The Ogg multiplexer writes its file itself (IFileSinkFilter).
inline constexpr win::CLSID CLSID_OggMultiplexer = win::GUID::Parse("{7F3B1C28-4E5A-4D09-B6C2-91E8A0D5F372}");

struct VORBISFORMAT2 {
    win::DWORD Channels;
    win::DWORD SamplesPerSec;
    win::DWORD BitsPerSample;
    win::DWORD HeaderSize[3];
};
static_assert(sizeof(VORBISFORMAT2) == 24);

// The encoder's rate control. Managed bitrates in kbit/s, each -1 for
// unset; quality in hundredths (0 to 100, libvorbis's 0.0 to 1.0), -1 for
// unset. A quality that is set wins; without one, any bitrate that is set
// makes the encoder manage its bitrate; with neither the encoder's default
// quality (0.3) holds. Thread contract: any thread; a change takes effect at
// the next run (E_UNEXPECTED while the filter streams, VFW_E_ALREADY_CONNECTED
// while its output is connected: its type carries the headers the settings
// make).
struct IVorbisEncodeSettings : win::IUnknown {
    WIN_INTERFACE_ID(IVorbisEncodeSettings, win::IUnknown)
    virtual win::HRESULT SetManagedBitrates(win::LONG AvgKbps, win::LONG MinKbps, win::LONG MaxKbps) = 0;
    virtual win::HRESULT SetQuality(win::LONG Quality) = 0;
    virtual win::HRESULT GetSettings(win::LONG* AvgKbps, win::LONG* MinKbps, win::LONG* MaxKbps,
                                     win::LONG* Quality) = 0;
};

}  // namespace pixhaul
