// The LAME MP3 encoder filter ("LAME Audio Encoder"), over libmp3lame.
//
// One input ("In"): PCM, 16 bits, mono or stereo, at one of the MPEG rates
// (8000 to 48000 Hz); any other audio is refused. One output ("Out"):
// MEDIATYPE_Audio, MEDIASUBTYPE_MP3, FORMAT_WaveFormatEx with an
// MPEGLAYER3WAVEFORMAT, whose nAvgBytesPerSec is the CBR bitrate or, in VBR
// mode, the VBR maximum (the most a stream of it can need). Each output
// sample is one whole MP3 frame, a sync point, timed from the count of
// samples it carries (the first frame starts at the first input sample's
// time); the Xing/LAME tag frame, the first of a stream with the tag on,
// starts and stops at that time too.
//
// IAudioEncoderProperties holds every setting and applies them at the next
// run (Pause from Stopped); a setter answers E_UNEXPECTED while the filter
// runs or is paused, and VFW_E_ALREADY_CONNECTED for a change of the output's
// channel count or rate while the output is connected (its type has them).
// Voice mode and mode fixed are held and answered only: libmp3lame has no
// switch for either. Dual channel is encoded as stereo (libmp3lame does not
// write it). The output rate is the input's unless set_SampleRate chose
// another MPEG rate (libmp3lame resamples).
//
// End of stream flushes the encoder and delivers the rest; Stop without end
// of stream writes the rest at the end of the file through the downstream
// pin's IStream, the only way left once downstream has stopped (without an
// IStream those last frames are lost). Then, with the tag on and an IStream
// downstream, the final Xing/LAME tag replaces the placeholder frame at
// offset 0, so a VBR file reports its true duration.
//
// Create it with CoCreateInstance(pixhaul::CLSID_LAMEDShowFilter) once
// RegisterLame (or RegisterThirdPartyFilters) has run.
#pragma once

#include "graph/PHThirdPartyAPI6.h"  // CLSID_LAMEDShowFilter, IAudioEncoderProperties

namespace filters {

// Enters the LAME encoder in the filter registry table (merit
// MERIT_DO_NOT_USE: it is created by class), once; later calls do nothing.
// Any thread.
void RegisterLame();

}  // namespace filters
