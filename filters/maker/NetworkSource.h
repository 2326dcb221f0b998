// The maker's network camera sources: "IP HTTP Source", "IP HTTP FFMPEG
// Source", "RTSP Source" and "RTSP FFMPEG Source". Each is a live source
// with a video output ("Video") sending bottom-up RGB24 pictures of the
// camera (VIDEOINFOHEADER), time-stamped against the graph's clock. A
// stream with sound (the libavformat kinds below) gets a second output,
// "Audio", the first time one is set up: 16-bit PCM at the stream's rate
// and channels (WAVEFORMATEX) in live 50 ms buffers on the same clock, the
// sound placed against the first picture (what comes before it dropped, a
// gap left by lost packets silent). The two outputs read one connection;
// sound that no one takes, or that its output is too slow for, is dropped
// and never holds the pictures up. While the stream set up has no sound the
// audio output offers no type. JPEG stills have no sound.
//
// The HTTP sources take HTTPSync (a JPEG still fetched anew for every frame,
// ten a second, over libcurl, Basic or Digest login) and HTTPAsync (one
// HTTP stream: multipart MJPEG, MPEG-4 or H.264, through libavformat); the
// RTSP sources take RTSPTCP, RTSPUDP and RTSPHTTP. The HTTP source answers
// IMWIPHTTPSource, the other three IMWIPHTTPFFMPEGSource.
//
// SetParams connects and reads the first picture (see IMWIPHTTPSource); the
// output pin offers the picture's size (or Width x Height when both are
// above 0: the pictures are scaled to it) at the stream's frame rate. While
// the graph runs, every wait for a picture ends at the time-out: a camera
// that stops sending ends the stream with EC_ERRORABORT (VFW_E_TIMEOUT), one
// that closes it ends it with end of stream. Stop ends any wait at once;
// after a Stop the next run connects again. Reconnecting after an error is
// the application's choice.
//
// The same streams stand in for the Windows Media ASF Reader ("WM ASF
// Reader", outputs "Raw Video 0" and, with sound, "Raw Audio 1"):
// IFileSourceFilter::Load takes an mms://
// address (asked for as MMS over HTTP: there is no MMS client over TCP or
// UDP here) or an http:// one serving ASF, with the same time-outs.
//
// Create them with CoCreateInstance once RegisterNetworkSources (or
// RegisterMakerFilters) has run.
#pragma once

#include <chrono>

#include "graph/PHFiltersAPI6.h"  // CLSID_MWIPHTTPSource, ...

namespace filters {

// Enters the four sources and the ASF reader in the filter registry table, once; later calls
// do nothing. Any thread.
void RegisterNetworkSources();

// The time-out of connecting, of each answer and of each picture: 5 s as
// installed. Any thread; a source reads it in SetParams.
void SetNetworkSourceTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds NetworkSourceTimeout();

}  // namespace filters
