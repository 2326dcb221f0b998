// The media detector: opens a media file, lists its audio and video streams
// and tells the media type, length and frame rate of each.
//
// Files are probed by their content, never by their name, through
// libavformat, and are read from the local file system only. The stream
// types are the ones a splitter of the platform would offer:
//
// video (FORMAT_VideoInfo, a VIDEOINFOHEADER with the picture's width and
// height, bit count, compression code and AvgTimePerFrame from the frame rate):
//
//   stream                              subtype                  biCompression      biBitCount
//   raw BGR24, BGRA / BGR0, PAL8        RGB24, RGB32, RGB8       BI_RGB             24, 32, 8
//   raw RGB555LE, RGB565LE              RGB555, RGB565           BI_RGB, BITFIELDS  16
//   raw YUYV422, UYVY422, YVYU422       YUY2, UYVY, YVYU         the FOURCC         16
//   raw YUV420P, NV12                   I420, NV12               the FOURCC         12
//   MJPEG, H.264, HEVC, MPEG-4 part 2   MJPG, H264, HEVC, MP4V   the FOURCC         stored, else 24
//   MS-MPEG4 v2, v3                     MP42, MP43               the FOURCC         stored, else 24
//   WMV1, WMV2, WMV3, VC-1              WMV1, WMV2, WMV3, WVC1   the FOURCC         stored, else 24
//   DV                                  dvsd                     'dvsd'             stored, else 24
//   other raw pictures                  the container's FOURCC, else the pixel format's,
//                                       with the pixel format's bit count
//   other codecs                        the container's FOURCC, else the codec's RIFF FOURCC
//   (GUID_NULL and compression 0 for a stream that has no FOURCC at all)
//
// Uncompressed pictures are bottom-up (positive height) with fixed-size
// samples of the picture's size; compressed ones have variable-size samples
// and, unless the codec is intra-only, temporal compression.
//
// audio (FORMAT_WaveFormatEx, a WAVEFORMATEX without extra bytes):
// MEDIASUBTYPE_PCM for integer PCM, else the subtype of the stream's wave
// format tag ({tag-0000-0010-8000-00AA00389B71}): IEEE_FLOAT for float PCM,
// the container's tag in RIFF files, else the RIFF tag of the codec.
#pragma once

#include "platform/com/BStr.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/win32/WinTypes.h"

namespace win {

struct ISampleGrabber;

inline constexpr CLSID CLSID_MediaDet = GUID::Parse("{65BD0711-24D2-4FF7-9324-ED2E5D3ABAFA}");
inline constexpr IID IID_IMediaDet = GUID::Parse("{65BD0710-24D2-4FF7-9324-ED2E5D3ABAFA}");

// Thread contract: the detector may be called from any thread; its calls
// are serialised.
//
// Methods in the platform's order. Those the system does not use (the filter
// form, bitmap grabbing, the sample grabber) answer E_NOTIMPL. Without a file
// the stream methods answer E_INVALIDARG.
struct IMediaDet : IUnknown {
    WIN_INTERFACE_ID(IMediaDet, IUnknown)
    virtual HRESULT get_Filter(IUnknown** pVal) = 0;
    virtual HRESULT put_Filter(IUnknown* newVal) = 0;
    // The number of audio and video streams of the file.
    virtual HRESULT get_OutputStreams(LONG* pVal) = 0;
    virtual HRESULT get_CurrentStream(LONG* pVal) = 0;
    // 0 to get_OutputStreams - 1, in the file's order (E_INVALIDARG otherwise).
    virtual HRESULT put_CurrentStream(LONG newVal) = 0;
    // The major type of the current stream.
    virtual HRESULT get_StreamType(GUID* pVal) = 0;
    // The same as braced text, a new BSTR for the caller to free.
    virtual HRESULT get_StreamTypeB(BSTR* pVal) = 0;
    // The current stream's length in seconds.
    virtual HRESULT get_StreamLength(double* pVal) = 0;
    virtual HRESULT get_Filename(BSTR* pVal) = 0;
    // Opens and probes the file; the current stream becomes 0.
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a name that is no file,
    // VFW_E_INVALID_FILE_FORMAT for a file with no audio or video stream
    // that can be read.
    virtual HRESULT put_Filename(BSTR newVal) = 0;
    virtual HRESULT GetBitmapBits(double StreamTime, LONG* pBufferSize, char* pBuffer, LONG Width,
                                  LONG Height) = 0;
    virtual HRESULT WriteBitmapBits(double StreamTime, LONG Width, LONG Height, BSTR Filename) = 0;
    // Fills *pVal (whose old content is not freed) with the current stream's
    // type; the caller frees it with FreeMediaType.
    virtual HRESULT get_StreamMediaType(AM_MEDIA_TYPE* pVal) = 0;
    virtual HRESULT GetSampleGrabber(ISampleGrabber** ppVal) = 0;
    // Frames per second of the current stream; VFW_E_INVALIDMEDIATYPE for audio.
    virtual HRESULT get_FrameRate(double* pVal) = 0;
    virtual HRESULT EnterBitmapGrabMode(double SeekTime) = 0;
};

// Registers CLSID_MediaDet in the class registry (CoCreateInstance, in
// process). True when it registered the class, false when it was already
// registered. Any thread may call it, any number of times.
bool RegisterMediaDet();

}  // namespace win
