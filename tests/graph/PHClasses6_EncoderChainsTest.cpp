// The encoder chains' own decisions, against small fakes: the frame rate
// forced on a compressor's output, the audio format chosen on a codec's
// output, the LAME settings sent, and the inputs out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "graph/PHClasses6_AVIEncoders.h"
#include "graph/PHClasses6_AudioEncoders.h"
#include "graph/PHThirdPartyAPI6.h"
#include "platform/dshow/DShow.h"
#include "tests/graph/PHClasses6_WrappersTestSupport.h"

namespace pixhaul {
namespace {

using win::AmMediaType;
using win::ComPtr;
using win::HRESULT;
using win::REFIID;
using win::ULONG;

// A filter with one output pin offering the types it was made with; with
// `streamConfig` the pin has IAMStreamConfig, whose SetFormat records the
// type and GetFormat gives the recorded one (else the first offered).
// Thread contract: the test's thread.
class FakeCodec final : public win::BaseFilter {
public:
    // Needs at least one type, because GetFormat falls back on the first of the list when nothing
    // has been set.
    FakeCodec(std::vector<AmMediaType> types, bool streamConfig)
        : BaseFilter(win::GUID::Parse("{0E1D5A3C-6B2F-4E71-9C8D-3A4B5C6D7E80}")),
          types_(std::move(types)),
          streamConfig_(streamConfig) {
        // The pin is number 0 and holds a reference to this filter. It reads the types through
        // that reference when it is asked, not while it is built.
        AddPin<Out>(*this);
    }

    // Empty until SetFormat is called, so a test can tell "nothing was set" from any type that
    // was.
    std::optional<AmMediaType> set;  // the last SetFormat

    class Out final : public win::BaseOutputPin, public win::IAMStreamConfig {
    public:
        explicit Out(FakeCodec& owner) : BaseOutputPin(owner, u"Out"), owner_(owner) {}
        WIN_FORWARD_IUNKNOWN(BaseOutputPin)

        HRESULT CheckMediaType(const win::AM_MEDIA_TYPE&) override { return win::S_OK; }
        // Past the last type the answer is VFW_S_NO_MORE_ITEMS. That is a success code, so a
        // caller that tests with SUCCEEDED alone would go on with a type it was not given.
        HRESULT GetMediaType(int position, AmMediaType& mt) override {
            if (position < 0) return win::E_INVALIDARG;
            if (static_cast<std::size_t>(position) >= owner_.types_.size()) return win::VFW_S_NO_MORE_ITEMS;
            mt = owner_.types_[static_cast<std::size_t>(position)];
            return win::S_OK;
        }
        // Accepts any type and answers S_OK, so a refusal seen in a test comes from the code under
        // test and not from this pin.
        HRESULT SetFormat(win::AM_MEDIA_TYPE* pmt) override {
            if (pmt == nullptr) return win::E_POINTER;
            owner_.set = AmMediaType(*pmt);
            return win::S_OK;
        }
        // Hands out a newly created block, which the caller has to free. After a SetFormat it
        // describes the recorded type, as a real codec would report its current format.
        HRESULT GetFormat(win::AM_MEDIA_TYPE** ppmt) override {
            *ppmt = win::CreateMediaType(owner_.set ? &*owner_.set : &owner_.types_.front());
            return win::S_OK;
        }
        HRESULT GetNumberOfCapabilities(int*, int*) override { return win::E_NOTIMPL; }
        HRESULT GetStreamCaps(int, win::AM_MEDIA_TYPE**, win::BYTE*) override { return win::E_NOTIMPL; }

    protected:
        HRESULT DecideBufferSize(win::IMemAllocator*, win::ALLOCATOR_PROPERTIES*) override { return win::E_FAIL; }
        // The class implements IAMStreamConfig in any case, but the query for it is answered just
        // when the flag is set. Otherwise it goes to the base pin, which lets one class stand for
        // codecs with and without the interface.
        void* FindInterface(REFIID riid) override {
            if (riid == win::IID_IAMStreamConfig && owner_.streamConfig_)
                return static_cast<win::IAMStreamConfig*>(this);
            return BaseOutputPin::FindInterface(riid);
        }

    private:
        FakeCodec& owner_;
    };

    ComPtr<win::IPin> OutPin() { return ComPtr<win::IPin>(Pin(0)); }

private:
    std::vector<AmMediaType> types_;
    bool streamConfig_;
};

// The frame duration is in units of 100 ns. -1 stands for a type without a readable
// VIDEOINFOHEADER and equals none of the expected durations.
win::REFERENCE_TIME FrameTimeOf(const AmMediaType& mt) {
    const auto* vih = mt.FormatAs<win::VIDEOINFOHEADER>();
    return vih != nullptr ? vih->AvgTimePerFrame : -1;
}

// The frame time is 10,000,000 divided by the rate: 25 gives 400000, 29.97 gives 333667 and 10
// gives 1000000. For 1e-30 the quotient would be about 1e37, far beyond a 64-bit integer, so that
// rate is refused like zero, negative, infinite and NaN rates.
TEST(EncoderChainsTest, ForcedFrameRateIsSetOnlyWhenItIsARealRateOnAVideoInfoFormat) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double rate;
        bool forced;
        win::REFERENCE_TIME frameTime;
    } cases[] = {
        {25.0, true, 400000},  {29.97, true, 333667}, {10.0, true, 1000000},
        {0.0, false, 0},       {-25.0, false, 0},     {std::nan(""), false, 0},
        {inf, false, 0},       {1e-30, false, 0},  // a frame time past any clock
    };
    for (const auto& c : cases) {
        auto codec = win::MakeCom<FakeCodec>(
            std::vector<AmMediaType>{win::MakeVideoInfoType(win::MEDIASUBTYPE_RGB24, 320, 240, 24, 333333)}, true);
        // Both start at -1, a size no format here has, so the checks show whether the call wrote
        // to them. They are filled in when the rate is forced and left alone when it is not.
        win::Integer width = -1, height = -1;
        EXPECT_EQ(ForceVideoFrameRate(codec->OutPin().get(), c.rate, width, height), c.forced) << c.rate;
        // A refusal must also leave the pin alone: the return value by itself would not show a
        // SetFormat that was sent anyway.
        EXPECT_EQ(codec->set.has_value(), c.forced) << c.rate;
        if (c.forced) {
            EXPECT_EQ(FrameTimeOf(*codec->set), c.frameTime) << c.rate;
            EXPECT_EQ(width, 320);
            EXPECT_EQ(height, 240);
        } else {
            EXPECT_EQ(width, -1) << c.rate;
        }
    }
}

// The rate is a good one in each case, so what stops the change is the format or the pin. False
// comes back with no type set and the size not written.
TEST(EncoderChainsTest, ForcedFrameRateLeavesOtherFormatsAndPinsWithoutStreamConfigAlone) {
    AmMediaType vih2 = win::MakeVideoInfoType(win::MEDIASUBTYPE_RGB24, 320, 240, 24, 333333);
    vih2.formattype = win::FORMAT_VideoInfo2;  // its bitmap header is elsewhere
    AmMediaType shortBlock = win::MakeVideoInfoType(win::MEDIASUBTYPE_RGB24, 320, 240, 24, 333333);
    // A VIDEOINFOHEADER takes 88 bytes, and 40 bytes end just where its AvgTimePerFrame begins.
    // The format type still says video info, so the length has to be checked as well before the
    // frame time is touched.
    shortBlock.cbFormat = 40;  // too short for the header
    const struct {
        const char* name;
        AmMediaType type;
        bool streamConfig;
    } cases[] = {
        {"video info 2", vih2, true},
        {"short block", shortBlock, true},
        {"no stream config", win::MakeVideoInfoType(win::MEDIASUBTYPE_RGB24, 320, 240, 24, 333333), false},
    };
    for (const auto& c : cases) {
        auto codec = win::MakeCom<FakeCodec>(std::vector<AmMediaType>{c.type}, c.streamConfig);
        win::Integer width = -1, height = -1;
        EXPECT_FALSE(ForceVideoFrameRate(codec->OutPin().get(), 25.0, width, height)) << c.name;
        EXPECT_FALSE(codec->set.has_value()) << c.name;
        EXPECT_EQ(width, -1) << c.name;
    }
    win::Integer width = -1, height = -1;
    // Without a pin the answer is the same False, and nothing is dereferenced.
    EXPECT_FALSE(ForceVideoFrameRate(nullptr, 25.0, width, height));
}

// A bit count of 0 describes a compressed format that names no sample size. Such a type is built
// as 16-bit PCM first and the field is overwritten afterwards, so its other fields are those of a
// 16-bit format.
AmMediaType Wave(win::WORD channels, win::DWORD rate, win::WORD bits) {
    AmMediaType mt = win::MakePcmAudioType(channels, rate, bits == 0 ? 16 : bits);
    if (auto* wave = mt.FormatAs<win::WAVEFORMATEX>()) wave->wBitsPerSample = bits;
    return mt;
}

// Copies a whole WAVEFORMATEX out of the format block without looking at cbFormat. The block must
// therefore hold that many bytes, which is so for the types that the tests read with this.
win::DWORD RateOf(const AmMediaType& mt) {
    win::WAVEFORMATEX wave{};
    std::memcpy(&wave, mt.pbFormat, sizeof wave);
    return wave.nSamplesPerSec;
}

win::WORD BitsOf(const AmMediaType& mt) {
    win::WAVEFORMATEX wave{};
    std::memcpy(&wave, mt.pbFormat, sizeof wave);
    return wave.wBitsPerSample;
}

// The search takes the first offered type whose rate, channels and bits fit, where a type with 0
// bits fits any wanted number. For 44100 Hz, 2 channels and 16 bits that is the fourth type, with
// 0 bits, although the fifth fits exactly. If nothing fits, the first type is set and a warning is
// reported.
TEST(EncoderChainsTest, AcmParamsPickTheFirstMatchingWaveFormatOrWarnWithTheFirst) {
    AmMediaType notWave = win::MakeVideoInfoType(win::MEDIASUBTYPE_RGB24, 32, 32, 24, 333333);
    AmMediaType shortWave = Wave(2, 44100, 16);
    // Twelve bytes cover the tag, channels, rate and byte rate but stop before the bits field. The
    // rate and channels would match three of the cases' first two values or come close, so the
    // type has to be passed over for its length.
    shortWave.cbFormat = 12;  // not even the PCM fields
    const std::vector<AmMediaType> offered = {notWave, shortWave, Wave(2, 22050, 8), Wave(2, 44100, 0),
                                              Wave(2, 44100, 16), Wave(1, 44100, 16)};
    const struct {
        const char* name;
        win::Integer rate, channels, bits;
        bool warned;
        win::DWORD setRate;
        win::WORD setBits;
    } cases[] = {
        {"bits given", 44100, 2, 16, false, 44100, 0},  // a format without bits matches too, and comes first
        {"bits 0 match only bits 0", 44100, 2, 0, false, 44100, 0},
        {"8-bit", 22050, 2, 8, false, 22050, 8},
        {"rate not offered", 48000, 2, 16, true, 0, 0},  // the first type, whatever it is
    };
    for (const auto& c : cases) {
        auto codec = win::MakeCom<FakeCodec>(offered, true);
        wrapper_test::Reports reports;
        TDSACMEncoder acm;
        reports.Listen(acm);
        // The fake goes straight into the wrapper's Filter, so no installed codec is looked up and
        // ApplyParams talks to the recording pin.
        acm.Codec->Filter = codec;
        acm.SampleRate = c.rate;
        acm.Channels = c.channels;
        acm.BitsPerSample = c.bits;
        // The argument is null in this test, so the type that is set comes from the codec's own
        // offers.
        acm.ApplyParams(nullptr);
        ASSERT_TRUE(codec->set.has_value()) << c.name;
        EXPECT_EQ(!reports.errors.empty(), c.warned) << c.name;
        if (c.warned) {
            EXPECT_EQ(reports.errors.front(), u"Unable to apply ACM encoder parameters.");
            // The first offered type is video, and finding it recorded proves that the fallback
            // takes position 0 without checking that it is a wave format.
            EXPECT_EQ(codec->set->formattype, win::FORMAT_VideoInfo) << c.name;
        } else {
            EXPECT_EQ(RateOf(*codec->set), c.setRate) << c.name;
            EXPECT_EQ(BitsOf(*codec->set), c.setBits) << c.name;
        }
    }
    // A codec output without IAMStreamConfig: the text, and nothing called.
    auto bare = win::MakeCom<FakeCodec>(offered, false);
    // A new listener, so the list compared at the end holds the one message of this call and none
    // from the loop above.
    wrapper_test::Reports reports;
    TDSACMEncoder acm;
    reports.Listen(acm);
    acm.Codec->Filter = bare;
    acm.SampleRate = 44100;
    acm.Channels = 2;
    acm.ApplyParams(nullptr);
    EXPECT_EQ(reports.errors, std::vector<win::WideString>{u"Unable to apply ACM encoder parameters."});
}

// The LAME settings interface, recording each call.
// Thread contract: the test's thread.
class FakeLame final : public win::BaseFilter, public IAudioEncoderProperties {
public:
    // Carries the class id of the real LAME filter, while the settings go to the recording methods
    // below.
    FakeLame() : BaseFilter(CLSID_LAMEDShowFilter) {}
    WIN_FORWARD_IUNKNOWN(BaseFilter)

    std::vector<std::pair<std::string, win::DWORD>> calls;

// Makes one getter and one setter for a property. The setter stores the property's name as text
// with the value, in the order of the calls. The getter fails, so code that had to read a setting
// back before writing it would not get a value.
#define FAKE_LAME_PROPERTY(Name)                                       \
    HRESULT get_##Name(win::DWORD*) override { return win::E_NOTIMPL; } \
    HRESULT set_##Name(win::DWORD v) override {                         \
        calls.emplace_back(#Name, v);                                   \
        return win::S_OK;                                               \
    }
    FAKE_LAME_PROPERTY(Bitrate)
    FAKE_LAME_PROPERTY(Variable)
    FAKE_LAME_PROPERTY(VariableMin)
    FAKE_LAME_PROPERTY(VariableMax)
    FAKE_LAME_PROPERTY(Quality)
    FAKE_LAME_PROPERTY(VariableQ)
    FAKE_LAME_PROPERTY(SampleRate)
    FAKE_LAME_PROPERTY(ChannelMode)
    FAKE_LAME_PROPERTY(CRCFlag)
    FAKE_LAME_PROPERTY(CopyrightFlag)
    FAKE_LAME_PROPERTY(OriginalFlag)
    FAKE_LAME_PROPERTY(ForceMS)
    FAKE_LAME_PROPERTY(EnforceVBRmin)
    FAKE_LAME_PROPERTY(VoiceMode)
    FAKE_LAME_PROPERTY(KeepAllFreq)
    FAKE_LAME_PROPERTY(StrictISO)
    FAKE_LAME_PROPERTY(NoShortBlock)
    FAKE_LAME_PROPERTY(XingTag)
    FAKE_LAME_PROPERTY(ModeFixed)
#undef FAKE_LAME_PROPERTY
    HRESULT get_SourceSampleRate(win::DWORD*) override { return win::E_NOTIMPL; }
    HRESULT get_SourceChannels(win::DWORD*) override { return win::E_NOTIMPL; }

    // Tells whether a setter was called at all, whatever the value was.
    bool Sent(const std::string& name) const {
        for (const auto& call : calls)
            if (call.first == name) return true;
        return false;
    }
    // Gives the value of the first call with that name. A property that was not sent reads as
    // 0xFFFFFFFF, so an expected 0 means "sent as 0" and is not met by a missing call.
    win::DWORD Value(const std::string& name) const {
        for (const auto& call : calls)
            if (call.first == name) return call.second;
        return 0xFFFFFFFF;
    }

protected:
    // Without this query the chain could not find the settings interface, since the base filter
    // does not know it.
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IAudioEncoderProperties) return static_cast<IAudioEncoderProperties*>(this);
        return BaseFilter::FindInterface(riid);
    }
};

// Runs the same settings in both modes. Both bitrate groups are filled in each time, so the test
// shows that the mode decides what is sent: constant mode sends Bitrate and none of the three
// variable values, and variable mode the reverse.
TEST(EncoderChainsTest, LameSettingsSendTheBitrateOfTheModeAndEveryFlag) {
    for (const bool vbr : {false, true}) {
        auto lame = win::MakeCom<FakeLame>();
        TDSLameEncoder chain;
        chain.Lame->Filter = lame;
        chain.VBRMode = vbr;
        chain.CBRBitrate = 192;
        chain.VBRMinBitrate = 96;
        chain.VBRMaxBitrate = 256;
        chain.VBRQuality = 3;
        chain.ChannelsMode = TMWLameChannelsMode::CH_Mono;
        chain.CRCProtected = true;
        chain.StrictISOCompliance = true;
        // Quality 7 and the sample rate below are set to values that would be noticed, yet the
        // checks at the end expect no call for either of them.
        chain.EncodingQuality = 7;
        chain.SampleRate = 22050;
        chain.ApplySettings();
        EXPECT_EQ(lame->Value("Variable"), vbr ? 1u : 0u);
        EXPECT_EQ(lame->Sent("Bitrate"), !vbr);
        EXPECT_EQ(lame->Sent("VariableMin"), vbr);
        EXPECT_EQ(lame->Sent("VariableMax"), vbr);
        EXPECT_EQ(lame->Sent("VariableQ"), vbr);
        if (vbr) {
            EXPECT_EQ(lame->Value("VariableMin"), 96u);
            EXPECT_EQ(lame->Value("VariableMax"), 256u);
            EXPECT_EQ(lame->Value("VariableQ"), 3u);
        } else {
            EXPECT_EQ(lame->Value("Bitrate"), 192u);
        }
        // Mono is sent as 3, the number the LAME interface uses for that channel mode.
        EXPECT_EQ(lame->Value("ChannelMode"), 3u);
        EXPECT_EQ(lame->Value("CRCFlag"), 1u);
        EXPECT_EQ(lame->Value("StrictISO"), 1u);
        EXPECT_EQ(lame->Value("CopyrightFlag"), 0u);
        // These flags are not set by the test, but each must still arrive as 0. The filter could
        // otherwise keep a value from an earlier use. A flag that is skipped would read as
        // 0xFFFFFFFF here.
        for (const char* flag : {"OriginalFlag", "ForceMS", "EnforceVBRmin", "VoiceMode", "KeepAllFreq",
                                 "NoShortBlock", "XingTag", "ModeFixed"})
            EXPECT_EQ(lame->Value(flag), 0u) << flag;
        // Held, not sent.
        EXPECT_FALSE(lame->Sent("Quality"));
        EXPECT_FALSE(lame->Sent("SampleRate"));
    }
}

// The eight streams have the indexes 0 to 7, and -1 and 8 are the nearest values outside. Both are
// tried with and without compression, since the setting could lead to different code. The pin is
// null, yet the answer is E_INVALIDARG, which names the bad index.
TEST(EncoderChainsTest, AudioInputsOutsideTheEightStreamsAreRefused) {
    TDSAVIEncoder chain;
    auto graph = wrapper_test::NewGraph();
    for (const bool compressed : {false, true}) {
        chain.Audio_Use_Compression = compressed;
        EXPECT_EQ(chain.ConnectAudioInX(graph.get(), -1, nullptr), win::E_INVALIDARG);
        EXPECT_EQ(chain.ConnectAudioInX(graph.get(), 8, nullptr), win::E_INVALIDARG);
    }
}

}  // namespace
}  // namespace pixhaul
