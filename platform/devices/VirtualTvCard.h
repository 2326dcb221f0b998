// The virtual TV capture card's filters: its capture filter, tuner, TV
// audio and crossbar, built on the virtual camera's capture filter.
//
// TV card. The capture filter ("Virtual TV Capture") has an "Analog Video
// In" pin, a Capture pin (UYVY 720x576 first; YUY2 and RGB24 at 720x576,
// RGB24 at 360x288; 25 fps) and IAMAnalogVideoDecoder. When it joins a
// graph with its analog input free, it adds its companions to the same
// graph and wires them as the card is wired: "Virtual TV Tuner" (IAMTVTuner)
// Analog Video -> "Virtual TV Crossbar" (IAMCrossbar) 0: Video Tuner In,
// tuner Analog Audio -> "Virtual TV Audio" (IAMTVAudio) -> crossbar 2: Audio
// Tuner In, crossbar 3: Video Decoder Out -> the capture filter's analog
// input. So ICaptureGraphBuilder2::FindInterface finds the tuner, crossbar
// and TV audio upstream of the capture filter, and they share the card's
// state: the picture shows the pattern only while the crossbar routes the
// tuner to the decoder, the tuner is in TV mode and its channel carries a
// signal (Device::signalChannels); otherwise it is a blue "no signal"
// picture and get_HorizontalLocked answers 0. The companions stay in the
// graph when the capture filter leaves it. The card's state is kept once a
// card (its device path up to the interface class) for the process: a
// tuner bound later tunes the same card. The crossbar's pins, the tuner's
// modes, FM stations and FM/AM ranges come from the device (Devices.h).
//
// Thread contract: the filters as SourceFilter / BaseFilter; their control
// interfaces may be called from any thread at any time, each guarded by the
// card state's mutex, which the streaming threads hold only to copy settings.
#pragma once

namespace win::devices {

// Installs the factories of the TV card's device kinds (capture, tuner, TV
// audio, crossbar); InstallVideoDeviceFilters calls it.
void InstallTvCardFilters();

// Forgets every card's state (tuning, routing), so that the next filter of
// a card starts from its device's description. For tests.
void ResetTvCards();

}  // namespace win::devices
