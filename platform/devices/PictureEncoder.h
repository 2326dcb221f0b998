// What the virtual cards and camcorders encode: a moving test pattern in
// planar 4:2:0, and an encoder that turns such pictures into a coded stream
// in memory through FFmpeg's libraries: bare coded frames (DV), or a
// container (an MPEG-2 program stream, a transport stream) muxed through an
// in-memory output.
//
// Thread contract: a Picture or PictureEncoder belongs to one thread at a
// time (the streaming thread of the pin that owns it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/dshow/Interfaces_Filter.h"

namespace win::devices {

// A planar 4:2:0 picture (I420); its width and height are even.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y;
    std::vector<uint8_t> u;
    std::vector<uint8_t> v;

    Picture() = default;
    Picture(int w, int h);
};

// Draws the test pattern of frame `frame`: eight colour bars (75 %), a
// white box that moves one step a frame, and the frame number as a row of
// sixteen black and white blocks along the bottom (most significant first).
void DrawTestPattern(Picture& picture, int64_t frame);
// Reads the frame number back from a picture's luma (as decoded), or -1
// when the row of blocks is not there.
int64_t ReadFrameNumber(const uint8_t* luma, int stride, int width, int height);

class PictureEncoder {
public:
    struct Settings {
        std::string codec;      // "mpeg2video", "dvvideo"
        std::string container;  // "vob", "mpegts"; empty: the bare coded frames
        int width = 720;
        int height = 576;
        int fps = 25;
        int64_t bitRate = 6000000;  // the nominal rate the container announces
        int quantiser = 4;          // MPEG-2: a constant quantiser
        int gop = 12;
    };

    // A ready encoder, or null (with the reason in `hr`) when FFmpeg has no
    // such codec or container or refuses the settings.
    static std::unique_ptr<PictureEncoder> Create(const Settings& settings, HRESULT& hr);
    ~PictureEncoder();
    PictureEncoder(const PictureEncoder&) = delete;
    PictureEncoder& operator=(const PictureEncoder&) = delete;

    // Encodes one picture (of the settings' size) and appends what the codec
    // and the container made of it to Output(); the first call also appends
    // the container's header.
    HRESULT Encode(const Picture& picture);
    std::vector<uint8_t>& Output() { return output_; }

private:
    struct Av;
    PictureEncoder();
    static int WriteOutput(void* opaque, uint8_t* data, int size);
    HRESULT Drain();

    std::unique_ptr<Av> av_;
    std::vector<uint8_t> output_;
    int64_t next_ = 0;
};

// A live output's coded stream of the test pattern: frame n's picture is
// encoded when the sample for it is filled; what does not fit into one
// sample goes into the next.
// Thread contract: Open and Close while no streaming thread uses it (the
// graph's thread, stopped); Fill on the streaming thread.
class EncodedStream {
public:
    explicit EncodedStream(PictureEncoder::Settings settings);
    HRESULT Open();  // a fresh stream (with its header) for a new run
    void Close();
    // Fills the sample (not its times): what is left of earlier frames, or
    // else what frame `frame` gives.
    HRESULT Fill(IMediaSample* sample, int64_t frame);

private:
    const PictureEncoder::Settings settings_;
    Picture picture_;
    std::unique_ptr<PictureEncoder> encoder_;
};

}  // namespace win::devices
