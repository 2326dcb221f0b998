// The DV Muxer: interleaves DV video and PCM audio into DV frames that carry
// both (MEDIATYPE_Interleaved), through libavformat's DV muxer writing into
// memory, which places the audio into the frames' audio DIF blocks.
//
// Inputs, in pin order: "Video" (MEDIATYPE_Video dvsd frames, PAL or NTSC,
// of a DV encoder or a DV splitter) and "Audio" (PCM, 16 bits, stereo or
// mono, at 48000, 44100 or 32000 Hz for PAL and 48000 Hz for NTSC, which is
// all the DV muxer of libavformat writes for NTSC; mono is written into both
// channels). Output "Output": MEDIATYPE_Interleaved, dvsd, FORMAT_DvInfo
// (the DVINFO of the frames this muxer writes for the connected formats),
// one interleaved frame a sample, a sync point, each timed as its video
// frame. The output connects once the video input has.
//
// The video's first frame is time zero for the sound: each frame carries
// the audio samples of its own period from then on, found by the audio
// samples' times, so the two stay in step; audio before the first frame is
// dropped and a stretch of audio that never came (a gap, a late start, an
// audio stream that ended) is silence. Video frames wait, up to eight, for
// the audio of their period, so audio delivered late, or on the video's
// thread after the video, still lands in its frame; a ninth frame, and the
// end of the video, wait up to two seconds for the audio of the waiting
// frames, then they go with what has come (an audio source that stalls
// does not stop the video). Without audio connected the frames pass as they
// are. End of stream on the video input writes what waits and ends the
// output; frames still waiting for audio at Stop are not written.
//
// Create it with CoCreateInstance(CLSID_DVMux) once RegisterDvMuxer has run
// (the engine calls it as a program starts).
#pragma once

#include "platform/dshow/StockClassIds.h"  // CLSID_DVMux

namespace win {

// Enters the "DV Muxer" in the filter registry table (merit
// MERIT_DO_NOT_USE), once; later calls do nothing. Any thread.
void RegisterDvMuxer();

}  // namespace win
