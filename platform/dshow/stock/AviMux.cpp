/*
 * Interleaves the samples of several video, audio and DV inputs into one AVI file. Each input pin
 * hands its samples to AviMux::Receive, which writes them at once through the AviWriter or copies
 * them into the stream's store, from where PumpLocked writes them when their turn comes.
 * StartFileLocked builds one MuxStream per connected input and copies the settings for the run;
 * FinishLocked drains the stores, settles the header rates and closes the file. Settings belong to
 * the filter lock and run state to the run lock, which the methods ending in Locked expect to be
 * held.
 */
#include "platform/dshow/stock/AviMux.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/com/Storage.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Interfaces_Mux.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/stock/AviWriter.h"
#include "platform/dshow/stock/PcmTimeline.h"
#include "platform/dshow/stock/StreamWriterFilter.h"
#include "platform/win32/WinRecords.h"

namespace win {

namespace {

// One second in 100 ns units. In a run this is how much time the held chunks may span before
// HeldTooLongLocked releases them; a setting below kMinStartHold is raised to that.
constexpr REFERENCE_TIME kDefaultInterleave = UNITS;
// A stream that has sent nothing yet holds the others at most this long
// before the common zero is taken from what came.
constexpr REFERENCE_TIME kMinStartHold = UNITS / 2;
// Held bytes past this are written whatever the times say.
constexpr std::size_t kMaxHeldBytes = std::size_t{256} << 20;
// Without AvgTimePerFrame and without a second frame to measure.
constexpr REFERENCE_TIME kFallbackFrameTime = UNITS / 25;
// In bytes. MeasureFrameTimeLocked takes a DV frame of exactly this size as 576 lines at 25 frames
// a second, and one of another size as 480 lines at 29.97.
constexpr uint32_t kDvPalFrameSize = 144000;

// Picture formats whose every frame stands alone.
bool IsIntraOnly(DWORD compression) {
    // Frames with these codes are marked as key frames even when the sample carries no sync point
    // flag; for other codes the flag decides. The comparison is exact, so letter case matters.
    static constexpr DWORD kCodes[] = {
        BI_RGB,
        BI_BITFIELDS,
        MAKEFOURCC('Y', 'U', 'Y', '2'),
        MAKEFOURCC('U', 'Y', 'V', 'Y'),
        MAKEFOURCC('Y', 'V', 'Y', 'U'),
        MAKEFOURCC('Y', 'V', '1', '2'),
        MAKEFOURCC('I', '4', '2', '0'),
        MAKEFOURCC('I', 'Y', 'U', 'V'),
        MAKEFOURCC('N', 'V', '1', '2'),
        MAKEFOURCC('Y', '4', '1', 'P'),
        MAKEFOURCC('Y', '2', '1', '1'),
        MAKEFOURCC('Y', 'V', 'U', '9'),
        MAKEFOURCC('Y', '8', '0', '0'),
        MAKEFOURCC('A', 'Y', 'U', 'V'),
        MAKEFOURCC('d', 'v', 's', 'd'),
        MAKEFOURCC('d', 'v', 'h', 'd'),
        MAKEFOURCC('d', 'v', 's', 'l'),
    };
    return std::find(std::begin(kCodes), std::end(kCodes), compression) != std::end(kCodes);
}

// Returns a pointer into the type's own format block, valid no longer than that block, or null
// when the block is missing, too short or of another kind. The offset is set only on success.
const BITMAPINFOHEADER* PictureHeader(const AM_MEDIA_TYPE& mt, ULONG* offset) {
    if (mt.pbFormat == nullptr) return nullptr;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        *offset = offsetof(VIDEOINFOHEADER, bmiHeader);
    } else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        *offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
    } else {
        return nullptr;
    }
    return reinterpret_cast<const BITMAPINFOHEADER*>(mt.pbFormat + *offset);
}

// Call it only for a type that PictureHeader accepts: the format pointer is not checked, and
// whatever is not FORMAT_VideoInfo is read as VIDEOINFOHEADER2.
REFERENCE_TIME AvgTimePerFrameOf(const AM_MEDIA_TYPE& mt) {
    if (mt.formattype == FORMAT_VideoInfo) return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
    return reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->AvgTimePerFrame;
}

// The gate for all that Describe and WriteSampleLocked later take for granted: they read the
// format block without checking it again, so a condition loosened here must be handled there.
HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype == MEDIATYPE_Video) {
        ULONG offset = 0;
        const BITMAPINFOHEADER* bih = PictureHeader(mt, &offset);
        // A negative height is accepted, since it marks a top-down picture; only zero is refused.
        if (bih == nullptr || bih->biWidth <= 0 || bih->biHeight == 0) return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    if (mt.majortype == MEDIATYPE_Audio) {
        if (mt.formattype != FORMAT_WaveFormatEx || mt.pbFormat == nullptr || mt.cbFormat < sizeof(WAVEFORMATEX))
            return VFW_E_TYPE_NOT_ACCEPTED;
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
        // The byte rate and the block size are divisors in WriteSampleLocked and
        // FollowMasterLocked, so a zero must be stopped here.
        if (wfx->nChannels == 0 || wfx->nSamplesPerSec == 0 || wfx->nAvgBytesPerSec == 0 || wfx->nBlockAlign == 0)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    if (mt.majortype == MEDIATYPE_Interleaved && mt.subtype == MEDIASUBTYPE_dvsd && mt.formattype == FORMAT_DvInfo &&
        mt.pbFormat != nullptr && mt.cbFormat >= sizeof(DVINFO))
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

class AviMux;

// Thread contract: as BaseInputPin; everything goes to the filter.
class AviMuxInputPin final : public BaseInputPin {
public:
    AviMuxInputPin(AviMux& mux, std::u16string name);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override { return CheckInputType(mt); }
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;

    // These two let the mux run the base class's checks. Calling the overrides instead would lead
    // straight back into AviMux and recurse.
    HRESULT CheckReceive(IMediaSample* pSample) { return BaseInputPin::Receive(pSample); }
    HRESULT CheckEndOfStream() { return BaseInputPin::EndOfStream(); }

protected:
    HRESULT CompleteConnect(IPin* receivePin) override;

private:
    AviMux& mux_;
};

// A sample the mux holds (its bytes are in the stream's `held` store).
struct HeldChunk {
    // Counted from the start of `held`. HoldLocked lowers it when it drops written bytes from the
    // front, so it is good only together with the current store.
    std::size_t offset;
    uint32_t size;
    REFERENCE_TIME start;
    bool hasTime;
    bool key;
    uint64_t sequence;  // arrival order over all streams
};

// What the mux knows of one stream during a run.
struct MuxStream {
    AviMuxInputPin* pin = nullptr;
    AviStreamInfo::Kind kind = AviStreamInfo::Kind::Video;
    // Set for audio, DV and intra-only video: each sample then counts as a key frame, whatever its
    // sync point flag says.
    bool everyKey = false;
    bool pcm = false;
    WAVEFORMATEX wave;  // audio's
    REFERENCE_TIME frameTime = 0;  // 0 until known

    std::optional<REFERENCE_TIME> firstTime;  // of the first sample received
    REFERENCE_TIME lastTime = 0;              // of the newest sample received
    bool received = false;
    bool ended = false;
    bool wroteAny = false;
    uint64_t units = 0;         // frames written (empty ones too), or bytes of audio
    REFERENCE_TIME origin = 0;  // zero of this stream's timeline

    std::vector<BYTE> held;           // bytes of the held chunks (capacity kept)
    std::size_t heldHead = 0;         // bytes before this are written
    std::vector<HeldChunk> chunks;    // held, oldest first (capacity kept)
    std::size_t chunkHead = 0;

    bool HasHeld() const { return chunkHead < chunks.size(); }
    const HeldChunk& Front() const { return chunks[chunkHead]; }
    // A chunk without a time is ordered by the newest time its stream has received, so it still
    // has a place among the other streams.
    REFERENCE_TIME FrontTime() const { return Front().hasTime ? Front().start : lastTime; }
};

// The AVI Mux.
// Thread contract: as StreamWriterFilter; the IConfigAviMux and
// IConfigInterleaving methods from the graph's thread (filter lock). Each
// input's Receive and EndOfStream come on its own upstream streaming
// thread; everything a run writes (the streams' state, the held chunks, the
// AVI writer) is guarded by the run lock.
class AviMux final : public StreamWriterFilter, public IConfigAviMux, public IConfigInterleaving {
public:
    WIN_FORWARD_IUNKNOWN(StreamWriterFilter)

    AviMux() : StreamWriterFilter(CLSID_AviDest), writer_(Output()) {
        AddOutputPin(u"AVI Out", MEDIASUBTYPE_Avi);
        AddInput();
    }

    // ---- IConfigAviMux ----------------------------------------------------
    HRESULT SetMasterStream(LONG iStream) override {
        // -1 means no master. There is no upper check, because the streams are known only when a
        // run starts; FollowMasterLocked ignores an index past the end. The index counts connected
        // inputs, not pins.
        if (iStream < -1) return E_INVALIDARG;
        std::lock_guard lock(FilterLock());
        master_ = iStream;
        return S_OK;
    }
    HRESULT GetMasterStream(LONG* pStream) override {
        if (pStream == nullptr) return E_POINTER;
        std::lock_guard lock(FilterLock());
        *pStream = master_;
        return S_OK;
    }
    HRESULT SetOutputCompatibilityIndex(BOOL fOldIndex) override {
        std::lock_guard lock(FilterLock());
        compatibilityIndex_ = fOldIndex != FALSE;
        return S_OK;
    }
    HRESULT GetOutputCompatibilityIndex(BOOL* pfOldIndex) override {
        if (pfOldIndex == nullptr) return E_POINTER;
        std::lock_guard lock(FilterLock());
        *pfOldIndex = compatibilityIndex_ ? TRUE : FALSE;
        return S_OK;
    }

    // ---- IConfigInterleaving ----------------------------------------------
    HRESULT put_Mode(InterleavingMode mode) override {
        if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED) return E_INVALIDARG;
        std::lock_guard lock(FilterLock());
        // Takes effect with the next file, as StartFileLocked copies it. Only INTERLEAVE_FULL
        // changes the order of writing, to sample times; the other modes share one path, by
        // arrival.
        mode_ = mode;
        return S_OK;
    }
    HRESULT get_Mode(InterleavingMode* pMode) override {
        if (pMode == nullptr) return E_POINTER;
        std::lock_guard lock(FilterLock());
        *pMode = mode_;
        return S_OK;
    }
    HRESULT put_Interleaving(const REFERENCE_TIME* prtInterleave, const REFERENCE_TIME* prtPreroll) override {
        // Both values are checked before either is stored, so a refused call changes nothing. A
        // null pointer leaves its value as it was.
        if ((prtInterleave != nullptr && *prtInterleave <= 0) || (prtPreroll != nullptr && *prtPreroll < 0))
            return E_INVALIDARG;
        std::lock_guard lock(FilterLock());
        if (prtInterleave != nullptr) interleave_ = *prtInterleave;
        if (prtPreroll != nullptr) preroll_ = *prtPreroll;
        return S_OK;
    }
    HRESULT get_Interleaving(REFERENCE_TIME* prtInterleave, REFERENCE_TIME* prtPreroll) override {
        if (prtInterleave == nullptr && prtPreroll == nullptr) return E_POINTER;
        std::lock_guard lock(FilterLock());
        if (prtInterleave != nullptr) *prtInterleave = interleave_;
        if (prtPreroll != nullptr) *prtPreroll = preroll_;
        return S_OK;
    }

    // ---- What the pins ask ------------------------------------------------
    void InputConnected() {
        std::lock_guard lock(FilterLock());
        // Keeps a free input on offer: the pin list grows only when the last unconnected one has
        // been taken.
        if (std::none_of(inputs_.begin(), inputs_.end(), [](AviMuxInputPin* in) { return !in->IsConnected(); }))
            AddInput();
    }

    // The base checks come first, and any result but S_OK, S_FALSE included, goes back to the
    // caller with nothing written. The thread that brings a sample may also write held chunks of
    // other streams, which is why all that follows runs under the run lock.
    HRESULT Receive(AviMuxInputPin& pin, IMediaSample* sample) {
        HRESULT hr = pin.CheckReceive(sample);
        if (hr != S_OK) return hr;
        SampleView v;
        if (HRESULT viewed = ViewSample(sample, v); FAILED(viewed)) return viewed;

        std::lock_guard lock(RunMutex());
        if (!running_) return VFW_E_WRONG_STATE;
        MuxStream* s = StreamOf(pin);
        if (s == nullptr) return VFW_E_WRONG_STATE;
        const bool key = s->everyKey || v.syncPoint;
        if (v.hasTime) s->lastTime = v.start;
        // A first sample without a time leaves this empty for a later one to fill. PumpLocked
        // takes the smallest of these values as the common zero.
        if (!s->firstTime && v.hasTime) s->firstTime = v.start;
        s->received = true;
        if (!MustHoldLocked(*s)) {
            WriteSampleLocked(*s, v.data, v.size, v.start, v.hasTime, key);
        } else {
            // Holding copies the bytes, as the sample's buffer is upstream's again after the
            // return. The pump then runs at once, since this sample may be what another stream was
            // waiting for.
            if (!HoldLocked(*s, v.data, v.size, v.start, v.hasTime, key)) return E_OUTOFMEMORY;
            PumpLocked(false);
        }
        // The write calls above are not checked one by one; a failure in any of them is picked up
        // here from the writer.
        hr = writer_.Status();
        if (FAILED(hr)) ReportFailureLocked(hr);
        return hr;
    }

    HRESULT EndOfStream(AviMuxInputPin& pin) {
        HRESULT hr = pin.CheckEndOfStream();
        if (hr != S_OK) return hr;
        // Carried out of the block below so that the end of stream goes downstream after the file
        // is finished and with the run lock released.
        bool allEnded = false;
        {
            std::lock_guard lock(RunMutex());
            if (!running_) return S_OK;
            MuxStream* s = StreamOf(pin);
            if (s != nullptr) s->ended = true;
            allEnded = std::all_of(streams_.begin(), streams_.end(), [](const MuxStream& m) { return m.ended; });
            if (allEnded) {
                hr = FinishLocked();
                if (FAILED(hr)) ReportFailureLocked(hr);
            } else {
                // An ended stream no longer holds the others back, so chunks that waited for it
                // may be free to go now.
                PumpLocked(false);
            }
        }
        // The File writer closes its file and reports the end, as a renderer.
        if (allEnded) OutputPin().DeliverEndOfStream();
        return S_OK;
    }

    void SetRiffLimit(uint64_t limit) {
        std::lock_guard lock(FilterLock());
        riffLimit_ = limit;
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IConfigAviMux) return static_cast<IConfigAviMux*>(this);
        if (riid == IID_IConfigInterleaving) return static_cast<IConfigInterleaving*>(this);
        return BaseFilter::FindInterface(riid);
    }

private:
    void AddInput() {
        const std::u16string name = NumberedInputName(static_cast<int>(inputs_.size()) + 1);
        // Room is made before the pin is: push_back then cannot throw after AddPin, which would
        // leave the filter with a pin that inputs_ does not list.
        inputs_.reserve(inputs_.size() + 1);
        inputs_.push_back(AddPin<AviMuxInputPin>(*this, name));
    }

    // The pointer leads into streams_ and is good only while the run lock is held. Null means the
    // pin has no stream in this run, for instance because it was not connected at the start.
    MuxStream* StreamOf(const AviMuxInputPin& pin) {
        for (MuxStream& s : streams_)
            if (s.pin == &pin) return &s;
        return nullptr;
    }

    // A new file: the connected inputs' streams and the header.
    HRESULT StartFileLocked() override {
        try {
            streams_.clear();
            // Filled in step with streams_, so a stream's position there is also its number in the
            // writer. WriteSampleLocked relies on this.
            std::vector<AviStreamInfo> infos;
            for (AviMuxInputPin* in : inputs_) {
                if (!in->IsConnected()) continue;
                MuxStream s;
                s.pin = in;
                infos.push_back(Describe(in->CurrentMediaType(), s));
                // Both stores get room up front (1 MiB and 256 chunks), so that ordinary holding
                // does not reallocate in the middle of a run.
                s.held.reserve(std::size_t{1} << 20);
                s.chunks.reserve(256);
                streams_.push_back(std::move(s));
            }
            // Without a stream there is no file to write: the graph still
            // runs (its other branches, the preview), and nothing is written.
            if (streams_.empty()) return S_OK;
            writer_.SetRiffLimit(riffLimit_);
            writer_.SetCompatibilityIndex(compatibilityIndex_);
            if (HRESULT hr = writer_.Begin(std::move(infos)); FAILED(hr)) return hr;
            // The run works on copies, so a setting changed while it lasts waits for the next
            // file.
            runMode_ = mode_;
            runInterleave_ = interleave_;
            runMaster_ = master_;
            zero_.reset();
            sequence_ = 0;
            heldBytes_ = 0;
            // Set last, once the writer has begun: Receive takes this flag as proof that streams_
            // and the writer match.
            running_ = true;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    static AviStreamInfo Describe(const AmMediaType& mt, MuxStream& s) {
        AviStreamInfo info;
        if (mt.majortype == MEDIATYPE_Video) {
            ULONG offset = 0;
            // Not checked for null, because CheckInputType has accepted only types for which
            // PictureHeader succeeds.
            const BITMAPINFOHEADER* bih = PictureHeader(mt, &offset);
            info.kind = AviStreamInfo::Kind::Video;
            info.handler = bih->biCompression;
            // Runs to the end of the block rather than the header's size, so a colour table or
            // codec data behind the header reaches the file too.
            info.format.assign(mt.pbFormat + offset, mt.pbFormat + mt.cbFormat);
            info.width = bih->biWidth;
            info.height = bih->biHeight;
            // A negative value becomes 0, which stands for unknown and makes
            // MeasureFrameTimeLocked find the frame time.
            s.frameTime = std::max<REFERENCE_TIME>(AvgTimePerFrameOf(mt), 0);
            s.everyKey = IsIntraOnly(bih->biCompression);
        } else if (mt.majortype == MEDIATYPE_Audio) {
            const auto* wfx = mt.FormatAs<WAVEFORMATEX>();
            info.kind = AviStreamInfo::Kind::Audio;
            // cbSize may claim more than the block holds, so the smaller size wins: with cbSize 32
            // in a block of 40 bytes, 18 + 32 = 50 is cut to 40.
            const std::size_t size = std::min<std::size_t>(sizeof(WAVEFORMATEX) + wfx->cbSize, mt.cbFormat);
            info.format.assign(mt.pbFormat, mt.pbFormat + size);
            // Rate over scale gives blocks a second: 176400 / 4 = 44100 for 16-bit stereo at 44.1
            // kHz.
            info.rate = wfx->nAvgBytesPerSec;
            info.scale = wfx->nBlockAlign;
            info.sampleSize = wfx->nBlockAlign;
            s.wave = *wfx;
            s.pcm = wfx->wFormatTag == WAVE_FORMAT_PCM;
            s.everyKey = true;
        } else {
            info.kind = AviStreamInfo::Kind::Interleaved;
            info.handler = MAKEFOURCC('d', 'v', 's', 'd');
            info.format.assign(mt.pbFormat, mt.pbFormat + sizeof(DVINFO));
            s.everyKey = true;
        }
        s.kind = info.kind;
        return info;
    }

    // Whether a sample of `s` must wait: while the common zero is unknown,
    // behind held samples of its own stream, and in full interleaving.
    bool MustHoldLocked(const MuxStream& s) const {
        // A lone stream has nothing to be interleaved with. Only the first frame of a video
        // without a frame rate waits, until a second one shows the distance.
        if (streams_.size() == 1) return s.kind == AviStreamInfo::Kind::Video && s.frameTime == 0 && !s.wroteAny;
        // A stream that already has held samples must go on holding, or the new one would overtake
        // them in the file.
        return !zero_ || s.HasHeld() || runMode_ == INTERLEAVE_FULL || (s.frameTime == 0 && !s.wroteAny &&
                                                                        s.kind == AviStreamInfo::Kind::Video);
    }

    bool HoldLocked(MuxStream& s, const BYTE* data, uint32_t size, REFERENCE_TIME start, bool hasTime, bool key) {
        try {
            // Written bytes go once they are half the store, so that it
            // does not grow with the run.
            if (s.heldHead > 0 && s.heldHead * 2 >= s.held.size()) {
                // Waiting until half the store is written keeps this cheap, as no more bytes are
                // moved than dropped. With 600 of 1000 bytes written, 400 move to the front and a
                // chunk at offset 600 goes to 0, which is why the offsets are corrected next.
                s.held.erase(s.held.begin(), s.held.begin() + static_cast<std::ptrdiff_t>(s.heldHead));
                for (std::size_t i = s.chunkHead; i < s.chunks.size(); ++i)
                    s.chunks[i].offset -= s.heldHead;
                s.heldHead = 0;
            }
            if (s.chunkHead > 0 && s.chunkHead * 2 >= s.chunks.size()) {
                s.chunks.erase(s.chunks.begin(), s.chunks.begin() + static_cast<std::ptrdiff_t>(s.chunkHead));
                s.chunkHead = 0;
            }
            // Taken after the clean-up above, which changes the size. Should push_back throw
            // below, the copied bytes stay without a chunk, and later chunks still get correct
            // offsets.
            const std::size_t offset = s.held.size();
            s.held.insert(s.held.end(), data, data + size);
            s.chunks.push_back(HeldChunk{offset, size, start, hasTime, key, sequence_++});
            heldBytes_ += size;
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    void WriteFrontLocked(MuxStream& s) {
        const HeldChunk c = s.Front();
        // Must come before the write: MeasureFrameTimeLocked, reached from there, looks at Front()
        // and expects the second frame, not this one.
        ++s.chunkHead;
        heldBytes_ -= c.size;
        WriteSampleLocked(s, s.held.data() + c.offset, c.size, c.start, c.hasTime, c.key);
        // Moved only after the write, which reads straight from the store.
        s.heldHead = c.offset + c.size;
        if (!s.HasHeld()) {
            s.held.clear();
            s.chunks.clear();
            s.heldHead = 0;
            s.chunkHead = 0;
        }
    }

    // Writes what may be written of the held chunks; `all` at the end of
    // the run writes everything.
    void PumpLocked(bool all) {
        if (!zero_) {
            if (!all && !StartDecidedLocked()) return;
            // The earliest first time becomes zero for all streams; with video starting at 5000000
            // and audio at 1000000 it is 1000000. Streams without a time are left out, and if none
            // has one, zero is 0.
            REFERENCE_TIME zero = std::numeric_limits<REFERENCE_TIME>::max();
            for (const MuxStream& s : streams_)
                if (s.firstTime) zero = std::min(zero, *s.firstTime);
            zero_ = zero == std::numeric_limits<REFERENCE_TIME>::max() ? 0 : zero;
        }
        // Each round picks one chunk over all streams, the earliest by time in full interleaving
        // and by arrival otherwise; on equal times the stream listed first wins. If the chosen
        // chunk may not go yet, the pump stops instead of trying another, which would break that
        // order.
        for (;;) {
            MuxStream* next = nullptr;
            for (MuxStream& s : streams_) {
                if (!s.HasHeld()) continue;
                if (next == nullptr) {
                    next = &s;
                } else if (runMode_ == INTERLEAVE_FULL ? s.FrontTime() < next->FrontTime()
                                                       : s.Front().sequence < next->Front().sequence) {
                    next = &s;
                }
            }
            if (next == nullptr) return;
            if (!all && !MayWriteLocked(*next)) return;
            WriteFrontLocked(*next);
        }
    }

    // The common zero can be taken once every stream has sent a sample or
    // ended, or one waited too long.
    bool StartDecidedLocked() const {
        if (std::all_of(streams_.begin(), streams_.end(), [](const MuxStream& s) { return s.received || s.ended; }))
            return true;
        return HeldTooLongLocked();
    }

    bool HeldTooLongLocked() const {
        // Guards memory when times are missing or stand still and the span below would not grow.
        if (heldBytes_ > kMaxHeldBytes) return true;
        std::optional<REFERENCE_TIME> oldest;
        REFERENCE_TIME newest = std::numeric_limits<REFERENCE_TIME>::min();
        for (const MuxStream& s : streams_) {
            if (!s.HasHeld()) continue;
            oldest = std::min(oldest.value_or(s.FrontTime()), s.FrontTime());
            newest = std::max(newest, s.lastTime);
        }
        // Compares the oldest held chunk with the newest time received, over streams that hold
        // something. At the default of one second, a span of 10000000 still waits and 10000001
        // does not. With nothing held the answer is no.
        return oldest && newest - *oldest > std::max(runInterleave_, kMinStartHold);
    }

    // Whether the oldest held chunk of `s` may go now.
    bool MayWriteLocked(const MuxStream& s) const {
        // A video stream without a frame rate measures it on its second frame.
        if (s.kind == AviStreamInfo::Kind::Video && s.frameTime == 0 && !s.wroteAny &&
            s.chunks.size() - s.chunkHead < 2 && !s.ended)
            return HeldTooLongLocked();
        if (runMode_ != INTERLEAVE_FULL) return true;
        const REFERENCE_TIME t = s.FrontTime();
        // Streams with held chunks need no check, because PumpLocked has already found this chunk
        // to be the earliest of the fronts. With t at 400000, an empty stream last seen at 300000
        // blocks the write; once it reaches 400000 the chunk goes.
        for (const MuxStream& other : streams_) {
            if (&other == &s || other.ended || other.HasHeld()) continue;
            // Nothing of `other` is held: it may still send something older.
            if (!other.received || other.lastTime < t) return HeldTooLongLocked();
        }
        return true;
    }

    // One sample into the file, after the empty chunks or the silence that
    // keep its stream on the common timeline.
    void WriteSampleLocked(MuxStream& s, const BYTE* data, uint32_t size, REFERENCE_TIME start, bool hasTime,
                           bool key) {
        // Worked out from the address, so `s` must be the element of streams_ itself and not a
        // copy.
        const int index = static_cast<int>(&s - streams_.data());
        const REFERENCE_TIME zero = zero_.value_or(start);
        if (s.kind == AviStreamInfo::Kind::Audio) {
            if (!s.wroteAny && hasTime && !s.pcm && start > zero) {
                // Compressed audio cannot be filled: its header says where it starts.
                const double units = static_cast<double>(start - zero) * s.wave.nAvgBytesPerSec / s.wave.nBlockAlign / UNITS;
                // The start is given in blocks: half a second late at 16000 bytes a second and 400
                // bytes a block makes 5000000 * 16000 / 400 / 10000000 = 20.
                writer_.SetStartUnits(index, static_cast<DWORD>(std::llround(units)));
            }
            if (s.pcm && hasTime) {
                uint64_t missing = PcmSilenceBefore(start - zero, s.wave, s.units, size);
                // A whole number of blocks, so no chunk splits a sample frame. The minimum of 1
                // matters when the byte rate is below the block size: a piece of 0 would keep the
                // loop below from ending.
                const uint64_t piece = std::max<uint64_t>(s.wave.nAvgBytesPerSec / s.wave.nBlockAlign, 1) *
                                       s.wave.nBlockAlign;  // about a second a chunk
                while (missing > 0) {
                    const auto n = static_cast<uint32_t>(std::min(missing, piece));
                    writer_.WriteFillChunk(index, PcmSilenceByte(s.wave), n);
                    s.units += n;
                    missing -= n;
                }
            }
            writer_.WriteChunk(index, data, size, true);
            s.units += size;
        } else {
            // Has to precede the division below, which needs a frame time other than 0. Once
            // found, the value stays for the run.
            if (s.frameTime == 0) s.frameTime = MeasureFrameTimeLocked(s, start, hasTime, size);
            if (hasTime && start > zero) {
                // The frame slot this sample belongs in, rounded to the nearest. With zero at
                // 1000000, start at 5000000 and frames of 400000 it is 10; if 3 frames are
                // written, 7 empty chunks go first to keep the place. A sample whose slot is
                // already passed is written without filling, and none is dropped.
                const int64_t due = std::llround(static_cast<double>(start - zero) / static_cast<double>(s.frameTime));
                if (due > 0 && static_cast<uint64_t>(due) > s.units) {
                    for (uint64_t n = static_cast<uint64_t>(due) - s.units; n > 0; --n)
                        writer_.WriteChunk(index, nullptr, 0, false);
                    s.units = static_cast<uint64_t>(due);
                }
            }
            // An empty sample has no picture to start decoding from, so it is not marked as a key
            // frame.
            writer_.WriteChunk(index, data, size, key && size > 0);
            ++s.units;
        }
        s.wroteAny = true;
    }

    // The frame time of a stream whose type gave none: DV's from its frame
    // size, others' from their first two frames.
    REFERENCE_TIME MeasureFrameTimeLocked(const MuxStream& s, REFERENCE_TIME start, bool hasTime, uint32_t size) {
        const int index = static_cast<int>(&s - streams_.data());
        if (s.kind == AviStreamInfo::Kind::Interleaved) {
            // The first frame also settles the picture size, which Describe leaves unset for DV.
            // 333667 is 1001/30000 of a second rounded to 100 ns units.
            const bool pal = size == kDvPalFrameSize;
            writer_.SetPictureSize(index, 720, pal ? 576 : 480);
            return pal ? UNITS / 25 : 333667;
        }
        // WriteFrontLocked has already stepped past the frame being written, so Front() is the one
        // after it. When that is absent, untimed or not later, the fallback applies.
        if (hasTime && s.chunks.size() - s.chunkHead >= 1) {
            const HeldChunk& second = s.Front();
            if (second.hasTime && second.start > start) return second.start - start;
        }
        return kFallbackFrameTime;
    }

    // Ends the file: what is held, the header's rates, the indexes.
    HRESULT FinishLocked() override {
        // Makes a second call harmless, for example a stop after the last end of stream has
        // already finished the file.
        if (!running_) return S_OK;
        PumpLocked(true);
        for (std::size_t i = 0; i < streams_.size(); ++i) {
            const MuxStream& s = streams_[i];
            if (s.kind == AviStreamInfo::Kind::Audio) continue;
            const REFERENCE_TIME frame = s.frameTime != 0 ? s.frameTime : kFallbackFrameTime;
            // Reduces the fraction: a frame of 400000 gives g = 400000 and so 25 over 1, while
            // 333333 shares no factor with UNITS and gives 10000000 over 333333.
            const auto g = static_cast<DWORD>(std::gcd<int64_t, int64_t>(frame, UNITS));
            // The rounded frame time would give a rate slightly off, so the exact fraction is
            // written for it.
            if (s.kind == AviStreamInfo::Kind::Interleaved && frame == 333667) {
                writer_.SetRate(static_cast<int>(i), 30000, 1001);
            } else if (frame <= std::numeric_limits<DWORD>::max()) {
                writer_.SetRate(static_cast<int>(i), static_cast<DWORD>(UNITS / g), static_cast<DWORD>(frame / g));
            }
        }
        // Comes after the loop, because it reads the rate just set for a picture master and
        // replaces the rates of the other picture streams.
        FollowMasterLocked();
        HRESULT hr = writer_.Finish();
        // Cleared even if the writer failed, so samples that still arrive are refused with
        // VFW_E_WRONG_STATE instead of reaching a finished file.
        running_ = false;
        streams_.clear();
        return hr;
    }

    // The picture streams other than the master get the header rate that
    // makes them last as long as the master.
    void FollowMasterLocked() {
        if (runMaster_ < 0 || static_cast<std::size_t>(runMaster_) >= streams_.size()) return;
        const MuxStream& master = streams_[static_cast<std::size_t>(runMaster_)];
        double seconds = 0;
        if (master.kind == AviStreamInfo::Kind::Audio) {
            // For audio, units counts bytes, filled silence included, so dividing by the byte rate
            // gives the length.
            seconds = static_cast<double>(master.units) / master.wave.nAvgBytesPerSec;
        } else {
            const AviStreamInfo& info = writer_.Info(runMaster_);
            if (info.rate != 0) seconds = static_cast<double>(master.units) * info.scale / info.rate;
        }
        if (seconds <= 0) return;
        for (std::size_t i = 0; i < streams_.size(); ++i) {
            const MuxStream& s = streams_[i];
            // Audio keeps its own rate, and a stream without frames is skipped because its count
            // is the divisor below.
            if (static_cast<LONG>(i) == runMaster_ || s.kind == AviStreamInfo::Kind::Audio || s.units == 0) continue;
            // Microseconds a frame.
            const double scale = seconds * 1e6 / static_cast<double>(s.units);
            // For a master of 10 seconds and 240 frames, scale is 41666.67, stored as 41667 over a
            // rate of 1000000, or about 24 frames a second. A value that would round to nothing or
            // not fit a DWORD leaves the rate as it was.
            if (scale >= 1 && scale < std::numeric_limits<DWORD>::max())
                writer_.SetRate(static_cast<int>(i), 1000000, static_cast<DWORD>(std::llround(scale)));
        }
    }

    std::vector<AviMuxInputPin*> inputs_;  // owned by the base filter; filter lock; only added

    // The filter lock's: the settings for the next run.
    LONG master_ = -1;
    bool compatibilityIndex_ = true;
    InterleavingMode mode_ = INTERLEAVE_CAPTURE;
    REFERENCE_TIME interleave_ = kDefaultInterleave;
    REFERENCE_TIME preroll_ = 0;
    uint64_t riffLimit_ = AviWriter::kDefaultRiffLimit;

    // The run lock's.
    AviWriter writer_;
    std::vector<MuxStream> streams_;
    bool running_ = false;
    // Empty until PumpLocked settles the common zero, then fixed for the rest of the run.
    std::optional<REFERENCE_TIME> zero_;
    uint64_t sequence_ = 0;
    // Sum over all streams of the chunks not yet written; HoldLocked adds to it and
    // WriteFrontLocked subtracts.
    std::size_t heldBytes_ = 0;
    InterleavingMode runMode_ = INTERLEAVE_CAPTURE;
    REFERENCE_TIME runInterleave_ = kDefaultInterleave;
    LONG runMaster_ = -1;
};

AviMuxInputPin::AviMuxInputPin(AviMux& mux, std::u16string name) : BaseInputPin(mux, std::move(name)), mux_(mux) {}

HRESULT AviMuxInputPin::Receive(IMediaSample* pSample) {
    return mux_.Receive(*this, pSample);
}
HRESULT AviMuxInputPin::EndOfStream() {
    return mux_.EndOfStream(*this);
}
HRESULT AviMuxInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = BaseInputPin::CompleteConnect(receivePin);
    // Only a connection that succeeded may bring a new free input; a refused one leaves the pins
    // as they are.
    if (SUCCEEDED(hr)) mux_.InputConnected();
    return hr;
}

}  // namespace

void RegisterAviMux() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = CLSID_AviDest;
        entry.factory = ComClassFactory<AviMux>();
        entry.friendlyName = u"AVI Mux";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        // With this merit automatic graph building passes the mux over, so a program has to add it
        // by itself.
        entry.merit = MERIT_DO_NOT_USE;
        entry.pins = {
            RegFilterPin{PINDIR_INPUT,
                         {RegPinMediaType{MEDIATYPE_Video, GUID_NULL}, RegPinMediaType{MEDIATYPE_Audio, GUID_NULL},
                          RegPinMediaType{MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd}},
                         false, true, false},
            RegFilterPin{PINDIR_OUTPUT, {RegPinMediaType{MEDIATYPE_Stream, MEDIASUBTYPE_Avi}}, false, false, false}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

HRESULT SetAviMuxRiffLimit(IBaseFilter* mux, uint64_t limit) {
    // The cast also yields null for a null pointer, so that too ends in E_NOINTERFACE. A new limit
    // counts from the next file on.
    auto* avi = dynamic_cast<AviMux*>(mux);
    if (avi == nullptr) return E_NOINTERFACE;
    avi->SetRiffLimit(limit);
    return S_OK;
}

}  // namespace win
