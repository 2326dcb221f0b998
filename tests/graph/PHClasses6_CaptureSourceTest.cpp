// The capture source on the virtual devices in a real graph: device kinds,
// formats and frame rates, applying formats, picture adjustments, the
// decoder's signal, the dropped-frames interface, and the free routines.
#include "graph/PHClasses6_CaptureSource.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "graph/PHClasses6_MediaTypes.h"
#include "platform/devices/VirtualTvCard.h"
#include "platform/dshow/Interfaces_Tv.h"
#include "platform/win32/WinString.h"
#include "tests/graph/PHClasses6_CaptureSourceTestSupport.h"

namespace pixhaul::capture_test {
namespace {

using win::Integer;

std::vector<WideString> Items(const TMWWideStringList& list) {
    std::vector<WideString> items;
    for (Integer i = 0; i < list.GetCount(); ++i)
        items.push_back(list.Get(i));
    return items;
}

std::vector<WideString> Numbers(int from, int to) {
    std::vector<WideString> texts;
    for (int n = from; n <= to; ++n)
        texts.push_back(win::AnsiToWide(std::to_string(n)));
    return texts;
}

WideString Describe(const AmMediaType& mt) {
    return GetMediaTypeDescription(&mt);
}

TMWVideoCaptureFormat* NewFormat(const AmMediaType& mt) {
    return new TMWVideoCaptureFormat(&mt);
}

const win::VIDEOINFOHEADER& VideoInfoOf(const AmMediaType& mt) {
    static const win::VIDEOINFOHEADER none;
    const auto* vih = mt.FormatAs<win::VIDEOINFOHEADER>();
    EXPECT_NE(vih, nullptr);
    return vih != nullptr ? *vih : none;
}

// ---- Device kinds ------------------------------------------------------------------

TEST_F(CaptureSourceTest, DetectsTheKindOfEveryVirtualDevice) {
    struct Case {
        const char16_t* name;
        TMWDeviceType type;
    };
    const Case cases[] = {
        {u"Virtual Webcam", TMWDeviceType::DT_Standard},
        {u"Virtual TV Capture", TMWDeviceType::DT_Standard},
        {u"Virtual DV Camcorder (DV)", TMWDeviceType::DT_DV},
        {u"Virtual HDV Camcorder (DV/MPEG/Tape Device)", TMWDeviceType::DT_MPEG2_HDV},
        {u"Virtual MPEG-2 Encoder Card", TMWDeviceType::DT_MPEG2_ONLY},
        // Its "656" pin carries UYVY video for the card's encoder.
        {u"Virtual MPEG-2 Capture", TMWDeviceType::DT_STD_AND_MPEG2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win::WideToAnsi(c.name));
        graph = wrapper_test::NewGraph();
        SetUp();
        TDSVideoCaptureSource& s = Open(c.name);
        EXPECT_EQ(s.DeviceType, c.type);
        EXPECT_EQ(DetectVideoCaptureDeviceType(s.CaptureFilter->Filter.get(), c.name), c.type);
    }
}

TEST_F(CaptureSourceTest, AProfileWithMpeg2OnMakesAStandardDeviceAnMpegOne) {
    struct Case {
        const char16_t* id;
        bool mpeg2;
        TMWDeviceType type;
    };
    const Case cases[] = {
        {u"vid_webcam", true, TMWDeviceType::DT_STD_AND_MPEG2},
        {u"vid_webcam", false, TMWDeviceType::DT_Standard},
        {u"vid_other", true, TMWDeviceType::DT_Standard},  // the ID is not in the device path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win::WideToAnsi(c.id));
        profiles.Clear();
        auto* profile = new TDSDeviceProfile();
        profile->Name = u"Virtual Webcam";
        profile->ID = c.id;
        profile->MPEG2 = c.mpeg2;
        profiles.Add(profile);
        graph = wrapper_test::NewGraph();
        SetUp();
        EXPECT_EQ(Open(u"Virtual Webcam").DeviceType, c.type);
    }
}

TEST_F(CaptureSourceTest, InitFindsTheDevicePathAndPinsAndABlankNameFails) {
    TDSVideoCaptureSource& s = Open(u"Virtual Webcam");
    EXPECT_NE(s.DevicePath.find(u"vid_webcam"), WideString::npos);
    ASSERT_TRUE(s.VideoPin);
    EXPECT_EQ(wrapper_test::NameOf(s.VideoPin.get()), u"Capture");
    EXPECT_TRUE(s.VideoProcAmp);
    EXPECT_FALSE(s.Crossbar);

    TDSVideoCaptureSource blank;
    blank.DevEnum = &cameras;
    blank.DeviceName = u"   ";
    EXPECT_FALSE(blank.Init(graph.get(), builder.get()));
    TDSVideoCaptureSource missing;
    missing.DevEnum = &cameras;
    missing.DeviceName = u"No Such Camera";
    EXPECT_FALSE(missing.Init(graph.get(), builder.get()));
}

TEST_F(CaptureSourceTest, TheTvCardGivesItsUpstreamInterfacesAndItsSignal) {
    win::devices::ResetTvCards();
    TDSVideoCaptureSource& s = Open(u"Virtual TV Capture");
    EXPECT_TRUE(s.Crossbar);
    ASSERT_TRUE(s.TVTuner);
    EXPECT_TRUE(s.TVAudio);
    EXPECT_TRUE(s.AnalogVideoDecoder);
    // The tuner starts on a channel with a signal; channel 5 has none.
    EXPECT_TRUE(s.SignalPresent());
    ASSERT_EQ(s.TVTuner->put_Channel(5, win::AMTUNER_SUBCHAN_DEFAULT, win::AMTUNER_SUBCHAN_DEFAULT),
              win::S_OK);
    EXPECT_FALSE(s.SignalPresent());
    ASSERT_EQ(s.TVTuner->put_Channel(7, win::AMTUNER_SUBCHAN_DEFAULT, win::AMTUNER_SUBCHAN_DEFAULT),
              win::S_OK);
    EXPECT_TRUE(s.SignalPresent());
}

TEST_F(CaptureSourceTest, AWebcamHasNoSignalToReport) {
    EXPECT_FALSE(Open(u"Virtual Webcam").SignalPresent());
}

TEST_F(CaptureSourceTest, FindsTheDroppedFramesInterfaceOfTheCapturePin) {
    TDSVideoCaptureSource& s = Open(u"Virtual Webcam");
    EXPECT_EQ(s.FindDroppedFramesIntf(builder.get()), win::S_OK);
    ASSERT_TRUE(s.DroppedFrames);
    win::LONG dropped = -1;
    EXPECT_EQ(s.DroppedFrames->GetNumDropped(&dropped), win::S_OK);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(s.FindDroppedFramesIntf(nullptr), win::E_POINTER);
}

TEST_F(CaptureSourceTest, FindVideoOutputPinTakesTheFirstVideoLikeOutput) {
    TDSVideoCaptureSource& s = Open(u"Virtual Test Camera");
    s.VideoPin.Reset();
    s.AudioPin.Reset();
    EXPECT_TRUE(s.FindVideoOutputPin());
    EXPECT_EQ(wrapper_test::NameOf(s.VideoPin.get()), u"Capture");
    s.FindAudioOutput();
    EXPECT_FALSE(s.AudioPin);
}

TEST_F(CaptureSourceTest, ClearReleasesEverythingAndASecondClearDoesNothing) {
    TDSVideoCaptureSource& s = Open(u"Virtual TV Capture");
    s.Clear();
    EXPECT_FALSE(s.VideoPin);
    EXPECT_FALSE(s.Crossbar);
    EXPECT_FALSE(s.CaptureFilter->Filter);
    EXPECT_EQ(s.FormatNames.GetCount(), 0);
    EXPECT_EQ(s.Formats.Count(), 0);
    EXPECT_EQ(s.FrameRates.GetCount(), 0);
    EXPECT_TRUE(s.DeviceName.empty());
    s.Clear();
    EXPECT_FALSE(s.SignalPresent());
}

// ---- Formats and frame rates ----------------------------------------------------------

TEST_F(CaptureSourceTest, TheWebcamListsEachFormatOnceInTheDevicesOrder) {
    TDSVideoCaptureSource& s = Open(u"Virtual Webcam");
    const std::vector<WideString> names = Items(s.FormatNames);
    ASSERT_FALSE(names.empty());
    ASSERT_EQ(s.Formats.Count(), s.FormatNames.GetCount());
    EXPECT_EQ(std::set<WideString>(names.begin(), names.end()).size(), names.size());
    const auto* first = dynamic_cast<TMWVideoCaptureFormat*>(s.Formats.Items(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->SubType, win::MEDIASUBTYPE_YUY2);
    EXPECT_EQ(first->Width, 640);
    EXPECT_EQ(first->Height, 480);
    for (Integer i = 0; i < s.Formats.Count(); ++i)
        EXPECT_EQ(dynamic_cast<TMWVideoCaptureFormat*>(s.Formats.Items(i))->Name,
                  names[static_cast<std::size_t>(i)]);
}

TEST_F(CaptureSourceTest, ARepeatedMediaTypeIsListedOnce) {
    InstallFakeCamera(
        {{VideoType(win::MEDIASUBTYPE_YUY2, 320, 240), VideoType(win::MEDIASUBTYPE_YUY2, 320, 240),
          VideoType(win::MEDIASUBTYPE_YUY2, 640, 480)}});
    TDSVideoCaptureSource& s = Open(u"Fake Camera");
    const std::vector<WideString> names = Items(s.FormatNames);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], Describe(VideoType(win::MEDIASUBTYPE_YUY2, 320, 240)));
    EXPECT_EQ(names[1], Describe(VideoType(win::MEDIASUBTYPE_YUY2, 640, 480)));
    EXPECT_EQ(std::set<WideString>(names.begin(), names.end()).size(), names.size());
    // The device takes every probe, so each probed RGB24 size is listed too.
    EXPECT_EQ(names.size(), 2u + 15u);
    EXPECT_EQ(s.Formats.Count(), s.FormatNames.GetCount());
}

TEST_F(CaptureSourceTest, FrameRatesFollowTheFirstCapabilitysRange) {
    struct Case {
        const char* label;
        win::LONGLONG minInterval, maxInterval;
        std::vector<WideString> rates;
    };
    std::vector<WideString> fifteenToThirty = Numbers(15, 29);
    fifteenToThirty.push_back(u"29.97");
    fifteenToThirty.push_back(u"30");
    const Case cases[] = {
        {"15 to 30 fps", 333333, 666667, fifteenToThirty},
        {"30 to 60 fps", 166667, 333333, Numbers(30, 60)},
        {"exactly 25 fps", 400000, 400000, {u"25"}},
        {"exactly 12.5 fps rounds to even", 800000, 800000, {u"12"}},
        {"no interval", 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        InstallFakeCamera({{VideoType(win::MEDIASUBTYPE_YUY2, 320, 240)}, c.minInterval, c.maxInterval});
        graph = wrapper_test::NewGraph();
        SetUp();
        EXPECT_EQ(Items(Open(u"Fake Camera").FrameRates), c.rates);
    }
}

TEST_F(CaptureSourceTest, TheTvCardOffersExactly25Fps) {
    EXPECT_EQ(Items(Open(u"Virtual TV Capture").FrameRates), std::vector<WideString>{u"25"});
}

// ---- Applying formats -------------------------------------------------------------------

TEST_F(CaptureSourceTest, ABlankFormatNameChangesNothingEvenWithUseBest) {
    TDSVideoCaptureSource& s = Open(u"Virtual Webcam");
    const AmMediaType before = CurrentFormat(s.VideoPin.get());
    s.VideoWidth = 11;
    s.VideoHeight = 22;
    for (const bool useBest : {true, false}) {
        for (const WideString& name : {WideString(), WideString(u"  \t ")}) {
            EXPECT_TRUE(s.ApplyVideoFormat(name, useBest, 15));
            EXPECT_TRUE(win::IsEqualMediaType(CurrentFormat(s.VideoPin.get()), before));
            EXPECT_EQ(s.VideoWidth, 11);
            EXPECT_EQ(s.VideoHeight, 22);
        }
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(CaptureSourceTest, ApplyVideoFormatSetsTheNamedFormatAtTheRate) {
    struct Case {
        double rate;
        win::REFERENCE_TIME perFrame;
    };
    // A rate of 0 is one frame a second; 29.97 rounds to the nearest 100 ns.
    const Case cases[] = {{0, 10000000}, {15, 666667}, {29.97, 333667}, {25, 400000}};
    InstallFakeCamera(
        {{VideoType(win::MEDIASUBTYPE_YUY2, 320, 240), VideoType(win::MEDIASUBTYPE_YUY2, 640, 480)},
         100000,
         20000000});
    TDSVideoCaptureSource& s = Open(u"Fake Camera");
    const WideString name = s.FormatNames.Get(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ASSERT_TRUE(s.ApplyVideoFormat(name, false, c.rate));
        const AmMediaType set = CurrentFormat(s.VideoPin.get());
        EXPECT_EQ(VideoInfoOf(set).AvgTimePerFrame, c.perFrame);
        EXPECT_EQ(VideoInfoOf(set).bmiHeader.biWidth, 640);
        EXPECT_EQ(s.VideoWidth, 640);
        EXPECT_EQ(s.VideoHeight, 480);
    }
}

TEST_F(CaptureSourceTest, TheWebcamTakesAFormatAtItsRateAndRefusesAnUnknownName) {
    TDSVideoCaptureSource& s = Open(u"Virtual Webcam");
    ASSERT_TRUE(s.ApplyVideoFormat(s.FormatNames.Get(0), false, 29.97));
    EXPECT_EQ(VideoInfoOf(CurrentFormat(s.VideoPin.get())).AvgTimePerFrame, 333667);
    EXPECT_TRUE(errors.empty());

    EXPECT_FALSE(s.ApplyVideoFormat(u"4000x3000 YUY2, 16 bits", false, 30));
    EXPECT_EQ(errors, std::vector<WideString>{u"Warning. Unable to set video format."});
}

TEST_F(CaptureSourceTest, ApplyVideoFormatWithoutAVideoPinFails) {
    TDSVideoCaptureSource s;
    EXPECT_FALSE(s.ApplyVideoFormat(u"640x480 YUY2, 16 bits", true, 30));
}

TEST_F(CaptureSourceTest, SetVideoFormatUseBestTakesTheLargestAndTheLaterOfEqualSizes) {
    TDSVideoCaptureSource& s = Open(u"Virtual Webcam");
    ComPtr<win::IAMStreamConfig> config = s.VideoPin.As<win::IAMStreamConfig>();
    ASSERT_TRUE(config);
    win::TObjectList formats;
    for (const win::GUID& subtype :
         {win::MEDIASUBTYPE_YUY2, win::MEDIASUBTYPE_RGB24, win::MEDIASUBTYPE_YUY2}) {
        const bool small = formats.Count() == 2;
        formats.Add(NewFormat(VideoType(subtype, small ? 320 : 640, small ? 240 : 480)));
    }
    Integer width = 0, height = 0, error = 0;
    ASSERT_TRUE(SetVideoFormat(config.get(), formats, u"", true, 30, width, height, error));
    EXPECT_EQ(CurrentFormat(s.VideoPin.get()).subtype, win::MEDIASUBTYPE_RGB24);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(error, 0);

    // By name: the first of that name.
    const WideString small = dynamic_cast<TMWVideoCaptureFormat*>(formats.Items(2))->Name;
    ASSERT_TRUE(SetVideoFormat(config.get(), formats, small, false, 30, width, height, error));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
}

TEST_F(CaptureSourceTest, SetVideoFormatErrorNumbers) {
    TDSVideoCaptureSource& s = Open(u"Virtual Webcam");
    ComPtr<win::IAMStreamConfig> config = s.VideoPin.As<win::IAMStreamConfig>();
    win::TObjectList empty;
    win::TObjectList refused;  // a size the webcam does not offer
    refused.Add(NewFormat(VideoType(win::MEDIASUBTYPE_YUY2, 4000, 3000)));
    struct Case {
        const char* label;
        const win::TObjectList* formats;
        WideString name;
        bool useBest;
        Integer error;
    };
    const Case cases[] = {
        {"best of none", &empty, u"", true, kErrorBadVideoFormat},
        {"best refused", &refused, u"", true, kErrorBadVideoFormat},
        {"name not listed", &s.Formats, u"no such format", false, kErrorBadVideoFormatName},
        {"name refused", &refused, dynamic_cast<TMWVideoCaptureFormat*>(refused.Items(0))->Name, false,
         kErrorBadVideoFormatName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Integer width = 7, height = 8, error = 0;
        EXPECT_FALSE(SetVideoFormat(config.get(), *c.formats, c.name, c.useBest, 30, width, height, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(width, 7);
        EXPECT_EQ(height, 8);
    }
}

// ---- The format record ------------------------------------------------------------------

// A media type of that format type with a block of Size bytes whose bitmap
// header (where the type has one) says 352x288.
AmMediaType TypeWithBlock(const win::GUID& formatType, std::size_t size) {
    AmMediaType mt;
    mt.majortype = win::MEDIATYPE_Video;
    mt.subtype = win::MEDIASUBTYPE_MPEG2_VIDEO;
    mt.formattype = formatType;
    std::vector<win::BYTE> block(size);
    for (std::size_t i = 0; i < size; ++i)
        block[i] = static_cast<win::BYTE>(i * 7 + 1);
    std::size_t header = std::string::npos;
    if (formatType == win::FORMAT_VideoInfo || formatType == win::FORMAT_MPEGVideo) header = 48;
    if (formatType == win::FORMAT_VideoInfo2 || formatType == win::FORMAT_MPEG2Video) header = 72;
    if (header != std::string::npos && size >= header + sizeof(win::BITMAPINFOHEADER)) {
        win::BITMAPINFOHEADER bih;
        bih.biSize = sizeof(bih);
        bih.biWidth = 352;
        bih.biHeight = 288;
        std::memcpy(block.data() + header, &bih, sizeof(bih));
    }
    mt.SetFormat(block.data(), static_cast<win::ULONG>(size));
    return mt;
}

TEST(TMWVideoCaptureFormat, KeepsTheWholeBlockOfEachFormatTypeAndRefusesAShortOne) {
    struct Case {
        const char* label;
        win::GUID formatType;
        win::ULONG slot;
        bool sized;
    };
    const Case cases[] = {
        {"VideoInfo", win::FORMAT_VideoInfo, 88, true},    {"VideoInfo2", win::FORMAT_VideoInfo2, 112, true},
        {"DvInfo", win::FORMAT_DvInfo, 32, false},         {"MPEGVideo", win::FORMAT_MPEGVideo, 104, true},
        {"MPEG2Video", win::FORMAT_MPEG2Video, 136, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(TMWVideoCaptureFormat::BlockSize(c.formatType), c.slot);
        // A block with a 24-byte sequence header after the record is kept whole.
        const AmMediaType longer = TypeWithBlock(c.formatType, c.slot + 24);
        TMWVideoCaptureFormat format;
        ASSERT_TRUE(format.Assign(&longer));
        ASSERT_EQ(format.Block.size(), c.slot + 24);
        EXPECT_EQ(std::memcmp(format.Block.data(), longer.pbFormat, longer.cbFormat), 0);
        EXPECT_EQ(format.Width, c.sized ? 352 : 0);
        EXPECT_EQ(format.Height, c.sized ? 288 : 0);
        AmMediaType rebuilt;
        ASSERT_TRUE(format.BuildMediaType(rebuilt));
        EXPECT_TRUE(win::IsEqualMediaType(rebuilt, longer));

        const AmMediaType shorter = TypeWithBlock(c.formatType, c.slot - 1);
        TMWVideoCaptureFormat refused;
        EXPECT_FALSE(refused.Assign(&shorter));
        EXPECT_FALSE(refused.HasBlock());
        EXPECT_EQ(refused.Width, 0);
        EXPECT_FALSE(refused.BuildMediaType(rebuilt));
    }
    const AmMediaType mpeg2 = TypeWithBlock(win::FORMAT_MPEG2Video, 160);
    const TMWVideoCaptureFormat slots(&mpeg2);
    EXPECT_NE(slots.MPEG2VideoInfo(), nullptr);
    EXPECT_EQ(slots.VideoInfo(), nullptr);
    EXPECT_EQ(slots.VideoInfo2(), nullptr);
}

TEST(TMWVideoCaptureFormat, AFormatOfAnotherTypeCannotBeApplied) {
    AmMediaType other;
    other.majortype = win::MEDIATYPE_Video;
    other.formattype = win::FORMAT_None;
    const TMWVideoCaptureFormat format(&other);
    EXPECT_FALSE(format.HasBlock());
    EXPECT_FALSE(ApplyVideoFormat(nullptr, format, 30));
}

// ---- Picture adjustments ------------------------------------------------------------------

TEST_F(CaptureSourceTest, VideoAdjustReportsAutoOnlyForTheAutoFlag) {
    TDSVideoCaptureSource& s = Open(u"Virtual Webcam");
    struct Case {
        TMWVideoCapAdjust property;
        bool canAuto;  // the control's capability flags include auto
    };
    const Case cases[] = {{TMWVideoCapAdjust::adj_Brightness, false},
                          {TMWVideoCapAdjust::adj_WhiteBalance, true},
                          {TMWVideoCapAdjust::adj_Gain, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(win::Ord(c.property));
        const auto& range =
            devices::ProcAmpRangeOf(static_cast<win::VideoProcAmpProperty>(win::Ord(c.property)));
        Integer min = 0, max = 0, step = 0, def = 0;
        win::Boolean autoFlag = !c.canAuto;
        ASSERT_TRUE(s.VideoAdjust_GetRanges(c.property, min, max, step, def, autoFlag));
        EXPECT_EQ(min, range.min);
        EXPECT_EQ(max, range.max);
        EXPECT_EQ(step, range.step);
        EXPECT_EQ(def, range.def);
        EXPECT_EQ(autoFlag, c.canAuto);

        // Set by hand: the value reads back and is not automatic.
        ASSERT_TRUE(s.VideoAdjust_SetValue(c.property, range.min + range.step, true));
        Integer value = 0;
        autoFlag = true;
        ASSERT_TRUE(s.VideoAdjust_GetValue(c.property, value, autoFlag));
        EXPECT_EQ(value, range.min + range.step);
        EXPECT_FALSE(autoFlag);
        if (c.canAuto) {
            ASSERT_TRUE(s.VideoAdjust_SetValue(c.property, range.def, false));
            ASSERT_TRUE(s.VideoAdjust_GetValue(c.property, value, autoFlag));
            EXPECT_TRUE(autoFlag);
        }
    }
}

TEST_F(CaptureSourceTest, VideoAdjustWithoutTheInterfaceFails) {
    TDSVideoCaptureSource s;
    Integer v = 0;
    win::Boolean a = false;
    EXPECT_FALSE(s.VideoAdjust_GetRanges(TMWVideoCapAdjust::adj_Gain, v, v, v, v, a));
    EXPECT_FALSE(s.VideoAdjust_GetValue(TMWVideoCapAdjust::adj_Gain, v, a));
    EXPECT_FALSE(s.VideoAdjust_SetValue(TMWVideoCapAdjust::adj_Gain, 1, true));
}

// ---- GetPinVideoInfo ------------------------------------------------------------------------

TEST_F(CaptureSourceTest, GetPinVideoInfoGivesTheHeightOfATopDownPictureAsPositive) {
    InstallFakeCamera(
        {{VideoType(win::MEDIASUBTYPE_YUY2, 640, -480), VideoType(win::MEDIASUBTYPE_YUY2, 320, 240)}});
    TDSVideoCaptureSource& s = Open(u"Fake Camera");
    Integer width = 0, height = 0;
    ASSERT_TRUE(GetPinVideoInfo(s.VideoPin.get(), width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);

    width = height = 5;
    EXPECT_FALSE(GetPinVideoInfo(nullptr, width, height));
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 5);
}

}  // namespace
}  // namespace pixhaul::capture_test
