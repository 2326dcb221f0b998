// The maker's "DS FFMPEG Encoder": video on input 1 ("Video"), audio on
// input 2 ("Audio"), encoded by libavcodec and written by libavformat into
// the file named by IMWFFMPEGEncoder::SetEncoderParams (or IFileSinkFilter);
// it has no output pin.
//
// Formats (the TMWFFMPEGOutputFormat ordinals) and what each writes:
//   FLV          flv       Sorenson H.263 (flv1) and MP3 (AAC without libmp3lame)
//   MPEG1        mpeg      MPEG-1 video and MPEG-1 Layer II
//   MPEG1VCD     vcd       the Video CD's: 352x288 (PAL) or 352x240, 1150 kbit/s,
//                          Layer II at 224 kbit/s, 44100 Hz stereo
//   MPEG2        vob       MPEG-2 program stream, MPEG-2 video and Layer II
//   MPEG2TS      mpegts    MPEG-2 transport stream, MPEG-2 video and Layer II
//   MPEG2SVCD    svcd      the Super Video CD's: 480x576 or 480x480, 2040 kbit/s
//                          (at most 2516), Layer II at 224 kbit/s, 44100 Hz
//   MPEG2DVD     dvd       the DVD's: 720x576 or 720x480, 6000 kbit/s (at most
//                          9000), AC-3 at 448 kbit/s, 48000 Hz
//   MPEG4        mp4       H.264 (libx264; MPEG-4 part 2 without it) and AAC,
//                          fragmented: every fragment (a second at most) is on
//                          the disk once written, so a run that is cut short
//                          (a crash, a power cut) leaves a file that plays up
//                          to its last fragment
//
// Settings, all taken at the next Pause from Stopped: bitrates in kbit/s,
// the video buffer in kbit. A 0 takes the input's value (size, frame rate,
// sample rate, channels) or the format's default: the disc formats' sizes
// and rates above; otherwise a constant quality for the video (x264's CRF
// 23, a quantiser of 4 for the MPEG codecs) and 128 kbit/s (MP3, AAC) or
// 192 kbit/s (Layer II) for the sound. An aspect ratio W:H sets the
// picture's display shape (the disc formats default to 4:3, the others to
// square pixels). The TV system sets the frame rate (PAL 25, NTSC
// 30000/1001, Film 24000/1001) and the disc formats' sizes; None takes PAL
// for an input near 25 or 50 frames a second and NTSC otherwise. The MPEG
// formats run at the TV system's rate (their codecs take no other); FLV and
// MP4 at the input's rate unless a TV system is set.
//
// Inputs: uncompressed video of RGB24, RGB32, YUY2, UYVY, I420 or NV12
// (FORMAT_VideoInfo or FORMAT_VideoInfo2), scaled and converted by
// libswscale; PCM audio of 8 or 16 bits, 1 to 8 channels, converted by
// libswresample. The encoders open at Pause with the inputs connected then:
// an unconnected audio input, or audio disabled in the settings, writes a
// file without sound. Pausing fails with the file's reason (and creates
// nothing) when the file cannot be made, with VFW_E_NOT_CONNECTED without a
// connected input.
//
// Times: stream time 0 (the start of the run) is the file's zero. A frame is
// placed by its time on the output rate's grid (a second frame on the same
// grid point is dropped, a missing one leaves a gap); sound before zero is
// cut, a late start and a lost buffer become silence. End of stream on
// every encoded input reports EC_COMPLETE; Stop drains the encoders and
// finishes the file.
//
// Create it with CoCreateInstance(pixhaul::CLSID_FFMPEGEncoder) once
// RegisterFFMPEGEncoder (or RegisterMakerFilters) has run.
#pragma once

#include "graph/PHFiltersAPI6.h"  // CLSID_FFMPEGEncoder, IMWFFMPEGEncoder

namespace filters {

// The filter's property page: the output format and the encoders' settings.
inline constexpr win::CLSID CLSID_FFMPEGEncoderPage =
    win::GUID::Parse("{8B3E5A71-2F4C-4D9A-B6E0-5C7D1F2A9F01}");

// Enters "DS FFMPEG Encoder" in the filter registry table (merit
// MERIT_DO_NOT_USE), once; later calls do nothing. Any thread.
void RegisterFFMPEGEncoder();

}  // namespace filters
