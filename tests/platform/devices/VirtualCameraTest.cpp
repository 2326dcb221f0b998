// The virtual webcams and the virtual TV card: formats (IAMStreamConfig),
// the frames they send under the manual clock, the picture controls, the
// dropped-frame counts, and the TV card's tuner, TV audio, crossbar and
// decoder as the capture graph builder finds them upstream.
#include "platform/devices/VirtualCamera.h"

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/devices/Devices.h"
#include "platform/devices/VirtualDeviceSet.h"
#include "platform/devices/VirtualTvCard.h"
#include "platform/dshow/Clock.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/Interfaces_Tv.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/win32/WinString.h"
#include "tests/platform/dshow/DeviceEnumTestSupport.h"
#include "tests/platform/dshow/stock/PushTestSupport.h"

namespace win::devices {
namespace {

using push_test::PinOf;

// The manual clock starts at 900 seconds rather than 0, so a pin that stamped frames with clock
// time instead of stream time would fail the checks that frame 0 starts at 0.
constexpr REFERENCE_TIME kRunAt = 900 * UNITS;
// Bounds each wait in FrameSink in real time. A wait that runs out does not fail by itself: the
// caller sees too few frames or a false result and must check it.
constexpr auto kPatience = std::chrono::seconds(10);

// Builds a filter straight from a Device record, without the device enumerator. signalChannels
// lists the channels on which a TV card finds a signal; the webcam tests leave it at its default.
ComPtr<IBaseFilter> MakeFilter(DeviceKind kind, std::vector<LONG> signalChannels = {4, 7, 11}) {
    InstallVideoDeviceFilters();
    // A TV card's state outlives its filters: each test starts from the device's own.
    ResetTvCards();
    Device device = MakeDevice(kind, u"Test Device", u"");
    device.signalChannels = std::move(signalChannels);
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CreateDeviceFilter(device, filter), S_OK);
    return filter;
}

// The interface is asked of the pin, not of the filter, since each pin has its own format. Null
// comes back when the pin is not there or does not offer the interface.
ComPtr<IAMStreamConfig> ConfigOf(IBaseFilter* filter, const char16_t* pin) {
    ComPtr<IPin> p = PinOf(filter, pin);
    return p ? p.As<IAMStreamConfig>() : nullptr;
}

AmMediaType VideoType(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME interval) {
    // The two packed YUV formats take 16 bits a pixel. Everything else gets 24, which is the true
    // depth of RGB24 and a nominal one for MJPG.
    const WORD bits = subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY ? 16 : 24;
    return MakeVideoInfoType(subtype, width, height, bits, interval);
}

// Copies the header out, so the result stays valid after the media type is freed. The format block
// must hold at least a whole VIDEOINFOHEADER: a type whose block was removed must not be passed
// here.
VIDEOINFOHEADER InfoOf(const AM_MEDIA_TYPE& mt) {
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, mt.pbFormat, sizeof vih);
    return vih;
}

// A sink keeping every video frame; a test can hold it inside Receive.
// Thread contract: the streaming thread renders; the test thread waits and
// opens and closes the gate.
class FrameSink : public RendererFilter {
public:
    struct Frame {
        std::vector<BYTE> bytes;
        REFERENCE_TIME start;
    };

    FrameSink() : RendererFilter(devenum_test::TestGuid(0x7A1), false) {}

    // Any video subtype is taken, so the format of a connection is settled by the device's pin and
    // not by the sink.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return mt.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Runs on the streaming thread for each sample. It stores a copy, tells the waiting test, and
    // then stays here for as long as the gate is closed, which in turn holds the pin that
    // delivered the sample.
    HRESULT DoRenderSample(IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The bytes are copied because the sample's buffer can be used again once this call
        // returns. The start of -1 is a mark that no real frame time here equals.
        Frame f{std::vector<BYTE>(data, data + sample->GetActualDataLength()), -1};
        REFERENCE_TIME end = 0;
        sample->GetTime(&f.start, &end);
        // One lock covers storing the frame and testing the gate. With the gate open, a test that
        // has seen the frame through WaitForFrames can call Close without catching that same
        // frame: the next one is the first to be held.
        std::unique_lock lock(mutex_);
        frames_.push_back(std::move(f));
        // Set before the notification, so that WaitUntilHeld wakes to the new value. With the gate
        // open it stays false and the wait below ends at once.
        waiting_ = !open_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        waiting_ = false;
        return S_OK;
    }
    // Waits for a total since the sink was made, not for that many new frames. It returns a copy
    // of all frames so far, which may be more than count, or fewer if kPatience runs out.
    std::vector<Frame> WaitForFrames(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kPatience, [&] { return frames_.size() >= count; });
        return frames_;
    }
    // Nothing is notified, because closing the gate can't end anyone's wait; it takes effect when
    // the next frame arrives.
    void Close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        // Both the held streaming thread and a waiting test sleep on this one condition variable,
        // so all of them are woken and each tests its own condition again.
        changed_.notify_all();
    }
    // True once a frame has been stored and its thread is stopped at the gate. From then on a test
    // can move the clock knowing that the pin is busy.
    bool WaitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return waiting_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    bool open_ = true;
    bool waiting_ = false;
};

// A device filter's pin -> FrameSink, on a manual clock.
// Thread contract: one test thread.
struct CameraGraph {
    // Puts the device filter and the sink into one graph that runs on the manual clock. Nothing is
    // connected yet: a test first sets formats or controls, then calls Connect with a pin name and
    // Record to collect frames.
    explicit CameraGraph(ComPtr<IBaseFilter> device) : camera(std::move(device)) {
        sink = MakeCom<FrameSink>();
        graph = push_test::NewGraph();
        clock = MakeCom<ManualClock>(kRunAt);
        // The clock has to be set before the graph runs, otherwise frames would be paced by a
        // clock the test does not move.
        graph.As<IMediaFilter>()->SetSyncSource(clock.get());
        graph->AddFilter(camera.get(), u"Camera");
        graph->AddFilter(sink.get(), u"Sink");
        control = graph.As<IMediaControl>();
    }
    ~CameraGraph() {
        // A streaming thread held in DoRenderSample can't leave until the gate opens. It is opened
        // before Stop so that a test that fails halfway with the gate closed does not leave Stop
        // waiting for that thread.
        sink->Open();
        if (control) control->Stop();
    }
    HRESULT Connect(const char16_t* pin) {
        // The null media type leaves the choice to the pins, so a format set earlier through
        // SetFormat shows up in the connection.
        return graph->ConnectDirect(PinOf(camera.get(), pin).get(), &sink->InputPin(), nullptr);
    }
    // Asks the sink's end of the connection, which shows what was really agreed and not just what
    // the camera's pin reports about itself.
    AmMediaType Connection() {
        AmMediaType mt;
        sink->InputPin().ConnectionMediaType(&mt);
        return mt;
    }
    // Runs until `count` frames arrived, one interval of the clock each.
    std::vector<FrameSink::Frame> Record(std::size_t count, REFERENCE_TIME interval) {
        // Frame 0 is due at the moment the graph starts and needs no clock step. For a count of 3
        // the clock therefore advances twice, and the frames start at 0, 1 and 2 intervals.
        EXPECT_EQ(control->Run(), S_OK);
        std::vector<FrameSink::Frame> frames = sink->WaitForFrames(1);
        for (std::size_t n = 1; n < count; ++n) {
            // Time may move only once the pin is waiting on the clock. Moved sooner, the clock
            // could pass a frame's time before the pin had asked for it, and the frame count would
            // depend on thread timing.
            EXPECT_TRUE(clock->WaitForPendingAdvises(1, 10000));
            clock->Advance(interval);
            // Waiting for each frame before the next step keeps the steps from running together,
            // which would make the pin skip frames.
            frames = sink->WaitForFrames(n + 1);
        }
        control->Stop();
        return frames;
    }

    ComPtr<IBaseFilter> camera;
    ComPtr<FrameSink> sink;
    ComPtr<IGraphBuilder> graph;
    ComPtr<ManualClock> clock;
    ComPtr<IMediaControl> control;
};

// Averages every step-th byte beginning at from. The bytes 16, 128, 20, 128 with a step of 2 give
// (16 + 20) / 2 = 18. An empty range gives 0 and not a division by zero.
double Mean(const std::vector<BYTE>& bytes, std::size_t from = 0, std::size_t step = 1) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = from; i < bytes.size(); i += step, ++n)
        sum += bytes[i];
    return n == 0 ? 0 : sum / static_cast<double>(n);
}

// ---- Formats ----------------------------------------------------------------------

TEST(VirtualWebcam, ListsEveryFormatWithItsSizeAndFrameRateRange) {
    struct Case {
        DeviceKind kind;
        const char16_t* pin;
        GUID first;
    };
    const Case cases[] = {{DeviceKind::Webcam, u"Capture", MEDIASUBTYPE_YUY2},
                          {DeviceKind::WebcamWithPreview, u"Capture", MEDIASUBTYPE_YUY2},
                          {DeviceKind::WebcamWithPreview, u"Preview", MEDIASUBTYPE_RGB24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.pin));
        ComPtr<IBaseFilter> camera = MakeFilter(c.kind);
        ComPtr<IAMStreamConfig> config = ConfigOf(camera.get(), c.pin);
        ASSERT_NE(config, nullptr);
        int count = 0;
        int size = 0;
        ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
        EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
        // Three subtypes in five sizes. As all 15 combinations are looked up in the list below, a
        // count of exactly 15 also rules out duplicates and extra entries.
        ASSERT_EQ(count, 15);
        std::vector<std::string> seen;
        for (int i = 0; i < count; ++i) {
            AM_MEDIA_TYPE* mt = nullptr;
            VIDEO_STREAM_CONFIG_CAPS caps;
            ASSERT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
            const VIDEOINFOHEADER vih = InfoOf(*mt);
            EXPECT_EQ(caps.InputSize.cx, vih.bmiHeader.biWidth);
            EXPECT_EQ(caps.InputSize.cy, vih.bmiHeader.biHeight);
            EXPECT_EQ(caps.MaxFrameInterval, 2000000);  // 5 fps
            // The faster limit depends on the pixel count: up to 640x480 = 307200 pixels a format
            // goes to 60 fps (166667 units of 100 ns), while 1280x720 = 921600 pixels stops at 30
            // fps (333333).
            const bool small = vih.bmiHeader.biWidth * vih.bmiHeader.biHeight <= 640 * 480;
            EXPECT_EQ(caps.MinFrameInterval, small ? 166667 : 333333);
            EXPECT_EQ(vih.AvgTimePerFrame, 333333);
            // The first entry is what an application gets when it does not choose. The preview pin
            // leads with RGB24, the capture pins with YUY2.
            if (i == 0) {
                EXPECT_EQ(mt->subtype, c.first);
                EXPECT_EQ(vih.bmiHeader.biWidth, 640);
            }
            seen.push_back(mt->subtype.ToString() + std::to_string(vih.bmiHeader.biWidth) + "x" +
                           std::to_string(vih.bmiHeader.biHeight));
            // The caller owns the type that GetStreamCaps hands out, so it is freed in each round,
            // after its last use.
            DeleteMediaType(mt);
        }
        for (const GUID& subtype : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_MJPG})
            for (const char* s : {"160x120", "320x240", "640x480", "1280x720", "1920x1080"})
                EXPECT_NE(std::find(seen.begin(), seen.end(), subtype.ToString() + s), seen.end()) << s;
        // The index equal to count is the first one past the end. It gives S_FALSE, the usual
        // end-of-list answer, and not an error.
        AM_MEDIA_TYPE* none = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        EXPECT_EQ(config->GetStreamCaps(count, &none, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
    }
}

TEST(VirtualWebcam, SetFormatTakesListedFormatsWithinTheirRateRangeOnly) {
    struct Case {
        const char* what;
        AmMediaType type;
        HRESULT expected;
    };
    AmMediaType audio = MakePcmAudioType(2, 44100, 16);
    AmMediaType noBlock = VideoType(MEDIASUBTYPE_YUY2, 320, 240, 333333);
    // This type still has the video major type and a listed subtype; only its format block is
    // gone. It shows that the block is checked before it is read.
    noBlock.SetFormat(nullptr, 0);
    noBlock.formattype = FORMAT_None;
    const Case cases[] = {
        {"YUY2 320x240 15 fps", VideoType(MEDIASUBTYPE_YUY2, 320, 240, 666667), S_OK},
        {"RGB24 160x120 60 fps", VideoType(MEDIASUBTYPE_RGB24, 160, 120, 166667), S_OK},
        {"MJPG 1920x1080 5 fps", VideoType(MEDIASUBTYPE_MJPG, 1920, 1080, 2000000), S_OK},
        {"rate left open", VideoType(MEDIASUBTYPE_YUY2, 640, 480, 0), S_OK},
        {"MJPG 1920x1080 60 fps", VideoType(MEDIASUBTYPE_MJPG, 1920, 1080, 166667), VFW_E_INVALIDMEDIATYPE},
        {"4 fps", VideoType(MEDIASUBTYPE_YUY2, 640, 480, 2500000), VFW_E_INVALIDMEDIATYPE},
        {"unlisted size", VideoType(MEDIASUBTYPE_RGB24, 176, 144, 333333), VFW_E_INVALIDMEDIATYPE},
        {"unlisted subtype", VideoType(MEDIASUBTYPE_UYVY, 640, 480, 333333), VFW_E_INVALIDMEDIATYPE},
        {"audio", audio, VFW_E_INVALIDMEDIATYPE},
        {"no format block", noBlock, VFW_E_INVALIDMEDIATYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new camera, so a refused format can be compared with the untouched
        // default and not with what an earlier case had set.
        ComPtr<IBaseFilter> camera = MakeFilter(DeviceKind::Webcam);
        ComPtr<IAMStreamConfig> config = ConfigOf(camera.get(), u"Capture");
        AmMediaType type = c.type;
        EXPECT_EQ(config->SetFormat(&type), c.expected);
        AM_MEDIA_TYPE* got = nullptr;
        ASSERT_EQ(config->GetFormat(&got), S_OK);
        const VIDEOINFOHEADER vih = InfoOf(*got);
        if (c.expected == S_OK) {
            const VIDEOINFOHEADER want = InfoOf(c.type);
            EXPECT_EQ(got->subtype, c.type.subtype);
            EXPECT_EQ(vih.bmiHeader.biWidth, want.bmiHeader.biWidth);
            // An interval of 0 means that the caller leaves the rate open. It is accepted and
            // reads back as the default 333333, so 0 itself never comes out of GetFormat here.
            EXPECT_EQ(vih.AvgTimePerFrame, want.AvgTimePerFrame != 0 ? want.AvgTimePerFrame : 333333);
        } else {  // the format stays as it was
            EXPECT_EQ(got->subtype, MEDIASUBTYPE_YUY2);
            EXPECT_EQ(vih.bmiHeader.biWidth, 640);
        }
        DeleteMediaType(got);
    }
    ComPtr<IBaseFilter> camera = MakeFilter(DeviceKind::Webcam);
    EXPECT_EQ(ConfigOf(camera.get(), u"Capture")->SetFormat(nullptr), E_POINTER);
}

TEST(VirtualWebcam, SetFormatIsRefusedUnlessStoppedAndReconnectsAConnectedPin) {
    CameraGraph g(MakeFilter(DeviceKind::Webcam));
    ASSERT_EQ(g.Connect(u"Capture"), S_OK);
    ComPtr<IAMStreamConfig> config = ConfigOf(g.camera.get(), u"Capture");
    AmMediaType small = VideoType(MEDIASUBTYPE_RGB24, 320, 240, 666667);
    ASSERT_EQ(g.control->Run(), S_OK);
    // The same type is refused while running and taken after Stop, which shows that the state of
    // the graph, and not the format, is the reason.
    EXPECT_EQ(config->SetFormat(&small), VFW_E_NOT_STOPPED);
    g.control->Stop();
    ASSERT_EQ(config->SetFormat(&small), S_OK);
    // The pin was connected with its default format. Seeing RGB24 at 320 wide from the sink's side
    // proves that SetFormat made the connection anew, without a second call to Connect.
    const VIDEOINFOHEADER vih = InfoOf(g.Connection());
    EXPECT_EQ(g.Connection().subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(vih.bmiHeader.biWidth, 320);
    EXPECT_EQ(vih.AvgTimePerFrame, 666667);
}

// ---- Frames -----------------------------------------------------------------------

TEST(VirtualWebcam, EachPinSendsFramesOfTheChosenSizeAtTheChosenRate) {
    struct Case {
        DeviceKind kind;
        const char16_t* pin;
        GUID subtype;
        LONG width, height;
        REFERENCE_TIME interval;
        LONG bytes;  // 0: compressed
    };
    const Case cases[] = {
        {DeviceKind::Webcam, u"Capture", MEDIASUBTYPE_YUY2, 320, 240, 666667, 320 * 240 * 2},
        {DeviceKind::WebcamWithPreview, u"Capture", MEDIASUBTYPE_MJPG, 160, 120, 333333, 0},
        {DeviceKind::WebcamWithPreview, u"Preview", MEDIASUBTYPE_RGB24, 160, 120, 166667, 160 * 120 * 3},
        {DeviceKind::WebcamWithPreview, u"Preview", MEDIASUBTYPE_YUY2, 1280, 720, 333333, 1280 * 720 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype.ToString() + " " + std::to_string(c.width));
        CameraGraph g(MakeFilter(c.kind));
        AmMediaType type = VideoType(c.subtype, c.width, c.height, c.interval);
        // Here the format is set before connecting, so the first connection must already use it.
        // Changing it on a connected pin has its own test above.
        ASSERT_EQ(ConfigOf(g.camera.get(), c.pin)->SetFormat(&type), S_OK);
        ASSERT_EQ(g.Connect(c.pin), S_OK);
        EXPECT_EQ(g.Connection().subtype, c.subtype);
        const std::vector<FrameSink::Frame> frames = g.Record(3, c.interval);
        ASSERT_EQ(frames.size(), 3u);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            // Times count from the start of the stream, although the clock began at kRunAt. At 15
            // fps frame 2 starts at 2 * 666667 = 1333334.
            EXPECT_EQ(frames[i].start, static_cast<REFERENCE_TIME>(i) * c.interval);
            // Uncompressed frames have one exact size, such as 320 * 240 * 2 = 153600 bytes for
            // YUY2. A JPEG's length varies with the picture, so its header is read instead and
            // must give the chosen size.
            if (c.bytes != 0) {
                EXPECT_EQ(static_cast<LONG>(frames[i].bytes.size()), c.bytes);
            } else {
                tjhandle d = tjInitDecompress();
                int w = 0, h = 0, sub = 0, space = 0;
                EXPECT_EQ(tjDecompressHeader3(d, frames[i].bytes.data(),
                                              static_cast<unsigned long>(frames[i].bytes.size()), &w, &h,
                                              &sub, &space),
                          0);
                tjDestroy(d);
                EXPECT_EQ(w, c.width);
                EXPECT_EQ(h, c.height);
            }
            if (i > 0) {
                EXPECT_NE(frames[i].bytes, frames[i - 1].bytes);  // the pattern moves
            }
        }
    }
}

// Renders one frame of the pattern.
std::vector<BYTE> Pattern(const GUID& subtype, LONG width, LONG height, int64_t frame,
                          const PictureSettings& settings = DefaultPictureSettings(), bool signal = true) {
    // A pattern made here follows the same drawing code by frame number, so tests can compare
    // frames from a running pin with it, or draw a single frame without a graph.
    TestPattern pattern;
    EXPECT_TRUE(pattern.Configure(subtype, width, height));
    // MaxFrameBytes is only an upper limit: a compressed frame is shorter. Render returns the
    // bytes it used, and the buffer is cut to that length below.
    std::vector<BYTE> out(static_cast<std::size_t>(pattern.MaxFrameBytes()));
    const LONG bytes = pattern.Render(frame, settings, signal, out.data(), static_cast<LONG>(out.size()));
    EXPECT_GT(bytes, 0);
    // A negative result would become a huge size in the cast. Held at 0, it gives an empty vector,
    // after the expectation above has already failed.
    out.resize(static_cast<std::size_t>(std::max<LONG>(0, bytes)));
    return out;
}

TEST(VirtualWebcam, MjpegFramesDecodeToThePattern) {
    CameraGraph g(MakeFilter(DeviceKind::Webcam));
    AmMediaType type = VideoType(MEDIASUBTYPE_MJPG, 320, 240, 333333);
    ASSERT_EQ(ConfigOf(g.camera.get(), u"Capture")->SetFormat(&type), S_OK);
    ASSERT_EQ(g.Connect(u"Capture"), S_OK);
    const std::vector<FrameSink::Frame> frames = g.Record(2, 333333);
    ASSERT_EQ(frames.size(), 2u);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        SCOPED_TRACE(n);
        std::vector<BYTE> decoded(320 * 240 * 3);
        tjhandle d = tjInitDecompress();
        // The pitch of 0 means tightly packed rows of 320 * 3 = 960 bytes. Blue first and bottom
        // row first is the layout of RGB24 frames, so both buffers can be compared byte by byte.
        ASSERT_EQ(tjDecompress2(d, frames[n].bytes.data(), static_cast<unsigned long>(frames[n].bytes.size()),
                                decoded.data(), 320, 0, 240, TJPF_BGR, TJFLAG_BOTTOMUP),
                  0);
        tjDestroy(d);
        // The same frame drawn as RGB24 (bottom-up BGR): JPEG loses little.
        const std::vector<BYTE> rgb = Pattern(MEDIASUBTYPE_RGB24, 320, 240, static_cast<int64_t>(n));
        ASSERT_EQ(rgb.size(), decoded.size());
        double error = 0;
        for (std::size_t i = 0; i < rgb.size(); ++i)
            error += std::abs(int(rgb[i]) - int(decoded[i]));
        // The limit is on the mean difference per byte, 6 levels out of 255. JPEG never gives the
        // exact bytes back, but a wrong frame number, a flipped picture or swapped colours should
        // cost far more.
        EXPECT_LT(error / static_cast<double>(rgb.size()), 6.0);
    }
}

TEST(VirtualWebcam, PackedYuvFramesDecodeToThePattern) {
    constexpr LONG w = 320, h = 240;
    const std::vector<BYTE> rgb = Pattern(MEDIASUBTYPE_RGB24, w, h, 7);  // bottom-up BGR
    // Both converters have the same signature, so one loop can serve the two byte orders. libyuv's
    // ARGB lies in memory as B, G, R, A, which lets the first three bytes of a pixel line up with
    // RGB24.
    const struct {
        GUID subtype;
        int (*toArgb)(const uint8_t*, int, uint8_t*, int, int, int);
        const char* name;
    } cases[] = {{MEDIASUBTYPE_YUY2, libyuv::YUY2ToARGB, "YUY2"},
                 {MEDIASUBTYPE_UYVY, libyuv::UYVYToARGB, "UYVY"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BYTE> yuv = Pattern(c.subtype, w, h, 7);
        ASSERT_EQ(yuv.size(), static_cast<std::size_t>(w * h * 2));
        std::vector<BYTE> argb(static_cast<std::size_t>(w * h * 4));
        ASSERT_EQ(c.toArgb(yuv.data(), w * 2, argb.data(), w * 4, w, h), 0);
        double error = 0;
        // The YUV frame runs from the top down and the RGB24 one from the bottom up, so row y is
        // compared with row h - 1 - y: row 0 of the decoded picture with row 239 of the other.
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    error += std::abs(int(argb[static_cast<std::size_t>((y * w + x) * 4 + k)]) -
                                      int(rgb[static_cast<std::size_t>((h - 1 - y) * w * 3 + x * 3 + k)]));
        // Studio range and shared chroma at the bars' edges cost a little.
        EXPECT_LT(error / (w * h * 3), 3.0);
    }
}

TEST(VirtualWebcam, ThePatternMovesAndShowsTheFrameNumber) {
    // Frames 1 and 11 differ in the last digit and the box; 1 and 1 are alike.
    EXPECT_EQ(Pattern(MEDIASUBTYPE_YUY2, 320, 240, 1), Pattern(MEDIASUBTYPE_YUY2, 320, 240, 1));
    EXPECT_NE(Pattern(MEDIASUBTYPE_YUY2, 320, 240, 1), Pattern(MEDIASUBTYPE_YUY2, 320, 240, 11));
    // The digits alone tell frames apart whose box stands in one place.
    const std::vector<BYTE> a = Pattern(MEDIASUBTYPE_RGB24, 160, 120, 0);
    const std::vector<BYTE> b = Pattern(MEDIASUBTYPE_RGB24, 160, 120, 10000000);
    const std::size_t stride = 160 * 3;
    bool topDiffers = false;  // the top rows are the last ones bottom-up
    // Skips the lower 106 rows, 106 * 480 = 50880 bytes, and compares only the 14 rows at the top
    // of the picture, so a difference elsewhere can't pass for a changed digit.
    for (std::size_t i = (120 - 14) * stride; i < a.size(); ++i)
        topDiffers |= a[i] != b[i];
    EXPECT_TRUE(topDiffers);
    // RGB24 is bottom-up: the bars' first colour (grey) at the bottom left
    // too, and YUY2 carries BT.601 studio-range luma.
    EXPECT_EQ(a[0], 191);
    const std::vector<BYTE> yuy2 = Pattern(MEDIASUBTYPE_YUY2, 160, 120, 0);
    // YUY2 is top-down, so the bottom left pixel is in row 119, and its first byte is Y. The grey
    // of 0.749 gives 191 on the full range (0.749 * 255), and 16 + 164 = 180 here.
    EXPECT_EQ(yuy2[(119 * 160) * 2], 16 + std::lround(219 * 0.749));
    TestPattern odd;
    // YUY2 shares one U and one V between two pixels, so an odd width can't be packed. Configure
    // reports this and an unknown subtype by returning false.
    EXPECT_FALSE(odd.Configure(MEDIASUBTYPE_YUY2, 161, 120));
    EXPECT_FALSE(odd.Configure(MEDIASUBTYPE_NV12, 160, 120));
}

// ---- Picture controls -------------------------------------------------------------

TEST(VirtualWebcam, TheProcAmpHasTenPropertiesWithTheirRanges) {
    ComPtr<IBaseFilter> camera = MakeFilter(DeviceKind::Webcam);
    ComPtr<IAMVideoProcAmp> amp = camera.As<IAMVideoProcAmp>();
    ASSERT_NE(amp, nullptr);
    // The property numbers run without gaps from brightness, 0, to gain, 9, so the loop covers all
    // ten, and 10 and -1 below are the nearest numbers outside.
    for (LONG p = VideoProcAmp_Brightness; p <= VideoProcAmp_Gain; ++p) {
        SCOPED_TRACE(p);
        LONG min = 0, max = 0, step = 0, def = 0, caps = 0;
        ASSERT_EQ(amp->GetRange(p, &min, &max, &step, &def, &caps), S_OK);
        EXPECT_LT(min, max);
        EXPECT_GT(step, 0);
        EXPECT_TRUE(def >= min && def <= max);
        EXPECT_NE(caps & VideoProcAmp_Flags_Manual, 0);
        LONG value = 0, flags = 0;
        ASSERT_EQ(amp->Get(p, &value, &flags), S_OK);
        // The filter is new, so each property must still read its default, under manual control.
        EXPECT_EQ(value, def);
        EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);
        // The limits belong to the range: max is taken, one more is refused. Leaving the value at
        // max also matters below, where automatic control has to bring the default back.
        EXPECT_EQ(amp->Set(p, max, VideoProcAmp_Flags_Manual), S_OK);
        EXPECT_EQ(amp->Get(p, &value, &flags), S_OK);
        EXPECT_EQ(value, max);
        EXPECT_EQ(amp->Set(p, max + 1, VideoProcAmp_Flags_Manual), E_INVALIDARG);
        EXPECT_EQ(amp->Set(p, min - 1, VideoProcAmp_Flags_Manual), E_INVALIDARG);
        // Automatic control only where the caps offer it; it holds the default.
        const bool automatic = (caps & VideoProcAmp_Flags_Auto) != 0;
        // Passes min as the value on purpose. Under automatic control the value is ignored, so
        // reading back the default can't be confused with having stored what was passed.
        EXPECT_EQ(amp->Set(p, min, VideoProcAmp_Flags_Auto), automatic ? S_OK : E_INVALIDARG);
        if (automatic) {
            amp->Get(p, &value, &flags);
            EXPECT_EQ(value, def);
            EXPECT_EQ(flags, VideoProcAmp_Flags_Auto);
        }
    }
    LONG a = 0, b = 0, c = 0, d = 0, e = 0;
    EXPECT_EQ(amp->GetRange(10, &a, &b, &c, &d, &e), E_PROP_ID_UNSUPPORTED);
    EXPECT_EQ(amp->Set(-1, 0, VideoProcAmp_Flags_Manual), E_PROP_ID_UNSUPPORTED);
}

TEST(VirtualWebcam, RaisingTheBrightnessRaisesTheMeanOfTheFramesSent) {
    // Each call builds its own camera and records only frame 0, so the three pictures differ in
    // nothing but the brightness.
    auto meanLuma = [](LONG brightness) {
        CameraGraph g(MakeFilter(DeviceKind::Webcam));
        EXPECT_EQ(g.camera.As<IAMVideoProcAmp>()->Set(VideoProcAmp_Brightness, brightness,
                                                      VideoProcAmp_Flags_Manual),
                  S_OK);
        EXPECT_EQ(g.Connect(u"Capture"), S_OK);
        const std::vector<FrameSink::Frame> frames = g.Record(1, 333333);
        // Without a frame the mean reads 0.0, which avoids indexing an empty vector.
        return frames.empty() ? 0.0 : Mean(frames[0].bytes, 0, 2);  // YUY2: every other byte is Y
    };
    const double normal = meanLuma(0);
    // The margin of 20 levels asks for a visible change, so that rounding alone could not satisfy
    // the check.
    EXPECT_GT(meanLuma(60), normal + 20);
    EXPECT_LT(meanLuma(-60), normal - 20);
}

TEST(VirtualWebcam, EachControlChangesThePictureItShould) {
    // RGB24: spread of each pixel's channels (its colourfulness) and mean.
    auto colourfulness = [](const std::vector<BYTE>& rgb) {
        // A grey pixel has equal channels and adds 0; one with channels 0, 0 and 191 adds 191. The
        // measure therefore follows colour and not brightness.
        double sum = 0;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
            sum += std::max({rgb[i], rgb[i + 1], rgb[i + 2]}) - std::min({rgb[i], rgb[i + 1], rgb[i + 2]});
        return sum / static_cast<double>(rgb.size() / 3);
    };
    const std::vector<BYTE> plain = Pattern(MEDIASUBTYPE_RGB24, 160, 120, 3);
    struct Case {
        VideoProcAmpProperty property;
        LONG value;
        int meanChange;    // -1 darker, 0 about the same, 1 brighter
        int colourChange;  // -1 greyer, 0 as colourful, 1 more colourful
    };
    // A 0 in either column means that no check is made on that measure. Hue turns the colours
    // without a set direction for either, so its row asks only that the picture changes.
    const Case cases[] = {
        {VideoProcAmp_Brightness, 50, 1, 0},  {VideoProcAmp_Contrast, 0, 0, -1},
        {VideoProcAmp_Saturation, 0, 0, -1},  {VideoProcAmp_Saturation, 200, 0, 1},
        {VideoProcAmp_ColorEnable, 0, 0, -1}, {VideoProcAmp_Gamma, 300, 1, 0},
        {VideoProcAmp_Gamma, 30, -1, 0},      {VideoProcAmp_Hue, 90, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.property) + "=" + std::to_string(c.value));
        PictureSettings s = DefaultPictureSettings();
        // The settings are indexed by property number. All others keep their defaults, so any
        // difference from the plain picture comes from this one control.
        s.values[static_cast<std::size_t>(c.property)] = c.value;
        const std::vector<BYTE> changed = Pattern(MEDIASUBTYPE_RGB24, 160, 120, 3, s);
        EXPECT_NE(changed, plain);
        const double dm = Mean(changed) - Mean(plain);
        const double dc = colourfulness(changed) - colourfulness(plain);
        if (c.meanChange != 0) {
            // Multiplying by the expected sign lets one comparison serve both directions: a mean
            // that falls by 25 with an expected -1 gives 25, and a change the wrong way comes out
            // negative.
            EXPECT_GT(dm * c.meanChange, 10.0) << dm;
        }
        if (c.colourChange != 0) {
            EXPECT_GT(dc * c.colourChange, 10.0) << dc;
        }
        // Saturation 0 and colour switched off must leave grey, with a little room for rounding.
        // Contrast 0 is left out: it has only to pass the check for a clear drop above.
        if (c.colourChange < 0 && c.property != VideoProcAmp_Contrast) {
            EXPECT_LT(colourfulness(changed), 2.0);  // no colour left
        }
    }
}

// ---- Dropped frames ---------------------------------------------------------------

TEST(VirtualWebcam, FramesSkippedWhileTheSinkHoldsThePinAreCountedAsDropped) {
    CameraGraph g(MakeFilter(DeviceKind::Webcam));
    AmMediaType type = VideoType(MEDIASUBTYPE_YUY2, 160, 120, 333333);
    ComPtr<IAMStreamConfig> config = ConfigOf(g.camera.get(), u"Capture");
    ASSERT_EQ(config->SetFormat(&type), S_OK);
    ASSERT_EQ(g.Connect(u"Capture"), S_OK);
    // The counts belong to the pin that sends the frames, so the interface is asked of the pin.
    ComPtr<IAMDroppedFrames> dropped = PinOf(g.camera.get(), u"Capture").As<IAMDroppedFrames>();
    ASSERT_NE(dropped, nullptr);

    ASSERT_EQ(g.control->Run(), S_OK);
    // Frame 0 has to be through before the gate closes, or it would be the one held and all the
    // numbers below would shift by one.
    g.sink->WaitForFrames(1);  // frame 0
    g.sink->Close();
    // The pin must be waiting for frame 1 before the clock moves, for the same reason as in
    // CameraGraph::Record.
    ASSERT_TRUE(g.clock->WaitForPendingAdvises(1, 10000));
    g.clock->Advance(333333);  // frame 1 arrives and is held
    ASSERT_TRUE(g.sink->WaitUntilHeld());
    // One interval has passed already, so this brings the clock to 6 intervals. When the gate
    // opens, frames 2 to 5 are late and frame 6 is the one due.
    g.clock->Advance(5 * 333333);  // frames 2..5 pass while it is held
    g.sink->Open();
    const std::vector<FrameSink::Frame> frames = g.sink->WaitForFrames(3);
    g.control->Stop();

    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[2].start, 6 * 333333);
    LONG n = -1;
    ASSERT_EQ(dropped->GetNumDropped(&n), S_OK);
    // The dropped frames are 2, 3, 4 and 5; the three that were delivered are 0, 1 and 6. Together
    // they make the seven frames due up to this point.
    EXPECT_EQ(n, 4);
    ASSERT_EQ(dropped->GetNumNotDropped(&n), S_OK);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(dropped->GetAverageFrameSize(&n), S_OK);
    EXPECT_EQ(n, 160 * 120 * 2);
    EXPECT_EQ(dropped->GetNumDropped(nullptr), E_POINTER);
    LONG numbers[8] = {};
    LONG copied = 0;
    // There is room for 8 numbers, but only the four that exist are copied, and copied tells how
    // many entries are valid. With room for 2 the call below still succeeds and fills just those.
    ASSERT_EQ(dropped->GetDroppedInfo(8, numbers, &copied), S_OK);
    ASSERT_EQ(copied, 4);
    for (LONG i = 0; i < copied; ++i)
        EXPECT_EQ(numbers[i], 2 + i);
    ASSERT_EQ(dropped->GetDroppedInfo(2, numbers, &copied), S_OK);
    EXPECT_EQ(copied, 2);
}

// ---- The TV card ------------------------------------------------------------------

// The TV capture filter in a graph with a capture graph builder, and the
// card's interfaces found upstream of it.
// Thread contract: one test thread.
struct TvGraph {
    // The graph member is set up first, since the body needs its filter and graph. MakeFilter also
    // resets the card, so each TvGraph starts from the same channel, mode and routes.
    explicit TvGraph(std::vector<LONG> signalChannels = {4, 7, 11})
        : g(MakeFilter(DeviceKind::TvCapture, std::move(signalChannels))) {
        CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                         builder.put_void());
        // The builder searches in the graph it has been given, so this comes before the first
        // Upstream call.
        builder->SetFiltergraph(g.graph.get());
        tuner = Upstream<IAMTVTuner>(IID_IAMTVTuner);
        crossbar = Upstream<IAMCrossbar>(IID_IAMCrossbar);
        audio = Upstream<IAMTVAudio>(IID_IAMTVAudio);
        // The decoder is part of the capture filter itself, so it is asked for directly and not
        // searched upstream.
        decoder = g.camera.As<IAMAnalogVideoDecoder>();
    }
    // The iid must belong to I, because put_void drops the type and the compiler can't check it.
    // When nothing is found the pointer stays null, so tests assert on it before use.
    template <class I>
    ComPtr<I> Upstream(REFIID iid) {
        ComPtr<I> found;
        builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, g.camera.get(), iid, found.put_void());
        return found;
    }
    LONG Locked() {
        // Starts from -1 so that a call that writes nothing can't be taken for locked, 1, or
        // unlocked, 0.
        LONG locked = -1;
        EXPECT_EQ(decoder->get_HorizontalLocked(&locked), S_OK);
        return locked;
    }

    // Declared first and so destroyed last: the interfaces and the builder below are released
    // before the graph is stopped and taken down.
    CameraGraph g;
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IAMTVTuner> tuner;
    ComPtr<IAMCrossbar> crossbar;
    ComPtr<IAMTVAudio> audio;
    ComPtr<IAMAnalogVideoDecoder> decoder;
};

TEST(VirtualTvCard, TheTunerCrossbarAndTvAudioAreFoundUpstreamOfTheBoundCaptureFilter) {
    // Unlike the other tests, this one takes the way an application does: it installs the default
    // devices, lists them by category, picks one by its friendly name and binds its moniker.
    InstallDevices(DefaultDevices());
    InstallVideoDeviceFilters();
    ComPtr<IBaseFilter> capture;
    for (auto& m : devenum_test::Monikers(CLSID_VideoInputDeviceCategory, CDEF_DEVMON_PNP_DEVICE))
        if (devenum_test::TextOf(m.get(), u"FriendlyName") == u"Virtual TV Capture")
            m->BindToObject(nullptr, nullptr, IID_IBaseFilter, capture.put_void());
    ASSERT_NE(capture, nullptr);
    // CameraGraph adds the bound filter to a graph, which the builder's search needs. No test code
    // adds a tuner or crossbar.
    CameraGraph g(capture);
    ComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICaptureGraphBuilder2, builder.put_void()),
              S_OK);
    ASSERT_EQ(builder->SetFiltergraph(g.graph.get()), S_OK);
    for (const IID* iid : {&IID_IAMCrossbar, &IID_IAMTVTuner, &IID_IAMTuner, &IID_IAMTVAudio}) {
        SCOPED_TRACE(iid->ToString());
        ComPtr<IUnknown> found;
        // The search starts at the capture filter but looks only upstream of it, so an interface
        // that the capture filter itself offers would not satisfy it.
        EXPECT_EQ(builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, capture.get(), *iid, found.put_void()),
                  S_OK);
        EXPECT_NE(found, nullptr);
    }
    // The decoder is the capture filter's; the dropped-frame count its capture pin's.
    ComPtr<IUnknown> found;
    EXPECT_EQ(
        builder->FindInterface(nullptr, nullptr, capture.get(), IID_IAMAnalogVideoDecoder, found.put_void()),
        S_OK);
    // The pin category and media type narrow the search to the video capture pin, where the frames
    // are counted.
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture.get(),
                                     IID_IAMDroppedFrames, found.put_void()),
              S_OK);
    // The companions sit in the graph under their device names.
    for (const char16_t* name : {u"Virtual TV Tuner", u"Virtual TV Audio", u"Virtual TV Crossbar"}) {
        ComPtr<IBaseFilter> filter;
        EXPECT_EQ(g.graph->FindFilterByName(name, filter.put()), S_OK) << WideToUtf8(name);
    }
}

TEST(VirtualTvCard, SignalIsPresentOnTheChosenChannelsOnlyAndTheDecoderLocksToIt) {
    TvGraph tv({3, 9});
    ASSERT_NE(tv.tuner, nullptr);
    ASSERT_NE(tv.decoder, nullptr);
    struct Case {
        LONG channel;
        LONG signal;
    };
    // Channels 4 and 10 lie next to ones with a signal, so a search that stops near a station
    // would show up. 125 is the top of the cable range and must still be accepted.
    const Case cases[] = {{3, AMTUNER_SIGNALPRESENT},
                          {4, AMTUNER_NOSIGNAL},
                          {9, AMTUNER_SIGNALPRESENT},
                          {10, AMTUNER_NOSIGNAL},
                          {125, AMTUNER_NOSIGNAL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        ASSERT_EQ(tv.tuner->put_Channel(c.channel, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT), S_OK);
        // Starts from a value that is neither of the expected answers, so a call that writes
        // nothing fails the check.
        LONG signal = -5;
        ASSERT_EQ(tv.tuner->SignalPresent(&signal), S_OK);
        EXPECT_EQ(signal, c.signal);
        EXPECT_EQ(tv.Locked(), c.signal == AMTUNER_SIGNALPRESENT ? 1 : 0);
        LONG found = -1;
        // Tuning to a channel without a signal is no error: the call returns S_OK, and only the
        // found flag tells whether there is a station.
        ASSERT_EQ(tv.tuner->AutoTune(c.channel, &found), S_OK);
        EXPECT_EQ(found, c.signal == AMTUNER_SIGNALPRESENT ? 1 : 0);
    }
    // A locked channel, but the decoder sees the composite input: no lock.
    tv.tuner->put_Channel(9, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT);
    // Output 0 leads to the video decoder; input 1 is composite and input 0 the tuner. The lock
    // therefore depends on the route as well as on the channel, and it returns with the route.
    ASSERT_EQ(tv.crossbar->Route(0, 1), S_OK);
    EXPECT_EQ(tv.Locked(), 0);
    ASSERT_EQ(tv.crossbar->Route(0, 0), S_OK);
    EXPECT_EQ(tv.Locked(), 1);
    // The video route still leads to the tuner, but in a radio mode it delivers no picture to lock
    // to.
    ASSERT_EQ(tv.tuner->put_Mode(AMTUNER_MODE_FM_RADIO), S_OK);
    EXPECT_EQ(tv.Locked(), 0);
}

TEST(VirtualTvCard, TheCapturePinSendsThePatternWhenLockedAndABluePictureWithoutSignal) {
    // Channel 7 is in TvGraph's default list and 8 is not. Each round builds a new TvGraph, so
    // nothing is carried over from one channel to the other.
    for (LONG channel : {7L, 8L}) {
        SCOPED_TRACE(channel);
        TvGraph tv;
        ASSERT_EQ(tv.tuner->put_Channel(channel, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT), S_OK);
        ASSERT_EQ(tv.g.Connect(u"Capture"), S_OK);
        EXPECT_EQ(tv.g.Connection().subtype, MEDIASUBTYPE_UYVY);
        // 400000 units of 100 ns are 40 ms, the 25 fps of the card's default format of 720x576.
        const std::vector<FrameSink::Frame> frames = tv.g.Record(2, 400000);
        ASSERT_EQ(frames.size(), 2u);
        ASSERT_EQ(frames[1].bytes.size(), 720u * 576u * 2u);
        EXPECT_EQ(frames[1].start, 400000);
        const std::vector<BYTE>& bytes = frames[1].bytes;
        bool uniform = true;
        // A UYVY group is four bytes for two pixels. Each byte is compared with the one at the
        // same place in the first group, byte 9 with byte 1, so the flag stays true only for a
        // picture of a single colour.
        for (std::size_t i = 4; i < bytes.size(); ++i)
            uniform = uniform && bytes[i] == bytes[i % 4];
        EXPECT_EQ(uniform, channel == 8);  // 8 has no signal
        if (channel == 8) {
            EXPECT_GT(bytes[0], 200);  // UYVY: the U of blue is high
        }
    }
}

TEST(VirtualTvCard, CrossbarRoutesVideoToVideoAndAudioToAudio) {
    TvGraph tv;
    ASSERT_NE(tv.crossbar, nullptr);
    LONG outputs = 0, inputs = 0;
    ASSERT_EQ(tv.crossbar->get_PinCounts(&outputs, &inputs), S_OK);
    EXPECT_EQ(outputs, 2);
    EXPECT_EQ(inputs, 4);
    struct Case {
        LONG out, in;
        HRESULT can, route;
    };
    // Two kinds of refusal are kept apart. Pins that exist but mix video with audio give S_FALSE
    // from CanRoute and E_FAIL from Route; a pin number out of range gives E_INVALIDARG from both.
    const Case cases[] = {
        {0, 0, S_OK, S_OK},
        {0, 1, S_OK, S_OK},
        {0, 2, S_FALSE, E_FAIL},
        {1, 2, S_OK, S_OK},
        {1, 0, S_FALSE, E_FAIL},
        {1, 1, S_FALSE, E_FAIL},
        {1, 3, S_OK, S_OK},
        {0, 3, S_FALSE, E_FAIL},
        {2, 0, E_INVALIDARG, E_INVALIDARG},
        {0, 4, E_INVALIDARG, E_INVALIDARG},
        {-1, 0, E_INVALIDARG, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.out) + "<-" + std::to_string(c.in));
        EXPECT_EQ(tv.crossbar->CanRoute(c.out, c.in), c.can);
        LONG before = -9;
        // Only outputs 0 and 1 have a route to read. For any other output the check ends with the
        // result of Route.
        const bool validOut = c.out == 0 || c.out == 1;
        if (validOut) tv.crossbar->get_IsRoutedTo(c.out, &before);
        EXPECT_EQ(tv.crossbar->Route(c.out, c.in), c.route);
        if (!validOut) continue;
        LONG after = -9;
        ASSERT_EQ(tv.crossbar->get_IsRoutedTo(c.out, &after), S_OK);
        EXPECT_EQ(after, c.route == S_OK ? c.in : before);  // a refused route changes nothing
    }
    // As an input, -1 is a valid value that disconnects the output. As an output, in the cases
    // above, it is out of range.
    ASSERT_EQ(tv.crossbar->Route(0, -1), S_OK);  // unrouted
    LONG routed = 0;
    tv.crossbar->get_IsRoutedTo(0, &routed);
    EXPECT_EQ(routed, -1);
    struct Info {
        BOOL input;
        LONG index, related, type;
    };
    const Info infos[] = {{TRUE, 0, 2, PhysConn_Video_Tuner},
                          {TRUE, 1, 3, PhysConn_Video_Composite},
                          {TRUE, 2, 0, PhysConn_Audio_Tuner},
                          {TRUE, 3, 1, PhysConn_Audio_Line},
                          {FALSE, 0, 1, PhysConn_Video_VideoDecoder},
                          {FALSE, 1, 0, PhysConn_Audio_AudioDecoder}};
    for (const Info& i : infos) {
        LONG related = -9, type = -9;
        ASSERT_EQ(tv.crossbar->get_CrossbarPinInfo(i.input, i.index, &related, &type), S_OK);
        EXPECT_EQ(related, i.related);
        EXPECT_EQ(type, i.type);
    }
    LONG r = 0, t = 0;
    EXPECT_EQ(tv.crossbar->get_CrossbarPinInfo(TRUE, 4, &r, &t), E_INVALIDARG);
    EXPECT_EQ(tv.crossbar->get_CrossbarPinInfo(FALSE, 2, &r, &t), E_INVALIDARG);
}

TEST(VirtualTvCard, TheTunerDerivesItsRangesAndFrequenciesFromModeInputAndChannel) {
    TvGraph tv;
    struct Case {
        const char* what;
        AMTunerModeType mode;
        TunerInputType input;
        LONG country;
        LONG channel;
        LONG min, max, video, audio;
    };
    // In the TV rows the sound lies a fixed step above the picture: 77750000 - 72250000 is 5.5 MHz
    // for PAL, and 71750000 - 67250000 is 4.5 MHz for NTSC. In radio modes the channel is itself
    // the frequency in Hz and there is no video.
    const Case cases[] = {
        {"PAL cable", AMTUNER_MODE_TV, TunerInputCable, 44, 5, 1, 125, 72250000, 77750000},
        {"PAL antenna", AMTUNER_MODE_TV, TunerInputAntenna, 49, 2, 2, 69, 48250000, 53750000},
        {"NTSC cable", AMTUNER_MODE_TV, TunerInputCable, 1, 4, 1, 125, 67250000, 71750000},
        {"FM radio", AMTUNER_MODE_FM_RADIO, TunerInputAntenna, 1, 100000000, 87500000, 108000000, 0,
         100000000},
        {"AM radio", AMTUNER_MODE_AM_RADIO, TunerInputAntenna, 1, 999000, 530000, 1710000, 0, 999000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Mode, input and country are set before the range is read, because they decide it. The
        // same TvGraph serves all rows, so this also shows that each change replaces the range of
        // the row before.
        ASSERT_EQ(tv.tuner->put_Mode(c.mode), S_OK);
        ASSERT_EQ(tv.tuner->put_InputType(0, c.input), S_OK);
        ASSERT_EQ(tv.tuner->put_CountryCode(c.country), S_OK);
        LONG min = 0, max = 0;
        ASSERT_EQ(tv.tuner->ChannelMinMax(&min, &max), S_OK);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(max, c.max);
        // The nearest values outside the range are refused, 0 and 126 for cable. The valid channel
        // is set afterwards, so what is read back can't be left over from these calls.
        EXPECT_EQ(tv.tuner->put_Channel(c.min - 1, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT),
                  E_INVALIDARG);
        EXPECT_EQ(tv.tuner->put_Channel(c.max + 1, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT),
                  E_INVALIDARG);
        // The sub-channels are given two different numbers, so that swapping video and audio on
        // the way back would be noticed.
        ASSERT_EQ(tv.tuner->put_Channel(c.channel, 1, 2), S_OK);
        LONG ch = 0, vs = 0, as = 0;
        ASSERT_EQ(tv.tuner->get_Channel(&ch, &vs, &as), S_OK);
        EXPECT_EQ(ch, c.channel);
        EXPECT_EQ(vs, 1);
        EXPECT_EQ(as, 2);
        // Starts from -1 because 0 is a real answer here: it is the video frequency expected in
        // the radio modes.
        LONG video = -1, audio = -1;
        tv.tuner->get_VideoFrequency(&video);
        tv.tuner->get_AudioFrequency(&audio);
        EXPECT_EQ(video, c.video);
        EXPECT_EQ(audio, c.audio);
        AMTunerModeType mode = AMTUNER_MODE_DEFAULT;
        TunerInputType input = TunerInputCable;
        tv.tuner->get_Mode(&mode);
        tv.tuner->get_InputType(0, &input);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(input, c.input);
    }
    LONG modes = 0;
    ASSERT_EQ(tv.tuner->GetAvailableModes(&modes), S_OK);
    // The modes come as bits in one value, and comparing the whole value also proves that no other
    // mode is offered.
    EXPECT_EQ(modes, AMTUNER_MODE_TV | AMTUNER_MODE_FM_RADIO | AMTUNER_MODE_AM_RADIO);
    EXPECT_EQ(tv.tuner->put_Mode(AMTUNER_MODE_DSS), E_INVALIDARG);
    EXPECT_EQ(tv.tuner->put_InputType(1, TunerInputCable), E_INVALIDARG);
    EXPECT_EQ(tv.tuner->put_CountryCode(0), E_INVALIDARG);
}

TEST(VirtualTvCard, TvAudioAndTheDecoderTakeTheModesAndStandardsTheyOffer) {
    TvGraph tv;
    ASSERT_NE(tv.audio, nullptr);
    LONG hardware = 0, available = 0;
    ASSERT_EQ(tv.audio->GetHardwareSupportedTVAudioModes(&hardware), S_OK);
    ASSERT_EQ(tv.audio->GetAvailableTVAudioModes(&available), S_OK);
    // Every mode available now must be among those the hardware supports: any bit outside that set
    // would survive the mask.
    EXPECT_EQ(available & ~hardware, 0);
    struct Mode {
        LONG mode;
        HRESULT expected;
    };
    // A mode may join mono or stereo with a language, but not mono with stereo nor language A with
    // B. Language C and an empty mode are refused as well.
    const Mode modes[] = {
        {AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_LANG_B, S_OK},
        {AMTVAUDIO_MODE_STEREO, S_OK},
        {AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO, E_INVALIDARG},
        {AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A | AMTVAUDIO_MODE_LANG_B, E_INVALIDARG},
        {AMTVAUDIO_MODE_LANG_C, E_INVALIDARG},
        {0, E_INVALIDARG}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.mode);
        LONG before = 0, after = 0;
        tv.audio->get_TVAudioMode(&before);
        EXPECT_EQ(tv.audio->put_TVAudioMode(m.mode), m.expected);
        tv.audio->get_TVAudioMode(&after);
        // A refused mode must leave the old one in place, so the value read before the call is the
        // one expected after it.
        EXPECT_EQ(after, m.expected == S_OK ? m.mode : before);
    }
    struct Standard {
        LONG standard;
        HRESULT expected;
        LONG lines;
    };
    // Exactly one standard can be set at a time: PAL B and PAL G joined are refused, although both
    // are PAL. For refused rows the line count is that of the standard set beforehand.
    const Standard standards[] = {
        {AnalogVideo_NTSC_M, S_OK, 525},         {AnalogVideo_PAL_I, S_OK, 625},
        {AnalogVideo_SECAM_L, S_OK, 625},        {AnalogVideo_PAL_B | AnalogVideo_PAL_G, E_INVALIDARG, 625},
        {AnalogVideo_PAL_60, E_INVALIDARG, 625}, {0, E_INVALIDARG, 625}};
    LONG offered = 0;
    ASSERT_EQ(tv.decoder->get_AvailableTVFormats(&offered), S_OK);
    for (const Standard& s : standards) {
        SCOPED_TRACE(s.standard);
        // Every row starts from PAL B. Without this, a refused row would still show the standard
        // of the last accepted one, and its expected 625 lines would depend on the order of the
        // table.
        ASSERT_EQ(tv.decoder->put_TVFormat(AnalogVideo_PAL_B), S_OK);
        EXPECT_EQ(tv.decoder->put_TVFormat(s.standard), s.expected);
        LONG now = 0, lines = 0;
        tv.decoder->get_TVFormat(&now);
        tv.decoder->get_NumberOfLines(&lines);
        EXPECT_EQ(now, s.expected == S_OK ? s.standard : AnalogVideo_PAL_B);
        EXPECT_EQ(lines, s.lines);
        if (s.expected == S_OK) {
            // A standard that was accepted must also be in the offered set, so the list and the
            // setter can't disagree.
            EXPECT_NE(offered & s.standard, 0);
        }
    }
}

}  // namespace
}  // namespace win::devices
