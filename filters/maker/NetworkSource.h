// The maker's network camera sources: "IP HTTP Source", "IP HTTP FFMPEG
// Source", "RTSP Source" and "RTSP FFMPEG Source". Each is a live source
// with one video output ("Video") sending bottom-up RGB24 pictures of the
// camera (VIDEOINFOHEADER), time-stamped against the graph's clock.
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
// Reader", output "Raw Video 0"): IFileSourceFilter::Load takes an mms://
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
