/*
 * Encodes uncompressed video and PCM sound with libavcodec and writes both into one container file
 * with libavformat. The settings are only stored until the filter leaves Stopped; then OpenRun
 * builds the encoders, the scaler or resampler, the file and its header from them. A sample goes
 * from its pin to the filter's Receive, through the scaler, or the resampler and the FIFO, into a
 * pooled frame, then through the encoder to WritePackets, where the two streams meet under the mux
 * lock. End of stream drains one encoder, and the last stream to end completes the run. Stop
 * drains what has not ended, writes the trailer and frees the run, so the next Pause starts from
 * nothing but the settings.
 */
#include "filters/maker/FFMPEGEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/com/ComApi.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/Event.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/PropertyFrame.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/codecs/Compressor.h"
#include "platform/dshow/codecs/VideoFrames.h"
#include "platform/dshow/stock/FileSink.h"
#include "platform/dshow/stock/PcmTimeline.h"
#include "platform/dshow/stock/StreamWriterFilter.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

namespace filters {

namespace {

using namespace win;

// Bounds both the table in Format and the check in SetEncoderParams, so a new format needs a new
// row and a higher count together.
constexpr int kFormats = 8;   // TMWFFMPEGOutputFormat's ordinals
constexpr int kTVSystems = 4;  // TMWFFMPEGTVSystem's: None, PAL, NTSC, Film
// The buffer libavformat gathers its output in before it calls FileOutput::OnWrite; a flush sends
// a part-filled buffer too.
constexpr int kAvioBytes = 64 * 1024;
// Input frames kept for the encoder: a codec that holds frames back (x264's
// look-ahead) references them, and a frame is only reused once it is free.
constexpr std::size_t kFramePool = 8;

// Disc formats bring their own picture size and a 4:3 picture where the settings leave these open;
// VCD and SVCD also force stereo.
enum class Disc : uint8_t { None, VCD, SVCD, DVD };

// What one output format fixes or supplies by default. Rates here are in bit/s, while those in
// Settings are in thousands, so only the latter go through Kilo.
struct FormatInfo {
    const char* muxer;
    const char* video[2];  // libavcodec's encoders, the first that this libavcodec has
    const char* audio[2];
    Disc disc;
    bool mpegRates;  // the codec takes only the MPEG frame rates
    // Defaults for 0 (bit/s; 0: constant quality).
    int64_t videoBitrate, videoMaxBitrate, videoMinBitrate, videoBuffer;
    int64_t audioBitrate;
    int audioRate;  // the format's only rate, or 0
    std::vector<int> rates;  // the rates the container takes (empty: the codec's)
    int packetSize;  // the muxer's, or 0
    // In bit/s, handed to the muxer as its "muxrate" option; 0 leaves the option unset.
    int64_t muxRate;
};

// Rows are found by position: 0 is FLV, 2 VCD, 6 DVD and 7 MP4. Moving a row changes what a stored
// ordinal means.
const FormatInfo& Format(uint32_t ordinal) {
    static const FormatInfo formats[kFormats] = {
        {"flv", {"flv", nullptr}, {"libmp3lame", "aac"}, Disc::None, false, 0, 0, 0, 0, 128000, 0,
         {44100, 22050, 11025}, 0, 0},
        {"mpeg", {"mpeg1video", nullptr}, {"mp2", nullptr}, Disc::None, true, 0, 0, 0, 0, 192000, 0, {}, 0, 0},
        {"vcd", {"mpeg1video", nullptr}, {"mp2", nullptr}, Disc::VCD, true, 1150000, 1150000, 1150000, 327680,
         224000, 44100, {}, 2324, 1411200},
        {"vob", {"mpeg2video", nullptr}, {"mp2", nullptr}, Disc::None, true, 0, 0, 0, 0, 192000, 0, {}, 0, 0},
        {"mpegts", {"mpeg2video", nullptr}, {"mp2", nullptr}, Disc::None, true, 0, 0, 0, 0, 192000, 0, {}, 0, 0},
        {"svcd", {"mpeg2video", nullptr}, {"mp2", nullptr}, Disc::SVCD, true, 2040000, 2516000, 0, 1835008,
         224000, 44100, {}, 2324, 0},
        {"dvd", {"mpeg2video", nullptr}, {"ac3", nullptr}, Disc::DVD, true, 6000000, 9000000, 0, 1835008, 448000,
         48000, {}, 2048, 10080000},
        {"mp4", {"libx264", "mpeg4"}, {"aac", nullptr}, Disc::None, false, 0, 0, 0, 0, 128000, 0, {}, 0, 0},
    };
    // An ordinal past the table falls back to the first row. SetEncoderParams refuses such values,
    // so this only keeps the index in range.
    return formats[ordinal < kFormats ? ordinal : 0];
}

// Tries the names in order and skips null slots; null when none is present. MP4 thus gets libx264
// where this libavcodec has it and mpeg4 otherwise, which is why OpenVideo looks at the chosen
// codec's name, not at the format, before it sets x264 options.
const AVCodec* FirstEncoder(const char* const (&names)[2]) {
    for (const char* name : names)
        if (name != nullptr)
            if (const AVCodec* codec = avcodec_find_encoder_by_name(name)) return codec;
    return nullptr;
}

// The settings of the next run, as the record gave them.
struct Settings {
    std::u16string fileName;
    // Tells a missing name from an empty one: GetCurFile fails without a name but returns an empty
    // one.
    bool hasName = false;
    bool audioEnabled = true;
    // Zero or less means unset: the rate and the channel count then come from the input, the bit
    // rate from the format. The bit rate is in thousands of bit/s.
    int32_t audioBitrate = 0, audioSampleRate = 0, audioChannels = 0;
    // Zero or less means unset: the size comes from the disc format or the input, the aspect from
    // the disc's 4:3 or square pixels. An aspect counts only when both its numbers are positive.
    int32_t videoWidth = 0, videoHeight = 0, aspectW = 0, aspectH = 0;
    // In thousands of bits (per second for the rates); zero or less takes the format's own value.
    int32_t videoBitrate = 0, videoMaxBitrate = 0, videoMinBitrate = 0, videoBufferSize = 0;
    bool interlace = false;
    uint32_t tvSystem = 0;
    uint32_t format = 0;
};

// None does not reach this function: OutputRate passes either the user's choice or
// DerivedTVSystem's 1 or 2. The default is therefore Film, 24000/1001 or about 23.976 frames a
// second.
AVRational TVRate(uint32_t system) {
    switch (system) {
        case 1:
            return {25, 1};
        case 2:
            return {30000, 1001};
        default:
            return {24000, 1001};
    }
}

// The TV system None stands for: PAL near 25 or 50 frames a second, NTSC otherwise.
uint32_t DerivedTVSystem(REFERENCE_TIME frameTime) {
    // An input that states no frame time counts as PAL.
    if (frameTime <= 0) return 1;
    // Frame times are in units of 100 ns: 400000 gives 25 and 200000 gives 50, both PAL; 333667
    // gives about 29.97, so NTSC.
    const double fps = static_cast<double>(UNITS) / static_cast<double>(frameTime);
    return std::abs(fps - 25) < 0.5 || std::abs(fps - 50) < 1 ? 1 : 2;
}

// Widens before it multiplies: 3000000 thousands would overflow 32 bits.
int64_t Kilo(int32_t value) {
    return static_cast<int64_t>(value) * 1000;
}

// Decides both at connection and in OpenAudio, so the pin accepts just what the run can read:
// plain 8 or 16 bit PCM of 1 to 8 channels. Anything else gives nullopt.
std::optional<WAVEFORMATEX> PcmOf(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx || mt.pbFormat == nullptr ||
        mt.cbFormat < sizeof(WAVEFORMATEX))
        return std::nullopt;
    WAVEFORMATEX wfx;
    // Copied out because the format block is plain bytes with no promise of alignment; whatever
    // follows the basic structure is ignored.
    std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
    // The block size must match its parts, such as 2 channels of 16 bits giving 4 bytes. It is
    // then at least 1, and the later divisions by it rely on that.
    if (wfx.wFormatTag != WAVE_FORMAT_PCM || (wfx.wBitsPerSample != 8 && wfx.wBitsPerSample != 16) ||
        wfx.nChannels < 1 || wfx.nChannels > 8 || wfx.nSamplesPerSec < 1000 || wfx.nSamplesPerSec > 192000 ||
        wfx.nBlockAlign != wfx.nChannels * wfx.wBitsPerSample / 8)
        return std::nullopt;
    return wfx;
}

// The video counterpart of PcmOf, also used at connection and again in OpenVideo. A layout with no
// libavutil pixel format is refused here, since the scaler could not read it.
std::optional<VideoFrameFormat> VideoOf(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Video) return std::nullopt;
    std::optional<VideoFrameFormat> in = DescribeVideoInput(mt);
    if (!in || AvPixelFormatOf(in->format) == AV_PIX_FMT_NONE || in->width < 2 || in->height < 2)
        return std::nullopt;
    return in;
}

// libavformat's output over a SinkFile: every write is a system call at the
// position libavformat asks for, so what it flushed is in the file.
// Thread contract: the mux lock's (see the filter).
class FileOutput {
public:
    // Close may run twice: it skips a context already freed and a file already closed.
    ~FileOutput() { Close(); }

    // Lends the new context to the caller through pb but keeps owning it; only Close frees it. The
    // file is opened first, and a later failure leaves it open until Close.
    HRESULT Open(const std::string& path, AVIOContext*& pb) {
        if (HRESULT hr = file_.Create(path); FAILED(hr)) return hr;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBytes));
        if (buffer == nullptr) return E_OUTOFMEMORY;
        // Write-only: there is no read callback. The seek callback lets a muxer go back and patch
        // what it wrote earlier.
        pb = avio_alloc_context(buffer, kAvioBytes, 1, this, nullptr, OnWrite, OnSeek);
        if (pb == nullptr) {
            // The context takes over the buffer only when its creation succeeds, so here it is
            // still ours to free.
            av_free(buffer);
            return E_OUTOFMEMORY;
        }
        pb_ = pb;
        // One FileOutput serves all runs of the filter, so the position and the failure of the
        // last run must be cleared.
        position_ = 0;
        failure_ = S_OK;
        return S_OK;
    }
    // Flushes what libavformat holds and closes the file; the first failure of the run.
    HRESULT Close() {
        // The flush comes first because it still calls OnWrite, which needs the open file. The
        // buffer is freed through the context, as libavformat may have replaced the one given to
        // it, and avio_context_free does not free it.
        if (pb_ != nullptr) {
            avio_flush(pb_);
            av_freep(&pb_->buffer);
            avio_context_free(&pb_);
        }
        if (file_.IsOpen()) {
            HRESULT hr = file_.Close();
            // A write that failed earlier outranks a failed close, as it is nearer the cause.
            if (SUCCEEDED(failure_) && FAILED(hr)) failure_ = hr;
        }
        return failure_;
    }
    // Lets the filter return the system's reason where libavformat only says that writing failed.
    HRESULT Failure() const { return failure_; }

private:
    // Called by libavformat when its buffer is flushed. It can return only an int, so the HRESULT
    // is kept aside and EIO stands in for it; the position moves on only after a successful write.
    static int OnWrite(void* opaque, uint8_t* data, int size) {
        auto* self = static_cast<FileOutput*>(opaque);
        HRESULT hr = self->file_.WriteAt(self->position_, data, static_cast<std::size_t>(size));
        if (FAILED(hr)) {
            if (SUCCEEDED(self->failure_)) self->failure_ = hr;
            return AVERROR(EIO);
        }
        self->position_ += static_cast<uint64_t>(size);
        return size;
    }
    // Moves only the position the next OnWrite uses. With 1000 bytes in the file, SEEK_END with
    // -100 gives 900. A result below 0 is refused and leaves the position alone.
    static int64_t OnSeek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<FileOutput*>(opaque);
        const auto size = static_cast<int64_t>(self->file_.Size());
        int64_t to = 0;
        // AVSEEK_FORCE is a hint that may be added to the mode; unless it is masked out, no case
        // would match. AVSEEK_SIZE asks for the length and moves nothing.
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return size;
            case SEEK_SET:
                to = offset;
                break;
            case SEEK_CUR:
                to = static_cast<int64_t>(self->position_) + offset;
                break;
            case SEEK_END:
                to = size + offset;
                break;
            default:
                return AVERROR(EINVAL);
        }
        if (to < 0) return AVERROR(EINVAL);
        self->position_ = static_cast<uint64_t>(to);
        return to;
    }

    SinkFile file_;
    AVIOContext* pb_ = nullptr;
    // Where the next write goes. WriteAt is given the offset explicitly, so this is the only
    // record of it.
    uint64_t position_ = 0;
    HRESULT failure_ = S_OK;
};

// One encoded stream: its encoder, its frames and its packet.
// Thread contract: its input's streaming thread (with that input's streaming
// lock), and Stop once no sample is in flight.
struct EncodedStream {
    AvCodecContextPtr codec;
    // Owned by the format context and freed with it; not to be used after FreeRun.
    AVStream* stream = nullptr;
    // One packet serves the whole run: av_interleaved_write_frame takes its contents and leaves it
    // blank for the next.
    AvPacketPtr packet;
    std::vector<AvFramePtr> frames;
    // Set at end of stream, under the mux lock. From then on samples are dropped and CloseRun does
    // not drain the encoder again.
    bool ended = false;

    // A frame of the pool that the encoder no longer references.
    AVFrame* FreeFrame() {
        // Writable means that the pool holds the only reference to the buffers. A frame the
        // encoder still refers to fails this test, and overwriting it would spoil pictures not yet
        // encoded.
        for (AvFramePtr& f : frames)
            if (av_frame_is_writable(f.get())) return f.get();
        return nullptr;
    }
    // A new picture of the encoder's size and format in the pool; null when
    // memory runs out.
    AVFrame* AddPicture() {
        AvFramePtr frame(av_frame_alloc());
        if (!frame) return nullptr;
        // The format and size must be set before av_frame_get_buffer, which works out the planes
        // from them.
        frame->format = codec->pix_fmt;
        frame->width = codec->width;
        frame->height = codec->height;
        if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
        try {
            frames.push_back(std::move(frame));
        } catch (const std::bad_alloc&) {
            // The failed push_back leaves the frame with the local pointer, which frees it.
            return nullptr;
        }
        return frames.back().get();
    }
};

class FFMPEGEncoder;

// "Video" or "Audio". Thread contract: as BaseInputPin; everything goes to the filter.
class EncoderInputPin final : public BaseInputPin {
public:
    EncoderInputPin(FFMPEGEncoder& filter, bool audio);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;

    // The base class's own checks, reached by an explicit call. The filter runs them from its
    // Receive once it holds the streaming lock; calling the pin's Receive there instead would
    // recurse.
    HRESULT CheckReceive(IMediaSample* pSample) { return BaseInputPin::Receive(pSample); }
    HRESULT CheckEndOfStream() { return BaseInputPin::EndOfStream(); }

private:
    FFMPEGEncoder& filter_;
    const bool audio_;
};

// Thread contract: as BaseFilter. The settings are the filter lock's. Each
// input's streaming thread holds that input's streaming lock while it
// encodes, and takes the mux lock to hand packets to libavformat; Stop
// refuses samples, takes both streaming locks (waiting for the samples in
// flight), then the mux lock to drain the encoders and finish the file.
// Lock order: filter lock, video lock, audio lock, mux lock. Pause opens
// everything before any sample comes.
class FFMPEGEncoder final : public BaseFilter,
                            public pixhaul::IMWFFMPEGEncoder,
                            public IFileSinkFilter,
                            public FilterPropertyPages {
public:
    FFMPEGEncoder() : BaseFilter(pixhaul::CLSID_FFMPEGEncoder), FilterPropertyPages(kPages) {
        video_ = AddPin<EncoderInputPin>(*this, false);
        audio_ = AddPin<EncoderInputPin>(*this, true);
    }
    // A filter released without a Stop still drains its encoders and gets its trailer. After a
    // Stop nothing is left to do.
    ~FFMPEGEncoder() override { CloseRun(); }

    WIN_FORWARD_IUNKNOWN(BaseFilter)

    ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // ---- IMWFFMPEGEncoder and IFileSinkFilter --------------------------------------
    HRESULT SetEncoderParams(pixhaul::FFMPEGEncoderParams p) override {
        // Only the two ordinals are checked here. Other numbers are stored as they come, and
        // OpenRun treats those of zero or less as unset.
        if (p.TVSystem >= kTVSystems || p.OutputFormat >= kFormats) return E_INVALIDARG;
        try {
            Settings s;
            s.hasName = p.FileName != nullptr;
            // The length comes from the BSTR itself. The text is copied, so the caller keeps its
            // string.
            if (s.hasName) s.fileName.assign(p.FileName, SysStringLen(p.FileName));
            s.audioEnabled = p.AudioEnabled != 0;
            s.audioBitrate = p.AudioBitrate;
            s.audioSampleRate = p.AudioSampleRate;
            s.audioChannels = p.AudioChannels;
            s.videoWidth = p.VideoWidth;
            s.videoHeight = p.VideoHeight;
            s.aspectW = p.AspectRatioW;
            s.aspectH = p.AspectRatioH;
            s.videoBitrate = p.VideoBitrate;
            s.videoMaxBitrate = p.VideoMaxBitrate;
            s.videoMinBitrate = p.VideoMinBitrate;
            s.videoBufferSize = p.VideoBufferSize;
            s.interlace = p.Interlace != 0;
            s.tvSystem = p.TVSystem;
            s.format = p.OutputFormat;
            // The copy is complete before the lock is taken, so a failed allocation leaves the old
            // settings whole.
            std::lock_guard lock(FilterLock());
            if (!IsStopped()) return VFW_E_WRONG_STATE;
            // Replaces everything, the file name included: a null FileName here also clears a name
            // set earlier with SetFileName.
            settings_ = std::move(s);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override {
        if (pszFileName == nullptr) return E_POINTER;
        try {
            std::u16string name(pszFileName);
            std::lock_guard lock(FilterLock());
            // Changes only the name and is allowed in any state. A run that is under way has its
            // file open already, so the new name counts from the next run.
            settings_.fileName = std::move(name);
            settings_.hasName = true;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override {
        if (ppszFileName == nullptr) return E_POINTER;
        *ppszFileName = nullptr;
        // No media type is stored for the file, so the caller gets a blank one.
        if (pmt != nullptr) *pmt = AM_MEDIA_TYPE();
        std::lock_guard lock(FilterLock());
        if (!settings_.hasName) return E_FAIL;
        const std::u16string& name = settings_.fileName;
        // COM's allocator, because the caller frees the string with CoTaskMemFree; one more
        // character holds the terminator.
        auto* text = static_cast<WCHAR*>(CoTaskMemAlloc((name.size() + 1) * sizeof(WCHAR)));
        if (text == nullptr) return E_OUTOFMEMORY;
        std::copy(name.begin(), name.end(), text);
        text[name.size()] = u'\0';
        *ppszFileName = text;
        return S_OK;
    }

    // ---- State --------------------------------------------------------------------------
    HRESULT Pause() override {
        std::lock_guard lock(FilterLock());
        // Only the step from Stopped opens a run. Pausing a running filter keeps the encoders and
        // the file going.
        if (IsStopped()) {
            HRESULT hr = OpenRun();
            if (FAILED(hr)) {
                // OpenRun returns at its first failure with whatever it has built so far; this
                // frees it.
                AbandonRun();
                return hr;
            }
        }
        HRESULT hr = BaseFilter::Pause();
        if (FAILED(hr) && open_) AbandonRun();
        return hr;
    }
    HRESULT Run(REFERENCE_TIME tStart) override {
        std::lock_guard lock(FilterLock());
        HRESULT hr = BaseFilter::Run(tStart);
        if (SUCCEEDED(hr)) {
            std::lock_guard mux(muxMutex_);
            // Both streams may end while the filter is paused. The event then waits until the
            // state change to Running has succeeded.
            if (completePending_) {
                completePending_ = false;
                NotifyEvent(EC_COMPLETE, S_OK, 0);
            }
        }
        return hr;
    }
    HRESULT Stop() override {
        std::lock_guard lock(FilterLock());
        if (IsStopped()) return S_OK;
        // The base's result is returned, but the run is closed whatever it is, so a failure there
        // does not cost the file its trailer.
        HRESULT hr = BaseFilter::Stop();  // refuses further samples
        DispatchingStreamLock videoLock(videoLock_);
        DispatchingStreamLock audioLock(audioLock_);
        CloseRun();
        return hr;
    }

    // ---- What the pins ask ---------------------------------------------------------------
    HRESULT CheckInput(bool audio, const AM_MEDIA_TYPE& mt) {
        if (audio) return PcmOf(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        return VideoOf(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT Receive(bool audio, IMediaSample* sample) {
        // One lock per input lets sound and video encode at the same time; they wait for each
        // other only in WritePackets.
        std::lock_guard lock(audio ? audioLock_ : videoLock_);
        EncoderInputPin& pin = audio ? *audio_ : *video_;
        HRESULT hr = pin.CheckReceive(sample);
        // Covers S_FALSE as well as failures: a sample the base class does not want must not reach
        // the encoder.
        if (hr != S_OK) return hr;
        SampleView v;
        if (HRESULT viewed = ViewSample(sample, v); FAILED(viewed)) return viewed;
        // Without an open run the sample is accepted and dropped.
        if (!open_) return S_OK;
        hr = audio ? EncodeAudio(v) : EncodeVideo(v);
        // The graph is told through an event, and the upstream filter through the return value.
        if (FAILED(hr)) ReportFailure(hr);
        return hr;
    }

    HRESULT EndOfStream(bool audio) {
        std::lock_guard lock(audio ? audioLock_ : videoLock_);
        EncoderInputPin& pin = audio ? *audio_ : *video_;
        HRESULT hr = pin.CheckEndOfStream();
        if (hr != S_OK) return hr;
        if (!open_) return S_OK;
        EncodedStream* s = audio ? audioStream_.get() : videoStream_.get();
        // There is no stream when sound is connected but turned off in the settings; such an input
        // does not hold up completion. A second end of stream stops here too.
        if (s == nullptr || s->ended) return S_OK;
        hr = audio ? DrainAudio() : Drain(*s);
        // A failed drain is reported, yet the stream still counts as ended below, so the other one
        // can complete the run.
        if (FAILED(hr)) ReportFailure(hr);
        // Taken only after the drain, because WritePackets and ReportFailure lock this mutex
        // themselves and it is not recursive.
        std::lock_guard mux(muxMutex_);
        s->ended = true;
        // A stream that does not exist counts as ended. With both flags read and set under the mux
        // lock, just one of two ending threads finds them all set.
        const bool all = (!videoStream_ || videoStream_->ended) && (!audioStream_ || audioStream_->ended);
        if (all) {
            // Run changes the state before it takes the mux lock. So either Running is seen here,
            // or Run comes afterwards and finds the pending flag; the event is not lost between
            // them.
            if (State() == State_Running)
                NotifyEvent(EC_COMPLETE, S_OK, 0);
            else
                completePending_ = true;
        }
        return S_OK;
    }

protected:
    void* FindInterface(REFIID riid) override {
        // The result is a void pointer, so the cast to the exact interface matters: with several
        // base classes each one sits at its own address in the object.
        if (riid == pixhaul::IID_IMWFFMPEGEncoder) return static_cast<pixhaul::IMWFFMPEGEncoder*>(this);
        if (riid == IID_IFileSinkFilter) return static_cast<IFileSinkFilter*>(this);
        if (void* pages = FindPropertyPages(riid)) return pages;
        return BaseFilter::FindInterface(riid);
    }

private:
    static constexpr CLSID kPages[] = {CLSID_FFMPEGEncoderPage};

    // ---- A run: opening ---------------------------------------------------------------------
    HRESULT OpenRun() {
        // Needs the filter lock and the Stopped state. The order is fixed: the format context
        // first, then the encoders with their streams, then the file, and last the header, which
        // needs them all.
        if (!video_->IsConnected() && !audio_->IsConnected()) return VFW_E_NOT_CONNECTED;
        const Settings& s = settings_;
        const FormatInfo& info = Format(s.format);
        const std::string path = s.hasName ? FileNameToNative(s.fileName) : std::string();
        if (path.empty()) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        // The muxer is chosen by its name alone; the extension of the file name plays no part.
        if (avformat_alloc_output_context2(&context_, nullptr, info.muxer, nullptr) < 0 || context_ == nullptr)
            return E_FAIL;
        if (video_->IsConnected()) {
            if (HRESULT hr = OpenVideo(s, info); FAILED(hr)) return hr;
        }
        if (audio_->IsConnected() && s.audioEnabled) {
            if (HRESULT hr = OpenAudio(s, info); FAILED(hr)) return hr;
        }
        // Reached when only the sound input is connected and the settings turn sound off.
        if (!videoStream_ && !audioStream_) return VFW_E_NOT_CONNECTED;
        AVDictionary* options = nullptr;
        if (info.packetSize > 0) av_dict_set_int(&options, "packetsize", info.packetSize, 0);
        if (info.muxRate > 0) av_dict_set_int(&options, "muxrate", info.muxRate, 0);
        if (std::strcmp(info.muxer, "mp4") == 0) {
            // Fragments, each whole on the disk once written: a run cut
            // short keeps what it wrote up to its last fragment.
            av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
            // In microseconds, so a fragment is cut after about a second even where the next key
            // frame is further away.
            av_dict_set_int(&options, "frag_duration", 1000000, 0);
        }
        // What libavformat writes goes to the file as each packet is written.
        context_->flags |= AVFMT_FLAG_FLUSH_PACKETS;
        // Left until the encoders have opened: settings that a codec refuses then fail before an
        // existing file is touched.
        HRESULT hr = output_.Open(path, context_->pb);
        if (FAILED(hr)) {
            av_dict_free(&options);
            return hr;
        }
        path_ = path;
        // The muxer may replace the streams' time bases here, which is why WritePackets converts
        // every packet's times.
        const int written = avformat_write_header(context_, &options);
        av_dict_free(&options);
        if (written < 0) return FAILED(output_.Failure()) ? output_.Failure() : E_FAIL;
        // Allows CloseRun to write the trailer, which libavformat permits only after a successful
        // header.
        headerWritten_ = true;
        open_ = true;
        failureSent_ = false;
        completePending_ = false;
        // One below the first valid frame number, so that frame 0 passes the test in EncodeVideo.
        lastVideoPts_ = -1;
        audioInBytes_ = 0;
        audioOutSamples_ = 0;
        return S_OK;
    }

    // Opens the stream's encoder, as it is set up, and adds its stream to the file.
    HRESULT OpenStream(const AVCodec* codec, EncodedStream& s) {
        AVCodecContext* c = s.codec.get();
        // Must be set before the encoder opens. Containers with this flag, such as MP4 and FLV,
        // keep the codec's headers apart from the packets.
        if (context_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(c, codec, nullptr) < 0) return VFW_E_NO_TYPES;
        s.stream = avformat_new_stream(context_, nullptr);
        if (s.stream == nullptr) return E_OUTOFMEMORY;
        // Only an opened encoder has its final parameters and header bytes, so this copy cannot
        // come earlier.
        if (avcodec_parameters_from_context(s.stream->codecpar, c) < 0) return E_OUTOFMEMORY;
        s.stream->time_base = c->time_base;
        // The encoder's buffer model, which the MPEG muxers size their own by.
        for (int i = 0; i < c->nb_coded_side_data; ++i) {
            const AVPacketSideData& side = c->coded_side_data[i];
            uint8_t* copy = av_stream_new_side_data(s.stream, side.type, side.size);
            if (copy == nullptr) return E_OUTOFMEMORY;
            std::memcpy(copy, side.data, side.size);
        }
        return S_OK;
    }

    // The frame rate of the output for the input's frame time.
    static AVRational OutputRate(const Settings& s, const FormatInfo& info, REFERENCE_TIME frameTime) {
        // A chosen TV system wins for all formats, even those that could take the input's own
        // rate.
        if (s.tvSystem != 0) return TVRate(s.tvSystem);
        if (info.mpegRates || info.disc != Disc::None || frameTime <= 0) return TVRate(DerivedTVSystem(frameTime));
        int num = 0;
        int den = 0;
        // Turns the frame time into a fraction: 10000000/400000 becomes 25/1. The limit of 65535
        // keeps both numbers within 16 bits, which MPEG-4 video requires of its time base.
        av_reduce(&num, &den, UNITS, frameTime, 65535);
        return {num, den};
    }

    HRESULT OpenVideo(const Settings& s, const FormatInfo& info) {
        const std::optional<VideoFrameFormat> in = VideoOf(video_->CurrentMediaType());
        if (!in) return VFW_E_TYPE_NOT_ACCEPTED;
        const AVCodec* codec = FirstEncoder(info.video);
        if (codec == nullptr) return VFW_E_NO_TYPES;
        const REFERENCE_TIME frameTime = FrameTimeOf(video_->CurrentMediaType());
        const AVRational rate = OutputRate(s, info, frameTime);
        // Selects the disc's picture height and the key frame distance. Film is not PAL, so a Film
        // DVD gets 480 lines.
        const bool pal = s.tvSystem == 1 || (s.tvSystem == 0 && DerivedTVSystem(frameTime) == 1);
        int width = s.videoWidth > 0 ? s.videoWidth : in->width;
        int height = s.videoHeight > 0 ? s.videoHeight : in->height;
        if (info.disc != Disc::None) {
            // Each side is filled in on its own when unset: a PAL VCD becomes 352x288, an NTSC
            // SVCD 480x480, a PAL DVD 720x576.
            if (s.videoWidth <= 0) width = info.disc == Disc::VCD ? 352 : info.disc == Disc::SVCD ? 480 : 720;
            if (s.videoHeight <= 0)
                height = info.disc == Disc::VCD ? (pal ? 288 : 240) : (pal ? 576 : 480);
        }
        // 4:2:0 video halves the colour planes both ways, so the sides must be even: 641 becomes
        // 640.
        width = std::clamp(width, 16, 8192) & ~1;
        height = std::clamp(height, 16, 8192) & ~1;

        // Kept local until everything has succeeded: an early return frees it, and a non-null
        // videoStream_ means that the scaler and the frames are ready too.
        auto stream = std::make_unique<EncodedStream>();
        stream->codec.reset(avcodec_alloc_context3(codec));
        stream->packet.reset(av_packet_alloc());
        if (!stream->codec || !stream->packet) return E_OUTOFMEMORY;
        AVCodecContext* c = stream->codec.get();
        c->width = width;
        c->height = height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one frame, so the pts given to the encoder are plain frame numbers.
        c->time_base = av_inv_q(rate);
        c->framerate = rate;
        c->color_range = AVCOL_RANGE_MPEG;
        // Without B-frames packets leave the encoder in display order.
        c->max_b_frames = 0;
        int aw = s.aspectW;
        int ah = s.aspectH;
        if ((aw <= 0 || ah <= 0) && info.disc != Disc::None) {
            aw = 4;
            ah = 3;
        }
        // Pixel shape is picture shape times height over width. For 4:3 at 720x576 that is
        // 2304:2160, reduced to 16:15.
        if (aw > 0 && ah > 0)
            av_reduce(&c->sample_aspect_ratio.num, &c->sample_aspect_ratio.den,
                      static_cast<int64_t>(aw) * height, static_cast<int64_t>(ah) * width, 65535);
        else
            c->sample_aspect_ratio = AVRational{1, 1};
        const int64_t bitrate = s.videoBitrate > 0 ? Kilo(s.videoBitrate) : info.videoBitrate;
        const int64_t maxrate = s.videoMaxBitrate > 0 ? Kilo(s.videoMaxBitrate) : info.videoMaxBitrate;
        const int64_t minrate = s.videoMinBitrate > 0 ? Kilo(s.videoMinBitrate) : info.videoMinBitrate;
        int64_t buffer = s.videoBufferSize > 0 ? Kilo(s.videoBufferSize) : info.videoBuffer;
        // A rate limit needs a buffer to be measured against.
        if (buffer == 0 && maxrate > 0) buffer = std::min<int64_t>(maxrate, 1835008);
        const bool x264 = std::strcmp(codec->name, "libx264") == 0;
        // Three ways to control the rate: a known bit rate with its limits, a fixed quantiser for
        // encoders other than x264, and x264's own quality mode, set further down.
        if (bitrate > 0) {
            c->bit_rate = bitrate;
            c->rc_max_rate = std::max(maxrate, minrate > 0 ? bitrate : 0);
            c->rc_min_rate = minrate;
            // libavcodec keeps this as an int, so larger values are capped instead of wrapping.
            c->rc_buffer_size = static_cast<int>(std::min<int64_t>(buffer, INT32_MAX));
            // A limit below the average cannot be met. A DVD set to 12000 has a default limit of
            // 9000000, which is raised to 12000000.
            if (c->rc_max_rate > 0 && c->rc_max_rate < bitrate) c->rc_max_rate = bitrate;
        } else if (!x264) {
            c->flags |= AV_CODEC_FLAG_QSCALE;
            // Quantiser 4, in the lambda units libavcodec expects; the flag above makes the
            // encoder use it.
            c->global_quality = FF_QP2LAMBDA * 4;
            c->rc_max_rate = maxrate;
            c->rc_buffer_size = static_cast<int>(std::min<int64_t>(buffer, INT32_MAX));
        }
        // A key frame twice a second for the MPEG formats (a disc's GOP), every
        // two seconds for the others (MP4 fragments begin at them).
        const double fps = av_q2d(rate);
        // The lower bound matters for very slow input: at 0.2 frames a second the product rounds
        // to 0, and 1 is used.
        c->gop_size = info.mpegRates ? (pal ? 15 : 18) : std::max(1, static_cast<int>(std::lround(2 * fps)));
        // MPEG-1 and FLV1 have no interlaced coding, so the setting is ignored for them. Otherwise
        // the top field is taken as first.
        if (s.interlace && codec->id != AV_CODEC_ID_MPEG1VIDEO && codec->id != AV_CODEC_ID_FLV1) {
            c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
            c->field_order = AV_FIELD_TT;
        }
        if (x264) {
            // Private options count only if set before the encoder opens. The crf is given only
            // without a bit rate, so the two modes do not compete.
            av_opt_set(c->priv_data, "preset", "veryfast", 0);
            if (bitrate == 0) av_opt_set(c->priv_data, "crf", "23", 0);
        }
        if (HRESULT hr = OpenStream(codec, *stream); FAILED(hr)) return hr;
        stream->stream->avg_frame_rate = rate;
        stream->stream->sample_aspect_ratio = c->sample_aspect_ratio;
        // Pictures take their size and format from the encoder, so the pool is filled after it has
        // been set up.
        for (std::size_t i = 0; i < kFramePool; ++i)
            if (!stream->AddPicture()) return E_OUTOFMEMORY;
        // Changes size and pixel format in a single pass, from the input's layout to the encoder's
        // 4:2:0.
        scaler_.reset(sws_getContext(in->width, in->height, AvPixelFormatOf(in->format), width, height,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler_) return E_OUTOFMEMORY;
        videoIn_ = *in;
        videoStream_ = std::move(stream);
        return S_OK;
    }

    // Picks the rate nearest to the wanted one from the container's list or, failing that, the
    // codec's; a format with a fixed rate skips the search. FLV turns 48000 into 44100 and 8000
    // into 11025. On a tie the earlier entry stays, so 33075 gives 44100.
    static int ChooseRate(const AVCodec* codec, const FormatInfo& info, int wanted) {
        if (info.audioRate > 0) return info.audioRate;
        std::vector<int> rates = info.rates;
        if (rates.empty() && codec->supported_samplerates != nullptr)
            for (const int* r = codec->supported_samplerates; *r != 0; ++r) rates.push_back(*r);
        // With no list to choose from, the wanted rate goes through and opening the encoder
        // decides.
        if (rates.empty()) return wanted;
        int best = rates.front();
        for (int r : rates)
            if (std::abs(r - wanted) < std::abs(best - wanted)) best = r;
        return best;
    }

    HRESULT OpenAudio(const Settings& s, const FormatInfo& info) {
        const std::optional<WAVEFORMATEX> in = PcmOf(audio_->CurrentMediaType());
        if (!in) return VFW_E_TYPE_NOT_ACCEPTED;
        const AVCodec* codec = FirstEncoder(info.audio);
        if (codec == nullptr || codec->sample_fmts == nullptr) return VFW_E_NO_TYPES;
        const int wantedRate = s.audioSampleRate > 0 ? s.audioSampleRate : static_cast<int>(in->nSamplesPerSec);
        int channels = s.audioChannels > 0 ? s.audioChannels : in->nChannels;
        // MP2 and MP3 carry two channels at most here and the other codecs six, so sound with 8
        // channels is mixed down by the resampler.
        const bool stereoAtMost = codec->id == AV_CODEC_ID_MP2 || codec->id == AV_CODEC_ID_MP3 ||
                                  info.disc == Disc::VCD || info.disc == Disc::SVCD;
        channels = std::clamp(channels, 1, stereoAtMost ? 2 : 6);
        // Mono is raised to stereo for these discs too, whatever the settings ask for.
        if (info.disc == Disc::VCD || info.disc == Disc::SVCD) channels = 2;

        auto stream = std::make_unique<EncodedStream>();
        stream->codec.reset(avcodec_alloc_context3(codec));
        stream->packet.reset(av_packet_alloc());
        if (!stream->codec || !stream->packet) return E_OUTOFMEMORY;
        AVCodecContext* c = stream->codec.get();
        // The encoder's first format also sets the layout of the resampler's output, the FIFO and
        // the scratch buffer. It may be planar, with one buffer per channel.
        c->sample_fmt = codec->sample_fmts[0];
        c->sample_rate = ChooseRate(codec, info, wantedRate);
        av_channel_layout_default(&c->ch_layout, channels);
        c->bit_rate = s.audioBitrate > 0 ? Kilo(s.audioBitrate) : info.audioBitrate;
        // One tick is one sample, which lets EncodeWholeFrames count samples to get its pts.
        c->time_base = AVRational{1, c->sample_rate};
        if (HRESULT hr = OpenStream(codec, *stream); FAILED(hr)) return hr;
        // Known only once the encoder is open. An encoder that takes frames of any size reports 0
        // and gets 1024.
        frameSamples_ = c->frame_size > 0 ? c->frame_size : 1024;
        for (std::size_t i = 0; i < kFramePool; ++i) {
            AvFramePtr frame(av_frame_alloc());
            if (!frame) return E_OUTOFMEMORY;
            frame->format = c->sample_fmt;
            frame->nb_samples = frameSamples_;
            frame->sample_rate = c->sample_rate;
            if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 ||
                av_frame_get_buffer(frame.get(), 0) < 0)
                return E_OUTOFMEMORY;
            stream->frames.push_back(std::move(frame));
        }
        AVChannelLayout inLayout;
        av_channel_layout_default(&inLayout, in->nChannels);
        SwrContext* swr = nullptr;
        const int made = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &inLayout,
                                             in->wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16,
                                             static_cast<int>(in->nSamplesPerSec), 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        // Handed to its owner before the checks, so a failure below still frees it.
        resampler_.reset(swr);
        if (made < 0 || !resampler_ || swr_init(resampler_.get()) < 0) return E_OUTOFMEMORY;
        // Two seconds of sound wait at most between two frames of the encoder.
        fifo_ = av_audio_fifo_alloc(c->sample_fmt, channels, 2 * c->sample_rate + frameSamples_);
        if (fifo_ == nullptr) return E_OUTOFMEMORY;
        audioIn_ = *in;
        try {
            const std::size_t inSecond = in->nAvgBytesPerSec;
            silence_.assign(inSecond / 10 / in->nBlockAlign * in->nBlockAlign, PcmSilenceByte(*in));
            // Sample size times channels times rate: stereo float at 44100 takes 4 * 2 * 44100 =
            // 352800 bytes.
            converted_.resize(static_cast<std::size_t>(av_get_bytes_per_sample(c->sample_fmt)) * channels *
                              static_cast<std::size_t>(c->sample_rate));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        audioStream_ = std::move(stream);
        return S_OK;
    }

    // ---- A run: closing ----------------------------------------------------------------------
    // Drains what is left, finishes the file and frees the run. Stop's (both
    // streaming locks held) and the destructor's.
    void CloseRun() {
        if (open_) {
            // Draining comes before the mux lock is taken, since WritePackets locks it for each
            // packet.
            if (audioStream_ && !audioStream_->ended) DrainAudio();
            if (videoStream_ && !videoStream_->ended) Drain(*videoStream_);
            std::lock_guard mux(muxMutex_);
            // Also writes out the packets libavformat still holds for interleaving, so both
            // encoders must be drained and the file still open.
            if (headerWritten_) av_write_trailer(context_);
            headerWritten_ = false;
        }
        open_ = false;
        FreeRun();
    }
    // A run that did not start: nothing of it stays on the disk.
    void AbandonRun() {
        open_ = false;
        headerWritten_ = false;
        FreeRun();
        if (!path_.empty()) std::remove(path_.c_str());
    }
    void FreeRun() {
        // Goes first, as its flush needs the live output context. The whole method can be
        // repeated: what it frees it also sets to null.
        output_.Close();
        if (context_ != nullptr) {
            context_->pb = nullptr;  // the output's, freed with it
            avformat_free_context(context_);
            context_ = nullptr;
        }
        videoStream_.reset();
        audioStream_.reset();
        scaler_.reset();
        resampler_.reset();
        if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
        fifo_ = nullptr;
        path_.clear();
    }

    // ---- Encoding -------------------------------------------------------------------------------
    HRESULT EncodeVideo(const SampleView& v) {
        EncodedStream* s = videoStream_.get();
        // A sample shorter than a whole picture is skipped without an error, because the scaler
        // would read past its end.
        if (s == nullptr || s->ended || v.size < static_cast<uint32_t>(videoIn_.frameBytes)) return S_OK;
        AVCodecContext* c = s->codec.get();
        // Puts the start time on the output's frame grid, rounding to the nearest frame and halves
        // upwards. For 50 frames a second going into 25, starts of 0, 200000, 400000 and 600000
        // give 0, 1, 1 and 2, so the third is dropped as a repeat. A gap in the input is a jump in
        // the numbers; no pictures are made up. A sample without a time takes the next number.
        const int64_t pts =
            v.hasTime ? av_rescale_q_rnd(v.start, AVRational{1, static_cast<int>(UNITS)}, c->time_base,
                                         static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX))
                      : lastVideoPts_ + 1;
        // Before the run's zero, or a second frame for the same point of the grid.
        if (pts < 0 || pts <= lastVideoPts_) return S_OK;
        AVFrame* frame = s->FreeFrame();
        // The encoder holds every frame of the pool: one more.
        if (frame == nullptr) frame = s->AddPicture();
        if (frame == nullptr) return E_OUTOFMEMORY;
        const uint8_t* planes[4];
        int strides[4];
        // Only finds the planes inside the sample's own memory; the pixels are first copied by the
        // scaler, into the pooled frame.
        FramePlanes(videoIn_, v.data, planes, strides);
        sws_scale(scaler_.get(), planes, strides, 0, videoIn_.height, frame->data, frame->linesize);
        frame->pts = pts;
        lastVideoPts_ = pts;
        // The encoder takes its own reference to the frame. It has room for it because
        // WritePackets emptied it after the previous one.
        if (avcodec_send_frame(c, frame) < 0) return E_FAIL;
        return WritePackets(*s);
    }

    HRESULT EncodeAudio(const SampleView& v) {
        if (!audioStream_ || audioStream_->ended || v.size == 0) return S_OK;
        const BYTE* data = v.data;
        // Cuts an incomplete block at the end: 4099 bytes of 4-byte blocks become 4096.
        uint32_t size = v.size - v.size % audioIn_.nBlockAlign;
        if (v.hasTime) {
            // Sound before the zero is cut; a stretch that never came is silence.
            if (audioInBytes_ == 0 && v.start < 0) {
                // Bytes before time zero, in whole blocks. A start of -100000 (10 ms) at 176400
                // bytes a second gives 1764. If that covers the whole sample it is dropped and the
                // count stays 0, so the next sample is tested the same way.
                const auto early = static_cast<uint64_t>(static_cast<double>(-v.start) * audioIn_.nAvgBytesPerSec /
                                                         UNITS) /
                                   audioIn_.nBlockAlign * audioIn_.nBlockAlign;
                if (early >= size) return S_OK;
                data += early;
                size -= static_cast<uint32_t>(early);
            }
            // The count of input bytes is the clock the sample's time is compared with. Inserted
            // silence must therefore be counted as well, which ConvertAudio does.
            uint64_t missing = PcmSilenceBefore(v.start, audioIn_, audioInBytes_, size);
            while (missing > 0) {
                const auto n = static_cast<uint32_t>(std::min<uint64_t>(missing, silence_.size()));
                if (HRESULT hr = ConvertAudio(silence_.data(), n); FAILED(hr)) return hr;
                missing -= n;
            }
        }
        return size > 0 ? ConvertAudio(data, size) : S_OK;
    }

    // The scratch buffer's planes (one for interleaved sound), each a
    // second of the encoder's samples long.
    int ScratchPlanes(uint8_t* out[8]) {
        // Fills the pointers swr_convert writes through and returns the room in samples per
        // channel. Planar stereo float at 44100 puts the second channel at byte 176400; unused
        // entries are null.
        const AVCodecContext* c = audioStream_->codec.get();
        const int channels = c->ch_layout.nb_channels;
        const bool planar = av_sample_fmt_is_planar(c->sample_fmt) != 0;
        for (int ch = 0; ch < 8; ++ch)
            out[ch] = planar && ch < channels
                          ? converted_.data() + static_cast<std::size_t>(ch) * (converted_.size() / channels)
                          : (ch == 0 ? converted_.data() : nullptr);
        return c->sample_rate;
    }

    // Converts PCM bytes of the input into the encoder's format (a null
    // `data` drains the resampler) and encodes every whole frame of it.
    HRESULT ConvertAudio(const BYTE* data, uint32_t size) {
        // Needs the audio lock, as it shares the scratch buffer, the resampler and the FIFO with
        // other calls.
        const AVCodecContext* c = audioStream_->codec.get();
        uint8_t* out[8];
        const int room = ScratchPlanes(out);
        // What fits in the scratch buffer with the resampler's delay: a part
        // of a second.
        const int most = static_cast<int>(static_cast<int64_t>(room) * audioIn_.nSamplesPerSec / c->sample_rate / 2);
        int remaining = static_cast<int>(size / audioIn_.nBlockAlign);
        if (data != nullptr) audioInBytes_ += size;
        const uint8_t* in = data;
        // The test stands at the end because a drain comes with nothing remaining and still needs
        // its one pass.
        do {
            const int take = std::min(remaining, most);
            const uint8_t* planes[1] = {in};
            const int got = swr_convert(resampler_.get(), out, room, data != nullptr ? planes : nullptr, take);
            if (got < 0) return E_FAIL;
            // The resampler may give nothing yet while it fills its delay. Fewer samples stored
            // than offered means the FIFO could not grow.
            if (got > 0 && av_audio_fifo_write(fifo_, reinterpret_cast<void**>(out), got) < got) return E_OUTOFMEMORY;
            if (data != nullptr) in += static_cast<std::size_t>(take) * audioIn_.nBlockAlign;
            remaining -= take;
            if (HRESULT hr = EncodeWholeFrames(data == nullptr); FAILED(hr)) return hr;
        } while (remaining > 0);
        return S_OK;
    }

    // Encodes the waiting sound a frame at a time; at the end also the rest,
    // as a short frame where the codec takes one and padded with silence
    // where it does not.
    HRESULT EncodeWholeFrames(bool end) {
        EncodedStream& s = *audioStream_;
        AVCodecContext* c = s.codec.get();
        // Before the end, less than a frame stays in the FIFO for the next call; at the end the
        // loop empties it.
        while (av_audio_fifo_size(fifo_) >= frameSamples_ || (end && av_audio_fifo_size(fifo_) > 0)) {
            AVFrame* frame = s.FreeFrame();
            if (frame == nullptr) return E_OUTOFMEMORY;  // audio encoders copy what they keep
            const int n = std::min(frameSamples_, av_audio_fifo_size(fifo_));
            const bool small = n < frameSamples_ && (c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
            // With 300 samples left of 1024, a codec that takes short last frames gets 300; the
            // others get 1024, of which 724 are silence.
            frame->nb_samples = small ? n : frameSamples_;
            if (n < frameSamples_)
                av_samples_set_silence(frame->data, n, frameSamples_ - n, c->ch_layout.nb_channels, c->sample_fmt);
            if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame->data), n) < n) return E_FAIL;
            // Taken from the samples sent so far, not from sample times; this works because
            // EncodeAudio has already filled the gaps with silence.
            frame->pts = audioOutSamples_;
            audioOutSamples_ += frame->nb_samples;
            if (avcodec_send_frame(c, frame) < 0) return E_FAIL;
            // The frame goes back to the pool, where its buffers hold a full frame; the encoder's
            // own reference keeps the short length.
            frame->nb_samples = frameSamples_;
            if (HRESULT hr = WritePackets(s); FAILED(hr)) return hr;
        }
        return S_OK;
    }

    HRESULT DrainAudio() {
        // The resampler's tail and the last part frame must go in first, since the encoder takes
        // no more sound once Drain has run.
        if (HRESULT hr = ConvertAudio(nullptr, 0); FAILED(hr)) return hr;
        return Drain(*audioStream_);
    }

    HRESULT Drain(EncodedStream& s) {
        // A null frame tells the encoder that no more input comes, after which it gives up all it
        // held back.
        if (avcodec_send_frame(s.codec.get(), nullptr) < 0) return S_OK;  // drained already
        return WritePackets(s);
    }

    // Hands every packet the encoder has to libavformat.
    HRESULT WritePackets(EncodedStream& s) {
        for (;;) {
            const int r = avcodec_receive_packet(s.codec.get(), s.packet.get());
            // EAGAIN means that the encoder wants more input, EOF that it is fully drained; both
            // end the loop normally.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
            if (r < 0) return E_FAIL;
            // From the encoder's ticks to the container's: frame 3 at 25 frames a second becomes
            // 10800 on a 90 kHz clock.
            av_packet_rescale_ts(s.packet.get(), s.codec->time_base, s.stream->time_base);
            s.packet->stream_index = s.stream->index;
            // Held for one packet at a time, so the other stream can hand over its own in between.
            std::lock_guard mux(muxMutex_);
            // Takes the packet's data and orders the two streams by time, so a packet may be kept
            // until the other stream catches up.
            const int written = av_interleaved_write_frame(context_, s.packet.get());
            if (written < 0) return FAILED(output_.Failure()) ? output_.Failure() : E_FAIL;
        }
    }

    void ReportFailure(HRESULT hr) {
        std::lock_guard mux(muxMutex_);
        // Both inputs can fail over the same full disk; the graph gets one abort per run, with the
        // first reason. Callers must not hold the mux lock here.
        if (failureSent_) return;
        failureSent_ = true;
        NotifyEvent(EC_ERRORABORT, hr, 0);
    }

    EncoderInputPin* video_;
    EncoderInputPin* audio_;
    Settings settings_;  // filter lock

    // The run. Made by Pause (filter lock) before any sample comes; each
    // stream then belongs to its input's streaming lock, the context and
    // the file to the mux lock.
    StreamingLock videoLock_;
    StreamingLock audioLock_;
    std::mutex muxMutex_;
    // Set at the end of a successful OpenRun; while it is false, samples and ends of stream are
    // let through without effect.
    bool open_ = false;
    // Owned here, but its pb belongs to output_ and must be detached before the context is freed.
    AVFormatContext* context_ = nullptr;
    FileOutput output_;
    std::string path_;
    bool headerWritten_ = false;
    bool failureSent_ = false;       // mux lock
    bool completePending_ = false;   // mux lock
    std::unique_ptr<EncodedStream> videoStream_;
    VideoFrameFormat videoIn_;
    SwsContextPtr scaler_;
    // In output frames, the number last given to the encoder; -1 before the first.
    int64_t lastVideoPts_ = -1;
    std::unique_ptr<EncodedStream> audioStream_;
    WAVEFORMATEX audioIn_{};
    SwrContextPtr resampler_;
    // Sound in the encoder's format that does not yet fill a frame. A plain pointer, freed in
    // FreeRun.
    AVAudioFifo* fifo_ = nullptr;
    // Samples per channel in one encoder frame.
    int frameSamples_ = 1024;
    uint64_t audioInBytes_ = 0;     // of the input, silence included
    int64_t audioOutSamples_ = 0;   // handed to the encoder
    std::vector<BYTE> silence_;     // a tenth of a second of the input's silence
    std::vector<uint8_t> converted_;  // a second of the encoder's format
};

EncoderInputPin::EncoderInputPin(FFMPEGEncoder& filter, bool audio)
    : BaseInputPin(filter, audio ? u"Audio" : u"Video"), filter_(filter), audio_(audio) {}

HRESULT EncoderInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    return filter_.CheckInput(audio_, mt);
}
HRESULT EncoderInputPin::Receive(IMediaSample* pSample) {
    return filter_.Receive(audio_, pSample);
}
HRESULT EncoderInputPin::EndOfStream() {
    return filter_.EndOfStream(audio_);
}

}  // namespace

// The static's initialiser runs once even when threads race; later calls find it done.
void RegisterFFMPEGEncoder() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = pixhaul::CLSID_FFMPEGEncoder;
        entry.factory = ComClassFactory<FFMPEGEncoder>();
        entry.friendlyName = u"DS FFMPEG Encoder";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        // Keeps the graph builder from picking this filter by itself; it has to be asked for by
        // its class.
        entry.merit = MERIT_DO_NOT_USE;
        // The null subtype stands for any video; the real choice is made in CheckMediaType when
        // the pin is connected.
        entry.pins = {RegFilterPin{PINDIR_INPUT, {RegPinMediaType{MEDIATYPE_Video, GUID_NULL}}, false, false, false},
                      RegFilterPin{PINDIR_INPUT, {RegPinMediaType{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}, false, false,
                                   false}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace filters
