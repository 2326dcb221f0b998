// Network streaming of the test camera and microphone on a manual clock,
// received by libavformat's own HTTP client on 127.0.0.1.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/dshow/Clock.h"
#include "platform/dshow/FilterGraph.h"
#include "tests/component/PixhaulMain6_RunTestSupport.h"

namespace pixhaul::run_test {
namespace {

constexpr win::REFERENCE_TIME kStep = 10000000 / 60;

// One client reading the stream until it has packets of both media (or
// fails), on its own thread. Thread contract: the test thread reads its
// fields only through the atomics, and the rest after Join.
class Client {
public:
    // Reads until it has `wanted` packets of each medium.
    explicit Client(std::string url, int wanted = 20) : url_(std::move(url)), wanted_(wanted) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Client() { Join(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    bool Done() const { return done_.load(); }

    int openResult = 0;
    int streams = 0;
    AVCodecID videoCodec = AV_CODEC_ID_NONE, audioCodec = AV_CODEC_ID_NONE;
    int videoPackets = 0, audioPackets = 0;

private:
    void Run() {
        AVFormatContext* ctx = nullptr;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "timeout", "10000000", 0);  // microseconds of socket silence
        openResult = avformat_open_input(&ctx, url_.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (openResult >= 0) {
            streams = static_cast<int>(ctx->nb_streams);
            for (unsigned i = 0; i < ctx->nb_streams; ++i) {
                const AVCodecParameters* p = ctx->streams[i]->codecpar;
                (p->codec_type == AVMEDIA_TYPE_VIDEO ? videoCodec : audioCodec) = p->codec_id;
            }
            AVPacket* packet = av_packet_alloc();
            while ((videoPackets < wanted_ || audioPackets < wanted_) && av_read_frame(ctx, packet) >= 0) {
                const auto type = ctx->streams[packet->stream_index]->codecpar->codec_type;
                (type == AVMEDIA_TYPE_VIDEO ? videoPackets : audioPackets)++;
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
            avformat_close_input(&ctx);
        }
        done_ = true;
    }

    std::string url_;
    const int wanted_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class StreamingTest : public ComponentRunTest {
protected:
    void SetUp() override {
        ComponentRunTest::SetUp();
        clock = win::MakeCom<win::ManualClock>(0);
        win::SetDefaultGraphClock(clock);
        StreamTheTestDevices(*component);
    }
    void TearDown() override {
        if (component) component->Stop();
        win::SetDefaultGraphClock(nullptr);
        ComponentRunTest::TearDown();
    }

    // Moves the stream on until done() holds (at most a minute of stream
    // time); false when it never does.
    bool RunUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 60 * 60 && !done(); ++i) {
            if (!clock->WaitForPendingAdvises(2, kPatienceMs)) return false;
            clock->Advance(kStep);
        }
        return done();
    }

    std::string LocalUrl() const {
        const std::string url = Utf8(component->Network_Streaming_URL());
        return "http://127.0.0.1" + url.substr(url.rfind(':'));
    }

    win::ComPtr<win::ManualClock> clock;
};

TEST_F(StreamingTest, ClientsReceiveBothStreamsJoinMidStreamAndAreRefusedPastTheLimitOrTheAccessList) {
    EXPECT_EQ(component->Network_Streaming_Clients_GetCount(), 0);
    EXPECT_FALSE(component->Network_Streaming_Access_AddItem(u"127.0.0.1", u"255.255.255.255", true));
    EXPECT_EQ(component->Network_Streaming_Access_GetCount(true), 0);

    component->Start();
    ASSERT_EQ(component->Status(), TMWStatus::Status_WORK);
    for (const std::string& e : errors) ADD_FAILURE() << "reported: " << e;
    ASSERT_NE(component->Network_Streaming_URL().find(u"http://"), win::WideString::npos);

    Client first(LocalUrl(), 150);  // about five seconds: still there when the second joins
    ASSERT_TRUE(RunUntil([&] { return component->Network_Streaming_Clients_GetCount() == 1; }));
    // The second joins once the first has had a good part of the stream.
    ASSERT_TRUE(RunUntil([&] { return clock->Time() > 2 * 10000000; }));
    Client second(LocalUrl());
    ASSERT_TRUE(RunUntil([&] { return component->Network_Streaming_Clients_GetCount() == 2; }));
    win::Integer port = -1;
    win::WideString address, dns;
    component->Network_Streaming_Clients_GetInfo(1, port, address, dns);
    EXPECT_EQ(address, u"127.0.0.1");
    EXPECT_GT(port, 0);
    win::Integer untouched = -1;
    component->Network_Streaming_Clients_GetInfo(2, untouched, address, dns);
    EXPECT_EQ(untouched, -1);  // no third client: nothing written

    // A third is one more than the limit.
    Client third(LocalUrl());
    third.Join();
    EXPECT_EQ(third.openResult, AVERROR_HTTP_SERVER_ERROR);

    ASSERT_TRUE(RunUntil([&] { return first.Done() && second.Done(); }));
    first.Join();
    second.Join();
    for (const Client* c : {&first, &second}) {
        EXPECT_EQ(c->openResult, 0);
        EXPECT_EQ(c->streams, 2);
        EXPECT_EQ(c->videoCodec, AV_CODEC_ID_WMV2);
        EXPECT_EQ(c->audioCodec, AV_CODEC_ID_WMAV2);
        EXPECT_GE(c->videoPackets, 20);
        EXPECT_GE(c->audioPackets, 20);
    }

    // A player asking for MMS over HTTP gets both streams too.
    const std::string url = LocalUrl();
    Client mms("mmsh" + url.substr(url.find(':')));
    ASSERT_TRUE(RunUntil([&] { return mms.Done(); }));
    mms.Join();
    EXPECT_EQ(mms.openResult, 0);
    EXPECT_EQ(mms.streams, 2);
    EXPECT_GE(mms.videoPackets, 20);
    EXPECT_GE(mms.audioPackets, 20);

    // An excluded peer is refused when it connects.
    EXPECT_TRUE(component->Network_Streaming_Access_AddItem(u"127.0.0.1", u"255.255.255.255", true));
    EXPECT_EQ(component->Network_Streaming_Access_GetCount(true), 1);
    EXPECT_EQ(component->Network_Streaming_Access_GetCount(false), 0);
    EXPECT_FALSE(component->Network_Streaming_Access_AddItem(u"not an address", u"255.0.0.0", false));
    ASSERT_TRUE(RunUntil([&] { return component->Network_Streaming_Clients_GetCount() == 0; }));
    Client refused(LocalUrl());
    refused.Join();
    EXPECT_EQ(refused.openResult, AVERROR_HTTP_FORBIDDEN);
    EXPECT_TRUE(component->Network_Streaming_Access_DeleteItem(0, true));
    EXPECT_FALSE(component->Network_Streaming_Access_DeleteItem(0, true));
}

TEST_F(StreamingTest, APortThatCannotBeOpenedIsReportedAndPublishesNoUrl) {
    // A port another server listens on.
    const int busy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(busy, 1), 0);
    ::getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &length);
    const int port = ntohs(addr.sin_port);
    component->set_Network_Streaming_Network_Port(port);
    component->Start();
    EXPECT_TRUE(Reported("Unable to open network port " + std::to_string(port) + "."));
    EXPECT_EQ(component->Network_Streaming_URL(), u"");
    EXPECT_EQ(component->Network_Streaming_Clients_GetCount(), 0);
    EXPECT_FALSE(component->Network_Streaming_Access_AddItem(u"127.0.0.1", u"255.255.255.255", false));
    ::close(busy);
}

}  // namespace
}  // namespace pixhaul::run_test
