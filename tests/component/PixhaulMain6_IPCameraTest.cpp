// The component's IP camera modes against a camera served on 127.0.0.1 by
// the test: the served picture in the panel, the login the camera asks
// for, the failures each reported once and without the password, and a
// recording of the camera read back by libavformat.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "filters/maker/NetworkSource.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/stock/ColorSpaceConverter.h"
#include "platform/win32/Surface.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"
#include "tests/support/MediaFileProbe.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestJpeg.h"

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

bool ShowsRedAndGreen(win::HWND window) {
    win::SurfaceImage image;
    if (!win::ReadWindowPicture(window, image)) return false;
    bool red = false;
    bool green = false;
    for (uint32_t c : image.Pixels) {
        const uint32_t r = (c >> 16) & 0xFF;
        const uint32_t g = (c >> 8) & 0xFF;
        red = red || (r > 200 && g < 50);
        green = green || (g > 200 && r < 50);
    }
    return red && green;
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

}  // namespace
}  // namespace pixhaul
