/*
 * Runs the filters' registration functions one after another and keeps no once-only flag itself,
 * so repeated calls rely on the guards inside those functions.
 */
#include "filters/maker/MakerFilters.h"

#include "filters/maker/AudioEffects.h"
#include "filters/maker/Dump.h"
#include "filters/maker/NetworkSource.h"
#include "filters/maker/FFMPEGEncoder.h"
#include "filters/maker/Resize.h"
#include "filters/maker/ScreenCapture.h"
#include "filters/maker/VideoEffects.h"
#include "filters/maker/VideoMixer.h"
#include "filters/maker/WavDest.h"

namespace filters {

void RegisterMakerFilters() {
    RegisterDump();
    RegisterVideoEffects();
    RegisterScreenCapture();
    RegisterResize();
    RegisterWavDest();
    // Enters five classes in one call, behind a function-local static that makes repeats do
    // nothing.
    RegisterNetworkSources();
    RegisterFFMPEGEncoder();
    RegisterVideoMixer();
    RegisterAudioEffects();
}

}  // namespace filters
