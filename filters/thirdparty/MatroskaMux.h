// The WebM muxer ("WebM Muxer", the WebM project's) and the Matroska muxer
// ("Matroska Muxer"), over libavformat's webm and matroska writers.
//
// The WebM muxer has two inputs: "Video" takes VP8 (or VP9), "Audio" takes
// Vorbis (the Vorbis encoder's Vorbis2 type). The Matroska muxer has one
// free input at any time, connecting it adds the next ("Input 01", ...);
// each takes video of FORMAT_VideoInfo or FORMAT_VideoInfo2 whose FOURCC
// libavformat knows (MJPEG, VP8, uncompressed, ...) or audio of
// FORMAT_WaveFormatEx (PCM or a compressed tag libavformat knows) or Vorbis.
// The connected inputs are the file's tracks, in pin order.
//
// The output ("Output", a byte stream) goes to the File Writer, through
// whose input pin's IStream the file is written and, when every input ended
// its stream or at Stop at the latest, finished: the duration, the cues
// (the index of key frames) and the seek head are written then, so a file
// that was stopped seeks and says how long it is.
//
// Time: every track counts from the earliest start time among the inputs'
// first samples (until each input has sent one, or half a second of them
// has come, the muxer holds what came). A frame the source dropped leaves a
// gap in the times of its track, which players fill with the frame before;
// PCM that starts late or loses a buffer gets silence of the missing length
// (players play PCM on without looking at its times); so the picture and
// the sound stay in step.
//
// Create them with CoCreateInstance(pixhaul::CLSID_WebmMuxer) or
// (pixhaul::CLSID_MatroskaMuxer) once RegisterMatroskaMuxers (or
// RegisterThirdPartyFilters) has run.
#pragma once

#include "graph/PHThirdPartyAPI6.h"  // CLSID_WebmMuxer, CLSID_MatroskaMuxer

namespace filters {

// Enters both muxers in the filter registry table (among all filters,
// merit MERIT_DO_NOT_USE), once. Any thread.
void RegisterMatroskaMuxers();

}  // namespace filters
