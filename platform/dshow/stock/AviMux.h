// The AVI Mux: turns the samples of its inputs into an AVI file that the
// File writer connected to its output stores.
//
// Inputs: there is always one free input; connecting it adds the next
// ("Input 01", "Input 02", ...). Each takes video (FORMAT_VideoInfo or
// FORMAT_VideoInfo2, uncompressed or any FOURCC), audio (FORMAT_WaveFormatEx,
// PCM or compressed) or interleaved DV (MEDIATYPE_Interleaved / dvsd /
// FORMAT_DvInfo, written as a type-1 'iavs' stream); the connected inputs
// are the file's streams, in pin order. The output ("AVI Out",
// MEDIATYPE_Stream / MEDIASUBTYPE_Avi) goes to the File writer, whose input
// pin's IStream the mux writes through, so that it can come back and patch:
// the file is finished when every input ended its stream or, at the latest,
// at Stop, and then plays anywhere and says how long it is.
//
// Time: every stream counts from the earliest start time among the inputs'
// first samples (until each input has sent one, the mux holds what came).
// A video stream that starts late, or skips more than about one and a half
// frame times, gets empty chunks (the previous frame again); PCM audio that
// starts late or loses a buffer gets silence of the missing length; so the
// picture and the sound stay in step. Compressed audio cannot be filled: a
// late start sets the stream's start (dwStart) and a gap within it stays.
//
// IConfigAviMux: the master stream (the video streams' header rates are set
// so that their durations equal the master's; audio rates stay, as players
// take them from the format) and the AVI 1.0 index (idx1 over the first
// RIFF, on by default). IConfigInterleaving: INTERLEAVE_FULL writes the
// streams' chunks in time order, holding a chunk at most one interleaving
// period (1 s by default) for a stream that lags; the other modes write the
// chunks as they come (capture sources deliver them in step). With one
// input nothing is held back.
//
// Create it with CoCreateInstance(CLSID_AviDest) once RegisterAviMux has
// run (the engine calls it as a program starts).
#pragma once

#include <cstdint>

#include "platform/dshow/Interfaces_Filter.h"
#include "platform/dshow/StockClassIds.h"  // CLSID_AviDest

namespace win {

// Enters the AVI Mux in the filter registry table, once; later calls do
// nothing. Any thread.
void RegisterAviMux();

// For tests: the RIFF size limit of the files the mux writes from its next
// run on (the platform's 1 GiB by default). E_NOINTERFACE for another filter.
HRESULT SetAviMuxRiffLimit(IBaseFilter* mux, uint64_t limit);

}  // namespace win
