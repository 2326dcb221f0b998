// TMWPixhaul6: the device and codec queries of a run (the lists themselves
// are filled by RefreshLists in the shell).
#include "component/PixhaulMain6.h"
#include "component/PixhaulMain6_Swallow.h"

namespace pixhaul {

void TMWPixhaul6::Video_CaptureDevice_Get_DroppedFramesCountFromDevice(win::Integer& Dropped,
                                                                       win::Integer& NotDropped) {
    SwallowingExceptions([&] {
        if (!CaptureSource || !CaptureSource->DroppedFrames) return;
        // Through locals: a failing query leaves the caller's value as it was.
        win::LONG count = 0;
        if (win::SUCCEEDED(CaptureSource->DroppedFrames->GetNumDropped(&count))) Dropped = count;
        count = 0;
        if (win::SUCCEEDED(CaptureSource->DroppedFrames->GetNumNotDropped(&count))) NotDropped = count;
    });
}

}  // namespace pixhaul
