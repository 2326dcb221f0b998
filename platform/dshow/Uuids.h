// The identifiers of media types, subtypes, format blocks, pin categories,
// filter and device categories, time formats and the engine's stock
// classes, with their published values.
//
// Every FOURCC and wave-format subtype has the form
// {XXXXXXXX-0000-0010-8000-00AA00389B71} with the code as Data1; FourCCGuid
// builds those from the code so the table reads like the list of codes.
#pragma once

#include <cstdint>

#include "platform/com/Guid.h"
#include "platform/win32/WinTypes.h"

namespace win {

// The four characters of a FOURCC code, the first in the lowest byte.
constexpr DWORD MAKEFOURCC(char c0, char c1, char c2, char c3) {
    // Each char goes through uint8_t first. Where char is signed, a character of 0x80 or more
    // would otherwise widen to 0xFFFFFFxx, and the OR would overwrite the three higher bytes. For
    // 'v', 'i', 'd', 's' the bytes 0x76, 0x69, 0x64 and 0x73 give 0x73646976, so the code reads
    // backwards as a number but forwards in little-endian memory.
    return static_cast<DWORD>(static_cast<uint8_t>(c0)) |
           (static_cast<DWORD>(static_cast<uint8_t>(c1)) << 8) |
           (static_cast<DWORD>(static_cast<uint8_t>(c2)) << 16) |
           (static_cast<DWORD>(static_cast<uint8_t>(c3)) << 24);
}

// The subtype (or major type) whose Data1 is a FOURCC or wave-format code.
constexpr GUID FourCCGuid(DWORD code) {
    // Only Data1 varies, so two of these GUIDs are equal exactly when their codes are.
    // FourCCGuid(0x55) gives {00000055-0000-0010-8000-00AA00389B71}. To get the code back from a
    // subtype, compare the fixed tail first: the other GUIDs in this table have a Data1 too, but
    // it is no code.
    return GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr GUID FourCCGuid(const char (&code)[5]) {
    // The parameter is an array of five chars, four letters and the terminator, so a literal of
    // any other length does not compile. Shorter codes must be padded with spaces by hand. The
    // terminator is not used.
    return FourCCGuid(MAKEFOURCC(code[0], code[1], code[2], code[3]));
}

// ---- Major types -----------------------------------------------------------

inline constexpr GUID MEDIATYPE_Video = FourCCGuid("vids");
// Data1 is 0x73647561. The major type says only that the stream is audio; whether it is PCM or
// compressed is left to the subtype and the format block.
inline constexpr GUID MEDIATYPE_Audio = FourCCGuid("auds");
inline constexpr GUID MEDIATYPE_Text = FourCCGuid("txts");
inline constexpr GUID MEDIATYPE_Midi = FourCCGuid("mids");
// One stream that carries sound and picture together, as DV does, and so a major type of its own
// beside video and audio.
inline constexpr GUID MEDIATYPE_Interleaved = FourCCGuid("iavs");
inline constexpr GUID MEDIATYPE_File = FourCCGuid("file");
inline constexpr GUID MEDIATYPE_ScriptCommand = FourCCGuid("scmd");
inline constexpr GUID MEDIATYPE_LMRT = FourCCGuid("lmrt");
inline constexpr GUID MEDIATYPE_URL_STREAM = FourCCGuid("urls");
// A byte stream whose container is told by the subtype, for example MEDIASUBTYPE_Avi or
// MEDIASUBTYPE_WAVE. From here on the values are whole GUIDs without the FOURCC tail. This one and
// the next differ in a single digit, 83 against 82, so a slip in copying gives another valid type,
// not an error.
inline constexpr GUID MEDIATYPE_Stream = GUID::Parse("{E436EB83-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIATYPE_MPEG1SystemStream = GUID::Parse("{E436EB82-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIATYPE_AnalogVideo = GUID::Parse("{0482DDE1-7817-11CF-8A03-00AA006ECB65}");
// Differs from MEDIATYPE_AnalogVideo only in the third group of digits of Data1, DEE1 against
// DDE1. MEDIATYPE_Timecode continues this DEE series, while the analog video standards further
// down continue the DDE one.
inline constexpr GUID MEDIATYPE_AnalogAudio = GUID::Parse("{0482DEE1-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIATYPE_Timecode = GUID::Parse("{0482DEE3-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIATYPE_AUXLine21Data = GUID::Parse("{670AEA80-3A82-11D0-B79B-00AA003767A7}");
inline constexpr GUID MEDIATYPE_VBI = GUID::Parse("{F72A76E1-EB0A-11D0-ACE4-0000C0CC16BA}");
inline constexpr GUID MEDIATYPE_MPEG2_PACK = GUID::Parse("{36523B13-8EE5-11D1-8CA3-0060B057664A}");
// The digits E06D80xx are shared by major types, subtypes and format types: 20 and 21 are major
// types here, 22 to 34 hold subtypes, and E3 to E6 are format blocks. A value's place in the run
// does not tell which kind it is.
inline constexpr GUID MEDIATYPE_MPEG2_PES = GUID::Parse("{E06D8020-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIATYPE_MPEG2_SECTIONS = GUID::Parse("{455F176C-4B06-47CE-9AEF-8CAEF73DF7B5}");
inline constexpr GUID MEDIATYPE_CONTROL = GUID::Parse("{E06D8021-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIATYPE_DVD_ENCRYPTED_PACK = GUID::Parse("{ED0B916A-044D-11D1-AA78-00C04FC31D60}");

// ---- Subtypes: FOURCC video codes ------------------------------------------

inline constexpr GUID MEDIASUBTYPE_CLPL = FourCCGuid("CLPL");
// Names the same packed byte order as YUY2, Y0 U Y1 V, yet Data1 is 0x56595559 here and 0x32595559
// there. GUID comparison sees two unrelated types, so code that takes both must test for both.
inline constexpr GUID MEDIASUBTYPE_YUYV = FourCCGuid("YUYV");
inline constexpr GUID MEDIASUBTYPE_IYUV = FourCCGuid("IYUV");
// The same planar layout as IYUV under another code: a Y plane, then U, then V, the chroma planes
// at half width and half height. A 640 by 480 picture without row padding takes 307200 + 76800 +
// 76800 = 460800 bytes.
inline constexpr GUID MEDIASUBTYPE_I420 = FourCCGuid("I420");
inline constexpr GUID MEDIASUBTYPE_YVU9 = FourCCGuid("YVU9");
inline constexpr GUID MEDIASUBTYPE_Y411 = FourCCGuid("Y411");
inline constexpr GUID MEDIASUBTYPE_Y41P = FourCCGuid("Y41P");
inline constexpr GUID MEDIASUBTYPE_YUY2 = FourCCGuid("YUY2");
inline constexpr GUID MEDIASUBTYPE_YVYU = FourCCGuid("YVYU");
// The same samples as YUY2 with luma and chroma bytes swapped in each pair. Reading one as the
// other gives a picture of the right size with wrong colours, so the subtype must not be treated
// as a detail.
inline constexpr GUID MEDIASUBTYPE_UYVY = FourCCGuid("UYVY");
inline constexpr GUID MEDIASUBTYPE_Y211 = FourCCGuid("Y211");
// As I420 but with the V plane before the U plane. The buffer size is the same, so mixing them up
// swaps the colour differences without any size check noticing.
inline constexpr GUID MEDIASUBTYPE_YV12 = FourCCGuid("YV12");
// A Y plane followed by one plane of interleaved U and V bytes, again 12 bits a pixel, but not
// interchangeable with the three-plane layouts.
inline constexpr GUID MEDIASUBTYPE_NV12 = FourCCGuid("NV12");
inline constexpr GUID MEDIASUBTYPE_AYUV = FourCCGuid("AYUV");
inline constexpr GUID MEDIASUBTYPE_CLJR = FourCCGuid("CLJR");
inline constexpr GUID MEDIASUBTYPE_IF09 = FourCCGuid("IF09");
inline constexpr GUID MEDIASUBTYPE_CPLA = FourCCGuid("CPLA");
inline constexpr GUID MEDIASUBTYPE_MJPG = FourCCGuid("MJPG");
inline constexpr GUID MEDIASUBTYPE_TVMJ = FourCCGuid("TVMJ");
inline constexpr GUID MEDIASUBTYPE_WAKE = FourCCGuid("WAKE");
inline constexpr GUID MEDIASUBTYPE_CFCC = FourCCGuid("CFCC");
inline constexpr GUID MEDIASUBTYPE_IJPG = FourCCGuid("IJPG");
// Case counts: this code is spelled in mixed case, and "PLUM" would give a different GUID.
inline constexpr GUID MEDIASUBTYPE_Plum = FourCCGuid("Plum");
inline constexpr GUID MEDIASUBTYPE_DVCS = FourCCGuid("DVCS");
// Upper case, so Data1 is 0x44535644, while the lower-case dvsd below gives 0x64737664. The two
// are separate subtypes, and a filter that registers only one does not match the other. C++ keeps
// the names apart by case as well.
inline constexpr GUID MEDIASUBTYPE_DVSD = FourCCGuid("DVSD");
inline constexpr GUID MEDIASUBTYPE_MDVF = FourCCGuid("MDVF");
inline constexpr GUID MEDIASUBTYPE_dvsd = FourCCGuid("dvsd");
inline constexpr GUID MEDIASUBTYPE_dvhd = FourCCGuid("dvhd");
inline constexpr GUID MEDIASUBTYPE_dvsl = FourCCGuid("dvsl");
inline constexpr GUID MEDIASUBTYPE_MP42 = FourCCGuid("MP42");
inline constexpr GUID MEDIASUBTYPE_DIVX = FourCCGuid("DIVX");
inline constexpr GUID MEDIASUBTYPE_H264 = FourCCGuid("H264");
inline constexpr GUID MEDIASUBTYPE_QTRpza = FourCCGuid("rpza");
// The trailing space belongs to the code: it fills the fourth character, and Data1 becomes
// 0x20636D73. The "rle " entry is padded in the same way.
inline constexpr GUID MEDIASUBTYPE_QTSmc = FourCCGuid("smc ");
inline constexpr GUID MEDIASUBTYPE_QTRle = FourCCGuid("rle ");
inline constexpr GUID MEDIASUBTYPE_QTJpeg = FourCCGuid("jpeg");

// ---- Subtypes: uncompressed RGB --------------------------------------------

inline constexpr GUID MEDIASUBTYPE_RGB1 = GUID::Parse("{E436EB78-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB4 = GUID::Parse("{E436EB79-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB8 = GUID::Parse("{E436EB7A-524F-11CE-9F53-0020AF0BA770}");
// 16 bits a pixel with six bits of green. RGB555 below also uses 16 bits but gives green five, so
// the bit count alone cannot tell them apart and the subtype has to.
inline constexpr GUID MEDIASUBTYPE_RGB565 = GUID::Parse("{E436EB7B-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB555 = GUID::Parse("{E436EB7C-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB24 = GUID::Parse("{E436EB7D-524F-11CE-9F53-0020AF0BA770}");
// Four bytes a pixel with the fourth carrying no alpha. ARGB32 has the same pixel size but means
// its fourth byte, and its GUID is unrelated to this series.
inline constexpr GUID MEDIASUBTYPE_RGB32 = GUID::Parse("{E436EB7E-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_ARGB32 = GUID::Parse("{773C9AC0-3274-11D0-B724-00AA006C1A01}");
inline constexpr GUID MEDIASUBTYPE_ARGB1555 = GUID::Parse("{297C55AF-E209-4CB3-B757-C76D6B9C88A8}");
inline constexpr GUID MEDIASUBTYPE_ARGB4444 = GUID::Parse("{6E6415E6-5C24-425F-93CD-80102B3D1CCA}");
inline constexpr GUID MEDIASUBTYPE_Overlay = GUID::Parse("{E436EB7F-524F-11CE-9F53-0020AF0BA770}");

// ---- Subtypes: MPEG-1, containers, stock audio -----------------------------

inline constexpr GUID MEDIASUBTYPE_MPEG1Packet = GUID::Parse("{E436EB80-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_MPEG1Payload = GUID::Parse("{E436EB81-524F-11CE-9F53-0020AF0BA770}");
// Built from a wave-format tag, unlike its neighbours, so it carries the fixed FOURCC tail and
// equals what FourCCGuid makes from the tag of a matching wave format.
inline constexpr GUID MEDIASUBTYPE_MPEG1AudioPayload = FourCCGuid(0x00000050);
inline constexpr GUID MEDIASUBTYPE_MPEG1System = GUID::Parse("{E436EB84-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_MPEG1VideoCD = GUID::Parse("{E436EB85-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_MPEG1Video = GUID::Parse("{E436EB86-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_MPEG1Audio = GUID::Parse("{E436EB87-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_Avi = GUID::Parse("{E436EB88-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_QTMovie = GUID::Parse("{E436EB89-524F-11CE-9F53-0020AF0BA770}");
// A separate GUID from MEDIASUBTYPE_PCM, which is tag 1. Comparing with one does not find the
// other.
inline constexpr GUID MEDIASUBTYPE_PCMAudio_Obsolete = GUID::Parse("{E436EB8A-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_WAVE = GUID::Parse("{E436EB8B-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_AU = GUID::Parse("{E436EB8C-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_AIFF = GUID::Parse("{E436EB8D-524F-11CE-9F53-0020AF0BA770}");
// A real, non-zero GUID that says there is no subtype. It is not GUID_NULL, so a check for one
// does not cover the other.
inline constexpr GUID MEDIASUBTYPE_None = GUID::Parse("{E436EB8E-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_Asf = GUID::Parse("{3DB80F90-9412-11D1-ADED-0000F8754B99}");

// Wave-format tags as subtypes.
inline constexpr GUID MEDIASUBTYPE_PCM = FourCCGuid(0x00000001);
// The tag becomes Data1 as a number, with no characters involved: 3 gives
// {00000003-0000-0010-8000-00AA00389B71}. A reader of a WAVEFORMATEX can therefore pass wFormatTag
// straight to FourCCGuid to get the subtype.
inline constexpr GUID MEDIASUBTYPE_IEEE_FLOAT = FourCCGuid(0x00000003);
inline constexpr GUID MEDIASUBTYPE_DRM_Audio = FourCCGuid(0x00000009);
inline constexpr GUID MEDIASUBTYPE_MP3 = FourCCGuid(0x00000055);  // WAVE_FORMAT_MPEGLAYER3
inline constexpr GUID MEDIASUBTYPE_VOXWARE = FourCCGuid(0x00000075);
// AC-3 named by its wave tag. MEDIASUBTYPE_DOLBY_AC3 in the MPEG-2 group is another GUID, so the
// two do not compare equal.
inline constexpr GUID MEDIASUBTYPE_DOLBY_AC3_SPDIF = FourCCGuid(0x00000092);
inline constexpr GUID MEDIASUBTYPE_RAW_SPORT = FourCCGuid(0x00000240);
// The tag is hexadecimal, as the h in the name says: 0x241 is 577 in decimal.
inline constexpr GUID MEDIASUBTYPE_SPDIF_TAG_241h = FourCCGuid(0x00000241);

// ---- Subtypes: closed captions, satellite, video ports ---------------------

inline constexpr GUID MEDIASUBTYPE_Line21_BytePair = GUID::Parse("{6E8D4A22-310C-11D0-B79A-00AA003767A7}");
inline constexpr GUID MEDIASUBTYPE_Line21_GOPPacket = GUID::Parse("{6E8D4A23-310C-11D0-B79A-00AA003767A7}");
inline constexpr GUID MEDIASUBTYPE_Line21_VBIRawData = GUID::Parse("{6E8D4A24-310C-11D0-B79A-00AA003767A7}");
inline constexpr GUID MEDIASUBTYPE_DssVideo = GUID::Parse("{A0AF4F81-E163-11D0-BAD9-00609744111A}");
inline constexpr GUID MEDIASUBTYPE_DssAudio = GUID::Parse("{A0AF4F82-E163-11D0-BAD9-00609744111A}");
inline constexpr GUID MEDIASUBTYPE_VPVideo = GUID::Parse("{5A9B6A40-1A22-11D1-BAD9-00609744111A}");
inline constexpr GUID MEDIASUBTYPE_VPVBI = GUID::Parse("{5A9B6A41-1A22-11D1-BAD9-00609744111A}");

// ---- Subtypes: analog video standards --------------------------------------

inline constexpr GUID MEDIASUBTYPE_AnalogVideo_NTSC_M = GUID::Parse("{0482DDE2-7817-11CF-8A03-00AA006ECB65}");
// The values jump from DDE2 for NTSC_M to DDE5 here, and later from DDEC to DDF0 for SECAM_B. A
// standard cannot be worked out by adding an index to the first value; it has to be looked up by
// name.
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_PAL_B = GUID::Parse("{0482DDE5-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_PAL_D = GUID::Parse("{0482DDE6-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_PAL_G = GUID::Parse("{0482DDE7-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_PAL_H = GUID::Parse("{0482DDE8-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_PAL_I = GUID::Parse("{0482DDE9-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_PAL_M = GUID::Parse("{0482DDEA-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_PAL_N = GUID::Parse("{0482DDEB-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_PAL_N_COMBO =
    GUID::Parse("{0482DDEC-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_SECAM_B =
    GUID::Parse("{0482DDF0-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_SECAM_D =
    GUID::Parse("{0482DDF1-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_SECAM_G =
    GUID::Parse("{0482DDF2-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_SECAM_H =
    GUID::Parse("{0482DDF3-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_SECAM_K =
    GUID::Parse("{0482DDF4-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_SECAM_K1 =
    GUID::Parse("{0482DDF5-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID MEDIASUBTYPE_AnalogVideo_SECAM_L =
    GUID::Parse("{0482DDF6-7817-11CF-8A03-00AA006ECB65}");

// ---- Subtypes: MPEG-2, DVD and surround audio ------------------------------

inline constexpr GUID MEDIASUBTYPE_MPEG2_VIDEO = GUID::Parse("{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}");
// Program and transport streams are different multiplexes of the same kinds of elementary stream,
// so a demultiplexer must pick its parser by this subtype. TRANSPORT_STRIDE, two entries down, is
// a third case with a GUID from outside the series.
inline constexpr GUID MEDIASUBTYPE_MPEG2_PROGRAM = GUID::Parse("{E06D8022-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_MPEG2_TRANSPORT = GUID::Parse("{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_MPEG2_TRANSPORT_STRIDE = GUID::Parse("{138AA9A4-1EE2-4C5B-988E-19ABFDBC8A11}");
inline constexpr GUID MEDIASUBTYPE_MPEG2DATA = GUID::Parse("{C892E55B-252D-42B5-A316-D997E7A5D995}");
inline constexpr GUID MEDIASUBTYPE_MPEG2_AUDIO = GUID::Parse("{E06D802B-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_DOLBY_AC3 = GUID::Parse("{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_DVD_SUBPICTURE = GUID::Parse("{E06D802D-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_DVD_NAVIGATION_PCI = GUID::Parse("{E06D802F-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_DVD_NAVIGATION_DSI = GUID::Parse("{E06D8030-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_DVD_NAVIGATION_PROVIDER =
    GUID::Parse("{E06D8031-DB46-11CF-B4D1-00805F6CBBEA}");
// Linear PCM as DVDs store it, which is not the layout of MEDIASUBTYPE_PCM; its format block is
// identified by FORMAT_DVD_LPCMAudio.
inline constexpr GUID MEDIASUBTYPE_DVD_LPCM_AUDIO = GUID::Parse("{E06D8032-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_DTS = GUID::Parse("{E06D8033-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_SDDS = GUID::Parse("{E06D8034-DB46-11CF-B4D1-00805F6CBBEA}");

// ---- Format types ----------------------------------------------------------

inline constexpr GUID FORMAT_None = GUID::Parse("{0F6417D6-C318-11D0-A43F-00A0C9223196}");
// The format type tells which structure the format block of an AM_MEDIA_TYPE holds, here a
// VIDEOINFOHEADER. Check it, and the block's size, before casting the pointer: FORMAT_VideoInfo2
// means a VIDEOINFOHEADER2, where the bitmap header sits at a different offset.
inline constexpr GUID FORMAT_VideoInfo = GUID::Parse("{05589F80-C356-11CE-BF01-00AA0055595A}");
inline constexpr GUID FORMAT_VideoInfo2 = GUID::Parse("{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}");
// The block is a WAVEFORMATEX. Its GUID is one digit away from FORMAT_VideoInfo, 81 against 80.
inline constexpr GUID FORMAT_WaveFormatEx = GUID::Parse("{05589F81-C356-11CE-BF01-00AA0055595A}");
inline constexpr GUID FORMAT_MPEGVideo = GUID::Parse("{05589F82-C356-11CE-BF01-00AA0055595A}");
inline constexpr GUID FORMAT_MPEGStreams = GUID::Parse("{05589F83-C356-11CE-BF01-00AA0055595A}");
inline constexpr GUID FORMAT_DvInfo = GUID::Parse("{05589F84-C356-11CE-BF01-00AA0055595A}");
inline constexpr GUID FORMAT_AnalogVideo = GUID::Parse("{0482DDE0-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID FORMAT_MPEG2Video = GUID::Parse("{E06D80E3-DB46-11CF-B4D1-00805F6CBBEA}");
// A second name for the same value. Code that tests for both names tests twice for one GUID, and a
// change to the first definition changes this one too.
inline constexpr GUID FORMAT_MPEG2_VIDEO = FORMAT_MPEG2Video;
inline constexpr GUID FORMAT_DolbyAC3 = GUID::Parse("{E06D80E4-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID FORMAT_MPEG2Audio = GUID::Parse("{E06D80E5-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID FORMAT_DVD_LPCMAudio = GUID::Parse("{E06D80E6-DB46-11CF-B4D1-00805F6CBBEA}");

// ---- Pin categories and the pin property set --------------------------------

inline constexpr GUID PIN_CATEGORY_CAPTURE = GUID::Parse("{FB6C4281-0353-11D1-905F-0000C0CC16BA}");
// The categories run from 81 to 8C in hexadecimal, so after CC at 89 come STILL at 8A, TIMECODE at
// 8B and VIDEOPORT_VBI at 8C. A SourcePin built with a pointer to one of them reports it through
// IKsPropertySet.
inline constexpr GUID PIN_CATEGORY_PREVIEW = GUID::Parse("{FB6C4282-0353-11D1-905F-0000C0CC16BA}");
inline constexpr GUID PIN_CATEGORY_ANALOGVIDEOIN = GUID::Parse("{FB6C4283-0353-11D1-905F-0000C0CC16BA}");
inline constexpr GUID PIN_CATEGORY_VBI = GUID::Parse("{FB6C4284-0353-11D1-905F-0000C0CC16BA}");
inline constexpr GUID PIN_CATEGORY_VIDEOPORT = GUID::Parse("{FB6C4285-0353-11D1-905F-0000C0CC16BA}");
inline constexpr GUID PIN_CATEGORY_NABTS = GUID::Parse("{FB6C4286-0353-11D1-905F-0000C0CC16BA}");
inline constexpr GUID PIN_CATEGORY_EDS = GUID::Parse("{FB6C4287-0353-11D1-905F-0000C0CC16BA}");
inline constexpr GUID PIN_CATEGORY_TELETEXT = GUID::Parse("{FB6C4288-0353-11D1-905F-0000C0CC16BA}");
inline constexpr GUID PIN_CATEGORY_CC = GUID::Parse("{FB6C4289-0353-11D1-905F-0000C0CC16BA}");
inline constexpr GUID PIN_CATEGORY_STILL = GUID::Parse("{FB6C428A-0353-11D1-905F-0000C0CC16BA}");
inline constexpr GUID PIN_CATEGORY_TIMECODE = GUID::Parse("{FB6C428B-0353-11D1-905F-0000C0CC16BA}");
inline constexpr GUID PIN_CATEGORY_VIDEOPORT_VBI = GUID::Parse("{FB6C428C-0353-11D1-905F-0000C0CC16BA}");

// Search directions of ICaptureGraphBuilder2::FindInterface.
inline constexpr GUID LOOK_UPSTREAM_ONLY = GUID::Parse("{AC798BE0-98E3-11D1-B3F1-00AA003761C5}");
// Passed in the place of a pin category, and just as much a GUID, so the type system does not tell
// a direction from a category.
inline constexpr GUID LOOK_DOWNSTREAM_ONLY = GUID::Parse("{AC798BE1-98E3-11D1-B3F1-00AA003761C5}");

// The property set through which a pin tells its category (IKsPropertySet).
inline constexpr GUID AMPROPSETID_Pin = GUID::Parse("{9B00F101-1567-11D1-B3F1-00AA003761C5}");

// ---- Filter and device categories -----------------------------------------

inline constexpr GUID CLSID_ActiveMovieCategories = GUID::Parse("{DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}");
inline constexpr GUID CLSID_VideoInputDeviceCategory = GUID::Parse("{860BB310-5D01-11D0-BD3B-00A0C911CE86}");
inline constexpr GUID CLSID_AudioInputDeviceCategory = GUID::Parse("{33D9A762-90C8-11D0-BD43-00A0C911CE86}");
inline constexpr GUID CLSID_AudioRendererCategory = GUID::Parse("{E0F158E1-CB04-11D0-BD4E-00A0C911CE86}");
// The digits 60, 61 and 62 are video compressors, audio compressors and audio input devices. The
// video input category does not belong to this run.
inline constexpr GUID CLSID_AudioCompressorCategory = GUID::Parse("{33D9A761-90C8-11D0-BD43-00A0C911CE86}");
inline constexpr GUID CLSID_VideoCompressorCategory = GUID::Parse("{33D9A760-90C8-11D0-BD43-00A0C911CE86}");
inline constexpr GUID CLSID_LegacyAmFilterCategory = GUID::Parse("{083863F1-70DE-11D0-BD40-00A0C911CE86}");
inline constexpr GUID AM_KSCATEGORY_CAPTURE = GUID::Parse("{65E8773D-8F56-11D0-A3B9-00A0C9223196}");
inline constexpr GUID AM_KSCATEGORY_TVTUNER = GUID::Parse("{A799A800-A46D-11D0-A18C-00A02401DCD4}");
inline constexpr GUID AM_KSCATEGORY_CROSSBAR = GUID::Parse("{A799A801-A46D-11D0-A18C-00A02401DCD4}");
inline constexpr GUID AM_KSCATEGORY_TVAUDIO = GUID::Parse("{A799A802-A46D-11D0-A18C-00A02401DCD4}");
// An alias of the value above: whatever is registered under one name is found under the other, and
// listing both would give the same entries twice.
inline constexpr GUID KSCATEGORY_CAPTURE = AM_KSCATEGORY_CAPTURE;
inline constexpr GUID KSCATEGORY_ENCODER = GUID::Parse("{19689BF6-C384-48FD-AD51-90E58C79F70B}");
inline constexpr GUID KSCATEGORY_MULTIPLEXER = GUID::Parse("{7A5DE1D3-01A1-452C-B481-4FA2B96271E8}");

// ---- Time formats of IMediaSeeking -----------------------------------------

inline constexpr GUID TIME_FORMAT_NONE = GUID_NULL;
// TIME_FORMAT_NONE above is GUID_NULL, unlike MEDIASUBTYPE_None and FORMAT_None, which have values
// of their own. A zeroed GUID thus reads as no time format.
inline constexpr GUID TIME_FORMAT_FRAME = GUID::Parse("{7B785570-8C82-11CF-BC0C-00AA00AC74F6}");
inline constexpr GUID TIME_FORMAT_BYTE = GUID::Parse("{7B785571-8C82-11CF-BC0C-00AA00AC74F6}");
inline constexpr GUID TIME_FORMAT_SAMPLE = GUID::Parse("{7B785572-8C82-11CF-BC0C-00AA00AC74F6}");
inline constexpr GUID TIME_FORMAT_FIELD = GUID::Parse("{7B785573-8C82-11CF-BC0C-00AA00AC74F6}");
// Times in units of 100 nanoseconds, the same as REFERENCE_TIME: one second is 10000000.
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = GUID::Parse("{7B785574-8C82-11CF-BC0C-00AA00AC74F6}");

// ---- Stock classes of the engine -------------------------------------------

inline constexpr CLSID CLSID_FilterGraph = GUID::Parse("{E436EBB3-524F-11CE-9F53-0020AF0BA770}");
// Shares its tail with the stream subtypes above, but is a class to create, not a media type; the
// CLSID type is there for the reader and does not stop a mix-up.
inline constexpr CLSID CLSID_SystemClock = GUID::Parse("{E436EBB1-524F-11CE-9F53-0020AF0BA770}");
inline constexpr CLSID CLSID_MemoryAllocator = GUID::Parse("{1E651CC0-B199-11D0-8212-00C04FC32C45}");
inline constexpr CLSID CLSID_CaptureGraphBuilder2 = GUID::Parse("{BF87B6E1-8C27-11D0-B3F0-00AA003761C5}");

// Our own: the manual clock tests drive. Not a published class.
inline constexpr CLSID CLSID_PixhaulManualClock = GUID::Parse("{5D3C0E61-7A42-4C59-9B1E-3F6A2D0C8E17}");

}  // namespace win
