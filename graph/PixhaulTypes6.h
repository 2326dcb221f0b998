// The vocabulary shared by the component's programming interface and the
// wrappers of the DirectShow object layer: the published enumerations and the
// event types.
//
// Published properties of these enumerations are stored in a host's forms
// under their value names, so the value names and their order are part of the
// stored form: never rename, reorder or insert values. Where an ordinal (or a
// number made from it) reaches DirectShow or one of the filters, the comment
// at the enumeration says so.
//
// Event types are distinct types even where two share a signature, so each
// published event is declared with its own type. Every argument is passed by
// value; objects and interfaces are references the handler does not own.
//
// Types only: nothing here has a thread contract of its own.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/com/Unknown.h"
#include "platform/vcl/TypInfo.h"
#include "platform/win32/WinTypes.h"

namespace win {
class TBitmap;  // the framework's bitmap object
}  // namespace win

namespace pixhaul {

// ---------------------------------------------------------------------------
// Enumerations, in the unit's order
// ---------------------------------------------------------------------------

// LAME channel mode; the ordinal is the encoder's own mode (0 stereo, 1 joint
// stereo, 2 dual channel, 3 mono).
WIN_PUBLISHED_ENUM(TMWLameChannelsMode, CH_Standard_Stereo, CH_Joint_Stereo, CH_Dual_Stereo, CH_Mono)

// AVI interleaving; the ordinals are DirectShow's INTERLEAVE_NONE, _CAPTURE,
// _FULL and _NONE_BUFFERED.
WIN_PUBLISHED_ENUM(TMWInterleaving, Int_None, Int_Capture, Int_Full, Int_None_Buffered)

// DV encoder video format; see DVEncoderVideoFormat.
WIN_PUBLISHED_ENUM(TMWDVVideoFormat, DVF_PAL, DVF_NTSC)

// DV decoder display resolution; see DVDecoderDisplayResolution.
WIN_PUBLISHED_ENUM(TMWDVVideoResolution, DVR_FULL, DVR_HALF, DVR_QUARTER, DVR_DC)

// Recording format of the capture modes.
WIN_PUBLISHED_ENUM(TMWOutputFormat, Format_AVI, Format_WMV, Format_DV, Format_MKV, Format_PCM_ACM, Format_WMA,
                   Format_LAME, Format_Custom, Format_DirectStream_DV, Format_DirectStream_MPEG,
                   Format_FFMPEG, Format_WebM)

// Run state. Note that the running state has ordinal 0.
WIN_PUBLISHED_ENUM(TMWStatus, Status_WORK, Status_FREE)

// Kind of a video capture device.
WIN_PUBLISHED_ENUM(TMWDeviceType, DT_Standard, DT_STD_AND_MPEG2, DT_MPEG2_ONLY, DT_DV, DT_MPEG2_HDV,
                   DT_Unknown)

// Declared for host applications; nothing in the package takes it.
WIN_PUBLISHED_ENUM(TMWVUMeterStyle, VU_LinesHorizontal, VU_LinesVertical)

// Operating mode: even ordinals capture, each odd ordinal previews the same
// source as the capture mode before it.
WIN_PUBLISHED_ENUM(TMWMode, Mode_Video_Capture, Mode_Video_Preview, Mode_Audio_Capture, Mode_Audio_Preview,
                   Mode_Screen_Capture, Mode_Screen_Preview, Mode_IP_Capture, Mode_IP_Preview)

// Picture adjustment of a capture device; the ordinal is the video processing
// amplifier property (VideoProcAmp_Brightness 0 .. VideoProcAmp_Gain 9).
WIN_PUBLISHED_ENUM(TMWVideoCapAdjust, adj_Brightness, adj_Contrast, adj_Hue, adj_Saturation, adj_Sharpness,
                   adj_Gamma, adj_ColorEnable, adj_WhiteBalance, adj_BacklightCompensation, adj_Gain)

// Classic video renderer, Video Mixing Renderer 9, Enhanced Video Renderer, or none.
WIN_PUBLISHED_ENUM(TMWVideoRenderer, VR_VideoRenderer, VR_VMR9, VR_EVR, VR_NONE)

// DV transport commands; transport states are reported in the same numbering.
WIN_PUBLISHED_ENUM(TMWDVCommand, DV_PLAY, DV_STOP, DV_PAUSE, DV_REW, DV_FF, DV_STEP_FW, DV_STEP_REV,
                   DV_FASTEST_FWD, DV_SLOWEST_FWD, DV_FASTEST_REV, DV_SLOWEST_REV, DV_RECORD, DV_RECORD_PAUSE,
                   DV_PLAY_SLOW_FWD_6, DV_PLAY_SLOW_FWD_5, DV_PLAY_SLOW_FWD_4, DV_PLAY_SLOW_FWD_3,
                   DV_PLAY_SLOW_FWD_2, DV_PLAY_SLOW_FWD_1, DV_PLAY_FAST_FWD_1, DV_PLAY_FAST_FWD_2,
                   DV_PLAY_FAST_FWD_3, DV_PLAY_FAST_FWD_4, DV_PLAY_FAST_FWD_5, DV_PLAY_FAST_FWD_6,
                   DV_PLAY_SLOW_REV_6, DV_PLAY_SLOW_REV_5, DV_PLAY_SLOW_REV_4, DV_PLAY_SLOW_REV_3,
                   DV_PLAY_SLOW_REV_2, DV_PLAY_SLOW_REV_1, DV_PLAY_FAST_REV_1, DV_PLAY_FAST_REV_2,
                   DV_PLAY_FAST_REV_3, DV_PLAY_FAST_REV_4, DV_PLAY_FAST_REV_5, DV_PLAY_FAST_REV_6, DV_REVERSE,
                   DV_REVERSE_PAUSE)

// Kinds of special filters listed for the application.
WIN_PUBLISHED_ENUM(TMWSpecFilterType, SF_MPEG12_Muxer, SF_MPEG12_Splitter, SF_MPEG12_Video_Decoder,
                   SF_MPEG1_Audio_Decoder, SF_Muxers, SF_AudioEncoders, SF_VideoEncoders,
                   SF_Hardware_Video_Encoder)

// Image format of a saved frame.
WIN_PUBLISHED_ENUM(TMWImageFormat, IM_BMP, IM_JPEG, IM_PNG, IM_GIF, IM_TIFF)

// Background picture: centred, stretched or tiled.
WIN_PUBLISHED_ENUM(TMWBGImageDrawMode, DM_Center, DM_Stretch, DM_Repeat)

// Kind of an audio effect; see AudioEffectFilterType (PHAudioEffects6) for the
// effect number the audio-effects filter receives.
WIN_PUBLISHED_ENUM(TMWAudioEffectType, AE_Amplify, AE_BandPass, AE_ChannelOrder, AE_DownMix,
                   AE_DynamicAmplify, AE_EchoDelay, AE_Equalizer, AE_Flanger, AE_HighPass, AE_LowPass,
                   AE_Notch, AE_PhaseInvert, AE_Phaser, AE_PitchScale, AE_PitchShift, AE_Sound3D, AE_Tempo,
                   AE_TrebleEnhancer, AE_TrueBass, AE_DMOChorus, AE_DMOCompressor, AE_DMODistortion,
                   AE_DMOEcho, AE_DMOFlanger, AE_DMOGargle, AE_DMOI3DL2Reverb, AE_DMOParamEQ,
                   AE_DMOWavesReverb, AE_ParametricEQ)

// FFT size: ordinal k means 2^(k+1) points. Same ordinals as TDCFFTSize
// (PHAudioEffects6), which takes a value of this type unchanged.
WIN_PUBLISHED_ENUM(TMWFFTSize, fts2, fts4, fts8, fts16, fts32, fts64, fts128, fts256, fts512, fts1024,
                   fts2048, fts4096, fts8192)

// Kind of network camera stream; chooses the source filter.
WIN_PUBLISHED_ENUM(TMWIPSource, IP_HTTP_JPEG, IP_HTTP_MJPEGorMPEG4orH264, IP_RTSP_TCP, IP_RTSP_UDP,
                   IP_RTSP_HTTP, IP_MMS_WMV)

// Kind of a picture-in-picture source.
WIN_PUBLISHED_ENUM(TMWPIPSource, PIP_VideoCaptureDevice, PIP_IP_Camera, PIP_Screen)

// Picture-in-picture layout.
WIN_PUBLISHED_ENUM(TMWPIPMode, PM_Custom, PM_Horizontal, PM_Vertical)

// Kind of a video effect; the ordinal is written into the type field of the
// effect record the video-effects filter receives.
WIN_PUBLISHED_ENUM(TMWEffectType, ef_text_logo, ef_graphic_logo, ef_blue, ef_blur, ef_color_noise,
                   ef_contrast, ef_darkness, ef_filter_blue, ef_filter_blue_2, ef_filter_green,
                   ef_filter_green2, ef_filter_red, ef_filter_red2, ef_flip_down, ef_flip_right, ef_green,
                   ef_greyscale, ef_invert, ef_lightness, ef_marble, ef_mirror_down, ef_mirror_right,
                   ef_mono_noise, ef_mosaic, ef_posterize, ef_red, ef_saturation, ef_shake_down, ef_solorize,
                   ef_spray, ef_denoise_cast, ef_denoise_adaptive, ef_denoise_mosquito, ef_deint_blend,
                   ef_deint_triangle, ef_deint_cavt)

// Declared for host applications; nothing in the package takes it.
WIN_PUBLISHED_ENUM(TMWStretchMode, sm_stretch, sm_letterbox, sm_crop, sm_none)

// Text logo antialiasing; the ordinals are the GDI+ text rendering hints
// (TextRenderingHintSystemDefault 0 .. TextRenderingHintClearTypeGridFit 5).
WIN_PUBLISHED_ENUM(TMWTextAntialiasingMode, am_system_default, am_SingleBitPerPixelGridFit,
                   am_SingleBitPerPixel, am_AntiAliasGridFit, am_AntiAlias, am_ClearTypeGridFit)

// Text logo gradient; the ordinals are the GDI+ linear gradient modes.
WIN_PUBLISHED_ENUM(TMWTextGradientMode, gm_horizontal, gm_vertical, gm_forward_diagonal, gm_backward_diagonal)

// Text logo effect.
WIN_PUBLISHED_ENUM(TMWTextEffectMode, bm_none, bm_inner, bm_outer, bm_inner_and_outer, bm_embossed,
                   bm_outline, bm_filled_outline, bm_halo)

// Text logo alignment.
WIN_PUBLISHED_ENUM(TMWTextAlign, al_left, al_center, al_right)

// Text logo drawing quality.
WIN_PUBLISHED_ENUM(TMWTextDrawMode, dq_bicubic_hq, dq_bilinear_hq, dq_nearest_neighbor, dq_bicubic,
                   dq_bilinear, dq_standard_hq, dq_standard_lq, dq_system_default)

// Text logo background shape.
WIN_PUBLISHED_ENUM(TMWTextShapeType, st_rectangle, st_ellipse)

// Text logo flip.
WIN_PUBLISHED_ENUM(TMWTextFlipMode, fm_none, fm_x, fm_y, fm_x_and_y)

// Text logo rotation.
WIN_PUBLISHED_ENUM(TMWTextRotationMode, rm_none, rm_90, rm_180, rm_270)

// Chroma key colour, handed to the video-effects filter (0 red, 1 green, 2 blue).
WIN_PUBLISHED_ENUM(TMWChromaColor, Chroma_Red, Chroma_Green, Chroma_Blue)

// Resize method, handed to the resizer filter.
WIN_PUBLISHED_ENUM(TMWResizeMode, rm_CropOnly, rm_NearestNeighbor, rm_Bilinear, rm_Bicubic, rm_Lancroz)

// Rotation, handed to the resizer filter.
WIN_PUBLISHED_ENUM(TMWRotateMode, rt_None, rt_90, rt_180, rt_270)

// Whether a resizer instance resizes or rotates.
WIN_PUBLISHED_ENUM(TMWResizeFilterMode, fm_Resize, fm_Rotate)

// Ogg Vorbis rate control.
WIN_PUBLISHED_ENUM(TMWVorbisMode, VorbisMode_Quality, VorbisMode_Bitrate)

// VP8 deadline.
WIN_PUBLISHED_ENUM(TVP8QualityMode, VP8Quality_BestQualityBetaDoNotUse, VP8Quality_GoodQuality,
                   VP8Quality_RealtimeMode)

// VP8 end usage.
WIN_PUBLISHED_ENUM(TVP8EndUsageMode, VP8EndUsageMode_CBR, VP8EndUsageMode_Default, VP8EndUsageMode_VBR)

// Container of the FFMPEG encoder filter.
WIN_PUBLISHED_ENUM(TMWFFMPEGOutputFormat, FFMPEGOutputFormat_FLV, FFMPEGOutputFormat_MPEG1,
                   FFMPEGOutputFormat_MPEG1VCD, FFMPEGOutputFormat_MPEG2, FFMPEGOutputFormat_MPEG2TS,
                   FFMPEGOutputFormat_MPEG2SVCD, FFMPEGOutputFormat_MPEG2DVD, FFMPEGOutputFormat_MPEG4)

// TV system of the FFMPEG encoder filter.
WIN_PUBLISHED_ENUM(TMWFFMPEGTVSystem, FFMPEGTVSystem_None, FFMPEGTVSystem_PAL, FFMPEGTVSystem_NTSC,
                   FFMPEGTVSystem_Film)

// Which settings dialog of a filter: ppDefault is the filter's own property
// pages; 1 to 3 the Video for Windows capture dialogs Display, Format and
// Source; 4 and 5 the compression dialogs Config and About.
WIN_PUBLISHED_ENUM(TMWPropertyPage, ppDefault, ppVFWCapDisplay, ppVFWCapFormat, ppVFWCapSource,
                   ppVFWCompConfig, ppVFWCompAbout)

// Rate control of a custom Windows Media stream.
WIN_PUBLISHED_ENUM(TMWWMVStreamMode, MW_SM_CBR, MW_SM_VBR_Quality, MW_SM_VBR_Bitrate, MW_SM_VBR_PeakBitrate)

// Where the Windows Media profile comes from: a file, an embedded profile,
// custom settings, or a Windows Media 8 system profile.
WIN_PUBLISHED_ENUM(TMWWMVMode, MW_WM_ExternalProfile, MW_WM_InternalProfile, MW_WM_CustomSettings,
                   MW_WM_V8_SystemProfile)

// TV system of a custom Windows Media video stream.
WIN_PUBLISHED_ENUM(TMWTVSystem, MW_TS_PAL, MW_TS_NTSC, MW_TS_Other)

// Media type a sample grabber asks for.
WIN_PUBLISHED_ENUM(TDSSampleGrabberMediaType, SG_RGB24, SG_RGB32, SG_PCM)

// ---------------------------------------------------------------------------
// Numbers the DV filters receive
// ---------------------------------------------------------------------------

// The DV video decoder's display resolution (DVRESOLUTION_FULL 1000 .. _DC 1003).
constexpr int32_t DVDecoderDisplayResolution(TMWDVVideoResolution resolution) {
    return 1000 + static_cast<int32_t>(win::Ord(resolution));
}

// The DV encoder's video format (NTSC 2000, PAL 2001).
constexpr int32_t DVEncoderVideoFormat(TMWDVVideoFormat format) {
    return format == TMWDVVideoFormat::DVF_PAL ? 2001 : 2000;
}

// ---------------------------------------------------------------------------
// Event types
// ---------------------------------------------------------------------------

struct TMWErrorEvent : std::function<void(win::WideString ErrorText)> {
    using function::function;
};

// The display name of a filter just added to the graph, and the filter.
struct TMWFilterEvent : std::function<void(win::WideString Name, win::IInterface* Intf)> {
    using function::function;
};

struct TMWVUMeterEventImage : std::function<void(win::TBitmap* Frame)> {
    using function::function;
};

struct TMWVUMeterEventImageH : std::function<void(win::HBITMAP Frame)> {
    using function::function;
};

struct TMWVUMeterEventImageI : std::function<void(int32_t Frame)> {
    using function::function;
};

struct TMWVUMeterEvent : std::function<void(win::WideString Values)> {
    using function::function;
};

struct TMWFrameEvent : std::function<void(win::TBitmap* Frame, int32_t StartTime, int32_t StopTime)> {
    using function::function;
};

struct TMWFrameEventH : std::function<void(win::HBITMAP Frame, int32_t StartTime, int32_t StopTime)> {
    using function::function;
};

struct TMWFrameEventI : std::function<void(int32_t Frame, int32_t StartTime, int32_t StopTime)> {
    using function::function;
};

struct TMWAudioFrameEvent
    : std::function<void(uint8_t* Frame, int32_t FrameSize, int32_t SampleRate, int32_t Channels, int32_t BPS,
                         int32_t StartTime, int32_t StopTime)> {
    using function::function;
};

// Both changed-frame events deliver the frame's handle first and the
// difference bitmap's second, the order the frame callback has always passed
// them in (older declarations of TMWChangedFrameEvent named them the other way
// round; the values were never swapped).
struct TMWChangedFrameEventI
    : std::function<void(int32_t HFrame, int32_t HDiff, int32_t DiffTop, int32_t DiffLeft, int32_t DiffHeight,
                         int32_t DiffWidth, int32_t FrameHeight, int32_t FrameWidth, double DiffPercent,
                         double ChangedPerc)> {
    using function::function;
};

struct TMWChangedFrameEvent
    : std::function<void(win::HBITMAP HFrame, win::HBITMAP HDiff, int32_t DiffTop, int32_t DiffLeft,
                         int32_t DiffHeight, int32_t DiffWidth, int32_t FrameHeight, int32_t FrameWidth,
                         double DiffPercent, double ChangedPerc)> {
    using function::function;
};

struct TMWStartEvent : std::function<void()> {
    using function::function;
};

struct TMWStopEvent : std::function<void()> {
    using function::function;
};

struct TMWMotionEvent : std::function<void(int32_t Level, win::WideString Matrix)> {
    using function::function;
};

struct TMWTVTunerTuneChannelsEvent
    : std::function<void(bool SignalPresent, int32_t Channel, int32_t Frequency, int32_t Progress)> {
    using function::function;
};

struct TMWDVDeviceEvent : std::function<void(int32_t EventCode)> {
    using function::function;
};

// The fifteen mouse-button events share one signature; each has its own type.
using TMWMouseButtonSignature = void(int32_t X, int32_t Y, bool Ctrl, bool Shift, bool Alt);

struct TMWMouseLeftDownEvent : std::function<TMWMouseButtonSignature> {
    using function::function;
};
struct TMWMouseLeftUpEvent : std::function<TMWMouseButtonSignature> {
    using function::function;
};
struct TMWMouseLeftDoubleClickEvent : std::function<TMWMouseButtonSignature> {
    using function::function;
};
struct TMWMouseRightDownEvent : std::function<TMWMouseButtonSignature> {
    using function::function;
};
struct TMWMouseRightUpEvent : std::function<TMWMouseButtonSignature> {
    using function::function;
};
struct TMWMouseRightDoubleClickEvent : std::function<TMWMouseButtonSignature> {
    using function::function;
};
struct TMWMouseMiddleDownEvent : std::function<TMWMouseButtonSignature> {
    using function::function;
};
struct TMWMouseMiddleUpEvent : std::function<TMWMouseButtonSignature> {
    using function::function;
};
struct TMWMouseMiddleDoubleClickEvent : std::function<TMWMouseButtonSignature> {
    using function::function;
};
struct TMWMouseX1DownEvent : std::function<TMWMouseButtonSignature> {
    using function::function;
};
struct TMWMouseX1UpEvent : std::function<TMWMouseButtonSignature> {
    using function::function;
};
struct TMWMouseX1DoubleClickEvent : std::function<TMWMouseButtonSignature> {
    using function::function;
};
struct TMWMouseX2DownEvent : std::function<TMWMouseButtonSignature> {
    using function::function;
};
struct TMWMouseX2UpEvent : std::function<TMWMouseButtonSignature> {
    using function::function;
};
struct TMWMouseX2DoubleClickEvent : std::function<TMWMouseButtonSignature> {
    using function::function;
};

using TMWMouseWheelSignature = void(int32_t X, int32_t Y, bool Ctrl, bool Shift, bool Alt, bool MouseLeft,
                                    bool MouseRight, bool MouseMiddle, bool MouseX1, bool MouseX2,
                                    int32_t Value);

struct TMWMouseWheelUpEvent : std::function<TMWMouseWheelSignature> {
    using function::function;
};
struct TMWMouseWheelDownEvent : std::function<TMWMouseWheelSignature> {
    using function::function;
};

// Key: one 8-bit ANSI character.
struct TMWKeyUp : std::function<void(char Key, int32_t PressedCount)> {
    using function::function;
};
struct TMWKeyDown : std::function<void(char Key, int32_t PressedCount)> {
    using function::function;
};

}  // namespace pixhaul
