// The property dialogs of devices, codecs and filters, read back from what
// the headless property frame was asked to show.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "filters/maker/FFMPEGEncoder.h"
#include "filters/maker/ScreenCapture.h"
#include "platform/devices/Devices.h"
#include "platform/dshow/PropertyFrame.h"
#include "platform/dshow/codecs/CodecClassIds.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"

namespace pixhaul::run_test {
namespace {

using win::CLSID;
using Pages = std::vector<CLSID>;

// Checks which property pages a settings dialog asks for, by running the component's show calls
// and reading back the requests the headless frame recorded. Those requests are kept outside the
// component, so the fixture clears them before and after each test and every table row clears them
// again. The first test wraps differently shaped methods into one pair of callables, a query and a
// show, so that a single loop covers devices, codecs and filters. The second test sets the
// internal encoder's name as a property and has only the show call to go by.
class DialogsTest : public ComponentRunTest {
protected:
    void SetUp() override {
        ComponentRunTest::SetUp();
        win::ResetPropertyFrameRequests();
    }
    void TearDown() override {
        ComponentRunTest::TearDown();
        win::ResetPropertyFrameRequests();
    }
};

TEST_F(DialogsTest, EachDialogShowsTheNamedFiltersPagesCaptionedWithItsName) {
    using D = win::devices::DeviceKind;
    // One class id serves both video device rows: the TV card is expected under the webcam's class
    // too, so those rows differ in caption and pages alone.
    const CLSID videoDevice = win::devices::FilterClassOf(D::Webcam);
    const CLSID audioDevice = win::devices::FilterClassOf(D::Microphone);
    // Page lists are compared as whole vectors, so the order given here matters as much as the
    // members.
    const Pages webcam = {win::devices::CLSID_VirtualVideoProcAmpPage,
                          win::devices::CLSID_VirtualStreamFormatPage};
    const Pages tvCard = {win::devices::CLSID_VirtualVideoProcAmpPage,
                          win::devices::CLSID_VirtualStreamFormatPage,
                          win::devices::CLSID_VirtualVideoDecoderPage};
    const Pages microphone = {win::devices::CLSID_VirtualAudioInputPage,
                              win::devices::CLSID_VirtualStreamFormatPage};
    const Pages compressor = {win::CLSID_CompressorFormatPage};
    const TMWPropertyPage def = TMWPropertyPage::ppDefault;

    using Has = std::function<bool(TMWPixhaul6&)>;
    using Show = std::function<void(TMWPixhaul6&)>;
    using C = TMWPixhaul6;
    // A device's dialog: the device is chosen by its property first.
    const auto device = [](void (C::*choose)(const win::WideString&), win::Boolean (C::*exists)(),
                           void (C::*show)(), const char16_t* name) {
        // Captured by value, because the callables are stored in the table and run long after this
        // helper has returned. The name is kept as a pointer, which holds because the rows pass
        // string literals.
        const Has has = [=](C& c) {
            (c.*choose)(name);
            return (c.*exists)();
        };
        // Chooses the device again instead of relying on the query having run first, so either
        // callable works alone.
        const Show shows = [=](C& c) {
            (c.*choose)(name);
            (c.*show)();
        };
        return std::pair<Has, Show>{has, shows};
    };
    const auto videoDeviceDialog = [&](const char16_t* name) {
        return device(&C::set_Video_CaptureDevice, &C::Video_CaptureDevice_SettingsDialog_Exists,
                      &C::Video_CaptureDevice_SettingsDialog_Show, name);
    };
    const auto audioDeviceDialog = [&](const char16_t* name) {
        return device(&C::set_Audio_CaptureDevice, &C::Audio_CaptureDevice_SettingsDialog_Exists,
                      &C::Audio_CaptureDevice_SettingsDialog_Show, name);
    };
    // A codec's or filter's dialog: named in the call.
    using NamedHas = win::Boolean (C::*)(const win::WideString&, TMWPropertyPage);
    using NamedShow = void (C::*)(const win::WideString&, TMWPropertyPage);
    // Binds in two steps: the method pair first, then the name and page of a row. Has and Show end
    // up with the same shape as for devices, though here the component's selected device is left
    // alone.
    const auto named = [](NamedHas has, NamedShow show) {
        return [=](const char16_t* name, TMWPropertyPage page) {
            return std::pair<Has, Show>{[=](C& c) { return (c.*has)(name, page); },
                                        [=](C& c) { (c.*show)(name, page); }};
        };
    };
    const auto videoCodecDialog = named(&C::Video_Codec_Has_Dialog, &C::Video_Codec_Show_Dialog);
    const auto audioCodecDialog = named(&C::Audio_Codec_Has_Dialog, &C::Audio_Codec_Show_Dialog);
    const auto filterDialog = named(&C::DirectShow_Filter_Has_Dialog, &C::DirectShow_Filter_Show_Dialog);

    // The caption doubles as the switch for a row: with nullptr the loop stops before it reads
    // object and pages, so those stay empty.
    const struct {
        const char* what;
        std::pair<Has, Show> dialog;
        const char16_t* caption;  // nullptr: nothing is shown
        CLSID object;
        Pages pages;
    } cases[] = {
        {"webcam", videoDeviceDialog(u"Virtual Webcam"), u"Virtual Webcam", videoDevice, webcam},
        {"TV card", videoDeviceDialog(u"Virtual TV Capture"), u"Virtual TV Capture", videoDevice, tvCard},
        {"a device without pages", videoDeviceDialog(u"Virtual DV Camcorder (DV)"), nullptr, {}, {}},
        {"a device not listed", videoDeviceDialog(u"No Such Camera"), nullptr, {}, {}},
        {"microphone", audioDeviceDialog(u"Virtual Microphone"), u"Virtual Microphone", audioDevice,
         microphone},
        {"a microphone not listed", audioDeviceDialog(u"No Such Microphone"), nullptr, {}, {}},
        {"video codec", videoCodecDialog(u"MJPEG Compressor", def), u"MJPEG Compressor",
         win::CLSID_MjpegCompressor, compressor},
        // The system's codecs are no Video for Windows drivers: no VfW dialogs.
        {"video codec's VfW dialog",
         videoCodecDialog(u"MJPEG Compressor", TMWPropertyPage::ppVFWCompConfig),
         nullptr,
         {},
         {}},
        {"a codec without pages", videoCodecDialog(u"DV Video Encoder", def), nullptr, {}, {}},
        {"audio codec", audioCodecDialog(u"IMA ADPCM", def), u"IMA ADPCM", win::CLSID_AcmImaAdpcm,
         compressor},
        {"a video codec in the audio list", audioCodecDialog(u"MJPEG Compressor", def), nullptr, {}, {}},
        {"screen capture",
         filterDialog(u"Morwick Screen Capture 4", def),
         u"Morwick Screen Capture 4",
         pixhaul::CLSID_MWScreenCapture,
         {filters::CLSID_MWScreenCapturePage}},
        {"FFMPEG encoder",
         filterDialog(u"DS FFMPEG Encoder", def),
         u"DS FFMPEG Encoder",
         pixhaul::CLSID_FFMPEGEncoder,
         {filters::CLSID_FFMPEGEncoderPage}},
        {"a filter without pages", filterDialog(u"Smart Tee", def), nullptr, {}, {}},
        {"a filter not listed", filterDialog(u"No Such Filter", def), nullptr, {}, {}},
        {"a capture dialog of a filter",
         filterDialog(u"Morwick Screen Capture 4", TMWPropertyPage::ppVFWCapSource),
         nullptr,
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        win::ResetPropertyFrameRequests();
        // The query must agree with what the show call does next; a row fails if a dialog is
        // announced but not shown, or shown without being announced.
        EXPECT_EQ(c.dialog.first(*component), c.caption != nullptr);
        // Called even where the query said no, since showing a dialog that does not exist must
        // quietly do nothing.
        c.dialog.second(*component);
        const std::vector<win::PropertyFrameRequest> shown = win::PropertyFrameRequests();
        if (c.caption == nullptr) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        // An assertion and not an expectation, because shown[0] is read next and would be out of
        // range on an empty list.
        ASSERT_EQ(shown.size(), 1u);
        const win::PropertyFrameRequest& r = shown[0];
        EXPECT_EQ(Utf8(r.caption), Utf8(c.caption));
        // No parent window, at the frame's origin, for the one filter.
        EXPECT_EQ(r.owner, nullptr);
        EXPECT_EQ(r.x, 0u);
        EXPECT_EQ(r.y, 0u);
        EXPECT_EQ(r.objects, std::vector<CLSID>{c.object});
        EXPECT_EQ(r.pages, c.pages);
    }
    // Looked at once after the loop, so it covers every row: names that are not listed and filters
    // without pages must not raise an error either.
    EXPECT_TRUE(errors.empty());
}

TEST_F(DialogsTest, TheInternalEncodersDialogShowsTheNamedHardwareEncodersPages) {
    const struct {
        const char16_t* name;
        bool shown;
    } cases[] = {
        {u"Virtual MPEG-2 Encoder", true},
        {u"virtual mpeg-2 encoder", true},  // the enumerator's names match in any case
        {u"", false},
        {u"Virtual MPEG-2 Capture", false},  // a capture device, not an encoder
    };
    // This dialog has no query to compare with, so the number of recorded requests is the only
    // sign of whether the name was found.
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        win::ResetPropertyFrameRequests();
        component->set_Video_CaptureDevice_InternalMPEGEncoder_Name(c.name);
        component->Video_CaptureDevice_InternalMPEGEncoder_ShowDialog();
        const std::vector<win::PropertyFrameRequest> shown = win::PropertyFrameRequests();
        // Ends the test on a wrong count, which keeps the reads of shown[0] below within range.
        ASSERT_EQ(shown.size(), c.shown ? 1u : 0u);
        if (!c.shown) continue;
        // The caption is the encoder's own spelling and not the text that was set: the row
        // "virtual mpeg-2 encoder" also expects "Virtual MPEG-2 Encoder".
        EXPECT_EQ(Utf8(shown[0].caption), "Virtual MPEG-2 Encoder");
        EXPECT_EQ(shown[0].owner, nullptr);
        EXPECT_EQ(shown[0].objects, std::vector<CLSID>{win::devices::CLSID_VirtualMpegEncoder});
        EXPECT_EQ(shown[0].pages, Pages{win::devices::CLSID_VirtualMpegEncoderPage});
    }
}

}  // namespace
}  // namespace pixhaul::run_test
