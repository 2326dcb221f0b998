// The virtual DV camcorder and HDV tape device: their tape transport, and
// their filters installed as the factories of their device kinds.
//
// The DV camcorder's filter has two live outputs, "DV Vid Out" (MEDIATYPE_Video
// dvsd, PIN_CATEGORY_PREVIEW) and "DV A/V Out" (MEDIATYPE_Interleaved dvsd
// with FORMAT_DvInfo, PIN_CATEGORY_CAPTURE); each sends PAL DV frames (720x576,
// 25 fps, 4:2:0, 144000 bytes) that libavcodec's DV encoder makes of the test
// pattern (PictureEncoder.h). The frames carry video only: no audio is
// interleaved. The HDV device's filter has one output, "MPEG2TS Out"
// (MEDIATYPE_Stream / MEDIASUBTYPE_MPEG2_TRANSPORT), sending an MPEG-2
// transport stream of the test pattern (1280x720, 25 fps).
//
// Both filters answer IAMExtTransport and IAMExtDevice. Frames flow only
// while the graph runs and the transport plays (ED_MODE_PLAY, the play
// speeds) or records (ED_MODE_RECORD); a step (ED_MODE_STEP_FWD, _REV,
// ED_MODE_RECORD_STROBE) lets one frame through on each output. The
// transport starts stopped. Frame n of an output is stamped with stream time
// n * 40 ms, paced by the graph's clock; frames missed while the tape stood
// still are skipped.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/dshow/Event.h"
#include "platform/dshow/Interfaces_Dv.h"

namespace win::devices {

// A tape transport's mode and the outputs it wakes when the mode changes.
// Thread contract: any thread; mutex_ guards everything; listeners are set
// with it held and must not call back.
class TapeTransport {
public:
    // A mode put_Mode takes.
    static bool IsKnownMode(LONG mode);
    // A mode in which the tape moves past the heads with its picture.
    static bool IsPlayingMode(LONG mode);

    // E_INVALIDARG for a mode not known (the mode stays).
    HRESULT PutMode(LONG mode);
    LONG Mode() const;
    // Steps taken since the transport was made.
    uint64_t Steps() const;
    // Whether an output that has let `stepsTaken` steps through may send a
    // frame now; `step` tells that the frame is a step's.
    bool MaySend(uint64_t stepsTaken, bool& step) const;

    // E_OUTOFMEMORY when the event cannot be kept.
    HRESULT AddListener(AmEvent* event);
    void RemoveListener(AmEvent* event);

private:
    mutable std::mutex mutex_;
    LONG mode_ = ED_MODE_STOP;
    uint64_t steps_ = 0;
    std::vector<AmEvent*> listeners_;  // not owned; each removes itself
};

// Installs the factories of the DV camcorder and tape device kinds. The
// devices library calls it as it starts; a test that installed other
// factories calls it to bring these back.
void InstallDvDeviceFilters();

}  // namespace win::devices
