#include "platform/dshow/EngineRegistration.h"

#include "platform/com/ComApi.h"
#include "platform/dshow/CaptureGraphBuilder.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FilterData.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/MediaDet.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/codecs/AudioCompressors.h"
#include "platform/dshow/codecs/VideoCompressors.h"
#include "platform/dshow/stock/AudioRenderer.h"
#include "platform/dshow/stock/AviDecompressor.h"
#include "platform/dshow/stock/AviMux.h"
#include "platform/dshow/stock/ColorSpaceConverter.h"
#include "platform/dshow/stock/DvMuxer.h"
#include "platform/dshow/stock/DvSplitter.h"
#include "platform/dshow/stock/DvVideoDecoder.h"
#include "platform/dshow/stock/DvVideoEncoder.h"
#include "platform/dshow/stock/FileWriter.h"
#include "platform/dshow/stock/InfTee.h"
#include "platform/dshow/stock/Mpeg2Demultiplexer.h"
#include "platform/dshow/stock/NullRenderer.h"
#include "platform/dshow/stock/SampleGrabber.h"
#include "platform/dshow/stock/SmartTee.h"
#include "platform/dshow/stock/VideoRenderer.h"
#include "platform/dshow/stock/Vmr9Renderer.h"

namespace win {

void RegisterEngineClasses() {
    // A function-local static: the work is done once, on first use, whatever
    // the order in which the program's static objects are made (the class
    // registry and the error names are made on first use too).
    static const bool registered = [] {
        RegisterDShowErrorNames();
        CoRegisterClass(CLSID_FilterGraph, CreateFilterGraphManager);
        CoRegisterClass(CLSID_CaptureGraphBuilder2, CreateCaptureGraphBuilder);
        RegisterMediaDet();
        RegisterDeviceEnumClasses();
        CoRegisterClass(CLSID_FilterMapper2, CreateFilterMapper);
        // The registry mirrors the table from here on, so the bags and the
        // mapper read the merits written there.
        StartFilterDataMirror();
        RegisterSmartTee();
        RegisterAudioRenderer();
        RegisterMpeg2Demultiplexer();
        RegisterInfTee();
        RegisterFileWriter();
        RegisterAviMux();
        RegisterNullRenderer();
        RegisterSampleGrabber();
        RegisterColorSpaceConverter();
        RegisterAviDecompressor();
        RegisterDvSplitter();
        RegisterDvVideoDecoder();
        RegisterVideoCompressors();
        RegisterAudioCompressors();
        RegisterDvVideoEncoder();
        RegisterDvMuxer();
        RegisterVideoRenderer();
        RegisterVmr9Renderer();
        return true;
    }();
    (void)registered;
}

namespace {

// Registers the classes as the program starts.
[[maybe_unused]] const bool g_registeredAtStart = (RegisterEngineClasses(), true);

}  // namespace

}  // namespace win

// Referenced from the link line (see CMakeLists.txt) so that the linker keeps
// this file, and with it the registration at start, in every program.
extern "C" void pixhaul_dshow_engine_registration() {}
