#include "filters/maker/NetworkSource_Streams.h"

#include <curl/curl.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "graph/PHFiltersAPI6.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace filters::netcam {

namespace {

using pixhaul::MWIPHTTPCameraProtocol;
using win::FAILED;
using win::HRESULT;
using win::SUCCEEDED;

constexpr int64_t kUnits = 10'000'000;
// The largest picture a camera may send: its RGB24 frame must stay well
// inside a sample's 2 GiB.
constexpr int kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t{8192} * 8192;
// What one HTTP answer may hold: a still, and a header block.
constexpr std::size_t kMaxBody = std::size_t{64} << 20;
constexpr std::size_t kMaxHeaders = std::size_t{64} << 10;
// The still is fetched at this rate: the camera gives none.
constexpr int64_t kStillInterval = kUnits / 10;

bool UsableSize(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           int64_t{width} * height <= kMaxPixels;
}

// Percent-encodes a user name or password for the user-info part of a URL.
std::string EncodeUserInfo(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The URL with the login in its user-info part, as libavformat's HTTP and
// RTSP clients take it (they answer Basic and Digest challenges with it).
std::string WithLogin(const std::string& url, const std::string& user, const std::string& password) {
    if (user.empty() && password.empty()) return url;
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const std::size_t host = scheme + 3;
    const std::size_t end = url.find_first_of("/?#", host);
    const std::size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
    const std::size_t from = at != std::string::npos && at >= host ? at + 1 : host;
    return url.substr(0, host) + EncodeUserInfo(user) + ':' + EncodeUserInfo(password) + '@' + url.substr(from);
}

// libavformat's debug level prints the Authorization header it sends.
void CapLibavLogLevel() {
    if (av_log_get_level() > AV_LOG_INFO) av_log_set_level(AV_LOG_INFO);
}

// ---- The JPEG still over libcurl ---------------------------------------------

void GlobalCurlInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Thread contract: as CameraStream.
class JpegPollStream final : public CameraStream {
public:
    ~JpegPollStream() override { Close(); }

    HRESULT Open(const StreamSettings& settings) override {
        Close();
        GlobalCurlInit();
        settings_ = settings;
        easy_ = curl_easy_init();
        multi_ = curl_multi_init();
        if (easy_ == nullptr || multi_ == nullptr) {
            Close();
            return win::E_OUTOFMEMORY;
        }
        curl_easy_setopt(easy_, CURLOPT_URL, settings_.url.c_str());
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &JpegPollStream::OnBody);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &JpegPollStream::OnHeader);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        const long ms = static_cast<long>(settings_.timeout.count());
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, ms);
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, ms);
        if (!settings_.username.empty() || !settings_.password.empty()) {
            curl_easy_setopt(easy_, CURLOPT_USERNAME, settings_.username.c_str());
            curl_easy_setopt(easy_, CURLOPT_PASSWORD, settings_.password.c_str());
            curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        }
        HRESULT hr = Fetch();
        if (SUCCEEDED(hr) && !(decoder_.Size(body_.data(), body_.size(), width_, height_) &&
                               UsableSize(width_, height_)))
            hr = win::VFW_E_INVALID_FILE_FORMAT;
        if (FAILED(hr)) {
            Close();
            return hr;
        }
        interval_ = kStillInterval;
        pending_ = true;
        return win::S_OK;
    }

    HRESULT ReadFrame(const FrameTarget& target) override {
        if (!pending_) {
            const HRESULT hr = Fetch();
            if (FAILED(hr)) return hr;
        }
        pending_ = false;
        return decoder_.Decode(body_.data(), body_.size(), target);
    }

    void Close() override {
        if (multi_ != nullptr) curl_multi_cleanup(multi_);
        if (easy_ != nullptr) curl_easy_cleanup(easy_);
        multi_ = nullptr;
        easy_ = nullptr;
        pending_ = false;
    }
    bool IsOpen() const override { return easy_ != nullptr; }

private:
    static std::size_t OnBody(char* data, std::size_t, std::size_t size, void* self) {
        auto& stream = *static_cast<JpegPollStream*>(self);
        if (stream.body_.size() + size > kMaxBody) {
            stream.overflow_ = true;
            return 0;  // ends the transfer
        }
        stream.body_.insert(stream.body_.end(), data, data + size);
        return size;
    }
    static std::size_t OnHeader(char*, std::size_t, std::size_t size, void* self) {
        auto& stream = *static_cast<JpegPollStream*>(self);
        stream.headerBytes_ += size;
        if (stream.headerBytes_ > kMaxHeaders) {
            stream.overflow_ = true;
            return 0;
        }
        return size;
    }

    // One GET; the body into body_ (its capacity kept from the last one).
    HRESULT Fetch() {
        body_.clear();
        headerBytes_ = 0;
        overflow_ = false;
        cancel_.Arm(settings_.timeout);
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return win::E_FAIL;
        bool done = false;
        CURLcode result = CURLE_OK;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi_, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                done = true;
                break;
            }
            if (running == 0) {
                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(multi_, &left))
                    if (message->msg == CURLMSG_DONE) result = message->data.result;
                done = true;
                break;
            }
            if (cancel_.Expired()) break;
            // Short polls: Abort and the deadline are seen within them.
            curl_multi_poll(multi_, nullptr, 0, 20, nullptr);
        }
        curl_multi_remove_handle(multi_, easy_);
        if (!done) return cancel_.Why();
        if (overflow_ || result == CURLE_WEIRD_SERVER_REPLY) return win::VFW_E_INVALID_FILE_FORMAT;
        if (result == CURLE_OPERATION_TIMEDOUT) return win::VFW_E_TIMEOUT;
        if (result == CURLE_LOGIN_DENIED) return win::E_ACCESSDENIED;
        if (result != CURLE_OK) return win::E_FAIL;
        long code = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        if (code == 401 || code == 403 || code == 407) return win::E_ACCESSDENIED;
        if (code != 200) return win::E_FAIL;
        return win::S_OK;
    }

    StreamSettings settings_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    std::vector<uint8_t> body_;
    std::size_t headerBytes_ = 0;
    bool overflow_ = false;
    bool pending_ = false;  // body_ holds the still Open fetched, not yet sent
    JpegDecoder decoder_;
};

// ---- One libavformat stream ----------------------------------------------------

using SteadyClock = std::chrono::steady_clock;

// Video packets read ahead for the video output while the audio one reads
// its sound: five seconds of a 25 frames a second camera.
constexpr int kVideoQueue = 128;
// Sound decoded ahead of the audio output, in seconds; the oldest goes first.
constexpr int kRingSeconds = 2;

// The demuxer is shared by the two outputs: the one whose data is not in
// yet reads the next packet (one reader at a time, the read itself outside
// the lock) and hands on what is the other's: video packets into a bounded
// queue, sound decoded into a bounded PCM ring. Sound never makes the video
// wait: a full ring drops its oldest sound, and the audio output reads no
// further ahead while the video queue is full.
// Thread contract: as CameraStream. mutex_ guards the reading baton, the
// queue, the ring, the wanted outputs and the end; the codecs belong to the
// thread that holds the baton (the video codec to the video thread).
class AvStream final : public CameraStream {
public:
    explicit AvStream(int32_t protocol) : protocol_(protocol) {}
    ~AvStream() override { Close(); }

    HRESULT Open(const StreamSettings& settings) override {
        Close();
        CapLibavLogLevel();
        settings_ = settings;
        format_ = avformat_alloc_context();
        packet_ = av_packet_alloc();
        readPacket_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        bool allocated = format_ != nullptr && packet_ != nullptr && readPacket_ != nullptr && frame_ != nullptr;
        for (AVPacket*& queued : queue_) allocated = allocated && (queued = av_packet_alloc()) != nullptr;
        if (!allocated) {
            Close();
            return win::E_OUTOFMEMORY;
        }
        format_->interrupt_callback.callback = &AvStream::Interrupted;
        format_->interrupt_callback.opaque = &cancel_;
        AVDictionary* options = nullptr;
        const auto protocol = static_cast<MWIPHTTPCameraProtocol>(protocol_);
        if (protocol == MWIPHTTPCameraProtocol::RTSPTCP) av_dict_set(&options, "rtsp_transport", "tcp", 0);
        if (protocol == MWIPHTTPCameraProtocol::RTSPUDP) av_dict_set(&options, "rtsp_transport", "udp", 0);
        if (protocol == MWIPHTTPCameraProtocol::RTSPHTTP) av_dict_set(&options, "rtsp_transport", "http", 0);
        // A live stream has no end to probe to: a few pictures are enough.
        av_dict_set(&options, "probesize", "2000000", 0);
        av_dict_set(&options, "analyzeduration", "1000000", 0);
        cancel_.Arm(settings_.timeout);
        std::string url = WithLogin(settings_.url, settings_.username, settings_.password);
        // MMS over TCP or UDP has no client here: an MMS address is asked
        // for over HTTP, as players fall back to.
        if (protocol == MWIPHTTPCameraProtocol::MMS_WMV && url.compare(0, 6, "mms://") == 0)
            url = "mmsh://" + url.substr(6);
        int ret = avformat_open_input(&format_, url.c_str(), nullptr, &options);
        av_dict_free(&options);
        HRESULT hr = ret < 0 ? FromAvError(ret) : Probe();
        if (FAILED(hr)) {
            Close();
            return hr;
        }
        return win::S_OK;
    }

    HRESULT ReadFrame(const FrameTarget& target) override {
        const SteadyClock::time_point until = SteadyClock::now() + settings_.timeout;
        for (;;) {
            if (codec_ != nullptr) {
                const int got = avcodec_receive_frame(codec_, frame_);
                if (got == 0) {
                    const bool ok = scaler_.Scale(frame_->data, frame_->linesize, frame_->width, frame_->height,
                                                  frame_->format, target);
                    av_frame_unref(frame_);
                    return ok ? win::S_OK : win::VFW_E_INVALID_FILE_FORMAT;
                }
                if (got == AVERROR_EOF) return win::S_FALSE;
            }
            if (draining_) return win::S_FALSE;
            const HRESULT hr = NextVideoPacket(until);
            if (hr == win::S_FALSE) {
                if (codec_ == nullptr) return win::S_FALSE;
                draining_ = true;
                avcodec_send_packet(codec_, nullptr);
                continue;
            }
            if (FAILED(hr)) return hr;
            if (codec_ == nullptr) {
                const HRESULT decoded = jpeg_.Decode(packet_->data, static_cast<std::size_t>(packet_->size), target);
                av_packet_unref(packet_);
                if (SUCCEEDED(decoded)) return decoded;
                if (cancel_.Aborted()) return win::E_ABORT;
                if (SteadyClock::now() > until) return win::VFW_E_TIMEOUT;
                continue;  // a broken picture: the next one may be whole
            }
            avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
        }
    }

    HRESULT ReadAudio(int16_t* data, int frames) override {
        if (audioIndex_ < 0 || frames <= 0) return win::S_FALSE;
        const SteadyClock::time_point until = SteadyClock::now() + settings_.timeout;
        const std::size_t wanted = static_cast<std::size_t>(frames) * static_cast<std::size_t>(audioChannels_);
        std::unique_lock lock(mutex_);
        for (;;) {
            if (ringCount_ >= wanted) {
                TakeSound(data, wanted);
                return win::S_OK;
            }
            if (cancel_.Aborted()) return win::E_ABORT;
            if (ended_ != win::S_OK) {
                if (ringCount_ == 0) return win::S_FALSE;
                break;  // the last of the sound, made whole with silence
            }
            if (!reading_ && (!videoWanted_ || queueCount_ < kVideoQueue)) {
                ReadOne(lock);
                continue;
            }
            if (changed_.wait_until(lock, until) == std::cv_status::timeout) break;
        }
        // Late or lost: what there is, then silence.
        const std::size_t have = std::min(ringCount_, wanted);
        TakeSound(data, have);
        std::fill(data + have, data + wanted, int16_t{0});
        return win::S_OK;
    }

    void Want(bool video, bool audio) override {
        std::lock_guard lock(mutex_);
        videoWanted_ = video;
        audioWanted_ = audio;  // a stream without sound has no packets of it
    }

    void Close() override {
        avcodec_free_context(&codec_);
        avcodec_free_context(&audioCodec_);
        swr_free(&resampler_);
        if (format_ != nullptr) avformat_close_input(&format_);
        av_packet_free(&packet_);
        av_packet_free(&readPacket_);
        for (AVPacket*& queued : queue_) av_packet_free(&queued);
        av_frame_free(&frame_);
        av_frame_free(&audioFrame_);
        draining_ = false;
        streamIndex_ = -1;
        audioIndex_ = -1;
        audioRate_ = 0;
        audioChannels_ = 0;
        std::lock_guard lock(mutex_);
        queueHead_ = queueCount_ = 0;
        ringHead_ = ringCount_ = 0;
        ended_ = win::S_OK;
        audioNext_ = 0;
        audioStarted_ = false;
        originKnown_ = false;
    }
    bool IsOpen() const override { return format_ != nullptr; }

private:
    static int Interrupted(void* opaque) { return static_cast<const Cancel*>(opaque)->Expired() ? 1 : 0; }

    void Wake() override {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    HRESULT FromAvError(int ret) const {
        if (ret == AVERROR_EXIT || cancel_.Expired()) return cancel_.Why();
        if (ret == AVERROR_HTTP_UNAUTHORIZED || ret == AVERROR_HTTP_FORBIDDEN) return win::E_ACCESSDENIED;
        if (ret == AVERROR_INVALIDDATA || ret == AVERROR_STREAM_NOT_FOUND || ret == AVERROR_DEMUXER_NOT_FOUND)
            return win::VFW_E_INVALID_FILE_FORMAT;
        if (ret == AVERROR(ETIMEDOUT)) return win::VFW_E_TIMEOUT;
        return win::E_FAIL;
    }

    // Finds the video stream, its size and rate, and its decoder; then the
    // sound, when the stream has any that decodes.
    HRESULT Probe() {
        const int ret = avformat_find_stream_info(format_, nullptr);
        if (ret < 0) return FromAvError(ret);
        streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (streamIndex_ < 0) return win::VFW_E_INVALID_FILE_FORMAT;
        const AVStream* stream = format_->streams[streamIndex_];
        const AVCodecParameters* par = stream->codecpar;
        width_ = par->width;
        height_ = par->height;
        if (!UsableSize(width_, height_)) return win::VFW_E_INVALID_FILE_FORMAT;
        if (par->codec_id != AV_CODEC_ID_MJPEG) {
            // MJPEG goes straight to libjpeg-turbo, into the sample; the
            // rest through libavcodec and the scaler.
            const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
            if (decoder == nullptr) return win::VFW_E_INVALID_FILE_FORMAT;
            codec_ = avcodec_alloc_context3(decoder);
            if (codec_ == nullptr) return win::E_OUTOFMEMORY;
            if (avcodec_parameters_to_context(codec_, par) < 0 || avcodec_open2(codec_, decoder, nullptr) < 0)
                return win::VFW_E_INVALID_FILE_FORMAT;
        }
        AVRational rate = stream->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
        interval_ = std::clamp<int64_t>(kUnits * rate.den / rate.num, kUnits / 1000, kUnits);
        audioIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, streamIndex_, nullptr, 0);
        if (audioIndex_ >= 0 && !OpenAudio()) {
            // Sound that does not decode: the camera is shown without it.
            avcodec_free_context(&audioCodec_);
            swr_free(&resampler_);
            audioIndex_ = -1;
            audioRate_ = audioChannels_ = 0;
        }
        return win::S_OK;
    }

    // The sound's decoder, its conversion to 16-bit interleaved samples
    // (the rate kept; more than eight channels mixed down to two), the ring,
    // and where the sound starts against the first picture.
    bool OpenAudio() {
        const AVStream* stream = format_->streams[audioIndex_];
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (decoder == nullptr || (audioCodec_ = avcodec_alloc_context3(decoder)) == nullptr) return false;
        if (avcodec_parameters_to_context(audioCodec_, stream->codecpar) < 0 ||
            avcodec_open2(audioCodec_, decoder, nullptr) < 0)
            return false;
        const int rate = audioCodec_->sample_rate;
        const int channels = audioCodec_->ch_layout.nb_channels;
        if (rate < 1000 || rate > 384000 || channels < 1 || audioCodec_->sample_fmt == AV_SAMPLE_FMT_NONE) return false;
        AVChannelLayout in{};
        if (audioCodec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&in, channels);
        } else if (av_channel_layout_copy(&in, &audioCodec_->ch_layout) < 0) {
            return false;
        }
        AVChannelLayout out{};
        av_channel_layout_default(&out, channels > 8 ? 2 : channels);
        const bool made = swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_S16, rate, &in, audioCodec_->sample_fmt,
                                              rate, 0, nullptr) == 0 &&
                          swr_init(resampler_) >= 0;
        audioChannels_ = out.nb_channels;
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (!made || (audioFrame_ = av_frame_alloc()) == nullptr) return false;
        audioRate_ = rate;
        ring_.assign(static_cast<std::size_t>(rate) * kRingSeconds * static_cast<std::size_t>(audioChannels_), 0);
        // Sound before the first picture is dropped, and a late start is
        // silence: both outputs count from the first picture.
        const AVStream* video = format_->streams[streamIndex_];
        const AVStream* from = video->start_time != AV_NOPTS_VALUE ? video : stream;
        originKnown_ = from->start_time != AV_NOPTS_VALUE;
        if (originKnown_) origin_ = av_rescale_q(from->start_time, from->time_base, AVRational{1, rate});
        return true;
    }

    // The next video packet into packet_, from the queue or read now.
    HRESULT NextVideoPacket(SteadyClock::time_point until) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queueCount_ > 0) {
                av_packet_move_ref(packet_, queue_[static_cast<std::size_t>(queueHead_)]);
                queueHead_ = (queueHead_ + 1) % kVideoQueue;
                --queueCount_;
                changed_.notify_all();  // room for the audio output's reading ahead
                return win::S_OK;
            }
            if (cancel_.Aborted()) return win::E_ABORT;
            if (ended_ != win::S_OK) return ended_;
            if (!reading_) {
                ReadOne(lock);
                continue;
            }
            if (changed_.wait_until(lock, until) == std::cv_status::timeout) return win::VFW_E_TIMEOUT;
        }
    }

    // Reads one packet, the lock released around the read, and hands it on.
    // Called, and returns, with `lock` held and no other reader.
    void ReadOne(std::unique_lock<std::mutex>& lock) {
        reading_ = true;
        const bool video = videoWanted_;
        const bool audio = audioWanted_;
        lock.unlock();
        cancel_.Arm(settings_.timeout);
        const int ret = av_read_frame(format_, readPacket_);
        HRESULT end = win::S_OK;
        bool queued = false;
        pending_ = 0;
        if (ret < 0) {
            end = ret == AVERROR_EOF ? win::S_FALSE : FromAvError(ret);
        } else if (video && readPacket_->stream_index == streamIndex_) {
            queued = true;
        } else if (audio && readPacket_->stream_index == audioIndex_) {
            DecodeSound(readPacket_);
        }
        lock.lock();
        reading_ = false;
        if (queued) {
            av_packet_move_ref(queue_[static_cast<std::size_t>((queueHead_ + queueCount_) % kVideoQueue)], readPacket_);
            ++queueCount_;
        }
        av_packet_unref(readPacket_);
        PutSound();
        if (end != win::S_OK) ended_ = end;
        changed_.notify_all();
    }

    // Decodes a sound packet into pending_ samples of converted_, placed on
    // the outputs' time line: the part before the first picture dropped, a
    // gap (a lost packet) filled with silence. The reader's own work.
    void DecodeSound(const AVPacket* packet) {
        if (avcodec_send_packet(audioCodec_, packet) < 0) return;
        const AVStream* stream = format_->streams[audioIndex_];
        const auto channels = static_cast<std::size_t>(audioChannels_);
        while (avcodec_receive_frame(audioCodec_, audioFrame_) == 0) {
            const int samples = audioFrame_->nb_samples;
            if (audioFrame_->sample_rate != audioRate_ || audioFrame_->format != audioCodec_->sample_fmt ||
                audioFrame_->ch_layout.nb_channels != audioCodec_->ch_layout.nb_channels || samples <= 0) {
                av_frame_unref(audioFrame_);  // a change of format mid-stream: not this connection's
                continue;
            }
            int64_t at = audioNext_;
            if (audioFrame_->best_effort_timestamp != AV_NOPTS_VALUE) {
                const int64_t raw =
                    av_rescale_q(audioFrame_->best_effort_timestamp, stream->time_base, AVRational{1, audioRate_});
                if (!originKnown_) {
                    origin_ = raw;
                    originKnown_ = true;
                }
                at = raw - origin_;
            }
            int64_t skip = 0;
            int64_t silence = 0;
            if (!audioStarted_ && at < audioNext_) skip = std::min<int64_t>(audioNext_ - at, samples);
            if (at - audioNext_ > audioRate_ / 20) silence = std::min<int64_t>(at - audioNext_, audioRate_);
            const std::size_t need = pending_ + (static_cast<std::size_t>(silence) + samples + 32) * channels;
            if (converted_.size() < need) converted_.resize(need);
            std::fill_n(converted_.begin() + static_cast<std::ptrdiff_t>(pending_),
                        static_cast<std::size_t>(silence) * channels, int16_t{0});
            pending_ += static_cast<std::size_t>(silence) * channels;
            uint8_t* out = reinterpret_cast<uint8_t*>(converted_.data() + pending_);
            const int made = swr_convert(resampler_, &out, samples + 32,
                                         const_cast<const uint8_t**>(audioFrame_->extended_data), samples);
            av_frame_unref(audioFrame_);
            if (made <= skip) continue;
            std::memmove(converted_.data() + pending_, converted_.data() + pending_ + skip * audioChannels_,
                         static_cast<std::size_t>(made - skip) * channels * sizeof(int16_t));
            pending_ += static_cast<std::size_t>(made - skip) * channels;
            audioNext_ += silence + made - skip;
            audioStarted_ = true;
        }
    }

    // The pending sound into the ring, its oldest dropped when full. Under the lock.
    void PutSound() {
        const std::size_t capacity = ring_.size();
        const std::size_t from = pending_ > capacity ? pending_ - capacity : 0;
        const std::size_t count = pending_ - from;
        if (count == 0) return;
        if (ringCount_ + count > capacity) {
            const std::size_t drop = ringCount_ + count - capacity;
            ringHead_ = (ringHead_ + drop) % capacity;
            ringCount_ -= drop;
        }
        std::size_t tail = (ringHead_ + ringCount_) % capacity;
        for (std::size_t done = 0; done < count;) {
            const std::size_t run = std::min(count - done, capacity - tail);
            std::copy_n(converted_.data() + from + done, run, ring_.data() + tail);
            done += run;
            tail = (tail + run) % capacity;
        }
        ringCount_ += count;
        pending_ = 0;
    }

    // The oldest `count` samples of the ring. Under the lock.
    void TakeSound(int16_t* data, std::size_t count) {
        const std::size_t capacity = ring_.size();
        for (std::size_t done = 0; done < count;) {
            const std::size_t run = std::min(count - done, capacity - ringHead_);
            std::copy_n(ring_.data() + ringHead_, run, data + done);
            done += run;
            ringHead_ = (ringHead_ + run) % capacity;
        }
        ringCount_ -= count;
    }

    const int32_t protocol_;
    StreamSettings settings_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;  // null for MJPEG; the video thread's
    AVPacket* packet_ = nullptr;       // the video thread's
    AVFrame* frame_ = nullptr;         // the video thread's
    int streamIndex_ = -1;
    bool draining_ = false;
    JpegDecoder jpeg_;
    PictureScaler scaler_;

    // The reader's (the thread holding the baton).
    AVPacket* readPacket_ = nullptr;
    AVCodecContext* audioCodec_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVFrame* audioFrame_ = nullptr;
    int audioIndex_ = -1;
    std::vector<int16_t> converted_;  // decoded sound on its way to the ring
    std::size_t pending_ = 0;         // samples of converted_ to put in the ring
    int64_t audioNext_ = 0;           // the next sound frame's place, in frames from the first picture
    bool audioStarted_ = false;
    bool originKnown_ = false;
    int64_t origin_ = 0;  // the first picture's time, in sound frames

    std::mutex mutex_;
    std::condition_variable changed_;  // a read ended, the queue or the ring changed, Abort
    bool reading_ = false;
    bool videoWanted_ = false;
    bool audioWanted_ = false;
    HRESULT ended_ = win::S_OK;  // S_FALSE at the end of the stream, or why it failed
    std::array<AVPacket*, kVideoQueue> queue_{};
    int queueHead_ = 0;
    int queueCount_ = 0;
    std::vector<int16_t> ring_;  // sized at Open
    std::size_t ringHead_ = 0;   // in samples
    std::size_t ringCount_ = 0;
};

}  // namespace

// ---- PictureScaler -------------------------------------------------------------

PictureScaler::~PictureScaler() {
    sws_freeContext(context_);
}

bool PictureScaler::Scale(const uint8_t* const planes[], const int strides[], int width, int height, int format,
                          const FrameTarget& target) {
    context_ = sws_getCachedContext(context_, width, height, static_cast<AVPixelFormat>(format), target.width,
                                    target.height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (context_ == nullptr) return false;
    // Bottom-up: the first row written is the target's last.
    uint8_t* dst[4] = {target.data + (target.height - 1) * target.stride, nullptr, nullptr, nullptr};
    const int dstStride[4] = {-static_cast<int>(target.stride), 0, 0, 0};
    return sws_scale(context_, planes, strides, 0, height, dst, dstStride) == target.height;
}

// ---- JpegDecoder ----------------------------------------------------------------

JpegDecoder::JpegDecoder() : handle_(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder() {
    if (handle_ != nullptr) tjDestroy(handle_);
}

bool JpegDecoder::Size(const uint8_t* data, std::size_t size, int& width, int& height) {
    int subsampling = 0;
    int colourspace = 0;
    if (handle_ == nullptr || size == 0 || size > kMaxBody) return false;
    return tjDecompressHeader3(handle_, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                               &colourspace) == 0;
}

win::HRESULT JpegDecoder::Decode(const uint8_t* data, std::size_t size, const FrameTarget& target) {
    int width = 0;
    int height = 0;
    if (!Size(data, size, width, height) || !UsableSize(width, height)) return win::VFW_E_INVALID_FILE_FORMAT;
    const auto bytes = static_cast<unsigned long>(size);
    // A warning (a picture cut short) still leaves a whole frame to show.
    const auto decoded = [&](int ret) { return ret == 0 || tjGetErrorCode(handle_) == TJERR_WARNING; };
    if (width == target.width && height == target.height) {
        return decoded(tjDecompress2(handle_, data, bytes, target.data, width, static_cast<int>(target.stride),
                                     height, TJPF_BGR, TJFLAG_BOTTOMUP))
                   ? win::S_OK
                   : win::VFW_E_INVALID_FILE_FORMAT;
    }
    // Another size than the connection's: decoded, then scaled into it.
    scratch_.resize(static_cast<std::size_t>(width) * height * 3);
    if (!decoded(tjDecompress2(handle_, data, bytes, scratch_.data(), width, width * 3, height, TJPF_BGR, 0)))
        return win::VFW_E_INVALID_FILE_FORMAT;
    const uint8_t* planes[4] = {scratch_.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {width * 3, 0, 0, 0};
    return scaler_.Scale(planes, strides, width, height, AV_PIX_FMT_BGR24, target)
               ? win::S_OK
               : win::VFW_E_INVALID_FILE_FORMAT;
}

std::unique_ptr<CameraStream> MakeCameraStream(int32_t protocol) {
    switch (static_cast<MWIPHTTPCameraProtocol>(protocol)) {
        case MWIPHTTPCameraProtocol::HTTPSync:
            return std::make_unique<JpegPollStream>();
        case MWIPHTTPCameraProtocol::HTTPAsync:
        case MWIPHTTPCameraProtocol::RTSPTCP:
        case MWIPHTTPCameraProtocol::RTSPUDP:
        case MWIPHTTPCameraProtocol::RTSPHTTP:
        case MWIPHTTPCameraProtocol::MMS_WMV:
            return std::make_unique<AvStream>(protocol);
        default:
            return nullptr;
    }
}

}  // namespace filters::netcam
