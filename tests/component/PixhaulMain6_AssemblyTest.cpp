// Graph assembly: the graph each mode builds on the virtual devices, the
// pictures and the sound that really arrive, the debug reports and files,
// the DV event thread and the teardown.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/PHClasses6_GraphUtils.h"
#include "platform/com/ComApi.h"
#include "platform/com/Unknown.h"
#include "platform/devices/Devices.h"
#include "platform/dshow/RendererFilter.h"
#include "platform/dshow/stock/AudioRenderer.h"
#include "platform/win32/Gdi.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"

namespace pixhaul::run_test {
namespace {

using Names = std::vector<win::WideString>;
using Links = std::vector<std::pair<win::WideString, win::WideString>>;

// What a running mode must deliver.
enum class Delivers { Camera, Screen, SoundOnly };

// One row of the mode table. `links` proves that a stream is connected. `present` is for filters
// that must stand in the graph although nothing feeds them yet, as in the two IP rows, where a
// link check could not find them.
struct ModeCase {
    TMWMode mode;
    // Streams that must flow from the first filter to the second.
    Links links;
    // Filters that must be in the graph, and filters that must not.
    Names present;
    // Mostly filters that belong to another mode's branch. A row fails here if Start builds more
    // than the mode asks for, even when the wanted links are right.
    Names absent;
    // The camera's or the screen's picture in the panel (with the
    // microphone's sound at the speakers), or the sound alone.
    Delivers delivers;
};

// These names are used both to pick devices and to find filters in the graph, so they must match
// the filter names exactly. They are wide strings, while `FilterNames` gives UTF-8; that is why
// the checks convert with `Utf8`.
const win::WideString kWebcam = u"Virtual Webcam";
const win::WideString kMicrophone = u"Virtual Microphone";
const win::WideString kScreen = u"Morwick Screen Capture 4";
const win::WideString kSpeakers = u"Default DirectSound Device";

// The camera and screen capture rows route each stream through a smart tee, and their preview rows
// connect source and renderer directly. A preview row therefore lists the tees as absent. A new
// mode needs a row here, or the mode test never starts it.
const ModeCase kModeCases[] = {
    {TMWMode::Mode_Video_Capture,
     {{kWebcam, u"Video Smart Tee"},
      {u"Video Smart Tee", u"VMR9"},
      {kMicrophone, u"Audio Smart Tee"},
      {u"Audio Smart Tee", kSpeakers}},
     {},
     {},
     Delivers::Camera},
    {TMWMode::Mode_Video_Preview,
     {{kWebcam, u"VMR9"}, {kMicrophone, kSpeakers}},
     {},
     {u"Video Smart Tee", u"Audio Smart Tee"},
     Delivers::Camera},
    {TMWMode::Mode_Audio_Capture,
     {{kMicrophone, u"Audio Smart Tee"}, {u"Audio Smart Tee", kSpeakers}},
     {},
     {kWebcam, u"VMR9", u"Screen NULL Renderer", u"Video Smart Tee"},
     Delivers::SoundOnly},
    {TMWMode::Mode_Audio_Preview,
     {{kMicrophone, kSpeakers}},
     {},
     {kWebcam, u"VMR9", u"Screen NULL Renderer", u"Audio Smart Tee"},
     Delivers::SoundOnly},
    {TMWMode::Mode_Screen_Capture,
     {{kScreen, u"Video Smart Tee"},
      {u"Video Smart Tee", u"VMR9"},
      {kMicrophone, u"Audio Smart Tee"},
      {u"Audio Smart Tee", kSpeakers}},
     {},
     {kWebcam},
     Delivers::Screen},
    {TMWMode::Mode_Screen_Preview,
     {{kScreen, u"VMR9"}, {kMicrophone, kSpeakers}},
     {},
     {kWebcam, u"Video Smart Tee", u"Audio Smart Tee"},
     Delivers::Screen},
    // No network camera source yet: the renderer and the tee wait for one,
    // the audio only plays (no audio output stage in this mode).
    {TMWMode::Mode_IP_Capture,
     {{kMicrophone, kSpeakers}},
     {u"VMR9", u"Video Smart Tee"},
     {kWebcam, u"Audio Smart Tee"},
     Delivers::SoundOnly},
    {TMWMode::Mode_IP_Preview,
     {{kMicrophone, kSpeakers}},
     {u"VMR9"},
     {kWebcam, u"Video Smart Tee"},
     Delivers::SoundOnly},
};

// The primary screen's left half red, its right half green (the captured
// rectangle is the default 640 x 480 at the top left).
void PaintTheScreen() {
    // A device context for the display itself, not for a window, so the colours land where the
    // screen source grabs them. The ASSERT below leaves only this helper when it fails; the
    // calling test records the failure and carries on.
    const win::HDC screen = win::CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(screen, nullptr);
    const win::HBRUSH red = win::CreateSolidBrush(win::RGB(255, 0, 0));
    const win::HBRUSH green = win::CreateSolidBrush(win::RGB(0, 255, 0));
    // The right and bottom edges of a RECT are exclusive: `left` fills columns 0 to 319 and
    // `right` columns 320 to 639, with no gap or overlap at 320.
    const win::RECT left{0, 0, 320, 480};
    const win::RECT right{320, 0, 640, 480};
    win::FillRect(screen, &left, red);
    win::FillRect(screen, &right, green);
    // `FillRect` takes the brush as an argument and never selects it into the context, so the
    // brushes can be deleted before the context is.
    win::DeleteObject(red);
    win::DeleteObject(green);
    win::DeleteDC(screen);
}

// The distinct colours of the window's picture.
std::set<uint32_t> ColoursOf(win::HWND window) {
    win::SurfaceImage image;
    // A picture that can't be read counts as no colours at all. Callers poll this, so an early
    // failure just means "not yet" and is tried again.
    if (!win::ReadWindowPicture(window, image)) return {};
    return std::set<uint32_t>(image.Pixels.begin(), image.Pixels.end());
}

// True once both halves of the painted screen are visible. The limits leave room for colours
// changed a little by scaling or conversion, but reject blends: 0xFF0000 gives r 255 and g 0,
// which is red, while 0x808000 gives 128 and 128, which is neither.
bool ShowsRedAndGreen(win::HWND window) {
    bool red = false;
    bool green = false;
    for (uint32_t c : ColoursOf(window)) {
        // Picture pixels hold red in bits 16 to 23. That is the reverse of the value `win::RGB`
        // makes, where red is the lowest byte, so the two can't be compared directly.
        const uint32_t r = (c >> 16) & 0xFF;
        const uint32_t g = (c >> 8) & 0xFF;
        red = red || (r > 200 && g < 50);
        green = green || (g > 200 && r < 50);
    }
    return red && green;
}

// Tells whether the speakers' renderer has received audible samples. A missing audio output, an
// output without a filter or another kind of renderer all give false, so this can be polled at any
// point of a run.
bool SoundArrived(TMWPixhaul6& component) {
    if (!component.AudioOutput || !component.AudioOutput->Filter) return false;
    auto* renderer = dynamic_cast<win::AudioRenderer*>(component.AudioOutput->Filter.get());
    if (renderer == nullptr) return false;
    const win::AudioLevels levels = renderer->LastLevels();
    // The channel count is tested before `peak[0]` is read, so the peak of a channel that doesn't
    // exist is not used. The small threshold keeps blocks of pure silence from passing as sound.
    return levels.blocks > 0 && levels.channels > 0 && levels.peak[0] > 0.001;
}

class AssemblyTest : public ComponentRunTest {};

// A plain TEST without the run fixture, since no graph is started: only the property table and
// freshly built components are needed.
TEST(AssemblyProperties, PublishedWithTheirDefaults) {
    TMWPixhaul6 c(nullptr);
    // The texts use form notation: strings stand in quotes, so an empty one is `''`, and enums and
    // booleans appear by name. Each text is compared with a new component's value and with the
    // default the table declares, so the two can't drift apart unnoticed.
    const std::pair<const char*, const char*> expected[] = {
        {"Video_CaptureDevice", "''"},
        {"Video_CaptureDevice_IsAudioSource", "False"},
        {"Video_CaptureDevice_InternalMPEGEncoder_Name", "''"},
        {"Video_CaptureFormat", "''"},
        {"Video_CaptureFormat_UseBest", "True"},
        {"MPEG_Audio_Decoder", "''"},
        {"MPEG_Video_Decoder", "''"},
        {"DV_Decoder_Video_Resolution", "DVR_FULL"},
        {"Audio_RecordAudio", "True"},
        {"Audio_PlayAudio", "True"},
        {"Audio_OutputDevice", "'Default DirectSound Device'"},
        {"Audio_CaptureDevice", "''"},
        {"Audio_CaptureFormat", "''"},
        {"Audio_CaptureFormat_UseBest", "True"},
        {"Audio_CaptureLine", "''"},
        {"Screen_Capture_Left", "0"},
        {"Screen_Capture_Top", "0"},
        {"Screen_Capture_Right", "640"},
        {"Screen_Capture_Bottom", "480"},
        {"Screen_Capture_FullScreen", "False"},
        {"Screen_Capture_Display_Index", "0"},
        {"Screen_Capture_Grab_Mouse_Cursor", "True"},
    };
    const auto& table = TMWPixhaul6::Properties();
    for (const auto& [name, text] : expected) {
        SCOPED_TRACE(name);
        const auto* property = table.Find(name);
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->GetText(c), text);
        EXPECT_EQ(property->DefaultText(), std::optional<std::string>(text));
    }
    // The two rates, whatever their text form.
    EXPECT_EQ(c.Video_FrameRate(), 0.0);
    EXPECT_EQ(c.Screen_Capture_FrameRate(), 10.0);
    // Here the expected text comes from the component itself. The check still catches a declared
    // default that differs from the constructed value, without fixing how a floating-point number
    // is written.
    for (const char* name : {"Video_FrameRate", "Screen_Capture_FrameRate"}) {
        const auto* property = table.Find(name);
        ASSERT_NE(property, nullptr) << name;
        EXPECT_EQ(property->DefaultText(), std::optional<std::string>(property->GetText(c))) << name;
    }
    // Form streaming carries them.
    TMWPixhaul6 other(nullptr);
    // All three values differ from the defaults (12.5 against 10.0, for instance), so a load that
    // silently does nothing can't pass. One is a number, one a string and one an enum, to cover
    // three kinds of text.
    c.set_Screen_Capture_FrameRate(12.5);
    c.set_Audio_CaptureDevice(u"Virtual Microphone");
    c.set_DV_Decoder_Video_Resolution(TMWDVVideoResolution::DVR_QUARTER);
    EXPECT_TRUE(table.LoadText(other, table.SaveText(c)).empty());
    EXPECT_EQ(other.Screen_Capture_FrameRate(), 12.5);
    EXPECT_EQ(other.Audio_CaptureDevice(), u"Virtual Microphone");
    EXPECT_EQ(other.DV_Decoder_Video_Resolution(), TMWDVVideoResolution::DVR_QUARTER);
}

// A single component runs through the whole table, so each row after the first also proves that
// the previous Stop left nothing that disturbs a different mode.
TEST_F(AssemblyTest, EachModeBuildsItsGraphAndDeliversItsPictureAndSound) {
    // Must come before the runs: the screen rows look for exactly these two colours in what they
    // capture.
    PaintTheScreen();
    const win::HWND window = component->Handle();
    for (const ModeCase& c : kModeCases) {
        SCOPED_TRACE(std::string(win::GetEnumName(c.mode)));
        errors.clear();
        component->set_Mode(c.mode);
        component->Start();
        // An ASSERT, because the checks below walk the graph. It ends the whole test, not just
        // this row.
        ASSERT_NE(Graph(), nullptr);
        EXPECT_EQ(component->Status(), TMWStatus::Status_WORK);
        // Taken once, after Start has returned, so `present` and `absent` are judged on the same
        // state of the graph.
        const std::set<std::string> names = FilterNames(Graph());
        for (const auto& [from, to] : c.links)
            EXPECT_TRUE(Reaches(Graph(), from, to)) << Utf8(from) << " -> " << Utf8(to);
        for (const win::WideString& name : c.present)
            EXPECT_TRUE(names.count(Utf8(name))) << Utf8(name);
        for (const win::WideString& name : c.absent)
            EXPECT_FALSE(names.count(Utf8(name))) << Utf8(name);
        // Samples arrive on streaming threads after Start has returned, so the result is polled.
        // It is checked in every row, because each one routes the microphone to the speakers, the
        // picture modes included.
        EXPECT_TRUE(WaitFor([&] { return SoundArrived(*component); })) << "no sound at the speakers";
        if (c.delivers == Delivers::Camera) {
            // The test pattern has many colours; an empty panel has one.
            EXPECT_TRUE(WaitFor([&] { return ColoursOf(window).size() >= 8; })) << "no camera picture";
        } else if (c.delivers == Delivers::Screen) {
            // The panel first shows whatever was there before the first frame, so one look right
            // after Start would be too early.
            EXPECT_TRUE(WaitFor([&] { return ShowsRedAndGreen(window); })) << "no screen picture";
        }
        component->Stop();
        EXPECT_EQ(component->Status(), TMWStatus::Status_FREE);
        // Stop has to release the graph as well as halt it; otherwise the next row could pass on
        // filters left from this one.
        EXPECT_EQ(Graph(), nullptr);
    }
}

TEST_F(AssemblyTest, CaptureModeHandsTheSmartTeesCapturePinsToTheOutputs) {
    component->set_Mode(TMWMode::Mode_Video_Capture);
    // With compression off for video and audio, no encoder sits between tee and multiplexer. An
    // encoder would make `ConnectedTo` below return the encoder's pin, and the comparison with the
    // multiplexer's input would fail.
    component->set_Video_Use_Compression(false);
    component->set_Video_Use_Compression_DecodeUncompressedToRGB(false);
    component->set_Audio_Use_Compression(false);
    component->Start();
    ASSERT_TRUE(component->VideoSmartTee && component->AudioSmartTee && component->AVIEncoder);
    // The preview outputs feed the renderers; the capture outputs feed the
    // recorder's multiplexer, the video on its first input.
    const win::ComPtr<win::IBaseFilter> mux = component->AVIEncoder->AVIMux->Filter;
    ASSERT_TRUE(mux);
    // The input numbers count from 1 and fix the stream order of the recording: video on input 1,
    // audio on input 2.
    const struct { TDSSmartTee* tee; win::Integer muxInput; } cases[] = {
        {component->VideoSmartTee.get(), 1},
        {component->AudioSmartTee.get(), 2},
    };
    for (const auto& c : cases) {
        win::ComPtr<win::IPin> capture, peer, input;
        ASSERT_TRUE(c.tee->GetOutPin(1, capture));
        // `ConnectedTo` fails on a pin without a peer, so this line tells an unconnected capture
        // output from one connected to the wrong place, which the pin comparison below finds.
        ASSERT_EQ(capture->ConnectedTo(peer.put()), win::S_OK) << c.muxInput;
        ASSERT_TRUE(filter_wrapper::FilterPin(mux.get(), win::PINDIR_INPUT, c.muxInput, input));
        EXPECT_EQ(peer.get(), input.get()) << c.muxInput;
    }
    // Once the output stage has taken the video, no pin may be left waiting for a connection.
    EXPECT_FALSE(component->CurrentVideoPin);
}

// A first run is needed to learn which formats the camera offers. Two more runs then ask for the
// smallest by name, once with and once without UseBest, and compare the resulting size.
TEST_F(AssemblyTest, TheChosenCaptureFormatGivesTheVideoSize) {
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->Start();
    ASSERT_TRUE(component->CaptureSource);
    const TMWVideoCaptureFormat* smallest = nullptr;
    const TMWVideoCaptureFormat* largest = nullptr;
    for (win::Integer i = 0; i < component->CaptureSource->Formats.Count(); ++i) {
        const auto* format =
            dynamic_cast<const TMWVideoCaptureFormat*>(component->CaptureSource->Formats.Items(i));
        // Entries that aren't video formats, or that state no width, can't take part in the size
        // comparison.
        if (format == nullptr || format->Width == 0) continue;
        // Ties fall differently on purpose of the operators: `<` keeps the first of equal sizes,
        // `>=` below moves on to the last. With two 640 x 480 entries, the first would stay
        // smallest and the second would become largest.
        if (smallest == nullptr || format->Width * format->Height < smallest->Width * smallest->Height)
            smallest = format;
        if (largest == nullptr || format->Width * format->Height >= largest->Width * largest->Height)
            largest = format;
    }
    // Two separate entries are needed; with just one, the by-name run and the best run would
    // expect the same size and prove nothing.
    ASSERT_TRUE(smallest && largest && smallest != largest);
    // Copied now, because both pointers lead into the current `CaptureSource`, and the Start calls
    // below set up the capture again. The heights go through `abs` because a bitmap height is
    // negative when its rows run top down.
    const win::WideString smallName = smallest->Name;
    const win::Integer smallWidth = smallest->Width, smallHeight = std::abs(smallest->Height);
    const win::Integer bigWidth = largest->Width, bigHeight = std::abs(largest->Height);

    // By name, and with UseBest (which needs a name to act at all).
    struct Case {
        bool useBest;
        win::Integer width, height;
    };
    // Both cases pass the smallest format's name. With UseBest off the name decides; with it on
    // the largest size must win although the name says otherwise.
    for (const Case& c : {Case{false, smallWidth, smallHeight}, Case{true, bigWidth, bigHeight}}) {
        SCOPED_TRACE(c.useBest ? "best" : "by name");
        component->set_Video_CaptureFormat(smallName);
        component->set_Video_CaptureFormat_UseBest(c.useBest);
        component->set_Video_FrameRate(30.0);
        errors.clear();
        // No Stop comes before this call, so Start also has to replace a run that is still active.
        component->Start();
        EXPECT_EQ(component->VideoWidth, c.width);
        EXPECT_EQ(std::abs(component->VideoHeight), c.height);
        EXPECT_TRUE(Reaches(Graph(), kWebcam, u"VMR9"));
        EXPECT_FALSE(Reported("Warning. Unable to set video format."));
    }
}

TEST_F(AssemblyTest, DirectStreamCaptureSendsTheVideoStraightToTheRenderer) {
    component->set_Mode(TMWMode::Mode_Video_Capture);
    // This output format alone makes the difference: the same mode in the table above builds both
    // smart tees. Here camera and microphone must reach their renderers without them.
    component->set_Output_Format(TMWOutputFormat::Format_DirectStream_DV);
    component->Start();
    const std::set<std::string> names = FilterNames(Graph());
    EXPECT_FALSE(names.count("Video Smart Tee"));
    EXPECT_FALSE(names.count("Audio Smart Tee"));
    EXPECT_TRUE(Reaches(Graph(), kWebcam, u"VMR9"));
    EXPECT_TRUE(Reaches(Graph(), kMicrophone, kSpeakers));
}

TEST_F(AssemblyTest, EachRendererDrawsTheCameraIntoThePanelLetterboxed) {
    // A 4:3 camera in a wider panel: bars of the border colour at the sides.
    component->SetBounds(0, 0, 400, 240);
    component->set_Mode(TMWMode::Mode_Video_Preview);
    // Both audio switches are off because only the picture is examined here.
    component->set_Audio_PlayAudio(false);
    component->set_Audio_RecordAudio(false);
    const win::HWND window = component->Handle();
    // The three renderers take turns on the same window, so each must let go of it in Stop before
    // the next one can draw there.
    for (TMWVideoRenderer renderer :
         {TMWVideoRenderer::VR_VideoRenderer, TMWVideoRenderer::VR_VMR9, TMWVideoRenderer::VR_EVR}) {
        SCOPED_TRACE(std::string(win::GetEnumName(renderer)));
        component->set_Video_Renderer(renderer);
        component->Start();
        ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
        // The test pattern has many colours; an empty panel has one.
        EXPECT_TRUE(WaitFor([&] { return ColoursOf(window).size() >= 8; })) << "no camera picture";
        // `WaitFor` yields only a yes or no, so the picture is read again. The bars and the colour
        // count below are then judged on this one snapshot, not on two different frames.
        win::SurfaceImage image;
        ASSERT_TRUE(win::ReadWindowPicture(window, image));
        // Ends the test on a wrong width, because the columns read below go up to 399.
        ASSERT_EQ(image.Width, 400);
        // 320 x 240 of picture centred: 40 columns of bar on each side.
        for (const win::LONG x : {0, 39, 360, 399})
            EXPECT_EQ(image.At(x, 120) & 0xFFFFFF, 0u) << "bar at x " << x;
        EXPECT_GE((std::set<uint32_t>{image.Pixels.begin(), image.Pixels.end()}.size()), 8u);
        component->Stop();
    }
}

TEST_F(AssemblyTest, AudioRunDeliversTheToneToTheRenderer) {
    component->set_Mode(TMWMode::Mode_Audio_Preview);
    component->Start();
    ASSERT_TRUE(component->AudioOutput && component->AudioOutput->Filter);
    // The cast is asserted on its own, so a wrong kind of renderer is told apart from a right one
    // that stays silent. `SoundArrived` would answer false for both.
    auto* renderer = dynamic_cast<win::AudioRenderer*>(component->AudioOutput->Filter.get());
    ASSERT_NE(renderer, nullptr);
    // The lambda uses the raw renderer pointer, which is valid only while the run holds the
    // filter. The wait therefore has to finish before Stop.
    EXPECT_TRUE(WaitFor([&] {
        const win::AudioLevels levels = renderer->LastLevels();
        return levels.blocks > 0 && levels.channels > 0 && levels.peak[0] > 0.001;
    }));
    component->Stop();
}

TEST_F(AssemblyTest, AudioCaptureForcesRecordingAndABlankOutputDeviceBecomesTheDefault) {
    component->set_Mode(TMWMode::Mode_Audio_Capture);
    component->set_Audio_RecordAudio(false);
    // Two spaces rather than an empty string: a name made only of blanks must count as no name.
    component->set_Audio_OutputDevice(u"  ");
    component->Start();
    // Start is expected to write the corrected values into the properties themselves, not just to
    // use them for this run.
    EXPECT_TRUE(component->Audio_RecordAudio());
    EXPECT_EQ(component->Audio_OutputDevice(), kSpeakers);
    EXPECT_TRUE(Reaches(Graph(), u"Audio Smart Tee", kSpeakers));
    // Both survive the run.
    component->Stop();
    EXPECT_TRUE(component->Audio_RecordAudio());
    EXPECT_EQ(component->Audio_OutputDevice(), kSpeakers);
}

TEST_F(AssemblyTest, AudioOutputInterfaceIsReportedOnlyForARendererWithoutIt) {
    for (const bool play : {true, false}) {
        SCOPED_TRACE(play ? "playing" : "not playing");
        // Cleared on each pass, so a report from the playing run can't be charged to the silent
        // one.
        errors.clear();
        component->set_Mode(TMWMode::Mode_Video_Preview);
        component->set_Audio_PlayAudio(play);
        component->Start();
        EXPECT_FALSE(Reported("Unable to init Audio output interface."));
        // The output object must exist exactly when playing is on. Without playback there is no
        // renderer to ask for an interface, and that must not be reported as a failure.
        EXPECT_EQ(component->AudioOutput != nullptr, play);
        component->Stop();
    }
}

TEST_F(AssemblyTest, StageFailuresAreReportedAndTheGraphStillRuns) {
    component->set_Mode(TMWMode::Mode_Video_Capture);
    // Neither device exists, so both branches lose their source. The run must still reach the
    // working state, with each stage reporting its own failure.
    component->set_Video_CaptureDevice(u"No Such Camera");
    component->set_Audio_CaptureDevice(u"No Such Microphone");
    component->Start();
    EXPECT_EQ(component->Status(), TMWStatus::Status_WORK);
    EXPECT_TRUE(Reported("Unable to get video capture device video output pin."));
    EXPECT_TRUE(Reported("Unable to find audio source device output pin."));
    // This report and the next are consequences of the missing camera: the tee and the renderer
    // are still attempted, but get no video pin to connect to.
    EXPECT_TRUE(Reported("Unable to connect Video Smart Tee to video output pin."));
    EXPECT_TRUE(Reported("Unable to connect video output pin to video renderer in."));
    // The catch-all message would mean that a failure had escaped the stages' own reports and cut
    // the run short.
    EXPECT_FALSE(Reported("Unknown error during capture."));
}

TEST_F(AssemblyTest, ScreenCaptureTakesTheRectanglesSize) {
    component->set_Mode(TMWMode::Mode_Screen_Preview);
    component->set_Screen_Capture_Left(0);
    component->set_Screen_Capture_Top(0);
    // Right and bottom are edges, not the last pixel inside: 0 to 640 gives a width of 640, not
    // 641.
    component->set_Screen_Capture_Right(640);
    component->set_Screen_Capture_Bottom(480);
    component->Start();
    ASSERT_TRUE(component->ScreenSource);
    EXPECT_EQ(component->VideoWidth, 640);
    EXPECT_EQ(component->VideoHeight, 480);
    EXPECT_TRUE(Reaches(Graph(), kScreen, u"VMR9"));
}

TEST_F(AssemblyTest, ExtraScreensGetTheirOwnRenderersThroughTheScreenTee) {
    // A second component that serves only as a window for the extra screen. It is never started,
    // but it has to outlive the run that draws into it.
    TMWPixhaul6 other(nullptr, win::Rect(0, 0, 160, 120));
    // The pointer is kept after `Add`, because Start puts the extra screen's renderer into this
    // entry and the checks below read it from there.
    auto* extra = new TDSScreen();
    extra->WindowHandle = other.Handle();
    extra->Width = 160;
    extra->Height = 120;
    component->MultiScreens->Add(extra);
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->Start();
    ASSERT_TRUE(component->ScreenInfTee);
    EXPECT_TRUE(Reaches(Graph(), kWebcam, u"Screen Inf Tee"));
    // The main panel's renderer must hang on the same tee as the extra one, not directly on the
    // camera, or the two could not share the stream.
    EXPECT_TRUE(Reaches(Graph(), u"Screen Inf Tee", u"VMR9"));
    ASSERT_TRUE(extra->Filter);
    // Filter names are unique within a graph, so this renderer can't share the name of the main
    // one. Its name is read from the filter instead of being assumed.
    const win::WideString extraName = NameOf(extra->Filter.get());
    EXPECT_TRUE(Reaches(Graph(), u"Screen Inf Tee", extraName));
    EXPECT_NE(component->Renderer->Filter.get(), extra->Filter.get());
    // The order matters: the run ends first, then the entry is cleared while the window of `other`
    // still exists.
    component->Stop();
    extra->Clear();
}

// An audio renderer that takes the stream but refuses to run.
class RefusingRenderer final : public win::RendererFilter {
public:
    // Carries the class id of the DirectSound renderer, the kind of filter whose place it takes.
    RefusingRenderer() : win::RendererFilter(win::CLSID_DSoundRender) {}
    // Audio is accepted so that the connection succeeds, and the failure comes only when the graph
    // is told to run.
    win::HRESULT CheckMediaType(const win::AM_MEDIA_TYPE& mt) override {
        return mt.majortype == win::MEDIATYPE_Audio ? win::S_OK : win::VFW_E_TYPE_NOT_ACCEPTED;
    }
    win::HRESULT DoRenderSample(win::IMediaSample*) override { return win::S_OK; }
    // The single refusal of this filter. The graph passes it on as the failure of its own Run.
    win::HRESULT Run(win::REFERENCE_TIME) override { return win::E_FAIL; }
};

TEST_F(AssemblyTest, ARefusedRunIsReportedAndStillCountsAsStarted) {
    // The factory is a setting shared beyond this test, so the previous one is kept and put back
    // as soon as Start has made its filter. The filter already in the graph stays the refusing
    // one, and no check that could leave the test early stands between the two calls.
    const win::devices::DeviceFilterFactory previous = win::devices::SetDeviceFilterFactory(
        win::devices::DeviceKind::AudioRenderer,
        [](const win::devices::Device&, win::ComPtr<win::IBaseFilter>& filter) -> win::HRESULT {
            filter = win::MakeCom<RefusingRenderer>();
            return win::S_OK;
        });
    component->set_Mode(TMWMode::Mode_Audio_Preview);
    component->Start();
    win::devices::SetDeviceFilterFactory(win::devices::DeviceKind::AudioRenderer, previous);
    EXPECT_TRUE(Reaches(Graph(), kMicrophone, kSpeakers));
    // A refused run keeps the built graph and the working state, so Stop remains the one way back
    // to free.
    EXPECT_EQ(component->Status(), TMWStatus::Status_WORK);
    EXPECT_TRUE(Reported("Unable to run the graph: E_FAIL"));
    // This renderer has no volume control either.
    EXPECT_TRUE(Reported("Unable to init Audio output interface."));
    component->Stop();
    EXPECT_EQ(component->Status(), TMWStatus::Status_FREE);
}

// ---- Debug mode ----------------------------------------------------------------------------------

// Runs the test in the folder and back, so relative names land inside it.
class InFolder {
public:
    // The old folder is saved in the initialiser, before the body changes it. The current folder
    // belongs to the whole process, so the component's threads see the change too.
    explicit InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() {
        // The overload with an error code doesn't throw on a failed change, which matters in a
        // destructor: an exception leaving it would end the program.
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }

private:
    std::filesystem::path previous_;
};

TEST_F(AssemblyTest, DebugFilesLandDirectlyInsideTheDebugFolder) {
    // A drive letter is no Linux root: "c:\mw\x" is the relative path
    // "c:/mw/x", so the test makes that folder in its scratch folder and runs
    // there.
    std::filesystem::create_directories(scratch.Path() / "c:" / "mw");
    // Stays in force to the end of the test, because the relative path given to `LoadGraphFile` at
    // the bottom depends on it as well.
    InFolder here(scratch.Path());
    const std::filesystem::path folder = scratch.Path() / "c:" / "mw";
    // One folder in three spellings: with a closing separator, without one and with a doubled one.
    // Joining must add or accept separators so that the files land inside `mw`, not beside it
    // under a name such as `mwgrf_run.grf`.
    for (const win::WideString dir : {u"c:\\mw\\", u"c:\\mw", u"c:\\mw\\\\"}) {
        SCOPED_TRACE(Utf8(dir));
        // Files from the previous spelling would satisfy the checks below, so they go first.
        // Removing a file that isn't there is no error, which covers the first pass.
        for (const char* name : {"grf_run.grf", "log_run.txt", "grf_last.grf", "log_last.txt"})
            std::filesystem::remove(folder / name);
        component->set_Mode(TMWMode::Mode_Video_Preview);
        component->set_Debug_Mode(true);
        component->set_Debug_Dir(dir);
        component->Start();
        // Checked before Stop: the files, the `last` pair included, must exist while the run is
        // still going.
        for (const char* name : {"grf_run.grf", "log_run.txt", "grf_last.grf", "log_last.txt"})
            EXPECT_TRUE(std::filesystem::is_regular_file(folder / name)) << name;
        component->Stop();
    }
    // The text dump is UTF-16 without a byte-order mark, CR LF after each line.
    std::ifstream log(folder / "log_run.txt", std::ios::binary);
    // Read in binary, so zero bytes and line ends arrive unchanged. The braces keep this from
    // being parsed as a function declaration.
    const std::string bytes{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    // The length is given because the text holds zero bytes; without it the string would end after
    // "F". "Filters count: " has 15 characters of two bytes each, which makes 30. Comparing from
    // offset 0 also rules out a byte-order mark.
    const std::string expected("F\0i\0l\0t\0e\0r\0s\0 \0c\0o\0u\0n\0t\0:\0 \0", 30);
    EXPECT_EQ(bytes.substr(0, expected.size()), expected);
    EXPECT_NE(bytes.find(std::string("\r\0\n\0", 4)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("V\0M\0R\0"
                                     "9\0",
                                     8)),
              std::string::npos);

    // The run's graph file loads back, its devices bound again by their monikers.
    win::ComPtr<win::IFilterGraph2> reloaded;
    // A new graph of its own, so whatever is found in it can only come from the file and not from
    // the component's last run.
    ASSERT_EQ(win::CoCreateInstance(win::CLSID_FilterGraph, nullptr, win::CLSCTX_INPROC_SERVER,
                                    win::IID_IFilterGraph2, reloaded.put_void()),
              win::S_OK);
    EXPECT_EQ(pixhaul::LoadGraphFile(reloaded.get(), u"c:\\mw\\grf_run.grf"), win::S_OK);
    EXPECT_TRUE(Reaches(reloaded.get(), kWebcam, u"VMR9"));
}

TEST_F(AssemblyTest, DebugModeReportsTheStepsOfTheDeviceBranchInOrder) {
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->set_Debug_Mode(true);
    component->set_Debug_Dir(scratch.File("debug"));
    component->Start();
    // Debug mode may report other things in between, so only entries that begin with one of the
    // two prefixes are collected. `rfind` with position 0 tests just the start of the text.
    std::vector<std::string> steps;
    for (const std::string& e : errors)
        if (e.rfind("Debug mode: ", 0) == 0 || e.rfind("Devicetype = ", 0) == 0) steps.push_back(e);
    // The whole list is compared, so a missing, repeated or moved step fails. Whoever adds a step
    // to this branch has to add it here at its place.
    const std::vector<std::string> expected = {
        "Devicetype = 0",         "Debug mode: Step 1",     "Debug mode: Step 2",
        "Debug mode: Step 3",     "Debug mode: Step 4",     "Debug mode: Step 5",
        "Debug mode: Step 6",     "Debug mode: Step 7",     "Debug mode: Step 8 - 1",
        "Debug mode: Step 8 - 2", "Debug mode: Step 8 - 3", "Debug mode: Step 8 - 4",
        "Debug mode: Step 8 - 5", "Debug mode: Step 9",     "Debug mode: Step 10",
        "Debug mode: Step 11",
    };
    EXPECT_EQ(steps, expected);
}

TEST_F(AssemblyTest, AThrowingErrorHandlerCannotAbortTheRun) {
    int calls = 0;
    component->OnError = [&calls](win::WideString) {
        // Counted before the throw, so that calls which fail are included.
        ++calls;
        throw std::runtime_error("handler failed");
    };
    component->set_Mode(TMWMode::Mode_Video_Preview);
    // Debug mode makes even a faultless run report its steps, which gives the handler many chances
    // to throw.
    component->set_Debug_Mode(true);
    component->set_Debug_Dir(scratch.File("debug"));
    component->Start();
    // More than one call shows that reporting went on after the first exception, instead of
    // dropping the handler or leaving Start.
    EXPECT_GT(calls, 1);
    EXPECT_EQ(component->Status(), TMWStatus::Status_WORK);
    EXPECT_TRUE(Reaches(Graph(), kWebcam, u"VMR9"));
}

// ---- DV runs -------------------------------------------------------------------------------------------

TEST_F(AssemblyTest, DvRunStartsItsEventThreadAndStopJoinsItBeforeTheSourceGoes) {
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->set_Video_CaptureDevice(u"Virtual DV Camcorder (DV)");
    component->Start();
    ASSERT_TRUE(component->CaptureSource);
    // The thread belongs to DV devices, so the chosen name must first have been recognised as one;
    // otherwise the next check would fail for another reason.
    EXPECT_EQ(component->CaptureSource->DeviceType, TMWDeviceType::DT_DV);
    EXPECT_TRUE(component->DVThread.joinable());
    EXPECT_FALSE(Reported("Can't create DV Events thread"));
    component->Stop();
    // A thread stays joinable after its function has returned, until somebody joins or detaches
    // it. A false here therefore shows that Stop did more than ask it to end.
    EXPECT_FALSE(component->DVThread.joinable());
    EXPECT_FALSE(component->CaptureSource);
}

// ---- Clear --------------------------------------------------------------------------------------------

TEST_F(AssemblyTest, TwoClearsInARowLeaveNothingAndRaiseNothing) {
    component->set_Mode(TMWMode::Mode_Video_Capture);
    component->Start();
    // Makes sure there is something to clear; on an empty component the checks below would pass
    // without proving anything.
    ASSERT_TRUE(component->FilterGraph && component->CaptureSource && component->VideoSmartTee);
    // Called on a running component, without Stop. The first call has to take down a live graph,
    // and the second meets only empty members and must accept them.
    component->Clear();
    component->Clear();
    EXPECT_FALSE(component->FilterGraph || component->CaptureGraphBuilder || component->MediaControl ||
                 component->MediaEvent || component->MediaSeeking || component->CurrentVideoPin ||
                 component->CurrentAudioPin || component->RendererInputPin || component->AudioInputMixer);
    EXPECT_FALSE(component->CaptureSource || component->AudioInput || component->AudioOutput ||
                 component->VideoSmartTee || component->AudioSmartTee || component->ScreenSource);
    // The renderer object remains, but its filter belonged to the cleared graph and has to go with
    // it.
    EXPECT_FALSE(component->Renderer->Filter);
    // The persistent objects stay for the next run.
    EXPECT_TRUE(component->Renderer && component->QuerySource && component->AudioEffectsHost);
    // Stop now finds no graph and must cope with that. The run after it, in another mode, shows
    // that the component is still usable.
    component->Stop();
    component->set_Mode(TMWMode::Mode_Video_Preview);
    component->Start();
    EXPECT_TRUE(Reaches(Graph(), kWebcam, u"VMR9"));
}

}  // namespace
}  // namespace pixhaul::run_test
