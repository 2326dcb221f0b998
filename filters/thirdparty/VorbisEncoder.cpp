/*
 * Encodes 16-bit PCM to Vorbis packets with libvorbis, as a DirectShow transform filter. The
 * output type is made by opening a short-lived encoder with the current settings and packing its
 * three headers into the format block, which is why settings are frozen while the output is
 * connected. Each run opens another encoder from the same settings and input format. Received PCM,
 * with silence put in for lost buffers, goes to it in chunks, and the packets ready after each
 * chunk are delivered with times counted in samples. End of stream flushes what the encoder still
 * holds.
 */
#include "filters/thirdparty/VorbisEncoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/dshow/Allocator.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/codecs/Compressor.h"
#include "platform/dshow/stock/PcmTimeline.h"

namespace filters {

namespace {

using namespace win;
using pixhaul::IVorbisEncodeSettings;
using pixhaul::VORBISFORMAT2;

// PCM is handed to the encoder in pieces of this many samples a channel.
constexpr int kChunkSamples = 4096;
constexpr LONG kPacketBytes = 65536;
// libvorbis's own default quality, as its encoder tool takes it.
constexpr float kDefaultQuality = 0.3f;

struct PcmFormat {
    int channels = 0;
    int rate = 0;
};

// Decides what the filter takes: 16-bit PCM of 1 to 8 channels at 8000 to 192000 Hz, two bytes a
// channel in each block. Later code divides by the rate and the block size unchecked, relying on
// these limits.
std::optional<PcmFormat> PcmOf(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM || mt.formattype != FORMAT_WaveFormatEx ||
        mt.pbFormat == nullptr || mt.cbFormat < sizeof(WAVEFORMATEX))
        return std::nullopt;
    // Copied out instead of cast, so the alignment of the format block doesn't matter.
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
    if (wfx.wFormatTag != WAVE_FORMAT_PCM || wfx.wBitsPerSample != 16 || wfx.nChannels < 1 || wfx.nChannels > 8 ||
        wfx.nBlockAlign != wfx.nChannels * 2 || wfx.nSamplesPerSec < 8000 || wfx.nSamplesPerSec > 192000)
        return std::nullopt;
    return PcmFormat{wfx.nChannels, static_cast<int>(wfx.nSamplesPerSec)};
}

// The settings of IVorbisEncodeSettings: kbit/s and hundredths, -1 unset.
struct Settings {
    LONG avg = -1;
    LONG min = -1;
    LONG max = -1;
    LONG quality = -1;
    // Lets Change tell an edit that alters nothing from a real one.
    bool operator==(const Settings&) const = default;
};

// One libvorbis encoder, set up for a format and settings.
// Thread contract: one thread at a time (its owner's).
class VorbisCodec {
public:
    VorbisCodec() = default;
    ~VorbisCodec() { Close(); }
    VorbisCodec(const VorbisCodec&) = delete;
    VorbisCodec& operator=(const VorbisCodec&) = delete;

    // False when libvorbis refuses the combination.
    bool Open(const Settings& s, const PcmFormat& in) {
        Close();
        vorbis_info_init(&info_);
        // libvorbis wants bits a second and takes -1 as unset: 128 becomes 128000, while 0 or less
        // becomes -1.
        const auto kbps = [](LONG v) -> long { return v > 0 ? static_cast<long>(v) * 1000 : -1; };
        int failed = 0;
        // Quality wins over the bitrates, and 0 counts as set: 40 gives 0.4. Without it any one
        // bitrate selects managed mode, whose arguments run maximum, average, minimum. With
        // nothing set the default quality applies.
        if (s.quality >= 0)
            failed = vorbis_encode_init_vbr(&info_, in.channels, in.rate, static_cast<float>(s.quality) / 100.0f);
        else if (s.avg > 0 || s.min > 0 || s.max > 0)
            failed = vorbis_encode_init(&info_, in.channels, in.rate, kbps(s.max), kbps(s.avg), kbps(s.min));
        else
            failed = vorbis_encode_init_vbr(&info_, in.channels, in.rate, kDefaultQuality);
        // Only info_ has been set up at this point, so it alone is cleared; open_ stays false,
        // which keeps Close away from the other structures.
        if (failed != 0) {
            vorbis_info_clear(&info_);
            return false;
        }
        vorbis_comment_init(&comment_);
        vorbis_analysis_init(&dsp_, &info_);
        vorbis_block_init(&dsp_, &block_);
        open_ = true;
        return true;
    }

    // Clears in the reverse order of Open, because the block refers to the dsp state and that to
    // info_. Calling it again does nothing.
    void Close() {
        if (!open_) return;
        vorbis_block_clear(&block_);
        vorbis_dsp_clear(&dsp_);
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
        open_ = false;
    }

    bool IsOpen() const { return open_; }

    // The format block: VORBISFORMAT2 and the three headers.
    bool FormatBlock(const PcmFormat& in, std::vector<BYTE>& block) {
        // The three packets point into memory libvorbis owns, so their bytes are copied into the
        // block before returning.
        ogg_packet id;
        ogg_packet comments;
        ogg_packet setup;
        if (vorbis_analysis_headerout(&dsp_, &comment_, &id, &comments, &setup) != 0) return false;
        VORBISFORMAT2 format{};
        format.Channels = static_cast<DWORD>(in.channels);
        format.SamplesPerSec = static_cast<DWORD>(in.rate);
        format.BitsPerSample = 16;
        const ogg_packet* headers[3] = {&id, &comments, &setup};
        std::size_t size = sizeof format;
        // The headers lie back to back after the structure, and HeaderSize is what lets a reader
        // split them. Headers of 30, 60 and 4000 bytes make a block of sizeof format + 4090.
        for (int k = 0; k < 3; ++k) {
            format.HeaderSize[k] = static_cast<DWORD>(headers[k]->bytes);
            size += static_cast<std::size_t>(headers[k]->bytes);
        }
        block.resize(size);
        std::memcpy(block.data(), &format, sizeof format);
        std::size_t at = sizeof format;
        for (const ogg_packet* h : headers) {
            std::memcpy(block.data() + at, h->packet, static_cast<std::size_t>(h->bytes));
            at += static_cast<std::size_t>(h->bytes);
        }
        return true;
    }

    // n samples a channel, interleaved 16-bit, into the encoder.
    void Write(const BYTE* pcm, int n, int channels) {
        // n must be above 0, since reporting 0 samples to libvorbis means the end of the stream;
        // the loop in Encode never passes 0.
        float** buffer = vorbis_analysis_buffer(&dsp_, n);
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                int16_t v;
                std::memcpy(&v, pcm + (static_cast<std::ptrdiff_t>(i) * channels + c) * 2, 2);
                // Scales to the range libvorbis expects: -32768 becomes -1.0 and 16384 becomes
                // 0.5.
                buffer[c][i] = static_cast<float>(v) / 32768.0f;
            }
        }
        vorbis_analysis_wrote(&dsp_, n);
    }
    // Zero samples marks the end of the input. A Drain must follow to fetch the last packets.
    void End() { vorbis_analysis_wrote(&dsp_, 0); }

    // Calls deliver(packet) for each packet the encoder has ready; stops at
    // the first answer that is not S_OK and gives it.
    template <class Deliver>
    HRESULT Drain(Deliver&& deliver) {
        // Each block is analysed and passed through the bitrate manager, which hands out the
        // finished packets; that is why vorbis_analysis gets no packet of its own. The packet's
        // bytes belong to the encoder, so deliver has to use them before it returns.
        while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
            vorbis_analysis(&block_, nullptr);
            vorbis_bitrate_addblock(&block_);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1)
                if (HRESULT hr = deliver(packet); hr != S_OK) return hr;
        }
        return S_OK;
    }

private:
    bool open_ = false;
    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
};

// Thread contract: as TransformBase. IVorbisEncodeSettings from any thread:
// the settings are guarded by the settings lock, and the setters refuse
// while the filter is not stopped or its output is connected. The encoder
// and the run's times belong to the streaming lock (StartStreaming runs
// under the filter lock before any sample).
class VorbisEncoder final : public TransformBase, public IVorbisEncodeSettings {
public:
    VorbisEncoder() : TransformBase(pixhaul::CLSID_VorbisEncoder) {}

    WIN_FORWARD_IUNKNOWN(TransformBase)

    // ---- IVorbisEncodeSettings -------------------------------------------------------
    HRESULT SetManagedBitrates(LONG avg, LONG min, LONG max) override {
        // Leaves the quality alone, so one set earlier still takes precedence in Open until
        // SetQuality(-1) unsets it.
        return Change([&](Settings& s) {
            s.avg = avg > 0 ? avg : -1;
            s.min = min > 0 ? min : -1;
            s.max = max > 0 ? max : -1;
            return S_OK;
        });
    }
    HRESULT SetQuality(LONG quality) override {
        if (quality < -1 || quality > 100) return E_INVALIDARG;
        return Change([&](Settings& s) {
            s.quality = quality;
            return S_OK;
        });
    }
    HRESULT GetSettings(LONG* avg, LONG* min, LONG* max, LONG* quality) override {
        if (avg == nullptr || min == nullptr || max == nullptr || quality == nullptr) return E_POINTER;
        // One copy taken under the lock, so the four values belong together.
        const Settings s = Current();
        *avg = s.avg;
        *min = s.min;
        *max = s.max;
        *quality = s.quality;
        return S_OK;
    }

    // ---- Types ---------------------------------------------------------------------------
    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        return PcmOf(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckOutputType(const AM_MEDIA_TYPE& mt) override {
        // Accepts only the type GetOutputType would build now, headers included, so a type made
        // under other settings doesn't match once its headers differ.
        AmMediaType ours;
        if (GetOutputType(0, ours) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        return IsEqualMediaType(ours, mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetOutputType(int position, AmMediaType& mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        const std::optional<PcmFormat> in = PcmOf(InputPin().CurrentMediaType());
        if (!in) return VFW_E_NOT_CONNECTED;
        // Opened just for its headers and closed by its destructor. Settings that libvorbis
        // refuses for this input show up here as a refused type, not in the setters.
        VorbisCodec codec;
        std::vector<BYTE> block;
        if (!codec.Open(Current(), *in) || !codec.FormatBlock(*in, block)) return VFW_E_TYPE_NOT_ACCEPTED;
        mt.Clear();
        mt.majortype = MEDIATYPE_Audio;
        mt.subtype = pixhaul::MEDIASUBTYPE_Vorbis2;
        mt.formattype = pixhaul::FORMAT_VorbisFormat2;
        mt.bFixedSizeSamples = FALSE;
        mt.lSampleSize = 0;
        if (!mt.SetFormat(block.data(), static_cast<ULONG>(block.size()))) return E_OUTOFMEMORY;
        return S_OK;
    }
    HRESULT DecideOutputBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        return SetPoolAtLeast(alloc, *props, 16, kPacketBytes);
    }

    // ---- Streaming ---------------------------------------------------------------------------
    HRESULT StartStreaming() override {
        // Done before the connection check, so a run without an output has no encoder left over
        // from an earlier one.
        codec_.Close();
        if (!OutputPin().IsConnected()) return S_OK;
        const std::optional<PcmFormat> in = PcmOf(InputPin().CurrentMediaType());
        if (!in) return VFW_E_NOT_CONNECTED;
        if (!codec_.Open(Current(), *in)) return E_FAIL;
        // The headers went out with the output's type; the encoder must make
        // them again before it gives packets.
        std::vector<BYTE> unused;
        if (!codec_.FormatBlock(*in, unused)) return E_FAIL;
        format_ = *in;
        // Rebuilt from the checked format for PcmSilenceBefore. Stereo at 44100 Hz gives a block
        // of 4 bytes and 176400 bytes a second.
        wave_ = WAVEFORMATEX{};
        wave_.wFormatTag = WAVE_FORMAT_PCM;
        wave_.nChannels = static_cast<WORD>(in->channels);
        wave_.nSamplesPerSec = static_cast<DWORD>(in->rate);
        wave_.wBitsPerSample = 16;
        wave_.nBlockAlign = static_cast<WORD>(in->channels * 2);
        wave_.nAvgBytesPerSec = wave_.nSamplesPerSec * wave_.nBlockAlign;
        try {
            // Must hold a full chunk, because Encode reads up to kChunkSamples from it for each
            // piece: 16384 bytes for stereo. Zero is silence in signed 16-bit PCM.
            silence_.assign(static_cast<std::size_t>(kChunkSamples) * static_cast<std::size_t>(wave_.nBlockAlign), 0);
        } catch (const std::bad_alloc&) {
            // With the encoder closed, Receive refuses samples after this failed start.
            codec_.Close();
            return E_OUTOFMEMORY;
        }
        written_ = 0;
        timeBase_.reset();
        granule_ = 0;
        ended_ = false;
        return S_OK;
    }

    // Packets still inside the encoder are dropped here; EndOfStream is where they are drained.
    void StopStreaming() override { codec_.Close(); }

    HRESULT Receive(IMediaSample* sample) override {
        std::lock_guard lock(streamLock_);
        HRESULT hr = InputPin().CheckReceive(sample);
        if (hr != S_OK) return hr;
        if (!OutputPin().IsConnected()) return S_OK;
        // After the end of the stream samples are refused until StartStreaming clears ended_.
        if (!codec_.IsOpen() || ended_) return VFW_E_WRONG_STATE;
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
        // Keeps the length within the buffer, whatever the sample claims.
        const LONG length = std::clamp<LONG>(sample->GetActualDataLength(), 0, sample->GetSize());
        // The first sample's start is the zero of the packets' times, or 0 if it has none. A set
        // timeBase_ also tells EndOfStream that a sample came.
        if (!timeBase_) {
            REFERENCE_TIME start = 0;
            REFERENCE_TIME stop = 0;
            timeBase_ = SUCCEEDED(sample->GetTime(&start, &stop)) ? start : 0;
        }
        const int blockAlign = format_.channels * 2;
        // A buffer the source lost becomes silence, so that the packets'
        // times, which count samples, stay with the picture's.
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        // A sample without times is taken to follow straight on. The missing length is in bytes:
        // 17640 in stereo are 4410 samples a channel. When nothing is missing, Encode gets 0 and
        // returns S_OK.
        if (SUCCEEDED(sample->GetTime(&start, &stop))) {
            const uint64_t missing = PcmSilenceBefore(start - *timeBase_, wave_, written_, static_cast<uint32_t>(length));
            hr = Encode(silence_.data(), static_cast<int>(missing / static_cast<uint64_t>(blockAlign)), false);
            if (hr != S_OK) return hr;
        }
        // The division leaves out an incomplete block at the end: 4099 bytes of stereo give 1024
        // samples a channel.
        return Encode(data, length / blockAlign, true);
    }

    HRESULT EndOfStream() override {
        std::lock_guard lock(streamLock_);
        HRESULT hr = InputPin().CheckEndOfStream();
        if (hr != S_OK) return hr;
        // A run that encoded nothing ends without a packet.
        if (OutputPin().IsConnected() && codec_.IsOpen() && !ended_ && timeBase_) {
            // End has to come before Drain, or the encoder would keep back its last samples. The
            // end of the stream is passed on below whatever answer the last packets get.
            codec_.End();
            codec_.Drain([this](const ogg_packet& p) { return DeliverOne(p); });
        }
        ended_ = true;
        return OutputPin().DeliverEndOfStream();
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == pixhaul::IID_IVorbisEncodeSettings) return static_cast<IVorbisEncodeSettings*>(this);
        return TransformBase::FindInterface(riid);
    }

private:
    // `samples` samples a channel from `pcm` into the encoder; with `advance`
    // false the same block of `pcm` (silence) is used again for each piece.
    HRESULT Encode(const BYTE* pcm, int samples, bool advance) {
        const int blockAlign = format_.channels * 2;
        // 10000 samples go in as 4096, 4096 and 1808. Draining after each piece keeps the encoder
        // from piling up blocks.
        for (int done = 0; done < samples;) {
            const int n = std::min(kChunkSamples, samples - done);
            codec_.Write(advance ? pcm + static_cast<std::ptrdiff_t>(done) * blockAlign : pcm, n, format_.channels);
            // Counted before the packets are delivered and with silence included, so the next gap
            // is measured from everything the encoder was given.
            written_ += static_cast<uint64_t>(n) * static_cast<uint64_t>(blockAlign);
            if (HRESULT hr = codec_.Drain([this](const ogg_packet& p) { return DeliverOne(p); }); hr != S_OK)
                return hr;
            done += n;
        }
        return S_OK;
    }

    // A packet spans from the end of the one before to its own granule position; a negative
    // position gives it no length. Times are worked out from the total count each time, so
    // rounding doesn't add up: at 48000 Hz, sample 1024 is 213333 units of 100 ns after the base.
    HRESULT DeliverOne(const ogg_packet& p) {
        const int64_t from = granule_;
        const int64_t to = p.granulepos >= 0 ? static_cast<int64_t>(p.granulepos) : granule_;
        granule_ = to;
        PacketTimes times;
        times.hasTimes = true;
        times.start = *timeBase_ + from * UNITS / format_.rate;
        times.stop = *timeBase_ + to * UNITS / format_.rate;
        times.hasMediaTimes = true;
        times.mediaStart = from;
        // The Ogg multiplexer takes this as the packet's granule position.
        times.mediaStop = to;
        times.syncPoint = true;
        // Holds for each packet that starts at sample 0, which can be more than one if the first
        // also ends there.
        times.discontinuity = from == 0;
        return DeliverPacket(OutputPin(), p.packet, static_cast<std::size_t>(p.bytes), times);
    }

    // Returns a copy, so callers set up an encoder without holding the settings lock.
    Settings Current() {
        std::lock_guard lock(settingsMutex_);
        return settings_;
    }

    template <class Edit>
    HRESULT Change(Edit&& edit) {
        // Held to the end, so the filter can't leave the stopped state between the check and the
        // store. The settings lock is taken second; keep that order.
        std::lock_guard filterLock(FilterLock());
        if (!IsStopped()) return E_UNEXPECTED;
        std::lock_guard lock(settingsMutex_);
        // The edit works on a copy, so a refused one leaves the settings untouched. Setting the
        // same values again succeeds even while connected.
        Settings next = settings_;
        if (HRESULT hr = edit(next); FAILED(hr)) return hr;
        // The connected output's type carries the headers these settings make.
        if (!(next == settings_) && OutputPin().IsConnected()) return VFW_E_ALREADY_CONNECTED;
        settings_ = next;
        return S_OK;
    }

    std::mutex settingsMutex_;
    Settings settings_;  // the settings lock's

    // The streaming lock's (see the class comment).
    VorbisCodec codec_;
    PcmFormat format_;
    WAVEFORMATEX wave_{};
    std::vector<BYTE> silence_;  // one piece of silence, made at the start of a run
    uint64_t written_ = 0;       // bytes of PCM encoded this run, silence included
    // Empty until the first sample of a run.
    std::optional<REFERENCE_TIME> timeBase_;
    // Where the last delivered packet ended, in samples a channel.
    int64_t granule_ = 0;
    bool ended_ = false;
};

}  // namespace

void RegisterVorbisEncoder() {
    // The static's initialiser runs once, even with several threads calling, so later calls
    // register nothing.
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = pixhaul::CLSID_VorbisEncoder;
        entry.factory = ComClassFactory<VorbisEncoder>();
        entry.friendlyName = u"Vorbis Encoder";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        entry.merit = MERIT_DO_NOT_USE;
        // Only the broad types are listed; PcmOf applies the finer limits when a pin connects.
        RegFilterPin input{PINDIR_INPUT, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}};
        RegFilterPin output{PINDIR_OUTPUT, {{MEDIATYPE_Audio, pixhaul::MEDIASUBTYPE_Vorbis2}}};
        entry.pins = {std::move(input), std::move(output)};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace filters
