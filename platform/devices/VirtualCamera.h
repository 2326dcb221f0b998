// The video capture devices' filters: the two virtual webcams here, and the
// virtual TV capture card (VirtualTvCard.h), installed as the factories of
// their device kinds.
//
// Webcam ("Virtual Webcam": a Capture pin; "Virtual Test Camera": Capture
// and Preview pins). Each output pin offers, through IAMStreamConfig and its
// media types, YUY2, RGB24 and MJPG at 160x120, 320x240, 640x480, 1280x720
// and 1920x1080, from 5 fps up to 60 fps (640x480 and below) or 30 fps
// (larger); the Capture pin lists YUY2 640x480 at 30 fps first, the Preview
// pin RGB24 640x480. SetFormat chooses the format of the pin's next
// connection (a connected pin is reconnected with it); it answers
// VFW_E_NOT_STOPPED unless the filter is stopped and VFW_E_INVALIDMEDIATYPE
// for a type outside the listed formats or frame-rate range. Frames carry
// the test pattern (TestPattern); the filter's IAMVideoProcAmp changes
// them; each capture pin's IAMDroppedFrames counts the frames it skipped
// because it fell behind its clock.
//
// Thread contract: the filters as SourceFilter / BaseFilter; their control
// interfaces may be called from any thread at any time, each guarded by its
// own mutex that the streaming threads hold only to copy settings.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/dshow/Interfaces_Tv.h"
#include "platform/win32/WinTypes.h"

namespace win::devices {

// The picture controls as a frame sees them (IAMVideoProcAmp values, by
// VideoProcAmpProperty).
struct PictureSettings {
    std::array<LONG, 10> values{};
};
// The range of each control: min, max, step, default, caps flags.
struct ProcAmpRange {
    LONG min, max, step, def, caps;
};
const ProcAmpRange& ProcAmpRangeOf(VideoProcAmpProperty property);
PictureSettings DefaultPictureSettings();

// The moving test pattern: eight colour bars, a box that moves four pixels
// (times the digit scale) a frame, and the frame number in eight digits at
// the top left, so every frame differs. With no signal the picture is blue.
// Brightness, contrast, gamma, saturation, hue and colour enable change the
// colours. Configure allocates; Render does not.
// Thread contract: one thread at a time.
class TestPattern {
public:
    TestPattern() = default;
    ~TestPattern();
    TestPattern(const TestPattern&) = delete;
    TestPattern& operator=(const TestPattern&) = delete;

    // YUY2, UYVY, RGB24 (bottom-up) or MJPG; false for another subtype or a
    // size that is not positive, even in width, and at most 4096x4096.
    bool Configure(const GUID& subtype, LONG width, LONG height);
    // The most bytes a frame takes.
    LONG MaxFrameBytes() const { return maxBytes_; }
    // Draws frame `frame` into `out` (all white for a flash); answers the
    // bytes written, or -1 when they do not fit (or compression fails).
    LONG Render(int64_t frame, const PictureSettings& settings, bool signal, BYTE* out, LONG capacity,
                bool flash = false);

private:
    void DrawIndices(int64_t frame, bool signal, bool flash);

    GUID subtype_{};
    LONG width_ = 0;
    LONG height_ = 0;
    LONG maxBytes_ = 0;
    std::vector<uint8_t> indices_;  // one palette index a pixel, top-down
    std::vector<uint8_t> bars_;     // one row of bars
    std::vector<BYTE> rgb_;         // MJPG: the RGB frame compressed
    void* jpeg_ = nullptr;          // MJPG: the TurboJPEG compressor
};

// Installs the factories of the webcam and TV card device kinds. The
// devices library calls it as it starts; a test that installed other
// factories calls it to bring these back.
void InstallVideoDeviceFilters();

}  // namespace win::devices
