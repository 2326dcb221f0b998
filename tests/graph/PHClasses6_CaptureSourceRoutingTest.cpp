// The capture source's sub-chains on the virtual devices: the DV
// configuration, the hardware MPEG encoder chain with the MPEG-2
// demultiplexer's pins, a device profile's companion filters and
// connections on the TV card, and an audio capture pin's format.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graph/PHClasses6_CaptureSource.h"
#include "graph/PHClasses6_GraphUtils.h"
#include "graph/PHClasses6_MediaTypes.h"
#include "graph/PHClasses6_StockWrappers.h"
#include "platform/dshow/Interfaces_Mpeg2.h"
#include "platform/win32/WinString.h"
#include "tests/graph/PHClasses6_CaptureSourceTestSupport.h"

namespace pixhaul::capture_test {
namespace {

using win::Integer;

// The filter at the other end of the pin; nil when it is not connected.
win::IUnknown* PeerFilter(win::IPin* pin) {
    ComPtr<win::IPin> peer;
    if (pin == nullptr || pin->ConnectedTo(peer.put()) != win::S_OK || !peer) return nullptr;
    win::PIN_INFO info;
    if (win::FAILED(peer->QueryPinInfo(&info))) return nullptr;
    win::IUnknown* identity = wrapper_test::Identity(info.pFilter);
    if (info.pFilter != nullptr) info.pFilter->Release();
    return identity;
}

win::IUnknown* FilterOf(win::IPin* pin) {
    win::PIN_INFO info;
    if (pin == nullptr || win::FAILED(pin->QueryPinInfo(&info))) return nullptr;
    win::IUnknown* identity = wrapper_test::Identity(info.pFilter);
    if (info.pFilter != nullptr) info.pFilter->Release();
    return identity;
}

ComPtr<win::IPin> PinOf(win::IBaseFilter* filter, win::PIN_DIRECTION direction, Integer number) {
    ComPtr<win::IPin> pin;
    EXPECT_TRUE(GetPin(filter, direction, number, pin)) << "pin " << number;
    return pin;
}

void AddConnection(win::TObjectList& list, const WideString& srcFilter, const WideString& srcPin,
                   const WideString& destFilter, const WideString& destPin) {
    auto* connection = new TDSConnection();
    connection->SrcFilter = srcFilter;
    connection->SrcPin = srcPin;
    connection->DestFilter = destFilter;
    connection->DestPin = destPin;
    list.Add(connection);
}

// The stream ids mapped on a demultiplexer pin.
std::vector<win::ULONG> StreamIds(win::IPin* pin) {
    std::vector<win::ULONG> ids;
    ComPtr<win::IMPEG2StreamIdMap> map;
    if (pin == nullptr || win::FAILED(pin->QueryInterface(win::IID_IMPEG2StreamIdMap, map.put_void())))
        return ids;
    ComPtr<win::IEnumStreamIdMap> maps;
    if (win::FAILED(map->EnumStreamIdMap(maps.put())) || !maps) return ids;
    win::STREAM_ID_MAP entry;
    win::ULONG fetched = 0;
    while (maps->Next(1, &entry, &fetched) == win::S_OK && fetched == 1)
        ids.push_back(entry.stream_id);
    return ids;
}

// The first media type a pin offers.
AmMediaType FirstOffered(win::IPin* pin) {
    TMWEnumMediaType types(pin);
    EXPECT_GT(types.GetCount(), 0);
    return types.GetCount() > 0 ? AmMediaType(*types.GetItem(0)->AMMediaType()) : AmMediaType();
}

// ---- DV ------------------------------------------------------------------------------

TEST_F(CaptureSourceTest, TheDvConfigurationDecodesTheCamcordersStreamAtTheChosenSize) {
    struct Case {
        TMWDVVideoResolution resolution;
        Integer width, height;
        int display;
    };
    const Case cases[] = {{TMWDVVideoResolution::DVR_FULL, 720, 576, 1000},
                          {TMWDVVideoResolution::DVR_HALF, 360, 288, 1001},
                          {TMWDVVideoResolution::DVR_QUARTER, 180, 144, 1002},
                          {TMWDVVideoResolution::DVR_DC, 88, 72, 1003}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        graph = wrapper_test::NewGraph();
        SetUp();
        errors.clear();
        configure = [&](TDSVideoCaptureSource& s) { s.DVResolution = c.resolution; };
        TDSVideoCaptureSource& s = Open(u"Virtual DV Camcorder (DV)", true);
        EXPECT_EQ(s.DeviceType, TMWDeviceType::DT_DV);
        EXPECT_TRUE(s.IsAudioSource);
        EXPECT_TRUE(s.ExtTransport);
        EXPECT_EQ(s.FormatNames.GetCount(), 0);
        EXPECT_EQ(s.FrameRates.GetCount(), 0);

        // Camera "DV A/V Out" -> DV Splitter -> DV Video Decoder, whose output is the video pin.
        ComPtr<win::IPin> interleaved = PinOf(s.CaptureFilter->Filter.get(), win::PINDIR_OUTPUT, 2);
        EXPECT_EQ(wrapper_test::NameOf(interleaved.get()), u"DV A/V Out");
        EXPECT_EQ(PeerFilter(interleaved.get()), wrapper_test::Identity(s.DVSplitter->Filter.get()));
        ComPtr<win::IPin> splitterIn = PinOf(s.DVSplitter->Filter.get(), win::PINDIR_INPUT, 1);
        ComPtr<win::IPin> decoderIn = PinOf(s.DVDecoder->Filter.get(), win::PINDIR_INPUT, 1);
        EXPECT_EQ(PeerFilter(decoderIn.get()), wrapper_test::Identity(s.DVSplitter->Filter.get()));
        ASSERT_TRUE(s.VideoPin);
        EXPECT_EQ(FilterOf(s.VideoPin.get()), wrapper_test::Identity(s.DVDecoder->Filter.get()));
        EXPECT_FALSE(wrapper_test::IsConnected(s.VideoPin.get()));

        EXPECT_EQ(s.VideoWidth, c.width);
        EXPECT_EQ(s.VideoHeight, c.height);
        ComPtr<win::IIPDVDec> dvDec;
        ASSERT_EQ(s.DVDecoder->QueryInterface(win::IID_IIPDVDec, dvDec.put_void()), win::S_OK);
        int display = 0;
        EXPECT_EQ(dvDec->get_IPDisplay(&display), win::S_OK);
        EXPECT_EQ(display, c.display);
        EXPECT_TRUE(errors.empty()) << win::WideToAnsi(errors.front());
    }
}

TEST_F(CaptureSourceTest, DirectDvCaptureTeesTheRawStreamToTheWriterAndDecodesThePicture) {
    configure = [](TDSVideoCaptureSource& s) {
        s.Capture = true;
        s.DirectStreamDV = true;
        s.OutputFileName = u"direct.avi";
    };
    TDSVideoCaptureSource& s = Open(u"Virtual DV Camcorder (DV)", true);
    ASSERT_TRUE(s.InfTee1->Filter);
    // Tee output 1 feeds the writer chain's multiplexer, which feeds the file.
    ComPtr<win::IPin> raw;
    ASSERT_TRUE(s.InfTee1->GetOutPin(1, raw));
    ComPtr<win::IPin> muxIn;
    ASSERT_EQ(raw->ConnectedTo(muxIn.put()), win::S_OK);
    EXPECT_EQ(FilterOf(muxIn.get()), wrapper_test::Identity(s.AVIEncoder->AVIMux->Filter.get()));
    EXPECT_EQ(s.AVIEncoder->FileWriter->FileName, u"direct.avi");
    EXPECT_FALSE(s.AVIEncoder->VideoCompressor->Filter);
    EXPECT_FALSE(s.AVIEncoder->AVIDecompressor->Filter);
    EXPECT_EQ(FilterOf(s.VideoPin.get()), wrapper_test::Identity(s.DVDecoder->Filter.get()));
    EXPECT_EQ(s.VideoWidth, 720);
}

TEST_F(CaptureSourceTest, InitDeviceGivesTheTapeDeviceItsTransportAndLeavesAWebcamAlone) {
    TDSVideoCaptureSource& hdv = Open(u"Virtual HDV Camcorder (DV/MPEG/Tape Device)", true);
    EXPECT_TRUE(hdv.ExtTransport);
    EXPECT_FALSE(hdv.DVSplitter->Filter);
    EXPECT_TRUE(errors.empty());

    TDSVideoCaptureSource& webcam = Open(u"Virtual Webcam", true);
    EXPECT_FALSE(webcam.ExtTransport);
    EXPECT_FALSE(webcam.IsAudioSource);
    EXPECT_TRUE(errors.empty());
}

// ---- Hardware MPEG encoder and the demultiplexer ---------------------------------------------

class MpegCardTest : public CaptureSourceTest {
protected:
    void SetUp() override {
        CaptureSourceTest::SetUp();
        auto* profile = new TDSDeviceProfile();
        profile->Name = u"Virtual MPEG-2 Capture";
        profile->ID = u"mpeg_card";
        profile->MPEG2 = true;
        profile->MuxName = u"Virtual MPEG-2 Encoder";
        AddConnection(*profile->ConnectionsEnc, u"capture", u"0", u"mux", u"0");
        profiles.Add(profile);
        configure = [this](TDSVideoCaptureSource& s) {
            s.InternalMPEGEncoderName = encoderName;
            s.IsQuerySource = query;
            s.Capture = capture;
            s.DirectStreamMPEG = capture;
            s.OutputFileName = file.u16string();
        };
    }
    void TearDown() override {
        CaptureSourceTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }

    WideString encoderName = u"Virtual MPEG-2 Encoder";
    bool query = false;
    bool capture = false;
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("capsrc_mpeg_" + std::to_string(::getpid()) + ".mpg");
};

TEST_F(MpegCardTest, TheEncodersStreamReachesTheDemultiplexerWhosePinsBecomeTheSourcesPins) {
    TDSVideoCaptureSource& s = Open(u"Virtual MPEG-2 Capture");
    EXPECT_TRUE(errors.empty()) << win::WideToAnsi(errors.front());
    EXPECT_EQ(s.DeviceType, TMWDeviceType::DT_STD_AND_MPEG2);
    ASSERT_TRUE(s.MPEGEncoderFilter->Filter);
    ASSERT_TRUE(s.MPEGDemux->Filter);

    // capture "656" -> encoder "656 In"; encoder output -> demultiplexer.
    ComPtr<win::IPin> capturePin = PinOf(s.CaptureFilter->Filter.get(), win::PINDIR_OUTPUT, 1);
    EXPECT_EQ(PeerFilter(capturePin.get()), wrapper_test::Identity(s.MPEGEncoderFilter->Filter.get()));
    ComPtr<win::IPin> demuxIn = PinOf(s.MPEGDemux->Filter.get(), win::PINDIR_INPUT, 1);
    EXPECT_EQ(PeerFilter(demuxIn.get()), wrapper_test::Identity(s.MPEGEncoderFilter->Filter.get()));

    ASSERT_TRUE(s.VideoPin);
    ASSERT_TRUE(s.AudioPin);
    EXPECT_EQ(wrapper_test::NameOf(s.VideoPin.get()), u"Video");
    EXPECT_EQ(wrapper_test::NameOf(s.AudioPin.get()), u"Audio");
    EXPECT_EQ(FilterOf(s.VideoPin.get()), wrapper_test::Identity(s.MPEGDemux->Filter.get()));
    EXPECT_EQ(StreamIds(s.VideoPin.get()), std::vector<win::ULONG>{0xE0});
    EXPECT_EQ(StreamIds(s.AudioPin.get()), std::vector<win::ULONG>{0xC0});

    const AmMediaType video = FirstOffered(s.VideoPin.get());
    EXPECT_EQ(video.subtype, win::MEDIASUBTYPE_MPEG2_VIDEO);
    EXPECT_EQ(video.formattype, win::FORMAT_MPEG2Video);
    EXPECT_EQ(video.cbFormat, 136u);
    EXPECT_NE(video.bTemporalCompression, 0);
    const AmMediaType audio = FirstOffered(s.AudioPin.get());
    EXPECT_EQ(audio.subtype, win::MEDIASUBTYPE_MPEG1Payload);
    const auto* mpeg1 = audio.FormatAs<win::MPEG1WAVEFORMAT>();
    ASSERT_NE(mpeg1, nullptr);
    EXPECT_EQ(mpeg1->wfx.wFormatTag, win::WAVE_FORMAT_MPEG);
    EXPECT_EQ(mpeg1->wfx.nSamplesPerSec, 48000u);
    EXPECT_EQ(mpeg1->fwHeadLayer, 2);
    EXPECT_EQ(mpeg1->dwHeadBitrate, 256000u);
    EXPECT_EQ(mpeg1->fwHeadFlags, 0x1C);

    // A profile was applied: InitDevice has nothing to do.
    EXPECT_TRUE(s.InitDevice(graph.get()));
    EXPECT_EQ(wrapper_test::NameOf(s.VideoPin.get()), u"Video");
}

TEST_F(MpegCardTest, AQuerySourceOrAMissingEncoderLeavesTheCapturePin) {
    struct Case {
        const char* label;
        bool query;
        WideString encoder;
        std::vector<WideString> errors;
    };
    const Case cases[] = {
        {"query source", true, u"Virtual MPEG-2 Encoder", {}},
        {"no encoder name", false, u"", {}},
        {"encoder not listed", false, u"No Such Encoder", {u"MPEG Hardware Encoder filter not found."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        graph = wrapper_test::NewGraph();
        CaptureSourceTest::SetUp();
        errors.clear();
        query = c.query;
        encoderName = c.encoder;
        TDSVideoCaptureSource& s = Open(u"Virtual MPEG-2 Capture");
        EXPECT_EQ(errors, c.errors);
        EXPECT_FALSE(s.MPEGEncoderFilter->Filter);
        EXPECT_FALSE(s.MPEGDemux->Filter);
        EXPECT_EQ(wrapper_test::NameOf(s.VideoPin.get()), u"656");
    }
}

TEST_F(MpegCardTest, DirectMpegCaptureWritesTheEncodersStreamThroughTheTee) {
    capture = true;
    TDSVideoCaptureSource& s = Open(u"Virtual MPEG-2 Capture");
    EXPECT_TRUE(errors.empty()) << win::WideToAnsi(errors.front());
    ASSERT_TRUE(s.InfTee2->Filter);
    ASSERT_TRUE(s.Dump->Filter);
    ComPtr<win::IPin> dumpIn = PinOf(s.Dump->Filter.get(), win::PINDIR_INPUT, 1);
    EXPECT_EQ(PeerFilter(dumpIn.get()), wrapper_test::Identity(s.InfTee2->Filter.get()));
    ComPtr<win::IPin> demuxIn = PinOf(s.MPEGDemux->Filter.get(), win::PINDIR_INPUT, 1);
    EXPECT_EQ(PeerFilter(demuxIn.get()), wrapper_test::Identity(s.InfTee2->Filter.get()));
    EXPECT_EQ(wrapper_test::NameOf(s.VideoPin.get()), u"Video");

    wrapper_test::RunSteps(graph.get(), 12);
    s.Clear();
    graph.Reset();
    source.reset();
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 4u);
    // An MPEG-2 program stream starts with a pack header.
    EXPECT_EQ(std::vector<char>(bytes.begin(), bytes.begin() + 4), (std::vector<char>{0, 0, 1, char(0xBA)}));
}

// ---- Device profile on the TV card ------------------------------------------------------------

class TvProfileTest : public CaptureSourceTest {
protected:
    void SetUp() override {
        CaptureSourceTest::SetUp();
        profile = new TDSDeviceProfile();
        profile->Name = u"Virtual TV Capture";
        profile->ID = u"tv_card";
        profile->TV = true;
        profile->TVTunerName = u"Virtual TV Tuner";
        profile->TVAudioName = u"Virtual TV Audio";
        profile->CrossbarName = u"Virtual TV Crossbar";
        profiles.Add(profile);
    }

    TDSDeviceProfile* profile = nullptr;  // owned by profiles
};

TEST_F(TvProfileTest, TheProfilesFiltersAreAddedAndItsConnectionsMade) {
    // A word the routing does not know comes first: it is skipped and the
    // rest are still made.
    AddConnection(*profile->ConnectionsSrc, u"crossbaraudio", u"0", u"tvaudio", u"0");
    AddConnection(*profile->ConnectionsSrc, u"tvtuner", u"1", u"tvaudio", u"0");
    AddConnection(*profile->ConnectionsSrc, u"tvtuner", u"0", u"crossbar", u"0");
    AddConnection(*profile->ConnectionsSrc, u"tvaudio", u"0", u"crossbar", u"%");
    // The encoder connections are not made without an encoder name.
    AddConnection(*profile->ConnectionsEnc, u"tvtuner", u"0", u"crossbar", u"1");
    TDSVideoCaptureSource& s = Open(u"Virtual TV Capture");
    EXPECT_TRUE(errors.empty()) << win::WideToAnsi(errors.front());
    EXPECT_EQ(s.Profile, profile);
    win::IBaseFilter* tuner = s.TVTunerFilter->Filter.get();
    win::IBaseFilter* audio = s.TVAudioFilter->Filter.get();
    win::IBaseFilter* crossbar = s.CrossbarFilter->Filter.get();
    ASSERT_NE(tuner, nullptr);
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(crossbar, nullptr);

    // Tuner out 1 ("Analog Audio") -> TV audio in 0; tuner out 0 -> crossbar in 0.
    EXPECT_EQ(PeerFilter(PinOf(tuner, win::PINDIR_OUTPUT, 2).get()), wrapper_test::Identity(audio));
    ComPtr<win::IPin> tunerVideo = PinOf(tuner, win::PINDIR_OUTPUT, 1);
    EXPECT_EQ(PeerFilter(tunerVideo.get()), wrapper_test::Identity(crossbar));
    ComPtr<win::IPin> crossbarIn0 = PinOf(crossbar, win::PINDIR_INPUT, 1);
    EXPECT_EQ(PeerFilter(crossbarIn0.get()), wrapper_test::Identity(tuner));
    // "%": the TV audio's output is rendered into the crossbar.
    EXPECT_EQ(PeerFilter(PinOf(audio, win::PINDIR_OUTPUT, 1).get()), wrapper_test::Identity(crossbar));
    // Not an encoder connection: the crossbar's second input stays free.
    EXPECT_FALSE(wrapper_test::IsConnected(PinOf(crossbar, win::PINDIR_INPUT, 2).get()));

    EXPECT_TRUE(s.InitDevice(graph.get()));
}

TEST_F(TvProfileTest, TheCardsOwnProfileUsesTheCompanionsAlreadyUpstreamAndFeedsTheCapture) {
    // The card's row as the embedded table has it.
    AddConnection(*profile->ConnectionsSrc, u"tvtuner", u"1", u"tvaudio", u"0");
    AddConnection(*profile->ConnectionsSrc, u"tvtuner", u"0", u"crossbar", u"%");
    AddConnection(*profile->ConnectionsSrc, u"tvaudio", u"0", u"crossbar", u"%");
    AddConnection(*profile->ConnectionsSrc, u"crossbar", u"0", u"capture", u"0");
    TDSVideoCaptureSource& s = Open(u"Virtual TV Capture");
    EXPECT_TRUE(errors.empty()) << win::WideToAnsi(errors.front());

    // One of each companion: the ones the capture graph builder brought in.
    int tuners = 0;
    int crossbars = 0;
    ComPtr<win::IEnumFilters> filters;
    ASSERT_EQ(graph->EnumFilters(filters.put()), win::S_OK);
    for (ComPtr<win::IBaseFilter> f; filters->Next(1, f.put(), nullptr) == win::S_OK;) {
        tuners += f.As<win::IAMTVTuner>() ? 1 : 0;
        crossbars += f.As<win::IAMCrossbar>() ? 1 : 0;
    }
    EXPECT_EQ(tuners, 1);
    EXPECT_EQ(crossbars, 1);
    EXPECT_EQ(wrapper_test::Identity(s.TVTunerFilter->Filter.get()),
              wrapper_test::Identity(
                  PeerFilter(PinOf(s.CrossbarFilter->Filter.get(), win::PINDIR_INPUT, 1).get())));
    // The crossbar's video decoder output feeds the capture filter.
    bool feedsCapture = false;
    ComPtr<win::IPin> out;
    for (Integer n = 1; GetPin(s.CrossbarFilter->Filter.get(), win::PINDIR_OUTPUT, n, out); ++n)
        feedsCapture =
            feedsCapture || PeerFilter(out.get()) == wrapper_test::Identity(s.CaptureFilter->Filter.get());
    EXPECT_TRUE(feedsCapture);
}

TEST_F(TvProfileTest, ACompanionThatIsNotListedIsReportedAndTheOthersAreStillJoined) {
    profile->TVTunerName = u"No Such Tuner";
    AddConnection(*profile->ConnectionsSrc, u"tvtuner", u"1", u"tvaudio", u"0");
    AddConnection(*profile->ConnectionsSrc, u"tvaudio", u"0", u"crossbar", u"%");
    TDSVideoCaptureSource& s = Open(u"Virtual TV Capture");
    EXPECT_EQ(errors, std::vector<WideString>{u"Unable to init TV Tuner filter."});
    EXPECT_FALSE(s.TVTunerFilter->Filter);
    ASSERT_TRUE(s.TVAudioFilter->Filter);
    EXPECT_EQ(PeerFilter(PinOf(s.TVAudioFilter->Filter.get(), win::PINDIR_OUTPUT, 1).get()),
              wrapper_test::Identity(s.CrossbarFilter->Filter.get()));
}

TEST_F(TvProfileTest, AProfileOfAnotherDevicePathDoesNotApply) {
    profile->ID = u"other_card";
    AddConnection(*profile->ConnectionsSrc, u"tvtuner", u"1", u"tvaudio", u"0");
    TDSVideoCaptureSource& s = Open(u"Virtual TV Capture");
    EXPECT_EQ(s.Profile, nullptr);
    EXPECT_FALSE(s.TVTunerFilter->Filter);
}

// ---- Audio capture format -----------------------------------------------------------------------

class AudioFormatTest : public CaptureSourceTest {
protected:
    void SetUp() override {
        CaptureSourceTest::SetUp();
        microphone.DevEnum = &microphones;
        microphone.FriendlyName = u"Virtual Microphone";
        ASSERT_TRUE(microphone.Init(graph.get()));
        microphone.FindOutput();
        ASSERT_TRUE(microphone.OutputPin);
        ASSERT_EQ(microphone.OutputPin->QueryInterface(win::IID_IAMStreamConfig, config.put_void()),
                  win::S_OK);
    }

    win::WAVEFORMATEX Current() {
        win::AM_MEDIA_TYPE* mt = nullptr;
        EXPECT_EQ(config->GetFormat(&mt), win::S_OK);
        win::WAVEFORMATEX wfx;
        if (mt != nullptr && mt->cbFormat >= sizeof(wfx)) std::memcpy(&wfx, mt->pbFormat, sizeof(wfx));
        win::DeleteMediaType(mt);
        return wfx;
    }

    // The descriptions of the pin's capabilities with their formats.
    std::vector<std::pair<WideString, win::WAVEFORMATEX>> Capabilities() {
        std::vector<std::pair<WideString, win::WAVEFORMATEX>> caps;
        int count = 0, size = 0;
        EXPECT_EQ(config->GetNumberOfCapabilities(&count, &size), win::S_OK);
        std::vector<win::BYTE> scc(static_cast<std::size_t>(size));
        for (int i = 0; i < count; ++i) {
            win::AM_MEDIA_TYPE* mt = nullptr;
            if (config->GetStreamCaps(i, &mt, scc.data()) != win::S_OK) continue;
            win::WAVEFORMATEX wfx;
            std::memcpy(&wfx, mt->pbFormat, sizeof(wfx));
            caps.emplace_back(GetMediaTypeDescription(mt), wfx);
            win::DeleteMediaType(mt);
        }
        return caps;
    }

    TMWSysDevEnum microphones{win::CLSID_AudioInputDeviceCategory};
    TDSAudioInput microphone;
    ComPtr<win::IAMStreamConfig> config;
    ComPtr<win::IAMAudioInputMixer> mixer;
    Integer error = 0;
};

TEST_F(AudioFormatTest, ByDescriptionThenUseBestTakesMostBitsThenMostChannels) {
    const auto caps = Capabilities();
    ASSERT_GT(caps.size(), 2u);
    // The last 8-bit mono capability, to move away from the best.
    auto small = std::find_if(caps.rbegin(), caps.rend(), [](const auto& c) {
        return c.second.wBitsPerSample == 8 && c.second.nChannels == 1;
    });
    ASSERT_NE(small, caps.rend());
    ASSERT_TRUE(AudioInput_SetFormat(microphone.Filter.get(), microphone.OutputPin.get(), small->first, false,
                                     u"", mixer, error));
    EXPECT_EQ(Current().nSamplesPerSec, small->second.nSamplesPerSec);
    EXPECT_EQ(Current().wBitsPerSample, 8);
    EXPECT_EQ(Current().nChannels, 1);
    EXPECT_FALSE(mixer);

    ASSERT_TRUE(AudioInput_SetFormat(microphone.Filter.get(), microphone.OutputPin.get(), u"", true, u"",
                                     mixer, error));
    win::WORD bits = 0, channels = 0;
    for (const auto& c : caps)
        bits = std::max(bits, c.second.wBitsPerSample);
    for (const auto& c : caps)
        if (c.second.wBitsPerSample == bits) channels = std::max(channels, c.second.nChannels);
    EXPECT_EQ(Current().wBitsPerSample, bits);
    EXPECT_EQ(Current().nChannels, channels);
    EXPECT_EQ(error, 0);
}

TEST_F(AudioFormatTest, ErrorNumbers) {
    ComPtr<win::IPin> linePin = PinOf(microphone.Filter.get(), win::PINDIR_INPUT, 1);  // no stream config
    struct Case {
        const char* label;
        win::IPin* pin;
        WideString description;
        bool useBest;
        Integer error;
    };
    const Case cases[] = {
        {"best without a stream config", linePin.get(), u"", true, kErrorBadAudioFormat},
        {"best without a pin", nullptr, u"", true, kErrorBadAudioFormat},
        {"description not offered", microphone.OutputPin.get(), u"PCM, 1 Hz, 16 Bits, 2 Channels", false,
         kErrorBadAudioFormat2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        error = 0;
        EXPECT_FALSE(AudioInput_SetFormat(microphone.Filter.get(), c.pin, c.description, c.useBest, u"",
                                          mixer, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(AudioFormatTest, TheNamedInputLineIsEnabledAndItsMixerReturned) {
    ASSERT_TRUE(AudioInput_SetFormat(microphone.Filter.get(), microphone.OutputPin.get(), u"", true,
                                     u" Line In ", mixer, error));
    ASSERT_TRUE(mixer);
    win::BOOL enabled = win::FALSE;
    EXPECT_EQ(mixer->get_Enable(&enabled), win::S_OK);
    EXPECT_NE(enabled, win::FALSE);
    EXPECT_EQ(wrapper_test::Identity(mixer.get()),
              wrapper_test::Identity(PinOf(microphone.Filter.get(), win::PINDIR_INPUT, 2).get()));
    // Enabling one line is choosing the recording source: the microphone line is off now.
    ComPtr<win::IAMAudioInputMixer> micLine;
    ASSERT_EQ(PinOf(microphone.Filter.get(), win::PINDIR_INPUT, 1)
                  ->QueryInterface(win::IID_IAMAudioInputMixer, micLine.put_void()),
              win::S_OK);
    EXPECT_EQ(micLine->get_Enable(&enabled), win::S_OK);
    EXPECT_EQ(enabled, win::FALSE);
}

}  // namespace
}  // namespace pixhaul::capture_test
