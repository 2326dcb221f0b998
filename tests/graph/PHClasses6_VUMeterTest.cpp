// The VU meter: the levels of known signals, the pixels of both meter
// images tick by tick, the values text, and which steps run for which
// handlers. Buffers go in through the grabber's handler and ticks are
// called directly, as the streaming thread and the timer call them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graph/PHClasses6_VUMeter.h"
#include "platform/win32/WinString.h"

namespace pixhaul {
namespace {

constexpr double kPi = 3.14159265358979323846;

// 16-bit stereo, 1024 frames (4096 bytes): the meter's defaults read 512.
std::vector<int16_t> Stereo(double bin, double level) {
    std::vector<int16_t> pcm(2048);
    for (int i = 0; i < 1024; ++i)
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(std::lround(32767 * level * std::sin(2 * kPi * bin * i / 1024)));
    return pcm;
}

win::COLORREF Pixel(win::TBitmap& image, int x, int y) {
    return static_cast<win::COLORREF>(image.Canvas()->Pixels(x, y));
}

class VUMeterTest : public ::testing::Test {
protected:
    void SetUp() override {
        meter.SampleBits = 16;
        meter.SampleChannels = 2;
    }
    void AssignImages() {
        meter.OnImageS1 = [this](win::TBitmap* image) { simple = image; };
        meter.OnImageS2H = [this](win::HBITMAP h) { proHandle = h; };
    }
    void Feed(const std::vector<int16_t>& pcm) {
        std::vector<int16_t> copy = pcm;
        meter.BufferCB(0.0, reinterpret_cast<win::BYTE*>(copy.data()), static_cast<win::Integer>(copy.size() * 2));
    }
    void Tick() { meter.OnTimer(nullptr); }
    // The height of the simple image's line in column x (from the bottom).
    int LineHeight(int x) {
        int h = 0;
        while (h < TDSVUMeter::SimpleHeight && Pixel(*simple, x, TDSVUMeter::SimpleHeight - 1 - h) != 0xFFFFFF)
            ++h;
        return h;
    }

    TDSVUMeter meter;
    win::TBitmap* simple = nullptr;
    win::HBITMAP proHandle = nullptr;
};

TEST_F(VUMeterTest, SilenceDrawsAPlainSimpleImageAndFourPixelBars) {
    AssignImages();
    meter.Start();
    EXPECT_TRUE(meter.Timer->Enabled());
    EXPECT_EQ(meter.Timer->Interval(), 50u);
    Feed(std::vector<int16_t>(2048, 0));
    Tick();
    EXPECT_EQ(meter.ValueCount, 512);
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(simple->Width(), 512);
    EXPECT_EQ(simple->Height(), 65);
    for (int x = 0; x < 512; x += 7)
        for (int y = 0; y < 65; y += 4)
            ASSERT_EQ(Pixel(*simple, x, y), 0xFFFFFFu) << x << "," << y;

    win::TBitmap& pro = *meter.ProImage;
    EXPECT_EQ(proHandle, pro.Handle());
    EXPECT_EQ(pro.Width(), 200);
    EXPECT_EQ(pro.Height(), 100);
    const win::COLORREF green = win::ColorToRGB(win::clGreen), grey = win::ColorToRGB(win::clGray);
    for (int b = 0; b <= 24; ++b) {
        SCOPED_TRACE(b);
        for (int x = 8 * b + 2; x < 8 * b + 8 && x < 200; ++x) {
            EXPECT_EQ(Pixel(pro, x, 99), green);
            EXPECT_EQ(Pixel(pro, x, 96), green);
            // Above the bar the first trail's fade colour, no peak mark.
            EXPECT_EQ(Pixel(pro, x, 95), grey);
            EXPECT_EQ(Pixel(pro, x, 10), grey);
        }
        EXPECT_EQ(Pixel(pro, 8 * b + 1, 99), grey);  // the gap between bars
    }
    // The next frame starts from the trail: 27/32 of grey and 5/32 of white.
    Tick();
    const int faded = (0x80 * 27 + 0xFF * 5) / 32;
    EXPECT_EQ(Pixel(pro, 1, 50), win::RGB(static_cast<win::BYTE>(faded), static_cast<win::BYTE>(faded),
                                          static_cast<win::BYTE>(faded)));
    meter.Stop();
    EXPECT_FALSE(meter.Timer->Enabled());
    EXPECT_EQ(meter.ProWork, nullptr);
}

TEST_F(VUMeterTest, AToneDrawsItsLevelAndPeaksFallTickByTick) {
    AssignImages();
    meter.Start();
    const int bin = 64;  // in band 9, levels 60 to 69
    Feed(Stereo(bin, 0.02));
    Tick();
    const int32_t level = meter.Values->at(0)[bin];
    ASSERT_GT(level, 8);
    ASSERT_LT(level, 60) << "the test wants a line inside the image";
    EXPECT_EQ(meter.SimplePeak[bin], level);
    EXPECT_EQ(LineHeight(bin), level);
    // The line's colour is the main colour plus five per pixel of peak.
    EXPECT_EQ(Pixel(*simple, bin, 64), win::ColorToRGB(win::clLime + 5 * level));
    EXPECT_EQ(LineHeight(300), meter.Values->at(0)[300]);

    // The tone stops: the simple peak falls four pixels a tick.
    Feed(std::vector<int16_t>(2048, 0));
    Tick();
    EXPECT_EQ(LineHeight(bin), level - 4);
    Tick();
    EXPECT_EQ(LineHeight(bin), level - 8);

    // The pro bar of the tone's band falls Falloff / 2 a tick; its peak mark
    // holds for 26 ticks after the bar left it, then falls Falloff / 4.
    const int band = 9;
    const float top = static_cast<float>(level + 2);
    EXPECT_FLOAT_EQ(meter.BarLevel[band], top - 2 * 7.5f);
    EXPECT_FLOAT_EQ(meter.PeakLevel[band], top);
    for (int t = 4; t <= 27; ++t)
        Tick();
    EXPECT_FLOAT_EQ(meter.PeakLevel[band], top);
    Tick();
    EXPECT_FLOAT_EQ(meter.PeakLevel[band], top - 3.75f);
    // The mark: two rows of the bars' colour at the peak's height.
    const int p = static_cast<int>(std::nearbyint(top - 3.75f));
    win::TBitmap& pro = *meter.ProImage;
    const win::COLORREF green = win::ColorToRGB(win::clGreen);
    EXPECT_EQ(Pixel(pro, 8 * band + 4, 100 - p - 2), green);
    EXPECT_EQ(Pixel(pro, 8 * band + 4, 100 - p - 1), green);
    EXPECT_NE(Pixel(pro, 8 * band + 4, 100 - p - 3), green);
    EXPECT_NE(Pixel(pro, 8 * band + 4, 100 - p), green);
}

TEST_F(VUMeterTest, OnlyTheValuesHandlerGetsTextAndNothingIsDrawn) {
    std::vector<std::string> texts;
    meter.OnValues = [&](win::WideString text) { texts.push_back(win::WideToUtf8(text)); };
    meter.Start();
    EXPECT_EQ(meter.ProWork, nullptr);
    Feed(Stereo(100, 0.3));
    Tick();
    Tick();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(meter.SimpleImage->Empty());
    EXPECT_TRUE(meter.ProImage->Empty());
    std::vector<int32_t> levels;
    std::size_t from = 0;
    for (std::size_t at; (at = texts[0].find(';', from)) != std::string::npos; from = at + 1)
        levels.push_back(std::stoi(texts[0].substr(from, at - from)));
    ASSERT_EQ(levels.size(), 512u);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(levels[i], meter.Values->at(0)[i]) << i;
    EXPECT_EQ(std::max_element(levels.begin() + 1, levels.end()) - levels.begin(), 100);
}

TEST_F(VUMeterTest, CountsBeyondTheOldPeakTableStayInsideTheMeter) {
    AssignImages();
    // 4096 levels a buffer: the simple image keeps a peak for each.
    meter.Spectrum->SetFFTSize(TDCFFTSize::fts8192);
    meter.Start();
    std::vector<int16_t> pcm(8192 * 2 * 2, 0);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(20000 * std::sin(2 * kPi * 3000.0 * static_cast<double>(i / 2) / 8192)));
    Feed(pcm);
    Tick();
    EXPECT_EQ(meter.ValueCount, 4096);
    EXPECT_EQ(simple->Width(), 4096);
    EXPECT_GT(meter.SimplePeak[3000], 0);
}

}  // namespace
}  // namespace pixhaul
