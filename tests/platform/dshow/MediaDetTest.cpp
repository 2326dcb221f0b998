/*
 * Writes small media files with libavformat into a fresh temporary directory, then opens them
 * through IMediaDet and compares what it reports with what was written. A TestFile takes its
 * streams first and its packets afterwards, and must be destroyed before the file is opened, which
 * is why the tests keep it in an inner block. The fixture creates the detector anew for each test
 * and offers helpers that read the currently selected stream. That selection is state inside the
 * detector, so the order of the put_CurrentStream calls decides what the later getters describe.
 */
#include "platform/dshow/MediaDet.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/BStr.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinString.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace win {
namespace {

// Writes a media file with libavformat: PCM audio, raw BGR24 video or MJPEG
// video encoded with libavcodec, 25 pictures a second.
class TestFile {
public:
    // The checks are EXPECT and not ASSERT because the ASSERT macros contain a return statement,
    // which a constructor does not allow.
    TestFile(const std::string& path, const char* format) {
        EXPECT_GE(avformat_alloc_output_context2(&out_, nullptr, format, path.c_str()), 0);
        EXPECT_GE(avio_open(&out_->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    }
    // The output is closed before the format context is freed, because the context holds the
    // pointer to it. Closing also flushes buffered bytes, so the file is complete once this has
    // run.
    ~TestFile() {
        avcodec_free_context(&encoder_);
        if (out_ != nullptr) avio_closep(&out_->pb);
        avformat_free_context(out_);
    }

    // Call before Write, since the header describes the streams. The order of the Add calls fixes
    // the stream numbers that the tests later select: video added first is stream 0, and audio
    // added after it is stream 1.
    void AddPcm(int rate, int channels) {
        audio_ = avformat_new_stream(out_, nullptr);
        AVCodecParameters* par = audio_->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AV_CODEC_ID_PCM_S16LE;
        par->sample_rate = rate;
        av_channel_layout_default(&par->ch_layout, channels);
        par->bits_per_coded_sample = 16;
        // One block is a 16-bit sample for every channel, so stereo gives 4 bytes. At 44100 Hz the
        // bit rate below comes to 44100 * 2 * 16 = 1411200.
        par->block_align = channels * 2;
        par->bit_rate = int64_t{rate} * channels * 16;
        audio_->time_base = AVRational{1, rate};
        rate_ = rate;
        channels_ = channels;
    }

    // Leaves encoder_ null, which is how WritePicture knows to store the pixels as they are.
    void AddRawVideo(int width, int height) {
        video_ = avformat_new_stream(out_, nullptr);
        AVCodecParameters* par = video_->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_RAWVIDEO;
        par->format = AV_PIX_FMT_BGR24;
        par->width = width;
        par->height = height;
        par->bits_per_coded_sample = 24;
        video_->time_base = AVRational{1, 25};
        video_->avg_frame_rate = AVRational{25, 1};
    }

    void AddMjpeg(int width, int height) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        ASSERT_NE(codec, nullptr);
        encoder_ = avcodec_alloc_context3(codec);
        encoder_->width = width;
        encoder_->height = height;
        encoder_->pix_fmt = AV_PIX_FMT_YUVJ420P;
        encoder_->time_base = AVRational{1, 25};
        // Some containers keep the codec's setup data in the file header and not in the packets.
        // The encoder has to be told before it is opened.
        if ((out_->oformat->flags & AVFMT_GLOBALHEADER) != 0) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ASSERT_GE(avcodec_open2(encoder_, codec, nullptr), 0);
        video_ = avformat_new_stream(out_, nullptr);
        // Copied after avcodec_open2, so that whatever the encoder settled while opening reaches
        // the stream too.
        avcodec_parameters_from_context(video_->codecpar, encoder_);
        video_->time_base = AVRational{1, 25};
        video_->avg_frame_rate = AVRational{25, 1};
    }

    // Writes `seconds` of grey pictures and silence.
    void Write(int seconds) {
        // Both streams must exist by now. ASSERT leaves just this function on failure, and the
        // calling test carries on.
        ASSERT_GE(avformat_write_header(out_, nullptr), 0);
        for (int frame = 0; frame < seconds * 25; ++frame) {
            if (video_ != nullptr) WritePicture(frame);
            if (audio_ != nullptr) {
                // A packet of sound lasts as long as one picture, 1/25 s. For 44100 Hz stereo that
                // is 1764 sample frames or 7056 bytes, and two seconds make 50 such packets. The
                // rates used here divide by 25 without a remainder, so no samples are lost to the
                // integer division.
                std::vector<uint8_t> silence(static_cast<std::size_t>(rate_ / 25 * channels_ * 2));
                WritePacket(audio_, silence, int64_t{frame} * (rate_ / 25), rate_ / 25);
            }
        }
        // A null picture tells the encoder that no more will come, so it gives out the packets it
        // still holds. This has to happen before the trailer closes the file.
        if (encoder_ != nullptr) Encode(nullptr);
        ASSERT_GE(av_write_trailer(out_), 0);
    }

private:
    void WritePicture(int frame) {
        const AVCodecParameters* par = video_->codecpar;
        // Without an encoder the packet is the picture itself: 320 x 240 at 3 bytes a pixel is
        // 230400 bytes, filled with the frame number.
        if (encoder_ == nullptr) {
            std::vector<uint8_t> picture(static_cast<std::size_t>(par->width * par->height * 3),
                                         static_cast<uint8_t>(frame));
            WritePacket(video_, picture, frame, 1);
            return;
        }
        AVFrame* picture = av_frame_alloc();
        picture->format = encoder_->pix_fmt;
        picture->width = encoder_->width;
        picture->height = encoder_->height;
        ASSERT_GE(av_frame_get_buffer(picture, 0), 0);
        for (int plane = 0; plane < 3; ++plane) {
            // In 4:2:0 the two colour planes have half the rows of the brightness plane, so 240
            // rows become 120. The fill uses linesize and not the width, because rows may be
            // padded. The value 128 is mid grey for brightness and neutral for colour.
            const int rows = plane == 0 ? picture->height : picture->height / 2;
            std::memset(picture->data[plane], 128, static_cast<std::size_t>(picture->linesize[plane] * rows));
        }
        // Counted in the encoder's time base of 1/25 s, so the frame number serves as the
        // timestamp.
        picture->pts = frame;
        Encode(picture);
        av_frame_free(&picture);
    }

    // One picture may yield no packet, one or several, so this reads until the encoder reports an
    // error code. That is the normal end of the loop: it either wants more input or, after the
    // null picture, has been drained.
    void Encode(const AVFrame* picture) {
        ASSERT_GE(avcodec_send_frame(encoder_, picture), 0);
        AVPacket* packet = av_packet_alloc();
        while (avcodec_receive_packet(encoder_, packet) >= 0) {
            // Writing the header may have replaced the time base that was asked for the stream, so
            // the encoder's 1/25 s units are converted to the one now in force.
            av_packet_rescale_ts(packet, encoder_->time_base, video_->time_base);
            packet->stream_index = video_->index;
            // The call takes over the packet's data and leaves the packet blank, so the loop can
            // use it again.
            EXPECT_GE(av_interleaved_write_frame(out_, packet), 0);
        }
        av_packet_free(&packet);
    }

    void WritePacket(AVStream* stream, const std::vector<uint8_t>& data, int64_t pts, int64_t duration) {
        AVPacket* packet = av_packet_alloc();
        ASSERT_GE(av_new_packet(packet, static_cast<int>(data.size())), 0);
        std::memcpy(packet->data, data.data(), data.size());
        // Nothing is reordered in uncompressed data, so decoding and presentation times are equal.
        // The key flag below fits as well, since such a packet depends on no other.
        packet->pts = packet->dts = pts;
        packet->duration = duration;
        packet->stream_index = stream->index;
        packet->flags |= AV_PKT_FLAG_KEY;
        EXPECT_GE(av_interleaved_write_frame(out_, packet), 0);
        av_packet_free(&packet);
    }

    // Owns the streams, so audio_ and video_ below are borrowed pointers that die with it. Either
    // stays null when the file has no such stream, and Write then skips it.
    AVFormatContext* out_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* audio_ = nullptr;
    AVStream* video_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
};

// Gives each test its own directory and its own detector with no file open. The helpers use EXPECT
// or ASSERT themselves, and an ASSERT that fails in one ends the helper and not the test.
class MediaDetTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterMediaDet();
        // mkdtemp overwrites the X characters in place with a unique ending, so the string must be
        // writable and is copied to dir_ only afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "pixhaul-mediadet-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ASSERT_EQ(
            CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet, det_.put_void()),
            S_OK);
    }
    void TearDown() override {
        // The detector is let go before the files it may have open are deleted. The error_code
        // overload keeps a failed removal from throwing.
        det_.Reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string Path(const char* name) const { return (dir_ / name).string(); }

    // Hands the result back unchecked, because some tests expect a refusal.
    HRESULT Open(const std::string& path) {
        BStr name(Utf8ToWide(path));
        return det_->put_Filename(name.get());
    }

    // The current stream's type; the caller's copy frees itself.
    AmMediaType StreamType() {
        AM_MEDIA_TYPE raw;
        EXPECT_EQ(det_->get_StreamMediaType(&raw), S_OK);
        // The caller owns the block in raw, so it is freed as soon as mt has a copy of its own.
        AmMediaType mt(raw);
        FreeMediaType(raw);
        return mt;
    }

    void ExpectPcm(LONG stream, DWORD rate, WORD channels) {
        // The stream stays selected after the return, so a following Length() measures this one.
        ASSERT_EQ(det_->put_CurrentStream(stream), S_OK);
        GUID major;
        ASSERT_EQ(det_->get_StreamType(&major), S_OK);
        EXPECT_EQ(major, MEDIATYPE_Audio);
        const AmMediaType mt = StreamType();
        EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
        EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
        EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);
        const auto* wfx = mt.FormatAs<WAVEFORMATEX>();
        ASSERT_NE(wfx, nullptr);
        EXPECT_EQ(wfx->wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(wfx->nSamplesPerSec, rate);
        EXPECT_EQ(wfx->nChannels, channels);
        EXPECT_EQ(wfx->wBitsPerSample, 16);
        EXPECT_EQ(wfx->nBlockAlign, channels * 2);
        // For 44100 Hz stereo this is 44100 * 2 * 2 = 176400 bytes a second.
        EXPECT_EQ(wfx->nAvgBytesPerSec, rate * channels * 2);
        EXPECT_TRUE(mt.bFixedSizeSamples);
        EXPECT_EQ(mt.lSampleSize, channels * 2u);
        double rateOut = -1;
        // Sound has no frame rate, and the getter must say so with an error instead of giving a
        // number.
        EXPECT_EQ(det_->get_FrameRate(&rateOut), VFW_E_INVALIDMEDIATYPE);
    }

    // The result points into mt's format block, so mt must outlive it. The video stream must
    // already be selected, because the frame rate is asked of the detector and not read from mt.
    const BITMAPINFOHEADER* ExpectVideo(const AmMediaType& mt, const GUID& subtype) {
        EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
        EXPECT_EQ(mt.subtype, subtype);
        EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
        const auto* vih = mt.FormatAs<VIDEOINFOHEADER>();
        if (vih == nullptr) return nullptr;
        // Times are in units of 100 ns: 400000 of them are 40 ms, one picture at 25 a second.
        EXPECT_EQ(vih->AvgTimePerFrame, 400000);
        EXPECT_EQ(vih->bmiHeader.biWidth, 320);
        EXPECT_EQ(vih->bmiHeader.biHeight, 240);
        EXPECT_EQ(vih->bmiHeader.biSize, sizeof(BITMAPINFOHEADER));
        double fps = 0;
        EXPECT_EQ(det_->get_FrameRate(&fps), S_OK);
        EXPECT_DOUBLE_EQ(fps, 25.0);
        return &vih->bmiHeader;
    }

    double Length() {
        // An impossible start value, so that a getter that succeeds without writing anything is
        // noticed.
        double seconds = -1;
        EXPECT_EQ(det_->get_StreamLength(&seconds), S_OK);
        return seconds;
    }

    LONG Streams() {
        LONG n = -1;
        EXPECT_EQ(det_->get_OutputStreams(&n), S_OK);
        return n;
    }

    std::filesystem::path dir_;
    ComPtr<IMediaDet> det_;
};

TEST_F(MediaDetTest, WaveFileHasOnePcmStream) {
    {
        TestFile file(Path("tone.wav"), "wav");
        file.AddPcm(44100, 2);
        file.Write(2);
    }
    ASSERT_EQ(Open(Path("tone.wav")), S_OK);
    ASSERT_EQ(Streams(), 1);
    ExpectPcm(0, 44100, 2);
    // 50 packets of 1764 sample frames are 88200, and at 44100 Hz that is 2 seconds.
    EXPECT_NEAR(Length(), 2.0, 0.01);

    BStr name;
    ASSERT_EQ(det_->get_Filename(name.put()), S_OK);
    EXPECT_EQ(name.View(), Utf8ToWide(Path("tone.wav")));
    BStr type;
    ASSERT_EQ(det_->get_StreamTypeB(type.put()), S_OK);
    // The text form of MEDIATYPE_Audio, with braces and capital hex digits.
    EXPECT_EQ(type.View(), u"{73647561-0000-0010-8000-00AA00389B71}");
}

TEST_F(MediaDetTest, AviWithRawVideoAndPcm) {
    {
        TestFile file(Path("raw.avi"), "avi");
        file.AddRawVideo(320, 240);
        file.AddPcm(22050, 1);
        file.Write(1);
    }
    ASSERT_EQ(Open(Path("raw.avi")), S_OK);
    ASSERT_EQ(Streams(), 2);

    ASSERT_EQ(det_->put_CurrentStream(0), S_OK);
    const AmMediaType mt = StreamType();
    const BITMAPINFOHEADER* bih = ExpectVideo(mt, MEDIASUBTYPE_RGB24);
    ASSERT_NE(bih, nullptr);
    EXPECT_EQ(bih->biCompression, BI_RGB);
    EXPECT_EQ(bih->biBitCount, 24);
    // A row is 320 * 3 = 960 bytes, already a multiple of 4, so no padding adds to the 230400.
    EXPECT_EQ(bih->biSizeImage, 320u * 240 * 3);
    EXPECT_TRUE(mt.bFixedSizeSamples);
    EXPECT_FALSE(mt.bTemporalCompression);
    EXPECT_EQ(mt.lSampleSize, 320u * 240 * 3);
    // Stream 0 is still selected here, so this is the video's length: 25 pictures at 25 a second.
    EXPECT_NEAR(Length(), 1.0, 0.05);

    ExpectPcm(1, 22050, 1);
    LONG current = -1;
    EXPECT_EQ(det_->get_CurrentStream(&current), S_OK);
    EXPECT_EQ(current, 1);
}

TEST_F(MediaDetTest, MatroskaWithMjpegAndPcm) {
    {
        TestFile file(Path("mjpeg.mkv"), "matroska");
        file.AddMjpeg(320, 240);
        file.AddPcm(48000, 2);
        file.Write(1);
    }
    ASSERT_EQ(Open(Path("mjpeg.mkv")), S_OK);
    ASSERT_EQ(Streams(), 2);
    ASSERT_EQ(det_->put_CurrentStream(0), S_OK);
    const AmMediaType mt = StreamType();
    const BITMAPINFOHEADER* bih = ExpectVideo(mt, MEDIASUBTYPE_MJPG);
    ASSERT_NE(bih, nullptr);
    EXPECT_EQ(bih->biCompression, MAKEFOURCC('M', 'J', 'P', 'G'));
    EXPECT_EQ(bih->biBitCount, 24);
    // Compressed pictures differ in size, unlike the raw ones in the AVI test.
    EXPECT_FALSE(mt.bFixedSizeSamples);
    EXPECT_FALSE(mt.bTemporalCompression);  // every picture stands alone
    ExpectPcm(1, 48000, 2);
}

TEST_F(MediaDetTest, FilesThatAreNoMediaAreRefused) {
    {
        TestFile file(Path("good.wav"), "wav");
        file.AddPcm(8000, 1);
        file.Write(1);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // file is opened. The next line makes a file of no length the same way.
    std::ofstream(Path("notes.txt")) << "These are not the sounds you are looking for.\nJust text.\n";
    std::ofstream(Path("empty.avi"));
    std::filesystem::create_directory(dir_ / "folder.avi");

    struct Case {
        const char* what;
        std::string path;
        HRESULT expected;
    };
    const Case cases[] = {
        {"text file", Path("notes.txt"), VFW_E_INVALID_FILE_FORMAT},
        {"empty file", Path("empty.avi"), VFW_E_INVALID_FILE_FORMAT},
        {"missing file", Path("missing.wav"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"folder", Path("folder.avi"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"empty name", "", E_INVALIDARG},
    };
    for (const Case& c : cases) {
        // A good file is opened again before each bad name. Otherwise the errors checked below
        // could be left over from the case before.
        ASSERT_EQ(Open(Path("good.wav")), S_OK);
        EXPECT_EQ(Open(c.path), c.expected) << c.what;
        // The failed name replaced the file that was open.
        LONG n = -1;
        EXPECT_EQ(det_->get_OutputStreams(&n), E_INVALIDARG) << c.what;
        // n began at -1, so a zero shows that the getter clears its output even when it fails.
        EXPECT_EQ(n, 0) << c.what;
        AM_MEDIA_TYPE mt;
        EXPECT_EQ(det_->get_StreamMediaType(&mt), E_INVALIDARG) << c.what;
        EXPECT_EQ(mt.pbFormat, nullptr);
    }
}

TEST_F(MediaDetTest, StreamIndexesAndUnusedMethods) {
    {
        TestFile file(Path("a.wav"), "wav");
        file.AddPcm(8000, 1);
        file.Write(1);
    }
    EXPECT_EQ(det_->put_CurrentStream(0), E_INVALIDARG);  // no file yet
    ASSERT_EQ(Open(Path("a.wav")), S_OK);
    // The file has one stream, so 0 is the sole valid index. The two refused calls must leave the
    // selection at 0, as checked below.
    EXPECT_EQ(det_->put_CurrentStream(1), E_INVALIDARG);
    EXPECT_EQ(det_->put_CurrentStream(-1), E_INVALIDARG);
    LONG current = -1;
    EXPECT_EQ(det_->get_CurrentStream(&current), S_OK);
    EXPECT_EQ(current, 0);

    // A made-up non-null pointer that is never followed. It shows that the getter sets its output
    // to null although it is not implemented.
    IUnknown* filter = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(det_->get_Filter(&filter), E_NOTIMPL);
    EXPECT_EQ(filter, nullptr);
    EXPECT_EQ(det_->put_Filter(nullptr), E_NOTIMPL);
    LONG size = 0;
    EXPECT_EQ(det_->GetBitmapBits(0, &size, nullptr, 320, 240), E_NOTIMPL);
    EXPECT_EQ(det_->WriteBitmapBits(0, 320, 240, nullptr), E_NOTIMPL);
    EXPECT_EQ(det_->EnterBitmapGrabMode(0), E_NOTIMPL);
    EXPECT_EQ(det_->GetSampleGrabber(nullptr), E_NOTIMPL);
    EXPECT_EQ(det_->get_StreamMediaType(nullptr), E_POINTER);

    EXPECT_FALSE(RegisterMediaDet());  // already there
}

}  // namespace
}  // namespace win
