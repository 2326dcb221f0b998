// A small RTSP camera on 127.0.0.1 for the network camera tests. The media
// is MPEG-4 video of one colour and, when asked, a G.711 mu-law tone
// (kTone), that libavcodec encodes and libavformat's RTP muxer packs into
// RTP packets (one muxer a track, described together in SDP) when the
// server is made; PLAY sends them, in time order, over the transport the
// client set up for each track: interleaved on the RTSP connection on the
// channel it asked for, over UDP, or through an HTTP tunnel (a GET that
// carries the answers and the media, a POST that carries the requests in
// base64). With a login, DESCRIBE is refused (401, Basic) until the client
// sends it.
//
// Thread contract: made and destroyed on the test's thread; the connections
// are served on their own threads (LoopbackServer), each session's media is
// sent on one more. Destruction shuts every socket down and joins them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tests/support/LoopbackServer.h"
#include "tests/support/TestAvServer.h"
#include "tests/support/TestHttpServer.h"

namespace testsupport {

class TestRtspServer {
public:
    // The tone of the sound track.
    static constexpr ToneEncoder::Spec kTone{"pcm_mulaw", 8000, 1, 1000, 0.5};

    // `login` "user:password" makes DESCRIBE ask for it; `tone` adds the
    // sound track.
    explicit TestRtspServer(std::string login = {}, int frames = 30, bool tone = false) : login_(std::move(login)) {
        Prepare(frames, tone);
        listener_ = std::make_unique<LoopbackServer>([this](int fd) { Serve(fd); });
    }
    ~TestRtspServer() {
        listener_->Stop();
        for (int fd : udp_) ::close(fd);
    }
    TestRtspServer(const TestRtspServer&) = delete;
    TestRtspServer& operator=(const TestRtspServer&) = delete;

    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(listener_->Port()) + "/camera"; }
    // The requests seen, "METHOD Authorization" each.
    std::vector<std::string> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // The transports PLAY sent media over: "tcp", "udp" or "tunnel".
    std::vector<std::string> Played() {
        std::lock_guard lock(mutex_);
        return played_;
    }

private:
    // Where a session's answers and media go.
    struct Output {
        int fd = -1;  // the RTSP connection, or the tunnel's GET
        bool closed = false;  // the connection is over: its socket may be gone
        std::mutex mutex;     // guards closed and the sends
        // Called before the connection's socket is closed.
        void Close() {
            std::lock_guard lock(mutex);
            closed = true;
        }
        bool Send(const std::string& bytes) {
            std::lock_guard lock(mutex);
            if (closed) return false;
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) return false;
                done += static_cast<std::size_t>(n);
            }
            return true;
        }
    };
    // Where one track's packets go.
    struct Track {
        int channel = 0;  // interleaved
        int udp = -1;
        sockaddr_in client{};
    };
    struct Session {
        std::shared_ptr<Output> out;
        std::string transport;  // "tcp", "udp", "tunnel"
        Track tracks[2];
    };

    static sockaddr_in Loopback(int port) { return LoopbackServer::Loopback(port); }
    static int PortOf(int fd) { return LoopbackServer::PortOf(fd); }

    // ---- The media
    struct Collector {
        TestRtspServer* self;
        int track;
    };
    static int Collect(void* opaque, uint8_t* data, int size) {
        const auto* c = static_cast<const Collector*>(opaque);
        c->self->packets_.push_back(
            {c->track, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))});
        return size;
    }
    // An RTP muxer writing into packets_ as `track`, its stream made by `add`.
    template <class Add>
    AVFormatContext* NewRtp(Collector* collector, Add add) {
        AVFormatContext* rtp = nullptr;
        avformat_alloc_output_context2(&rtp, nullptr, "rtp", nullptr);
        rtp->url = av_strdup("rtsp://127.0.0.1");  // no port: the SDP names each stream's control
        if (!add(rtp)) return rtp;
        constexpr int kPacket = 1400;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kPacket));
        rtp->pb = avio_alloc_context(buffer, kPacket, 1, collector, nullptr, &TestRtspServer::Collect, nullptr);
        rtp->pb->max_packet_size = kPacket;
        return rtp;
    }
    static void FreeRtp(AVFormatContext* rtp) {
        if (rtp == nullptr) return;
        if (rtp->pb != nullptr) {
            av_freep(&rtp->pb->buffer);
            avio_context_free(&rtp->pb);
        }
        avformat_free_context(rtp);
    }
    void Prepare(int frames, bool tone) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        AVCodecContext* enc = avcodec_alloc_context3(codec);
        enc->width = 64;
        enc->height = 48;
        enc->time_base = AVRational{1, 25};
        enc->framerate = AVRational{25, 1};
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->gop_size = 5;
        enc->max_b_frames = 0;
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        avcodec_open2(enc, codec, nullptr);
        Collector collectors[2] = {{this, 0}, {this, 1}};
        AVStream* stream = nullptr;
        AVFormatContext* rtp = NewRtp(&collectors[0], [&](AVFormatContext* c) {
            stream = avformat_new_stream(c, nullptr);
            avcodec_parameters_from_context(stream->codecpar, enc);
            stream->time_base = enc->time_base;
            return true;
        });
        ToneEncoder sound;
        AVFormatContext* soundRtp =
            tone ? NewRtp(&collectors[1], [&](AVFormatContext* c) { return sound.Open(kTone, c, 160); }) : nullptr;
        AVFormatContext* both[2] = {rtp, soundRtp};
        const int tracks = tone ? 2 : 1;
        for (int t = 0; t < tracks; ++t)
            if (both[t]->pb == nullptr || avformat_write_header(both[t], nullptr) < 0) return;
        char sdp[4096];
        av_sdp_create(both, tracks, sdp, sizeof(sdp));
        sdp_ = sdp;
        AVFrame* frame = av_frame_alloc();
        frame->format = enc->pix_fmt;
        frame->width = enc->width;
        frame->height = enc->height;
        av_frame_get_buffer(frame, 0);
        AVPacket* packet = av_packet_alloc();
        for (int n = 0; n < frames; ++n) {
            av_frame_make_writable(frame);
            // Blue: Y 41, U 240, V 110.
            for (int y = 0; y < 48; ++y) std::memset(frame->data[0] + y * frame->linesize[0], 41, 64);
            for (int y = 0; y < 24; ++y) {
                std::memset(frame->data[1] + y * frame->linesize[1], 240, 32);
                std::memset(frame->data[2] + y * frame->linesize[2], 110, 32);
            }
            frame->pts = n;
            avcodec_send_frame(enc, frame);
            while (avcodec_receive_packet(enc, packet) == 0) {
                av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
                av_write_frame(rtp, packet);
                av_packet_unref(packet);
            }
            // The sound up to the next picture.
            if (soundRtp != nullptr) sound.WriteUntil(soundRtp, (n + 1) / 25.0);
        }
        // Frees the muxers' own buffers; their closing RTCP packets end the list.
        for (int t = 0; t < tracks; ++t) av_write_trailer(both[t]);
        av_packet_free(&packet);
        av_frame_free(&frame);
        FreeRtp(rtp);
        FreeRtp(soundRtp);
        avcodec_free_context(&enc);
    }

    // ---- Connections
    bool Read(int fd, std::string& buffer) {
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    void Serve(int fd) {
        std::string buffer;
        if (!Read(fd, buffer)) return;
        if (buffer.rfind("GET ", 0) == 0 || buffer.rfind("POST ", 0) == 0) {
            ServeTunnel(fd, buffer);
            return;
        }
        auto out = std::make_shared<Output>();
        out->fd = fd;
        Session session{out, "tcp", {}};
        while (Requests(buffer, session) && Read(fd, buffer)) {
        }
        out->Close();
    }

    // Answers every whole request in `input`, skipping interleaved RTCP.
    bool Requests(std::string& input, Session& session) {
        for (;;) {
            if (!input.empty() && input[0] == '$') {
                if (input.size() < 4) return true;
                const std::size_t size = (static_cast<unsigned char>(input[2]) << 8) | static_cast<unsigned char>(input[3]);
                if (input.size() < 4 + size) return true;
                input.erase(0, 4 + size);
                continue;
            }
            const std::size_t end = input.find("\r\n\r\n");
            if (end == std::string::npos) return true;
            const std::string head = input.substr(0, end);
            input.erase(0, end + 4);
            if (!Answer(head, session)) return false;
        }
    }

    static std::string HeaderOf(const std::string& head, const std::string& name) {
        std::size_t at = 0;
        while ((at = head.find("\r\n", at)) != std::string::npos) {
            at += 2;
            if (strncasecmp(head.c_str() + at, name.c_str(), name.size()) == 0 && head[at + name.size()] == ':') {
                std::size_t value = at + name.size() + 1;
                while (value < head.size() && head[value] == ' ') ++value;
                return head.substr(value, head.find("\r\n", value) - value);
            }
        }
        return {};
    }

    bool Answer(const std::string& head, Session& session) {
        const std::string method = head.substr(0, head.find(' '));
        const std::string cseq = HeaderOf(head, "CSeq");
        const std::string authorization = HeaderOf(head, "Authorization");
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(method + " " + authorization);
        }
        std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n";
        if (method == "OPTIONS") {
            reply += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n\r\n";
        } else if (method == "DESCRIBE") {
            if (!login_.empty() && authorization != TestHttpServer::BasicCredentials(login_))
                return session.out->Send("RTSP/1.0 401 Unauthorized\r\nCSeq: " + cseq +
                                         "\r\nWWW-Authenticate: Basic realm=\"camera\"\r\n\r\n");
            reply += "Content-Base: " + Url() + "/\r\nContent-Type: application/sdp\r\nContent-Length: " +
                     std::to_string(sdp_.size()) + "\r\n\r\n" + sdp_;
        } else if (method == "SETUP") {
            const std::string transport = HeaderOf(head, "Transport");
            // The track is the number after "streamid=" in the request's URL.
            const std::string target = head.substr(0, head.find("\r\n"));
            const std::size_t id = target.find("streamid=");
            Track& track = session.tracks[id != std::string::npos && target[id + 9] == '1' ? 1 : 0];
            const std::size_t ports = transport.find("client_port=");
            const std::size_t interleaved = transport.find("interleaved=");
            if (ports != std::string::npos) {
                const int client = std::atoi(transport.c_str() + ports + 12);
                track.udp = ::socket(AF_INET, SOCK_DGRAM, 0);
                {
                    std::lock_guard lock(mutex_);
                    udp_.push_back(track.udp);
                }
                sockaddr_in local = Loopback(0);
                ::bind(track.udp, reinterpret_cast<sockaddr*>(&local), sizeof(local));
                track.client = Loopback(client);
                session.transport = "udp";
                const int server = PortOf(track.udp);
                reply += "Transport: RTP/AVP/UDP;unicast;client_port=" + std::to_string(client) + "-" +
                         std::to_string(client + 1) + ";server_port=" + std::to_string(server) + "-" +
                         std::to_string(server + 1) + "\r\n";
            } else {
                track.channel = interleaved != std::string::npos ? std::atoi(transport.c_str() + interleaved + 12) : 0;
                reply += "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(track.channel) + "-" +
                         std::to_string(track.channel + 1) + "\r\n";
            }
            reply += "Session: 12345678\r\n\r\n";
        } else if (method == "PLAY") {
            reply += "Session: 12345678\r\nRange: npt=0.000-\r\n\r\n";
            if (!session.out->Send(reply)) return false;
            Play(session);
            return true;
        } else if (method == "TEARDOWN") {
            reply += "Session: 12345678\r\n\r\n";
            session.out->Send(reply);
            return false;
        } else {
            reply += "\r\n";
        }
        return session.out->Send(reply);
    }

    // Sends every packet, on a thread of its own: the connection goes on
    // reading requests.
    void Play(const Session& session) {
        {
            std::lock_guard lock(mutex_);
            played_.push_back(session.transport);
        }
        listener_->Spawn([this, session] {
            for (const auto& [number, packet] : packets_) {
                if (listener_->Stopping()) break;
                const Track& track = session.tracks[number];
                if (session.transport == "udp") {
                    ::sendto(track.udp, packet.data(), packet.size(), 0,
                             reinterpret_cast<const sockaddr*>(&track.client), sizeof(track.client));
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    continue;
                }
                std::string framed = "$";
                framed += static_cast<char>(track.channel);
                framed += static_cast<char>(packet.size() >> 8);
                framed += static_cast<char>(packet.size() & 0xFF);
                if (!session.out->Send(framed + packet)) break;
            }
        });
    }

    // ---- The HTTP tunnel
    static std::string Base64Decode(std::string& input) {
        auto value = [](char c) -> int {
            if (c >= 'A' && c <= 'Z') return c - 'A';
            if (c >= 'a' && c <= 'z') return c - 'a' + 26;
            if (c >= '0' && c <= '9') return c - '0' + 52;
            if (c == '+') return 62;
            if (c == '/') return 63;
            return -1;
        };
        std::string out;
        std::size_t used = 0;
        std::string quad;
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (input[i] == '=' || value(input[i]) >= 0) quad += input[i];
            if (quad.size() < 4) continue;
            const int a = value(quad[0]), b = value(quad[1]), c = value(quad[2]), d = value(quad[3]);
            out += static_cast<char>((a << 2) | (b >> 4));
            if (c >= 0) out += static_cast<char>(((b & 15) << 4) | (c >> 2));
            if (d >= 0) out += static_cast<char>(((c & 3) << 6) | d);
            quad.clear();
            used = i + 1;
        }
        input.erase(0, used);
        return out;
    }

    void ServeTunnel(int fd, std::string& buffer) {
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!Read(fd, buffer)) return;
        const std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        const std::string cookie = HeaderOf(head, "x-sessioncookie");
        if (head.rfind("GET ", 0) == 0) {
            auto out = std::make_shared<Output>();
            out->fd = fd;
            {
                std::lock_guard lock(mutex_);
                tunnels_[cookie] = out;
            }
            out->Send("HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\nCache-Control: no-cache\r\n\r\n");
            // The answers and the media go out here; nothing more comes in.
            std::string ignored;
            while (Read(fd, ignored)) ignored.clear();
            out->Close();
            return;
        }
        std::shared_ptr<Output> out;
        {
            std::lock_guard lock(mutex_);
            out = tunnels_[cookie];
        }
        if (!out) return;
        Session session{out, "tunnel", {}};
        std::string requests;
        do {
            requests += Base64Decode(buffer);
            if (!Requests(requests, session)) return;
        } while (Read(fd, buffer));
    }

    std::string login_;
    std::string sdp_;
    // RTP and RTCP packets with their track, in order; fixed once made.
    std::vector<std::pair<int, std::string>> packets_;
    std::mutex mutex_;  // guards udp_, seen_, played_, tunnels_
    std::vector<int> udp_;
    std::vector<std::string> seen_;
    std::vector<std::string> played_;
    std::map<std::string, std::shared_ptr<Output>> tunnels_;
    // Made last, stopped first: its threads use the fields above.
    std::unique_ptr<LoopbackServer> listener_;
};

}  // namespace testsupport
