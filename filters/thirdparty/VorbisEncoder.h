// The Vorbis encoder filter ("Vorbis Encoder"), over libvorbis.
//
// One input ("In"): 16-bit PCM, 1 to 8 channels, 8000 to 192000 Hz. One
// output ("Out"): MEDIASUBTYPE_Vorbis2 with a FORMAT_VorbisFormat2 block
// that carries the three Vorbis headers (a multiplexer writes them before
// the first packet). Each output sample is one Vorbis packet, timed from the
// granule positions it spans counted from the first input sample's time; its
// media times are those granule positions. A buffer that starts later
// than the samples before it reach (a buffer the source lost) is preceded
// by silence of the missing length, so that the packets' times stay with
// the clock and the picture.
//
// IVorbisEncodeSettings holds the rate control (see PHThirdPartyAPI6.h) for
// the next run. End of stream delivers the last packets (the last marks the
// end of the stream); Stop without end of stream drops the audio still in
// the encoder (less than one block).
//
// Create it with CoCreateInstance(pixhaul::CLSID_VorbisEncoder) once
// RegisterVorbisEncoder (or RegisterThirdPartyFilters) has run.
#pragma once

#include "graph/PHThirdPartyAPI6.h"  // CLSID_VorbisEncoder, IVorbisEncodeSettings

namespace filters {

// Enters the Vorbis encoder in the filter registry table (among all
// filters, merit MERIT_DO_NOT_USE), once. Any thread.
void RegisterVorbisEncoder();

}  // namespace filters
