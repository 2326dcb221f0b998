// The virtual microphone's capture filter: its formats (IAMStreamConfig), its
// buffers (IAMBufferNegotiation), the tone it records and how its mixer
// lines change it.
#include "platform/devices/VirtualMicrophone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/devices/Devices.h"
#include "platform/dshow/Clock.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/Interfaces_Audio.h"
#include "tests/platform/dshow/stock/PushTestSupport.h"

namespace win::devices {
namespace {

using push_test::CollectingSink;
using push_test::PinOf;

// The clock starts at 700 s and not at zero, so a buffer stamped with clock time and not stream
// time shows up at once: buffer 0 has to start at 0.
constexpr REFERENCE_TIME kRunAt = 700 * UNITS;
constexpr double kTone = AudioCaptureFilter::kToneAmplitude;

// Aggregates list rate, bits, channels, while MakePcmAudioType takes channels, rate, bits. Mind
// the order when passing one to the other.
struct Format {
    DWORD rate;
    WORD bits;
    WORD channels;
};

// Copies the header out, so the result outlives the media type. The format block must hold at
// least a whole WAVEFORMATEX, because cbFormat is not looked at here.
WAVEFORMATEX WaveOf(const AM_MEDIA_TYPE& mt) {
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
    return wfx;
}

// Each recording line is an input pin whose own mixer interface controls that line alone; the
// filter's interface is the master. Null when there is no pin of that name.
ComPtr<IAMAudioInputMixer> LineMixer(IBaseFilter* filter, const char16_t* line) {
    ComPtr<IPin> pin = PinOf(filter, line);
    return pin ? pin.As<IAMAudioInputMixer>() : nullptr;
}

ComPtr<IAMStreamConfig> ConfigOf(IBaseFilter* filter) {
    ComPtr<IPin> pin = PinOf(filter, u"Capture");
    return pin ? pin.As<IAMStreamConfig>() : nullptr;
}

// What a recording holds, per channel, as fractions of full scale.
struct Recorded {
    Format format{};
    // Indexed by channel, then by frame. Record pushes one value per channel for each frame, so
    // all channels have the same length.
    std::vector<std::vector<double>> channels;
    std::vector<CollectingSink::Sample> samples;
    // The length of one buffer in 100 ns units, and also the step by which Record moves the clock.
    REFERENCE_TIME interval = 0;

    // Takes the length from channel 0, which stands for all of them. Without channels the answer
    // is 0, which Frequency must not divide by.
    double Seconds() const {
        return channels.empty() ? 0.0 : static_cast<double>(channels[0].size()) / format.rate;
    }
    // Looks at frames from `from` up to but not including `to`; `to` is cut to the recording's
    // length. An empty range has a peak of 0, the same as silence.
    double Peak(std::size_t channel, std::size_t from = 0, std::size_t to = SIZE_MAX) const {
        double peak = 0;
        const auto& c = channels[channel];
        const std::size_t end = std::min(to, c.size());
        for (std::size_t i = from; i < end; ++i)
            peak = std::max(peak, std::fabs(c[i]));
        return peak;
    }
    // Upward zero crossings a second: the tone's frequency.
    double Frequency(std::size_t channel) const {
        // Each period crosses zero upward once, so 220 crossings in 0.5 s make 440 Hz. A sample of
        // exactly 0 counts as positive, so a crossing that lands on 0 is counted once. Silence
        // makes 0.
        const auto& c = channels[channel];
        int crossings = 0;
        for (std::size_t i = 1; i < c.size(); ++i)
            if (c[i - 1] < 0 && c[i] >= 0) ++crossings;
        return crossings / Seconds();
    }
};

// microphone -> collecting sink, on a manual clock.
// Thread contract: one test thread.
struct MicGraph {
    // Without `accepts` the sink takes any audio type, so the microphone's own format decides the
    // connection. A predicate lets a test play a peer that refuses some formats.
    explicit MicGraph(std::function<bool(const AM_MEDIA_TYPE&)> accepts = {}) {
        InstallAudioDeviceFilters();
        ComPtr<IBaseFilter> filter;
        CreateDeviceFilter(MakeDevice(DeviceKind::Microphone, u"Test Microphone", u""), filter);
        mic = filter;
        sink = MakeCom<CollectingSink>(true, [accepts](const AM_MEDIA_TYPE& mt) {
            return mt.majortype == MEDIATYPE_Audio && (!accepts || accepts(mt));
        });
        graph = push_test::NewGraph();
        clock = MakeCom<ManualClock>(kRunAt);
        // With the manual clock as the graph's clock, time moves only when Record advances it, so
        // the number of buffers does not depend on how fast the test runs.
        graph.As<IMediaFilter>()->SetSyncSource(clock.get());
        graph->AddFilter(mic.get(), u"Microphone");
        graph->AddFilter(sink.get(), u"Sink");
        control = graph.As<IMediaControl>();
        config = ConfigOf(mic.get());
    }
    // A failed ASSERT can leave a test while the graph still runs, so streaming is stopped here
    // before the members release the filters and the clock.
    ~MicGraph() {
        if (control) control->Stop();
    }
    // No media type is passed, so the two pins settle it themselves. A format set on the capture
    // pin beforehand is thus the one that gets connected.
    HRESULT Connect() {
        return graph->ConnectDirect(PinOf(mic.get(), u"Capture").get(), SinkPin().get(), nullptr);
    }
    ComPtr<IPin> SinkPin() { return PinOf(sink.get(), u"In"); }

    // Runs for `buffers` buffers, calling `before(n)` before buffer n (n > 0) is due.
    Recorded Record(int buffers, const std::function<void(int)>& before = {}) {
        Recorded r;
        AmMediaType mt;
        // The format is read from the sink's side of the connection, so the bytes are decoded by
        // what was agreed and not by what the test asked for. Connect must have succeeded before.
        SinkPin()->ConnectionMediaType(&mt);
        const WAVEFORMATEX wfx = WaveOf(mt);
        r.format = Format{wfx.nSamplesPerSec, wfx.wBitsPerSample, wfx.nChannels};
        EXPECT_EQ(control->Run(), S_OK);
        // Buffer 0 is due as soon as the graph runs, so it arrives without the clock moving. Its
        // size then tells how far each later step has to go.
        EXPECT_TRUE(sink->WaitForSamples(1));
        const auto first = static_cast<LONG>(sink->Samples()[0].bytes.size());
        const LONG frames = first / wfx.nBlockAlign;
        // Frames to 100 ns units, rounded to the nearest: 1102 frames at 22050 Hz are 499773.24
        // units, so 499773. The widening cast comes first because frames times UNITS does not fit
        // 32 bits.
        r.interval =
            (static_cast<REFERENCE_TIME>(frames) * UNITS + wfx.nSamplesPerSec / 2) / wfx.nSamplesPerSec;
        for (int n = 1; n < buffers; ++n) {
            // Buffer n - 1 has arrived and buffer n is not yet due, so whatever the callback
            // changes can first be heard in buffer n. Advancing before the call would make that a
            // race.
            if (before) before(n);
            clock->Advance(r.interval);
            // Waiting for n + 1 samples in total keeps clock and source in step; otherwise the
            // clock could run ahead of the buffers.
            EXPECT_TRUE(sink->WaitForSamples(static_cast<std::size_t>(n) + 1));
        }
        // Streaming ends before the samples are copied, so none can be added while they are
        // decoded.
        control->Stop();
        r.samples = sink->Samples();
        r.channels.assign(wfx.nChannels, {});
        for (const auto& s : r.samples) {
            const std::size_t bytesPerSample = wfx.wBitsPerSample / 8;
            // Steps over whole frames; bytes left at the end that do not fill a frame would be
            // dropped.
            for (std::size_t at = 0; at + wfx.nBlockAlign <= s.bytes.size(); at += wfx.nBlockAlign) {
                for (WORD c = 0; c < wfx.nChannels; ++c) {
                    const BYTE* p = s.bytes.data() + at + c * bytesPerSample;
                    double v = 0;
                    if (wfx.wBitsPerSample == 8) {
                        // 8-bit PCM is unsigned with its middle at 128: 128 becomes 0, 0 becomes
                        // -1 and 255 becomes 127/128.
                        v = (p[0] - 128) / 128.0;
                    } else {
                        // 16-bit PCM is signed, so -32768 becomes -1. Any depth other than 8 is
                        // read this way, which suits the 8 and 16 bits the pin accepts.
                        int16_t i16 = 0;
                        std::memcpy(&i16, p, 2);
                        v = i16 / 32768.0;
                    }
                    r.channels[c].push_back(v);
                }
            }
        }
        return r;
    }

    ComPtr<IBaseFilter> mic;
    ComPtr<CollectingSink> sink;
    ComPtr<IGraphBuilder> graph;
    ComPtr<ManualClock> clock;
    ComPtr<IMediaControl> control;
    ComPtr<IAMStreamConfig> config;
};

// Reaches the filter as an application does, through the device enumerator and the first moniker
// of the audio input category, where MicGraph creates it directly.
TEST(VirtualMicrophone, HasACapturePinAndOneInputPinPerLine) {
    InstallAudioDeviceFilters();
    ComPtr<ICreateDevEnum> devEnum;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               devEnum.put_void()),
              S_OK);
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(devEnum->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, monikers.put(), 0), S_OK);
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(monikers->Next(1, moniker.put(), nullptr), S_OK);
    ComPtr<IBaseFilter> mic;
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, mic.put_void()), S_OK);

    // Comparing the whole list fixes the order as well as the names: the capture pin first, then
    // the lines.
    EXPECT_EQ(push_test::PinNames(mic.get()),
              (std::vector<std::u16string>{u"Capture", u"Microphone", u"Line In", u"CD Audio"}));
    EXPECT_TRUE(mic.As<IAMAudioInputMixer>());
    ComPtr<IPin> capture = PinOf(mic.get(), u"Capture");
    ASSERT_TRUE(capture);
    EXPECT_TRUE(capture.As<IAMStreamConfig>());
    EXPECT_TRUE(capture.As<IAMBufferNegotiation>());
    GUID category = GUID_NULL;
    DWORD returned = 0;
    ASSERT_EQ(capture.As<IKsPropertySet>()->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0,
                                                &category, sizeof category, &returned),
              S_OK);
    EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
    for (const char16_t* line : {u"Microphone", u"Line In", u"CD Audio"}) {
        ComPtr<IPin> pin = PinOf(mic.get(), line);
        ASSERT_TRUE(pin);
        // Starts as the wrong answer, so a QueryDirection that writes nothing fails the check
        // below.
        PIN_DIRECTION dir = PINDIR_OUTPUT;
        pin->QueryDirection(&dir);
        EXPECT_EQ(dir, PINDIR_INPUT);
        EXPECT_TRUE(pin.As<IAMAudioInputMixer>());
    }
}

TEST(VirtualMicrophone, ListsTheCommonPcmFormatsWithinItsRange) {
    MicGraph g;
    ASSERT_TRUE(g.config);
    int count = 0;
    int size = 0;
    ASSERT_EQ(g.config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(size, static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS)));
    ASSERT_GT(count, 0);
    std::vector<std::tuple<DWORD, WORD, WORD>> listed;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        AM_MEDIA_TYPE* mt = nullptr;
        AUDIO_STREAM_CONFIG_CAPS caps;
        ASSERT_EQ(g.config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
        ASSERT_NE(mt, nullptr);
        EXPECT_EQ(mt->majortype, MEDIATYPE_Audio);
        EXPECT_EQ(mt->subtype, MEDIASUBTYPE_PCM);
        EXPECT_EQ(mt->formattype, FORMAT_WaveFormatEx);
        const WAVEFORMATEX wfx = WaveOf(*mt);
        EXPECT_EQ(wfx.nBlockAlign, wfx.nChannels * wfx.wBitsPerSample / 8);
        EXPECT_EQ(wfx.nAvgBytesPerSec, wfx.nSamplesPerSec * wfx.nBlockAlign);
        EXPECT_EQ(caps.guid, MEDIATYPE_Audio);
        // The caps describe the range of the whole pin and not the one format at index i, so they
        // are the same for every entry.
        EXPECT_EQ(caps.MinimumSampleFrequency, 8000u);
        EXPECT_EQ(caps.MaximumSampleFrequency, 48000u);
        EXPECT_EQ(caps.MinimumBitsPerSample, 8u);
        EXPECT_EQ(caps.MaximumBitsPerSample, 16u);
        EXPECT_EQ(caps.MinimumChannels, 1u);
        EXPECT_EQ(caps.MaximumChannels, 2u);
        EXPECT_GE(wfx.nSamplesPerSec, caps.MinimumSampleFrequency);
        EXPECT_LE(wfx.nSamplesPerSec, caps.MaximumSampleFrequency);
        listed.emplace_back(wfx.nSamplesPerSec, wfx.wBitsPerSample, wfx.nChannels);
        // Every listed format can be set.
        EXPECT_EQ(g.config->SetFormat(mt), S_OK);
        DeleteMediaType(mt);
    }
    // The first entry is the preferred format, and the same one that GetFormat reports as long as
    // nothing else has been set.
    EXPECT_EQ(listed.front(), std::make_tuple(DWORD{44100}, WORD{16}, WORD{2}));
    // All 28 combinations of rate, depth and channels must be there. The list may hold more, as
    // the count itself is not fixed.
    for (DWORD rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u})
        for (WORD bits : {8, 16})
            for (WORD channels : {1, 2})
                EXPECT_NE(std::find(listed.begin(), listed.end(), std::make_tuple(rate, bits, channels)),
                          listed.end())
                    << rate << " Hz " << bits << " bits " << channels << " channels";

    AM_MEDIA_TYPE* mt = nullptr;
    AUDIO_STREAM_CONFIG_CAPS caps;
    // One past the last index ends the list with S_FALSE and no media type, so a caller can loop
    // until then; a negative index is an error.
    EXPECT_EQ(g.config->GetStreamCaps(count, &mt, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
    EXPECT_EQ(mt, nullptr);
    EXPECT_EQ(g.config->GetStreamCaps(-1, &mt, reinterpret_cast<BYTE*>(&caps)), E_INVALIDARG);
    EXPECT_EQ(g.config->GetStreamCaps(0, nullptr, reinterpret_cast<BYTE*>(&caps)), E_POINTER);
    EXPECT_EQ(g.config->GetNumberOfCapabilities(nullptr, &size), E_POINTER);
}

TEST(VirtualMicrophone, SetFormatTakesPcmWithinTheRangeOnly) {
    struct Case {
        const char* name;
        AmMediaType type;
        HRESULT expected;
    };
    AmMediaType badBlock = MakePcmAudioType(2, 22050, 16);
    // Two channels of 16 bits need 4 bytes a frame, so 2 contradicts the rest of the block.
    reinterpret_cast<WAVEFORMATEX*>(badBlock.pbFormat)->nBlockAlign = 2;
    AmMediaType badRate = MakePcmAudioType(2, 22050, 16);
    // The consistent value would be 22050 * 4 = 88200 bytes a second.
    reinterpret_cast<WAVEFORMATEX*>(badRate.pbFormat)->nAvgBytesPerSec = 1;
    AmMediaType floatType = MakePcmAudioType(2, 22050, 16);
    // The format block still describes 16-bit PCM, so the subtype alone has to cause the refusal.
    floatType.subtype = MEDIASUBTYPE_IEEE_FLOAT;
    AmMediaType noBlock = MakePcmAudioType(2, 22050, 16);
    // Ten bytes end in the middle of nAvgBytesPerSec, so the block cannot be read as a
    // WAVEFORMATEX.
    noBlock.cbFormat = 10;
    const Case cases[] = {
        {"a listed format", MakePcmAudioType(1, 22050, 8), S_OK},
        {"a rate in range that is not listed", MakePcmAudioType(2, 12345, 16), S_OK},
        {"the lowest rate", MakePcmAudioType(1, 8000, 16), S_OK},
        {"the highest rate", MakePcmAudioType(2, 48000, 8), S_OK},
        {"below the range", MakePcmAudioType(2, 7999, 16), VFW_E_INVALIDMEDIATYPE},
        {"above the range", MakePcmAudioType(2, 96000, 16), VFW_E_INVALIDMEDIATYPE},
        {"24 bits", MakePcmAudioType(2, 44100, 24), VFW_E_INVALIDMEDIATYPE},
        {"three channels", MakePcmAudioType(3, 44100, 16), VFW_E_INVALIDMEDIATYPE},
        {"a block align that does not fit", badBlock, VFW_E_INVALIDMEDIATYPE},
        {"a byte rate that does not fit", badRate, VFW_E_INVALIDMEDIATYPE},
        {"float", floatType, VFW_E_INVALIDMEDIATYPE},
        {"a format block too short", noBlock, VFW_E_INVALIDMEDIATYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new graph for each case, so that a format set by an earlier case cannot pass for the
        // default that a refusal must leave in place.
        MicGraph g;
        AmMediaType type = c.type;
        EXPECT_EQ(g.config->SetFormat(&type), c.expected);
        AM_MEDIA_TYPE* got = nullptr;
        ASSERT_EQ(g.config->GetFormat(&got), S_OK);
        // A format set is the one the pin gives from now on; a refused one changes nothing.
        const WAVEFORMATEX wfx = WaveOf(*got);
        if (c.expected == S_OK) {
            EXPECT_TRUE(IsEqualMediaType(*got, c.type));
            ComPtr<IEnumMediaTypes> types;
            PinOf(g.mic.get(), u"Capture")->EnumMediaTypes(types.put());
            AM_MEDIA_TYPE* offered[2] = {};
            ULONG fetched = 0;
            // Asks for two types and expects one: once a format is set, the pin offers that format
            // alone instead of its list.
            types->Next(2, offered, &fetched);
            ASSERT_EQ(fetched, 1u);
            EXPECT_TRUE(IsEqualMediaType(*offered[0], c.type));
            DeleteMediaType(offered[0]);
            ASSERT_EQ(g.Connect(), S_OK);
            AmMediaType connected;
            g.SinkPin()->ConnectionMediaType(&connected);
            EXPECT_TRUE(IsEqualMediaType(connected, c.type));
        } else {
            // The starting format, 44100 Hz, 16 bits, stereo, is still in force after the refusal.
            EXPECT_EQ(wfx.nSamplesPerSec, 44100u);
            EXPECT_EQ(wfx.wBitsPerSample, 16);
            EXPECT_EQ(wfx.nChannels, 2);
        }
        DeleteMediaType(got);
    }
    MicGraph g;
    EXPECT_EQ(g.config->SetFormat(nullptr), E_POINTER);
    EXPECT_EQ(g.config->GetFormat(nullptr), E_POINTER);
}

TEST(VirtualMicrophone, SetFormatWhileConnectedReconnectsOrRefuses) {
    // The sink takes 16-bit audio only.
    MicGraph g([](const AM_MEDIA_TYPE& mt) { return WaveOf(mt).wBitsPerSample == 16; });
    ASSERT_EQ(g.Connect(), S_OK);

    AmMediaType mono = MakePcmAudioType(1, 16000, 16);
    // The pin is already connected, so success means the connection itself has changed; the sink
    // must report the new type without another Connect.
    ASSERT_EQ(g.config->SetFormat(&mono), S_OK);
    AmMediaType connected;
    ASSERT_EQ(g.SinkPin()->ConnectionMediaType(&connected), S_OK);
    EXPECT_TRUE(IsEqualMediaType(connected, mono));

    // A format the peer refuses leaves the connection as it was.
    AmMediaType eightBit = MakePcmAudioType(1, 16000, 8);
    // The microphone itself can do 8 bits at 16000 Hz, so this refusal comes from the sink's
    // predicate.
    EXPECT_EQ(g.config->SetFormat(&eightBit), VFW_E_INVALIDMEDIATYPE);
    AmMediaType still;
    ASSERT_EQ(g.SinkPin()->ConnectionMediaType(&still), S_OK);
    EXPECT_TRUE(IsEqualMediaType(still, mono));

    // Not while the graph runs.
    ASSERT_EQ(g.control->Run(), S_OK);
    AmMediaType stereo = MakePcmAudioType(2, 16000, 16);
    // The same format is accepted below once the graph has stopped, so the running state is the
    // only reason to refuse it here.
    EXPECT_EQ(g.config->SetFormat(&stereo), VFW_E_NOT_STOPPED);
    g.control->Stop();

    // The new format is what records.
    ASSERT_EQ(g.config->SetFormat(&stereo), S_OK);
    Recorded r = g.Record(3);
    EXPECT_EQ(r.format.channels, 2);
    EXPECT_EQ(r.format.rate, 16000u);
}

TEST(VirtualMicrophone, RecordsTheToneInTheChosenFormat) {
    // 11025 Hz is the awkward one: 50 ms would be 551.25 frames, so a buffer holds 551 and lasts a
    // little less than 50 ms.
    const Format formats[] = {
        {8000, 8, 1}, {11025, 16, 2}, {22050, 16, 1}, {32000, 8, 2}, {44100, 16, 2}, {48000, 16, 1},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(std::to_string(f.rate) + " Hz " + std::to_string(f.bits) + " bits " +
                     std::to_string(f.channels) + " channels");
        MicGraph g;
        AmMediaType type = MakePcmAudioType(f.channels, f.rate, f.bits);
        ASSERT_EQ(g.config->SetFormat(&type), S_OK);
        ASSERT_EQ(g.Connect(), S_OK);
        Recorded r = g.Record(20);  // a second, at 50 ms a buffer
        ASSERT_EQ(r.channels.size(), f.channels);
        // Twenty buffers of 551 frames are 11020 of 11025 frames, or 0.9995 s, which the tolerance
        // has to allow.
        EXPECT_NEAR(r.Seconds(), 1.0, 0.002);
        // One quantisation step, so that 8-bit audio gets a margin of 2/127, about 0.016, and
        // 16-bit audio a far tighter one.
        const double lsb = f.bits == 8 ? 1.0 / 127 : 1.0 / 32767;
        for (std::size_t c = 0; c < f.channels; ++c) {
            // Over about a second a crossing lost at either end moves the result by roughly 1 Hz.
            EXPECT_NEAR(r.Frequency(c), 440.0, 2.0) << "channel " << c;
            EXPECT_NEAR(r.Peak(c), kTone, 2 * lsb) << "channel " << c;
        }
        // Buffers of 50 ms, one after the other in stream time.
        for (std::size_t i = 0; i < r.samples.size(); ++i) {
            EXPECT_EQ(r.samples[i].timeResult, S_OK);
            // Starts are exact multiples of the rounded interval. At 11025 Hz buffer 19 starts at
            // 19 * 499773 = 9495687, and not at the 9495692 that counting frames from the
            // beginning would make.
            EXPECT_EQ(r.samples[i].start, static_cast<REFERENCE_TIME>(i) * r.interval);
        }
        EXPECT_NEAR(static_cast<double>(r.interval), 50.0 * MILLISECONDS, 0.001 * MILLISECONDS * 50);
    }
}

TEST(VirtualMicrophone, TheMixerLinesShapeWhatIsRecorded) {
    using Setup = std::function<void(IBaseFilter*)>;
    struct Case {
        const char* name;
        Setup setup;
        double frequency;  // 0 for silence
        double left;
        double right;
    };
    // The mixer is looked up when the setup runs, not when the table is built, because each case
    // has a microphone of its own.
    auto line = [](const char16_t* name, std::function<void(IAMAudioInputMixer*)> f) -> Setup {
        return [name, f](IBaseFilter* mic) { f(LineMixer(mic, name).get()); };
    };
    // Asks the filter itself for the mixer interface, which is the master, and not one of its
    // pins.
    auto master = [](std::function<void(IAMAudioInputMixer*)> f) -> Setup {
        return [f](IBaseFilter* mic) { f(ComPtr<IBaseFilter>(mic).As<IAMAudioInputMixer>().get()); };
    };
    // Line and master levels multiply, so 0.5 and 0.5 leave a quarter. Panning lowers the far
    // channel and keeps the near one: -0.5 leaves the left full and halves the right, 1.0 silences
    // the left. The tones of 440, 660 and 880 Hz tell which line is recorded.
    const Case cases[] = {
        {"the microphone, as it starts", {}, 440, kTone, kTone},
        {"the microphone at half level", line(u"Microphone", [](auto* m) { m->put_MixLevel(0.5); }), 440,
         kTone / 2, kTone / 2},
        {"half the line at half the master",
         [&](IBaseFilter* mic) {
             LineMixer(mic, u"Microphone")->put_MixLevel(0.5);
             ComPtr<IBaseFilter>(mic).As<IAMAudioInputMixer>()->put_MixLevel(0.5);
         },
         440, kTone / 4, kTone / 4},
        {"automatic gain", line(u"Microphone", [](auto* m) { m->put_MixLevel(AMF_AUTOMATICGAIN); }), 440,
         kTone, kTone},
        {"line in chosen", line(u"Line In", [](auto* m) { m->put_Enable(TRUE); }), 660, kTone, kTone},
        {"CD audio chosen", line(u"CD Audio", [](auto* m) { m->put_Enable(TRUE); }), 880, kTone, kTone},
        {"the microphone disabled", line(u"Microphone", [](auto* m) { m->put_Enable(FALSE); }), 0, 0, 0},
        {"the master disabled", master([](auto* m) { m->put_Enable(FALSE); }), 0, 0, 0},
        {"the microphone at level 0", line(u"Microphone", [](auto* m) { m->put_MixLevel(0.0); }), 0, 0, 0},
        {"the microphone panned right", line(u"Microphone", [](auto* m) { m->put_Pan(1.0); }), 440, 0, kTone},
        {"the master half left", master([](auto* m) { m->put_Pan(-0.5); }), 440, kTone, kTone / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicGraph g;
        AmMediaType type = MakePcmAudioType(2, 16000, 16);
        ASSERT_EQ(g.config->SetFormat(&type), S_OK);
        ASSERT_EQ(g.Connect(), S_OK);
        // Applied before the graph runs, so even the first buffer has the settings and the peak
        // over the whole recording can be compared.
        if (c.setup) c.setup(g.mic.get());
        Recorded r = g.Record(10);
        EXPECT_NEAR(r.Peak(0), c.left, 2.0 / 32767);
        EXPECT_NEAR(r.Peak(1), c.right, 2.0 / 32767);
        if (c.frequency > 0) {
            // The microphone panned right leaves nothing on the left, so its frequency has to be
            // measured on channel 1.
            const std::size_t loud = c.left > 0 ? 0 : 1;
            // Ten buffers last 0.5 s, so one crossing more or less already changes the result by 2
            // Hz.
            EXPECT_NEAR(r.Frequency(loud), c.frequency, 3.0);
        }
    }
}

// The lines exclude one another: the microphone is enabled at the start, and enabling Line In has
// to turn it off without a call on its own mixer.
TEST(VirtualMicrophone, ChoosingALineDisablesTheOthers) {
    MicGraph g;
    ASSERT_EQ(LineMixer(g.mic.get(), u"Line In")->put_Enable(TRUE), S_OK);
    struct Line {
        const char16_t* name;
        BOOL enabled;
    };
    for (const Line& l : {Line{u"Microphone", FALSE}, Line{u"Line In", TRUE}, Line{u"CD Audio", FALSE}}) {
        // Neither TRUE nor FALSE, so a get_Enable that leaves the value alone is noticed.
        BOOL got = -7;
        ASSERT_EQ(LineMixer(g.mic.get(), l.name)->get_Enable(&got), S_OK);
        EXPECT_EQ(got, l.enabled);
    }
    // The master line is no recording source: enabling it leaves the lines.
    ASSERT_EQ(g.mic.As<IAMAudioInputMixer>()->put_Enable(TRUE), S_OK);
    BOOL got = FALSE;
    LineMixer(g.mic.get(), u"Line In")->get_Enable(&got);
    EXPECT_EQ(got, TRUE);
}

TEST(VirtualMicrophone, AChangeWhileRecordingReachesTheNextBuffer) {
    MicGraph g;
    AmMediaType type = MakePcmAudioType(1, 16000, 16);
    ASSERT_EQ(g.config->SetFormat(&type), S_OK);
    ASSERT_EQ(g.Connect(), S_OK);
    ComPtr<IAMAudioInputMixer> microphone = LineMixer(g.mic.get(), u"Microphone");
    Recorded r = g.Record(10, [&](int n) {
        // Buffers 0 to 3 are at full level, 4 to 6 at half and 7 to 9 silent.
        if (n == 4) microphone->put_MixLevel(0.5);
        if (n == 7) microphone->put_Enable(FALSE);
    });
    // Frames in one buffer: 8000 / 10 = 800. The ranges below therefore meet at frames 3200 and
    // 5600, exactly on buffer boundaries.
    const std::size_t frames = r.channels[0].size() / 10;
    EXPECT_NEAR(r.Peak(0, 0, 4 * frames), kTone, 2.0 / 32767);
    // A single sample still at full level would raise this peak, so the change must cover buffer 4
    // from its first frame.
    EXPECT_NEAR(r.Peak(0, 4 * frames, 7 * frames), kTone / 2, 2.0 / 32767);
    // Exactly zero, with no tolerance: a disabled line leaves no fade or residue behind.
    EXPECT_EQ(r.Peak(0, 7 * frames), 0.0);
}

TEST(VirtualMicrophone, MixerValuesKeepToTheirRanges) {
    MicGraph g;
    // The master and one line stand side by side because both must keep to the same ranges.
    const ComPtr<IAMAudioInputMixer> mixers[] = {g.mic.As<IAMAudioInputMixer>(),
                                                 LineMixer(g.mic.get(), u"CD Audio")};
    // NaN compares false with everything, so a test for "below the minimum or above the maximum"
    // would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        HRESULT level;
        HRESULT pan;
    };
    const Case cases[] = {
        {0.0, S_OK, S_OK},
        {1.0, S_OK, S_OK},
        {0.25, S_OK, S_OK},
        {-1.0, S_OK, S_OK},  // automatic gain for the level, full left for the pan
        {-0.5, E_INVALIDARG, S_OK},
        {1.01, E_INVALIDARG, E_INVALIDARG},
        {-1.5, E_INVALIDARG, E_INVALIDARG},
        {nan, E_INVALIDARG, E_INVALIDARG},
    };
    for (const auto& mixer : mixers) {
        ASSERT_TRUE(mixer);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            // Neither 0.75 as a level nor 0.5 as a pan is among the cases, so a refused value that
            // was stored anyway, or reset something, is told apart from the old one.
            mixer->put_MixLevel(0.75);
            mixer->put_Pan(0.5);
            EXPECT_EQ(mixer->put_MixLevel(c.value), c.level);
            EXPECT_EQ(mixer->put_Pan(c.value), c.pan);
            double level = 0;
            double pan = 0;
            ASSERT_EQ(mixer->get_MixLevel(&level), S_OK);
            ASSERT_EQ(mixer->get_Pan(&pan), S_OK);
            // Read back unchanged, so automatic gain is reported as -1 and not as the level it
            // plays at.
            EXPECT_EQ(level, c.level == S_OK ? c.value : 0.75);
            EXPECT_EQ(pan, c.pan == S_OK ? c.value : 0.5);
        }
        double d = 0;
        BOOL b = FALSE;
        EXPECT_EQ(mixer->put_Mono(TRUE), E_NOTIMPL);
        EXPECT_EQ(mixer->get_Mono(&b), E_NOTIMPL);
        EXPECT_EQ(mixer->put_Loudness(TRUE), E_NOTIMPL);
        EXPECT_EQ(mixer->get_Loudness(&b), E_NOTIMPL);
        EXPECT_EQ(mixer->put_TrebleLevel(1.0), E_NOTIMPL);
        EXPECT_EQ(mixer->get_TrebleLevel(&d), E_NOTIMPL);
        EXPECT_EQ(mixer->get_TrebleLevelRange(&d), E_NOTIMPL);
        EXPECT_EQ(mixer->put_BassLevel(1.0), E_NOTIMPL);
        EXPECT_EQ(mixer->get_BassLevel(&d), E_NOTIMPL);
        EXPECT_EQ(mixer->get_BassLevelRange(&d), E_NOTIMPL);
        EXPECT_EQ(mixer->get_MixLevel(nullptr), E_POINTER);
        EXPECT_EQ(mixer->get_Pan(nullptr), E_POINTER);
        EXPECT_EQ(mixer->get_Enable(nullptr), E_POINTER);
    }
}

// Sizes are asked for in bytes but kept in whole frames, at least one frame and at most a second.
// Both the connected allocator and the buffers that arrive are checked.
TEST(VirtualMicrophone, BufferSizesFollowTheSuggestionMadeBeforeConnecting) {
    // In a suggestion, -1 leaves that property to the pin.
    constexpr LONG kLeaveIt = -1;
    struct Case {
        const char* name;
        Format format;
        ALLOCATOR_PROPERTIES suggestion;  // cBuffers, cbBuffer, cbAlign, cbPrefix
        bool suggest;
        LONG bytes;  // in each buffer
        LONG buffers;
    };
    // Half a frame is dropped: 2205 bytes of 16-bit mono are 1102.5 frames, so a buffer holds 1102
    // frames or 2204 bytes. At 48000 Hz stereo, 1920 bytes are 480 frames, or 10 ms. The
    // suggestion of 1 << 24 bytes is cut to 8000, one second of 8000 Hz 8-bit mono.
    const Case cases[] = {
        {"50 ms by default", {44100, 16, 2}, {}, false, 2205 * 4, 4},
        {"what the system asks: 50 ms of 22050 Hz mono",
         {22050, 16, 1},
         {6, 2205, kLeaveIt, kLeaveIt},
         true,
         1102 * 2,
         6},
        {"10 ms", {48000, 16, 2}, {kLeaveIt, 1920, kLeaveIt, kLeaveIt}, true, 1920, 4},
        {"less than a frame is one frame", {8000, 16, 2}, {kLeaveIt, 1, kLeaveIt, kLeaveIt}, true, 4, 4},
        {"more than a second is a second", {8000, 8, 1}, {2, 1 << 24, kLeaveIt, kLeaveIt}, true, 8000, 2},
        {"values of 0 are left to the pin", {16000, 16, 1}, {0, 0, 0, 0}, true, 800 * 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicGraph g;
        AmMediaType type = MakePcmAudioType(c.format.channels, c.format.rate, c.format.bits);
        ASSERT_EQ(g.config->SetFormat(&type), S_OK);
        ComPtr<IAMBufferNegotiation> negotiation = PinOf(g.mic.get(), u"Capture").As<IAMBufferNegotiation>();
        ALLOCATOR_PROPERTIES props;
        // There are no agreed properties to report until the pin is connected.
        EXPECT_EQ(negotiation->GetAllocatorProperties(&props), VFW_E_NOT_CONNECTED);
        if (c.suggest) {
            // Must come before Connect, since the buffers are settled while the pins connect.
            ASSERT_EQ(negotiation->SuggestAllocatorProperties(&c.suggestion), S_OK);
        }
        ASSERT_EQ(g.Connect(), S_OK);
        ASSERT_EQ(negotiation->GetAllocatorProperties(&props), S_OK);
        EXPECT_EQ(props.cBuffers, c.buffers);
        // The allocator may hand out larger buffers than needed; how much each one carries is
        // checked exactly on the recorded samples.
        EXPECT_GE(props.cbBuffer, c.bytes);
        Recorded r = g.Record(3);
        ASSERT_EQ(r.samples.size(), 3u);
        for (const auto& s : r.samples)
            EXPECT_EQ(static_cast<LONG>(s.bytes.size()), c.bytes);
        const LONG frames = c.bytes / (c.format.channels * c.format.bits / 8);
        // Rounded in the same way as in Record. A buffer of a single frame at 8000 Hz lasts 1250
        // units, so the time stamps have to follow the suggested size and not the usual 50 ms.
        const REFERENCE_TIME interval = (frames * UNITS + c.format.rate / 2) / c.format.rate;
        EXPECT_EQ(r.samples[1].start - r.samples[0].start, interval);
    }
    MicGraph g;
    EXPECT_EQ(PinOf(g.mic.get(), u"Capture").As<IAMBufferNegotiation>()->SuggestAllocatorProperties(nullptr),
              E_POINTER);
}

}  // namespace
}  // namespace win::devices
