// The video compressors the system device enumerator lists in
// CLSID_VideoCompressorCategory, all one filter parametrised by a codec
// table and encoding through libavcodec:
//   "MJPEG Compressor"         MJPG  JPEG pictures, full-range 4:2:2 or 4:2:0
//   "MPEG-4 Video Compressor"  XVID  MPEG-4 part 2 (the FourCC the most players
//                                    take for it), no B-frames
//   "H.264 Video Compressor"   H264  libx264, Annex B with the parameter sets
//                                    before every key frame, no delay
//   "Huffyuv Compressor"       HFYU  lossless; YUY2, UYVY, RGB24 and RGB32 only
//
// Input: FORMAT_VideoInfo (or FORMAT_VideoInfo2) video of RGB24, RGB32 (bottom-up, or top-down for
// a negative height), YUY2, UYVY, I420 (IYUV) or NV12. Output: one type,
// FORMAT_VideoInfo of the input's size with the codec's FourCC, the frame
// time of the input or the one IAMStreamConfig::SetFormat gave (which is
// also what the encoder is told). Each output sample holds one frame with
// the input sample's times and flags; key frames are sync points.
#pragma once

namespace win {

// Enters the compressors whose encoder this libavcodec has in the filter
// registry table (merit MERIT_DO_NOT_USE: they are chosen by name), once;
// later calls do nothing. Any thread.
void RegisterVideoCompressors();

}  // namespace win
