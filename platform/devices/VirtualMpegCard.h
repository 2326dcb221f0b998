// The virtual capture cards with a hardware MPEG-2 encoder, and their filters
// installed as the factories of their device kinds.
//
// The card of the default set is two devices: its capture filter ("Virtual
// MPEG-2 Capture", video capture category) with one live output "656"
// sending the test pattern as UYVY 720x576 at 25 fps, and its encoder
// ("Virtual MPEG-2 Encoder", KSCATEGORY_ENCODER) whose "656 In" takes that
// video and whose "MPEG-2 Program Out" sends an MPEG-2 program stream
// (MEDIATYPE_Stream / MEDIASUBTYPE_MPEG2_PROGRAM) of it: each picture is
// encoded by libavcodec's MPEG-2 encoder as it arrives and muxed by
// libavformat's DVD program stream muxer, and the bytes go out stamped with
// the picture's times. The stream carries video only.
//
// The encoder card ("Virtual MPEG-2 Encoder Card", MakeMpegEncoderCard) is a
// capture device whose only output is the encoded stream: its "MPEG-2
// Program Out" is live and sends the program stream of its own test pattern
// at 25 fps while the graph runs.
#pragma once

#include "platform/devices/Devices.h"

namespace win::devices {

// The encoder card: a device of the MpegEncoder kind listed among the video
// capture devices, whose filter is a live source.
Device MakeMpegEncoderCard(WideString friendlyName, WideString devicePath);

// Installs the factories of the MpegCapture and MpegEncoder kinds. The
// devices library calls it as it starts; a test that installed other
// factories calls it to bring these back.
void InstallMpegDeviceFilters();

}  // namespace win::devices
