// The DV Video Encoder: encodes video into DV25 frames ("dvsd", IEC 61834)
// with libavcodec's DV encoder: PAL, 720 x 576 at 25 frames a second (4:2:0),
// or NTSC, 720 x 480 at 30000/1001 (4:1:1).
//
// Input ("In"): FORMAT_VideoInfo video in RGB24, RGB32, YUY2, UYVY, I420,
// YV12 or NV12 of any size, scaled to the DV size with libswscale. Output
// ("Out"): MEDIATYPE_Video, dvsd, FORMAT_VideoInfo (biCompression 'dvsd'),
// 720 x 576 or 480, AvgTimePerFrame 400000 or 333667, fixed samples of
// 144000 or 120000 bytes, each a sync point. DV has one frame rate a
// system, so the encoder offers no IAMStreamConfig: it gives exactly one
// frame a DV frame period from the first input frame's time on, each period
// showing the input frame whose time (to its stop time, else the input
// type's frame time, else one DV period) holds the period's middle, the
// last frame repeated over a gap. A 30 frames a second source into PAL
// loses one frame in six; a 15 frames a second one is repeated.
//
// IDVEnc: put_IFormatResolution takes DVENCODERVIDEOFORMAT_PAL or _NTSC with
// DVENCODERFORMAT_DVSD and DVENCODERRESOLUTION_720x480 (the full picture of
// either system); other formats and resolutions are E_INVALIDARG (only DV25
// at full size is encoded), a change of system while the output is connected
// VFW_E_ALREADY_CONNECTED, and any call while the filter streams
// VFW_E_NOT_STOPPED; its DVINFO argument is not read. get_IFormatResolution
// answers the settings and, asked for it, the DVINFO of the frames it makes
// (their VAUX packs; the encoder writes no audio packs). PAL by default.
//
// Create it with CoCreateInstance(CLSID_DVVideoEnc) once
// RegisterDvVideoEncoder has run (the engine calls it as a program starts).
#pragma once

#include "platform/dshow/StockClassIds.h"  // CLSID_DVVideoEnc

namespace win {

// Enters the "DV Video Encoder" in the filter registry table, in the video
// compressor category (merit MERIT_DO_NOT_USE), once; later calls do
// nothing. Any thread.
void RegisterDvVideoEncoder();

}  // namespace win
