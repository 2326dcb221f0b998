// The maker's network camera sources against real servers on 127.0.0.1:
// a small HTTP server of the test's own (JPEG stills, multipart MJPEG, a
// 401 before Basic login, and the servers that misbehave) and libavformat's
// HTTP server (MJPEG, MPEG-4 and H.264 streams). The pictures reach a sink
// in a graph on the manual clock, in the served colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "filters/maker/MakerFilters.h"
#include "filters/maker/NetworkSource.h"
#include "graph/PHFiltersAPI6.h"
#include "platform/dshow/StockClassIds.h"
#include "tests/platform/dshow/stock/StockTestSupport.h"
#include "tests/support/TestAvServer.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestJpeg.h"
#include "tests/support/TestRtspServer.h"
#include "tests/support/ToneMeasure.h"

namespace filters {
namespace {

using namespace win;
using namespace win::stock_test;
using pixhaul::MWIPHTTPCameraProtocol;
using testsupport::TestHttpServer;
using Clock = std::chrono::steady_clock;

// The fields are in the byte order of an RGB24 pixel in memory, blue first, so that AllNear can
// compare p[0], p[1] and p[2] with b, g and r in turn.
struct Bgr {
    int b, g, r;
};
// Red and blue hold their full value at opposite ends of the pixel: a picture with its channels
// swapped turns one into the other and fails AllNear.
constexpr Bgr kRed{0, 0, 255};
constexpr Bgr kBlue{255, 0, 0};

// A JPEG of one colour.
std::string Jpeg(int width, int height, Bgr colour) {
    // The callback gets the pixel in the order R, G, B, the reverse of Bgr. It ignores the
    // coordinates, which makes the picture flat, so scaling it or turning it upside down cannot
    // change a pixel.
    return testsupport::MakeJpeg(width, height, [&](int, int, unsigned char* rgb) {
        rgb[0] = static_cast<unsigned char>(colour.r);
        rgb[1] = static_cast<unsigned char>(colour.g);
        rgb[2] = static_cast<unsigned char>(colour.b);
    });
}

// One part of a multipart MJPEG stream.
std::string Part(const std::string& jpeg) {
    // Content-Length counts the JPEG alone. The line break after it is not part of the picture: it
    // belongs to the boundary line of the next part.
    return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" +
           jpeg + "\r\n";
}
// The boundary named here has to match the "--frame" that Part writes, and the empty line at the
// end closes the header, so parts can follow directly.
constexpr const char* kMultipartHead =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";

// Whether every pixel of a bottom-up RGB24 frame is near the colour.
testing::AssertionResult AllNear(const Received& sample, LONG width, LONG height, Bgr colour) {
    // Rows are padded to a multiple of four bytes. A width of 30 gives 90 bytes of pixels: (90 +
    // 3) / 4 * 4 = 92, so two bytes at the end of each row are skipped. A width of 64 gives 192
    // and needs no padding.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    // Checked before any pixel is read, since the loops below index the buffer without a further
    // test. A longer buffer passes.
    if (sample.bytes.size() < stride * height) return testing::AssertionFailure() << "short frame";
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const BYTE* p = sample.bytes.data() + y * stride + x * 3;
            // JPEG and the video codecs are lossy, so each channel may be off by up to 24. For
            // kRed, a red value of 231 still passes and 230 fails, and blue and green may rise to
            // 24.
            if (std::abs(p[0] - colour.b) > 24 || std::abs(p[1] - colour.g) > 24 || std::abs(p[2] - colour.r) > 24)
                return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int{p[0]} << " "
                                                   << int{p[1]} << " " << int{p[2]};
        }
    return testing::AssertionSuccess();
}

// What the output pin offers.
struct Offer {
    // An offer is compared as a whole by the defaulted operator, so one EXPECT_EQ covers size and
    // frame time. The interval is in units of 100 ns.
    LONG width = 0;
    LONG height = 0;
    REFERENCE_TIME interval = 0;
    bool operator==(const Offer&) const = default;
};
// GoogleTest finds this by its name and argument type, and a failed comparison then shows readable
// values instead of raw bytes.
void PrintTo(const Offer& o, std::ostream* out) {
    *out << o.width << " x " << o.height << " every " << o.interval;
}

// What the audio pin offers: 16-bit PCM at the stream's rate and channels.
struct SoundOffer {
    // All fields zero means that the pin offered something other than PCM; SoundOffered tells that
    // apart from a pin that offers nothing.
    DWORD rate = 0;
    WORD channels = 0;
    WORD bits = 0;
    bool operator==(const SoundOffer&) const = default;
};
void PrintTo(const SoundOffer& o, std::ostream* out) {
    *out << o.rate << " Hz x " << o.channels << " channels of " << o.bits << " bits";
}

// The first channel of 16-bit interleaved PCM samples, as fractions of full scale.
std::vector<float> FirstChannel(const std::vector<Received>& samples, int channels, std::size_t from = 0) {
    std::vector<float> x;
    for (std::size_t i = from; i < samples.size(); ++i) {
        const Bytes& b = samples[i].bytes;
        // One step is a whole frame of all channels: 2 bytes for mono, 4 for stereo. An incomplete
        // frame at the end of a buffer is dropped, so the read stays inside it.
        for (std::size_t at = 0; at + 2 * static_cast<std::size_t>(channels) <= b.size(); at += 2 * channels) {
            int16_t v;
            // Copied rather than read through a cast pointer, because the buffer is an array of
            // bytes and not of int16_t.
            std::memcpy(&v, b.data() + at, 2);
            // Dividing by 32768 maps the range to -1 up to just below 1: a sample of 16384 becomes
            // 0.5, the same scale as the tone levels in the tests.
            x.push_back(static_cast<float>(v) / 32768.0f);
        }
    }
    return x;
}

// Owns the BSTRs of one settings record.
struct Params {
    // The URL is widened character by character, which is right for ASCII addresses. An empty user
    // or password becomes a string of one NUL character: its length is 1, yet code that reads up
    // to the NUL finds no text.
    Params(const std::string& url, MWIPHTTPCameraProtocol protocol, const std::u16string& user = u"",
           const std::u16string& password = u"", int width = 0, int height = 0)
        : url_(std::u16string(url.begin(), url.end())),
          user_(user.empty() ? std::u16string(1, u'\0') : user),
          password_(password.empty() ? std::u16string(1, u'\0') : password),
          nul_(std::u16string(1, u'\0')) {
        // The record takes plain pointers into the BStr members and owns nothing. It may be used
        // only while this Params lives; a temporary passed to Open lasts until that call has
        // returned.
        record.Reserved2 = nul_.get();
        record.URL = url_.get();
        record.Protocol = static_cast<int32_t>(protocol);
        record.Username = user_.get();
        record.Password = password_.get();
        record.Flags = 1;
        // Zero for both leaves the pictures at the size the camera serves, as the tests that pass
        // no size show.
        record.Width = width;
        record.Height = height;
    }
    BStr url_, user_, password_, nul_;
    pixhaul::MWIPHTTPFFMPEGFilterParams record{};
};

// Thread contract: the test's thread; frames come from the source's thread.
class NetworkSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before any CreateFilter, which makes the sources by class ID.
        RegisterMakerFilters();
        // Short, so that the cases with silent servers end quickly. The setting belongs to no
        // single source, so tests with live streams raise it before they call Open, and TearDown
        // puts 5000 ms in place afterwards.
        SetNetworkSourceTimeout(std::chrono::milliseconds(300));
    }
    void TearDown() override {
        // A failed ASSERT can leave a test or a run helper before it reached its own Stop, so the
        // graph may still be running here.
        graph.control->Stop();
        SetNetworkSourceTimeout(std::chrono::milliseconds(5000));
    }

    // A new source of that class; SetParams through its own interface.
    HRESULT Open(const CLSID& clsid, const Params& params) {
        // Replaces the source of the previous case. A graph that still holds the old one must be
        // emptied first, because EmptyGraph finds the filter to remove through this member.
        source = CreateFilter(clsid);
        if (!source) return E_FAIL;
        // The interface decides which call is made, not the class ID: a source without the plain
        // interface has to offer the FFMPEG one. Both take the same record.
        if (auto plain = source.As<pixhaul::IMWIPHTTPSource>()) return plain->SetParams(params.record);
        return source.As<pixhaul::IMWIPHTTPFFMPEGSource>()->SetParams(params.record);
    }
    HRESULT OpenHttp(const std::string& url, MWIPHTTPCameraProtocol protocol = MWIPHTTPCameraProtocol::HTTPSync) {
        return Open(pixhaul::CLSID_MWIPHTTPSource, Params(url, protocol));
    }
    // The size and frame time the pin offers; nothing when it offers none.
    std::optional<Offer> Offered() {
        // A missing pin, a failed enumeration and an empty list of types all give nullopt, so a
        // source whose SetParams failed can be checked with the same call.
        ComPtr<IPin> pin = PinNamed(source.get(), u"Video");
        ComPtr<IEnumMediaTypes> types;
        if (!pin || FAILED(pin->EnumMediaTypes(types.put()))) return std::nullopt;
        AM_MEDIA_TYPE* mt = nullptr;
        if (types->Next(1, &mt, nullptr) != S_OK) return std::nullopt;
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
        // The numbers are copied out before DeleteMediaType, which frees the format block that vih
        // points into.
        const Offer offer{vih->bmiHeader.biWidth, vih->bmiHeader.biHeight, vih->AvgTimePerFrame};
        DeleteMediaType(mt);
        return offer;
    }
    std::optional<SoundOffer> SoundOffered(const char16_t* name = u"Audio") {
        ComPtr<IPin> pin = PinNamed(source.get(), name);
        ComPtr<IEnumMediaTypes> types;
        if (!pin || FAILED(pin->EnumMediaTypes(types.put()))) return std::nullopt;
        AM_MEDIA_TYPE* mt = nullptr;
        if (types->Next(1, &mt, nullptr) != S_OK) return std::nullopt;
        // Stays at zeros when the first type is not PCM or its format block is too short for a
        // WAVEFORMATEX. A comparison with the expected offer then fails with a printable value,
        // where nullopt would mean no pin or no type.
        SoundOffer offer;
        if (mt->majortype == MEDIATYPE_Audio && mt->subtype == MEDIASUBTYPE_PCM && mt->cbFormat >= sizeof(WAVEFORMATEX)) {
            WAVEFORMATEX wfx;
            std::memcpy(&wfx, mt->pbFormat, sizeof wfx);
            offer = {wfx.nSamplesPerSec, wfx.nChannels, wfx.wBitsPerSample};
        }
        DeleteMediaType(mt);
        return offer;
    }
    HRESULT Connect() {
        // A new sink for each connection, so its count of samples starts at zero. Needs a source
        // from Open or CreateFilter, and the "Video" pin, which the ASF reader does not have.
        sink = MakeCom<CollectingSink>();
        graph.UseManualClock();
        graph.Add(source.get(), u"Camera");
        graph.Add(sink.get(), u"Sink");
        return graph.Connect(source.get(), u"Video", sink.get(), u"In");
    }
    // The audio pin to a sink of its own (after Connect).
    HRESULT ConnectSound(const char16_t* name = u"Audio") {
        // Also made anew on each call. Settings on the sink, such as holdFirst, therefore have to
        // follow this call and precede the run.
        soundSink = MakeCom<CollectingSink>(0x03);
        graph.Add(soundSink.get(), u"Sound");
        return graph.Connect(source.get(), name, soundSink.get(), u"In");
    }
    // Runs, moving the clock on 10 ms at a time once both outputs wait for
    // it, until the sound sink has `buffers` buffers; then stops.
    void RunForSound(std::size_t buffers) {
        ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
        while (soundSink->Samples().size() < buffers) {
            // Moving on before both outputs wait would let one fall behind the clock while the
            // other is served. Sound buffers last 50 ms, so five steps of 10 ms carry the clock
            // over one.
            ASSERT_TRUE(graph.clock->WaitForPendingAdvises(2, kPatienceMs)) << "at " << graph.clock->Time();
            graph.clock->Advance(UNITS / 100);
        }
        samples = sink->Samples();
        sound = soundSink->Samples();
        ASSERT_EQ(graph.control->Stop(), S_OK);
    }
    // Runs until `frames` pictures are in, moving the clock a frame on
    // for each.
    void Run(int frames) {
        // The interval comes from the type the pins agreed on, so this works only after a
        // connection. It drives the clock below.
        const auto* vih = sink->InPin().CurrentMediaType().FormatAs<VIDEOINFOHEADER>();
        ASSERT_NE(vih, nullptr);
        ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
        for (int n = 1; n <= frames; ++n) {
            ASSERT_TRUE(sink->WaitForCount(static_cast<std::size_t>(n))) << "no frame " << n;
            // Leaves before the clock moves again, so no further picture falls due. For three
            // frames the clock moves twice, and the stills test can count its requests exactly.
            if (n == frames) break;
            // Waits for one advise, that of the video output. It is enough with a sound sink too,
            // as long as that sink is stuck and its output does not wait for the clock.
            ASSERT_TRUE(graph.clock->WaitForPendingAdvises(1, kPatienceMs));
            graph.clock->Advance(vih->AvgTimePerFrame);
        }
        samples = sink->Samples();
        ASSERT_EQ(graph.control->Stop(), S_OK);
    }

    // Takes the source and the sink out: the next case starts afresh.
    void EmptyGraph() {
        // Needed for cases that end with the graph still running; after Run it has been stopped
        // already. A sound sink is not taken out here: tests that call ConnectSound remove it
        // themselves.
        graph.control->Stop();
        graph.graph->RemoveFilter(source.get());
        graph.graph->RemoveFilter(sink.get());
    }

    // Declared first and so destroyed last, after the references to the filters below have been
    // released.
    TestGraph graph;
    ComPtr<IBaseFilter> source;
    ComPtr<CollectingSink> sink;
    ComPtr<CollectingSink> soundSink;
    // Copies of what the sinks held at the end of the last run helper, `sound` being filled by
    // RunForSound alone.
    std::vector<Received> samples;
    std::vector<Received> sound;
};

TEST_F(NetworkSourceTest, FourSourcesAreRegisteredEachWithOneVideoOutput) {
    const struct {
        const CLSID& clsid;
        const char16_t* name;
        // Says which of the two settings interfaces the class has. Each source must have one and
        // refuse the other, since Open chooses its call by that.
        bool plain;
    } cases[] = {
        {pixhaul::CLSID_MWIPHTTPSource, u"IP HTTP Source", true},
        {pixhaul::CLSID_MWIPHTTPFFMPEGSource, u"IP HTTP FFMPEG Source", false},
        {pixhaul::CLSID_MWRTSPSource, u"RTSP Source", false},
        {pixhaul::CLSID_MWRTSPFFMPEGSource, u"RTSP FFMPEG Source", false},
    };
    for (const auto& c : cases) {
        std::optional<RegisteredFilter> entry = FilterRegistry::Find(c.clsid);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->friendlyName, c.name);
        ComPtr<IBaseFilter> filter = CreateFilter(c.clsid);
        ASSERT_TRUE(filter);
        // Before SetParams there is just the video pin, also on sources that can carry sound: the
        // audio pin appears once a stream with sound has been opened.
        EXPECT_EQ(PinNames(filter.get()), std::vector<std::u16string>{u"Video"});
        EXPECT_EQ(bool(filter.As<pixhaul::IMWIPHTTPSource>()), c.plain);
        EXPECT_EQ(bool(filter.As<pixhaul::IMWIPHTTPFFMPEGSource>()), !c.plain);
    }
}

TEST_F(NetworkSourceTest, JpegStillsAreFetchedForEveryFrameInTheServedColour) {
    // Atomic because the handler cannot run on the test's thread, which is blocked in SetParams
    // while the first still is served.
    std::atomic<int> served{0};
    TestHttpServer server([&](const TestHttpServer::Request&, TestHttpServer::Connection& c) {
        // Red first, then blue: each frame is a fetch of its own.
        c.Send(TestHttpServer::Ok("image/jpeg", Jpeg(64, 48, served++ == 0 ? kRed : kBlue)));
    });
    ASSERT_EQ(OpenHttp(server.Url("/snapshot.jpg")), S_OK);
    // A still has no frame rate of its own; the source offers ten pictures a second, UNITS / 10 =
    // 1,000,000 units of 100 ns.
    EXPECT_EQ(Offered(), (Offer{64, 48, UNITS / 10}));
    ASSERT_EQ(Connect(), S_OK);
    Run(3);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_TRUE(AllNear(samples[0], 64, 48, kRed));  // the still SetParams fetched
    EXPECT_TRUE(AllNear(samples[1], 64, 48, kBlue));
    EXPECT_TRUE(AllNear(samples[2], 64, 48, kBlue));
    EXPECT_EQ(samples[1].start, UNITS / 10);
    // One request from SetParams, whose picture becomes the first frame, and one for each of the
    // two later frames. Fetching the first frame again would make it four.
    EXPECT_EQ(server.Requests(), 3);
}

TEST_F(NetworkSourceTest, AskedSizeScalesThePictures) {
    TestHttpServer server([&](const TestHttpServer::Request&, TestHttpServer::Connection& c) {
        c.Send(TestHttpServer::Ok("image/jpeg", Jpeg(64, 48, kRed)));
    });
    // 64 x 48 is 4:3 and 30 x 20 is 3:2, so the asked size is taken as it is, without keeping the
    // proportions. The width of 30 also brings padded rows into play.
    ASSERT_EQ(Open(pixhaul::CLSID_MWIPHTTPSource,
                   Params(server.Url("/a.jpg"), MWIPHTTPCameraProtocol::HTTPSync, u"", u"", 30, 20)),
              S_OK);
    EXPECT_EQ(Offered(), (Offer{30, 20, UNITS / 10}));
    ASSERT_EQ(Connect(), S_OK);
    Run(2);
    // The second picture is fetched while the graph runs, so the scaling is shown to hold beyond
    // the still that SetParams used for the offer.
    EXPECT_TRUE(AllNear(samples[1], 30, 20, kRed));
}

TEST_F(NetworkSourceTest, LoginIsSentAfterTheCameraAsksForIt) {
    // The password holds a colon on purpose. Basic login splits at the first one, so this reads as
    // user "admin" and password "se:cret".
    const std::string expected = TestHttpServer::BasicCredentials("admin:se:cret");
    TestHttpServer server([&](const TestHttpServer::Request& r, TestHttpServer::Connection& c) {
        if (r.Header("authorization") != expected) {
            c.Send(TestHttpServer::Unauthorized());
            return;
        }
        c.Send(TestHttpServer::Ok("image/jpeg", Jpeg(16, 16, kRed)));
    });
    // The good login has to stay first: the checks after the loop take the first two requests the
    // server saw as its attempt without and with the login.
    const struct {
        const char16_t* user;
        const char16_t* password;
        HRESULT result;
    } cases[] = {
        {u"admin", u"se:cret", S_OK},
        {u"admin", u"wrong", E_ACCESSDENIED},
        {u"", u"", E_ACCESSDENIED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Open(pixhaul::CLSID_MWIPHTTPSource,
                       Params(server.Url("/a.jpg"), MWIPHTTPCameraProtocol::HTTPSync, c.user, c.password)),
                  c.result)
            << std::string(c.password, c.password + std::char_traits<char16_t>::length(c.password));
    }
    // The first request of a login goes without it: the camera names the scheme.
    const auto seen = server.Seen();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].Header("authorization"), "");
    EXPECT_EQ(seen[1].Header("authorization"), expected);
}

TEST_F(NetworkSourceTest, MultipartMjpegStreamIsDecoded) {
    TestHttpServer server([&](const TestHttpServer::Request&, TestHttpServer::Connection& c) {
        c.Send(kMultipartHead);
        // Built once and sent over and over; the loop ends when Send reports failure, which lets
        // the handler finish after the source has hung up.
        const std::string red = Part(Jpeg(64, 48, kRed));
        while (c.Send(red)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.Close();
    });
    ASSERT_EQ(Open(pixhaul::CLSID_MWIPHTTPFFMPEGSource,
                   Params(server.Url("/video.mjpg"), MWIPHTTPCameraProtocol::HTTPAsync)),
              S_OK);
    ASSERT_EQ(Connect(), S_OK);
    Run(3);
    for (const auto& s : samples) EXPECT_TRUE(AllNear(s, 64, 48, kRed));
}

TEST_F(NetworkSourceTest, StreamsOfLibavformatsServerAreDecoded) {
    const struct {
        testsupport::AvStreamSpec spec;
        REFERENCE_TIME interval;
    } cases[] = {
        {{"mjpeg", "mpjpeg", "multipart/x-mixed-replace;boundary=ffmpeg"}, UNITS / 25},
        {{"mpeg4", "m4v", "video/mp4v-es"}, UNITS / 25},
        {{"libx264", "h264", "video/h264"}, UNITS / 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec.encoder);
        // The codec library may be built without an encoder, libx264 above all. Such a case is
        // passed over without failing the test.
        if (!testsupport::TestAvServer::Has(c.spec.encoder)) continue;
        testsupport::TestAvServer server(c.spec);
        // Replaces the 300 ms of SetUp. It has to come before Open, because SetParams already
        // reads from the stream to learn its size and rate.
        SetNetworkSourceTimeout(std::chrono::milliseconds(2000));
        ASSERT_EQ(Open(pixhaul::CLSID_MWIPHTTPFFMPEGSource, Params(server.Url(), MWIPHTTPCameraProtocol::HTTPAsync)),
                  S_OK);
        EXPECT_EQ(Offered(), (Offer{64, 48, c.interval}));
        // No sound in the stream: no audio pin.
        EXPECT_EQ(PinNames(source.get()), std::vector<std::u16string>{u"Video"});
        ASSERT_EQ(Connect(), S_OK);
        Run(3);
        for (const auto& s : samples) EXPECT_TRUE(AllNear(s, 64, 48, kRed));
        // Comes before the end of the loop body, where the server is destroyed, so the source is
        // stopped and out of the graph by then.
        EmptyGraph();
    }
}

TEST_F(NetworkSourceTest, TheCamerasSoundComesOutOfAnAudioPinAsPcmOnTheVideosClock) {
    // The rows differ in codec, rate, channel count, pitch and level, so a value fixed in the
    // source or left over from the first case would show in the second.
    const struct {
        const char* encoder;
        int rate;
        int channels;
        double hz;
        double level;
    } cases[] = {
        {"mp2", 48000, 2, 1000, 0.5},
        {"aac", 44100, 1, 440, 0.25},
    };
    SetNetworkSourceTimeout(std::chrono::milliseconds(2000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoder);
        testsupport::AvStreamSpec spec{"mpeg4", "mpegts", "video/mp2t"};
        // At 25 pictures a second this is 2 s of stream, longer than the 1.5 s that the run below
        // takes from it.
        spec.frames = 50;
        spec.audioEncoder = c.encoder;
        spec.sampleRate = c.rate;
        spec.channels = c.channels;
        spec.toneHz = c.hz;
        spec.toneLevel = c.level;
        testsupport::TestAvServer server(spec);
        ASSERT_EQ(Open(pixhaul::CLSID_MWIPHTTPFFMPEGSource, Params(server.Url(), MWIPHTTPCameraProtocol::HTTPAsync)),
                  S_OK);
        EXPECT_EQ(PinNames(source.get()), (std::vector<std::u16string>{u"Video", u"Audio"}));
        EXPECT_EQ(SoundOffered(), (SoundOffer{static_cast<DWORD>(c.rate), static_cast<WORD>(c.channels), 16}));
        ASSERT_EQ(Connect(), S_OK);
        ASSERT_EQ(ConnectSound(), S_OK);
        RunForSound(30);  // 1.5 s
        // 50 ms buffers, one after the other from stream time 0, as the pictures are.
        const std::size_t bytes = static_cast<std::size_t>(c.rate / 20 * c.channels * 2);
        for (std::size_t i = 0; i < sound.size(); ++i) {
            EXPECT_EQ(sound[i].bytes.size(), bytes) << i;
            // Each start is exactly 500,000 units after the one before, so there is neither a gap
            // nor an overlap: buffer 3 starts at 1,500,000, which is 150 ms.
            EXPECT_EQ(sound[i].start, static_cast<REFERENCE_TIME>(i) * UNITS / 20) << i;
        }
        // A loose lower bound: 1.5 s at 25 pictures a second would be about 37. It shows that the
        // pictures kept coming beside the sound.
        ASSERT_GE(samples.size(), 10u);
        EXPECT_EQ(samples[0].start, 0);
        EXPECT_TRUE(AllNear(samples.back(), 64, 48, kRed));
        // The tone at its frequency and level, in every channel; nothing at another frequency.
        const std::vector<float> x = FirstChannel(sound, c.channels, 10);
        EXPECT_NEAR(pixhaul::tone::AmplitudeAt(x, c.hz, c.rate), c.level, 0.03);
        // 1500 Hz for the first case and 660 Hz for the second. Noise or sound decoded at the
        // wrong rate could put energy where the source tone has none.
        EXPECT_LT(pixhaul::tone::AmplitudeAt(x, c.hz * 1.5, c.rate), 0.01);
        if (c.channels == 2) {
            std::vector<float> right;
            // FirstChannel sees the left channel alone. The right one starts at byte 2 of each
            // 4-byte frame, and it must carry the same tone.
            for (std::size_t i = 10; i < sound.size(); ++i)
                for (std::size_t at = 2; at + 2 <= sound[i].bytes.size(); at += 4) {
                    int16_t v;
                    std::memcpy(&v, sound[i].bytes.data() + at, 2);
                    right.push_back(static_cast<float>(v) / 32768.0f);
                }
            EXPECT_NEAR(pixhaul::tone::AmplitudeAt(right, c.hz, c.rate), c.level, 0.03);
        }
        EmptyGraph();
        // EmptyGraph removes the source and the video sink only, and the next case makes a sound
        // sink of its own.
        graph.graph->RemoveFilter(soundSink.get());
    }
}

TEST_F(NetworkSourceTest, AnRtspCamerasSoundTrackComesOutOfTheAudioPin) {
    const struct {
        MWIPHTTPCameraProtocol protocol;
        const char* transport;
    } cases[] = {
        {MWIPHTTPCameraProtocol::RTSPTCP, "tcp"},
        {MWIPHTTPCameraProtocol::RTSPUDP, "udp"},
    };
    SetNetworkSourceTimeout(std::chrono::milliseconds(2000));
    constexpr auto kTone = testsupport::TestRtspServer::kTone;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transport);
        testsupport::TestRtspServer server({}, 50, true);
        ASSERT_EQ(Open(pixhaul::CLSID_MWRTSPSource, Params(server.Url(), c.protocol)), S_OK);
        EXPECT_EQ(PinNames(source.get()), (std::vector<std::u16string>{u"Video", u"Audio"}));
        // The source turns the track into 16-bit PCM but keeps its rate and its single channel.
        EXPECT_EQ(SoundOffered(), (SoundOffer{8000, 1, 16}));
        ASSERT_EQ(Connect(), S_OK);
        ASSERT_EQ(ConnectSound(), S_OK);
        RunForSound(20);  // a second
        // at() throws when nothing was played, so a stream that never started fails the test
        // instead of reading past the end.
        EXPECT_EQ(server.Played().at(0), c.transport);
        for (const auto& s : samples) EXPECT_TRUE(AllNear(s, 64, 48, kBlue));
        // Drops the first 4 buffers, 0.2 s, and measures at least 16 buffers of 400 samples.
        const std::vector<float> x = FirstChannel(sound, 1, 4);
        EXPECT_NEAR(pixhaul::tone::AmplitudeAt(x, kTone.hz, kTone.sampleRate), kTone.level, 0.02);
        // Stop closed the connection; the next run connects again, sound and all.
        const std::size_t before = sound.size();
        RunForSound(before + 10);
        // One entry for each connection that played, so two show that the second run connected
        // anew.
        EXPECT_EQ(server.Played().size(), 2u);
        const std::vector<float> again = FirstChannel(sound, 1, before + 4);
        EXPECT_NEAR(pixhaul::tone::AmplitudeAt(again, kTone.hz, kTone.sampleRate), kTone.level, 0.02);
        EmptyGraph();
        graph.graph->RemoveFilter(soundSink.get());
    }
}

TEST_F(NetworkSourceTest, SoundThatIsNotTakenNeverHoldsUpThePictures) {
    testsupport::AvStreamSpec spec{"mpeg4", "mpegts", "video/mp2t"};
    // 4 s of pictures at 25 a second, more than the 80 that the run asks for, so the stream does
    // not end first.
    spec.frames = 100;
    spec.audioEncoder = "mp2";
    testsupport::TestAvServer server(spec);
    SetNetworkSourceTimeout(std::chrono::milliseconds(2000));
    ASSERT_EQ(Open(pixhaul::CLSID_MWIPHTTPFFMPEGSource, Params(server.Url(), MWIPHTTPCameraProtocol::HTTPAsync)),
              S_OK);
    ASSERT_EQ(Connect(), S_OK);
    // The sound's sink keeps its first buffer: the audio output is stuck
    // in it while the pictures, and the sound read with them, go on.
    ASSERT_EQ(ConnectSound(), S_OK);
    // Set after ConnectSound, which makes the sink, and before the graph runs, or the first buffer
    // would already have passed.
    soundSink->holdFirst = true;
    Run(80);
    EXPECT_EQ(samples.size(), 80u);
    for (const auto& s : samples) EXPECT_TRUE(AllNear(s, 64, 48, kRed));
    // The held buffer is counted as received and nothing came after it. That shows the sound
    // output really was stuck during all 80 pictures.
    EXPECT_EQ(soundSink->Samples().size(), 1u);
}

TEST_F(NetworkSourceTest, RtspCamerasAreReceivedOverEachTransport) {
    const struct {
        MWIPHTTPCameraProtocol protocol;
        const CLSID& clsid;
        const char* transport;
        const char* login;
    } cases[] = {
        {MWIPHTTPCameraProtocol::RTSPTCP, pixhaul::CLSID_MWRTSPSource, "tcp", ""},
        {MWIPHTTPCameraProtocol::RTSPUDP, pixhaul::CLSID_MWRTSPFFMPEGSource, "udp", ""},
        {MWIPHTTPCameraProtocol::RTSPHTTP, pixhaul::CLSID_MWRTSPSource, "tunnel", ""},
        {MWIPHTTPCameraProtocol::RTSPTCP, pixhaul::CLSID_MWRTSPSource, "tcp", "cam:pw"},
    };
    SetNetworkSourceTimeout(std::chrono::milliseconds(2000));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.transport) + " " + c.login);
        testsupport::TestRtspServer server(c.login);
        // The first character of the login decides: an empty string gives no user and no password.
        // The two parts are written out here and have to agree with the "cam:pw" that the server
        // is given.
        ASSERT_EQ(Open(c.clsid, Params(server.Url(), c.protocol, *c.login ? u"cam" : u"", *c.login ? u"pw" : u"")),
                  S_OK);
        EXPECT_EQ(Offered(), (Offer{64, 48, UNITS / 25}));
        ASSERT_EQ(Connect(), S_OK);
        Run(3);
        for (const auto& s : samples) EXPECT_TRUE(AllNear(s, 64, 48, kBlue));
        EXPECT_EQ(server.Played().at(0), c.transport);
        if (*c.login) {
            // Refused without the login first, then sent it in Basic.
            const auto seen = server.Seen();
            // An entry is the method, a space and the authorization header, so one that ends after
            // the space came without a login. The second search starts from this entry, which
            // proves the order of the two.
            const auto describe = std::find(seen.begin(), seen.end(), "DESCRIBE ");
            ASSERT_NE(describe, seen.end());
            EXPECT_NE(std::find(describe, seen.end(), "DESCRIBE " + TestHttpServer::BasicCredentials(c.login)),
                      seen.end());
        }
        EmptyGraph();
    }
}

TEST_F(NetworkSourceTest, AsfReaderPlaysWindowsMediaOverHttpAndRefusesWhatItCannotReach) {
    // Made directly, since Open works through the settings interfaces and this filter takes its
    // address through IFileSourceFilter.
    source = CreateFilter(CLSID_WMAsfReader);
    ASSERT_TRUE(source);
    EXPECT_EQ(PinNames(source.get()), std::vector<std::u16string>{u"Raw Video 0"});
    auto file = source.As<IFileSourceFilter>();
    ASSERT_TRUE(file);
    EXPECT_FALSE(source.As<pixhaul::IMWIPHTTPFFMPEGSource>());
    // Nothing listens there: MMS over HTTP fails at once.
    EXPECT_TRUE(FAILED(file->Load(u"mms://127.0.0.1:1/live", nullptr)));
    // A local file is turned down as a bad argument, not as a file that failed to open: the scheme
    // alone decides.
    EXPECT_EQ(file->Load(u"file:///etc/passwd", nullptr), E_INVALIDARG);

    // Stands after the checks that need no stream, so those count even where the encoder is
    // missing.
    if (!testsupport::TestAvServer::Has("wmv2")) GTEST_SKIP() << "no WMV2 encoder";
    testsupport::TestAvServer server({"wmv2", "asf", "video/x-ms-asf"});
    SetNetworkSourceTimeout(std::chrono::milliseconds(2000));
    const std::string url = server.Url("/live.asf");
    ASSERT_EQ(file->Load(std::u16string(url.begin(), url.end()).c_str(), nullptr), S_OK);
    LPOLESTR loaded = nullptr;
    ASSERT_EQ(file->GetCurFile(&loaded, nullptr), S_OK);
    // The address comes back exactly as it was given to Load.
    EXPECT_EQ(std::u16string(loaded), std::u16string(url.begin(), url.end()));
    // By COM's rule the caller owns the returned string and has to free it with the task
    // allocator.
    CoTaskMemFree(loaded);
    // The steps of Connect by hand, because that helper asks for a pin called "Video" and this one
    // is "Raw Video 0".
    sink = MakeCom<CollectingSink>();
    graph.UseManualClock();
    graph.Add(source.get(), u"Reader");
    graph.Add(sink.get(), u"Sink");
    ASSERT_EQ(graph.Connect(source.get(), u"Raw Video 0", sink.get(), u"In"), S_OK);
    Run(3);
    for (const auto& s : samples) EXPECT_TRUE(AllNear(s, 64, 48, kRed));
}

TEST_F(NetworkSourceTest, BadAddressesAndBadServersFailAndOfferNoPin) {
    const std::string huge = [] {
        // A real JPEG whose header claims 60000 x 60000 pixels.
        std::string jpeg = Jpeg(16, 16, kRed);
        // Finds the baseline frame header, marker FF C0. After the marker come two bytes of length
        // and one of precision, so height is at +5 and +6 and width at +7 and +8, high byte first.
        // 0xEA60 is 60000. The explicit length of 2 keeps the search to these two bytes.
        const std::size_t sof = jpeg.find("\xFF\xC0", 0, 2);
        jpeg[sof + 5] = jpeg[sof + 7] = static_cast<char>(0xEA);
        jpeg[sof + 6] = jpeg[sof + 8] = static_cast<char>(0x60);
        return jpeg;
    }();
    // Each path stands for one kind of bad server. After its answer, if any, the connection is
    // closed, so the source sees either the end of the data or, for "/silent", nothing at all.
    TestHttpServer server([&](const TestHttpServer::Request& r, TestHttpServer::Connection& c) {
        if (r.path == "/garbage") c.Send("\x01\x02 this is no HTTP at all\r\n\r\n");
        if (r.path == "/notjpeg") c.Send(TestHttpServer::Ok("image/jpeg", "plain words"));
        if (r.path == "/huge") c.Send(TestHttpServer::Ok("image/jpeg", huge));
        if (r.path == "/truncated") {
            const std::string jpeg = Jpeg(16, 16, kRed);
            // Promises the length of the whole JPEG and sends half of it, so the source can tell
            // from the early close that the picture is incomplete.
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" +
                   jpeg.substr(0, jpeg.size() / 2));
        }
        if (r.path == "/endless") {
            c.Send("HTTP/1.1 200 OK\r\n");
            // The header never ends and data never stops coming, so waiting for silence would not
            // get the source out: it has to give up by itself. The loop ends when Send fails.
            while (c.Send("X-Padding: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n")) {}
        }
        if (r.path == "/missing") c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        // Keeps the connection open without sending a byte, so the failure has to come from the
        // source's own time-out and not from a closed connection.
        if (r.path == "/silent") c.WaitForStop();
        c.Close();
    });
    const struct {
        std::string url;
        MWIPHTTPCameraProtocol protocol;
        // S_FALSE can serve as the marker because it is a success code, which no bad address or
        // server may produce.
        HRESULT result;  // S_FALSE: any failure
    } cases[] = {
        {"", MWIPHTTPCameraProtocol::HTTPSync, E_INVALIDARG},
        {"http//127.0.0.1/a.jpg", MWIPHTTPCameraProtocol::HTTPSync, E_INVALIDARG},
        {"http://", MWIPHTTPCameraProtocol::HTTPSync, E_INVALIDARG},
        {"ftp://127.0.0.1/a.jpg", MWIPHTTPCameraProtocol::HTTPSync, E_INVALIDARG},
        {"http://127.0.0.1/a b.jpg", MWIPHTTPCameraProtocol::HTTPSync, E_INVALIDARG},
        {server.Url("/a.jpg"), MWIPHTTPCameraProtocol::RTSPTCP, E_INVALIDARG},  // not an HTTP kind
        {server.Url("/garbage"), MWIPHTTPCameraProtocol::HTTPSync, S_FALSE},
        {server.Url("/notjpeg"), MWIPHTTPCameraProtocol::HTTPSync, VFW_E_INVALID_FILE_FORMAT},
        {server.Url("/huge"), MWIPHTTPCameraProtocol::HTTPSync, VFW_E_INVALID_FILE_FORMAT},
        {server.Url("/truncated"), MWIPHTTPCameraProtocol::HTTPSync, S_FALSE},
        {server.Url("/endless"), MWIPHTTPCameraProtocol::HTTPSync, S_FALSE},
        {server.Url("/missing"), MWIPHTTPCameraProtocol::HTTPSync, S_FALSE},
        {server.Url("/silent"), MWIPHTTPCameraProtocol::HTTPSync, VFW_E_TIMEOUT},
        {server.Url("/garbage"), MWIPHTTPCameraProtocol::HTTPAsync, S_FALSE},
        {server.Url("/endless"), MWIPHTTPCameraProtocol::HTTPAsync, S_FALSE},
        {server.Url("/missing"), MWIPHTTPCameraProtocol::HTTPAsync, S_FALSE},
        {server.Url("/silent"), MWIPHTTPCameraProtocol::HTTPAsync, VFW_E_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " protocol " + std::to_string(static_cast<int>(c.protocol)));
        const auto started = Clock::now();
        // Everything that is not HTTPSync goes to the FFMPEG class, the RTSPTCP row with its HTTP
        // address included, so that row tests how this class refuses a protocol that does not fit.
        const HRESULT hr = Open(c.protocol == MWIPHTTPCameraProtocol::HTTPSync ? pixhaul::CLSID_MWIPHTTPSource
                                                                               : pixhaul::CLSID_MWIPHTTPFFMPEGSource,
                                Params(c.url, c.protocol));
        if (c.result == S_FALSE) {
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        } else {
            EXPECT_EQ(hr, c.result) << std::hex << hr;
        }
        // Within the time-out (300 ms) and a margin.
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
        // A failed SetParams must leave no media type behind, or a graph could connect a source
        // that has no picture to deliver.
        EXPECT_FALSE(Offered());
    }
}

TEST_F(NetworkSourceTest, CameraThatStopsSendingEndsTheStreamWithAnError) {
    // Each camera sends `sent` pictures, then nothing.
    const struct {
        MWIPHTTPCameraProtocol protocol;
        const CLSID& clsid;
        // For stills this counts the one that SetParams fetches: with 2, one request is answered
        // while opening and one while running. The third gets no answer.
        int sent;
    } cases[] = {
        {MWIPHTTPCameraProtocol::HTTPSync, pixhaul::CLSID_MWIPHTTPSource, 2},
        {MWIPHTTPCameraProtocol::HTTPAsync, pixhaul::CLSID_MWIPHTTPFFMPEGSource, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.protocol));
        std::atomic<int> served{0};
        TestHttpServer server([&](const TestHttpServer::Request&, TestHttpServer::Connection& out) {
            const std::string jpeg = Jpeg(16, 16, kRed);
            if (c.protocol == MWIPHTTPCameraProtocol::HTTPAsync) {
                out.Send(kMultipartHead);
                for (int n = 0; n < c.sent; ++n) out.Send(Part(jpeg));
            } else if (served++ < c.sent) {
                out.Send(TestHttpServer::Ok("image/jpeg", jpeg));
                return;
            }
            // The connection stays open but silent. Closing it here would end the stream by a
            // disconnect, and the test is after the time-out.
            out.WaitForStop();
            out.Close();
        });
        ASSERT_EQ(Open(c.clsid, Params(server.Url("/a"), c.protocol)), S_OK);
        ASSERT_EQ(Connect(), S_OK);
        const REFERENCE_TIME interval = Offered()->interval;
        ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
        // Frame by frame until the stream ends: the camera's pictures, then the wait that times out.
        for (int n = 1; n <= c.sent && sink->WaitForCount(static_cast<std::size_t>(n)); ++n) {
            ASSERT_TRUE(graph.clock->WaitForPendingAdvises(1, kPatienceMs));
            graph.clock->Advance(interval);
        }
        ASSERT_TRUE(sink->WaitForEndOfStream());
        // The source reports the error once downstream has heard of the end.
        LONG_PTR why = 0;
        ASSERT_TRUE(graph.WaitForEvent(EC_ERRORABORT, why));
        // The first parameter of EC_ERRORABORT carries the HRESULT, widened to LONG_PTR, so it is
        // narrowed again before the comparison.
        EXPECT_EQ(static_cast<HRESULT>(why), VFW_E_TIMEOUT);
        EXPECT_EQ(sink->Samples().size(), static_cast<std::size_t>(c.sent));
        EmptyGraph();
    }
}

TEST_F(NetworkSourceTest, StopEndsAWaitForTheCameraAtOnce) {
    // A time-out far longer than the test: only Stop can end the waits.
    SetNetworkSourceTimeout(std::chrono::seconds(20));
    std::atomic<int> served{0};
    TestHttpServer server([&](const TestHttpServer::Request& r, TestHttpServer::Connection& c) {
        // One request for "/a.jpg" is answered, enough for SetParams to succeed. Every later
        // request, and any for "/silent", is left hanging.
        if (r.path == "/a.jpg" && served++ == 0) {
            c.Send(TestHttpServer::Ok("image/jpeg", Jpeg(16, 16, kRed)));
            return;
        }
        c.WaitForStop();
        c.Close();
    });

    // While SetParams connects, from another thread.
    source = CreateFilter(pixhaul::CLSID_MWIPHTTPSource);
    ASSERT_TRUE(source);
    // A named object rather than a temporary: the other thread reads the record through its
    // pointers during the whole call. It is declared before the future, whose destructor waits for
    // that thread.
    Params params(server.Url("/silent"), MWIPHTTPCameraProtocol::HTTPSync);
    auto plain = source.As<pixhaul::IMWIPHTTPSource>();
    auto connecting = std::async(std::launch::async, [&] { return plain->SetParams(params.record); });
    while (server.Requests() == 0) std::this_thread::yield();
    // The server has seen the request by now, so SetParams is waiting for the answer when Stop is
    // called.
    auto started = Clock::now();
    source->Stop();
    // get() blocks until SetParams has returned. E_ABORT tells a wait ended by Stop from one that
    // ran out, which would give VFW_E_TIMEOUT.
    EXPECT_EQ(connecting.get(), E_ABORT);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));

    // While the running graph waits for the second still.
    ASSERT_EQ(OpenHttp(server.Url("/a.jpg")), S_OK);
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    // This picture was fetched by SetParams, so it arrives without another request to the server.
    ASSERT_TRUE(sink->WaitForCount(1));
    graph.clock->Advance(UNITS / 10);
    const int before = server.Requests();
    while (server.Requests() == before) std::this_thread::yield();
    started = Clock::now();
    EXPECT_EQ(graph.control->Stop(), S_OK);
    // Two seconds leave room for a slow machine and are still far below the 20 s time-out, so a
    // Stop that merely waited for the fetch to expire would fail here.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
}

}  // namespace
}  // namespace filters
