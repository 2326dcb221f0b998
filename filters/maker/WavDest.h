// The maker's WAV writer ("WAV Dest"): one input ("In") of audio
// (FORMAT_WaveFormatEx, PCM or compressed) and one output ("Out",
// MEDIATYPE_Stream / MEDIASUBTYPE_WAVE) into the File writer, whose input
// pin's IStream it writes through.
//
// The file is RIFF WAVE: 'fmt ' (the WAVEFORMATEX with its cbSize extra
// bytes), 'fact' (the sample count) for formats other than PCM, then
// 'data'. The sizes are patched when the stream ends or, at the latest, at
// Stop. A file that grows past what a RIFF size can say (4 GiB) becomes
// RF64: a 'JUNK' chunk reserved at the start turns into 'ds64' with the
// true sizes, as EBU Tech 3306 describes; the limit is a parameter so that
// a test can cross it with a few megabytes. PCM buffers that come later
// than the bytes written say (a lost buffer) are preceded by silence of the
// missing length; the first buffer's time is the file's zero.
//
// Create it with CoCreateInstance(pixhaul::CLSID_WavDest) once
// RegisterWavDest (or RegisterMakerFilters) has run.
#pragma once

#include <cstdint>

#include "graph/PHFiltersAPI6.h"  // CLSID_WavDest
#include "platform/dshow/Interfaces_Filter.h"

namespace filters {

// Enters WAV Dest in the filter registry table, once; later calls do
// nothing. Any thread.
void RegisterWavDest();

// For tests: the RIFF size past which the next runs' files become RF64
// (0xFFFFFFFF by default). E_NOINTERFACE for another filter.
win::HRESULT SetWavDestSizeLimit(win::IBaseFilter* filter, uint64_t limit);

}  // namespace filters
