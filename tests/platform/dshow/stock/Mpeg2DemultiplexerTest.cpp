// The MPEG-2 demultiplexer: program streams that libavformat wrote, split
// and compared with what libavformat itself reads from them; hand-made
// streams for the edges (packets cut anywhere, damage, time stamps,
// substreams); and its pins and stream maps.
#include "platform/dshow/stock/Mpeg2Demultiplexer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/DShow.h"
#include "platform/dshow/FilterRegistry.h"
#include "tests/platform/dshow/stock/PushTestSupport.h"

namespace win {
namespace {

using push_test::Block;
using push_test::BlockSource;
using push_test::CollectingSink;
using push_test::PinOf;
using Bytes = std::vector<BYTE>;

// ---- Types the component asks for -----------------------------------------------

AmMediaType VideoPinType() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
    mt.bTemporalCompression = TRUE;
    mt.formattype = FORMAT_MPEG2Video;
    mt.SetFormat(nullptr, 136);
    return mt;
}

// The type describes the pin and is not checked against the stream: it says 256000 bit/s while
// WriteProgramStream encodes at 192000, and the packets still arrive, because they are chosen by
// stream id alone.
AmMediaType AudioPinType() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_MPEG1Payload;
    mt.formattype = FORMAT_WaveFormatEx;
    MPEG1WAVEFORMAT wf;
    wf.wfx.wFormatTag = WAVE_FORMAT_MPEG;
    wf.wfx.nChannels = 2;
    wf.wfx.nSamplesPerSec = 48000;
    wf.wfx.nBlockAlign = 4;
    wf.wfx.wBitsPerSample = 16;
    wf.fwHeadLayer = 2;
    wf.dwHeadBitrate = 256000;
    wf.fwHeadMode = 1;
    wf.fwHeadModeExt = 1;
    wf.wHeadEmphasis = 1;
    wf.fwHeadFlags = 0x1C;
    mt.SetFormat(&wf, sizeof wf);
    return mt;
}

AmMediaType ProgramStreamType() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Stream;
    mt.subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
    mt.formattype = FORMAT_None;
    return mt;
}

// Goes through COM class creation, as a client program would, so the class registration is covered
// as well. On failure the pointer is empty.
ComPtr<IMpeg2Demultiplexer> NewDemux() {
    ComPtr<IMpeg2Demultiplexer> demux;
    CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_IMpeg2Demultiplexer,
                     demux.put_void());
    return demux;
}

// CreateOutputPin takes a writable string, so the literal is copied first. The result code is
// dropped; a refused pin comes back as null.
ComPtr<IPin> MakePin(IMpeg2Demultiplexer* demux, const char16_t* name, AmMediaType type) {
    std::u16string text(name);
    ComPtr<IPin> pin;
    demux->CreateOutputPin(&type, text.data(), pin.put());
    return pin;
}

// Adds one stream id to a pin's map. The defaults ask for the bare payload, of every substream,
// from its first byte. A null pin gives E_NOINTERFACE, so a failed MakePin shows up in the
// caller's check.
HRESULT Map(IPin* pin, ULONG id, DWORD content = MPEG2_PROGRAM_ELEMENTARY_STREAM,
            ULONG substream = SUBSTREAM_FILTER_VAL_NONE, int offset = 0) {
    ComPtr<IMPEG2StreamIdMap> map;
    if (pin == nullptr || FAILED(pin->QueryInterface(IID_IMPEG2StreamIdMap, map.put_void())))
        return E_NOINTERFACE;
    return map->MapStreamId(id, content, substream, offset);
}

// source -> demultiplexer -> one collecting sink per output pin.
// Thread contract: one test thread.
struct DemuxGraph {
    struct Output {
        ComPtr<IPin> pin;
        ComPtr<CollectingSink> sink;
    };

    // Builds everything except the connections. Output pins must be added before Connect, which
    // joins only those that exist by then, and each pin needs a Map call to receive anything.
    explicit DemuxGraph(std::vector<Block> blocks) {
        demux = NewDemux();
        filter = demux.As<IBaseFilter>();
        source = MakeCom<BlockSource>(ProgramStreamType(), std::move(blocks));
        graph = push_test::NewGraph();
        graph->AddFilter(source.get(), u"Source");
        graph->AddFilter(filter.get(), u"Demux");
        control = graph.As<IMediaControl>();
        events = graph.As<IMediaEventEx>();
    }
    // Stops the graph while all filters are still held, so no data is flowing when the members are
    // released, even if a test left early through an ASSERT.
    ~DemuxGraph() {
        if (control) control->Stop();
    }
    // The reference points into a vector and dies with the next AddOutput, so tests copy the
    // Output; the copy shares the same pin and sink.
    Output& AddOutput(const char16_t* name, AmMediaType type = VideoPinType()) {
        Output out;
        out.pin = MakePin(demux.get(), name, std::move(type));
        out.sink = MakeCom<CollectingSink>(false);
        graph->AddFilter(out.sink.get(), name);
        outputs.push_back(out);
        return outputs.back();
    }
    // Joins the input first, then each output in the order added, and stops at the first failure,
    // whose code it returns.
    HRESULT Connect() {
        HRESULT hr = graph->ConnectDirect(PinOf(source.get(), u"Out").get(),
                                          PinOf(filter.get(), u"MPEG-2 Stream").get(), nullptr);
        for (Output& out : outputs) {
            if (FAILED(hr)) break;
            hr = graph->ConnectDirect(out.pin.get(), PinOf(out.sink.get(), u"In").get(), nullptr);
        }
        return hr;
    }
    // Runs until every sink has seen the end of the stream.
    bool RunToCompletion() {
        if (FAILED(control->Run())) return false;
        // The wait also succeeds when the graph ends by an error, so the event code has to be
        // compared too. After 20 seconds without any end it gives up and returns false.
        LONG code = 0;
        return events->WaitForCompletion(20000, &code) == S_OK && code == EC_COMPLETE;
    }

    // `demux` and `filter` are two interfaces of one object.
    ComPtr<IMpeg2Demultiplexer> demux;
    ComPtr<IBaseFilter> filter;
    ComPtr<BlockSource> source;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    std::vector<Output> outputs;
};

// ---- Program streams from libavformat -----------------------------------------------

std::string TempPath(const std::string& name) {
    // The process id keeps test processes that run at the same time from using each other's files.
    return (std::filesystem::temp_directory_path() /
            ("pixhaul-demux-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// A file that cannot be opened gives an empty vector, not an error.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Encodes and writes every packet the encoder gives for `frame` (null flushes).
bool EncodeAndWrite(AVFormatContext* oc, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    if (avcodec_send_frame(codec, frame) < 0) return false;
    AVPacket* pkt = av_packet_alloc();
    bool ok = true;
    // One frame in does not mean one packet out: with B frames the encoder holds pictures back and
    // later gives several. EAGAIN means it wants more input, and AVERROR_EOF that the flush is
    // done; both are normal ends of the loop.
    for (;;) {
        const int r = avcodec_receive_packet(codec, pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) {
            ok = false;
            break;
        }
        // The encoder counts in its own time base, and the muxer may have chosen another for the
        // stream when it wrote the header.
        av_packet_rescale_ts(pkt, codec->time_base, stream->time_base);
        pkt->stream_index = stream->index;
        // The call takes over the packet's data and leaves the packet blank, so the same one can
        // be used in the next round. A failed write is remembered, but the encoder is still
        // drained.
        if (av_interleaved_write_frame(oc, pkt) < 0) ok = false;
    }
    av_packet_free(&pkt);
    return ok;
}

// A second of MPEG-2 video (a moving gradient, with B frames) and an MP2
// tone, muxed by `muxer` ("vob" for an MPEG-2 program stream, "mpeg" for an
// MPEG-1 system stream).
bool WriteProgramStream(const std::string& path, const char* muxer) {
    av_log_set_level(AV_LOG_ERROR);  // the encoders' notes on their defaults are of no interest here
    AVFormatContext* oc = nullptr;
    // The container is chosen by the muxer's name; the path ends in .mpg for both kinds and could
    // not tell them apart.
    if (avformat_alloc_output_context2(&oc, nullptr, muxer, path.c_str()) < 0 || oc == nullptr) return false;

    const AVCodec* vcodec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (vcodec == nullptr || acodec == nullptr) return false;
    AVCodecContext* v = avcodec_alloc_context3(vcodec);
    v->width = 176;
    v->height = 144;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture, so the loop below can use the picture number as the time stamp.
    v->time_base = AVRational{1, 25};
    v->framerate = AVRational{25, 1};
    // B frames make coding order differ from display order, so the file has pictures whose
    // decoding and presentation times differ.
    v->gop_size = 12;
    v->max_b_frames = 2;
    v->bit_rate = 800000;
    // This flag only counts if it is set before the encoder is opened.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVCodecContext* a = avcodec_alloc_context3(acodec);
    a->sample_fmt = AV_SAMPLE_FMT_S16;
    a->sample_rate = 48000;
    av_channel_layout_default(&a->ch_layout, 2);
    a->bit_rate = 192000;
    a->time_base = AVRational{1, 48000};
    bool ok = avcodec_open2(v, vcodec, nullptr) >= 0 && avcodec_open2(a, acodec, nullptr) >= 0;

    AVStream* vs = avformat_new_stream(oc, nullptr);
    AVStream* as = avformat_new_stream(oc, nullptr);
    ok = ok && vs != nullptr && as != nullptr;
    // The stream parameters are copied after the encoders are open, because opening fills in some
    // of them. The time bases are a wish which writing the header may change; EncodeAndWrite
    // therefore reads them from the stream again.
    if (ok) {
        avcodec_parameters_from_context(vs->codecpar, v);
        avcodec_parameters_from_context(as->codecpar, a);
        vs->time_base = v->time_base;
        as->time_base = a->time_base;
        ok =
            avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
    }

    AVFrame* picture = av_frame_alloc();
    picture->format = v->pix_fmt;
    picture->width = v->width;
    picture->height = v->height;
    AVFrame* sound = av_frame_alloc();
    sound->format = a->sample_fmt;
    sound->sample_rate = a->sample_rate;
    // The encoder fixes its frame size when opened, 1152 samples for MP2, and each audio frame
    // must have that many.
    sound->nb_samples = a->frame_size;
    av_channel_layout_copy(&sound->ch_layout, &a->ch_layout);
    ok = ok && av_frame_get_buffer(picture, 0) >= 0 && av_frame_get_buffer(sound, 0) >= 0;

    int64_t audioSamples = 0;
    // 25 pictures at 25 per second make the one second of video.
    for (int n = 0; ok && n < 25; ++n) {
        // The encoder may still hold the buffer of the last picture for its B frames; this gives
        // the frame a new buffer in that case, so that drawing does not change a queued picture.
        // The sound frame is treated the same way.
        av_frame_make_writable(picture);
        for (int y = 0; y < v->height; ++y)
            for (int x = 0; x < v->width; ++x)
                picture->data[0][y * picture->linesize[0] + x] = static_cast<uint8_t>(x + y + n * 3);
        // In 4:2:0 both chroma planes have half the width and height. Rows are addressed by
        // linesize, which may be larger than the width.
        for (int y = 0; y < v->height / 2; ++y)
            for (int x = 0; x < v->width / 2; ++x) {
                picture->data[1][y * picture->linesize[1] + x] = static_cast<uint8_t>(128 + y + n * 2);
                picture->data[2][y * picture->linesize[2] + x] = static_cast<uint8_t>(64 + x + n * 5);
            }
        picture->pts = n;
        ok = EncodeAndWrite(oc, v, vs, picture);
        // The audio up to the end of this picture.
        while (ok && audioSamples * 25 < static_cast<int64_t>(n + 1) * 48000) {
            // For the first picture the limit is 1920 samples (48000 / 25), so blocks starting at
            // 0 and 1152 are sent and the loop ends at 2304. Audio thus stays just ahead of the
            // video and the muxer can interleave them.
            av_frame_make_writable(sound);
            auto* pcm = reinterpret_cast<int16_t*>(sound->data[0]);
            for (int i = 0; i < sound->nb_samples; ++i) {
                // The phase comes from the running sample count, not the index in the block, so
                // the tone goes on without a jump from block to block.
                const auto s = static_cast<int16_t>(
                    8000 * std::sin(2 * std::numbers::pi * 440 * (audioSamples + i) / 48000.0));
                pcm[2 * i] = s;
                pcm[2 * i + 1] = s;
            }
            sound->pts = audioSamples;
            audioSamples += sound->nb_samples;
            ok = EncodeAndWrite(oc, a, as, sound);
        }
    }
    // A null frame makes each encoder give up what it still holds. Both must be flushed before the
    // trailer, or the last pictures and sound would be missing.
    ok = ok && EncodeAndWrite(oc, v, vs, nullptr) && EncodeAndWrite(oc, a, as, nullptr);
    if (ok) ok = av_write_trailer(oc) >= 0;

    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&v);
    avcodec_free_context(&a);
    // The context does not close the file itself; `pb` is null if the file was never opened.
    if (oc->pb != nullptr) avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}

// What libavformat reads of one stream id: each packet's bytes and PTS.
struct ReadPacket {
    Bytes bytes;
    std::optional<int64_t> pts;  // 90 kHz
};

// Every packet of the file by stream id, without parsers (one packet per PES
// packet), in the file's order; `firstPts` the first time stamp of any stream.
std::map<int, std::vector<ReadPacket>> ReadWithLibavformat(const std::string& path,
                                                           std::optional<int64_t>& firstPts) {
    // The result is keyed by the low byte of the stream id, and each list keeps the order of the
    // file, so it can be compared with a sink sample by sample.
    std::map<int, std::vector<ReadPacket>> streams;
    AVFormatContext* ic = avformat_alloc_context();
    ic->flags |= AVFMT_FLAG_NOPARSE;
    // On failure libavformat frees the context it was given, so there is nothing to release and
    // the empty map is returned.
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return streams;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ic, pkt) >= 0) {
        const AVStream* st = ic->streams[pkt->stream_index];
        // The time stamps are later used as 90 kHz ticks, which holds only with this time base.
        EXPECT_EQ(st->time_base.num, 1);
        EXPECT_EQ(st->time_base.den, 90000);
        ReadPacket p;
        p.bytes.assign(pkt->data, pkt->data + pkt->size);
        if (pkt->pts != AV_NOPTS_VALUE) {
            p.pts = pkt->pts;
            // The first stamp in file order, not the smallest: a later packet may have an earlier
            // PTS and so a negative time.
            if (!firstPts) firstPts = pkt->pts;
        }
        // libavformat uses the whole start code as the id, such as 0x1E0; the low byte 0xE0 is the
        // id that the demultiplexer's maps use.
        streams[st->id & 0xFF].push_back(std::move(p));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    return streams;
}

TEST(Mpeg2Demultiplexer, SplitsProgramStreamsAsLibavformatReadsThem) {
    struct Case {
        const char* muxer;
        std::size_t chunk;  // the bytes of each input sample
    };
    // Sample sizes that are whole sectors, odd, and a single byte, so that packs and packets are
    // cut in many places. Where the input is cut must not change the output.
    const Case cases[] = {{"vob", 2048}, {"vob", 777}, {"vob", 1}, {"mpeg", 4096}, {"mpeg", 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.muxer) + " in samples of " + std::to_string(c.chunk));
        const std::string path = TempPath(std::string(c.muxer) + ".mpg");
        ASSERT_TRUE(WriteProgramStream(path, c.muxer));
        std::optional<int64_t> firstPts;
        std::map<int, std::vector<ReadPacket>> expected = ReadWithLibavformat(path, firstPts);
        // The file is read into memory before it is removed, and the next case with the same muxer
        // writes it afresh.
        const Bytes file = ReadFile(path);
        std::filesystem::remove(path);
        // Both ids must be there: expected[id] further down would quietly add an empty list for a
        // missing one.
        ASSERT_EQ(expected.count(0xE0), 1u);
        ASSERT_EQ(expected.count(0xC0), 1u);
        ASSERT_TRUE(firstPts);

        DemuxGraph g(BlockSource::Chunks(file, c.chunk));
        DemuxGraph::Output video = g.AddOutput(u"Video", VideoPinType());
        DemuxGraph::Output audio = g.AddOutput(u"Audio", AudioPinType());
        ASSERT_EQ(Map(video.pin.get(), 0xE0), S_OK);
        ASSERT_EQ(Map(audio.pin.get(), 0xC0), S_OK);
        ASSERT_EQ(g.Connect(), S_OK);
        ASSERT_TRUE(g.RunToCompletion());

        // Both outputs go through the same checks, one output sample for each PES packet that
        // libavformat read.
        for (auto [id, sink] : {std::pair{0xE0, video.sink}, std::pair{0xC0, audio.sink}}) {
            SCOPED_TRACE(id);
            const std::vector<ReadPacket>& want = expected[id];
            const std::vector<CollectingSink::Sample> got = sink->Samples();
            std::size_t wantBytes = 0;
            for (const ReadPacket& p : want)
                wantBytes += p.bytes.size();
            // The total is checked without stopping, so that a wrong packet count below comes with
            // the number of bytes lost or gained.
            EXPECT_EQ(sink->Bytes().size(), wantBytes);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                SCOPED_TRACE(i);
                ASSERT_EQ(got[i].bytes, want[i].bytes);
                if (want[i].pts) {
                    EXPECT_EQ(got[i].timeResult, VFW_S_NO_STOP_TIME);
                    // Time runs from the first stamp of any stream, in units of 100 ns: a 90 kHz
                    // tick is 1000/9 of them, so 3600 ticks give 400000. Multiplying before
                    // dividing leaves just one rounding, toward zero.
                    EXPECT_EQ(got[i].start, (*want[i].pts - *firstPts) * 1000 / 9);
                } else {
                    // A packet without a PTS must give a sample without a time, not one guessed
                    // from its neighbours.
                    EXPECT_EQ(got[i].timeResult, VFW_E_SAMPLE_TIME_NOT_SET);
                }
            }
            // Guards the access to the first sample. That sample is a discontinuity, as nothing
            // came before it.
            ASSERT_FALSE(got.empty());
            EXPECT_TRUE(got[0].discontinuity);
        }
    }
}

// ---- Hand-made streams ------------------------------------------------------------

void PutTimeStamp(Bytes& out, BYTE prefix, uint64_t ts) {
    // Spreads the 33 bits over five bytes as 3, 8, 7, 8 and 7 bits, with a marker bit of 1 at the
    // end of the first, third and fifth byte. The prefix fills the top four bits. For example,
    // 9000 with prefix 2 gives 21 00 01 46 51 in hex. Bits above the 33rd are dropped.
    out.push_back(static_cast<BYTE>((prefix << 4) | (((ts >> 30) & 0x07) << 1) | 1));
    out.push_back(static_cast<BYTE>(ts >> 22));
    out.push_back(static_cast<BYTE>(((ts >> 15) & 0x7F) << 1 | 1));
    out.push_back(static_cast<BYTE>(ts >> 7));
    out.push_back(static_cast<BYTE>((ts & 0x7F) << 1 | 1));
}

// Writes the start code, the id and the body's length in two bytes, high byte first, so a body may
// have at most 65535 bytes. The length does not count these six bytes: a body of 5003 bytes gives
// 13 8B.
void PutPacket(Bytes& out, BYTE id, const Bytes& body) {
    out.insert(out.end(),
               {0x00, 0x00, 0x01, id, static_cast<BYTE>(body.size() >> 8), static_cast<BYTE>(body.size())});
    out.insert(out.end(), body.begin(), body.end());
}

// The low three bits of the last fixed byte count the stuffing that follows, so it may be 0 to 7.
// With 3 the byte is 0xFB and the header has 17 bytes instead of 14; a reader that ignores the
// count would look for the next packet too early.
Bytes PackHeader(int stuffing = 0) {
    Bytes out{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3};
    out.push_back(static_cast<BYTE>(0xF8 | stuffing));
    out.insert(out.end(), static_cast<std::size_t>(stuffing), 0xFF);
    return out;
}

// The MPEG-1 form has 12 bytes and no stuffing count, so the next packet starts at another
// distance than after PackHeader.
Bytes Mpeg1PackHeader() {
    return Bytes{0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91};
}

// An MPEG-2 PES packet.
Bytes Pes(BYTE id, const Bytes& payload, std::optional<uint64_t> pts = std::nullopt,
          std::optional<uint64_t> dts = std::nullopt, int stuffing = 0) {
    // The second byte tells which stamps follow: 0x80 for a PTS, 0xC0 for PTS and DTS. The third
    // is the length of the rest of the header, not known yet. A DTS is given only together with a
    // PTS, as the flags have no form for it alone.
    Bytes body{0x81, static_cast<BYTE>(pts ? (dts ? 0xC0 : 0x80) : 0x00), 0};
    // The prefix of the PTS also depends on the DTS: 3 if one follows, 2 if the PTS stands alone.
    if (pts) PutTimeStamp(body, dts ? 0x3 : 0x2, *pts);
    if (dts) PutTimeStamp(body, 0x1, *dts);
    body.insert(body.end(), static_cast<std::size_t>(stuffing), 0xFF);
    // Counts what comes after the three fixed bytes: PTS, DTS and four bytes of stuffing give 5 +
    // 5 + 4 = 14. It must be set before the payload is added.
    body[2] = static_cast<BYTE>(body.size() - 3);
    body.insert(body.end(), payload.begin(), payload.end());
    Bytes out;
    PutPacket(out, id, body);
    return out;
}

// An MPEG-1 packet: stuffing, the buffer size, a PTS or none.
Bytes Mpeg1Pes(BYTE id, const Bytes& payload, std::optional<uint64_t> pts, int stuffing) {
    // An MPEG-1 packet has no length for its header. A reader must step over the 0xFF bytes and
    // the buffer size, then tell from the next byte whether a PTS follows; 0x0F says that there is
    // none.
    Bytes body(static_cast<std::size_t>(stuffing), 0xFF);
    body.insert(body.end(), {0x60, 0x2E});  // STD buffer
    if (pts)
        PutTimeStamp(body, 0x2, *pts);
    else
        body.push_back(0x0F);
    body.insert(body.end(), payload.begin(), payload.end());
    Bytes out;
    PutPacket(out, id, body);
    return out;
}

// Id 0xBE marks a padding packet, whose content must reach no pin.
Bytes Padding(std::size_t n) {
    Bytes out;
    PutPacket(out, 0xBE, Bytes(n, 0xFF));
    return out;
}

// The system header has a length like any packet, so it can be stepped over whole; its body names
// stream ids, which must not be taken for packets.
Bytes SystemHeader() {
    Bytes out;
    PutPacket(out, 0xBB, Bytes{0x80, 0x01, 0x01, 0x04, 0xE1, 0xFF, 0xE0, 0xE0, 0x2E, 0xC0, 0xC0, 0x20});
    return out;
}

// A payload that carries start codes of its own, as video does.
Bytes VideoPayload(BYTE seed, std::size_t n) {
    // Needs n of at least 7 so that the false pack header in the middle fits. A demultiplexer that
    // searched for start codes, rather than trusting the packet length, would cut the payload
    // there.
    Bytes out{0x00, 0x00, 0x01, 0xB3};
    for (std::size_t i = 0; out.size() < n; ++i)
        out.push_back(static_cast<BYTE>(seed + i * 7));
    out[n / 2] = 0x00;
    out[n / 2 + 1] = 0x00;
    out[n / 2 + 2] = 0x01;
    out[n / 2 + 3] = 0xBA;  // looks like a pack header inside the payload
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Mpeg2Demultiplexer, FindsThePacketsWhereverTheInputIsCut) {
    const Bytes v1 = VideoPayload(1, 300);
    const Bytes v2 = VideoPayload(2, 5000);
    const Bytes v3 = VideoPayload(3, 17);
    const Bytes a1(200, 0xA1);
    const Bytes a2(64, 0xA2);
    // Holds three start code prefixes, one of them with the pack header's id 0xBA but followed by
    // zeros. Finding 0xBA alone is thus not enough to begin; the real pack after it must still be
    // found.
    const Bytes garbage{0x12, 0x00, 0x00, 0x01, 0x00, 0x55, 0x00, 0x00,
                        0x01, 0xBA, 0x00, 0x00, 0x00, 0x01, 0xB3, 0x00};
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Bytes> video;  // the payloads expected
        std::vector<Bytes> audio;
    };
    // Each stream puts a different obstacle in the way; the packets after it must still come out
    // whole. In the first, v3 has both stamps and four stuffing bytes, so its payload starts 17
    // bytes into the body. In the last, the bad packet says it has 3 bytes but claims a further 10
    // of header: it yields no sample, and the two packets behind it arrive.
    const Case cases[] = {
        {"MPEG-2 packs with system header and padding",
         Concat({PackHeader(), SystemHeader(), Pes(0xE0, v1, 9000), Pes(0xC0, a1, 9000), Padding(100),
                 PackHeader(3), Pes(0xE0, v2), Pes(0xC0, a2, 10800), Pes(0xE0, v3, 12600, 9000, 4),
                 Bytes{0x00, 0x00, 0x01, 0xB9}}),
         {v1, v2, v3},
         {a1, a2}},
        {"damage before the first pack is skipped",
         Concat({garbage, PackHeader(), Pes(0xE0, v1, 9000), Pes(0xC0, a1, 9000)}),
         {v1},
         {a1}},
        {"MPEG-1 packs with stuffing and buffer sizes",
         Concat({Mpeg1PackHeader(), SystemHeader(), Mpeg1Pes(0xE0, v1, 9000, 3), Mpeg1Pes(0xC0, a1, 9000, 0),
                 Mpeg1PackHeader(), Mpeg1Pes(0xE0, v2, std::nullopt, 0)}),
         {v1, v2},
         {a1}},
        {"a last packet cut short is dropped",
         [&] {
             // The last packet's length promises 5008 bytes, 8 of header and 5000 of payload, and
             // only 4998 are there. The part that came must not be sent as a short sample at the
             // end of the stream.
             Bytes s = Concat({PackHeader(), Pes(0xE0, v1, 9000), Pes(0xC0, a1, 9000), Pes(0xE0, v2, 12600)});
             s.resize(s.size() - 10);
             return s;
         }(),
         {v1},
         {a1}},
        {"a packet whose header runs past its end is dropped",
         Concat({PackHeader(), Bytes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x03, 0x81, 0x80, 0x0A},
                 Pes(0xE0, v1, 9000), Pes(0xC0, a1, 9000)}),
         {v1},
         {a1}},
    };
    for (const Case& c : cases) {
        // One byte at a time cuts every start code and length field, 5 cuts them at shifting
        // places, 4096 splits the streams with the long payload in two, and the last size gives
        // the whole stream in one sample.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{4096}, c.stream.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", samples of " + std::to_string(chunk));
            DemuxGraph g(BlockSource::Chunks(c.stream, chunk));
            DemuxGraph::Output video = g.AddOutput(u"Video");
            DemuxGraph::Output audio = g.AddOutput(u"Audio", AudioPinType());
            ASSERT_EQ(Map(video.pin.get(), 0xE0), S_OK);
            ASSERT_EQ(Map(audio.pin.get(), 0xC0), S_OK);
            ASSERT_EQ(g.Connect(), S_OK);
            ASSERT_TRUE(g.RunToCompletion());
            for (auto [sink, want] : {std::pair{video.sink, c.video}, std::pair{audio.sink, c.audio}}) {
                std::vector<Bytes> got;
                for (const auto& s : sink->Samples())
                    got.push_back(s.bytes);
                // Compares the list of samples, not the joined bytes, so a payload that was split
                // or merged fails as well.
                EXPECT_EQ(got, want);
            }
        }
    }
}

TEST(Mpeg2Demultiplexer, TimesSamplesByTheirPtsFromTheFirstOne) {
    // A time stamp has 33 bits, so after wrap - 1 comes 0.
    const uint64_t wrap = uint64_t{1} << 33;
    struct Case {
        const char* name;
        std::vector<std::optional<uint64_t>> pts;
        std::optional<REFERENCE_TIME> inputStart;  // of the input samples
        std::vector<std::optional<REFERENCE_TIME>> expected;
    };
    // 3600 ticks are 40 ms, or 400000 units. Across the wrap, from wrap - 900 to 900 is 1800 ticks
    // forward, so 200000, and not a jump of some 26 hours back. With a timed input its start is
    // added to each difference. Near the end of time, adding 400000 would overflow and so stops at
    // INT64_MAX, while the stamp 900 ticks before the first still gives exactly 100000 less; the
    // last case mirrors this at INT64_MIN.
    const Case cases[] = {
        {"from the first",
         {90000, 93600, std::nullopt, 99000},
         std::nullopt,
         {0, 400000, std::nullopt, 1000000}},
        {"an earlier one comes before 0", {90000, 89100}, std::nullopt, {0, -100000}},
        {"across the wrap of the 33 bits", {wrap - 900, 900, 2700}, std::nullopt, {0, 200000, 400000}},
        {"after the start of a timed input", {45000, 48600}, 7 * UNITS, {7 * UNITS, 7 * UNITS + 400000}},
        {"from a timed input at 0", {45000, 48600}, 0, {0, 400000}},
        // Times at the ends of the range stay there, never wrapping.
        {"near the end of time", {45000, 48600, 44100}, INT64_MAX - 16,
         {INT64_MAX - 16, INT64_MAX, INT64_MAX - 16 - 100000}},
        {"at the start of time", {45000, 44100, 48600}, INT64_MIN, {INT64_MIN, INT64_MIN, INT64_MIN + 400000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = PackHeader();
        for (std::size_t i = 0; i < c.pts.size(); ++i) {
            // Each payload is filled with its own index, and one pack header in front is enough
            // for all the packets.
            const Bytes p = Pes(0xE0, Bytes(10, static_cast<BYTE>(i)), c.pts[i]);
            stream.insert(stream.end(), p.begin(), p.end());
        }
        // The whole stream is one input sample, so there is only one input time and the
        // differences come from the stamps alone.
        DemuxGraph g({Block{stream, c.inputStart}});
        DemuxGraph::Output video = g.AddOutput(u"Video");
        ASSERT_EQ(Map(video.pin.get(), 0xE0), S_OK);
        ASSERT_EQ(g.Connect(), S_OK);
        ASSERT_TRUE(g.RunToCompletion());
        const auto samples = video.sink->Samples();
        ASSERT_EQ(samples.size(), c.expected.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE(i);
            if (c.expected[i]) {
                EXPECT_EQ(samples[i].timeResult, VFW_S_NO_STOP_TIME);
                EXPECT_EQ(samples[i].start, *c.expected[i]);
                // In this test the samples with a time are also the ones that must be marked as
                // sync points.
                EXPECT_TRUE(samples[i].syncPoint);
            } else {
                EXPECT_EQ(samples[i].timeResult, VFW_E_SAMPLE_TIME_NOT_SET);
            }
        }
    }
}

TEST(Mpeg2Demultiplexer, DeliversWhatEachMapAsksFor) {
    const Bytes v1 = VideoPayload(9, 400);
    const Bytes ac3{0x80, 0x01, 0x00, 0x01,
                    0x0B, 0x77, 0xAA, 0xBB};  // substream 0x80: 4 bytes of header, then data
    const Bytes other{0x81, 0x01, 0x00, 0x01, 0x0B, 0x77, 0xCC};
    const Bytes videoPes = Pes(0xE0, v1, 9000);
    const Bytes stream = Concat({PackHeader(), videoPes, Pes(0xBD, ac3, 9000), Pes(0xBD, other, 9000),
                                 PackHeader(), Pes(0xC0, Bytes(30, 0xC0), 9000)});
    // The arguments of one Map call, in the same order.
    struct Map_ {
        ULONG id;
        DWORD content;
        ULONG substream;
        int offset;
    };
    struct Case {
        const char* name;
        std::vector<Map_> maps;
        std::vector<Bytes> expected;
    };
    // In the substream case only the packet starting with 0x80 passes, and 4 of its 8 bytes are
    // skipped. With two ids the map lists 0xC0 first, yet the video comes first because it does so
    // in the stream. The payload has 400 bytes, so an offset of 401 gives no sample at all, not
    // even an empty one. Whole PES packets keep the start code and header, and pack headers arrive
    // one per pack.
    const Case cases[] = {
        {"the whole PES packet",
         {{0xE0, MPEG2_PROGRAM_PES_STREAM, SUBSTREAM_FILTER_VAL_NONE, 0}},
         {videoPes}},
        {"one substream, past its header",
         {{0xBD, MPEG2_PROGRAM_ELEMENTARY_STREAM, 0x80, 4}},
         {Bytes{0x0B, 0x77, 0xAA, 0xBB}}},
        {"every substream",
         {{0xBD, MPEG2_PROGRAM_ELEMENTARY_STREAM, SUBSTREAM_FILTER_VAL_NONE, 0}},
         {ac3, other}},
        {"two ids on one pin, in stream order",
         {{0xC0, MPEG2_PROGRAM_ELEMENTARY_STREAM, SUBSTREAM_FILTER_VAL_NONE, 0},
          {0xE0, MPEG2_PROGRAM_ELEMENTARY_STREAM, SUBSTREAM_FILTER_VAL_NONE, 0}},
         {v1, Bytes(30, 0xC0)}},
        {"an offset past the payload gives nothing",
         {{0xE0, MPEG2_PROGRAM_ELEMENTARY_STREAM, SUBSTREAM_FILTER_VAL_NONE, 401}},
         {}},
        {"the pack headers",
         {{0xBA, MPEG2_PROGRAM_PACK_HEADER, SUBSTREAM_FILTER_VAL_NONE, 0}},
         {PackHeader(), PackHeader()}},
        {"an id the stream lacks",
         {{0xE1, MPEG2_PROGRAM_ELEMENTARY_STREAM, SUBSTREAM_FILTER_VAL_NONE, 0}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Samples of 7 bytes are shorter than any header here, so headers and whole packets must
        // be put together from several samples.
        DemuxGraph g(BlockSource::Chunks(stream, 7));
        DemuxGraph::Output out = g.AddOutput(u"Out");
        // A second pin on the same id gets its own copy.
        DemuxGraph::Output twin = g.AddOutput(u"Twin");
        for (const Map_& m : c.maps) {
            ASSERT_EQ(Map(out.pin.get(), m.id, m.content, m.substream, m.offset), S_OK);
            ASSERT_EQ(Map(twin.pin.get(), m.id, m.content, m.substream, m.offset), S_OK);
        }
        ASSERT_EQ(g.Connect(), S_OK);
        ASSERT_TRUE(g.RunToCompletion());
        for (const auto& sink : {out.sink, twin.sink}) {
            std::vector<Bytes> got;
            for (const auto& s : sink->Samples())
                got.push_back(s.bytes);
            EXPECT_EQ(got, c.expected);
        }
    }
}

// ---- Pins and stream maps ------------------------------------------------------------

TEST(Mpeg2Demultiplexer, MakesFindsAndDeletesOutputPins) {
    ComPtr<IMpeg2Demultiplexer> demux = NewDemux();
    ASSERT_TRUE(demux);
    ComPtr<IBaseFilter> filter = demux.As<IBaseFilter>();
    EXPECT_EQ(push_test::PinNames(filter.get()), std::vector<std::u16string>{u"MPEG-2 Stream"});

    ComPtr<IPin> video = MakePin(demux.get(), u"Video", VideoPinType());
    ComPtr<IPin> audio = MakePin(demux.get(), u"Audio", AudioPinType());
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(push_test::PinNames(filter.get()),
              (std::vector<std::u16string>{u"MPEG-2 Stream", u"Video", u"Audio"}));
    // Looking a pin up by name must lead to the same object that CreateOutputPin returned, not to
    // a second one.
    EXPECT_EQ(PinOf(filter.get(), u"Audio").get(), audio.get());
    PIN_DIRECTION dir = PINDIR_INPUT;
    audio->QueryDirection(&dir);
    EXPECT_EQ(dir, PINDIR_OUTPUT);
    // The pin offers the type it was made with.
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(video->EnumMediaTypes(types.put()), S_OK);
    // The enumerator hands over a type the caller owns; DeleteMediaType frees the structure and
    // its format block.
    AM_MEDIA_TYPE* offered = nullptr;
    ASSERT_EQ(types->Next(1, &offered, nullptr), S_OK);
    EXPECT_TRUE(IsEqualMediaType(*offered, VideoPinType()));
    DeleteMediaType(offered);

    AmMediaType type = VideoPinType();
    std::u16string name = u"Video";
    std::u16string input = u"MPEG-2 Stream";
    std::u16string missing = u"Subtitles";
    ComPtr<IPin> again;
    // Names are unique over all pins of the filter, so the input pin's name is refused as well.
    EXPECT_EQ(demux->CreateOutputPin(&type, name.data(), again.put()), VFW_E_DUPLICATE_NAME);
    EXPECT_EQ(demux->CreateOutputPin(&type, input.data(), again.put()), VFW_E_DUPLICATE_NAME);
    EXPECT_EQ(demux->CreateOutputPin(nullptr, missing.data(), again.put()), E_POINTER);
    EXPECT_EQ(demux->CreateOutputPin(&type, nullptr, again.put()), E_POINTER);
    EXPECT_EQ(demux->CreateOutputPin(&type, missing.data(), nullptr), E_POINTER);
    EXPECT_EQ(demux->DeleteOutputPin(missing.data()), VFW_E_NOT_FOUND);
    // The input pin has a name but is not an output, so deletion treats it as not found.
    EXPECT_EQ(demux->DeleteOutputPin(input.data()), VFW_E_NOT_FOUND);

    ASSERT_EQ(demux->DeleteOutputPin(name.data()), S_OK);
    EXPECT_EQ(push_test::PinNames(filter.get()), (std::vector<std::u16string>{u"MPEG-2 Stream", u"Audio"}));
    EXPECT_FALSE(PinOf(filter.get(), u"Video"));
    EXPECT_EQ(demux->DeleteOutputPin(name.data()), VFW_E_NOT_FOUND);
    // A reference kept past the deletion connects to nothing.
    ComPtr<CollectingSink> sink = MakeCom<CollectingSink>(false);
    // The reference keeps the object alive, but the pin no longer belongs to the filter.
    EXPECT_TRUE(FAILED(video->Connect(PinOf(sink.get(), u"In").get(), nullptr)));
    // The name is free again.
    ComPtr<IPin> fresh = MakePin(demux.get(), u"Video", VideoPinType());
    ASSERT_TRUE(fresh);
    // The name leads to a new pin, not the old one revived. Because `video` is still held, its
    // address cannot have been used again, so comparing the pointers is meaningful.
    EXPECT_NE(fresh.get(), video.get());
}

TEST(Mpeg2Demultiplexer, DeletingAConnectedPinDisconnectsItButNotWhileRunning) {
    // A single pack header is all the input; the pin needs no map, as only its connection matters
    // here.
    DemuxGraph g({Block{PackHeader(), std::nullopt}});
    DemuxGraph::Output video = g.AddOutput(u"Video");
    ASSERT_EQ(g.Connect(), S_OK);
    ComPtr<IPin> sinkPin = PinOf(video.sink.get(), u"In");
    std::u16string name = u"Video";

    ASSERT_EQ(g.control->Run(), S_OK);
    // Pins may be deleted only while the filter is stopped; the refusal must leave the pin, so
    // that the same call works after Stop.
    EXPECT_EQ(g.demux->DeleteOutputPin(name.data()), VFW_E_NOT_STOPPED);
    g.control->Stop();
    ASSERT_EQ(g.demux->DeleteOutputPin(name.data()), S_OK);
    // Both ends are checked, because a connection broken on one side only would leave the sink
    // holding a pin that is gone.
    EXPECT_FALSE(push_test::PeerOf(sinkPin.get()));
    EXPECT_FALSE(push_test::PeerOf(video.pin.get()));
}

TEST(Mpeg2Demultiplexer, RetypingAPinReconnectsItWhenThePeerAgrees) {
    ComPtr<IMpeg2Demultiplexer> demux = NewDemux();
    ComPtr<IBaseFilter> filter = demux.As<IBaseFilter>();
    ComPtr<IGraphBuilder> graph = push_test::NewGraph();
    graph->AddFilter(filter.get(), u"Demux");
    // The sink takes video only.
    ComPtr<CollectingSink> sink = MakeCom<CollectingSink>(
        false, [](const AM_MEDIA_TYPE& mt) { return mt.majortype == MEDIATYPE_Video; });
    graph->AddFilter(sink.get(), u"Sink");
    ComPtr<IPin> pin = MakePin(demux.get(), u"Out", VideoPinType());
    ComPtr<IPin> sinkPin = PinOf(sink.get(), u"In");
    std::u16string name = u"Out";
    std::u16string missing = u"None";

    // Unconnected: the pin simply offers the new type.
    AmMediaType audio = AudioPinType();
    // With no peer to ask, even a type of another kind is taken, and the pin then accepts it in
    // QueryAccept.
    ASSERT_EQ(demux->SetOutputPinMediaType(name.data(), &audio), S_OK);
    EXPECT_EQ(pin->QueryAccept(&audio), S_OK);
    EXPECT_EQ(demux->SetOutputPinMediaType(missing.data(), &audio), VFW_E_NOT_FOUND);
    EXPECT_EQ(demux->SetOutputPinMediaType(name.data(), nullptr), E_POINTER);
    // Shows that the new type is really in use: the sink refuses audio, so the connection fails
    // until the pin is given a video type again.
    EXPECT_TRUE(FAILED(graph->ConnectDirect(pin.get(), sinkPin.get(), nullptr)));

    // Another video subtype than the one used later, so the checks can tell the old connection
    // type from the new one.
    AmMediaType mpeg1 = VideoPinType();
    mpeg1.subtype = MEDIASUBTYPE_MPEG1Payload;
    ASSERT_EQ(demux->SetOutputPinMediaType(name.data(), &mpeg1), S_OK);
    ASSERT_EQ(graph->ConnectDirect(pin.get(), sinkPin.get(), nullptr), S_OK);

    // Connected: a type the peer refuses changes nothing; one it takes reconnects.
    EXPECT_EQ(demux->SetOutputPinMediaType(name.data(), &audio), VFW_E_TYPE_NOT_ACCEPTED);
    // Read from the sink's side, so it shows what the peer believes. After the refused type the
    // connection must still stand with the type it had.
    AmMediaType now;
    ASSERT_EQ(sinkPin->ConnectionMediaType(&now), S_OK);
    EXPECT_TRUE(IsEqualMediaType(now, mpeg1));
    AmMediaType mpeg2 = VideoPinType();
    // The peer takes this one, so the change happens on a live connection and both sides end with
    // the new type, without the test connecting them again.
    ASSERT_EQ(demux->SetOutputPinMediaType(name.data(), &mpeg2), S_OK);
    AmMediaType after;
    ASSERT_EQ(sinkPin->ConnectionMediaType(&after), S_OK);
    EXPECT_TRUE(IsEqualMediaType(after, mpeg2));
}

TEST(Mpeg2Demultiplexer, StreamMapsTakeValidIdsAndTellWhatTheyHold) {
    ComPtr<IMpeg2Demultiplexer> demux = NewDemux();
    ComPtr<IPin> pin = MakePin(demux.get(), u"Video", VideoPinType());
    ComPtr<IMPEG2StreamIdMap> map;
    ASSERT_EQ(pin->QueryInterface(IID_IMPEG2StreamIdMap, map.put_void()), S_OK);
    struct Case {
        ULONG id;
        DWORD content;
        ULONG substream;
        int offset;
        HRESULT expected;
    };
    // The first four are valid, the fourth repeating the first. Each of the others breaks one
    // rule: an id below the valid range, one that does not fit in a byte, an unknown content kind,
    // a negative offset and a substream value above one byte.
    const Case cases[] = {
        {0xE0, MPEG2_PROGRAM_ELEMENTARY_STREAM, SUBSTREAM_FILTER_VAL_NONE, 0, S_OK},
        {0xC0, MPEG2_PROGRAM_PES_STREAM, SUBSTREAM_FILTER_VAL_NONE, 0, S_OK},
        {0xBD, MPEG2_PROGRAM_ELEMENTARY_STREAM, 0x80, 4, S_OK},
        {0xE0, MPEG2_PROGRAM_ELEMENTARY_STREAM, SUBSTREAM_FILTER_VAL_NONE, 0, S_OK},  // again: replaces
        {0xB9, MPEG2_PROGRAM_ELEMENTARY_STREAM, SUBSTREAM_FILTER_VAL_NONE, 0, E_INVALIDARG},
        {0x100, MPEG2_PROGRAM_ELEMENTARY_STREAM, SUBSTREAM_FILTER_VAL_NONE, 0, E_INVALIDARG},
        {0xE1, 6, SUBSTREAM_FILTER_VAL_NONE, 0, E_INVALIDARG},
        {0xE1, MPEG2_PROGRAM_ELEMENTARY_STREAM, SUBSTREAM_FILTER_VAL_NONE, -1, E_INVALIDARG},
        {0xE1, MPEG2_PROGRAM_ELEMENTARY_STREAM, 0x100, 0, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(map->MapStreamId(c.id, c.content, c.substream, c.offset), c.expected);
    }
    // Takes a new enumerator on each call, so it shows the map as it is at that moment. Room for 8
    // records is more than the test ever maps, so one Next gets them all.
    auto listed = [&] {
        std::vector<ULONG> ids;
        ComPtr<IEnumStreamIdMap> e;
        EXPECT_EQ(map->EnumStreamIdMap(e.put()), S_OK);
        STREAM_ID_MAP records[8];
        ULONG fetched = 0;
        e->Next(8, records, &fetched);
        for (ULONG i = 0; i < fetched; ++i)
            ids.push_back(records[i].stream_id);
        return ids;
    };
    // Mapping 0xE0 again replaced its entry in place: it is listed once and still first. The
    // refused ids left no trace.
    EXPECT_EQ(listed(), (std::vector<ULONG>{0xE0, 0xC0, 0xBD}));
    ComPtr<IEnumStreamIdMap> e;
    ASSERT_EQ(map->EnumStreamIdMap(e.put()), S_OK);
    STREAM_ID_MAP record;
    // Skips 0xE0 and 0xC0 to reach the entry whose substream and offset are not the defaults. The
    // count may be null, as one record is asked for.
    ASSERT_EQ(e->Skip(2), S_OK);
    ASSERT_EQ(e->Next(1, &record, nullptr), S_OK);
    EXPECT_EQ(record.stream_id, 0xBDu);
    EXPECT_EQ(record.dwMediaSampleContent, MPEG2_PROGRAM_ELEMENTARY_STREAM);
    EXPECT_EQ(record.ulSubstreamFilterValue, 0x80u);
    EXPECT_EQ(record.iDataOffset, 4);
    // Three entries are used up, so the next call gives S_FALSE, the usual end of a COM
    // enumeration and not an error.
    EXPECT_EQ(e->Next(1, &record, nullptr), S_FALSE);

    // 0xE5 was never mapped; such an id is passed over without failing the call, and 0xC0 is still
    // removed.
    ULONG gone[] = {0xC0, 0xE5};
    ASSERT_EQ(map->UnmapStreamId(2, gone), S_OK);
    EXPECT_EQ(listed(), (std::vector<ULONG>{0xE0, 0xBD}));
    EXPECT_EQ(map->UnmapStreamId(1, nullptr), E_POINTER);
    EXPECT_EQ(map->EnumStreamIdMap(nullptr), E_POINTER);
}

TEST(Mpeg2Demultiplexer, AnUnmappedIdStopsReachingThePin) {
    const Bytes stream = Concat({PackHeader(), Pes(0xE0, Bytes(20, 1), 9000), Pes(0xC0, Bytes(20, 2), 9000)});
    DemuxGraph g(BlockSource::Chunks(stream, 11));
    DemuxGraph::Output out = g.AddOutput(u"Out");
    // Both ids are mapped and one is then taken away, so the test shows that removal works and
    // leaves the other mapping of the same pin alone.
    ASSERT_EQ(Map(out.pin.get(), 0xE0), S_OK);
    ASSERT_EQ(Map(out.pin.get(), 0xC0), S_OK);
    ComPtr<IMPEG2StreamIdMap> map;
    out.pin->QueryInterface(IID_IMPEG2StreamIdMap, map.put_void());
    ULONG video = 0xE0;
    ASSERT_EQ(map->UnmapStreamId(1, &video), S_OK);
    ASSERT_EQ(g.Connect(), S_OK);
    ASSERT_TRUE(g.RunToCompletion());
    // The two payloads have different fill, so 20 bytes of 2 prove that only the 0xC0 packet came
    // through.
    EXPECT_EQ(out.sink->Bytes(), Bytes(20, 2));
}

TEST(Mpeg2Demultiplexer, TakesProgramStreamsAndIsRegistered) {
    ComPtr<IMpeg2Demultiplexer> demux = NewDemux();
    ComPtr<IPin> input = PinOf(demux.As<IBaseFilter>().get(), u"MPEG-2 Stream");
    ASSERT_TRUE(input);
    AmMediaType program = ProgramStreamType();
    AmMediaType transport = ProgramStreamType();
    transport.subtype = MEDIASUBTYPE_MPEG2_TRANSPORT;
    EXPECT_EQ(input->QueryAccept(&program), S_OK);
    // QueryAccept says no with S_FALSE, which counts as a success code, so the exact value must be
    // compared.
    EXPECT_EQ(input->QueryAccept(&transport), S_FALSE);

    std::optional<RegisteredFilter> entry = FilterRegistry::Find(CLSID_MPEG2Demultiplexer);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->friendlyName, u"MPEG-2 Demultiplexer");
    // Starts as the null id, so the comparison fails if GetClassID writes nothing.
    CLSID clsid = GUID_NULL;
    demux.As<IBaseFilter>()->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_MPEG2Demultiplexer);
}

}  // namespace
}  // namespace win
