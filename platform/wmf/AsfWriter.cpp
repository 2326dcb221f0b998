/*
 * Encodes the samples of up to one video and one audio input with FFmpeg and muxes them as ASF,
 * either into a named file or to network sinks. Configuring a profile creates the pins and fixes
 * what each one is encoded to. Leaving the stopped state opens the encoders, the muxer and the
 * output; samples then pass through conversion, encoder and muxer to the write callbacks. A run is
 * closed by the end of its last stream, by Stop or by the destructor, whichever comes first. Under
 * the mux lock, a non-null context_ marks a run in progress.
 */
#include "platform/wmf/AsfWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/com/ComApi.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/codecs/Compressor.h"
#include "platform/dshow/stock/FileSink.h"
#include "platform/dshow/stock/VideoConversion.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/wmf/WMCodecs.h"
#include "platform/wmf/WMProfile.h"

namespace win {

namespace {

constexpr int kAvioBytes = 64 * 1024;
// Sample times count units of 100 ns, ten million to the second; a start of 5000000 becomes 500 in
// kMilliseconds.
constexpr AVRational kStreamTime{1, 10000000};
constexpr AVRational kMilliseconds{1, 1000};

AVPixelFormat PixelFormatOf(VideoFormat format) {
    switch (format) {
        // Windows RGB bitmaps store blue first, so the matching FFmpeg names read BGR; in the
        // 32-bit form the fourth byte is padding, not alpha.
        case VideoFormat::RGB24: return AV_PIX_FMT_BGR24;
        case VideoFormat::RGB32: return AV_PIX_FMT_BGR0;
        case VideoFormat::YUY2: return AV_PIX_FMT_YUYV422;
        case VideoFormat::UYVY: return AV_PIX_FMT_UYVY422;
        case VideoFormat::I420: return AV_PIX_FMT_YUV420P;
        case VideoFormat::NV12: return AV_PIX_FMT_NV12;
        // CheckMediaType relies on this value to refuse a format the scaler is not set up for.
        default: return AV_PIX_FMT_NONE;
    }
}

// Accepts 16-bit PCM, mono or stereo, at 8000 to 192000 Hz, and gives null for the rest. The
// result points into mt's own format block, so it must not outlive mt. The size and pointer are
// tested before the block is read as a WAVEFORMATEX.
const WAVEFORMATEX* PcmFormat(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEX) ||
        mt.pbFormat == nullptr)
        return nullptr;
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    if (wfx->wFormatTag != WAVE_FORMAT_PCM || wfx->wBitsPerSample != 16 || wfx->nChannels < 1 ||
        wfx->nChannels > 2 || wfx->nSamplesPerSec < 8000 || wfx->nSamplesPerSec > 192000)
        return nullptr;
    return wfx;
}

class AsfWriter;

// The writer's own file sink, its sink 0 until it is removed: while it is
// among the sinks, and no network sink is, the run writes the file.
// Thread contract: any thread; it holds nothing.
class AsfFileSink final : public ComObject<IWMWriterSink> {
public:
    // No bytes pass through this sink: StartLocked only compares its address, and the file itself
    // is written by OnWrite.
    HRESULT OnHeader(const BYTE*, DWORD) override { return S_OK; }
    HRESULT IsRealTime(BOOL* p) override {
        if (!p) return E_POINTER;
        *p = FALSE;
        return S_OK;
    }
    HRESULT OnDataUnit(const BYTE*, DWORD) override { return S_OK; }
    HRESULT OnEndWriting() override { return S_OK; }
};

// Thread contract: as BaseInputPin; samples go to the writer.
class AsfInputPin final : public BaseInputPin {
public:
    // The medium is fixed for the pin's life; what it is encoded to changes with the profile,
    // through active and profileType.
    AsfInputPin(AsfWriter& writer, std::u16string name, bool video);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetMediaType(int position, AmMediaType& mt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;

    // The base class's own checks, for the writer to call back. Receive and EndOfStream are
    // overridden to go to the writer, so calling those from there would recurse without end.
    HRESULT CheckReceive(IMediaSample* pSample) { return BaseInputPin::Receive(pSample); }
    HRESULT CheckEndOfStream() { return BaseInputPin::EndOfStream(); }

    bool IsVideo() const { return video_; }
    // The profile's stream this pin feeds; a pin without one (the profile
    // has no stream of its medium) refuses every type. Filter lock.
    bool active = false;
    // The profile's type for this stream, which is what the encoder produces. The type the pin is
    // connected with may differ in size, rate or format.
    AmMediaType profileType;

private:
    AsfWriter& writer_;
    const bool video_;
};

// The encoder of one stream with what feeds it. Mux lock.
struct StreamCoder {
    // Opened from the profile's type; the frame, FIFO and stream parameters below are sized from
    // it, so it has to be opened before them.
    AvCodecContextPtr encoder;
    AvFramePtr frame;
    AvPacketPtr packet;
    // Belongs to context_ and dies with it, so it must not be used once the muxer is freed.
    AVStream* stream = nullptr;
    // Set at the stream's end: later samples are refused, and the run finishes when every coder it
    // has is marked.
    bool ended = false;
    // Video: the conversion of the input into the encoder's frames.
    SwsContextPtr scaler;
    VideoFrameFormat input;
    // The last time given to the encoder, in milliseconds. Starting at -1 lets the first frame
    // take time 0.
    int64_t lastPts = -1;
    // Audio: the resampler, and the samples waiting for a whole frame.
    SwrContextPtr resampler;
    // A plain owning pointer: destroying the coder does not free it, so FreeLocked frees it before
    // resetting the coder.
    AVAudioFifo* fifo = nullptr;
    // Copies of the connected type's rate and channels, taken at the start so that the streaming
    // thread need not ask the pin.
    int inputRate = 0;
    int inputChannels = 0;
    int64_t nextPts = -1;  // in samples of the output rate; -1 before the first
};

// Thread contract: as BaseFilter; IConfigAsfWriter and IFileSinkFilter come
// from the graph's thread under the filter lock. Receive and EndOfStream
// come from each input's streaming thread and hold the mux lock, which
// guards the muxer, the file and the coders (lock order: filter lock, mux
// lock). Stop finishes the file with both held.
class AsfWriter final : public BaseFilter,
                        public IConfigAsfWriter,
                        public IFileSinkFilter,
                        public IServiceProvider,
                        public IWMWriterAdvanced2 {
public:
    WIN_FORWARD_IUNKNOWN(BaseFilter)

    AsfWriter() : BaseFilter(CLSID_WMAsfWriter) { sinks_.push_back(ComPtr<IWMWriterSink>(fileSink_.get())); }
    // A run still open is finished properly, with its trailer, but without EC_COMPLETE.
    ~AsfWriter() override {
        std::lock_guard lock(muxMutex_);
        FinishLocked(false);
    }

    ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // Opens the run only when coming from the stopped state; going from running back to paused
    // keeps the same output. The run is opened before the base class changes state, so a failed
    // start leaves the filter stopped.
    HRESULT Pause() override {
        std::lock_guard lock(FilterLock());
        if (IsStopped()) {
            std::lock_guard mux(muxMutex_);
            if (HRESULT hr = StartLocked(); FAILED(hr)) return hr;
        }
        return BaseFilter::Pause();
    }

    HRESULT Stop() override {
        std::lock_guard lock(FilterLock());
        HRESULT hr = BaseFilter::Stop();
        // Taking the mux lock waits for a sample that is being encoded. One that comes after finds
        // context_ null and gets S_FALSE. The base class is stopped before this lock is taken.
        std::lock_guard mux(muxMutex_);
        FinishLocked(false);
        return hr;
    }

    // ---- IConfigAsfWriter ----------------------------------------------------------------
    HRESULT ConfigureFilterUsingProfileId(DWORD id) override {
        if (id >= WMSystemProfiles().size()) return E_INVALIDARG;
        return ConfigureFilterUsingProfileGuid(WMSystemProfiles()[id].id);
    }
    HRESULT GetCurrentProfileId(DWORD* p) override {
        if (!p) return E_POINTER;
        std::lock_guard lock(FilterLock());
        for (size_t i = 0; i < WMSystemProfiles().size(); ++i)
            if (WMSystemProfiles()[i].id == profileGuid_) {
                *p = static_cast<DWORD>(i);
                return S_OK;
            }
        *p = 0;
        // The 0 stored on failure is also a valid index, so callers must go by the return code.
        return E_FAIL;
    }
    HRESULT ConfigureFilterUsingProfileGuid(REFGUID id) override {
        ComPtr<IWMProfileManager> manager;
        ComPtr<IWMProfile> profile;
        if (HRESULT hr = WMCreateProfileManager(manager.put()); FAILED(hr)) return hr;
        if (HRESULT hr = manager->LoadProfileByID(id, profile.put()); FAILED(hr)) return hr;
        HRESULT hr = ConfigureFilterUsingProfile(profile.get());
        if (SUCCEEDED(hr)) {
            // Set only after the call above, which clears the GUID for every profile it takes.
            // That call locks for itself, so the lock is taken here just for the assignment.
            std::lock_guard lock(FilterLock());
            profileGuid_ = id;
        }
        return hr;
    }
    HRESULT GetCurrentProfileGuid(GUID* p) override {
        if (!p) return E_POINTER;
        std::lock_guard lock(FilterLock());
        *p = profileGuid_;
        return S_OK;
    }
    HRESULT ConfigureFilterUsingProfile(IWMProfile* pProfile) override;
    // Hands out a copy made by saving and reloading the profile, so edits the caller makes do not
    // reach the writer until the profile is configured again.
    HRESULT GetCurrentProfile(IWMProfile** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        std::lock_guard lock(FilterLock());
        if (!profile_) return E_FAIL;
        ComPtr<WMProfile> copy;
        if (HRESULT hr = LoadProfileDocument(SaveProfileDocument(*profile_), copy); FAILED(hr)) return hr;
        *pp = copy.Detach();
        return S_OK;
    }
    HRESULT SetIndexMode(BOOL b) override {
        std::lock_guard lock(FilterLock());
        indexMode_ = b;
        return S_OK;
    }
    HRESULT GetIndexMode(BOOL* p) override {
        if (!p) return E_POINTER;
        std::lock_guard lock(FilterLock());
        *p = indexMode_;
        return S_OK;
    }

    // ---- IFileSinkFilter -----------------------------------------------------------------
    HRESULT SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) override {
        if (!name) return E_POINTER;
        std::lock_guard lock(FilterLock());
        fileName_ = name;
        hasName_ = true;
        return S_OK;
    }
    HRESULT GetCurFile(LPOLESTR* pp, AM_MEDIA_TYPE* pmt) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (pmt) *pmt = AM_MEDIA_TYPE();
        std::lock_guard lock(FilterLock());
        if (!hasName_) return E_FAIL;
        // The caller owns the copy and frees it with CoTaskMemFree. The extra character is the
        // terminator: a name of 5 characters takes 6.
        auto* text = static_cast<WCHAR*>(CoTaskMemAlloc((fileName_.size() + 1) * sizeof(WCHAR)));
        if (!text) return E_OUTOFMEMORY;
        std::copy(fileName_.begin(), fileName_.end(), text);
        text[fileName_.size()] = 0;
        *pp = text;
        return S_OK;
    }

    // ---- IServiceProvider, IWMWriterAdvanced2 -------------------------------------------
    HRESULT QueryService(REFGUID, REFIID riid, void** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        // The service GUID plays no part. Both interface ids lead to the same object, as
        // IWMWriterAdvanced2 extends IWMWriterAdvanced.
        if (riid != IID_IWMWriterAdvanced2 && riid != IID_IWMWriterAdvanced) return E_NOINTERFACE;
        return QueryInterface(riid, pp);
    }
    HRESULT GetSinkCount(DWORD* p) override {
        if (!p) return E_POINTER;
        std::lock_guard lock(FilterLock());
        *p = static_cast<DWORD>(sinks_.size());
        return S_OK;
    }
    // The caller gets its own reference: a temporary ComPtr adds it and Detach keeps it from being
    // released.
    HRESULT GetSink(DWORD index, IWMWriterSink** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        std::lock_guard lock(FilterLock());
        if (index >= sinks_.size()) return E_INVALIDARG;
        *pp = ComPtr<IWMWriterSink>(sinks_[index]).Detach();
        return S_OK;
    }
    HRESULT AddSink(IWMWriterSink* sink) override {
        if (!sink) return E_POINTER;
        std::lock_guard lock(FilterLock());
        // StartLocked sorts the sinks into file and network once per run, so the list may change
        // only while stopped.
        if (!IsStopped()) return VFW_E_WRONG_STATE;
        // Duplicates are kept: a network sink added twice is sent everything twice, and RemoveSink
        // takes out one entry at a time.
        sinks_.push_back(ComPtr<IWMWriterSink>(sink));
        return S_OK;
    }
    // Removing the file sink leaves a run with no network sinks writing nothing. The object itself
    // lives on in fileSink_, so the comparison in StartLocked stays valid. Null matches no entry,
    // as AddSink refuses it, and gives E_INVALIDARG.
    HRESULT RemoveSink(IWMWriterSink* sink) override {
        std::lock_guard lock(FilterLock());
        if (!IsStopped()) return VFW_E_WRONG_STATE;
        auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const auto& s) { return s.get() == sink; });
        if (it == sinks_.end()) return E_INVALIDARG;
        sinks_.erase(it);
        return S_OK;
    }
    HRESULT SetLiveSource(BOOL live) override {
        std::lock_guard lock(FilterLock());
        live_ = live;
        return S_OK;
    }
    HRESULT IsRealTime(BOOL* p) override {
        if (!p) return E_POINTER;
        std::lock_guard lock(FilterLock());
        *p = live_;
        return S_OK;
    }

    // ---- What the pins ask ---------------------------------------------------------------
    HRESULT Receive(AsfInputPin& pin, IMediaSample* sample);
    HRESULT EndOfStream(AsfInputPin& pin);

protected:
    void* FindInterface(REFIID riid) override {
        // The casts matter because the result is a void pointer: each base interface sits at its
        // own address within the object, and the plain this pointer would lead to the wrong method
        // table.
        if (riid == IID_IConfigAsfWriter) return static_cast<IConfigAsfWriter*>(this);
        if (riid == IID_IFileSinkFilter) return static_cast<IFileSinkFilter*>(this);
        if (riid == IID_IServiceProvider) return static_cast<IServiceProvider*>(this);
        if (riid == IID_IWMWriterAdvanced2 || riid == IID_IWMWriterAdvanced)
            return static_cast<IWMWriterAdvanced2*>(this);
        return BaseFilter::FindInterface(riid);
    }

private:
    // The cast holds because ConfigureFilterUsingProfile adds nothing but AsfInputPin objects. The
    // result is null until a profile with that medium has been configured.
    AsfInputPin* PinOf(bool video) {
        for (int i = 0; i < PinCount(); ++i) {
            auto* p = static_cast<AsfInputPin*>(Pin(i));
            if (p->IsVideo() == video) return p;
        }
        return nullptr;
    }

    // The methods named Locked expect the caller to hold the mux lock. Those that open a run also
    // read the pins, so they need the filter lock as well, taken first.
    HRESULT StartLocked();
    HRESULT StartStreamLocked();
    HRESULT OpenCodersLocked(const char* muxer);
    HRESULT OpenVideoLocked(const AsfInputPin& pin, StreamCoder& coder);
    HRESULT OpenAudioLocked(const AsfInputPin& pin, StreamCoder& coder);
    HRESULT EncodeVideoLocked(IMediaSample* sample);
    HRESULT EncodeAudioLocked(IMediaSample* sample);
    HRESULT DrainLocked(StreamCoder& coder, bool flush);
    void FinishLocked(bool complete);
    void FreeLocked();

    // The muxer's output to the file, written at position_, which OnSeek moves.
    static int OnWrite(void* opaque, uint8_t* data, int size) {
        auto* self = static_cast<AsfWriter*>(opaque);
        if (FAILED(self->file_.WriteAt(self->position_, data, static_cast<size_t>(size)))) {
            // FFmpeg's calls report just a negative number, so the flag lets StartLocked and
            // DrainLocked tell a failed write (STG_E_WRITEFAULT) from other errors (E_FAIL).
            self->writeFailed_ = true;
            return AVERROR(EIO);
        }
        self->position_ += static_cast<uint64_t>(size);
        return size;
    }
    // The stream's bytes, to the network sinks: what comes before the end of
    // the header goes to them as the header.
    static int OnStreamWrite(void* opaque, uint8_t* data, int size) {
        auto* self = static_cast<AsfWriter*>(opaque);
        if (!self->headerWritten_) {
            self->streamHeader_.insert(self->streamHeader_.end(), data, data + size);
            return size;
        }
        // The sinks' results are not looked at and the whole size is reported as written, so one
        // failing sink does not end the run for the others. This runs under the mux lock.
        for (const auto& sink : self->streaming_) sink->OnDataUnit(data, static_cast<DWORD>(size));
        return size;
    }
    // Lets the muxer go back and fill in header fields once the totals are known. A size query
    // answers without moving. For example, SEEK_END with -100 in a file of 5000 bytes goes to
    // 4900; a result below 0 is refused and leaves the position alone.
    static int64_t OnSeek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<AsfWriter*>(opaque);
        const auto size = static_cast<int64_t>(self->file_.Size());
        // FFmpeg may add AVSEEK_FORCE to whence as a flag; left in, it would match none of the
        // cases.
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return size;
            case SEEK_SET: break;
            case SEEK_CUR: offset += static_cast<int64_t>(self->position_); break;
            case SEEK_END: offset += size; break;
            default: return AVERROR(EINVAL);
        }
        if (offset < 0) return AVERROR(EINVAL);
        self->position_ = static_cast<uint64_t>(offset);
        return offset;
    }

    // Filter lock.
    ComPtr<WMProfile> profile_;
    // Cleared when a profile is handed in directly, set when it was loaded by GUID.
    GUID profileGuid_{};
    BOOL indexMode_ = TRUE;
    BOOL live_ = FALSE;
    ComPtr<AsfFileSink> fileSink_{new AsfFileSink()};
    std::vector<ComPtr<IWMWriterSink>> sinks_;
    WideString fileName_;
    // Kept beside the name so that GetCurFile can tell that no name was ever set.
    bool hasName_ = false;

    // Mux lock, and what it guards (see the class comment).
    std::mutex muxMutex_;
    // Non-null only while a run is being opened or is open. Receive, EndOfStream and FinishLocked
    // test it first, which makes finishing twice harmless.
    AVFormatContext* context_ = nullptr;
    SinkFile file_;
    std::string path_;
    // Where the next OnWrite goes in the file; OnWrite advances it and OnSeek sets it.
    uint64_t position_ = 0;
    bool writeFailed_ = false;
    // Decides whether FinishLocked drains and writes a trailer, and in a streaming run whether
    // OnStreamWrite gathers header bytes or sends data units.
    bool headerWritten_ = false;
    // Present only for a stream whose pin was active and connected when the run started.
    std::optional<StreamCoder> video_, audio_;
    // The network sinks of this run (streaming instead of the file), and
    // the header bytes gathered for them.
    std::vector<ComPtr<IWMWriterSink>> streaming_;
    std::vector<BYTE> streamHeader_;
};

AsfInputPin::AsfInputPin(AsfWriter& writer, std::u16string name, bool video)
    : BaseInputPin(writer, std::move(name)), writer_(writer), video_(video) {}

// The connected type need not match the profile: the scaler and the resampler convert size,
// format, rate and channels. It only has to be readable by them.
HRESULT AsfInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    if (!active) return VFW_E_TYPE_NOT_ACCEPTED;
    if (video_) {
        if (mt.majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
        const auto in = DescribeVideoType(mt);
        if (!in || PixelFormatOf(in->format) == AV_PIX_FMT_NONE) return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    return PcmFormat(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AsfInputPin::GetMediaType(int position, AmMediaType& mt) {
    if (position < 0) return E_INVALIDARG;
    // One type is offered, as a suggestion; CheckMediaType takes others too.
    if (!active || position > 0) return VFW_S_NO_MORE_ITEMS;
    // What the profile's stream is made of: its size in RGB24, or PCM at
    // its rate and channels.
    if (video_) {
        const auto* vih = profileType.FormatAs<VIDEOINFOHEADER>();
        if (!vih) return VFW_S_NO_MORE_ITEMS;
        // The profile may hold a negative height, which marks a top-down picture, so the size is
        // taken without its sign.
        mt = MakeRgbVideoType(VideoFormat::RGB24, vih->bmiHeader.biWidth, std::abs(vih->bmiHeader.biHeight),
                              vih->AvgTimePerFrame);
        return S_OK;
    }
    const auto* wfx = profileType.FormatAs<WAVEFORMATEX>();
    if (!wfx) return VFW_S_NO_MORE_ITEMS;
    mt = MakePcmAudioType(wfx->nChannels, wfx->nSamplesPerSec, 16);
    return S_OK;
}

HRESULT AsfInputPin::Receive(IMediaSample* pSample) { return writer_.Receive(*this, pSample); }
HRESULT AsfInputPin::EndOfStream() { return writer_.EndOfStream(*this); }

HRESULT AsfWriter::ConfigureFilterUsingProfile(IWMProfile* pProfile) {
    if (!pProfile) return E_POINTER;
    // The profile is read through the implementation class, so an object of another class that
    // implements IWMProfile is refused.
    auto* own = dynamic_cast<WMProfile*>(pProfile);
    if (!own) return E_INVALIDARG;
    std::lock_guard lock(FilterLock());
    if (!IsStopped()) return VFW_E_WRONG_STATE;
    // A connected pin was accepted under the current profile; replacing its active flag and type
    // now would leave the connection at odds with them.
    for (int i = 0; i < PinCount(); ++i)
        if (Pin(i)->IsConnected()) return VFW_E_WRONG_STATE;
    const WMStreamConfig* video = nullptr;
    const WMStreamConfig* audio = nullptr;
    // Checks all streams before anything is changed, so a refused profile leaves the former one in
    // force. At most one video and one audio stream are taken, and whatever is not video must pass
    // as audio at no more than 48000 Hz.
    for (const auto& s : own->Streams()) {
        const AmMediaType& mt = s->MediaType();
        if (mt.majortype == MEDIATYPE_Video) {
            const auto* vih = mt.FormatAs<VIDEOINFOHEADER>();
            if (video || !vih || !WMVideoEncoderName(mt.subtype) || vih->bmiHeader.biWidth <= 0 ||
                vih->bmiHeader.biHeight == 0)
                return NS_E_INVALID_PROFILE;
            video = s.get();
        } else {
            const auto* wfx = mt.FormatAs<WAVEFORMATEX>();
            if (audio || !wfx || !WMAudioEncoderName(wfx->wFormatTag) || wfx->nChannels < 1 || wfx->nChannels > 2 ||
                wfx->nSamplesPerSec == 0 || wfx->nSamplesPerSec > 48000)
                return NS_E_INVALID_PROFILE;
            audio = s.get();
        }
    }
    // The writer keeps a copy, so the caller can go on editing its own profile without changing a
    // later run. The video and audio pointers still refer to the caller's profile, which stays
    // alive during this call.
    ComPtr<WMProfile> copy;
    if (HRESULT hr = LoadProfileDocument(SaveProfileDocument(*own), copy); FAILED(hr)) return hr;
    profile_ = copy;
    profileGuid_ = GUID{};
    // The pins of the streams, made once and kept: a pin whose medium the
    // profile lacks offers and takes nothing.
    const struct {
        bool isVideo;
        const WMStreamConfig* stream;
        const char16_t* name;
    } kinds[] = {{false, audio, u"Audio Input 01"}, {true, video, u"Video Input 01"}};
    // Audio comes first, so with both streams in the first profile the audio pin is pin 0. If that
    // profile has only video, an audio pin made by a later one comes second.
    for (const auto& k : kinds) {
        AsfInputPin* pin = PinOf(k.isVideo);
        if (!pin && k.stream) pin = AddPin<AsfInputPin>(*this, k.name, k.isVideo);
        if (!pin) continue;
        pin->active = k.stream != nullptr;
        // An inactive pin loses its old type too, so nothing can be offered from the former
        // profile.
        pin->profileType = k.stream ? k.stream->MediaType() : AmMediaType();
    }
    return S_OK;
}

HRESULT AsfWriter::OpenVideoLocked(const AsfInputPin& pin, StreamCoder& coder) {
    const auto in = DescribeVideoType(pin.CurrentMediaType());
    const auto* vih = pin.profileType.FormatAs<VIDEOINFOHEADER>();
    if (!in || !vih) return VFW_E_TYPE_NOT_ACCEPTED;
    const AVCodec* codec = avcodec_find_encoder_by_name(WMVideoEncoderName(pin.profileType.subtype));
    if (!codec) return VFW_E_NO_ACCEPTABLE_TYPES;
    coder.encoder.reset(avcodec_alloc_context3(codec));
    if (!coder.encoder) return E_OUTOFMEMORY;
    AVCodecContext* c = coder.encoder.get();
    // The picture's size is the profile's; the codecs take even sizes.
    c->width = std::max(2, static_cast<int>(vih->bmiHeader.biWidth) & ~1);
    // Clearing the lowest bit rounds down, 241 to 240; a size of 1 would become 0 and is raised to
    // 2. The height may be negative in the profile.
    c->height = std::max(2, static_cast<int>(std::abs(vih->bmiHeader.biHeight)) & ~1);
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = kMilliseconds;
    // Without a frame time, 30 frames a second is assumed: 10000000 / 30 = 333333 units.
    const REFERENCE_TIME frameTime = vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : UNITS / 30;
    c->framerate = av_d2q(static_cast<double>(UNITS) / static_cast<double>(frameTime), 1000);
    c->bit_rate = vih->dwBitRate > 0 ? vih->dwBitRate : 1000000;
    c->rc_buffer_size = 0;
    // A key frame at least as often as the profile asks (every ten
    // seconds when it does not say).
    const double fps = av_q2d(c->framerate);
    // Ten seconds' worth of frames: 30 fps gives 300. Above 60 fps the cap of 600 makes the
    // interval shorter than ten seconds.
    c->gop_size = std::clamp(static_cast<int>(fps * 10), 1, 600);
    // With no B-frames, packets leave the encoder in the order the pictures are shown.
    c->max_b_frames = 0;
    // Puts the codec's setup data in extradata, which goes into the file header, instead of into
    // the key frames. It must be set before avcodec_open2.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) return E_FAIL;
    coder.frame.reset(av_frame_alloc());
    coder.packet.reset(av_packet_alloc());
    if (!coder.frame || !coder.packet) return E_OUTOFMEMORY;
    coder.frame->format = c->pix_fmt;
    coder.frame->width = c->width;
    coder.frame->height = c->height;
    // Allocates from the format and size set just above, so those must come first.
    if (av_frame_get_buffer(coder.frame.get(), 0) < 0) return E_OUTOFMEMORY;
    coder.scaler.reset(sws_getContext(in->width, in->height, PixelFormatOf(in->format), c->width, c->height,
                                      c->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!coder.scaler) return E_OUTOFMEMORY;
    coder.input = *in;
    return S_OK;
}

HRESULT AsfWriter::OpenAudioLocked(const AsfInputPin& pin, StreamCoder& coder) {
    const WAVEFORMATEX* in = PcmFormat(pin.CurrentMediaType());
    const auto* out = pin.profileType.FormatAs<WAVEFORMATEX>();
    if (!in || !out) return VFW_E_TYPE_NOT_ACCEPTED;
    const AVCodec* codec = avcodec_find_encoder_by_name(WMAudioEncoderName(out->wFormatTag));
    if (!codec) return VFW_E_NO_ACCEPTABLE_TYPES;
    coder.encoder.reset(avcodec_alloc_context3(codec));
    if (!coder.encoder) return E_OUTOFMEMORY;
    AVCodecContext* c = coder.encoder.get();
    c->sample_rate = static_cast<int>(out->nSamplesPerSec);
    av_channel_layout_default(&c->ch_layout, out->nChannels);
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // The profile counts bytes and FFmpeg bits: 16000 bytes a second become 128000 bits. The
    // product is made in 64 bits, and a floor applies to low rates.
    c->bit_rate = std::max<int64_t>(int64_t{out->nAvgBytesPerSec} * 8, kWMAudioMinimumBitrate);
    // One tick per sample, so that times can be kept by counting samples.
    c->time_base = AVRational{1, c->sample_rate};
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) return E_FAIL;
    coder.frame.reset(av_frame_alloc());
    coder.packet.reset(av_packet_alloc());
    if (!coder.frame || !coder.packet) return E_OUTOFMEMORY;
    coder.frame->format = c->sample_fmt;
    // The encoder sets frame_size while opening, so the frame and the FIFO can be made only after
    // avcodec_open2.
    coder.frame->nb_samples = c->frame_size;
    coder.frame->sample_rate = c->sample_rate;
    av_channel_layout_copy(&coder.frame->ch_layout, &c->ch_layout);
    if (av_frame_get_buffer(coder.frame.get(), 0) < 0) return E_OUTOFMEMORY;
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, in->nChannels);
    SwrContext* swr = nullptr;
    const int made = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &inLayout,
                                         AV_SAMPLE_FMT_S16, static_cast<int>(in->nSamplesPerSec), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    // The coder takes ownership before the result is checked, so a resampler that fails to
    // initialise is freed with the coder.
    coder.resampler.reset(swr);
    if (made < 0 || swr_init(swr) < 0) return E_FAIL;
    // Room for four frames to begin with (8192 samples for a frame of 2048); EncodeAudioLocked
    // enlarges it as needed.
    coder.fifo = av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, c->frame_size * 4);
    if (!coder.fifo) return E_OUTOFMEMORY;
    coder.inputRate = static_cast<int>(in->nSamplesPerSec);
    coder.inputChannels = in->nChannels;
    return S_OK;
}

// Opens a coder for each active, connected pin, then the muxer and its streams. On failure it
// leaves whatever was made in place, and both callers clean up with FreeLocked.
HRESULT AsfWriter::OpenCodersLocked(const char* muxer) {
    AsfInputPin* videoPin = PinOf(true);
    AsfInputPin* audioPin = PinOf(false);
    HRESULT hr = S_OK;
    // The coder is placed in the member before it is opened, so FreeLocked also finds one that was
    // only half built.
    if (videoPin && videoPin->active && videoPin->IsConnected()) hr = OpenVideoLocked(*videoPin, video_.emplace());
    if (SUCCEEDED(hr) && audioPin && audioPin->active && audioPin->IsConnected())
        hr = OpenAudioLocked(*audioPin, audio_.emplace());
    if (SUCCEEDED(hr) && (avformat_alloc_output_context2(&context_, nullptr, muxer, nullptr) < 0 || !context_))
        hr = E_OUTOFMEMORY;
    // Must be set before avformat_write_header, since the header states the packet size.
    if (SUCCEEDED(hr)) av_opt_set_int(context_->priv_data, "packet_size", kAsfPacketBytes, 0);
    for (StreamCoder* coder : {video_ ? &*video_ : nullptr, audio_ ? &*audio_ : nullptr}) {
        // After a failure the loop does nothing more, which also keeps it from using a context_
        // that was not made.
        if (FAILED(hr) || !coder) continue;
        coder->stream = avformat_new_stream(context_, nullptr);
        if (!coder->stream || avcodec_parameters_from_context(coder->stream->codecpar, coder->encoder.get()) < 0)
            hr = E_OUTOFMEMORY;
        else
            coder->stream->time_base = coder->encoder->time_base;
    }
    return hr;
}

HRESULT AsfWriter::StartStreamLocked() {
    // The plain ASF muxer on an output it cannot seek: header, then data
    // packets of kAsfPacketBytes (its streaming variant frames them for MMS).
    HRESULT hr = OpenCodersLocked("asf");
    if (SUCCEEDED(hr)) {
        // The I/O buffer is one ASF packet long, so buffered data is passed on at most a packet at
        // a time.
        auto* buffer = static_cast<unsigned char*>(av_malloc(kAsfPacketBytes));
        context_->pb =
            buffer ? avio_alloc_context(buffer, kAsfPacketBytes, 1, this, nullptr, OnStreamWrite, nullptr) : nullptr;
        if (!context_->pb) {
            av_free(buffer);
            hr = E_OUTOFMEMORY;
        }
    }
    streamHeader_.clear();
    if (SUCCEEDED(hr) && avformat_write_header(context_, nullptr) < 0) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        // The flush moves the last header bytes into streamHeader_ while headerWritten_ is still
        // false. With the flag set first, they would go out as data units ahead of OnHeader.
        avio_flush(context_->pb);
        headerWritten_ = true;
        for (const auto& sink : streaming_) sink->OnHeader(streamHeader_.data(), static_cast<DWORD>(streamHeader_.size()));
    }
    // The sinks have heard nothing at this point, because OnHeader is called only after every step
    // has succeeded.
    if (FAILED(hr)) FreeLocked();
    return hr;
}

HRESULT AsfWriter::StartLocked() {
    // Starts from a clean state, which also empties streaming_ and drops any coders left behind.
    FreeLocked();
    AsfInputPin* videoPin = PinOf(true);
    AsfInputPin* audioPin = PinOf(false);
    const bool withVideo = videoPin && videoPin->active && videoPin->IsConnected();
    const bool withAudio = audioPin && audioPin->active && audioPin->IsConnected();
    if (!withVideo && !withAudio) return S_OK;  // nothing to write: no file
    streaming_.clear();
    bool toFile = false;
    for (const auto& sink : sinks_) {
        if (sink.get() == fileSink_.get()) toFile = true;
        else streaming_.push_back(sink);
    }
    // A run with network sinks streams; the file sink then writes nothing.
    if (!streaming_.empty()) return StartStreamLocked();
    // With the file sink removed and no network sink, the run succeeds without output: context_
    // stays null and Receive answers S_FALSE.
    if (!toFile) return S_OK;
    path_ = hasName_ ? FileNameToNative(fileName_) : std::string();
    if (path_.empty()) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    HRESULT hr = OpenCodersLocked("asf");
    // The file is made only once everything that can fail before it has
    // succeeded: a run that cannot start leaves no file behind.
    if (SUCCEEDED(hr)) hr = file_.Create(path_);
    if (SUCCEEDED(hr)) {
        auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBytes));
        context_->pb = buffer ? avio_alloc_context(buffer, kAvioBytes, 1, this, nullptr, OnWrite, OnSeek) : nullptr;
        if (!context_->pb) {
            av_free(buffer);
            hr = E_OUTOFMEMORY;
        } else {
            context_->pb->seekable = AVIO_SEEKABLE_NORMAL;
            // Reset before the header is written, since OnWrite uses both from its first call.
            position_ = 0;
            writeFailed_ = false;
            if (avformat_write_header(context_, nullptr) < 0) hr = writeFailed_ ? STG_E_WRITEFAULT : E_FAIL;
            else headerWritten_ = true;
        }
        if (FAILED(hr)) {
            // Closes the file before it is removed. FreeLocked leaves path_ as it is, so the name
            // is still there for the next line.
            FreeLocked();
            std::remove(path_.c_str());
        }
    }
    if (FAILED(hr)) FreeLocked();
    return hr;
}

HRESULT AsfWriter::DrainLocked(StreamCoder& coder, bool flush) {
    // A null frame tells the encoder that no more input follows, so it gives out what it still
    // holds. It accepts no frames after that, which is why only FinishLocked asks for a flush.
    if (flush && avcodec_send_frame(coder.encoder.get(), nullptr) < 0) return E_FAIL;
    for (;;) {
        const int r = avcodec_receive_packet(coder.encoder.get(), coder.packet.get());
        // EAGAIN means the encoder needs another frame first; EOF comes after a flush. Both are
        // the normal way out.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
        if (r < 0) return E_FAIL;
        // The muxer may replace the time base it was offered when it writes the header. Audio time
        // 44100 in units of 1/44100 becomes 1000 when the stream counts milliseconds.
        av_packet_rescale_ts(coder.packet.get(), coder.encoder->time_base, coder.stream->time_base);
        coder.packet->stream_index = coder.stream->index;
        // The muxer may hold a packet back to order it against the other stream; av_write_trailer
        // writes those still waiting.
        const int w = av_interleaved_write_frame(context_, coder.packet.get());
        av_packet_unref(coder.packet.get());
        if (w < 0) return writeFailed_ ? STG_E_WRITEFAULT : E_FAIL;
    }
}

HRESULT AsfWriter::EncodeVideoLocked(IMediaSample* sample) {
    StreamCoder& v = *video_;
    BYTE* src = nullptr;
    if (FAILED(sample->GetPointer(&src)) || !src) return E_POINTER;
    // The sample is dropped without an error, so one short buffer does not end the recording.
    if (sample->GetActualDataLength() < v.input.frameBytes) return S_OK;  // no whole frame
    REFERENCE_TIME start = 0, stop = 0;
    // A sample without a time goes one millisecond after the last: with lastPts 33 the start is
    // 340000, which gives 34.
    if (FAILED(sample->GetTime(&start, &stop))) start = v.lastPts < 0 ? 0 : (v.lastPts + 1) * 10000;
    if (start < 0) return S_OK;  // before the run's zero
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    const std::ptrdiff_t lumaBytes = static_cast<std::ptrdiff_t>(v.input.stride) * v.input.height;
    // A bottom-up picture has its top row last in memory, so reading starts there and steps back.
    // For 640x480 RGB24 the stride is 1920 and the first row read is at 921600 - 1920 = 919680.
    if (v.input.bottomUp) {
        planes[0] = src + lumaBytes - v.input.stride;
        strides[0] = -v.input.stride;
    } else {
        planes[0] = src;
        strides[0] = v.input.stride;
    }
    // The chroma follows the luma directly. For 640x480 I420, the second plane starts at 307200
    // and the third at 384000, each with a stride of 320; NV12 has one interleaved plane with the
    // full stride.
    if (v.input.format == VideoFormat::I420) {
        planes[1] = src + lumaBytes;
        planes[2] = planes[1] + lumaBytes / 4;
        strides[1] = strides[2] = v.input.stride / 2;
    } else if (v.input.format == VideoFormat::NV12) {
        planes[1] = src + lumaBytes;
        strides[1] = v.input.stride;
    }
    // The encoder may still hold a reference to the previous picture's buffer. This gives the
    // frame a new one in that case; without it, drawing would change a picture already handed
    // over.
    if (av_frame_make_writable(v.frame.get()) < 0) return E_OUTOFMEMORY;
    // The encoder's size is even, so an input with an odd width or height is always scaled.
    const bool sameSize = v.input.width == v.encoder->width && v.input.height == v.encoder->height;
    if (sameSize && (v.input.format == VideoFormat::YUY2 || v.input.format == VideoFormat::UYVY)) {
        // The cameras' packed 4:2:2 at the profile's size: libyuv's row
        // kernels are several times faster than a general conversion.
        auto convert = v.input.format == VideoFormat::YUY2 ? libyuv::YUY2ToI420 : libyuv::UYVYToI420;
        convert(planes[0], strides[0], v.frame->data[0], v.frame->linesize[0], v.frame->data[1], v.frame->linesize[1],
                v.frame->data[2], v.frame->linesize[2], v.input.width, v.input.height);
    } else {
        sws_scale(v.scaler.get(), planes, strides, 0, v.input.height, v.frame->data, v.frame->linesize);
    }
    // Milliseconds, as ASF counts; two frames within one are kept apart.
    const int64_t pts = std::max(av_rescale_q(start, kStreamTime, kMilliseconds), v.lastPts + 1);
    // Starts of 333333 and 334000 both round to 33 ms; the second frame is dated 34, as times must
    // keep rising.
    v.lastPts = pts;
    v.frame->pts = pts;
    if (avcodec_send_frame(v.encoder.get(), v.frame.get()) < 0) return E_FAIL;
    return DrainLocked(v, false);
}

HRESULT AsfWriter::EncodeAudioLocked(IMediaSample* sample) {
    StreamCoder& a = *audio_;
    AVCodecContext* c = a.encoder.get();
    BYTE* src = nullptr;
    if (FAILED(sample->GetPointer(&src)) || !src) return E_POINTER;
    // Read from the coder, never from the pin: the filter lock is not taken
    // under the mux lock.
    const int inChannels = a.inputChannels;
    // Two bytes per sample and channel; an incomplete sample at the end is left out, so 4410 bytes
    // of stereo make 1102 samples.
    const int inSamples = sample->GetActualDataLength() / (2 * inChannels);
    if (inSamples <= 0) return S_OK;
    // Only the first sample's time is used: 5000000 at 44100 Hz gives 22050. After that, time
    // advances by the samples encoded, so the sound runs on without gaps. A missing or negative
    // time counts as 0.
    if (a.nextPts < 0) {
        REFERENCE_TIME start = 0, stop = 0;
        if (FAILED(sample->GetTime(&start, &stop)) || start < 0) start = 0;
        a.nextPts = av_rescale_q(start, kStreamTime, c->time_base);
    }
    // Resample into the FIFO, then encode every whole frame it holds.
    const int room = swr_get_out_samples(a.resampler.get(), inSamples);
    if (room > 0 && av_audio_fifo_realloc(a.fifo, av_audio_fifo_size(a.fifo) + room) < 0) return E_OUTOFMEMORY;
    // The FIFO's planes are written through a frame of the encoder's layout.
    if (av_frame_make_writable(a.frame.get()) < 0) return E_OUTOFMEMORY;
    const uint8_t* in[1] = {src};
    int consumed = 0;
    while (consumed < inSamples || consumed == 0) {
        // The input goes in slices of at most one frame, as the frame's buffer takes the output.
        // With a frame of 2048, 5000 samples go in as 2048, 2048 and 904.
        const int chunk = std::min(inSamples - consumed, c->frame_size);
        const uint8_t* at[1] = {in[0] + static_cast<std::ptrdiff_t>(consumed) * 2 * inChannels};
        const int got = swr_convert(a.resampler.get(), a.frame->data, c->frame_size, at, chunk);
        if (got < 0) return E_FAIL;
        if (got > 0 && av_audio_fifo_write(a.fifo, reinterpret_cast<void**>(a.frame->data), got) < got)
            return E_OUTOFMEMORY;
        consumed += chunk;
        if (chunk == 0) break;
    }
    // Frames are sent whole and the rest waits: 5000 samples in the FIFO make two frames of 2048
    // and leave 904 for the next call, or for FinishLocked.
    while (av_audio_fifo_size(a.fifo) >= c->frame_size) {
        // Needed again for each frame, because the encoder may still refer to the one sent in the
        // last round.
        if (av_frame_make_writable(a.frame.get()) < 0) return E_OUTOFMEMORY;
        av_audio_fifo_read(a.fifo, reinterpret_cast<void**>(a.frame->data), c->frame_size);
        a.frame->nb_samples = c->frame_size;
        // The encoder dates its packets its delay earlier than their frames:
        // the frames are dated that much later, so that the sound starts at
        // its own time, not before the run's zero.
        a.frame->pts = a.nextPts + c->initial_padding;
        a.nextPts += c->frame_size;
        if (avcodec_send_frame(c, a.frame.get()) < 0) return E_FAIL;
        if (HRESULT hr = DrainLocked(a, false); FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT AsfWriter::Receive(AsfInputPin& pin, IMediaSample* sample) {
    // Anything but S_OK ends here, S_FALSE included, so a sample the base class turns away never
    // reaches the encoder. The check is made before the mux lock is taken.
    if (HRESULT hr = pin.CheckReceive(sample); hr != S_OK) return hr;
    std::lock_guard lock(muxMutex_);
    if (!context_) return S_FALSE;
    std::optional<StreamCoder>& coder = pin.IsVideo() ? video_ : audio_;
    if (!coder || coder->ended) return S_FALSE;
    HRESULT hr = pin.IsVideo() ? EncodeVideoLocked(sample) : EncodeAudioLocked(sample);
    if (FAILED(hr)) {
        // Tells the graph that the run has failed; the return code reaches only the upstream
        // filter.
        NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    return S_OK;
}

HRESULT AsfWriter::EndOfStream(AsfInputPin& pin) {
    if (HRESULT hr = pin.CheckEndOfStream(); FAILED(hr)) return hr;
    std::lock_guard lock(muxMutex_);
    std::optional<StreamCoder>& coder = pin.IsVideo() ? video_ : audio_;
    // A repeated end of stream, or one outside a run, is accepted and changes nothing.
    if (!context_ || !coder || coder->ended) return S_OK;
    coder->ended = true;
    // A stream that is not part of the run counts as ended, so a run with sound alone finishes at
    // the end of the sound. Finishing here clears context_, so a later Stop does not write a
    // second trailer.
    if ((!video_ || video_->ended) && (!audio_ || audio_->ended)) FinishLocked(true);
    return S_OK;
}

// Completes the output and frees the run. Errors on the way are not reported, and the remaining
// steps are still carried out, so as much as possible is kept.
void AsfWriter::FinishLocked(bool complete) {
    if (!context_) return;
    if (headerWritten_) {
        if (audio_ && audio_->fifo) {
            // The last samples, padded with silence to a whole frame.
            const int left = av_audio_fifo_size(audio_->fifo);
            AVCodecContext* c = audio_->encoder.get();
            if (left > 0 && av_frame_make_writable(audio_->frame.get()) >= 0) {
                // Silence fills the whole frame first and the samples then overwrite its start;
                // the other order would erase them. With 904 samples left in a frame of 2048, 1144
                // stay silent.
                av_samples_set_silence(audio_->frame->data, 0, c->frame_size, c->ch_layout.nb_channels, c->sample_fmt);
                av_audio_fifo_read(audio_->fifo, reinterpret_cast<void**>(audio_->frame->data), left);
                audio_->frame->pts = audio_->nextPts + c->initial_padding;
                audio_->nextPts += c->frame_size;
                if (avcodec_send_frame(c, audio_->frame.get()) >= 0) DrainLocked(*audio_, false);
            }
        }
        for (StreamCoder* coder : {video_ ? &*video_ : nullptr, audio_ ? &*audio_ : nullptr})
            if (coder) DrainLocked(*coder, true);
        // Writes the packets the muxer still holds. The encoders must be drained by now, since
        // nothing can be added after the trailer.
        av_write_trailer(context_);
        avio_flush(context_->pb);
        // Comes after the flush, which may still send data units, and before FreeLocked, which
        // empties the list.
        for (const auto& sink : streaming_) sink->OnEndWriting();
    }
    FreeLocked();
    // Sent only after the file is closed, so whoever waits for the event can open the finished
    // file.
    if (complete) NotifyEvent(EC_COMPLETE, S_OK, 0);
}

// Drops the run without completing it: no trailer is written. It can be called at any stage of
// opening, and again when nothing is left.
void AsfWriter::FreeLocked() {
    if (context_) {
        if (context_->pb) {
            // FFmpeg does not free the buffer with the I/O context, nor the I/O context with the
            // format context. The pointer is read from the context because the library may have
            // replaced the buffer it was given.
            av_freep(&context_->pb->buffer);
            avio_context_free(&context_->pb);
        }
        avformat_free_context(context_);
        context_ = nullptr;
    }
    headerWritten_ = false;
    for (auto* coder : {&video_, &audio_}) {
        if (*coder && (*coder)->fifo) av_audio_fifo_free((*coder)->fifo);
        coder->reset();
    }
    file_.Close();
    streaming_.clear();
}

}  // namespace

// The static local makes the registration run once, even when several threads call this; later
// calls do nothing.
void RegisterAsfWriter() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = CLSID_WMAsfWriter;
        entry.factory = ComClassFactory<AsfWriter>();
        entry.friendlyName = u"WM ASF Writer";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        // Keeps automatic graph building from choosing the writer; it has to be added by its class
        // id.
        entry.merit = MERIT_DO_NOT_USE;
        // The null subtype stands for any video subtype. These entries only describe the filter:
        // the real pins appear once a profile is configured.
        RegFilterPin video{PINDIR_INPUT, {{MEDIATYPE_Video, GUID_NULL}}};
        RegFilterPin audio{PINDIR_INPUT, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}};
        entry.pins = {std::move(audio), std::move(video)};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace win
