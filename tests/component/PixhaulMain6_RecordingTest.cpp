// Recordings made by the component on the virtual devices, under a manual
// clock, read back with libavformat and libavcodec.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/component/PixhaulMain6_RunTestSupport.h"
#include "tests/support/MediaFileProbe.h"

namespace pixhaul::run_test {
namespace {

using probe::ProbedFile;
using probe::ProbeFile;

constexpr win::REFERENCE_TIME kSecond = 10000000;

// A component whose graph runs on a manual clock, with no renderer and no
// loudspeaker, so that only the sources wait on the clock.
class RecordingTest : public ComponentRunTest {
protected:
    void SetUp() override {
        ComponentRunTest::SetUp();
        component->set_Video_Renderer(TMWVideoRenderer::VR_NONE);
        component->set_Audio_PlayAudio(false);
        // The first filter-added notice comes while the graph is assembled,
        // before it runs: the clock is chosen then.
        component->OnFilterAdded = [this](win::WideString, win::IInterface*) {
            if (clockSet_ || !component->FilterGraph) return;
            win::ComPtr<win::IMediaFilter> media;
            if (win::SUCCEEDED(component->FilterGraph->QueryInterface(win::IID_IMediaFilter, media.put_void())))
                clockSet_ = win::SUCCEEDED(media->SetSyncSource(clock.get()));
        };
    }

    // Starts, moves the clock on in half frames until `seconds` of stream
    // time have passed (each step once every source waits again), stops.
    void Record(double seconds, int sources) {
        component->Start();
        ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
        ASSERT_TRUE(clockSet_);
        const auto end = static_cast<win::REFERENCE_TIME>(seconds * kSecond);
        const win::REFERENCE_TIME step = kSecond / 60;
        const auto waiting = [&] {
            return WaitFor([&] { return clock->PendingAdvises() >= static_cast<std::size_t>(sources); });
        };
        while (clock->Time() < end) {
            ASSERT_TRUE(waiting()) << "a source stopped waiting on the clock at " << clock->Time();
            clock->Advance(step);
        }
        ASSERT_TRUE(waiting());
        component->Stop();
    }

    std::string File() const { return win::WideToUtf8(component->Output_Filename()); }

    win::ComPtr<win::ManualClock> clock = win::MakeCom<win::ManualClock>(0);

private:
    bool clockSet_ = false;
};

struct Case {
    const char* name;
    TMWMode mode;
    TMWOutputFormat format;
    const char* file;
    std::function<void(TMWPixhaul6&)> settings;
    const char* container;
    AVCodecID video;  // AV_CODEC_ID_NONE: no video stream
    AVCodecID audio;  // AV_CODEC_ID_NONE: no audio stream
    int frames;       // video frames in two seconds
};

void Uncompressed(TMWPixhaul6& c) {
    c.set_Video_Use_Compression(false);
    c.set_Video_Use_Compression_DecodeUncompressedToRGB(false);
    c.set_Audio_Use_Compression(false);
}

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
             Uncompressed(c);
             c.set_Audio_Use_Compression(true);
             c.set_Audio_Codec_Name(u"IMA ADPCM");
             c.set_Audio_Codec_BPS(4);
         },
         "avi", AV_CODEC_ID_RAWVIDEO, AV_CODEC_ID_ADPCM_IMA_WAV, 60},
        {"avi without audio", TMWMode::Mode_Video_Capture, TMWOutputFormat::Format_AVI, "silent.avi",
         [](TMWPixhaul6& c) {
             Uncompressed(c);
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        component->set_Mode(c.mode);
        component->set_Output_Format(c.format);
        component->set_Output_Filename(scratch.File(c.file));
        // The defaults of the recording settings, then the case's.
        TMWPixhaul6::Properties().ApplyDefaults(*component);
        component->set_Video_Renderer(TMWVideoRenderer::VR_NONE);
        component->set_Audio_PlayAudio(false);
        component->set_Video_CaptureDevice(u"Virtual Webcam");
        component->set_Audio_CaptureDevice(u"Virtual Microphone");
        component->set_Output_Filename(scratch.File(c.file));
        component->set_Mode(c.mode);
        component->set_Output_Format(c.format);
        if (c.settings) c.settings(*component);
        clock = win::MakeCom<win::ManualClock>(0);
        Record(2.0, c.mode == TMWMode::Mode_Audio_Capture ? 1 : 2);
        for (const std::string& e : errors) ADD_FAILURE() << "reported: " << e;

        const ProbedFile file = ProbeFile(File());
        ASSERT_TRUE(file.opened) << File();
        EXPECT_EQ(file.format.substr(0, file.format.find(',')), c.container);
        EXPECT_FALSE(file.durationFromBitrate);
        EXPECT_NEAR(file.duration, 2.0, 0.1);
        EXPECT_EQ(file.Count(AVMEDIA_TYPE_VIDEO), c.video == AV_CODEC_ID_NONE ? 0 : 1);
        EXPECT_EQ(file.Count(AVMEDIA_TYPE_AUDIO), c.audio == AV_CODEC_ID_NONE ? 0 : 1);
        if (const auto* v = file.First(AVMEDIA_TYPE_VIDEO)) {
            EXPECT_EQ(v->codec, c.video);
            EXPECT_NEAR(v->packets, c.frames, 1);
            EXPECT_EQ(v->decodeErrors, 0);
            EXPECT_EQ(v->decodedFrames + v->emptyPackets, v->packets);
        }
        if (const auto* a = file.First(AVMEDIA_TYPE_AUDIO)) {
            EXPECT_EQ(a->codec, c.audio);
            EXPECT_EQ(a->decodeErrors, 0);
            ASSERT_GT(a->sampleRate, 0);
            EXPECT_NEAR(static_cast<double>(a->decodedSamples) / a->sampleRate, 2.0, 0.1);
        }
    }
}

}  // namespace
}  // namespace pixhaul::run_test
