// The VU meter stage in a run: the virtual microphone's 440 Hz tone through
// the meter to its events, under a manual clock, with the recording still
// receiving the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dshow/FilterGraph.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"
#include "tests/support/MediaFileProbe.h"

namespace pixhaul::run_test {
namespace {

constexpr win::REFERENCE_TIME kSecond = 10000000;

class VUMeterRunTest : public ComponentRunTest {
protected:
    void SetUp() override {
        ComponentRunTest::SetUp();
        clock = win::MakeCom<win::ManualClock>(0);
        win::SetDefaultGraphClock(clock);
        component->set_Mode(TMWMode::Mode_Audio_Capture);
        component->set_Output_Format(TMWOutputFormat::Format_PCM_ACM);
        component->set_Audio_Codec_Name(u"PCM");
        component->set_Audio_PlayAudio(false);
        component->set_Output_Filename(scratch.File("sound.wav"));
    }
    void TearDown() override {
        component.reset();
        win::SetDefaultGraphClock(nullptr);
    }

    // A second of the microphone, in the buffers' 50 ms steps.
    void RunASecond() {
        component->Start();
        ASSERT_TRUE(component->VUMeter);
        while (clock->Time() < kSecond) {
            ASSERT_TRUE(clock->WaitForPendingAdvises(1, kPatienceMs));
            clock->Advance(kSecond / 20);
        }
        ASSERT_TRUE(clock->WaitForPendingAdvises(1, kPatienceMs));
    }

    win::ComPtr<win::ManualClock> clock;
};

TEST_F(VUMeterRunTest, TheMicrophonesToneReachesTheMetersEvents) {
    std::vector<std::string> texts;
    win::Integer simpleWidth = 0, proWidth = 0, proHeight = 0;
    int images = 0;
    component->set_Audio_VU_Meters_Enabled(true);
    component->set_Audio_VU_Meters_Style2_Width(120);
    component->OnAudioVUMeterValues = [&](win::WideString text) { texts.push_back(Utf8(text)); };
    component->OnAudioVUMeterImageS1 = [&](win::TBitmap* image) { simpleWidth = image->Width(); };
    component->OnAudioVUMeterImageS2I = [&](int32_t) {
        ++images;
        proWidth = component->VUMeter->ProImage->Width();
        proHeight = component->VUMeter->ProImage->Height();
    };
    RunASecond();
    TDSVUMeter& meter = *component->VUMeter;
    EXPECT_TRUE(meter.Timer->Enabled());
    EXPECT_EQ(meter.SampleBits, 16);
    EXPECT_EQ(meter.SampleChannels, 2);
    // The sound goes on through the meter to the file.
    EXPECT_TRUE(Reaches(Graph(), u"Virtual Microphone", u"VU Meter"));
    EXPECT_TRUE(Reaches(Graph(), u"VU Meter", u"File Writer"));

    // A tick, as the timer gives it on this thread.
    meter.OnTimer(nullptr);
    ASSERT_EQ(texts.size(), 1u);
    std::vector<int> levels;
    std::size_t from = 0;
    for (std::size_t at; (at = texts[0].find(';', from)) != std::string::npos; from = at + 1)
        levels.push_back(std::stoi(texts[0].substr(from, at - from)));
    ASSERT_EQ(levels.size(), 512u);
    // 440 Hz at 44100 Hz over 1024 points: bin 10.
    EXPECT_EQ(std::max_element(levels.begin() + 1, levels.end()) - levels.begin(), 10);
    EXPECT_GT(levels[10], 50);
    EXPECT_EQ(simpleWidth, 512);
    EXPECT_EQ(images, 1);
    EXPECT_EQ(proWidth, 120);
    EXPECT_EQ(proHeight, 100);

    component->Stop();
    EXPECT_FALSE(component->VUMeter);
    // The whole second reached the file past the meter.
    const probe::ProbedFile file = probe::ProbeFile(Utf8(component->Output_Filename()));
    ASSERT_TRUE(file.opened);
    EXPECT_NEAR(file.duration, 1.0, 0.06);
    for (const std::string& e : errors)
        ADD_FAILURE() << "reported: " << e;
}

TEST_F(VUMeterRunTest, WithoutTheSwitchThereIsNoMeter) {
    component->OnAudioVUMeterValues = [](win::WideString) {};
    component->Start();
    EXPECT_FALSE(component->VUMeter);
    EXPECT_FALSE(FindFilter(Graph(), u"VU Meter"));
    component->Stop();
}

}  // namespace
}  // namespace pixhaul::run_test
