// The maker's dump filter ("Dump"): one input ("Input") that accepts every
// media type and writes the raw bytes of every sample it receives, in the
// order they arrive, to its file, ignoring the samples' times.
//
// IFileSinkFilter and IFileSinkFilter2 name the file and the mode. Pausing
// from Stopped creates the file, or truncates an existing one; when that
// fails the state change fails with the system's reason and no file is left
// behind. End of stream and Stop close the file (nothing is buffered, so a
// closed file is complete); end of stream reports EC_COMPLETE as a renderer
// does. Its input pin offers IStream on the file, as the File writer's does,
// so an encoder upstream can write its tag at offset 0 when it stops. See
// platform/dshow/stock/FileSink.h.
//
// Create it with CoCreateInstance(pixhaul::CLSID_MWDump) once RegisterDump
// (or RegisterMakerFilters) has run.
#pragma once

#include "graph/PHFiltersAPI6.h"  // CLSID_MWDump

namespace filters {

// Enters the dump filter in the filter registry table, once; later calls do
// nothing. Any thread.
void RegisterDump();

}  // namespace filters
