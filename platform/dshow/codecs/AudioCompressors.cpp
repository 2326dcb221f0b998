/*
 * Registers one DirectShow compressor filter per codec and implements them all with one class over
 * libswresample and libavcodec. Type negotiation parses the PCM input, lists the formats the codec
 * offers for it and accepts only media types equal to a listed one. While streaming, each input
 * sample is noted for timing, converted to the output rate, channels and sample format, queued in
 * a fifo, and cut into frames that go to the encoder or, for PCM, straight out. Positions counted
 * in output samples tie packets back to the input's timestamps. StartStreaming has to build this
 * state before Encode does anything, and DeliverHeldBack empties converter, fifo and encoder in
 * that order.
 */
#include "platform/dshow/codecs/AudioCompressors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "platform/com/ComApi.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/codecs/CodecClassIds.h"
#include "platform/dshow/codecs/Compressor.h"

namespace win {

namespace {

enum class AudioCodec : uint8_t { Pcm, ImaAdpcm, MsAdpcm, ALaw, MuLaw, Gsm, Mp3 };

// One row describes a codec completely; AudioCompressor and the registration read everything
// codec-specific that is not in a switch from here.
struct AudioCodecInfo {
    AudioCodec codec;
    CLSID clsid;
    const char16_t* friendlyName;
    // A null name is what makes OpenEncoder skip libavcodec and Drain take the DeliverPcm path.
    const char* encoder;  // libavcodec's name; none for PCM
    // Goes into wFormatTag, and through FourCCGuid into the media subtype and the registered
    // output pin, so these agree for every compressed codec.
    WORD formatTag;
};

// Needs static storage: each filter and each registered factory keeps a reference to its row
// instead of a copy.
const AudioCodecInfo kCodecs[] = {
    {AudioCodec::Pcm, CLSID_AcmPcm, u"PCM", nullptr, WAVE_FORMAT_PCM},
    {AudioCodec::ImaAdpcm, CLSID_AcmImaAdpcm, u"IMA ADPCM", "adpcm_ima_wav", WAVE_FORMAT_DVI_ADPCM},
    {AudioCodec::MsAdpcm, CLSID_AcmMsAdpcm, u"Microsoft ADPCM", "adpcm_ms", WAVE_FORMAT_ADPCM},
    {AudioCodec::ALaw, CLSID_AcmALaw, u"CCITT A-Law", "pcm_alaw", WAVE_FORMAT_ALAW},
    {AudioCodec::MuLaw, CLSID_AcmMuLaw, u"CCITT u-Law", "pcm_mulaw", WAVE_FORMAT_MULAW},
    {AudioCodec::Gsm, CLSID_AcmGsm610, u"GSM 6.10", "libgsm_ms", WAVE_FORMAT_GSM610},
    {AudioCodec::Mp3, CLSID_AcmMpegLayer3, u"MPEG Layer-3", "libmp3lame", WAVE_FORMAT_MPEGLAYER3},
};

// The rates each codec lists (highest first); the input's own rate is
// listed too by the codecs that take any rate.
constexpr DWORD kPcmRates[] = {48000, 44100, 32000, 22050, 16000, 11025, 8000};
// Used by both ADPCM codecs and both companded ones, through the default case of RatesOf.
constexpr DWORD kWaveRates[] = {44100, 22050, 11025, 8000};
constexpr DWORD kGsmRates[] = {8000};
constexpr DWORD kMp3Rates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
// The order is the listing order, so 16 bits comes first at each rate. Output may be 24 or 32 bits
// although the input is limited to 8 or 16.
constexpr WORD kPcmBits[] = {16, 8, 24, 32};

// The samples a packet of the codecs without blocks of their own holds at most.
constexpr int kChunkSamples = 4096;
// The GSM 6.10 block: two 160-sample frames in 65 bytes.
constexpr WORD kGsmBlockBytes = 65;
// Must stay a WORD: MakeAudioType appends this object's own bytes as the two extra bytes of the
// GSM format block.
constexpr WORD kGsmBlockSamples = 320;
// The standard coefficient pairs of Microsoft ADPCM (published values).
constexpr int16_t kMsAdpcmCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},      {192, 64},
                                                {240, 0}, {460, -208}, {392, -232}};

// One output format, as listed.
struct AudioFormat {
    DWORD rate = 0;
    WORD channels = 0;
    // Stays 0 for the compressed codecs, so the duplicate test in ListFormats compares equal on
    // it.
    WORD bits = 0;  // PCM only
};

// The PCM input.
struct PcmInput {
    DWORD rate = 0;
    WORD channels = 0;
    WORD bits = 0;
};

// Returns the input's shape, or nothing if the type is not usable PCM. Everything else takes its
// input from here, so the ranges checked below hold throughout: 1 to 8 channels, 8 or 16 bits, and
// a rate that is never zero and can be divided by.
std::optional<PcmInput> ParsePcmInput(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM || mt.formattype != FORMAT_WaveFormatEx)
        return std::nullopt;
    // A plain PCM format block may lack the trailing cbSize word, so a block shorter by that one
    // WORD is still accepted. The copy below is limited to the bytes present for the same reason.
    if (mt.pbFormat == nullptr || mt.cbFormat < sizeof(WAVEFORMATEX) - sizeof(WORD)) return std::nullopt;
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, mt.pbFormat, std::min<std::size_t>(mt.cbFormat, sizeof wfx));
    if (wfx.wFormatTag != WAVE_FORMAT_PCM || (wfx.wBitsPerSample != 8 && wfx.wBitsPerSample != 16)) return std::nullopt;
    if (wfx.nChannels < 1 || wfx.nChannels > 8 || wfx.nSamplesPerSec < 1000 || wfx.nSamplesPerSec > 384000)
        return std::nullopt;
    // Encode computes its sample count from channels and bits, not from nBlockAlign, so the two
    // have to agree: 16-bit stereo must say 4.
    if (wfx.nBlockAlign != wfx.nChannels * wfx.wBitsPerSample / 8) return std::nullopt;
    return PcmInput{wfx.nSamplesPerSec, wfx.nChannels, wfx.wBitsPerSample};
}

// True for the codecs that can run at the input's own rate even when RatesOf does not contain it.
// GSM and MP3 are held to their fixed tables.
bool AnyRate(AudioCodec codec) {
    return codec != AudioCodec::Gsm && codec != AudioCodec::Mp3;
}

std::vector<DWORD> RatesOf(AudioCodec codec) {
    switch (codec) {
        case AudioCodec::Pcm:
            return {std::begin(kPcmRates), std::end(kPcmRates)};
        case AudioCodec::Gsm:
            return {std::begin(kGsmRates), std::end(kGsmRates)};
        case AudioCodec::Mp3:
            return {std::begin(kMp3Rates), std::end(kMp3Rates)};
        default:
            return {std::begin(kWaveRates), std::end(kWaveRates)};
    }
}

// The ADPCM block: 256 bytes a channel up to 11025 Hz, doubling with the rate.
WORD AdpcmBlockAlign(const AudioFormat& f) {
    // Integer division gives 0 below 11025 Hz, hence the lower limit of 1; the upper limit of 4
    // stops the growth at 1024 bytes a channel. 8000 Hz mono gives 256, 22050 Hz mono 512, and
    // 44100 Hz stereo 256 * 2 * 4 = 2048.
    const DWORD scale = std::max<DWORD>(1, f.rate / 11025);
    return static_cast<WORD>(256 * f.channels * std::min<DWORD>(scale, 4));
}

// Each channel's block header takes 4 bytes and carries one sample in IMA, or 7 bytes and two
// samples in Microsoft ADPCM; the remaining bytes hold two 4-bit samples each. A mono block of 256
// bytes gives (256 - 4) * 8 / 4 + 1 = 505 samples for IMA and (256 - 7) * 8 / 4 + 2 = 500 for
// Microsoft.
WORD AdpcmSamplesPerBlock(AudioCodec codec, const AudioFormat& f) {
    const int align = AdpcmBlockAlign(f);
    const int ch = f.channels;
    return codec == AudioCodec::ImaAdpcm ? static_cast<WORD>((align - 4 * ch) * 8 / (4 * ch) + 1)
                                         : static_cast<WORD>((align - 7 * ch) * 8 / (4 * ch) + 2);
}

// MPEG layer-3 bit rates: 64 kbit/s a channel at the MPEG-1 rates, half that
// at MPEG-2's and a quarter at MPEG-2.5's.
DWORD Mp3BitRate(const AudioFormat& f) {
    // 44100 Hz stereo gets 128000 bit/s, 22050 Hz mono 32000 and 8000 Hz mono 16000. The encoder
    // and the media type both take their rate from here, so they cannot disagree.
    const DWORD perChannel = f.rate >= 32000 ? 64000 : f.rate >= 16000 ? 32000 : 16000;
    return perChannel * f.channels;
}

// The formats of a codec for an input, in the order listed: the input's own
// rate and channels (and bits) first, then rates from the highest, stereo
// before mono.
std::vector<AudioFormat> ListFormats(AudioCodec codec, const PcmInput& in) {
    // The order matters to callers: entry 0 becomes the preferred output type, and GetMediaType
    // and Capability use the index as their position. A-law with 48000 Hz stereo input lists 9
    // formats: 48000 stereo, then four rates in stereo and mono.
    std::vector<AudioFormat> list;
    // Drops repeats, since the input's own format usually turns up again in the loops over the
    // tables. The first occurrence keeps its place.
    auto add = [&](DWORD rate, WORD channels, WORD bits) {
        const AudioFormat f{rate, channels, bits};
        for (const AudioFormat& g : list)
            if (g.rate == f.rate && g.channels == f.channels && g.bits == f.bits) return;
        list.push_back(f);
    };
    const std::vector<DWORD> rates = RatesOf(codec);
    const std::vector<WORD> channels = codec == AudioCodec::Gsm ? std::vector<WORD>{1} : std::vector<WORD>{2, 1};
    // The single 0 lets the compressed codecs go through the same loops as PCM, once per rate and
    // channel count.
    const std::vector<WORD> bits = codec == AudioCodec::Pcm ? std::vector<WORD>(std::begin(kPcmBits), std::end(kPcmBits))
                                                          : std::vector<WORD>{0};
    const bool ownRate = AnyRate(codec) || std::find(rates.begin(), rates.end(), in.rate) != rates.end();
    // Inputs with more than two channels are offered as stereo; the converter mixes them down.
    const WORD ownChannels = std::min<WORD>(in.channels, 2);
    // For GSM a stereo input fails the channel test, so nothing is put in front and the list is
    // just 8000 Hz mono. An MP3 input at 96000 Hz fails the rate test and starts with 48000 Hz
    // stereo.
    if (ownRate && std::find(channels.begin(), channels.end(), ownChannels) != channels.end()) {
        // Puts the input's own bit depth ahead of the table's order: 8-bit input lists 8 bits
        // first, then 16, 24 and 32.
        add(in.rate, ownChannels, codec == AudioCodec::Pcm ? in.bits : 0);
        for (WORD b : bits) add(in.rate, ownChannels, b);
    }
    for (DWORD rate : rates)
        for (WORD ch : channels)
            for (WORD b : bits) add(rate, ch, b);
    return list;
}

// Builds the full media type for a listed format. FindFormat recognises a type by building each
// candidate here and comparing, so the result has to depend on nothing but the codec and the
// format. Throws bad_alloc if the format block cannot be stored.
AmMediaType MakeAudioType(const AudioCodecInfo& info, const AudioFormat& f) {
    if (info.codec == AudioCodec::Pcm) return MakePcmAudioType(f.channels, f.rate, f.bits);
    std::vector<BYTE> block;
    WAVEFORMATEX wfx;
    wfx.wFormatTag = info.formatTag;
    wfx.nChannels = f.channels;
    wfx.nSamplesPerSec = f.rate;
    // The block is the WAVEFORMATEX followed directly by the codec's extra fields; cbSize must
    // equal the number of bytes appended after it.
    auto append = [&block](const void* data, std::size_t size) {
        const auto* p = static_cast<const BYTE*>(data);
        block.insert(block.end(), p, p + size);
    };
    switch (info.codec) {
        case AudioCodec::ImaAdpcm:
        case AudioCodec::MsAdpcm: {
            const WORD samples = AdpcmSamplesPerBlock(info.codec, f);
            wfx.nBlockAlign = AdpcmBlockAlign(f);
            wfx.wBitsPerSample = 4;
            // Bytes per second is blocks per second times block size, computed in 64 bits before
            // dividing. IMA at 44100 Hz stereo: 44100 * 2048 / 2041 = 44251.
            wfx.nAvgBytesPerSec = static_cast<DWORD>(uint64_t{f.rate} * wfx.nBlockAlign / samples);
            // IMA adds only the samples per block (2 bytes). Microsoft ADPCM adds that, the pair
            // count (2) and seven pairs of two 16-bit values (28), which makes 32.
            wfx.cbSize = info.codec == AudioCodec::ImaAdpcm ? 2 : 32;
            append(&wfx, sizeof wfx);
            append(&samples, sizeof samples);
            if (info.codec == AudioCodec::MsAdpcm) {
                const WORD count = 7;
                append(&count, sizeof count);
                append(kMsAdpcmCoefficients, sizeof kMsAdpcmCoefficients);
            }
            break;
        }
        case AudioCodec::ALaw:
        case AudioCodec::MuLaw:
            wfx.nBlockAlign = f.channels;
            wfx.wBitsPerSample = 8;
            wfx.nAvgBytesPerSec = f.rate * f.channels;
            append(&wfx, sizeof wfx);
            break;
        case AudioCodec::Gsm: {
            wfx.nBlockAlign = kGsmBlockBytes;
            // At 8000 Hz this is 8000 * 65 / 320 = 1625 bytes per second.
            wfx.nAvgBytesPerSec = static_cast<DWORD>(uint64_t{f.rate} * kGsmBlockBytes / kGsmBlockSamples);
            wfx.cbSize = 2;
            append(&wfx, sizeof wfx);
            append(&kGsmBlockSamples, sizeof kGsmBlockSamples);
            break;
        }
        case AudioCodec::Mp3: {
            MPEGLAYER3WAVEFORMAT mp3;
            // The common fields are copied here and the rest is filled in on the copy, so the
            // outer wfx has no MP3 block alignment. The sample size further down therefore does
            // not read it for MP3.
            mp3.wfx = wfx;
            const DWORD bitRate = Mp3BitRate(f);
            mp3.wfx.nAvgBytesPerSec = bitRate / 8;
            mp3.wfx.nBlockAlign = 1;
            mp3.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
            mp3.wID = MPEGLAYER3_ID_MPEG;
            mp3.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
            // A layer-3 frame holds 1152 samples from 32000 Hz up and 576 below, and 144 and 72
            // are those counts over 8 bits. 44100 Hz stereo gives 144 * 128000 / 44100 = 417
            // bytes, rounded down; frames with padding are one byte longer.
            mp3.nBlockSize = static_cast<WORD>((f.rate >= 32000 ? 144 : 72) * bitRate / f.rate);
            mp3.nFramesPerBlock = 1;
            append(&mp3, sizeof mp3);
            break;
        }
        case AudioCodec::Pcm:
            break;
    }
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = FourCCGuid(info.formatTag);
    mt.formattype = FORMAT_WaveFormatEx;
    const bool blocks = info.codec != AudioCodec::Mp3;
    // MP3 frames vary in length, so the type declares no fixed size and lSampleSize 0. The others
    // come in whole units of nBlockAlign.
    mt.bFixedSizeSamples = blocks ? TRUE : FALSE;
    mt.lSampleSize = blocks ? wfx.nBlockAlign : 0;
    if (!mt.SetFormat(block.data(), static_cast<ULONG>(block.size()))) throw std::bad_alloc();
    return mt;
}

// A stretch of input whose samples follow each other without a gap: the
// output sample at `position` (counted at the output rate) has `time`.
struct Segment {
    // May lie ahead of what has been encoded so far: segments are noted when input arrives, and
    // packets for earlier positions can still follow.
    int64_t position = 0;
    REFERENCE_TIME time = 0;
    bool discontinuity = false;
    // Set by TimesOf once a packet has carried the discontinuity, so that it is reported on one
    // packet only.
    bool announced = false;
};
// Bounds the history for packets that come out after newer input was noted. Once it is full, a new
// segment overwrites the oldest.
constexpr std::size_t kSegments = 32;

// Thread contract: as CompressorFilter. The chosen output type is guarded by
// the filter lock; the converter, the encoder and the timing are made by
// StartStreaming and used under the streaming lock.
class AudioCompressor final : public CompressorFilter {
public:
    explicit AudioCompressor(const AudioCodecInfo& info) : CompressorFilter(info.clsid), info_(info) {}

    HRESULT CheckInputType(const AM_MEDIA_TYPE& mtIn) override {
        return ParsePcmInput(mtIn) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT StartStreaming() override;
    void StopStreaming() override { FreeStreaming(); }
    HRESULT DeliverHeldBack() override;

protected:
    // After a format was chosen only that exact type passes; before that, any format listed for
    // this input does.
    HRESULT CheckTransform(const AM_MEDIA_TYPE& mtIn, const AM_MEDIA_TYPE& mtOut) override {
        const std::optional<PcmInput> in = ParsePcmInput(mtIn);
        if (!in) return VFW_E_TYPE_NOT_ACCEPTED;
        if (chosen_ && IsEqualMediaType(*chosen_, mtOut)) return S_OK;
        return !chosen_ && FindFormat(*in, mtOut) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT Encode(IMediaSample* in) override;

    HRESULT PreferredOutputType(AmMediaType& mt) override { return GetMediaType(0, mt); }
    HRESULT ChooseOutputType(const AM_MEDIA_TYPE& mt) override;
    int CapabilityCount() override;
    HRESULT Capability(int index, AmMediaType& mt, BYTE* caps) override;
    int CapabilitySize() const override { return sizeof(AUDIO_STREAM_CONFIG_CAPS); }

private:
    // The listed format the type is, if it is one.
    std::optional<AudioFormat> FindFormat(const PcmInput& in, const AM_MEDIA_TYPE& mt) const;
    std::optional<AudioFormat> ChosenFormatLocked() const;
    int PacketBytes() const;
    bool OpenEncoder();
    HRESULT Feed(const uint8_t* data, int samples);
    HRESULT Drain(bool atEnd);
    HRESULT SendFrame(int samples);
    HRESULT ReceivePackets();
    HRESULT DeliverPcm(int samples);
    PacketTimes TimesOf(int64_t position, int64_t samples);
    void NoteInputTime(IMediaSample* in, int samples);
    void FreeStreaming();

    // Refers into kCodecs, which outlives every filter.
    const AudioCodecInfo& info_;
    std::optional<AmMediaType> chosen_;  // filter lock: SetFormat's

    // The streaming state (StartStreaming, then the streaming lock).
    PcmInput input_;
    AudioFormat output_;
    // Set by OpenEncoder. The converter, the fifo and both frames are all created with it, so it
    // has to be known before any of them.
    AVSampleFormat sampleFormat_ = AV_SAMPLE_FMT_NONE;  // what the converter makes
    SwrContextPtr resampler_;
    AvCodecContextPtr encoder_;  // none for PCM
    // Its nb_samples is the capacity of the buffer, not the amount last converted; Feed relies on
    // that to decide when to grow it.
    AvFramePtr staging_;         // the converter's output of one input sample
    AvFramePtr frame_;           // one encoder frame (or PCM chunk)
    AvPacketPtr packet_;
    // A raw pointer owned by this object and released in FreeStreaming.
    AVAudioFifo* fifo_ = nullptr;
    std::vector<uint8_t> packed_;  // 24-bit PCM, packed
    int frameSamples_ = 0;         // samples an encoder frame holds
    bool fixedFrames_ = false;     // every frame but maybe the last holds frameSamples_
    // Counted at the output rate. written_ minus taken_ is what waits in the fifo, and both share
    // the zero point of Segment::position.
    int64_t written_ = 0;          // samples into the fifo since the start
    int64_t taken_ = 0;            // samples out of the fifo since the start
    // Set by DeliverHeldBack and cleared by StartStreaming. Encode restarts everything when it
    // finds this set, because a flushed encoder takes no more frames.
    bool drained_ = false;
    std::array<Segment, kSegments> segments_{};
    std::size_t segmentCount_ = 0;  // the newest is segments_[(segmentCount_ - 1) % kSegments]
};

// Compares whole media types instead of parsing the given one, so a type that differs in any
// compared field is not recognised even if its rate and channels fit.
std::optional<AudioFormat> AudioCompressor::FindFormat(const PcmInput& in, const AM_MEDIA_TYPE& mt) const {
    for (const AudioFormat& f : ListFormats(info_.codec, in))
        if (IsEqualMediaType(MakeAudioType(info_, f), mt)) return f;
    return std::nullopt;
}

// Returns nothing when no format was chosen, and also when the chosen one is not in the list for
// the present input, as after a reconnection at another rate.
std::optional<AudioFormat> AudioCompressor::ChosenFormatLocked() const {
    const std::optional<PcmInput> in = ParsePcmInput(InputPin().CurrentMediaType());
    if (!in || !chosen_) return std::nullopt;
    return FindFormat(*in, *chosen_);
}

// Offers the chosen format alone when it suits the current input, otherwise the whole list by
// position. Without a PCM input type the enumeration ends at once, since the formats depend on the
// input.
HRESULT AudioCompressor::GetMediaType(int position, AmMediaType& mt) {
    if (position < 0) return E_INVALIDARG;
    const std::optional<PcmInput> in = ParsePcmInput(InputPin().CurrentMediaType());
    if (!in) return VFW_S_NO_MORE_ITEMS;
    try {
        if (ChosenFormatLocked()) {
            if (position > 0) return VFW_S_NO_MORE_ITEMS;
            mt = *chosen_;
            return S_OK;
        }
        const std::vector<AudioFormat> list = ListFormats(info_.codec, *in);
        if (static_cast<std::size_t>(position) >= list.size()) return VFW_S_NO_MORE_ITEMS;
        mt = MakeAudioType(info_, list[static_cast<std::size_t>(position)]);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Needs the input type first, because the choice is checked against the list made for it. A
// rejected type leaves the earlier choice as it was.
HRESULT AudioCompressor::ChooseOutputType(const AM_MEDIA_TYPE& mt) {
    const std::optional<PcmInput> in = ParsePcmInput(InputPin().CurrentMediaType());
    if (!in) return VFW_E_NOT_CONNECTED;
    if (!FindFormat(*in, mt)) return VFW_E_INVALIDMEDIATYPE;
    chosen_ = AmMediaType(mt);
    return S_OK;
}

// Counts the full list even after a format was chosen, unlike GetMediaType, so an application can
// still see the alternatives.
int AudioCompressor::CapabilityCount() {
    const std::optional<PcmInput> in = ParsePcmInput(InputPin().CurrentMediaType());
    return in ? static_cast<int>(ListFormats(info_.codec, *in).size()) : 0;
}

// Writes CapabilitySize() bytes to caps, which the caller has to provide. An index outside the
// list gives S_FALSE.
HRESULT AudioCompressor::Capability(int index, AmMediaType& mt, BYTE* caps) {
    const std::optional<PcmInput> in = ParsePcmInput(InputPin().CurrentMediaType());
    if (!in) return VFW_E_NOT_CONNECTED;
    const std::vector<AudioFormat> list = ListFormats(info_.codec, *in);
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return S_FALSE;
    const AudioFormat& f = list[static_cast<std::size_t>(index)];
    mt = MakeAudioType(info_, f);
    const auto* wfx = mt.FormatAs<WAVEFORMATEX>();
    AUDIO_STREAM_CONFIG_CAPS c;
    c.guid = MEDIATYPE_Audio;
    // Each listed format is a capability of its own, so minimum and maximum coincide and the
    // granularities have nothing to step over.
    c.MinimumChannels = c.MaximumChannels = f.channels;
    c.ChannelsGranularity = 1;
    c.MinimumBitsPerSample = c.MaximumBitsPerSample = wfx->wBitsPerSample;
    c.BitsPerSampleGranularity = 1;
    c.MinimumSampleFrequency = c.MaximumSampleFrequency = f.rate;
    c.SampleFrequencyGranularity = 1;
    std::memcpy(caps, &c, sizeof c);
    return S_OK;
}

// The most bytes one output sample holds.
int AudioCompressor::PacketBytes() const {
    const auto* wfx = OutputPin().CurrentMediaType().FormatAs<WAVEFORMATEX>();
    if (wfx == nullptr) return 0;
    switch (info_.codec) {
        case AudioCodec::ImaAdpcm:
        case AudioCodec::MsAdpcm:
        case AudioCodec::Gsm:
            return wfx->nBlockAlign;
        case AudioCodec::Mp3:
            return 8192;  // a layer-3 frame is below 2 KiB at every listed rate
        default:
            return kChunkSamples * wfx->nBlockAlign;
    }
}

HRESULT AudioCompressor::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    return SetOutputPool(pAlloc, *pProps, PacketBytes(), 8);
}

// Decides sampleFormat_, frameSamples_ and fixedFrames_, on which the rest of StartStreaming
// builds. A false return may leave encoder_ allocated; the caller frees it.
bool AudioCompressor::OpenEncoder() {
    if (info_.encoder == nullptr) {
        // The converter has no packed 24-bit format, so 24-bit output is made as 32-bit values and
        // shortened in DeliverPcm.
        sampleFormat_ = output_.bits == 8 ? AV_SAMPLE_FMT_U8 : output_.bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
        frameSamples_ = kChunkSamples;
        fixedFrames_ = false;
        return true;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(info_.encoder);
    if (codec == nullptr || codec->sample_fmts == nullptr) return false;
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) return false;
    encoder_->sample_rate = static_cast<int>(output_.rate);
    av_channel_layout_default(&encoder_->ch_layout, output_.channels);
    // Takes the first format the encoder lists, planar or interleaved; the converter is then set
    // up to produce it.
    encoder_->sample_fmt = codec->sample_fmts[0];
    // One tick per output sample, so the timestamps SendFrame sets and those on the packets are
    // sample positions that TimesOf can use directly.
    encoder_->time_base = AVRational{1, static_cast<int>(output_.rate)};
    switch (info_.codec) {
        case AudioCodec::ImaAdpcm:
        case AudioCodec::MsAdpcm:
            // Has to be set before the encoder is opened, and from the same function as
            // nBlockAlign, or the blocks would not match the announced format.
            av_opt_set_int(encoder_->priv_data, "block_size", AdpcmBlockAlign(output_), 0);
            break;
        case AudioCodec::Gsm:
            encoder_->bit_rate = 13000;
            break;
        case AudioCodec::Mp3:
            encoder_->bit_rate = Mp3BitRate(output_);
            break;
        default:
            break;
    }
    if (avcodec_open2(encoder_.get(), codec, nullptr) < 0) return false;
    sampleFormat_ = encoder_->sample_fmt;
    // Encoders that take frames of any length report a frame size of 0; they get chunks of up to
    // kChunkSamples instead.
    fixedFrames_ = encoder_->frame_size > 0;
    frameSamples_ = fixedFrames_ ? encoder_->frame_size : kChunkSamples;
    return true;
}

// Builds the whole streaming state from the connected types, and frees it again on every failure
// after that began. Encode also calls this to begin anew after a drain, hence the release at the
// top.
HRESULT AudioCompressor::StartStreaming() {
    FreeStreaming();
    // With a pin unconnected there is nothing to build. resampler_ stays null, and Encode and
    // DeliverHeldBack take that as not streaming.
    if (!InputPin().IsConnected() || !OutputPin().IsConnected()) return S_OK;
    const std::optional<PcmInput> in = ParsePcmInput(InputPin().CurrentMediaType());
    const std::optional<AudioFormat> out = in ? FindFormat(*in, OutputPin().CurrentMediaType()) : std::nullopt;
    if (!out) return VFW_E_TYPE_NOT_ACCEPTED;
    input_ = *in;
    output_ = *out;
    // Comes before the converter because the encoder determines the sample format the converter
    // has to produce.
    if (!OpenEncoder()) {
        FreeStreaming();
        return E_FAIL;
    }
    AVChannelLayout inLayout;
    AVChannelLayout outLayout;
    av_channel_layout_default(&inLayout, input_.channels);
    av_channel_layout_default(&outLayout, output_.channels);
    SwrContext* resampler = nullptr;
    const int made = swr_alloc_set_opts2(&resampler, &outLayout, sampleFormat_, static_cast<int>(output_.rate),
                                         &inLayout, input_.bits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16,
                                         static_cast<int>(input_.rate), 0, nullptr);
    // Ownership is taken before the result is checked, so the failure path below releases it
    // through FreeStreaming.
    resampler_.reset(resampler);
    // Mono goes into both channels of stereo at its own level (the default
    // mix lowers it by 3 dB).
    if (made >= 0 && input_.channels == 1 && output_.channels == 2) {
        const double both[2] = {1.0, 1.0};
        // The matrix has one row per output channel and one column for the single input, hence the
        // stride of 1. It has to be set before swr_init, which builds the mixing from it.
        swr_set_matrix(resampler, both, 1);
    }
    if (made < 0 || swr_init(resampler_.get()) < 0) {
        FreeStreaming();
        return E_FAIL;
    }
    // Room for a second of sound at a time; a longer input buffer grows these once.
    const int staged = static_cast<int>(output_.rate) + 256;
    staging_.reset(av_frame_alloc());
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    // Holds a full staging frame on top of a partial encoder frame left from before. The write in
    // Feed enlarges the fifo if that is not enough.
    fifo_ = av_audio_fifo_alloc(sampleFormat_, output_.channels, staged + frameSamples_);
    if (!staging_ || !frame_ || !packet_ || fifo_ == nullptr) {
        FreeStreaming();
        return E_OUTOFMEMORY;
    }
    // Format, layout and sample count must be set before av_frame_get_buffer, which computes the
    // buffer size from them.
    for (AVFrame* f : {staging_.get(), frame_.get()}) {
        f->format = sampleFormat_;
        av_channel_layout_default(&f->ch_layout, output_.channels);
        f->sample_rate = static_cast<int>(output_.rate);
        f->nb_samples = f == staging_.get() ? staged : frameSamples_;
        if (av_frame_get_buffer(f, 0) < 0) {
            FreeStreaming();
            return E_OUTOFMEMORY;
        }
    }
    try {
        // Sized for a full chunk, so DeliverPcm never has to allocate: 4096 samples in stereo take
        // 4096 * 2 * 3 = 24576 bytes.
        if (output_.bits == 24) packed_.resize(static_cast<std::size_t>(frameSamples_) * output_.channels * 3);
    } catch (const std::bad_alloc&) {
        FreeStreaming();
        return E_OUTOFMEMORY;
    }
    written_ = 0;
    taken_ = 0;
    drained_ = false;
    // Enough to forget the old segments: their entries stay in the array but are not read until
    // overwritten.
    segmentCount_ = 0;
    return S_OK;
}

// Works on partly built state and may be called repeatedly. It leaves the counters and segments
// alone; StartStreaming resets those.
void AudioCompressor::FreeStreaming() {
    if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
    packet_.reset();
    frame_.reset();
    staging_.reset();
    encoder_.reset();
    resampler_.reset();
}

// Starts a new segment where the input's time leaves the count of samples
// by more than half the buffer (a lost buffer, a new start).
void AudioCompressor::NoteInputTime(IMediaSample* in, int samples) {
    // Has to run before the input is converted, because written_ and the converter's delay must
    // still describe the state in front of it.
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const bool timed = SUCCEEDED(in->GetTime(&start, &stop));
    const bool discontinuity = in->IsDiscontinuity() == S_OK;
    // The output samples of this input begin after what the converter still holds.
    const int64_t position = written_ + swr_get_delay(resampler_.get(), output_.rate);
    if (segmentCount_ > 0 && !discontinuity) {
        // Input without a time that continues the stream keeps the current segment, so its packets
        // are timed by counting samples.
        if (!timed) return;
        const Segment& last = segments_[(segmentCount_ - 1) % kSegments];
        // Where the input would start if no sound were missing. One second of output after the
        // segment's start adds UNITS to its time.
        const REFERENCE_TIME expected = last.time + (position - last.position) * UNITS / output_.rate;
        // Half of this input's duration, with a small floor for very short buffers. 4410 samples
        // at 44100 Hz last 100 ms, so a deviation of up to 50 ms is taken as jitter and ignored.
        const REFERENCE_TIME tolerance =
            std::max<REFERENCE_TIME>(MILLISECONDS, int64_t{samples} * UNITS / input_.rate / 2);
        if (start - expected <= tolerance && expected - start <= tolerance) return;
    }
    Segment s;
    s.position = position;
    // Without a time of its own, the segment continues from the previous one's clock; the very
    // first one then starts at 0.
    if (timed) {
        s.time = start;
    } else if (segmentCount_ > 0) {
        const Segment& last = segments_[(segmentCount_ - 1) % kSegments];
        s.time = last.time + (position - last.position) * UNITS / output_.rate;
    }
    // A jump in the timestamps alone changes the times but is not flagged; only the input's own
    // flag or the start of streaming is.
    s.discontinuity = discontinuity || segmentCount_ == 0;
    segments_[segmentCount_ % kSegments] = s;
    ++segmentCount_;
}

// Maps a stretch of output samples to stream time. It changes the segment it uses, through
// `announced`, so it has to be called once per delivered packet and in order.
PacketTimes AudioCompressor::TimesOf(int64_t position, int64_t samples) {
    PacketTimes t;
    t.syncPoint = true;
    // With no segment there is no time to give, so the packet goes out untimed.
    if (segmentCount_ == 0) return t;
    // The newest segment that begins at or before the position (the oldest
    // one kept for a position before them all, as the encoder's lead-in is).
    const std::size_t oldest = segmentCount_ > kSegments ? segmentCount_ - kSegments : 0;
    // Searches from the newest backwards, since packets usually belong to recent input, and stops
    // at the oldest entry not yet overwritten.
    std::size_t i = segmentCount_ - 1;
    while (i > oldest && segments_[i % kSegments].position > position) --i;
    Segment& s = segments_[i % kSegments];
    // A position before the segment, such as an encoder's lead-in, is clamped to the segment's
    // start instead of giving an earlier time.
    const int64_t offset = std::max<int64_t>(position - s.position, 0);
    t.hasTimes = true;
    // Both ends are computed from the segment's start, so rounding does not add up and adjoining
    // packets in a segment share their boundary. With a segment at position 44100 and 5 s,
    // position 48510 at 44100 Hz has offset 4410 and starts at 5.1 s.
    t.start = s.time + offset * UNITS / output_.rate;
    t.stop = s.time + (offset + samples) * UNITS / output_.rate;
    if (s.discontinuity && !s.announced) {
        t.discontinuity = true;
        s.announced = true;
    }
    return t;
}

// Entry point for each input sample. Without streaming state the sample is dropped with S_OK.
HRESULT AudioCompressor::Encode(IMediaSample* in) {
    if (!resampler_) return S_OK;
    if (drained_) {
        // Samples after the end (a flush, then more): start again.
        HRESULT hr = StartStreaming();
        if (FAILED(hr)) return hr;
    }
    BYTE* data = nullptr;
    if (FAILED(in->GetPointer(&data)) || data == nullptr) return E_POINTER;
    // Counts samples per channel; the division drops an incomplete one at the end. 16-bit stereo
    // uses 4 bytes each, so 10 bytes give 2.
    const int samples = std::max<LONG>(in->GetActualDataLength(), 0) / (input_.channels * input_.bits / 8);
    if (samples == 0) return S_OK;
    NoteInputTime(in, samples);
    return Feed(data, samples);
}

// Converts input samples (none: what the converter still holds, at the end)
// into the fifo, then encodes every whole frame in it.
HRESULT AudioCompressor::Feed(const uint8_t* data, int samples) {
    // An upper bound that includes what the converter already holds, so one swr_convert call can
    // return everything available.
    const int room = swr_get_out_samples(resampler_.get(), samples);
    if (room > staging_->nb_samples) {
        // A longer buffer than any before: the staging frame grows once.
        AvFramePtr larger(av_frame_alloc());
        if (!larger) return E_OUTOFMEMORY;
        larger->format = sampleFormat_;
        av_channel_layout_default(&larger->ch_layout, output_.channels);
        larger->nb_samples = room;
        if (av_frame_get_buffer(larger.get(), 0) < 0) return E_OUTOFMEMORY;
        staging_ = std::move(larger);
    }
    // One plane is enough because the PCM input is interleaved whatever its channel count.
    const uint8_t* planes[1] = {data};
    // A null input tells the converter to flush its tail. Getting 0 samples back is normal when it
    // needs more input first.
    const int made = swr_convert(resampler_.get(), staging_->data, staging_->nb_samples,
                                 data != nullptr ? planes : nullptr, samples);
    if (made < 0) return E_FAIL;
    if (made > 0 && av_audio_fifo_write(fifo_, reinterpret_cast<void**>(staging_->data), made) < made)
        return E_OUTOFMEMORY;
    // Advanced only after the fifo took the samples, so the next NoteInputTime counts from what
    // was really queued.
    written_ += made;
    return Drain(false);
}

// Encodes the whole frames in the fifo; at the end also the rest, filled up
// with silence where the codec takes only whole frames.
HRESULT AudioCompressor::Drain(bool atEnd) {
    for (;;) {
        const int available = av_audio_fifo_size(fifo_);
        // Codecs without a fixed frame size never wait: whatever is there goes out. With frames of
        // 1152 and 3000 samples queued, two frames leave and 696 wait for more input or the end.
        if (available == 0 || (available < frameSamples_ && fixedFrames_ && !atEnd)) return S_OK;
        const int n = std::min(available, frameSamples_);
        if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), n) < n) return E_FAIL;
        HRESULT hr = encoder_ ? SendFrame(n) : DeliverPcm(n);
        // Anything but S_OK stops the loop, success codes included, and is handed up to the
        // caller; the samples not yet read stay in the fifo.
        if (hr != S_OK) return hr;
    }
}

// Encodes the samples Drain has just read into frame_, then delivers every packet that makes
// ready.
HRESULT AudioCompressor::SendFrame(int samples) {
    int coded = samples;
    // Only a short final frame gets here, for an encoder that does not accept one. With frames of
    // 320 and 100 samples left, 220 samples of silence are added.
    if (samples < frameSamples_ && fixedFrames_ &&
        (encoder_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) == 0) {
        av_samples_set_silence(frame_->data, samples, frameSamples_ - samples, output_.channels, sampleFormat_);
        coded = frameSamples_;
    }
    frame_->nb_samples = coded;
    frame_->pts = taken_;
    // Counts the real samples only, not the silence, so that it stays in step with written_.
    taken_ += samples;
    const int sent = avcodec_send_frame(encoder_.get(), frame_.get());
    // The frame is reused, and its buffer always holds frameSamples_, so the full size is restored
    // even when sending failed.
    frame_->nb_samples = frameSamples_;
    if (sent < 0) return E_FAIL;
    return ReceivePackets();
}

// One frame may yield no packet, one or several, so this reads until the encoder asks for more
// input or, after the flush, reports its end.
HRESULT AudioCompressor::ReceivePackets() {
    for (;;) {
        const int r = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
        if (r < 0) return E_FAIL;
        // Encoders may leave the duration unset; a full frame is assumed then.
        const int64_t duration = packet_->duration > 0 ? packet_->duration : frameSamples_;
        HRESULT hr = DeliverPacket(packet_->data, static_cast<std::size_t>(packet_->size),
                                   TimesOf(packet_->pts, duration));
        // Released only after delivery, since DeliverPacket reads the packet's data.
        av_packet_unref(packet_.get());
        if (hr != S_OK) return hr;
    }
}

// Stands in for SendFrame and ReceivePackets when there is no encoder. The position is taken
// before taken_ moves on, so the times are those of the chunk's first sample.
HRESULT AudioCompressor::DeliverPcm(int samples) {
    const PacketTimes times = TimesOf(taken_, samples);
    taken_ += samples;
    const std::size_t values = static_cast<std::size_t>(samples) * output_.channels;
    if (output_.bits != 24) {
        return DeliverPacket(frame_->data[0], values * (output_.bits / 8), times);
    }
    // 24 bits: the top three bytes of each 32-bit value.
    const uint8_t* src = frame_->data[0];
    // Samples are little-endian, so skipping byte 0 drops the lowest eight bits: 0x12345678 is
    // stored as 78 56 34 12 and goes out as 56 34 12, which is 0x123456.
    for (std::size_t i = 0; i < values; ++i)
        std::memcpy(&packed_[i * 3], src + i * 4 + 1, 3);
    return DeliverPacket(packed_.data(), values * 3, times);
}

// Ends the stream in the order of the data path: the converter's tail goes into the fifo, the
// fifo's rest into the encoder, and a null frame then makes the encoder give up what it holds.
// Another order would lose the sound still held upstream.
HRESULT AudioCompressor::DeliverHeldBack() {
    if (!resampler_ || drained_) return S_OK;
    // Set before any work, so a second call does nothing even if this one fails partway.
    drained_ = true;
    HRESULT hr = Feed(nullptr, 0);
    if (hr == S_OK) hr = Drain(true);
    if (hr != S_OK || !encoder_) return hr;
    if (avcodec_send_frame(encoder_.get(), nullptr) < 0) return E_FAIL;
    return ReceivePackets();
}

}  // namespace

void RegisterAudioCompressors() {
    // The initialiser of a static local runs once, also with several threads calling, so repeated
    // calls do not register the filters twice.
    static const bool registered = [] {
        for (const AudioCodecInfo& info : kCodecs) {
            // A codec whose encoder this libavcodec build lacks is not registered at all. PCM
            // needs none and always is.
            if (info.encoder != nullptr && !EncoderAvailable(info.encoder)) continue;
            RegisterCompressor(
                info.clsid, info.friendlyName, CLSID_AudioCompressorCategory,
                [&info](ComPtr<IUnknown>& object) -> HRESULT {
                    object = MakeCom<AudioCompressor>(info)->GetUnknown();
                    return S_OK;
                },
                RegFilterPin{PINDIR_INPUT, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}},
                RegFilterPin{PINDIR_OUTPUT, {{MEDIATYPE_Audio, FourCCGuid(info.formatTag)}}});
        }
        return true;
    }();
    (void)registered;
}

}  // namespace win
