// The audio compressors the system device enumerator lists in
// CLSID_AudioCompressorCategory, under the names of the platform's ACM
// codecs, all one filter parametrised by a codec table:
//   "PCM"              PCM of any listed rate, 1 or 2 channels, 8, 16, 24 or
//                      32 bits (libswresample)
//   "IMA ADPCM"        WAVE_FORMAT_DVI_ADPCM, 4 bits
//   "Microsoft ADPCM"  WAVE_FORMAT_ADPCM, 4 bits, the seven standard coefficient pairs
//   "CCITT A-Law"      WAVE_FORMAT_ALAW
//   "CCITT u-Law"      WAVE_FORMAT_MULAW
//   "GSM 6.10"         WAVE_FORMAT_GSM610, 8000 Hz mono
//   "MPEG Layer-3"     WAVE_FORMAT_MPEGLAYER3 (libmp3lame)
//
// Input: PCM of 8 or 16 bits, 1 to 8 channels. Once the input is connected
// the output offers the codec's formats (IAMStreamConfig::GetStreamCaps lists
// them, the input's own rate and channels first); SetFormat with one of them
// makes it the only one offered. The sound is converted to the output's rate
// and channels first, so every listed format can be made of any input.
// Output samples are sync points, timed by the number of samples before
// them from the time of the input they came from: a gap in the input's
// times stays a gap.
#pragma once

namespace win {

// Enters the compressors whose encoder this libavcodec has in the filter
// registry table (merit MERIT_DO_NOT_USE: they are chosen by name), once;
// later calls do nothing. Any thread.
void RegisterAudioCompressors();

}  // namespace win
