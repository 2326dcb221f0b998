// The event codes filters and the graph manager report through
// IMediaEventSink::Notify and IMediaEvent::GetEvent, with their published
// values.
#pragma once

#include "platform/win32/WinTypes.h"

namespace win {

// Zero is only the base here. The graph's completionCode_ relies on that: it holds 0 until a run
// completes or aborts, and the codes it can then take start at 1.
inline constexpr LONG EC_SYSTEMBASE = 0x00;
// By default the graph holds back each renderer's report and queues a single event. With two
// connected renderers, the first report puts nothing on the queue and the second releases one
// EC_COMPLETE.
inline constexpr LONG EC_COMPLETE = 0x01;  // a renderer saw end of stream; param1 HRESULT
// Ends WaitForCompletion as EC_ERRORABORT does, without waiting for the remaining renderers to
// report.
inline constexpr LONG EC_USERABORT = 0x02;
inline constexpr LONG EC_ERRORABORT = 0x03;  // param1 HRESULT
inline constexpr LONG EC_TIME = 0x04;
inline constexpr LONG EC_REPAINT = 0x05;
inline constexpr LONG EC_STREAM_ERROR_STOPPED = 0x06;
inline constexpr LONG EC_STREAM_ERROR_STILLPLAYING = 0x07;
inline constexpr LONG EC_ERROR_STILLPLAYING = 0x08;
inline constexpr LONG EC_PALETTE_CHANGED = 0x09;
inline constexpr LONG EC_VIDEO_SIZE_CHANGED = 0x0A;
inline constexpr LONG EC_QUALITY_CHANGE = 0x0B;
inline constexpr LONG EC_SHUTTING_DOWN = 0x0C;
inline constexpr LONG EC_CLOCK_CHANGED = 0x0D;
inline constexpr LONG EC_PAUSED = 0x0E;  // param1 HRESULT of the pause
// The numbering skips 0x0F. Gaps such as this one must stay, because programs compare the numbers
// themselves.
inline constexpr LONG EC_OPENING_FILE = 0x10;
inline constexpr LONG EC_BUFFERING_DATA = 0x11;
inline constexpr LONG EC_FULLSCREEN_LOST = 0x12;
inline constexpr LONG EC_ACTIVATE = 0x13;
inline constexpr LONG EC_NEED_RESTART = 0x14;
inline constexpr LONG EC_WINDOW_DESTROYED = 0x15;
inline constexpr LONG EC_DISPLAY_CHANGED = 0x16;
inline constexpr LONG EC_STARVATION = 0x17;
inline constexpr LONG EC_OLE_EVENT = 0x18;
inline constexpr LONG EC_NOTIFY_WINDOW = 0x19;
inline constexpr LONG EC_STREAM_CONTROL_STOPPED = 0x1A;
inline constexpr LONG EC_STREAM_CONTROL_STARTED = 0x1B;
inline constexpr LONG EC_END_OF_SEGMENT = 0x1C;
inline constexpr LONG EC_SEGMENT_STARTED = 0x1D;
inline constexpr LONG EC_LENGTH_CHANGED = 0x1E;
// The device pointer travels in a LONG_PTR parameter; storing it in a LONG would cut it short in a
// 64-bit process.
inline constexpr LONG EC_DEVICE_LOST = 0x1F;  // param1 IUnknown* of the device, param2 0 lost / 1 back
inline constexpr LONG EC_STEP_COMPLETE = 0x24;
inline constexpr LONG EC_SKIP_FRAMES = 0x25;
inline constexpr LONG EC_TIMECODE_AVAILABLE = 0x30;
inline constexpr LONG EC_EXTDEVICE_MODE_CHANGE = 0x31;
inline constexpr LONG EC_STATE_CHANGE = 0x32;
inline constexpr LONG EC_GRAPH_CHANGED = 0x50;
inline constexpr LONG EC_CLOCK_UNSET = 0x51;
inline constexpr LONG EC_VMR_RENDERDEVICE_SET = 0x53;
inline constexpr LONG EC_VMR_SURFACE_FLIPPED = 0x54;
inline constexpr LONG EC_VMR_RECONNECTION_FAILED = 0x55;
inline constexpr LONG EC_PREPROCESS_COMPLETE = 0x56;
inline constexpr LONG EC_CODECAPI_EVENT = 0x57;
inline constexpr LONG EC_SNDDEV_IN_ERROR = 0x200;
inline constexpr LONG EC_SNDDEV_OUT_ERROR = 0x201;
inline constexpr LONG EC_WMT_INDEX_EVENT = 0x251;
inline constexpr LONG EC_WMT_EVENT = 0x252;
inline constexpr LONG EC_BUILT = 0x300;
inline constexpr LONG EC_UNBUILT = 0x301;
// 0x8000 lies far above the highest system code listed here, 0x301, so an application's own codes,
// counted up from it, cannot collide with this list.
inline constexpr LONG EC_USER = 0x8000;  // the first code applications may use

}  // namespace win
