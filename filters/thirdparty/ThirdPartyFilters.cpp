/*
 * Runs the registration functions of the third-party filters one after another; no flag is kept
 * here, so repeated calls reach them too.
 */
#include "filters/thirdparty/ThirdPartyFilters.h"

#include "filters/thirdparty/Lame.h"
#include "filters/thirdparty/MatroskaMux.h"
#include "filters/thirdparty/OggMux.h"
#include "filters/thirdparty/VorbisEncoder.h"
#include "filters/thirdparty/Vp8Encoder.h"

namespace filters {

void RegisterThirdPartyFilters() {
    RegisterLame();
    RegisterVp8Encoder();
    RegisterVorbisEncoder();
    RegisterOggMux();
    RegisterMatroskaMuxers();
}

}  // namespace filters
