// The maker's audio-effects filter ("MW Audio Effects"): one audio input
// ("In") and one output ("Out") of the same type: PCM of 8 (unsigned), 16,
// 24 or 32 bits, or 32-bit float, one to eight channels (FORMAT_WaveFormatEx).
//
// Every buffer is taken to float, run through the chain of effects in chain
// order (each within its time window, on the samples of the buffer that lie
// in it) and written back in the stream's format, clipped. Effects that
// change the number of samples (tempo, pitch) are stamped from the first
// input time on at the sample rate, so a live graph keeps its time; the
// sound they hold at the end of the stream goes out before it ends.
//
// It is reached through IDCDSPFilterInterface (IID_DCDSPFilter) and
// IMWAudioEffectTime (graph/PHFiltersAPI6.h); each effect of the chain
// through its own interface. Create it with
// CoCreateInstance(pixhaul::CLSID_MWAudioEffects4) once RegisterAudioEffects
// (or RegisterMakerFilters) has run.
#pragma once

#include "graph/PHFiltersAPI6.h"  // CLSID_MWAudioEffects4

namespace filters {

// Enters the audio-effects filter in the filter registry table, once; later
// calls do nothing. Any thread.
void RegisterAudioEffects();

}  // namespace filters
