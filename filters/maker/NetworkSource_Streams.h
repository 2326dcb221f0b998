// The network camera streams behind the maker's network sources: a JPEG
// still fetched anew for every frame (libcurl, libjpeg-turbo), and one
// libavformat stream (multipart MJPEG, MPEG-4 or H.264 over HTTP, RTSP over
// TCP, UDP or an HTTP tunnel, ASF over MMS-over-HTTP) decoded by
// libjpeg-turbo or libavcodec. Both write bottom-up RGB24 (blue, green, red)
// frames of the size asked for; a libavformat stream with sound also gives
// it as interleaved 16-bit PCM at the stream's rate and channels.
//
// Every wait of a stream (connecting, each response, each frame) ends at a
// deadline one time-out away, or as soon as Abort is called.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/dshow/Errors.h"
#include "platform/win32/WinTypes.h"

struct SwsContext;

namespace filters::netcam {

// What a stream needs to reach its camera. The password goes to the camera
// and nowhere else.
struct StreamSettings {
    std::string url;
    int32_t protocol = 0;  // pixhaul::MWIPHTTPCameraProtocol
    std::string username;
    std::string password;
    std::chrono::milliseconds timeout{5000};
};

// A bottom-up RGB24 frame to fill: rows of `stride` bytes, the last row of
// the picture first.
struct FrameTarget {
    uint8_t* data = nullptr;
    int64_t stride = 0;
    int width = 0;
    int height = 0;
};

// The deadline and the abort flag of a stream's waits. Arm, Expired and
// Rearm run on the thread that uses the stream; Abort on any thread.
class Cancel {
public:
    void Arm(std::chrono::milliseconds timeout) {
        deadline_.store((Now() + timeout).time_since_epoch().count(), std::memory_order_relaxed);
    }
    void Abort() { aborted_.store(true); }
    void Rearm() { aborted_.store(false); }
    bool Aborted() const { return aborted_.load(); }
    bool Expired() const {
        return Aborted() || Now().time_since_epoch().count() > deadline_.load(std::memory_order_relaxed);
    }
    // The result of a wait that Expired ended.
    win::HRESULT Why() const { return Aborted() ? win::E_ABORT : win::VFW_E_TIMEOUT; }

private:
    static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
    std::atomic<bool> aborted_{false};
    std::atomic<std::chrono::steady_clock::rep> deadline_{0};
};

// Copies a top-down picture of another size or layout into a target,
// scaling with libswscale. Thread contract: one thread at a time.
class PictureScaler {
public:
    PictureScaler() = default;
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // Source planes in an AVPixelFormat; false when libswscale refuses them.
    bool Scale(const uint8_t* const planes[], const int strides[], int width, int height, int format,
               const FrameTarget& target);

private:
    SwsContext* context_ = nullptr;
};

// Decodes one JPEG into the target, through a scratch picture and the
// scaler when the sizes differ. Thread contract: one thread at a time.
class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // The picture size of a JPEG; false when it is none.
    bool Size(const uint8_t* data, std::size_t size, int& width, int& height);
    // S_OK, or VFW_E_INVALID_FILE_FORMAT for data that does not decode.
    win::HRESULT Decode(const uint8_t* data, std::size_t size, const FrameTarget& target);

private:
    void* handle_ = nullptr;
    std::vector<uint8_t> scratch_;
    PictureScaler scaler_;
};

// One camera connection. Open runs on the thread that sets the source up
// (or on a streaming thread that reopens it, with the other streaming
// thread kept out), ReadFrame on the video streaming thread and ReadAudio
// on the audio one, both at once; Open and Close never run beside them.
// Abort on any thread, at any time, ends the wait in progress (and every
// later one until Rearm) with E_ABORT.
class CameraStream {
public:
    virtual ~CameraStream() = default;

    // Connects, probes and learns the picture size and the frame interval.
    virtual win::HRESULT Open(const StreamSettings& settings) = 0;
    // Fills the target with the next picture: S_OK, S_FALSE at the end of
    // the stream, a failure when the camera stalls, refuses or sends garbage.
    virtual win::HRESULT ReadFrame(const FrameTarget& target) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Which outputs take the stream while it runs: what no one takes is
    // dropped as it is read, so neither output ever waits for the other's.
    // Set while no streaming thread runs.
    virtual void Want(bool /*video*/, bool /*audio*/) {}
    // Fills `frames` sample frames of PCM (AudioChannels() interleaved
    // 16-bit samples each) with the sound that follows the last call's:
    // S_OK, S_FALSE at the end of the stream or when the stream has failed
    // (the video output reports why), E_ABORT after Abort. Sound that is
    // lost, or late by more than the time-out, is silence.
    virtual win::HRESULT ReadAudio(int16_t* /*data*/, int /*frames*/) { return win::S_FALSE; }
    // 0 for a stream without sound.
    int AudioRate() const { return audioRate_; }
    int AudioChannels() const { return audioChannels_; }

    void Abort() {
        cancel_.Abort();
        Wake();
    }
    void Rearm() { cancel_.Rearm(); }

    int Width() const { return width_; }
    int Height() const { return height_; }
    // 100 ns units between two pictures.
    int64_t Interval() const { return interval_; }

protected:
    // Wakes a wait that polls nothing Cancel can see (any thread).
    virtual void Wake() {}

    Cancel cancel_;
    int width_ = 0;
    int height_ = 0;
    int64_t interval_ = 0;
    int audioRate_ = 0;
    int audioChannels_ = 0;
};

// A new stream for the protocol (HTTPSync: the JPEG poll; HTTPAsync and the
// RTSP kinds: libavformat); nullptr for any other protocol.
std::unique_ptr<CameraStream> MakeCameraStream(int32_t protocol);

}  // namespace filters::netcam
