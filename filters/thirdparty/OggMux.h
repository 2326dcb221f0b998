// The Ogg multiplexer filter ("Ogg Multiplexer"), over libogg: it writes
// the Vorbis stream it receives into an Ogg file of its own.
//
// One input ("Vorbis In"): MEDIASUBTYPE_Vorbis2 with its FORMAT_VorbisFormat2
// block (the Vorbis encoder's output). It is a file sink: the file is named
// through IFileSinkFilter, created (or truncated) at Pause from Stopped, the
// headers go on pages of their own before the first packet, and each
// packet's granule position is its media stop time (or, without media
// times, the sample count its stop time gives). The last packet is held
// back until the next comes, so that end of stream, or Stop without it,
// writes it with the end-of-stream mark on the file's last page: a file that
// was stopped is complete.
//
// Create it with CoCreateInstance(pixhaul::CLSID_OggMultiplexer) once
// RegisterOggMux (or RegisterThirdPartyFilters) has run.
#pragma once

#include "graph/PHThirdPartyAPI6.h"  // CLSID_OggMultiplexer

namespace filters {

// Enters the Ogg multiplexer in the filter registry table (among all
// filters, merit MERIT_DO_NOT_USE), once. Any thread.
void RegisterOggMux();

}  // namespace filters
