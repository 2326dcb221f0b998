// A source -> compressor -> collecting sink chain for the compressor tests,
// and the libavcodec decoder that reads back what the compressor made.
#pragma once

#include <functional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/dshow/DShow.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "tests/platform/dshow/stock/ConversionTestSupport.h"
#include "tests/platform/dshow/stock/PushTestSupport.h"

namespace win::codec_test {

using push_test::Block;
using push_test::BlockSource;
using push_test::CollectingSink;

// What came out of one run.
struct ChainResult {
    AmMediaType outputType;  // of the compressor's output connection
    std::vector<CollectingSink::Sample> samples;
    LONG code = 0;  // the graph's completion code (EC_COMPLETE)
    bool connected = false;
};

// Pushes the blocks through the compressor into a sink. `configure` gets the
// output pin's IAMStreamConfig once the input is connected, before the
// output connects.
// Thread contract: the test's thread.
inline ChainResult RunThroughCompressor(const CLSID& compressor, const AmMediaType& inputType,
                                        std::vector<Block> blocks,
                                        const std::function<void(IAMStreamConfig*)>& configure = {}) {
    ChainResult result;
    ComPtr<IGraphBuilder> graph = push_test::NewGraph();
    ComPtr<BlockSource> source = MakeCom<BlockSource>(inputType, std::move(blocks));
    ComPtr<IBaseFilter> codec = stock_test::NewFilter(compressor);
    ComPtr<CollectingSink> sink = MakeCom<CollectingSink>(false);
    if (!graph || !codec) return result;
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(codec.get(), u"Compressor");
    graph->AddFilter(sink.get(), u"Sink");
    ComPtr<IPin> codecIn = stock_test::PinOf(codec.get(), PINDIR_INPUT);
    ComPtr<IPin> codecOut = stock_test::PinOf(codec.get(), PINDIR_OUTPUT);
    if (FAILED(graph->ConnectDirect(push_test::PinOf(source.get(), u"Out").get(), codecIn.get(), nullptr)))
        return result;
    if (configure) {
        ComPtr<IAMStreamConfig> config = codecOut.As<IAMStreamConfig>();
        configure(config.get());
    }
    ComPtr<IPin> sinkIn = stock_test::PinOf(sink.get(), PINDIR_INPUT);
    if (FAILED(graph->ConnectDirect(codecOut.get(), sinkIn.get(), nullptr))) return result;
    result.connected = true;
    AM_MEDIA_TYPE mt;
    if (SUCCEEDED(codecOut->ConnectionMediaType(&mt))) {
        result.outputType = mt;
        FreeMediaType(mt);
    }
    result.code = stock_test::RunToCompletion(graph.get());
    result.samples = sink->Samples();
    return result;
}

struct AvContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct AvFrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using DecoderPtr = std::unique_ptr<AVCodecContext, AvContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;

// Decodes every sample (as one packet, its index the packet's time) and
// drains the decoder; false when a packet or a frame fails to decode.
inline bool DecodeAll(AVCodecContext* decoder, const std::vector<CollectingSink::Sample>& samples,
                      std::vector<FramePtr>& frames) {
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    auto receive = [&] {
        for (;;) {
            FramePtr frame(av_frame_alloc());
            const int r = avcodec_receive_frame(decoder, frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) {
                ok = false;
                return;
            }
            frames.push_back(std::move(frame));
        }
    };
    for (std::size_t i = 0; i < samples.size() && ok; ++i) {
        av_new_packet(packet, static_cast<int>(samples[i].bytes.size()));
        std::copy(samples[i].bytes.begin(), samples[i].bytes.end(), packet->data);
        packet->pts = static_cast<int64_t>(i);
        if (avcodec_send_packet(decoder, packet) < 0) ok = false;
        av_packet_unref(packet);
        receive();
    }
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_packet_free(&packet);
    return ok;
}

}  // namespace win::codec_test
