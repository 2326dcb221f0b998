// The component's IP camera modes against a camera served on 127.0.0.1 by
// the test: the served picture in the panel, the login the camera asks
// for, the failures each reported once and without the password, a
// recording of the camera read back by libavformat, and the camera's own
// sound played and seen in the audio frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "filters/maker/NetworkSource.h"
#include "platform/devices/VirtualMicrophone.h"
#include "platform/dshow/Clock.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/stock/AudioRenderer.h"
#include "platform/dshow/stock/ColorSpaceConverter.h"
#include "platform/win32/Surface.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"
#include "tests/support/MediaFileProbe.h"
#include "tests/support/TestAvServer.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestJpeg.h"
#include "tests/support/ToneMeasure.h"

namespace pixhaul {
namespace {

using run_test::ComponentRunTest;
using testsupport::TestHttpServer;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr const char* kLogin = "viewer:pa55word";

// A still of the camera: its left half red, its right half green.
std::string RedGreenJpeg() {
    return testsupport::MakeJpeg(
        kWidth, kHeight,
        [](int x, int, unsigned char* rgb) {
            rgb[0] = x < kWidth / 2 ? 255 : 0;
            rgb[1] = x < kWidth / 2 ? 0 : 255;
            rgb[2] = 0;
        },
        TJSAMP_444, 95);
}

// Whether the panel shows red, and green when asked.
bool ShowsRedAndGreen(win::HWND window, bool green = true) {
    win::SurfaceImage image;
    if (!win::ReadWindowPicture(window, image)) return false;
    bool red = false;
    bool greenSeen = false;
    for (uint32_t c : image.Pixels) {
        const uint32_t r = (c >> 16) & 0xFF;
        const uint32_t g = (c >> 8) & 0xFF;
        red = red || (r > 200 && g < 50);
        greenSeen = greenSeen || (g > 200 && r < 50);
    }
    return red && (greenSeen || !green);
}

// A camera that asks for its login, at /snapshot.jpg; /silent never answers.
class IPCameraTest : public ComponentRunTest {
protected:
    void SetUp() override {
        ComponentRunTest::SetUp();
        filters::SetNetworkSourceTimeout(std::chrono::milliseconds(300));
        component->set_Mode(TMWMode::Mode_IP_Preview);
        component->set_IP_Camera_Type(TMWIPSource::IP_HTTP_JPEG);
        component->set_IP_Camera_URL(win::Utf8ToWide(camera.Url("/snapshot.jpg")));
        component->set_IP_Camera_Login(u"viewer");
        component->set_IP_Camera_Password(u"pa55word");
        component->set_Audio_PlayAudio(false);
        component->set_Audio_RecordAudio(false);
    }
    void TearDown() override {
        ComponentRunTest::TearDown();
        filters::SetNetworkSourceTimeout(std::chrono::milliseconds(5000));
    }

    void ExpectNoPasswordInTexts() const {
        for (const std::string& e : errors) EXPECT_EQ(e.find("pa55word"), std::string::npos) << e;
    }

    const std::string still = RedGreenJpeg();
    TestHttpServer camera{[this](const TestHttpServer::Request& r, TestHttpServer::Connection& c) {
        if (r.path == "/silent") {
            c.WaitForStop();
            c.Close();
        } else if (r.Header("authorization") != TestHttpServer::BasicCredentials(kLogin)) {
            c.Send(TestHttpServer::Unauthorized());
        } else {
            c.Send(TestHttpServer::Ok("image/jpeg", still));
        }
    }};
};

TEST_F(IPCameraTest, PreviewShowsTheCamerasPictureInThePanel) {
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    EXPECT_EQ(errors, std::vector<std::string>{});
    EXPECT_EQ(component->VideoWidth, kWidth);
    EXPECT_EQ(component->VideoHeight, kHeight);
    EXPECT_TRUE(run_test::Reaches(Graph(), u"IP HTTP Source", u"Color Space Converter"));
    EXPECT_TRUE(WaitFor([&] { return ShowsRedAndGreen(component->Handle()); })) << "no camera picture";
    component->Stop();
}

TEST_F(IPCameraTest, FailuresAreReportedOnceWithoutTheLoginAndTheRunStillStarts) {
    const std::string port = std::to_string(camera.Port());
    const struct {
        std::string url;
        const char16_t* password;
        std::string text;
    } cases[] = {
        {"   ", u"pa55word", "IP camera URL is incorrect"},
        {"http://viewer:pa55word@127.0.0.1:" + port + "/silent", u"pa55word",
         "Unable to connect to IP camera: http://127.0.0.1:" + port + "/silent (no answer)"},
        {"http://127.0.0.1:" + port + "/snapshot.jpg", u"wrong",
         "Unable to connect to IP camera: http://127.0.0.1:" + port + "/snapshot.jpg (login refused)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        errors.clear();
        component->set_IP_Camera_URL(win::Utf8ToWide(c.url));
        component->set_IP_Camera_Password(c.password);
        component->Start();
        EXPECT_EQ(component->Status(), TMWStatus::Status_WORK);
        EXPECT_EQ(errors, std::vector<std::string>{c.text});
        EXPECT_FALSE(component->CurrentVideoPin);
        ExpectNoPasswordInTexts();
        component->Stop();
    }
}

TEST_F(IPCameraTest, AColourConverterThatCannotConnectIsReportedAndNoPinIsHandedOn) {
    // The converter missing from the filter table: the lookup finds nothing.
    const std::optional<win::RegisteredFilter> saved = win::FilterRegistry::Find(win::CLSID_Colour);
    ASSERT_TRUE(saved);
    win::FilterRegistry::Unregister(win::CLSID_Colour);
    component->Start();
    win::FilterRegistry::Register(*saved);
    EXPECT_TRUE(Reported("Unable to connect IP camera output video pin to Color Space filter. Please contact support"));
    EXPECT_FALSE(run_test::Reaches(Graph(), u"IP HTTP Source", u"VMR9"));
    component->Stop();
}

TEST_F(IPCameraTest, CaptureRecordsTheCameraToAnAviAnIndependentReaderPlays) {
    component->set_Mode(TMWMode::Mode_IP_Capture);
    component->set_Video_Renderer(TMWVideoRenderer::VR_NONE);
    component->set_Output_Format(TMWOutputFormat::Format_AVI);
    component->set_Video_Codec(u"MJPEG Compressor");
    component->set_Output_Filename(scratch.File("camera.avi"));
    const win::ComPtr<win::ManualClock> clock = win::MakeCom<win::ManualClock>(0);
    win::SetDefaultGraphClock(clock);
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    // Two seconds of the still fetched ten times a second.
    while (clock->Time() < 2 * win::UNITS) {
        ASSERT_TRUE(clock->WaitForPendingAdvises(1, run_test::kPatienceMs)) << "at " << clock->Time();
        clock->Advance(win::UNITS / 10);
    }
    ASSERT_TRUE(clock->WaitForPendingAdvises(1, run_test::kPatienceMs));
    component->Stop();
    win::SetDefaultGraphClock(nullptr);
    EXPECT_EQ(errors, std::vector<std::string>{});

    const probe::ProbedFile file = probe::ProbeFile(win::WideToUtf8(component->Output_Filename()));
    ASSERT_TRUE(file.opened);
    EXPECT_EQ(file.format.substr(0, file.format.find(',')), "avi");
    ASSERT_EQ(file.Count(AVMEDIA_TYPE_VIDEO), 1);
    const probe::ProbedStream& video = *file.First(AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(video.codec, AV_CODEC_ID_MJPEG);
    EXPECT_EQ(video.width, kWidth);
    EXPECT_EQ(video.height, kHeight);
    EXPECT_NEAR(video.packets, 20, 1);
    EXPECT_EQ(video.decodeErrors, 0);
    EXPECT_NEAR(file.duration, 2.0, 0.15);
}

// A camera streaming MPEG-4 pictures and, when asked, a 1 kHz tone in
// MPEG-TS over HTTP, played by the component with its audio frames
// collected. The audio renderer is the graph's clock (it offers one, and
// the graph takes a renderer's clock first), so these runs go at the pace
// of the system clock: each lasts the half second of sound it checks.
class IPCameraSoundTest : public ComponentRunTest {
protected:
    static constexpr double kHz = 1000;
    static constexpr double kLevel = 0.5;

    void SetUp() override {
        ComponentRunTest::SetUp();
        filters::SetNetworkSourceTimeout(std::chrono::milliseconds(2000));
        component->set_Mode(TMWMode::Mode_IP_Preview);
        component->set_IP_Camera_Type(TMWIPSource::IP_HTTP_MJPEGorMPEG4orH264);
        component->set_IP_Camera_Audio_Capture(true);
        component->set_Audio_PlayAudio(true);
        component->set_Audio_RecordAudio(false);
        component->set_Audio_Frame_Capture_Enabled(true);
        component->OnAudioFrame = [this](uint8_t* data, int32_t size, int32_t rate, int32_t channels, int32_t bits,
                                          int32_t, int32_t) {
            std::lock_guard lock(mutex);
            format = {rate, channels, bits};
            for (int32_t at = 0; at + 2 * channels <= size; at += 2 * channels) {
                int16_t v;
                std::memcpy(&v, data + at, 2);
                first.push_back(static_cast<float>(v) / 32768.0f);
            }
        };
    }
    void TearDown() override {
        ComponentRunTest::TearDown();
        filters::SetNetworkSourceTimeout(std::chrono::milliseconds(5000));
    }

    // A server of `frames` pictures, with the tone or without.
    static testsupport::AvStreamSpec Stream(bool tone, int frames = 50) {
        testsupport::AvStreamSpec spec{"mpeg4", "mpegts", "video/mp2t"};
        spec.width = 320;
        spec.height = 240;
        spec.frames = frames;
        if (tone) {
            spec.audioEncoder = "mp2";
            spec.sampleRate = 48000;
            spec.channels = 2;
            spec.toneHz = kHz;
            spec.toneLevel = kLevel;
        }
        return spec;
    }
    // Whether half a second of sound has come through the audio frames.
    bool HeardHalfASecond() {
        return WaitFor([&] { return Heard() >= 24000; });
    }
    // The peaks of the renderer's last block.
    win::AudioLevels Played() const {
        auto* renderer = dynamic_cast<win::AudioRenderer*>(component->AudioOutput->Filter.get());
        return renderer != nullptr ? renderer->LastLevels() : win::AudioLevels{};
    }
    // The tone's level in the last half second of the frames' first channel.
    double ToneLevel() {
        std::lock_guard lock(mutex);
        if (first.size() < 24000) return -1;
        const std::vector<float> x(first.end() - 24000, first.end());
        return tone::AmplitudeAt(x, kHz, 48000);
    }
    std::size_t Heard() {
        std::lock_guard lock(mutex);
        return first.size();
    }

    std::mutex mutex;
    std::vector<float> first;  // the first channel of every audio frame
    struct Format {
        int32_t rate = 0, channels = 0, bits = 0;
        bool operator==(const Format&) const = default;
    } format;
};

TEST_F(IPCameraSoundTest, PreviewPlaysTheCamerasSoundBesideItsPicture) {
    testsupport::TestAvServer camera(Stream(true));
    component->set_IP_Camera_URL(win::Utf8ToWide(camera.Url()));
    component->AudioOutputVolume = 1000;  // full: the renderer's peaks are the sound's
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    EXPECT_EQ(errors, std::vector<std::string>{});
    ASSERT_TRUE(component->CurrentAudioPin);
    EXPECT_TRUE(run_test::Reaches(Graph(), u"IP HTTP Source", u"Default DirectSound Device"));
    EXPECT_TRUE(run_test::Reaches(Graph(), u"IP HTTP Source", u"VMR9"));
    // The camera's pin is the sound: no capture device is opened for it.
    EXPECT_FALSE(run_test::Reaches(Graph(), u"Virtual Microphone", u"Default DirectSound Device"));
    ASSERT_TRUE(HeardHalfASecond());
    EXPECT_TRUE(WaitFor([&] { return ShowsRedAndGreen(component->Handle(), false); })) << "no camera picture";
    // The tone's peak in both channels of what the renderer played.
    const win::AudioLevels played = Played();
    component->Stop();
    EXPECT_EQ(played.channels, 2);
    EXPECT_NEAR(played.peak[0], kLevel, 0.05);
    EXPECT_NEAR(played.peak[1], kLevel, 0.05);
    EXPECT_EQ(format, (Format{48000, 2, 16}));
    EXPECT_NEAR(ToneLevel(), kLevel, 0.03);
}

TEST_F(IPCameraSoundTest, CaptureOnlyPlaysTheSoundAndRecordsThePictures) {
    testsupport::TestAvServer camera(Stream(true));
    component->set_IP_Camera_URL(win::Utf8ToWide(camera.Url()));
    component->set_Mode(TMWMode::Mode_IP_Capture);
    component->set_Audio_RecordAudio(true);
    component->set_Video_Renderer(TMWVideoRenderer::VR_NONE);
    component->set_Output_Format(TMWOutputFormat::Format_AVI);
    component->set_Video_Codec(u"MJPEG Compressor");
    component->set_Output_Filename(scratch.File("camera.avi"));
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    EXPECT_EQ(errors, std::vector<std::string>{});
    EXPECT_TRUE(run_test::Reaches(Graph(), u"IP HTTP Source", u"Default DirectSound Device"));
    ASSERT_TRUE(HeardHalfASecond());
    component->Stop();
    EXPECT_NEAR(ToneLevel(), kLevel, 0.03);
    // No audio output stage: the file has the pictures only.
    const probe::ProbedFile file = probe::ProbeFile(win::WideToUtf8(component->Output_Filename()));
    ASSERT_TRUE(file.opened);
    EXPECT_EQ(file.Count(AVMEDIA_TYPE_VIDEO), 1);
    EXPECT_EQ(file.Count(AVMEDIA_TYPE_AUDIO), 0);
}

TEST_F(IPCameraSoundTest, ACameraWithoutSoundLeavesTheAudioPinEmptyWithoutErrors) {
    testsupport::TestAvServer camera(Stream(false));
    component->set_IP_Camera_URL(win::Utf8ToWide(camera.Url()));
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    EXPECT_EQ(errors, std::vector<std::string>{});
    EXPECT_TRUE(component->CurrentVideoPin);
    EXPECT_FALSE(component->CurrentAudioPin);
    EXPECT_FALSE(component->AudioInput);  // no audio capture device in its place
    EXPECT_TRUE(WaitFor([&] { return ShowsRedAndGreen(component->Handle(), false); })) << "no camera picture";
    component->Stop();
    EXPECT_EQ(Heard(), 0u);
}

// Windows Media over the component's own network streaming: one component
// streams the test camera and microphone through the ASF writer's network
// sink, a second watches it as an IP_MMS_WMV camera, by its mms:// and its
// http:// address. Both graphs run on one manual clock that a thread of
// the test moves on whenever a source waits for it.
class IPCameraMmsTest : public ComponentRunTest {
protected:
    void SetUp() override {
        ComponentRunTest::SetUp();
        filters::SetNetworkSourceTimeout(std::chrono::milliseconds(3000));
        clock = win::MakeCom<win::ManualClock>(0);
        win::SetDefaultGraphClock(clock);
        run_test::StreamTheTestDevices(*component);

        viewer = std::make_unique<TMWPixhaul6>(nullptr, win::Rect(0, 0, 320, 240));
        viewer->OnError = [this](win::WideString text) { errors.push_back(run_test::Utf8(text)); };
        viewer->set_Video_Renderer(TMWVideoRenderer::VR_VMR9);
        viewer->set_Mode(TMWMode::Mode_IP_Preview);
        viewer->set_IP_Camera_Type(TMWIPSource::IP_MMS_WMV);
        viewer->set_IP_Camera_Audio_Capture(true);
        // Sound wanted without a renderer, whose clock the graph would take.
        viewer->set_Audio_PlayAudio(false);
        viewer->set_Audio_RecordAudio(true);
        viewer->set_Audio_Frame_Capture_Enabled(true);
        viewer->OnAudioFrame = [this](uint8_t* data, int32_t size, int32_t rate, int32_t channels, int32_t,
                                       int32_t, int32_t) {
            std::lock_guard lock(mutex);
            heardRate = rate;
            for (int32_t at = 0; at + 2 * channels <= size; at += 2 * channels) {
                int16_t v;
                std::memcpy(&v, data + at, 2);
                first.push_back(static_cast<float>(v) / 32768.0f);
            }
        };
        driver = std::thread([this] {
            while (!stopDriver)
                if (clock->WaitForPendingAdvises(1, 20)) clock->Advance(win::UNITS / 60);
        });
    }
    void TearDown() override {
        viewer.reset();
        stopDriver = true;
        driver.join();
        component->Stop();
        win::SetDefaultGraphClock(nullptr);
        ComponentRunTest::TearDown();
        filters::SetNetworkSourceTimeout(std::chrono::milliseconds(5000));
    }

    // The port of the streaming component's address.
    std::string Port() const {
        const std::string url = run_test::Utf8(component->Network_Streaming_URL());
        return url.substr(url.rfind(':') + 1);
    }
    // Whether the viewer's panel shows the eight bars of the test pattern
    // (lossy: each bar's centre near its colour in one of three rows
    // below the frame number).
    bool ShowsTheBars() const {
        static constexpr int kBars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                            {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {16, 16, 16}};
        win::SurfaceImage image;
        if (!win::ReadWindowPicture(viewer->Handle(), image) || image.Width < 8) return false;
        for (int bar = 0; bar < 8; ++bar) {
            const auto x = static_cast<win::LONG>((2 * bar + 1) * image.Width / 16);
            bool near = false;
            for (const win::LONG y : {image.Height * 5 / 8, image.Height * 3 / 4, image.Height * 7 / 8}) {
                const uint32_t c = image.At(x, y);
                near = near || (std::abs(static_cast<int>((c >> 16) & 0xFF) - kBars[bar][0]) < 40 &&
                                std::abs(static_cast<int>((c >> 8) & 0xFF) - kBars[bar][1]) < 40 &&
                                std::abs(static_cast<int>(c & 0xFF) - kBars[bar][2]) < 40);
            }
            if (!near) return false;
        }
        return true;
    }
    std::size_t Heard() {
        std::lock_guard lock(mutex);
        return first.size();
    }
    // The microphone's 440 Hz tone in the last half second heard.
    double ToneLevel() {
        std::lock_guard lock(mutex);
        const auto n = static_cast<std::size_t>(heardRate / 2);
        if (heardRate <= 0 || first.size() < n) return -1;
        return tone::AmplitudeAt(std::vector<float>(first.end() - static_cast<std::ptrdiff_t>(n), first.end()), 440,
                                 heardRate);
    }

    win::ComPtr<win::ManualClock> clock;
    std::unique_ptr<TMWPixhaul6> viewer;
    std::mutex mutex;
    std::vector<float> first;  // the first channel of the viewer's audio frames
    int32_t heardRate = 0;
    std::atomic<bool> stopDriver{false};
    std::thread driver;
};

TEST_F(IPCameraMmsTest, TheStreamingComponentsPictureAndSoundReachAViewerByMmsAndByHttp) {
    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    ASSERT_EQ(errors, std::vector<std::string>{});
    for (const std::string scheme : {"mms", "http"}) {
        SCOPED_TRACE(scheme);
        {
            std::lock_guard lock(mutex);
            first.clear();
        }
        viewer->set_IP_Camera_URL(win::Utf8ToWide(scheme + "://127.0.0.1:" + Port() + "/"));
        viewer->Start();
        ASSERT_EQ(viewer->Status(), TMWStatus::Status_WORK);
        EXPECT_EQ(errors, std::vector<std::string>{});
        EXPECT_TRUE(run_test::Reaches(viewer->FilterGraph.get(), u"Morwick Network Source", u"VMR9"));
        ASSERT_TRUE(viewer->CurrentAudioPin);
        EXPECT_TRUE(WaitFor([&] { return ShowsTheBars(); })) << "no test pattern";
        EXPECT_TRUE(WaitFor([&] { return Heard() >= 48000; })) << "heard " << Heard();
        viewer->Stop();
        EXPECT_NEAR(ToneLevel(), win::devices::AudioCaptureFilter::kToneAmplitude, 0.05);
    }
}

}  // namespace
}  // namespace pixhaul
