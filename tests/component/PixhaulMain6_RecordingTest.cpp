// Recordings made by the component on the virtual devices, under a manual
// clock, read back with libavformat and libavcodec.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/Devices.h"
#include "platform/devices/PictureEncoder.h"
#include "platform/devices/VirtualDeviceSet.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Interfaces_Dv.h"
#include "graph/PHThirdPartyAPI6.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"
#include "tests/support/MediaFileProbe.h"

namespace pixhaul::run_test {
namespace {

using probe::ProbedFile;
using probe::ProbeFile;

// REFERENCE_TIME counts units of 100 nanoseconds, so a second is ten million of them and a frame
// at 30 a second is 333333, rounded down.
constexpr win::REFERENCE_TIME kSecond = 10000000;

// The synchronisation run: a minute; under the sanitizers, which look for
// races and bad memory rather than drift (and run it ten times slower),
// six seconds.
#ifdef PIXHAUL_SANITIZED
constexpr int kSyncSeconds = 6;
#else
// CheckInStep needs more than two seconds, since it allows two marks of each kind to be missing
// and then reads the last of them.
constexpr int kSyncSeconds = 60;
#endif

// A component whose graph runs on a manual clock, with no renderer and no
// loudspeaker, so that only the sources wait on the clock.
class RecordingTest : public ComponentRunTest {
protected:
    // The base fixture goes first because the component configured here belongs to it. A test may
    // then start a run at once: the clock is in place before any graph is made.
    void SetUp() override {
        ComponentRunTest::SetUp();
        component->set_Video_Renderer(TMWVideoRenderer::VR_NONE);
        component->set_Audio_PlayAudio(false);
        // Every graph the component makes runs on the fixture's clock.
        NewClock();
    }

    // The default clock is set outside the fixture and would outlive it. Without the reset, graphs
    // made later would be given this test's clock, which moves only when somebody advances it.
    void TearDown() override {
        win::SetDefaultGraphClock(nullptr);
        ComponentRunTest::TearDown();
    }

    // Starts, moves the clock on in half frames until `seconds` of stream
    // time have passed (each step once every source waits again), stops.
    void Record(double seconds, int sources) {
        // A failed ASSERT in here returns from Record only. The calling test carries on, so its
        // own checks on the file still run and may fail as well.
        Start();
        ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
        // The writer's sink, where a change of file on the fly goes.
        EXPECT_TRUE(component->FileSink);
        // The step is rounded down to 166666 units, so 120 of them make 19999920, just short of
        // two seconds. A run of 2.0 therefore takes 121 steps and ends at 20166586, about 2.017
        // seconds, which the callers' tolerances have to cover.
        const auto end = static_cast<win::REFERENCE_TIME>(seconds * kSecond);
        const win::REFERENCE_TIME step = kSecond / 60;
        const auto waiting = [&] {
            return SourcesWaiting(static_cast<std::size_t>(sources));
        };
        while (clock->Time() < end) {
            // The clock may move only when the sources have finished with the last step. Moving it
            // earlier would make them miss their times, and frames would be dropped as they are in
            // the leap of CheckInStep. A source that stops waiting fails the test after
            // kPatienceMs instead of hanging it.
            ASSERT_TRUE(waiting()) << "a source stopped waiting on the clock at " << clock->Time();
            clock->Advance(step);
        }
        // The last advance has woken the sources once more. Waiting again lets them hand on what
        // was due before the graph is stopped.
        ASSERT_TRUE(waiting());
        component->Stop();
    }

    void Start() { component->Start(); }

    // Waits until that many threads wait on the clock. Nothing is sent to
    // this thread meanwhile: no renderer draws into a window.
    bool SourcesWaiting(std::size_t count) { return clock->WaitForPendingAdvises(count, kPatienceMs); }

    // A fresh clock at 0 for the next graph.
    void NewClock() {
        // Both the fixture's pointer and the default change together, so the tests advance the
        // very clock the next graph runs on. Call this between Record runs: after a run of 2.0 the
        // old clock stands past two seconds, and a second Record on it would find its end already
        // reached and record nothing.
        clock = win::MakeCom<win::ManualClock>(0);
        win::SetDefaultGraphClock(clock);
    }

    // Reads the name back from the component, converted from its wide string to the UTF-8 that the
    // probe takes. After a change of file on the fly the tests keep the names themselves instead.
    std::string File() const { return win::WideToUtf8(component->Output_Filename()); }

    // Defined further down, after ReadMarks, which it uses to find the flashes and clicks in the
    // finished file.
    void CheckInStep(TMWOutputFormat format, const char* file, int seconds,
                     const std::function<void(TMWPixhaul6&)>& settings);

    win::ComPtr<win::ManualClock> clock;
};

// One recording and what an independent reader must find in it. The two codec fields also decide
// how many sources Record waits for, so a row must name exactly the streams its settings produce.
struct Case {
    // Shown when a check fails, but also compared as text: the rows "wav" and "mp3 vbr with its
    // tag" get an extra check of their duration, which a new name would silently switch off.
    const char* name;
    TMWMode mode;
    TMWOutputFormat format;
    const char* file;
    // Applied after the defaults. It may be null where the defaults are what the row tests.
    std::function<void(TMWPixhaul6&)> settings;
    // The first of the comma-separated names libavformat gives the format: "matroska" for
    // "matroska,webm", "mov" for an MP4.
    const char* container;
    AVCodecID video;  // AV_CODEC_ID_NONE: no video stream
    AVCodecID audio;  // AV_CODEC_ID_NONE: no audio stream
    // 60 at the camera's 30 frames a second, 50 for DV at 25. Audio-only rows put 0, which is not
    // looked at when there is no video stream.
    int frames;       // video frames in two seconds
};

// Used both as a row's settings and as a first step by settings that then change one thing.
// Leaving the RGB conversion off matters to the synchronisation run, whose reader takes brightness
// straight from YUY2 bytes.
void Uncompressed(TMWPixhaul6& c) {
    c.set_Video_Use_Compression(false);
    c.set_Video_Use_Compression_DecodeUncompressedToRGB(false);
    c.set_Audio_Use_Compression(false);
}

// The WebM defaults ask for the best quality, which a live run cannot keep
// up with (see the live case below); realtime is what records live.
void RealtimeWebM(TMWPixhaul6& c) {
    c.set_WebM_Video_Mode(TVP8QualityMode::VP8Quality_RealtimeMode);
}

// One component makes all the recordings in turn, so nothing a row sets may leak into the next.
// Each pass restores the defaults, applies the row's settings, records two seconds on a new clock
// and then checks container, length, streams and decoded content.
TEST_F(RecordingTest, EachFormatWritesAFileThatAnIndependentReaderPlays) {
    const Case cases[] = {
        {"avi uncompressed", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_AVI, "raw.avi", Uncompressed, "avi",
         AV_CODEC_ID_RAWVIDEO, AV_CODEC_ID_PCM_S16LE, 60},
        {"avi mjpeg and pcm", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_AVI, "mjpeg.avi",
         [](TMWPixhaul6& c) {
             c.set_Video_Codec(u"MJPEG Compressor");
             c.set_Audio_Codec_Name(u"PCM");
         },
         "avi", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE, 60},
        {"mkv through the avi chain", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_MKV, "mjpeg.mkv",
         [](TMWPixhaul6& c) {
             // The file is named .mkv, yet the row expects an AVI container: this format goes
             // through the AVI chain. The Matroska rows further down are the ones that use a
             // Matroska muxer.
             c.set_Video_Codec(u"MJPEG Compressor");
             c.set_Audio_Use_Compression(false);
         },
         "avi", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE, 60},
        {"avi with lame", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_AVI, "lame.avi",
         [](TMWPixhaul6& c) {
             c.set_Video_Codec(u"MJPEG Compressor");
             c.set_Audio_LAME_UseInAVI(true);
         },
         "avi", AV_CODEC_ID_MJPEG, AV_CODEC_ID_MP3, 60},
        {"avi with ima adpcm", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_AVI, "adpcm.avi",
         [](TMWPixhaul6& c) {
             // The order counts. Uncompressed switches audio compression off, and the next line
             // has to switch it on again for the codec to be used.
             Uncompressed(c);
             c.set_Audio_Use_Compression(true);
             c.set_Audio_Codec_Name(u"IMA ADPCM");
             c.set_Audio_Codec_BPS(4);
         },
         "avi", AV_CODEC_ID_RAWVIDEO, AV_CODEC_ID_ADPCM_IMA_WAV, 60},
        {"avi without audio", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_AVI, "silent.avi",
         [](TMWPixhaul6& c) {
             Uncompressed(c);
             // With no sound recorded only the camera waits on the clock. The AV_CODEC_ID_NONE of
             // this row makes Record wait for one source; waiting for two would run out of
             // patience.
             c.set_Audio_RecordAudio(false);
         },
         "avi", AV_CODEC_ID_RAWVIDEO, AV_CODEC_ID_NONE, 60},
        {"audio-only avi", TMWMode::Mode_Audio_Capture, TMWOutputFormat::Format_AVI, "audio.avi",
         [](TMWPixhaul6& c) { c.set_Audio_Use_Compression(false); }, "avi", AV_CODEC_ID_NONE,
         AV_CODEC_ID_PCM_S16LE, 0},
        {"wav", TMWMode::Mode_Audio_Capture, TMWOutputFormat::Format_PCM_ACM, "sound.wav",
         [](TMWPixhaul6& c) { c.set_Audio_Codec_Name(u"PCM"); }, "wav", AV_CODEC_ID_NONE, AV_CODEC_ID_PCM_S16LE, 0},
        {"mp3", TMWMode::Mode_Audio_Capture, TMWOutputFormat::Format_LAME, "sound.mp3", nullptr, "mp3",
         AV_CODEC_ID_NONE, AV_CODEC_ID_MP3, 0},
        {"mp3 vbr with its tag", TMWMode::Mode_Audio_Capture, TMWOutputFormat::Format_LAME, "vbr.mp3",
         [](TMWPixhaul6& c) {
             c.set_Audio_LAME_VBR_Mode(true);
             c.set_Audio_LAME_VBR_Quality(4);
             c.set_Audio_LAME_Enable_Xing_VBR_Tag(true);
         },
         "mp3", AV_CODEC_ID_NONE, AV_CODEC_ID_MP3, 0},
        {"dv type 1", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_DV, "type1.avi", nullptr, "avi",
         AV_CODEC_ID_DVVIDEO, AV_CODEC_ID_PCM_S16LE, 50},
        {"dv type 2", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_DV, "type2.avi",
         [](TMWPixhaul6& c) { c.set_DV_Capture_Type2(true); }, "avi", AV_CODEC_ID_DVVIDEO, AV_CODEC_ID_PCM_S16LE, 50},
        {"ffmpeg flv", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_FFMPEG, "ffmpeg.flv", nullptr, "flv",
         AV_CODEC_ID_FLV1, AV_CODEC_ID_MP3, 60},
        {"ffmpeg mp4", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_FFMPEG, "ffmpeg.mp4",
         [](TMWPixhaul6& c) { c.set_FFMPEG_OutputFormat(TMWFFMPEGOutputFormat::FFMPEGOutputFormat_MPEG4); }, "mov",
         AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 60},
        {"ffmpeg mpeg-2 ts", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_FFMPEG, "ffmpeg.ts",
         [](TMWPixhaul6& c) { c.set_FFMPEG_OutputFormat(TMWFFMPEGOutputFormat::FFMPEGOutputFormat_MPEG2TS); },
         "mpegts", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, 60},
        {"ffmpeg dvd at 4 mbit/s", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_FFMPEG, "ffmpeg.vob",
         [](TMWPixhaul6& c) {
             c.set_FFMPEG_OutputFormat(TMWFFMPEGOutputFormat::FFMPEGOutputFormat_MPEG2DVD);
             // In kilobits a second: 4000 is the 4 Mbit/s of the row's name.
             c.set_FFMPEG_VideoBitrate(4000);
         },
         "mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, 60},
        {"ffmpeg without audio", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_FFMPEG, "silent.mp4",
         [](TMWPixhaul6& c) {
             c.set_FFMPEG_OutputFormat(TMWFFMPEGOutputFormat::FFMPEGOutputFormat_MPEG4);
             c.set_Audio_RecordAudio(false);
         },
         "mov", AV_CODEC_ID_H264, AV_CODEC_ID_NONE, 60},
        {"audio-only ffmpeg", TMWMode::Mode_Audio_Capture, TMWOutputFormat::Format_FFMPEG, "audio.mp4",
         [](TMWPixhaul6& c) { c.set_FFMPEG_OutputFormat(TMWFFMPEGOutputFormat::FFMPEGOutputFormat_MPEG4); }, "mov",
         AV_CODEC_ID_NONE, AV_CODEC_ID_AAC, 0},
        {"webm", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_WebM, "rec.webm", RealtimeWebM, "matroska",
         AV_CODEC_ID_VP8, AV_CODEC_ID_VORBIS, 60},
        {"webm without audio", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_WebM, "silent.webm",
         [](TMWPixhaul6& c) {
             RealtimeWebM(c);
             c.set_Audio_RecordAudio(false);
         },
         "matroska", AV_CODEC_ID_VP8, AV_CODEC_ID_NONE, 60},
        {"audio-only webm", TMWMode::Mode_Audio_Capture, TMWOutputFormat::Format_WebM, "sound.webm", nullptr,
         "matroska", AV_CODEC_ID_NONE, AV_CODEC_ID_VORBIS, 0},
        {"custom: mjpeg, pcm, matroska muxer", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_Custom,
         "custom.mkv",
         [](TMWPixhaul6& c) {
             c.set_Custom_Output_Video_Codec(u"MJPEG Compressor");
             c.set_Custom_Output_Audio_Codec(u"PCM");
             c.set_Custom_Output_Mux_Filter_Name(u"Matroska Muxer");
         },
         "matroska", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE, 60},
        {"audio-only custom: ima adpcm at 22 kHz mono", TMWMode::Mode_Audio_Capture, TMWOutputFormat::Format_Custom,
         "custom-sound.mkv",
         [](TMWPixhaul6& c) {
             c.set_Custom_Output_Audio_Codec(u"IMA ADPCM");
             c.set_Audio_Codec_BPS(4);
             // The length check divides by the sample rate found in the file, so this row needs no
             // case of its own: two seconds at 22050 Hz are about 44100 samples.
             c.set_Audio_Codec_SampleRate(22050);
             c.set_Audio_Codec_Channels(1);
             c.set_Custom_Output_Mux_Filter_Name(u"Matroska Muxer");
         },
         "matroska", AV_CODEC_ID_NONE, AV_CODEC_ID_ADPCM_IMA_WAV, 0},
        // Windows Media Video 9 and WMA 9 are written with WMV2 and WMA version 2.
        {"wmv, the default internal profile", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_WMV, "lan.wmv",
         nullptr, "asf", AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2, 60},
        {"wmv whose 8 kbit/s sound is written at 24", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_WMV,
         "modem.wmv",
         [](TMWPixhaul6& c) { c.set_WMV_Internal_Profile_Name(u"windows media video 9 for dial-up modems (28,8 kbps)"); },
         "asf", AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2, 60},
        {"wmv without audio", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_WMV, "silent.wmv",
         [](TMWPixhaul6& c) { c.set_Audio_RecordAudio(false); }, "asf", AV_CODEC_ID_WMV2, AV_CODEC_ID_NONE, 60},
        {"wmv of a custom profile", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_WMV, "custom.wmv",
         [](TMWPixhaul6& c) {
             // The codecs are deliberately older than those of the internal profiles. The rows on
             // internal profiles yield WMV2 and WMA version 2, so finding WMV1 and WMA version 1
             // shows that the custom settings were the ones used.
             c.set_WMV_Mode(TMWWMVMode::MW_WM_CustomSettings);
             c.set_WMV_Custom_Video_StreamPresent(true);
             c.set_WMV_Custom_Video_Codec(u"Windows Media Video 7");
             c.set_WMV_Custom_Video_Width(320);
             c.set_WMV_Custom_Video_Height(240);
             c.set_WMV_Custom_Video_FrameRate(30);
             c.set_WMV_Custom_Video_Bitrate(400);
             c.set_WMV_Custom_Video_KeyFrameInterval(3);
             c.set_WMV_Custom_Audio_StreamPresent(true);
             c.set_WMV_Custom_Audio_Codec(u"Windows Media Audio V1");
             c.set_WMV_Custom_Audio_Format(u"64 kbps, 44 kHz, stereo CBR");
         },
         "asf", AV_CODEC_ID_WMV1, AV_CODEC_ID_WMAV1, 60},
        {"wma", TMWMode::Mode_Audio_Capture, TMWOutputFormat::Format_WMA, "sound.wma",
         [](TMWPixhaul6& c) { c.set_WMV_Internal_Profile_Name(u"Windows Media Audio 9 Low (64K)"); }, "asf",
         AV_CODEC_ID_NONE, AV_CODEC_ID_WMAV2, 0},
        {"wma of a video profile loses the video", TMWMode::Mode_Audio_Capture, TMWOutputFormat::Format_WMA,
         "lan.wma", nullptr, "asf", AV_CODEC_ID_NONE, AV_CODEC_ID_WMAV2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The messages pile up in the fixture. Without this, one reported by an earlier row would
        // be counted against each later one.
        errors.clear();
        component->set_Mode(c.mode);
        component->set_Output_Format(c.format);
        component->set_Output_Filename(scratch.File(c.file));
        // The defaults of the recording settings, then the case's.
        TMWPixhaul6::Properties().ApplyDefaults(*component);
        // All of this has to come after ApplyDefaults, which may put back any property it covers.
        // That includes the renderer and playback settings from SetUp: with either of them back
        // on, more than the sources could wait on the clock.
        component->set_Video_Renderer(TMWVideoRenderer::VR_NONE);
        component->set_Audio_PlayAudio(false);
        component->set_Video_CaptureDevice(u"Virtual Webcam");
        component->set_Audio_CaptureDevice(u"Virtual Microphone");
        component->set_Output_Filename(scratch.File(c.file));
        component->set_Mode(c.mode);
        component->set_Output_Format(c.format);
        // Last, so that a row's choice wins over the defaults. The test for null is needed because
        // calling an empty std::function throws.
        if (c.settings) c.settings(*component);
        NewClock();
        // One waiting source for each stream expected: 1 + 1 for picture and sound, 1 + 0 for a
        // silent video, 0 + 1 for sound alone.
        Record(2.0, (c.video != AV_CODEC_ID_NONE ? 1 : 0) + (c.audio != AV_CODEC_ID_NONE ? 1 : 0));
        for (const std::string& e : errors) ADD_FAILURE() << "reported: " << e;

        const ProbedFile file = ProbeFile(File());
        ASSERT_TRUE(file.opened) << File();
        // Cuts the list of names at its first comma. For a single name such as "avi" find returns
        // npos and substr keeps the whole of it.
        EXPECT_EQ(file.format.substr(0, file.format.find(',')), c.container);
        // Where the file states its length, libavformat takes it from there:
        // the video of an AVI, a WAV's data, a VBR MP3's tag. An AVI's audio
        // and a CBR MP3 without a tag are timed by their bit rate, which is
        // exact for them; the decoded samples are checked below.
        const std::string name = c.name;
        if (c.video != AV_CODEC_ID_NONE || name == "wav" || name == "mp3 vbr with its tag") {
            EXPECT_FALSE(file.durationFromBitrate);
        }
        // The tolerance takes in the run's overshoot of about 0.017 seconds and the padding that
        // audio encoders add to fill their last block.
        EXPECT_NEAR(file.duration, 2.0, 0.1);
        EXPECT_EQ(file.Count(AVMEDIA_TYPE_VIDEO), c.video == AV_CODEC_ID_NONE ? 0 : 1);
        EXPECT_EQ(file.Count(AVMEDIA_TYPE_AUDIO), c.audio == AV_CODEC_ID_NONE ? 0 : 1);
        if (const auto* v = file.First(AVMEDIA_TYPE_VIDEO)) {
            EXPECT_EQ(v->codec, c.video);
            EXPECT_NEAR(v->packets, c.frames, 1);
            EXPECT_EQ(v->decodeErrors, 0);
            // Accounts for each packet: it either gave a picture or was empty. A packet the
            // decoder swallowed without an error would show here.
            EXPECT_EQ(v->decodedFrames + v->emptyPackets, v->packets);
        }
        if (const auto* a = file.First(AVMEDIA_TYPE_AUDIO)) {
            EXPECT_EQ(a->codec, c.audio);
            EXPECT_EQ(a->decodeErrors, 0);
            // Guards the division below, which converts to double first so that part of a second
            // is not lost.
            ASSERT_GT(a->sampleRate, 0);
            EXPECT_NEAR(static_cast<double>(a->decodedSamples) / a->sampleRate, 2.0, 0.1);
        }
    }
}

// Does not use Record, whose half-frame steps would let the encoder keep up. The clock here moves
// on by three frames at a time, so the camera can deliver only about one frame in three.
TEST_F(RecordingTest, WebMAtItsDefaultsFallsBehindLiveAndTheDroppedFramesAreCountedInAWholeFile) {
    component->set_Mode(TMWMode::Mode_Video_Capture);
    component->set_Output_Format(TMWOutputFormat::Format_WebM);
    component->set_Output_Filename(scratch.File("behind.webm"));
    Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    // The encoder at its best quality takes three frame times a frame: the
    // clock moves on that far while each frame is encoded.
    const win::REFERENCE_TIME step = 3 * kSecond / 30;
    // Each step is 1000000 units, a tenth of a second, so twenty of them reach two seconds
    // exactly. In that time 60 frames fall due, of which about 20 are delivered and 40 dropped.
    while (clock->Time() < 2 * kSecond) {
        ASSERT_TRUE(SourcesWaiting(2));
        clock->Advance(step);
    }
    ASSERT_TRUE(SourcesWaiting(2));
    // Neither start value is near the expected counts, so a query that fills in nothing fails the
    // checks.
    win::Integer dropped = -1;
    win::Integer delivered = -1;
    // Asked while the graph still runs and both sources stand waiting. No frame can arrive between
    // this count and the stop, which is what allows the exact comparison with the file's packets
    // below.
    component->Video_CaptureDevice_Get_DroppedFramesCountFromDevice(dropped, delivered);
    component->Stop();
    for (const std::string& e : errors) ADD_FAILURE() << "reported: " << e;

    EXPECT_NEAR(dropped, 40, 2);
    EXPECT_NEAR(delivered, 20, 2);
    const ProbedFile file = ProbeFile(File());
    ASSERT_TRUE(file.opened);
    // Wider than in the other tests because a single step of the clock is already 0.1 seconds.
    EXPECT_NEAR(file.duration, 2.0, 0.15);
    const auto* v = file.First(AVMEDIA_TYPE_VIDEO);
    const auto* a = file.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(v != nullptr && a != nullptr);
    // Every frame the camera delivered is in the file, and only those.
    EXPECT_EQ(v->packets, delivered);
    EXPECT_EQ(v->decodeErrors, 0);
    EXPECT_EQ(a->decodeErrors, 0);
    EXPECT_NEAR(static_cast<double>(a->decodedSamples) / a->sampleRate, 2.0, 0.15);
}

// Two separate runs and one change of name during the second give three files. Each should hold
// its own second of picture and sound, with nothing missing where one ends and the next begins.
TEST_F(RecordingTest, TwoRunsAndASwitchOnTheFlyEachLeaveAWholeFile) {
    component->set_Mode(TMWMode::Mode_Video_Capture);
    component->set_Output_Format(TMWOutputFormat::Format_AVI);
    Uncompressed(*component);
    const win::WideString first = scratch.File("first.avi");
    const win::WideString second = scratch.File("second.avi");
    const win::WideString third = scratch.File("third.avi");

    component->set_Output_Filename(first);
    Record(1.0, 2);
    component->set_Output_Filename(second);
    // The first run left its clock past one second. The second run gets one that starts from 0.
    NewClock();
    Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    const auto advance = [&](double seconds) {
        // Counted from the present time, unlike the fixed end in Record, so that the helper can be
        // called twice in one run. The first call ends at 10166626 units, and the second goes on
        // from there for another second.
        const auto end = clock->Time() + static_cast<win::REFERENCE_TIME>(seconds * kSecond);
        while (clock->Time() < end) {
            ASSERT_TRUE(SourcesWaiting(2));
            clock->Advance(kSecond / 60);
        }
        ASSERT_TRUE(SourcesWaiting(2));
    };
    advance(1.0);
    // Both sources are waiting at this point, so the change falls between two deliveries and not
    // in the middle of one.
    ASSERT_TRUE(component->OutputFilename_ChangeOnTheFly(third));
    advance(1.0);
    component->Stop();
    for (const std::string& e : errors) ADD_FAILURE() << "reported: " << e;

    for (const win::WideString& name : {first, second, third}) {
        const ProbedFile file = ProbeFile(win::WideToUtf8(name));
        SCOPED_TRACE(win::WideToUtf8(name));
        ASSERT_TRUE(file.opened);
        EXPECT_NEAR(file.duration, 1.0, 0.1);
        ASSERT_EQ(file.streams.size(), 2u);
        EXPECT_NEAR(file.First(AVMEDIA_TYPE_VIDEO)->packets, 30, 1);
    }
}

// The folder is missing, not just the file, so the output cannot be created. The run must not
// start, and the component must not make the folder to help itself.
TEST_F(RecordingTest, AnUnwritablePathIsReportedAndLeavesNothing) {
    component->set_Mode(TMWMode::Mode_Video_Capture);
    const std::filesystem::path missing = scratch.Path() / "no such folder";
    component->set_Output_Filename(win::Utf8ToWide((missing / "x.avi").string()));
    component->Start();
    EXPECT_EQ(component->Status(), TMWStatus::Status_FREE);
    EXPECT_TRUE(Reported("Unable to create output file."));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// The camcorder's DV frames go to the file without being decoded or encoded again. That makes an
// exact check possible: the same pictures are encoded here and compared byte for byte.
TEST_F(RecordingTest, DirectStreamDvKeepsTheCamcordersFramesByteForByte) {
    component->set_Mode(TMWMode::Mode_Video_Capture);
    component->set_Output_Format(TMWOutputFormat::Format_DirectStream_DV);
    component->set_Video_CaptureDevice(u"Virtual DV Camcorder (DV)");
    component->set_Audio_RecordAudio(false);
    component->set_Output_Filename(scratch.File("direct.avi"));
    Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    // Both pointers are followed below to work the tape transport, so the test ends here if the
    // camcorder offers none.
    ASSERT_TRUE(component->CaptureSource && component->CaptureSource->ExtTransport);
    EXPECT_TRUE(component->FileSink);
    ASSERT_EQ(component->CaptureSource->ExtTransport->put_Mode(win::ED_MODE_PLAY), win::S_OK);
    const auto waiting = [&] { return SourcesWaiting(1); };
    // Half a frame a step, as in Record, but at the camcorder's 25 frames a second: 200000 units,
    // of which fifty make exactly one second. Sound is off, so only one source waits.
    while (clock->Time() < kSecond) {
        ASSERT_TRUE(waiting());
        clock->Advance(kSecond / 50);
    }
    ASSERT_TRUE(waiting());
    component->Stop();
    for (const std::string& e : errors) ADD_FAILURE() << "reported: " << e;

    const ProbedFile file = ProbeFile(File(), 1000);
    ASSERT_TRUE(file.opened);
    const auto* video = file.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, AV_CODEC_ID_DVVIDEO);
    EXPECT_NEAR(video->packets, 25, 1);
    EXPECT_EQ(video->decodeErrors, 0);
    // Frame n of the camcorder is the test pattern of frame n, DV-encoded:
    // each recorded frame is that, unchanged.
    win::HRESULT hr = win::S_OK;
    win::devices::PictureEncoder::Settings dv;
    dv.codec = "dvvideo";
    dv.bitRate = 25000000;
    // With no packets kept the loop below would compare nothing and pass.
    ASSERT_FALSE(video->firstPackets.empty());
    for (std::size_t k = 0; k < video->firstPackets.size(); ++k) {
        const std::vector<uint8_t>& recorded = video->firstPackets[k];
        // The fixed size of a 25 Mbit/s DV frame with 576 lines: 12 sequences of 150 blocks of 80
        // bytes, 144000 in all.
        ASSERT_EQ(recorded.size(), 144000u) << k;
        // A new encoder for each frame, so that nothing carried over from the frame before can
        // affect the bytes compared.
        auto encoder = win::devices::PictureEncoder::Create(dv, hr);
        ASSERT_TRUE(encoder);
        win::devices::Picture picture(720, 576);
        win::devices::DrawTestPattern(picture, static_cast<int64_t>(k));
        ASSERT_EQ(encoder->Encode(picture), win::S_OK);
        // Compared as a plain truth value: a failure names the frame instead of printing two
        // buffers of 144000 bytes.
        EXPECT_TRUE(encoder->Output() == recorded) << "frame " << k;
    }
}

// The refusal does not stop the run. The component still reaches Status_WORK and reports the
// message, but no DV encoder is made, and so the test has a run to stop.
TEST_F(RecordingTest, AudioCaptureToDvIsRefusedAndAddsNothing) {
    component->set_Mode(TMWMode::Mode_Audio_Capture);
    component->set_Output_Format(TMWOutputFormat::Format_DV);
    Start();
    EXPECT_EQ(component->Status(), TMWStatus::Status_WORK);
    EXPECT_TRUE(Reported("Unable to record DV without video."));
    EXPECT_FALSE(component->DVEncoder);
    component->Stop();
}

TEST_F(RecordingTest, TheMatroskaMuxerIsFoundByItsNameInAnyCase) {
    // Installed with the other makers' filters.
    EXPECT_TRUE(component->Filter_Exists_Matroska_Muxer());
    // A system without it.
    const std::optional<win::RegisteredFilter> installed = win::FilterRegistry::Find(CLSID_MatroskaMuxer);
    // The entry is kept so that it can be put back, and it is dereferenced below, so the test
    // cannot go on without it.
    ASSERT_TRUE(installed);
    ASSERT_TRUE(win::FilterRegistry::Unregister(CLSID_MatroskaMuxer));
    // Puts the muxer back however the test ends, a failed ASSERT included, because recordings in
    // other tests look it up by name. It holds only a reference, so the saved entry must be
    // declared before it and outlive it.
    struct Reinstall {
        const win::RegisteredFilter& entry;
        ~Reinstall() { win::FilterRegistry::Register(entry); }
    } reinstall{*installed};
    // Selecting the category again makes the enumerator take up the change in the registry. The
    // same is done after the next registration.
    component->FilterEnum->SelectGUIDCategory(win::CLSID_LegacyAmFilterCategory);
    EXPECT_FALSE(component->Filter_Exists_Matroska_Muxer());
    // A class id other than the muxer's own, so that only the name can make the lookup succeed.
    const win::CLSID clsid = win::GUID::Parse("{6E0C2D41-0B7A-4F3E-9A51-2C8D7E6F5A01}");
    win::RegisteredFilter entry;
    entry.clsid = clsid;
    // The entry can be listed but never created. The lookup passes only if it goes by the
    // registration and does not try to make the filter.
    entry.factory = [](win::ComPtr<win::IUnknown>&) -> win::HRESULT { return win::E_NOTIMPL; };
    entry.friendlyName = u"matroska MUXER";
    entry.categories = {win::CLSID_LegacyAmFilterCategory};
    ASSERT_TRUE(win::FilterRegistry::Register(entry));
    component->FilterEnum->SelectGUIDCategory(win::CLSID_LegacyAmFilterCategory);
    EXPECT_TRUE(component->Filter_Exists_Matroska_Muxer());
    // Removed before the destructor above registers the real muxer again, so that the two entries
    // are never present together.
    win::FilterRegistry::Unregister(clsid);
}

// The picture's flashes and the sound's clicks, read back from a recording:
// their times in seconds as the file places them.
struct Marks {
    std::vector<double> flashes;
    std::vector<double> clicks;
};

// The two kinds of mark are timed in different ways: flashes by the timestamp of their frame,
// clicks by counting the decoded samples before them. If lost sound were not filled in, each later
// click would move forward against its flash, and that is the drift CheckInStep looks for. It
// expects one audio stream, since a single counter serves the whole file.
Marks ReadMarks(const std::string& path) {
    Marks marks;
    int64_t audioSamples = 0;
    // Kept outside the callback because a click may run over the end of one audio frame into the
    // next, and must still be counted once.
    bool inClick = false;
    probe::DecodeCallbacks read;
    read.onFrame = [&](const AVStream& st, const AVFrame& frame) {
        if (st.codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            // A flash is a white frame: the luma (YUY2: every other byte;
            // planar: the first plane) near full.
            const uint8_t* row = frame.data[0];
            // In YUY2 the luma is at bytes 0, 2, 4 and so on, with colour between. The planar
            // formats have nothing but luma in their first plane. Only the top row is read, which
            // is enough as a flash fills the frame.
            const int step = frame.format == AV_PIX_FMT_YUYV422 ? 2 : 1;
            int64_t sum = 0;
            for (int x = 0; x < frame.width; ++x) sum += row[step * x];
            // A mean over 200 takes in white in either range, 235 or 255. Each white frame adds a
            // mark of its own.
            if (sum / frame.width > 200)
                marks.flashes.push_back(static_cast<double>(frame.pts) * av_q2d(st.time_base));
        } else if (st.codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            // A click is full scale; the tone stays at half of it.
            const int channels = frame.ch_layout.nb_channels;
            // Reads the first channel only. Planar float has it alone in the first plane; anything
            // else is taken as interleaved 16-bit, where sample 3 of a stereo frame is at index 6.
            // Codecs that decode to another layout need a branch here. Dividing by 32768 puts the
            // half-scale tone at about 0.5, well under the threshold.
            const auto level = [&](int n) {
                if (frame.format == AV_SAMPLE_FMT_FLTP) return reinterpret_cast<const float*>(frame.data[0])[n];
                return reinterpret_cast<const int16_t*>(frame.data[0])[n * channels] / 32768.0f;
            };
            for (int n = 0; n < frame.nb_samples; ++n, ++audioSamples) {
                // (Vorbis brings the click back a little below full scale.)
                const bool loud = level(n) > 0.8f;
                // Only the step from quiet to loud makes a mark, so a click of many samples gives
                // one time, that of its first. Sample 88200 at 44100 Hz is placed at 2.0 seconds.
                if (loud && !inClick) marks.clicks.push_back(static_cast<double>(audioSamples) / frame.sample_rate);
                inClick = loud;
            }
        }
    };
    probe::DecodeFile(path, read);
    return marks;
}

// Records `seconds` in the format, once through a leap of the clock that
// drops frames and loses a sound buffer, and checks that every click of
// the sound has its flash of the picture within a frame in the file.
void RecordingTest::CheckInStep(TMWOutputFormat format, const char* file, int seconds,
                                const std::function<void(TMWPixhaul6&)>& settings) {
    // The camera flashes and the microphone clicks together every second.
    std::vector<win::devices::Device> devices = win::devices::DefaultDevices();
    // Set on all the devices, so that camera and microphone share one period and their marks fall
    // due together.
    for (auto& d : devices) d.syncMarkPeriod = kSecond;
    win::devices::InstallDevices(devices);
    // The device set is shared beyond this test. A destructor restores it on the early returns of
    // the ASSERTs too.
    struct Restore {
        ~Restore() { win::devices::InstallDevices(win::devices::DefaultDevices()); }
    } restore;

    // The smallest packed picture keeps a minute small.
    component->set_Mode(TMWMode::Mode_Video_Preview);
    // A short preview serves only to get at the capture source and its list of formats; the
    // recording proper starts further down on a new clock.
    component->Start();
    ASSERT_TRUE(component->CaptureSource);
    win::WideString small;
    for (win::Integer i = 0; i < component->CaptureSource->Formats.Count(); ++i) {
        const auto* f = dynamic_cast<const TMWVideoCaptureFormat*>(component->CaptureSource->Formats.Items(i));
        // The cast gives null for an item of another type. There is no break, so the last match is
        // the one kept.
        if (f != nullptr && f->SubType == win::MEDIASUBTYPE_YUY2 && f->Width == 160) small = f->Name;
    }
    component->Stop();
    // Stops here if the camera has no such format, as the recording would otherwise be asked for
    // one with no name.
    ASSERT_FALSE(small.empty());

    component->set_Mode(TMWMode::Mode_Video_Capture);
    component->set_Output_Format(format);
    component->set_Output_Filename(scratch.File(file));
    component->set_Video_CaptureFormat(small);
    // The named format, not the largest.
    component->set_Video_CaptureFormat_UseBest(false);
    // Fixes the length of a frame, on which the step of the clock and the tolerance of one frame
    // both rest.
    component->set_Video_FrameRate(30.0);
    // Called without a test for null, unlike the rows of the format table, so callers must pass a
    // function.
    settings(*component);
    NewClock();
    Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    const win::REFERENCE_TIME step = kSecond / 30;  // one frame: the camera never falls behind
    const auto waiting = [&] { return SourcesWaiting(2); };
    bool jumped = false;
    while (clock->Time() < seconds * kSecond) {
        ASSERT_TRUE(waiting());
        // Once, the clock leaps: the camera drops frames and the microphone
        // loses a buffer, as on a loaded machine.
        const bool leap = !jumped && clock->Time() >= seconds * kSecond / 3 + kSecond / 2;
        // The leap comes at the first step past a third of the run plus half a second: 20.5
        // seconds into a minute, about 3.83 into ten seconds. It covers 1428571 units, a little
        // over four frames, and the flag keeps it from happening twice.
        jumped = jumped || leap;
        clock->Advance(leap ? kSecond / 7 : step);
    }
    ASSERT_TRUE(waiting());
    component->Stop();
    for (const std::string& e : errors) ADD_FAILURE() << "reported: " << e;

    const Marks marks = ReadMarks(File());
    // Up to two marks may be missing, at the ends or in the leap: 58 are enough for a minute, 8
    // for ten seconds. For runs of more than two seconds this also ensures that the back() calls
    // below have something to return.
    ASSERT_GE(marks.clicks.size(), static_cast<std::size_t>(seconds - 2));
    ASSERT_GE(marks.flashes.size(), static_cast<std::size_t>(seconds - 2));
    const double frame = 1.0 / 30;
    for (const double click : marks.clicks) {
        // Starts far beyond the tolerance, so a click with no flash near it fails. The search goes
        // from clicks to flashes only; a flash without a click passes. The 1e-6 added to the limit
        // absorbs rounding in the times.
        double nearest = 1e9;
        for (const double flash : marks.flashes) nearest = std::min(nearest, std::abs(flash - click));
        EXPECT_LE(nearest, frame + 1e-6) << "click at " << click;
    }
    // The last marks too: the picture has not run ahead of the sound.
    EXPECT_NEAR(marks.flashes.back(), marks.clicks.back(), frame + 1e-6);
}

TEST_F(RecordingTest, PictureAndSoundStayInStepForAMinuteThroughADroppedFrameAndALostBuffer) {
    // Raw picture and PCM sound reach the reader without loss, so here the marks come back just as
    // the devices made them.
    CheckInStep(TMWOutputFormat::Format_AVI, "sync.avi", kSyncSeconds, Uncompressed);
}

TEST_F(RecordingTest, WebMPictureAndSoundStayInStepThroughADroppedFrameAndALostBuffer) {
    CheckInStep(TMWOutputFormat::Format_WebM, "sync.webm", 10, RealtimeWebM);
}

TEST_F(RecordingTest, CustomMatroskaPictureAndSoundStayInStepThroughADroppedFrameAndALostBuffer) {
    // MJPEG decodes to planar pictures and PCM to 16-bit samples, so this run takes the one-byte
    // step and the integer branch in ReadMarks.
    CheckInStep(TMWOutputFormat::Format_Custom, "sync.mkv", 10, [](TMWPixhaul6& c) {
        c.set_Custom_Output_Video_Codec(u"MJPEG Compressor");
        c.set_Custom_Output_Audio_Codec(u"PCM");
        c.set_Custom_Output_Mux_Filter_Name(u"Matroska Muxer");
    });
}

}  // namespace
}  // namespace pixhaul::run_test
