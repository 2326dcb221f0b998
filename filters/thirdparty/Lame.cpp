/*
 * Encodes 16-bit PCM to MP3 with libmp3lame and sends it downstream one Layer III frame a sample.
 * Settings are stored while the filter is stopped; the output type and each run build an encoder
 * from a snapshot of them through the same function, so both see the same result. In a run, PCM
 * goes into the encoder in chunks, its bytes gather in a pending buffer, and whole frames are cut
 * from that by reading their headers. Output times are counted from frames, starting at the first
 * input sample's time. At the end the encoder is flushed and the final tag is written over the
 * stream's first frame through the downstream pin's IStream.
 */
#include "filters/thirdparty/Lame.h"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/dshow/Allocator.h"
#include "platform/com/Storage.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/dshow/Uuids.h"

namespace filters {

namespace {

using namespace win;
using pixhaul::IAudioEncoderProperties;

constexpr std::array<DWORD, 9> kRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// The Layer III bitrates of MPEG-1 and of MPEG-2 and 2.5 together: 144 exists only in the
// lower-rate table, 320 only in MPEG-1's. Being listed therefore does not mean a bitrate suits the
// output rate.
constexpr std::array<DWORD, 18> kBitrates = {8,   16,  24,  32,  40,  48,  56,  64,  80,
                                             96,  112, 128, 144, 160, 192, 224, 256, 320};
// The longest Layer III frame: 320 kbit/s at 32 kHz (or 160 at 8 kHz), padded.
constexpr LONG kMaxFrameBytes = 1441;
// PCM is encoded in pieces of this many samples a channel, so the buffers
// made at the start of a run fit any input sample.
constexpr int kChunkSamples = 4096;
// 5120 + 7200 = 12320 bytes, the bound for encoding 4096 samples; the 7200 alone is what a flush
// may need.
constexpr std::size_t kMp3ChunkBytes = kChunkSamples * 5 / 4 + 7200;  // libmp3lame's worst case
// What a decoder adds to the encoder's delay before the first sample.
constexpr int kDecoderDelay = 529;

bool IsMpegRate(DWORD rate) {
    return std::find(kRates.begin(), kRates.end(), rate) != kRates.end();
}
bool IsBitrate(DWORD kbps) {
    return std::find(kBitrates.begin(), kBitrates.end(), kbps) != kBitrates.end();
}

// MPEG-1 runs at 32 kHz and above; MPEG-2 and 2.5 below carry half the samples a frame.
bool IsMpeg1Rate(DWORD rate) {
    return rate >= 32000;
}

// The settings of IAudioEncoderProperties. Defaults: 128 kbit/s CBR, joint
// stereo, quality 5, VBR quality 4 between 32 and 320 kbit/s, original, the
// Xing tag on.
struct Settings {
    DWORD bitrate = 128;
    DWORD variable = 0;
    DWORD variableMin = 32;
    // The announced type caps this at 160 when the output runs below 32 kHz.
    DWORD variableMax = 320;
    DWORD quality = 5;
    DWORD variableQ = 4;
    DWORD sampleRate = 0;  // 0: the input's
    // 0 and 2 are encoded as plain stereo, 1 as joint stereo, 3 as mono.
    DWORD channelMode = 1;
    DWORD crc = 0;
    DWORD copyright = 0;
    DWORD original = 1;
    DWORD forceMS = 0;
    DWORD enforceVBRmin = 0;
    DWORD voiceMode = 0;
    DWORD keepAllFreq = 0;
    DWORD strictISO = 0;
    DWORD noShortBlock = 0;
    DWORD xingTag = 1;
    DWORD modeFixed = 0;
};

struct PcmFormat {
    int channels = 0;
    int rate = 0;
};

// Reads the one kind of input the encoder takes, or gives nothing. The streaming and property code
// also uses the empty result as its sign that the input has no usable type, and answers
// VFW_E_NOT_CONNECTED.
std::optional<PcmFormat> PcmOf(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM || mt.formattype != FORMAT_WaveFormatEx ||
        mt.pbFormat == nullptr || mt.cbFormat < sizeof(WAVEFORMATEX))
        return std::nullopt;
    WAVEFORMATEX wfx;
    // Copied out, so the format block need not be aligned for a WAVEFORMATEX.
    std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
    // The block alignment must be exactly 2 or 4 bytes, because Receive works out its offsets from
    // the channel count and not from the format.
    if (wfx.wFormatTag != WAVE_FORMAT_PCM || wfx.wBitsPerSample != 16 || (wfx.nChannels != 1 && wfx.nChannels != 2) ||
        wfx.nBlockAlign != wfx.nChannels * 2 || !IsMpegRate(wfx.nSamplesPerSec))
        return std::nullopt;
    return PcmFormat{wfx.nChannels, static_cast<int>(wfx.nSamplesPerSec)};
}

int OutputChannels(const Settings& s, const PcmFormat& in) {
    // Stereo is mixed down when mode 3 asks for it; mono input stays mono in every mode.
    return in.channels == 1 || s.channelMode == 3 ? 1 : 2;
}
int OutputRate(const Settings& s, const PcmFormat& in) {
    return s.sampleRate != 0 ? static_cast<int>(s.sampleRate) : in.rate;
}

// An encoder set up with the settings for the input, or null when
// libmp3lame refuses the combination.
struct LameCloser {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};
using LamePtr = std::unique_ptr<lame_global_flags, LameCloser>;

// The setters only record wishes; lame_init_params, called last, checks them together and settles
// the final values. An early return frees the half-made encoder through LamePtr.
LamePtr Configure(const Settings& s, const PcmFormat& in) {
    LamePtr gf(lame_init());
    if (!gf) return nullptr;
    lame_global_flags* g = gf.get();
    // The input's count, even when the output is to be mono: libmp3lame then does the mixing down
    // itself, on account of the mode set below.
    lame_set_num_channels(g, in.channels);
    lame_set_in_samplerate(g, in.rate);
    lame_set_out_samplerate(g, OutputRate(s, in));
    // Either the VBR limits or the constant bitrate is passed on, never both.
    if (s.variable != 0) {
        lame_set_VBR(g, vbr_default);
        lame_set_VBR_q(g, static_cast<int>(s.variableQ));
        lame_set_VBR_min_bitrate_kbps(g, static_cast<int>(s.variableMin));
        lame_set_VBR_max_bitrate_kbps(g, static_cast<int>(s.variableMax));
        lame_set_VBR_hard_min(g, s.enforceVBRmin != 0 ? 1 : 0);
    } else {
        lame_set_VBR(g, vbr_off);
        lame_set_brate(g, static_cast<int>(s.bitrate));
    }
    MPEG_mode mode = JOINT_STEREO;
    if (OutputChannels(s, in) == 1)
        mode = MONO;
    else if (s.channelMode == 0 || s.channelMode == 2)  // libmp3lame writes no dual channel
        mode = STEREO;
    lame_set_mode(g, mode);
    lame_set_error_protection(g, s.crc != 0 ? 1 : 0);
    lame_set_copyright(g, s.copyright != 0 ? 1 : 0);
    lame_set_original(g, s.original != 0 ? 1 : 0);
    lame_set_force_ms(g, s.forceMS != 0 ? 1 : 0);
    lame_set_strict_ISO(g, s.strictISO != 0 ? 1 : 0);
    lame_set_no_short_blocks(g, s.noShortBlock != 0 ? 1 : 0);
    if (s.keepAllFreq != 0) {
        // For libmp3lame, -1 turns the filter off, where 0 would let it choose a cutoff.
        lame_set_lowpassfreq(g, -1);
        lame_set_highpassfreq(g, -1);
    }
    lame_set_quality(g, static_cast<int>(s.quality));
    lame_set_bWriteVbrTag(g, s.xingTag != 0 ? 1 : 0);
    // No ID3v2 tag may come before the audio: WriteTag rewrites offset 0 and counts on the first
    // frame being there.
    lame_set_write_id3tag_automatic(g, 0);
    if (lame_init_params(g) < 0) return nullptr;
    return gf;
}

// The length of the Layer III frame whose header starts at p (4 bytes), or
// 0 when p holds no such header.
std::size_t FrameLength(const BYTE* p) {
    // Indexed by the header's four bitrate bits. Index 0 (free format) and 15 (not allowed) hold
    // 0, so such headers are refused below: a length cannot be worked out from them.
    static constexpr int kMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int kMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static constexpr int kRates1[4] = {44100, 48000, 32000, 0};
    // A header begins with eleven set bits: all of the first byte and the top three of the second.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
    const int version = (p[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (p[1] >> 1) & 3;    // 1: Layer III
    if (version == 1 || layer != 1) return 0;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    // The lower versions halve and quarter the MPEG-1 rates: 44100 becomes 22050 and 11025. Rate
    // index 3 is reserved, gives 0, and is caught before the division.
    const int rate = kRates1[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int kbps = version == 3 ? kMpeg1[bitrateIndex] : kMpeg2[bitrateIndex];
    if (rate == 0 || kbps == 0) return 0;
    const int perFrame = version == 3 ? 144 : 72;
    // The header FF FB 90 00 is MPEG-1 Layer III with bitrate index 9, 128 kbit/s, at 44100 Hz:
    // 144 * 128000 / 44100 gives 417 bytes, or 418 with the padding bit set.
    return static_cast<std::size_t>(perFrame * kbps * 1000 / rate + padding);
}

// Thread contract: as TransformBase. IAudioEncoderProperties from any
// thread: the settings are guarded by the settings lock, and the setters
// refuse while the filter is not stopped, so a run encodes with the
// settings it started with. The encoder, the buffers and the run's counts
// belong to the streaming lock (StartStreaming runs before any sample,
// under the filter lock, with no streaming thread inside).
class LameEncoder final : public TransformBase, public IAudioEncoderProperties {
public:
    LameEncoder() : TransformBase(pixhaul::CLSID_LAMEDShowFilter) {}

    WIN_FORWARD_IUNKNOWN(TransformBase)

    // ---- IAudioEncoderProperties --------------------------------------------
    HRESULT get_Bitrate(DWORD* v) override { return Get(v, &Settings::bitrate); }
    HRESULT set_Bitrate(DWORD v) override {
        if (!IsBitrate(v)) return E_INVALIDARG;
        return Set(v, &Settings::bitrate);
    }
    HRESULT get_Variable(DWORD* v) override { return Get(v, &Settings::variable); }
    // Stored as 0 or 1 whatever nonzero value comes in, so a getter never returns another number.
    HRESULT set_Variable(DWORD v) override { return Set(Flag(v), &Settings::variable); }
    HRESULT get_VariableMin(DWORD* v) override { return Get(v, &Settings::variableMin); }
    HRESULT set_VariableMin(DWORD v) override {
        if (!IsBitrate(v)) return E_INVALIDARG;
        return Set(v, &Settings::variableMin);
    }
    HRESULT get_VariableMax(DWORD* v) override { return Get(v, &Settings::variableMax); }
    HRESULT set_VariableMax(DWORD v) override {
        if (!IsBitrate(v)) return E_INVALIDARG;
        return Set(v, &Settings::variableMax);
    }
    HRESULT get_Quality(DWORD* v) override { return Get(v, &Settings::quality); }
    HRESULT set_Quality(DWORD v) override {
        if (v > 9) return E_INVALIDARG;
        return Set(v, &Settings::quality);
    }
    HRESULT get_VariableQ(DWORD* v) override { return Get(v, &Settings::variableQ); }
    HRESULT set_VariableQ(DWORD v) override {
        if (v > 9) return E_INVALIDARG;
        return Set(v, &Settings::variableQ);
    }
    HRESULT get_SourceSampleRate(DWORD* v) override {
        return GetSource(v, [](const PcmFormat& in) { return static_cast<DWORD>(in.rate); });
    }
    HRESULT get_SourceChannels(DWORD* v) override {
        return GetSource(v, [](const PcmFormat& in) { return static_cast<DWORD>(in.channels); });
    }
    // The rate set, or the input's while 0 is set and the input connected.
    HRESULT get_SampleRate(DWORD* v) override {
        if (v == nullptr) return E_POINTER;
        HRESULT hr = Get(v, &Settings::sampleRate);
        if (SUCCEEDED(hr) && *v == 0) {
            DWORD source = 0;
            // Get has let go of the settings lock by now. GetSource takes the filter lock, and Set
            // takes the filter lock before the settings lock, so holding both in the other order
            // here could deadlock. Without a usable input the answer stays 0 with success.
            if (SUCCEEDED(get_SourceSampleRate(&source))) *v = source;
        }
        return hr;
    }
    HRESULT set_SampleRate(DWORD v) override {
        if (v != 0 && !IsMpegRate(v)) return E_INVALIDARG;
        return Set(v, &Settings::sampleRate);
    }
    HRESULT get_ChannelMode(DWORD* v) override { return Get(v, &Settings::channelMode); }
    HRESULT set_ChannelMode(DWORD v) override {
        if (v > 3) return E_INVALIDARG;
        return Set(v, &Settings::channelMode);
    }
    HRESULT get_CRCFlag(DWORD* v) override { return Get(v, &Settings::crc); }
    HRESULT set_CRCFlag(DWORD v) override { return Set(Flag(v), &Settings::crc); }
    HRESULT get_CopyrightFlag(DWORD* v) override { return Get(v, &Settings::copyright); }
    HRESULT set_CopyrightFlag(DWORD v) override { return Set(Flag(v), &Settings::copyright); }
    HRESULT get_OriginalFlag(DWORD* v) override { return Get(v, &Settings::original); }
    HRESULT set_OriginalFlag(DWORD v) override { return Set(Flag(v), &Settings::original); }
    HRESULT get_ForceMS(DWORD* v) override { return Get(v, &Settings::forceMS); }
    HRESULT set_ForceMS(DWORD v) override { return Set(Flag(v), &Settings::forceMS); }
    HRESULT get_EnforceVBRmin(DWORD* v) override { return Get(v, &Settings::enforceVBRmin); }
    HRESULT set_EnforceVBRmin(DWORD v) override { return Set(Flag(v), &Settings::enforceVBRmin); }
    HRESULT get_VoiceMode(DWORD* v) override { return Get(v, &Settings::voiceMode); }
    HRESULT set_VoiceMode(DWORD v) override { return Set(Flag(v), &Settings::voiceMode); }
    HRESULT get_KeepAllFreq(DWORD* v) override { return Get(v, &Settings::keepAllFreq); }
    HRESULT set_KeepAllFreq(DWORD v) override { return Set(Flag(v), &Settings::keepAllFreq); }
    HRESULT get_StrictISO(DWORD* v) override { return Get(v, &Settings::strictISO); }
    HRESULT set_StrictISO(DWORD v) override { return Set(Flag(v), &Settings::strictISO); }
    HRESULT get_NoShortBlock(DWORD* v) override { return Get(v, &Settings::noShortBlock); }
    HRESULT set_NoShortBlock(DWORD v) override { return Set(Flag(v), &Settings::noShortBlock); }
    HRESULT get_XingTag(DWORD* v) override { return Get(v, &Settings::xingTag); }
    HRESULT set_XingTag(DWORD v) override { return Set(Flag(v), &Settings::xingTag); }
    HRESULT get_ModeFixed(DWORD* v) override { return Get(v, &Settings::modeFixed); }
    HRESULT set_ModeFixed(DWORD v) override { return Set(Flag(v), &Settings::modeFixed); }

    // ---- Types -----------------------------------------------------------------
    HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override {
        return PcmOf(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Only the very type GetOutputType would offer now is accepted. Each check sets up a temporary
    // encoder to find it.
    HRESULT CheckOutputType(const AM_MEDIA_TYPE& mt) override {
        AmMediaType ours;
        if (GetOutputType(0, ours) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        return IsEqualMediaType(ours, mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // There is one type, at position 0, and it depends on the input. The encoder made here is
    // thrown away; it serves to learn what libmp3lame settles on for rate, bitrate and channels.
    HRESULT GetOutputType(int position, AmMediaType& mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        const std::optional<PcmFormat> in = PcmOf(InputPin().CurrentMediaType());
        if (!in) return VFW_E_NOT_CONNECTED;
        const Settings settings = Current();
        LamePtr gf = Configure(settings, *in);
        if (!gf) return VFW_E_TYPE_NOT_ACCEPTED;
        const int rate = lame_get_out_samplerate(gf.get());
        // VBR has no single bitrate, so the ceiling is announced: a maximum of 320 stays 320 at
        // 44100 Hz but becomes 160 at 22050 Hz.
        const int kbps = settings.variable != 0
                             ? std::min<int>(static_cast<int>(settings.variableMax), IsMpeg1Rate(rate) ? 320 : 160)
                             : lame_get_brate(gf.get());
        MPEGLAYER3WAVEFORMAT format;
        format.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
        format.wfx.nChannels = static_cast<WORD>(lame_get_num_channels(gf.get()) == 1 || lame_get_mode(gf.get()) == MONO
                                                     ? 1
                                                     : 2);
        format.wfx.nSamplesPerSec = static_cast<DWORD>(rate);
        // From kbit/s to bytes: 128 gives 16000.
        format.wfx.nAvgBytesPerSec = static_cast<DWORD>(kbps) * 1000 / 8;
        format.wfx.nBlockAlign = 1;
        format.wfx.wBitsPerSample = 0;
        format.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
        format.wID = MPEGLAYER3_ID_MPEG;
        format.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
        // The frame without padding, as FrameLength computes it: 417 for 128 kbit/s at 44100 Hz.
        // The largest value is 1440, so the cast to WORD loses nothing.
        format.nBlockSize = static_cast<WORD>((IsMpeg1Rate(rate) ? 144 : 72) * kbps * 1000 / rate);
        format.nFramesPerBlock = 1;
        // With libmp3lame's usual encoder delay of 576 samples this is 1105.
        format.nCodecDelay = static_cast<WORD>(lame_get_encoder_delay(gf.get()) + kDecoderDelay);
        mt.Clear();
        mt.majortype = MEDIATYPE_Audio;
        mt.subtype = MEDIASUBTYPE_MP3;
        mt.formattype = FORMAT_WaveFormatEx;
        mt.bFixedSizeSamples = FALSE;
        mt.lSampleSize = 0;
        if (!mt.SetFormat(&format, sizeof format)) return E_OUTOFMEMORY;
        return S_OK;
    }
    HRESULT DecideOutputBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        // One frame goes into each buffer, so the longest frame is the size DeliverFrame needs.
        return SetPoolAtLeast(alloc, *props, 8, kMaxFrameBytes);
    }

    // ---- Streaming ---------------------------------------------------------------
    HRESULT StartStreaming() override {
        // Dropped first, so a start that fails leaves no encoder of an earlier run behind.
        encoder_.reset();
        // With nothing connected the run starts without an encoder, and Receive accepts and
        // discards its samples.
        if (!OutputPin().IsConnected()) return S_OK;
        const std::optional<PcmFormat> in = PcmOf(InputPin().CurrentMediaType());
        if (!in) return VFW_E_NOT_CONNECTED;
        const Settings settings = Current();
        encoder_ = Configure(settings, *in);
        if (!encoder_) return E_FAIL;
        try {
            // Room for a full chunk of two channels, 8192 values; mono uses half.
            pcm_.assign(static_cast<std::size_t>(kChunkSamples) * 2, 0);
            mp3_.assign(kMp3ChunkBytes, 0);
            pending_.clear();
            // 12320 + 2 * 1441 = 15202 bytes: one chunk's output on top of the unfinished frame
            // left from the chunk before, so appending in a run does not normally reallocate.
            pending_.reserve(kMp3ChunkBytes + 2 * static_cast<std::size_t>(kMaxFrameBytes));
        } catch (const std::bad_alloc&) {
            encoder_.reset();
            return E_OUTOFMEMORY;
        }
        channels_ = in->channels;
        // These are read back from the encoder and not from the settings, because lame_init_params
        // may have settled on something else.
        outRate_ = lame_get_out_samplerate(encoder_.get());
        frameSamples_ = lame_get_framesize(encoder_.get());
        tagOn_ = lame_get_bWriteVbrTag(encoder_.get()) != 0;
        firstFrame_ = true;
        tagFrameBytes_ = 0;
        audioFrames_ = 0;
        // An empty time base also means that no sample has arrived yet; both ends of a run test it
        // before flushing.
        timeBase_.reset();
        finished_ = false;
        return S_OK;
    }

    void StopStreaming() override {
        // Downstream has stopped before us: what is left goes straight into
        // its file (nothing when the run encoded nothing).
        if (encoder_ && !finished_ && timeBase_) {
            ComPtr<IStream> stream = DownstreamStream();
            // Flushed even when downstream offers no stream; the bytes then have nowhere to go and
            // are dropped with pending_.
            const int bytes = lame_encode_flush(encoder_.get(), mp3_.data(), static_cast<int>(mp3_.size()));
            if (stream && bytes >= 0) {
                pending_.insert(pending_.end(), mp3_.begin(), mp3_.begin() + bytes);
                LARGE_INTEGER zero{};
                ULONG written = 0;
                // Appended at the end of the file, whatever position the last write left. The tag
                // follows, since WriteTag moves the position to the start.
                if (!pending_.empty() && SUCCEEDED(stream->Seek(zero, STREAM_SEEK_END, nullptr)))
                    stream->Write(pending_.data(), static_cast<ULONG>(pending_.size()), &written);
                WriteTag(stream.get());
            }
            finished_ = true;
        }
        pending_.clear();
        // After WriteTag, which still asks the encoder for the tag.
        encoder_.reset();
    }

    HRESULT Receive(IMediaSample* sample) override {
        std::lock_guard lock(streamLock_);
        HRESULT hr = InputPin().CheckReceive(sample);
        // S_FALSE ends it too and goes back to the caller unchanged, so the sample is not encoded.
        if (hr != S_OK) return hr;
        if (!OutputPin().IsConnected()) return S_OK;
        if (!encoder_ || finished_) return VFW_E_WRONG_STATE;
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
        // Held between 0 and the buffer's size, so a wrong length cannot make the copy below read
        // outside the buffer.
        const LONG length = std::clamp<LONG>(sample->GetActualDataLength(), 0, sample->GetSize());
        if (!timeBase_) {
            REFERENCE_TIME start = 0;
            REFERENCE_TIME stop = 0;
            // Only the first sample's time is used, or 0 if it has none. Later sample times are
            // not read, so a gap in the input does not show in the output times.
            timeBase_ = SUCCEEDED(sample->GetTime(&start, &stop)) ? start : 0;
        }
        const int blockAlign = channels_ * 2;
        // Whole sample groups only: 4098 bytes of stereo are 1024 groups, and the last 2 bytes are
        // left out.
        const int samples = length / blockAlign;
        for (int done = 0; done < samples;) {
            // 10000 samples go in as 4096, 4096 and 1808, which keeps each piece within pcm_ and
            // its output within mp3_.
            const int n = std::min(kChunkSamples, samples - done);
            // An aligned copy: the sample's bytes need not be aligned for int16.
            std::memcpy(pcm_.data(), data + static_cast<std::ptrdiff_t>(done) * blockAlign,
                        static_cast<std::size_t>(n) * blockAlign);
            // The interleaved call expects two channels. For mono the same buffer stands for left
            // and right, and the encoder, set to one input channel, reads just the left.
            const int bytes =
                channels_ == 2
                    ? lame_encode_buffer_interleaved(encoder_.get(), pcm_.data(), n, mp3_.data(),
                                                     static_cast<int>(mp3_.size()))
                    : lame_encode_buffer(encoder_.get(), pcm_.data(), pcm_.data(), n, mp3_.data(),
                                         static_cast<int>(mp3_.size()));
            // Negative is an error. Zero is normal: the encoder holds samples back until it can
            // finish a frame.
            if (bytes < 0) return E_FAIL;
            pending_.insert(pending_.end(), mp3_.begin(), mp3_.begin() + bytes);
            hr = DeliverFrames();
            // A refusal from downstream, S_FALSE included, stops the encoding at once and is
            // passed upstream.
            if (hr != S_OK) return hr;
            done += n;
        }
        return S_OK;
    }

    HRESULT EndOfStream() override {
        std::lock_guard lock(streamLock_);
        HRESULT hr = InputPin().CheckEndOfStream();
        if (hr != S_OK) return hr;
        if (!OutputPin().IsConnected()) return S_OK;
        // A run that encoded nothing leaves nothing, not a frame of silence.
        if (encoder_ && !finished_ && timeBase_) {
            // Pushes out the samples the encoder still holds, filling up the last frame. It has to
            // come before WriteTag, as the tag describes the complete stream.
            const int bytes = lame_encode_flush(encoder_.get(), mp3_.data(), static_cast<int>(mp3_.size()));
            if (bytes > 0) pending_.insert(pending_.end(), mp3_.begin(), mp3_.begin() + bytes);
            // The result is not looked at: the end of stream goes on downstream in either case.
            DeliverFrames();
            // From here on Receive refuses samples, and StopStreaming does not flush or write the
            // tag a second time.
            finished_ = true;
            // Before end of stream goes on: once downstream reports the file
            // complete, the tag is in it.
            if (ComPtr<IStream> stream = DownstreamStream()) WriteTag(stream.get());
        }
        return OutputPin().DeliverEndOfStream();
    }

protected:
    void* FindInterface(REFIID riid) override {
        // The cast matters: with two base classes the interface's pointer is not the object's own
        // address.
        if (riid == pixhaul::IID_IAudioEncoderProperties) return static_cast<IAudioEncoderProperties*>(this);
        return TransformBase::FindInterface(riid);
    }

private:
    static DWORD Flag(DWORD v) { return v != 0 ? 1 : 0; }

    // A copy, so that Configure can run on a consistent set of values without holding the lock.
    Settings Current() {
        std::lock_guard lock(settingsMutex_);
        return settings_;
    }

    // The member pointer picks the field, so all plain getters share one null check and one locked
    // read.
    HRESULT Get(DWORD* v, DWORD Settings::*field) {
        if (v == nullptr) return E_POINTER;
        std::lock_guard lock(settingsMutex_);
        *v = settings_.*field;
        return S_OK;
    }

    HRESULT Set(DWORD v, DWORD Settings::*field) {
        // Held from the state check to the store, so the filter cannot start in between. The
        // order, filter lock and then settings lock, has to be kept wherever both are taken.
        std::lock_guard filterLock(FilterLock());
        if (!IsStopped()) return E_UNEXPECTED;
        std::lock_guard lock(settingsMutex_);
        // The change is tried on a copy, so a refusal leaves the settings as they were. With a
        // connected output and stereo input, going from mode 1 to 3 turns two channels into one
        // and is refused; 1 to 0 keeps two and passes.
        Settings next = settings_;
        next.*field = v;
        // The connected output's type carries the channel count and the rate.
        if (const std::optional<PcmFormat> in = PcmOf(InputPin().CurrentMediaType());
            in && OutputPin().IsConnected() &&
            (OutputChannels(next, *in) != OutputChannels(settings_, *in) ||
             OutputRate(next, *in) != OutputRate(settings_, *in)))
            return VFW_E_ALREADY_CONNECTED;
        settings_ = next;
        return S_OK;
    }

    template <class Of>
    HRESULT GetSource(DWORD* v, Of of) {
        // The value is zeroed before the input is examined, so a caller that ignores the error
        // reads 0. The filter lock is held while the input's type is read.
        if (v == nullptr) return E_POINTER;
        *v = 0;
        std::lock_guard lock(FilterLock());
        const std::optional<PcmFormat> in = PcmOf(InputPin().CurrentMediaType());
        if (!in) return VFW_E_NOT_CONNECTED;
        *v = of(*in);
        return S_OK;
    }

    // The way round the sample path, for bytes that must land at a chosen place in the file. Empty
    // when the output is unconnected or its peer has no IStream.
    ComPtr<IStream> DownstreamStream() const {
        ComPtr<IStream> stream;
        if (IPin* peer = OutputPin().ConnectedPin(); peer != nullptr)
            peer->QueryInterface(IID_IStream, stream.put_void());
        return stream;
    }

    // The final tag over the placeholder lame wrote as the stream's first
    // frame; only when both are the same size, so nothing else is overwritten.
    void WriteTag(IStream* stream) {
        // A size of 0 means no placeholder frame was recognised in this run, so the file's start
        // belongs to audio.
        if (!tagOn_ || tagFrameBytes_ == 0) return;
        std::array<unsigned char, kMaxFrameBytes> tag{};
        // When the buffer is too small this returns the size needed without filling it; such a
        // size exceeds any recorded frame and fails the comparison below.
        const std::size_t size = lame_get_lametag_frame(encoder_.get(), tag.data(), tag.size());
        if (size != tagFrameBytes_) return;
        LARGE_INTEGER zero{};
        if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return;
        ULONG written = 0;
        stream->Write(tag.data(), static_cast<ULONG>(size), &written);
    }

    // Delivers every whole frame of pending_, one a sample.
    HRESULT DeliverFrames() {
        std::size_t at = 0;
        HRESULT hr = S_OK;
        // FrameLength reads four bytes, so fewer are left for the next call.
        while (pending_.size() - at >= 4) {
            const std::size_t length = FrameLength(pending_.data() + at);
            if (length == 0) {  // not a frame start: find the next one
                ++at;
                continue;
            }
            // The frame's tail has not been encoded yet; the start stays in pending_ until it has.
            if (pending_.size() - at < length) break;
            hr = DeliverFrame(pending_.data() + at, length);
            // Moved on even when delivery failed, so the same frame is not sent twice.
            at += length;
            if (hr != S_OK) break;
        }
        // Removed in one go after the loop. With 1000 bytes pending and frames of 417 and 418, 835
        // bytes go and 165 stay at the front.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
        return hr;
    }

    HRESULT DeliverFrame(const BYTE* frame, std::size_t length) {
        // libmp3lame leaves the tag out when it does not fit the stream's
        // frames (a low CBR bitrate); its placeholder is the first frame and
        // as long as the tag will be.
        const bool tagFrame =
            firstFrame_ && tagOn_ && lame_get_lametag_frame(encoder_.get(), nullptr, 0) == length;
        // Noted before delivery; WriteTag later compares the final tag with this length.
        if (tagFrame) tagFrameBytes_ = length;
        IMediaSample* out = nullptr;
        HRESULT hr = OutputPin().GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* to = nullptr;
        out->GetPointer(&to);
        // The sample is ours from GetDeliveryBuffer on, so this way out has to release it as well.
        if (to == nullptr || out->GetSize() < static_cast<LONG>(length)) {
            out->Release();
            return VFW_E_BUFFER_OVERFLOW;
        }
        std::memcpy(to, frame, length);
        out->SetActualDataLength(static_cast<LONG>(length));
        const REFERENCE_TIME base = timeBase_.value_or(0);
        REFERENCE_TIME start = base + TimeOf(audioFrames_);
        // The tag frame holds no sound and gets no duration: it starts and stops at the base, and
        // the first audio frame starts there too.
        REFERENCE_TIME stop = tagFrame ? start : base + TimeOf(audioFrames_ + 1);
        out->SetTime(&start, &stop);
        out->SetSyncPoint(TRUE);
        // Set on the first frame of a run only, whether that is the tag or audio.
        out->SetDiscontinuity(firstFrame_ ? TRUE : FALSE);
        // The count drives the times, so including the tag would shift all audio by one frame.
        if (!tagFrame) ++audioFrames_;
        firstFrame_ = false;
        hr = OutputPin().Deliver(out);
        out->Release();
        return hr;
    }

    REFERENCE_TIME TimeOf(int64_t frames) const {
        // Computed from the total count, so rounding does not add up. At 44100 Hz and 1152 samples
        // one frame ends at 261224 units of 100 ns, and 1000 frames end at 261224489, not
        // 261224000.
        return frames * frameSamples_ * UNITS / outRate_;
    }

    std::mutex settingsMutex_;
    Settings settings_;  // the settings lock's

    // The streaming lock's (see the class comment).
    LamePtr encoder_;
    std::vector<short> pcm_;
    std::vector<unsigned char> mp3_;
    std::vector<BYTE> pending_;  // encoded bytes not yet delivered as whole frames
    int channels_ = 0;
    // 1 and not 0, as TimeOf divides by it.
    int outRate_ = 1;
    int frameSamples_ = 1152;
    bool tagOn_ = false;
    bool firstFrame_ = true;
    std::size_t tagFrameBytes_ = 0;
    int64_t audioFrames_ = 0;
    std::optional<REFERENCE_TIME> timeBase_;
    bool finished_ = false;
};

}  // namespace

void RegisterLame() {
    static const bool registered = [] {
        RegisteredFilter entry;
        entry.clsid = pixhaul::CLSID_LAMEDShowFilter;
        entry.factory = ComClassFactory<LameEncoder>();
        entry.friendlyName = u"LAME Audio Encoder";
        entry.categories = {CLSID_LegacyAmFilterCategory};
        // This merit keeps automatic graph building from choosing the encoder; it has to be added
        // by name or class identifier.
        entry.merit = MERIT_DO_NOT_USE;
        RegFilterPin input{PINDIR_INPUT, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}};
        RegFilterPin output{PINDIR_OUTPUT, {{MEDIATYPE_Audio, MEDIASUBTYPE_MP3}}};
        entry.pins = {std::move(input), std::move(output)};
        return FilterRegistry::Register(std::move(entry));
    }();
    (void)registered;
}

}  // namespace filters
