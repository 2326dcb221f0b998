#include "platform/dshow/stock/DvMuxer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "platform/com/ComApi.h"
#include "platform/dshow/Allocator.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Event.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/DvFormat.h"

namespace win {

namespace {

constexpr std::size_t kQueueFrames = 8;  // video frames that may wait for their audio
constexpr int kAudioSeconds = 4;         // audio that may wait for its video
constexpr int kAvioBytes = 4096;
// How long a video frame waits for its audio when eight frames wait, or at
// the end of the video, before it goes with what has come.
constexpr auto kAudioPatience = std::chrono::seconds(2);

struct AudioFormat {
    int rate = 0;
    int channels = 0;
};

std::optional<AudioFormat> AudioOf(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM || mt.formattype != FORMAT_WaveFormatEx ||
        mt.pbFormat == nullptr || mt.cbFormat < sizeof(WAVEFORMATEX))
        return std::nullopt;
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
    const DWORD rate = wfx.nSamplesPerSec;
    if (wfx.wFormatTag != WAVE_FORMAT_PCM || wfx.wBitsPerSample != 16 || (wfx.nChannels != 1 && wfx.nChannels != 2) ||
        wfx.nBlockAlign != wfx.nChannels * 2 || (rate != 48000 && rate != 44100 && rate != 32000))
        return std::nullopt;
    return AudioFormat{static_cast<int>(rate), wfx.nChannels};
}

// Whether a dvsd video type is NTSC (480 lines) or PAL; nothing for another type.
std::optional<bool> NtscOf(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_dvsd) return std::nullopt;
    if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat != nullptr && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        VIDEOINFOHEADER vih;
        std::memcpy(&vih, mt.pbFormat, sizeof vih);
        const LONG height = vih.bmiHeader.biHeight < 0 ? -vih.bmiHeader.biHeight : vih.bmiHeader.biHeight;
        if (height == 480) return true;
        if (height == 576) return false;
        return std::nullopt;
    }
    if (mt.lSampleSize == static_cast<ULONG>(kDvNtscFrameBytes)) return true;
    if (mt.lSampleSize == static_cast<ULONG>(kDvPalFrameBytes)) return false;
    return std::nullopt;
}

// libavformat's DV muxer only writes 48 kHz sound into NTSC frames.
bool Compatible(bool ntsc, int rate) {
    return !ntsc || rate == 48000;
}

// The first audio sample of frame n of a system, counted from frame 0's.
int64_t FrameSample(bool ntsc, int rate, int64_t n) {
    return ntsc ? n * rate * 1001 / 30000 : n * rate / 25;
}

// libavformat's DV muxer writing into memory: video frames and stereo
// 16-bit samples in, interleaved frames out.
// Thread contract: one thread at a time.
class DvWriter {
public:
    DvWriter() = default;
    ~DvWriter() { Close(); }
    DvWriter(const DvWriter&) = delete;
    DvWriter& operator=(const DvWriter&) = delete;

    HRESULT Open(bool ntsc, int rate) {
        Close();
        frameBytes_ = static_cast<std::size_t>(DvFrameBytes(ntsc));
        try {
            out_.clear();
            out_.reserve(2 * frameBytes_);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (avformat_alloc_output_context2(&context_, nullptr, "dv", nullptr) < 0 || context_ == nullptr)
            return E_FAIL;
        AVStream* video = avformat_new_stream(context_, nullptr);
        AVStream* audio = avformat_new_stream(context_, nullptr);
        packet_ = av_packet_alloc();
        auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBytes));
        if (video == nullptr || audio == nullptr || packet_ == nullptr || buffer == nullptr) {
            av_free(buffer);
            Close();
            return E_OUTOFMEMORY;
        }
        context_->pb = avio_alloc_context(buffer, kAvioBytes, 1, this, nullptr, OnWrite, nullptr);
        if (context_->pb == nullptr) {
            av_free(buffer);
            Close();
            return E_OUTOFMEMORY;
        }
        video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        video->codecpar->codec_id = AV_CODEC_ID_DVVIDEO;
        video->codecpar->width = kDvWidth;
        video->codecpar->height = DvHeight(ntsc);
        video->codecpar->format = ntsc ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P;
        video->time_base = ntsc ? AVRational{1001, 30000} : AVRational{1, 25};
        videoRate_ = video->time_base;
        audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        audio->codecpar->sample_rate = rate;
        av_channel_layout_default(&audio->codecpar->ch_layout, 2);
        audio->time_base = AVRational{1, rate};
        audioRate_ = audio->time_base;
        if (avformat_write_header(context_, nullptr) < 0) {
            Close();
            return E_FAIL;
        }
        headerWritten_ = true;
        frames_ = 0;
        samples_ = 0;
        return S_OK;
    }

    // Muxes one video frame with `samples` stereo samples; S_OK with the
    // interleaved frame in Frame() once the muxer has given one.
    HRESULT Write(const BYTE* frame, const int16_t* audio, int samples) {
        if (context_ == nullptr) return E_UNEXPECTED;
        out_.clear();
        if (HRESULT hr = WritePacket(1, reinterpret_cast<const BYTE*>(audio), samples * 4, samples_, audioRate_, samples);
            FAILED(hr))
            return hr;
        samples_ += samples;
        if (HRESULT hr = WritePacket(0, frame, static_cast<int>(frameBytes_), frames_, videoRate_, 1); FAILED(hr))
            return hr;
        ++frames_;
        avio_flush(context_->pb);
        return out_.size() >= frameBytes_ ? S_OK : S_FALSE;
    }
    const BYTE* Frame() const { return out_.data(); }

    void Close() {
        if (context_ != nullptr) {
            if (headerWritten_) av_write_trailer(context_);
            if (context_->pb != nullptr) {
                av_freep(&context_->pb->buffer);
                avio_context_free(&context_->pb);
            }
            avformat_free_context(context_);
            context_ = nullptr;
        }
        headerWritten_ = false;
        av_packet_free(&packet_);
    }

private:
    HRESULT WritePacket(int stream, const BYTE* data, int size, int64_t at, AVRational rate, int64_t duration) {
        av_packet_unref(packet_);
        packet_->data = const_cast<BYTE*>(data);  // the muxer only reads it
        packet_->size = size;
        packet_->stream_index = stream;
        const AVRational base = context_->streams[stream]->time_base;
        packet_->pts = packet_->dts = av_rescale_q(at, rate, base);
        packet_->duration = av_rescale_q(duration, rate, base);
        const int written = av_write_frame(context_, packet_);
        packet_->data = nullptr;
        packet_->size = 0;
        return written < 0 ? E_FAIL : S_OK;
    }

    static int OnWrite(void* opaque, uint8_t* data, int size) {
        auto* self = static_cast<DvWriter*>(opaque);
        const auto n = static_cast<std::size_t>(size);
        // The muxer writes a frame at a time; room for one more was kept.
        if (self->out_.size() + n > self->out_.capacity()) return AVERROR(ENOMEM);
        self->out_.insert(self->out_.end(), data, data + n);
        return size;
    }

    AVFormatContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool headerWritten_ = false;
    std::size_t frameBytes_ = 0;
    AVRational videoRate_{1, 25};
    AVRational audioRate_{1, 48000};
    int64_t frames_ = 0;
    int64_t samples_ = 0;
    std::vector<BYTE> out_;
};

class DvMuxer;

// An input pin of the muxer ("Video" or "Audio").
// Thread contract: as BaseInputPin; everything goes to the filter.
class DvMuxInputPin final : public BaseInputPin {
public:
    DvMuxInputPin(DvMuxer& mux, bool audio);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    HRESULT CheckReceive(IMediaSample* pSample) { return BaseInputPin::Receive(pSample); }
    HRESULT CheckEndOfStream() { return BaseInputPin::EndOfStream(); }
    void StartFlush() { BaseInputPin::BeginFlush(); }
    void FinishFlush() { BaseInputPin::EndFlush(); }

private:
    DvMuxer& mux_;
    const bool audio_;
};

// The output pin ("Output"); it connects once the video input has.
// Thread contract: as BaseOutputPin.
class DvMuxOutputPin final : public BaseOutputPin {
public:
    explicit DvMuxOutputPin(DvMuxer& mux);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetMediaType(int position, AmMediaType& mt) override;

protected:
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

private:
    DvMuxer& mux_;
};

// Thread contract: as BaseFilter. The two inputs' streaming threads call
// Receive and EndOfStream, which hold the mux lock (also while they deliver
// downstream); Stop and EndFlush wait on it (lock order: filter lock, mux
// lock). The queues, the writer and the run's counts are the mux lock's;
// Pause from Stopped makes them before any sample comes.
class DvMuxer final : public BaseFilter {
public:
    DvMuxer() : BaseFilter(CLSID_DVMux) {
        video_ = AddPin<DvMuxInputPin>(*this, false);
        audio_ = AddPin<DvMuxInputPin>(*this, true);
        output_ = AddPin<DvMuxOutputPin>(*this);
    }

    HRESULT Pause() override {
        std::lock_guard lock(FilterLock());
        if (IsStopped() && output_->IsConnected()) {
            if (HRESULT hr = StartRun(); FAILED(hr)) return hr;
        }
        return BaseFilter::Pause();
    }
    HRESULT Stop() override {
        std::lock_guard lock(FilterLock());
        if (IsStopped()) return S_OK;
        HRESULT hr = BaseFilter::Stop();  // refuses samples, wakes a delivery waiting for a buffer
        muxLock_.LockDispatchingSentMessages();
        audioMoved_.notify_all();  // a frame waiting for its audio gives up
        writer_.Close();
        muxLock_.unlock();
        return hr;
    }

    // ---- What the pins ask --------------------------------------------------
    HRESULT CheckInput(bool audio, const AM_MEDIA_TYPE& mt) {
        if (audio) {
            const std::optional<AudioFormat> format = AudioOf(mt);
            if (!format) return VFW_E_TYPE_NOT_ACCEPTED;
            const std::optional<bool> ntsc = NtscOf(video_->CurrentMediaType());
            return !ntsc || Compatible(*ntsc, format->rate) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        const std::optional<bool> ntsc = NtscOf(mt);
        if (!ntsc) return VFW_E_TYPE_NOT_ACCEPTED;
        const std::optional<AudioFormat> format = AudioOf(audio_->CurrentMediaType());
        return !format || Compatible(*ntsc, format->rate) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    bool VideoConnected() const { return video_->IsConnected(); }

    // The output's type for the connected inputs.
    HRESULT OutputType(AmMediaType& mt) {
        const std::optional<bool> ntsc = NtscOf(video_->CurrentMediaType());
        if (!ntsc) return VFW_E_NOT_CONNECTED;
        const std::optional<AudioFormat> audio = AudioOf(audio_->CurrentMediaType());
        const DVINFO info = InfoFor(*ntsc, audio ? audio->rate : 0);
        mt.Clear();
        mt.majortype = MEDIATYPE_Interleaved;
        mt.subtype = MEDIASUBTYPE_dvsd;
        mt.formattype = FORMAT_DvInfo;
        mt.bFixedSizeSamples = TRUE;
        mt.lSampleSize = static_cast<ULONG>(DvFrameBytes(*ntsc));
        return mt.SetFormat(&info, sizeof info) ? S_OK : E_OUTOFMEMORY;
    }
    LONG OutputFrameBytes() const {
        return DvFrameBytes(NtscOf(video_->CurrentMediaType()).value_or(false));
    }

    HRESULT Receive(bool audio, IMediaSample* sample) {
        std::unique_lock lock(muxLock_);
        DvMuxInputPin& pin = audio ? *audio_ : *video_;
        HRESULT hr = pin.CheckReceive(sample);
        if (hr != S_OK) return hr;
        if (!output_->IsConnected()) return S_OK;
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
        const LONG length = std::clamp<LONG>(sample->GetActualDataLength(), 0, sample->GetSize());
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
        if (audio) {
            if (!audioOn_) return S_OK;
            AppendAudio(data, static_cast<std::size_t>(length), timed ? std::optional(start) : std::nullopt);
            hr = Pump(0);
            audioMoved_.notify_all();
            return hr;
        }
        if (length != static_cast<LONG>(frameBytes_)) return S_OK;  // not a DV frame of the system
        if (queued_ == kQueueFrames) {
            WaitForAudio(lock, pin, 1);
            if (hr = Pump(1); hr != S_OK) return hr;
        }
        if (!videoBase_) videoBase_ = timed ? start : 0;
        const std::size_t slot = (head_ + queued_) % kQueueFrames;
        std::memcpy(frames_[slot].data(), data, frameBytes_);
        times_[slot] = timed ? start : *videoBase_ + DvFrameStart(ntsc_, frameIndex_ + static_cast<int64_t>(queued_));
        ++queued_;
        return Pump(0);
    }

    HRESULT EndOfStream(bool audio) {
        std::unique_lock lock(muxLock_);
        DvMuxInputPin& pin = audio ? *audio_ : *video_;
        HRESULT hr = pin.CheckEndOfStream();
        if (hr != S_OK) return hr;
        if (!output_->IsConnected()) return S_OK;
        if (audio) {
            audioEnded_ = true;
            hr = Pump(0);
            audioMoved_.notify_all();
            return hr;
        }
        WaitForAudio(lock, pin, queued_);
        Pump(queued_);
        return output_->DeliverEndOfStream();
    }

    HRESULT BeginFlush(bool audio) {
        DvMuxInputPin& pin = audio ? *audio_ : *video_;
        pin.StartFlush();
        // Downstream first: that releases a delivery holding the mux lock.
        HRESULT hr = !audio && output_->IsConnected() ? output_->DeliverBeginFlush() : S_OK;
        muxLock_.LockDispatchingSentMessages();
        audioMoved_.notify_all();
        muxLock_.unlock();
        return hr;
    }
    HRESULT EndFlush(bool audio) {
        DvMuxInputPin& pin = audio ? *audio_ : *video_;
        // What was in flight when the flush began goes first.
        muxLock_.LockDispatchingSentMessages();
        if (audio) {
            audioBuffer_.clear();
        } else {
            queued_ = 0;
        }
        pin.FinishFlush();
        muxLock_.unlock();
        return !audio && output_->IsConnected() ? output_->DeliverEndFlush() : S_OK;
    }

private:
    HRESULT StartRun() {
        const std::optional<bool> ntsc = NtscOf(video_->CurrentMediaType());
        if (!ntsc) return VFW_E_NOT_CONNECTED;
        ntsc_ = *ntsc;
        frameBytes_ = static_cast<std::size_t>(DvFrameBytes(ntsc_));
        const std::optional<AudioFormat> audio = audio_->IsConnected() ? AudioOf(audio_->CurrentMediaType())
                                                                        : std::nullopt;
        audioOn_ = audio.has_value();
        audioFormat_ = audio.value_or(AudioFormat{});
        try {
            for (auto& frame : frames_) frame.assign(frameBytes_, 0);
            if (audioOn_) {
                audioBuffer_.clear();
                audioBuffer_.reserve(static_cast<std::size_t>(audioFormat_.rate) * kAudioSeconds * 2);
                frameAudio_.assign(static_cast<std::size_t>(FrameSample(ntsc_, audioFormat_.rate, 1) + 2) * 2, 0);
            }
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (audioOn_) {
            if (HRESULT hr = writer_.Open(ntsc_, audioFormat_.rate); FAILED(hr)) return hr;
        }
        head_ = 0;
        queued_ = 0;
        frameIndex_ = 0;
        videoBase_.reset();
        audioStart_ = 0;
        audioNext_.reset();
        consumed_.reset();
        audioEnded_ = false;
        return S_OK;
    }

    // Waits, for a while, until the audio of the first `frames` waiting
    // frames is there (or will not come).
    void WaitForAudio(std::unique_lock<StreamingLock>& lock, DvMuxInputPin& pin, std::size_t frames) {
        if (!audioOn_ || frames == 0) return;
        audioMoved_.wait_for(lock, kAudioPatience, [&] {
            const int64_t base = SampleAt(*videoBase_);
            const int64_t needed =
                base + FrameSample(ntsc_, audioFormat_.rate, frameIndex_ + static_cast<int64_t>(frames));
            const int64_t have = audioStart_ + static_cast<int64_t>(audioBuffer_.size() / 2);
            return have >= needed || audioEnded_ || IsStopped() || pin.IsFlushing();
        });
    }

    // The audio position (in samples from time 0) of a time.
    int64_t SampleAt(REFERENCE_TIME t) const { return t * audioFormat_.rate / UNITS; }

    // Appends samples at their position: silence over a gap, what overlaps
    // the samples there or comes before the frames written dropped, jitter
    // of a millisecond taken as no gap.
    void AppendAudio(const BYTE* data, std::size_t bytes, std::optional<REFERENCE_TIME> start) {
        const auto channels = static_cast<std::size_t>(audioFormat_.channels);
        const auto count = static_cast<int64_t>(bytes / (channels * 2));
        int64_t at = start ? SampleAt(*start) : audioNext_.value_or(consumed_.value_or(0));
        int64_t skip = 0;
        if (audioNext_ || consumed_) {
            // The buffer goes on from its end (after the frames written, when empty).
            const int64_t end = audioStart_ + static_cast<int64_t>(audioBuffer_.size() / 2);
            const int64_t tolerance = audioFormat_.rate / 1000;
            if (at > end + tolerance) {
                AppendGap(at - end);
            } else {
                skip = std::clamp<int64_t>(end - at, 0, count);
                at = end;
            }
        } else {
            audioStart_ = at;
        }
        for (int64_t i = skip; i < count; ++i) {
            const BYTE* sample = data + static_cast<std::size_t>(i) * channels * 2;
            int16_t left = 0;
            std::memcpy(&left, sample, 2);
            int16_t right = left;  // mono goes into both channels
            if (channels == 2) std::memcpy(&right, sample + 2, 2);
            PushSample(left, right);
        }
        audioNext_ = at + (count - skip);
    }

    void AppendGap(int64_t samples) {
        if (samples >= static_cast<int64_t>(audioBuffer_.capacity() / 2)) {
            audioStart_ += static_cast<int64_t>(audioBuffer_.size() / 2) + samples;
            audioBuffer_.clear();
            return;
        }
        for (int64_t i = 0; i < samples; ++i) PushSample(0, 0);
    }

    void PushSample(int16_t left, int16_t right) {
        if (audioBuffer_.size() + 2 > audioBuffer_.capacity()) {
            // Full: the oldest second goes (its frames never came in time).
            const std::size_t drop = std::min(audioBuffer_.size(), static_cast<std::size_t>(audioFormat_.rate) * 2);
            audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(drop));
            audioStart_ += static_cast<int64_t>(drop / 2);
        }
        audioBuffer_.push_back(left);
        audioBuffer_.push_back(right);
    }

    // Muxes the waiting frames whose audio is there, and at least the first
    // `force` of them whatever came.
    HRESULT Pump(std::size_t force) {
        while (queued_ > 0) {
            const int64_t base = SampleAt(*videoBase_);
            const int64_t from = base + FrameSample(ntsc_, audioFormat_.rate, frameIndex_);
            const int64_t to = base + FrameSample(ntsc_, audioFormat_.rate, frameIndex_ + 1);
            const int64_t have = audioStart_ + static_cast<int64_t>(audioBuffer_.size() / 2);
            const bool ready = !audioOn_ || audioEnded_ || force > 0 || have >= to;
            if (!ready) break;
            if (force > 0) --force;
            if (HRESULT hr = MuxFront(from, to); hr != S_OK) return hr;
        }
        return S_OK;
    }

    HRESULT MuxFront(int64_t from, int64_t to) {
        const BYTE* frame = frames_[head_].data();
        const REFERENCE_TIME start = times_[head_];
        head_ = (head_ + 1) % kQueueFrames;
        --queued_;
        ++frameIndex_;
        if (!audioOn_) return Deliver(frame, start);

        // The frame's samples, silence where none came.
        const int64_t samples = to - from;
        std::fill(frameAudio_.begin(), frameAudio_.end(), 0);
        const int64_t bufferEnd = audioStart_ + static_cast<int64_t>(audioBuffer_.size() / 2);
        const int64_t copyFrom = std::max(from, audioStart_);
        const int64_t copyTo = std::min(to, bufferEnd);
        if (copyTo > copyFrom)
            std::copy_n(audioBuffer_.begin() + static_cast<std::ptrdiff_t>((copyFrom - audioStart_) * 2),
                        (copyTo - copyFrom) * 2, frameAudio_.begin() + static_cast<std::ptrdiff_t>((copyFrom - from) * 2));
        // What this frame took, and anything older, is done with.
        const int64_t done = std::clamp<int64_t>(to - audioStart_, 0, static_cast<int64_t>(audioBuffer_.size() / 2));
        audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(done * 2));
        audioStart_ = std::max(audioStart_ + done, to);
        consumed_ = to;

        HRESULT hr = writer_.Write(frame, frameAudio_.data(), static_cast<int>(samples));
        if (FAILED(hr)) return hr;
        return hr == S_OK ? Deliver(writer_.Frame(), start) : S_OK;
    }

    HRESULT Deliver(const BYTE* frame, REFERENCE_TIME start) {
        IMediaSample* out = nullptr;
        HRESULT hr = output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* to = nullptr;
        out->GetPointer(&to);
        if (to == nullptr || out->GetSize() < static_cast<LONG>(frameBytes_)) {
            out->Release();
            return VFW_E_BUFFER_OVERFLOW;
        }
        std::memcpy(to, frame, frameBytes_);
        out->SetActualDataLength(static_cast<LONG>(frameBytes_));
        REFERENCE_TIME stop = start + (ntsc_ ? kDvNtscFrame : kDvPalFrame);
        out->SetTime(&start, &stop);
        out->SetSyncPoint(TRUE);
        out->SetDiscontinuity(frameIndex_ == 1 ? TRUE : FALSE);
        hr = output_->Deliver(out);
        out->Release();
        return hr;
    }

    // The DVINFO of the frames this muxer writes for a system and rate (0:
    // no audio): that of a grey frame written so; kept, as connecting asks
    // for it more than once. Filter lock held.
    DVINFO InfoFor(bool ntsc, int rate) {
        const std::pair<bool, int> key{ntsc, rate};
        if (auto found = infos_.find(key); found != infos_.end()) return found->second;
        const std::vector<BYTE> grey = GreyDvFrame(ntsc);
        DVINFO info = DvInfoOfFrame(grey.data(), grey.size());
        if (rate != 0) {
            DvWriter trial;
            std::vector<int16_t> silence(static_cast<std::size_t>(FrameSample(ntsc, rate, 1)) * 2, 0);
            if (SUCCEEDED(trial.Open(ntsc, rate)) &&
                trial.Write(grey.data(), silence.data(), static_cast<int>(silence.size() / 2)) == S_OK)
                info = DvInfoOfFrame(trial.Frame(), grey.size());
        }
        infos_.emplace(key, info);
        return info;
    }

    DvMuxInputPin* video_;
    DvMuxInputPin* audio_;
    DvMuxOutputPin* output_;
    std::map<std::pair<bool, int>, DVINFO> infos_;  // filter lock

    // The mux lock, and what it guards (see the class comment).
    StreamingLock muxLock_;
    std::condition_variable_any audioMoved_;  // audio came or ended, or the run stops or flushes
    bool ntsc_ = false;
    std::size_t frameBytes_ = static_cast<std::size_t>(kDvPalFrameBytes);
    bool audioOn_ = false;
    AudioFormat audioFormat_;
    DvWriter writer_;
    std::array<std::vector<BYTE>, kQueueFrames> frames_;  // the waiting video frames, a ring
    std::array<REFERENCE_TIME, kQueueFrames> times_{};
    std::size_t head_ = 0;
    std::size_t queued_ = 0;
    int64_t frameIndex_ = 0;                   // of the next frame to write
    std::optional<REFERENCE_TIME> videoBase_;  // the first frame's time: the sound's zero
    std::vector<int16_t> audioBuffer_;        // stereo samples waiting, from audioStart_ on
    int64_t audioStart_ = 0;
    std::optional<int64_t> audioNext_;  // where untimed audio goes next
    std::optional<int64_t> consumed_;   // audio before this position went into frames
    std::vector<int16_t> frameAudio_;   // one frame's samples
    bool audioEnded_ = false;
};

DvMuxInputPin::DvMuxInputPin(DvMuxer& mux, bool audio)
    : BaseInputPin(mux, audio ? u"Audio" : u"Video"), mux_(mux), audio_(audio) {}

HRESULT DvMuxInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    return mux_.CheckInput(audio_, mt);
}
HRESULT DvMuxInputPin::Receive(IMediaSample* pSample) {
    return mux_.Receive(audio_, pSample);
}
HRESULT DvMuxInputPin::EndOfStream() {
    return mux_.EndOfStream(audio_);
}
HRESULT DvMuxInputPin::BeginFlush() {
    return mux_.BeginFlush(audio_);
}
HRESULT DvMuxInputPin::EndFlush() {
    return mux_.EndFlush(audio_);
}

DvMuxOutputPin::DvMuxOutputPin(DvMuxer& mux) : BaseOutputPin(mux, u"Output"), mux_(mux) {}

HRESULT DvMuxOutputPin::CheckConnect(IPin* pin) {
    if (!mux_.VideoConnected()) return E_UNEXPECTED;
    return BaseOutputPin::CheckConnect(pin);
}

HRESULT DvMuxOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    AmMediaType ours;
    if (FAILED(mux_.OutputType(ours))) return VFW_E_TYPE_NOT_ACCEPTED;
    return IsEqualMediaType(ours, mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DvMuxOutputPin::GetMediaType(int position, AmMediaType& mt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    HRESULT hr = mux_.OutputType(mt);
    return hr == VFW_E_NOT_CONNECTED ? VFW_S_NO_MORE_ITEMS : hr;
}

HRESULT DvMuxOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    const LONG bytes = mux_.OutputFrameBytes();
    return SetPoolAtLeast(alloc, *props, 4, bytes);
}

}  // namespace

void RegisterDvMuxer() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = CLSID_DVMux;
        entry.factory = ComClassFactory<DvMuxer>();
        entry.friendlyName = u"DV Muxer";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_DO_NOT_USE;
        RegFilterPin video{PINDIR_INPUT, {{MEDIATYPE_Video, MEDIASUBTYPE_dvsd}}};
        RegFilterPin audio{PINDIR_INPUT, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}};
        RegFilterPin output{PINDIR_OUTPUT, {{MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd}}};
        entry.pins = {std::move(video), std::move(audio), std::move(output)};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace win
