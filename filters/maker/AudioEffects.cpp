/*
 * Passes a stream of PCM or 32-bit float audio through a chain of effects inside a DirectShow
 * filter. Each received buffer is turned into interleaved floats in one work buffer, run through
 * the effects in order, and written back in the input's format to one or more output buffers.
 * StartStreaming must fix the format before the first buffer arrives, and what the effects still
 * hold is sent when the stream ends. The chain can be edited from other threads meanwhile, so it
 * has its own lock beside the streaming lock.
 */
#include "filters/maker/AudioEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "filters/maker/AudioEffects_Dsp.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/SampleCopy.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/dshow/Uuids.h"

namespace filters {

namespace {

using namespace win;
using audio_effects::Block;
using audio_effects::IAudioEffectCore;
using audio_effects::kMaxChannels;

// The sample formats the filter takes.
enum class SampleFormat : uint8_t { U8, S16, S24, S32, F32 };

// A frame is one sample for each channel, and blockAlign is its size in bytes: 16-bit stereo has 2
// * 2 = 4.
struct StreamFormat {
    SampleFormat format = SampleFormat::S16;
    int channels = 0;
    int rate = 0;
    int blockAlign = 0;
};

// Decides whether a media type is supported and extracts its numbers. When it returns false, out
// is unchanged.
bool Describe(const AM_MEDIA_TYPE& mt, StreamFormat& out) {
    if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx || mt.pbFormat == nullptr ||
        mt.cbFormat < sizeof(WAVEFORMATEX))
        return false;
    // The cast is allowed only because the format type and the minimum size of the block were
    // checked just above.
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    // The limits keep later arithmetic valid: the rate is a divisor in FrameTime, and the channel
    // count must not exceed what the effects are built for.
    if (wfx->nChannels < 1 || wfx->nChannels > kMaxChannels || wfx->nSamplesPerSec < 1000 ||
        wfx->nSamplesPerSec > 768000)
        return false;
    // Samples must be whole bytes and tightly packed: 24-bit stereo needs a block align of exactly
    // 6. Zero bits with a zero block align would pass here but fail in the choices below, so an
    // accepted blockAlign is never 0.
    const int bytes = wfx->wBitsPerSample / 8;
    if (wfx->wBitsPerSample % 8 != 0 || wfx->nBlockAlign != bytes * wfx->nChannels) return false;
    // The subtype and the format tag must agree. A header with the extensible tag is therefore
    // refused even when its subtype is PCM.
    if (mt.subtype == MEDIASUBTYPE_PCM && wfx->wFormatTag == WAVE_FORMAT_PCM) {
        switch (wfx->wBitsPerSample) {
            case 8: out.format = SampleFormat::U8; break;
            case 16: out.format = SampleFormat::S16; break;
            case 24: out.format = SampleFormat::S24; break;
            case 32: out.format = SampleFormat::S32; break;
            default: return false;
        }
    } else if (mt.subtype == MEDIASUBTYPE_IEEE_FLOAT && wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT &&
               wfx->wBitsPerSample == 32) {
        out.format = SampleFormat::F32;
    } else {
        return false;
    }
    out.channels = wfx->nChannels;
    out.rate = static_cast<int>(wfx->nSamplesPerSec);
    out.blockAlign = wfx->nBlockAlign;
    return true;
}

// Bytes to floats of full scale 1.0 and back (clipped, rounded to nearest).
void ToFloat(SampleFormat f, const BYTE* in, std::size_t n, float* out) {
    // Here and in FromFloat, n counts single samples, so callers pass frames times channels.
    switch (f) {
        case SampleFormat::U8:
            // Unsigned 8-bit audio has its silence at 128: 0 becomes -1.0, 128 becomes 0.0 and 255
            // becomes about 0.992.
            for (std::size_t i = 0; i < n; ++i) out[i] = (static_cast<float>(in[i]) - 128.0f) * (1.0f / 128);
            break;
        case SampleFormat::S16:
            for (std::size_t i = 0; i < n; ++i) {
                int16_t v;
                // Copying the bytes avoids reading an int16_t through a pointer that may not be
                // aligned for it.
                std::memcpy(&v, in + 2 * i, 2);
                out[i] = static_cast<float>(v) * (1.0f / 32768);
            }
            break;
        case SampleFormat::S24:
            for (std::size_t i = 0; i < n; ++i) {
                const BYTE* p = in + 3 * i;
                // The three bytes are placed in the top of a 32-bit word, so that the shift back
                // to the right extends the sign: FF FF FF becomes FFFFFF00 and then -1.
                const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                                       static_cast<uint32_t>(p[1]) << 16 |
                                                       static_cast<uint32_t>(p[2]) << 24) >> 8;
                out[i] = static_cast<float>(v) * (1.0f / 8388608);
            }
            break;
        case SampleFormat::S32:
            for (std::size_t i = 0; i < n; ++i) {
                int32_t v;
                std::memcpy(&v, in + 4 * i, 4);
                // A float has 24 bits of precision, so the lowest bits of large 32-bit samples are
                // rounded away, even with no effect in the chain.
                out[i] = static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
            }
            break;
        case SampleFormat::F32: std::memcpy(out, in, n * sizeof(float)); break;
    }
}

// Clamping is needed because full scale is not symmetric: 1.0 * 32768 is one more than an int16_t
// can hold and becomes 32767, while -1.0 fits exactly as -32768. It happens before the cast, since
// converting an out-of-range double to an integer is undefined.
template <class T>
T Quantise(float v, double scale, double lo, double hi) {
    return static_cast<T>(std::clamp(std::nearbyint(static_cast<double>(v) * scale), lo, hi));
}

void FromFloat(SampleFormat f, const float* in, std::size_t n, BYTE* out) {
    switch (f) {
        case SampleFormat::U8:
            // Quantised as a signed int first, then moved up by 128, so the range -128 to 127
            // lands on 0 to 255.
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<BYTE>(Quantise<int>(in[i], 128, -128, 127) + 128);
            break;
        case SampleFormat::S16:
            for (std::size_t i = 0; i < n; ++i) {
                const auto v = Quantise<int16_t>(in[i], 32768, -32768, 32767);
                std::memcpy(out + 2 * i, &v, 2);
            }
            break;
        case SampleFormat::S24:
            for (std::size_t i = 0; i < n; ++i) {
                // The unsigned copy keeps the two's complement bits, of which the low three bytes
                // are written, lowest first: -1 is stored as FF FF FF.
                const auto v = static_cast<uint32_t>(Quantise<int32_t>(in[i], 8388608, -8388608, 8388607));
                BYTE* p = out + 3 * i;
                p[0] = static_cast<BYTE>(v);
                p[1] = static_cast<BYTE>(v >> 8);
                p[2] = static_cast<BYTE>(v >> 16);
            }
            break;
        case SampleFormat::S32:
            for (std::size_t i = 0; i < n; ++i) {
                // The limits are doubles because 2147483647 has no exact float value; as a float
                // it would round up to 2147483648 and overflow the cast.
                const auto v = Quantise<int32_t>(in[i], 2147483648.0, -2147483648.0, 2147483647.0);
                std::memcpy(out + 4 * i, &v, 4);
            }
            break;
        case SampleFormat::F32: std::memcpy(out, in, n * sizeof(float)); break;
    }
}

// One place of the chain: the effect and its time window.
struct ChainEntry {
    // Holds a reference, so the effect lives at least as long as its place in the chain.
    ComPtr<IAudioEffectCore> effect;
    // Stream times in units of 100 ns. Both values at -1 mean that the effect runs all the time.
    int64_t start = -1;
    int64_t stop = -1;
};

// The audio-effects filter; see AudioEffects.h.
// Thread contract: as TransformFilter. The chain's and the time window's
// methods come from any thread while the filter streams; they and the
// streaming thread share the chain lock (taken after the streaming lock,
// before an effect's own lock). Effects' own interfaces take only the
// effect's lock.
class AudioEffectsFilter final : public TransformFilter,
                                 public pixhaul::IDCDSPFilterInterface,
                                 public pixhaul::IMWAudioEffectTime {
public:
    WIN_FORWARD_IUNKNOWN(TransformFilter)

    AudioEffectsFilter() : TransformFilter(pixhaul::CLSID_MWAudioEffects4) {}

    // ---- The transform ---------------------------------------------------------
    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        // A throwaway description: the format that counts is taken in StartStreaming, when the
        // connection is settled.
        StreamFormat f;
        return Describe(mt, f) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) override {
        // Output must be the same type as input, because Send writes with the one format_ that was
        // read from the input pin.
        return IsEqualMediaType(in, out) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, InputPin().CurrentMediaType());
    }
    // Buffers as big as upstream's, and at least a tenth of a second.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override {
        StreamFormat f;
        if (!Describe(InputPin().CurrentMediaType(), f)) return VFW_E_TYPE_NOT_ACCEPTED;
        // At 48000 Hz in 16-bit stereo, the tenth of a second is 4 * 4800 = 19200 bytes. Larger
        // blocks are still possible, as Send spreads them over several buffers.
        return SizeCopyPool(InputPin().Allocator(), pAlloc, *pProps, f.blockAlign * std::max(f.rate / 10, 1), 2);
    }
    // Not part of the data path: Receive is overridden, because one input buffer may lead to
    // several output buffers or to none.
    HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }

    HRESULT StartStreaming() override {
        StreamFormat f;
        if (!Describe(InputPin().CurrentMediaType(), f)) return VFW_E_TYPE_NOT_ACCEPTED;
        std::lock_guard lock(streamLock_);
        format_ = f;
        // Makes the first buffer of the run set the output clock afresh.
        timed_ = false;
        try {
            // Allocates ahead for buffers of up to a tenth of a second, so that such buffers need
            // no allocation while streaming.
            Reserve(std::max(f.rate / 10, 1));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // Taken after streamLock_, the same order as in Receive. The reverse order somewhere else
        // could deadlock.
        std::lock_guard chain(chainLock_);
        for (ChainEntry& e : chain_) e.effect->Restart();
        return S_OK;
    }

    HRESULT Receive(IMediaSample* sample) override {
        // Held for the whole buffer, delivery included, which protects format_, work_ and the
        // output clock.
        std::lock_guard lock(streamLock_);
        HRESULT hr = InputPin().CheckReceive(sample);
        if (hr != S_OK) return hr;
        // With nothing connected downstream the buffer is accepted and dropped, and the effects do
        // not run.
        if (!OutputPin().IsConnected()) return S_OK;
        try {
            return Process(sample);
        } catch (const std::bad_alloc&) {
            // Process may allocate in Reserve, and a C++ exception must not leave a COM method.
            return E_OUTOFMEMORY;
        }
    }

    // The sound the effects still hold goes out before the end.
    HRESULT DeliverHeldBack() override {
        try {
            // Starts with an empty block at the time where the last output ended. The same block
            // goes through the chain, so what one effect adds is there for the next one.
            Block b = NewBlock(0, nextTime_);
            {
                // The inner scope releases the chain lock before Send, so that delivery downstream
                // does not block threads that edit the chain.
                std::lock_guard chain(chainLock_);
                for (std::size_t i = 0; i < chain_.size() && !Bypassed(i); ++i) {
                    SetWindow(b, chain_[i]);
                    chain_[i].effect->Drain(b);
                }
            }
            // There is no input sample to copy properties or times from, hence the null pointer
            // and the restamping.
            if (b.frames > 0) return Send(b, nullptr, true);
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // ---- IDCDSPFilterInterface ----------------------------------------------------
    HRESULT GetFilterCount(int32_t* Count) override {
        if (Count == nullptr) return E_POINTER;
        std::lock_guard chain(chainLock_);
        *Count = static_cast<int32_t>(chain_.size());
        return S_OK;
    }
    HRESULT AddFilter(int32_t Position, int32_t Kind) override {
        try {
            // Created before the lock is taken, which keeps the streaming thread from waiting on
            // the construction.
            ComPtr<IAudioEffectCore> effect = audio_effects::MakeEffect(Kind);
            if (!effect) return E_INVALIDARG;
            std::lock_guard chain(chainLock_);
            // Checked under the lock, because the size could change before the insertion
            // otherwise. The size itself is a valid position and appends, as -1 does.
            if (Position < -1 || Position > static_cast<int32_t>(chain_.size())) return E_INVALIDARG;
            const auto at = Position == -1 ? chain_.end() : chain_.begin() + Position;
            // The new entry has no time window. Later effects move up by one together with their
            // windows, while bypassFrom_ is a plain index and stays: with a bypass from 2, an
            // insertion at 0 moves the former effect 1 into the bypassed part.
            chain_.insert(at, ChainEntry{std::move(effect)});
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT RemoveAllFilters() override {
        // Declared before the lock on purpose: locals are destroyed in reverse order, so the
        // effects are released after the chain lock has been given up.
        std::vector<ChainEntry> gone;
        std::lock_guard chain(chainLock_);
        gone.swap(chain_);
        return S_OK;
    }
    // The result is set to null before the index is checked, so a caller never sees an old pointer
    // after a failure.
    HRESULT GetFilterInterface(int32_t Index, IUnknown** Effect) override {
        if (Effect == nullptr) return E_POINTER;
        *Effect = nullptr;
        std::lock_guard chain(chainLock_);
        if (Index < 0 || Index >= static_cast<int32_t>(chain_.size())) return E_INVALIDARG;
        *Effect = chain_[static_cast<std::size_t>(Index)].effect->OwnInterface();
        return S_OK;
    }
    HRESULT SetBypassFrom(int32_t Index) override {
        // -1 switches the bypass off. There is no upper check: an index past the end bypasses
        // nothing until the chain grows that far.
        if (Index < -1) return E_INVALIDARG;
        std::lock_guard chain(chainLock_);
        // With a value of 2 and four effects, effects 0 and 1 run while 2 and 3 are skipped. A
        // buffer already in the chain loop is finished first, since Process holds the same lock.
        bypassFrom_ = Index;
        return S_OK;
    }

    // ---- IMWAudioEffectTime ------------------------------------------------------------
    HRESULT SetEffectTime(int32_t Index, int64_t Start, int64_t Stop) override {
        // Both ends change under one lock, so the streaming thread cannot see a new start with an
        // old stop.
        std::lock_guard chain(chainLock_);
        if (Index < 0 || Index >= static_cast<int32_t>(chain_.size())) return E_INVALIDARG;
        ChainEntry& e = chain_[static_cast<std::size_t>(Index)];
        e.start = Start;
        e.stop = Stop;
        return S_OK;
    }

protected:
    void* FindInterface(REFIID riid) override {
        // The cast to the exact interface matters because the result is a void pointer, and each
        // base class has its own address inside the object.
        if (riid == pixhaul::IID_DCDSPFilter) return static_cast<pixhaul::IDCDSPFilterInterface*>(this);
        if (riid == pixhaul::IID_IMWAudioEffectTime) return static_cast<pixhaul::IMWAudioEffectTime*>(this);
        return TransformFilter::FindInterface(riid);
    }

private:
    // Work room for `frames` input frames: four times as many out of a tempo
    // effect, and at least half a second for the tail it hands out at the end.
    void Reserve(int frames) {
        // For 4800 frames at 48000 Hz the room is max(19200, 24000) = 24000 frames, which is 48000
        // floats in stereo.
        const std::size_t room = static_cast<std::size_t>(std::max(frames * 4, format_.rate / 2));
        // Only grows. Growing overwrites the contents and can move the memory, so this must come
        // before ToFloat and before NewBlock takes the pointer.
        if (work_.size() < room * format_.channels) work_.assign(room * format_.channels, 0.0f);
    }
    Block NewBlock(int frames, int64_t time) {
        Block b;
        b.data = work_.data();
        b.frames = frames;
        // Capacity is in frames and covers the whole work buffer, which gives effects that
        // lengthen the sound room to write beyond b.frames.
        b.capacity = static_cast<int>(work_.size() / static_cast<std::size_t>(format_.channels));
        b.channels = format_.channels;
        b.rate = format_.rate;
        b.time = time;
        return b;
    }
    // The bypass covers every effect from that index on, so the chain loops can stop at the first
    // bypassed one.
    bool Bypassed(std::size_t i) const { return bypassFrom_ >= 0 && i >= static_cast<std::size_t>(bypassFrom_); }
    static void SetWindow(Block& b, const ChainEntry& e) {
        b.windowStart = e.start;
        b.windowStop = e.stop;
    }
    // Widened to 64 bits before multiplying, because 215 frames times 10,000,000 would already
    // exceed an int. At 44100 Hz, 441 frames give 100,000 units, or 10 ms. Fractions are cut off.
    int64_t FrameTime(int frames) const { return static_cast<int64_t>(frames) * 10'000'000 / format_.rate; }

    // Runs one effect on the frames of the block that lie in its window.
    void RunWindowed(Block& b, const ChainEntry& e) {
        SetWindow(b, e);
        // The unlimited case leaves early, since -1 would otherwise be compared as an ordinary
        // time.
        if (e.start == -1 && e.stop == -1) return e.effect->Process(b);
        const int64_t blockStop = b.time + FrameTime(b.frames);
        // The window includes its start and excludes its stop, so a window that ends exactly where
        // the block begins does not touch it.
        if (e.stop <= b.time || e.start >= blockStop) return;
        if (e.effect->ChangesLength()) return e.effect->Process(b);  // whole buffers only
        // Turns a stream time into a frame index inside the block. For a block of 4800 frames at
        // time 0 and 48000 Hz, a window from 250,000 to 500,000 gives frames 1200 to 2400. Times
        // outside the block are clamped to its ends.
        const auto frameAt = [&](int64_t t) {
            return static_cast<int>(std::clamp<int64_t>((t - b.time) * format_.rate / 10'000'000, 0, b.frames));
        };
        const int first = frameAt(e.start);
        const int last = frameAt(e.stop);
        Block part = b;
        // Samples are interleaved, so the offset is frames times channels.
        part.data = b.data + static_cast<std::size_t>(first) * b.channels;
        part.frames = last - first;
        // No spare room is offered: the frames behind the part belong to the rest of the block and
        // must not be overwritten.
        part.capacity = part.frames;
        part.time = b.time + FrameTime(first);
        // Also skips windows that round to no frame and those whose stop lies before their start.
        if (part.frames > 0) e.effect->Process(part);
    }

    HRESULT Process(IMediaSample* sample) {
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || data == nullptr) return S_OK;
        const long length = sample->GetActualDataLength();
        // Only whole frames are used; bytes of an incomplete frame at the end are ignored.
        const int frames = length > 0 ? static_cast<int>(length / format_.blockAlign) : 0;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        const bool hasTime = SUCCEEDED(sample->GetTime(&start, &stop));
        if (!timed_ || sample->IsDiscontinuity() == S_OK) {
            // The output's clock starts again from this buffer.
            nextTime_ = hasTime ? start : 0;
            timed_ = true;
        }
        // Must precede the conversion, which writes straight into work_, and the call to NewBlock.
        Reserve(frames);
        ToFloat(format_.format, data, static_cast<std::size_t>(frames) * format_.channels, work_.data());
        // A buffer without a time is placed where the previous output ended, so that effect
        // windows still work.
        Block b = NewBlock(frames, hasTime ? start : nextTime_);
        bool stretched = false;
        {
            // Held over the whole loop, so that all effects see the same chain for this buffer,
            // and released before delivery.
            std::lock_guard chain(chainLock_);
            for (std::size_t i = 0; i < chain_.size() && !Bypassed(i); ++i) {
                RunWindowed(b, chain_[i]);
                // Asked after the run: the first buffer configures the effect.
                stretched = stretched || chain_[i].effect->ChangesLength();
            }
        }
        if (!stretched && hasTime) {
            // Unchanged length: the buffer keeps its own times.
            nextTime_ = start + FrameTime(b.frames);
            return Send(b, sample, false, start, stop);
        }
        // Once an effect changes the length, or the input has no time, the input's times no longer
        // fit and the output is stamped from nextTime_.
        return Send(b, sample, true);
    }

    // Delivers the block in output buffers. Restamped output counts on from
    // the last time handed out; otherwise the input's times go with it.
    HRESULT Send(const Block& b, IMediaSample* from, bool restamp, REFERENCE_TIME start = 0,
                 REFERENCE_TIME stop = 0) {
        int done = 0;
        bool first = true;
        // A block larger than an output buffer is split: 4800 frames with room for 1920 go out as
        // 1920, 1920 and 960. An empty block sends nothing.
        while (done < b.frames) {
            ComPtr<IMediaSample> out;
            HRESULT hr = OutputPin().GetDeliveryBuffer(out.put(), nullptr, nullptr, 0);
            if (FAILED(hr)) return hr;
            // Properties go to the first piece only, so that a mark such as a discontinuity is not
            // repeated within one input buffer.
            if (from != nullptr && first) CopySampleProperties(from, out.get(), SampleCopyOptions{.mediaType = false});
            BYTE* dst = nullptr;
            if (FAILED(out->GetPointer(&dst)) || dst == nullptr) return E_UNEXPECTED;
            // Rounded down to whole frames, so a frame is never divided between two buffers.
            const int room = out->GetSize() / format_.blockAlign;
            if (room <= 0) return E_UNEXPECTED;
            const int n = std::min(room, b.frames - done);
            FromFloat(format_.format, b.data + static_cast<std::size_t>(done) * b.channels,
                      static_cast<std::size_t>(n) * b.channels, dst);
            out->SetActualDataLength(n * format_.blockAlign);
            if (restamp) {
                REFERENCE_TIME s = nextTime_;
                REFERENCE_TIME e = nextTime_ + FrameTime(n);
                out->SetTime(&s, &e);
                // Continues from the rounded end time, so consecutive buffers meet without a gap
                // or an overlap.
                nextTime_ = e;
            } else if (!first || n < b.frames) {
                REFERENCE_TIME s = start + FrameTime(done);
                // The last piece ends exactly at the input's stop time, not at a computed one that
                // could differ by rounding. A block that fits into one buffer skips this branch
                // and keeps the copied times.
                REFERENCE_TIME e = done + n == b.frames ? stop : start + FrameTime(done + n);
                out->SetTime(&s, &e);
            }
            // Later pieces follow directly on the first, and a buffer from the pool may still
            // carry the flag from earlier use.
            if (!first) out->SetDiscontinuity(FALSE);
            hr = OutputPin().Deliver(out.get());
            // S_FALSE also ends the loop: downstream wants no more data, and the code is handed
            // back to the caller.
            if (hr != S_OK) return hr;
            done += n;
            first = false;
        }
        return S_OK;
    }

    // Set by StartStreaming, then the streaming thread's (under the
    // streaming lock).
    StreamFormat format_;
    // Interleaved float samples, reused for every buffer. Blocks point into it and are valid only
    // until it grows.
    std::vector<float> work_;
    bool timed_ = false;
    REFERENCE_TIME nextTime_ = 0;

    std::mutex chainLock_;  // guards chain_ and bypassFrom_
    std::vector<ChainEntry> chain_;
    // An index into chain_, not tied to a particular effect; -1 means no bypass.
    int32_t bypassFrom_ = -1;
};

}  // namespace

void RegisterAudioEffects() {
    // A static local is initialised once, even with several threads, so repeated calls register
    // the filter a single time.
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = pixhaul::CLSID_MWAudioEffects4;
        entry.factory = ComClassFactory<AudioEffectsFilter>();
        entry.friendlyName = u"MW Audio Effects";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        // With this merit the graph builder does not pick the filter by itself when it connects
        // pins; it has to be added explicitly.
        entry.merit = MERIT_DO_NOT_USE;
        const RegPinMediaType pcm{MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
        const RegPinMediaType ieee{MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT};
        // Both pins list the same types, matching CheckTransform, which demands equal input and
        // output.
        entry.pins = {RegFilterPin{PINDIR_INPUT, {pcm, ieee}, false, false, false},
                      RegFilterPin{PINDIR_OUTPUT, {pcm, ieee}, false, false, false}};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace filters
