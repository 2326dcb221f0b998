/*
 * Takes blocks of PCM or float audio, converts them to floats with volume and balance applied, and
 * publishes the peak of each channel. ParseFormat is the one gate for formats: connection, stream
 * start and a type change carried by a sample all go through it, and the sample loop relies on its
 * checks. StartStreaming must set format_ before DoRenderSample can use it. Volume and balance are
 * atomics read once per block, while the levels are shared under levelsMutex_. The filter also
 * acts as a reference clock by forwarding to a SystemClock made on first request.
 */
#include "platform/dshow/stock/AudioRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/com/ComApi.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Uuids.h"

namespace win {

namespace {

constexpr LONG kMinVolume = -10000;
constexpr LONG kMaxBalance = 10000;
constexpr DWORD kMaxSampleRate = 768000;

// Hundredths of a decibel as a linear gain; -10000 is silence.
double GainOf(LONG hundredthsOfDb) {
    // The bottom of the range is cut to true zero, since the formula would still give 0.00001
    // there. Otherwise 0 gives 1.0 and -2000 gives 10^-1 = 0.1.
    if (hundredthsOfDb <= kMinVolume) return 0.0;
    return std::pow(10.0, static_cast<double>(hundredthsOfDb) / 2000.0);
}

// Reads a little-endian signed 24-bit sample. Bytes 00 00 80 make 0x800000, which the shift up and
// back turns into -8388608; FF FF FF becomes -1.
int32_t ReadInt24(const BYTE* p) {
    const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16);
    return static_cast<int32_t>(u << 8) >> 8;  // sign-extend the 24 bits
}

// One sample of the block as a fraction of full scale.
float ReadSample(const BYTE* p, WORD bits, bool isFloat) {
    if (isFloat) {
        float f = 0;
        std::memcpy(&f, p, sizeof f);
        // A NaN would pass through std::clamp unchanged, because its comparisons are all false, so
        // non-finite input becomes silence here.
        return std::isfinite(f) ? f : 0.0f;
    }
    switch (bits) {
        case 8:
            // 8-bit PCM is unsigned with silence at 128: 0 maps to -1.0 and 255 to about 0.992.
            return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
        case 16: {
            int16_t v = 0;
            std::memcpy(&v, p, sizeof v);
            return static_cast<float>(v) / 32768.0f;
        }
        case 24:
            return static_cast<float>(ReadInt24(p)) / 8388608.0f;
        default: {
            int32_t v = 0;
            std::memcpy(&v, p, sizeof v);
            // The division is done in double because a float cannot hold every 32-bit integer;
            // rounding then happens once, at the end. ParseFormat leaves only 32 bits for this
            // default case.
            return static_cast<float>(static_cast<double>(v) / 2147483648.0);
        }
    }
}

}  // namespace

AudioRenderer::AudioRenderer(const CLSID& clsid)
    : RendererFilter(clsid, true, u"Audio Input pin (rendered)") {}

AudioRenderer::~AudioRenderer() = default;

void* AudioRenderer::FindInterface(REFIID riid) {
    if (riid == IID_IBasicAudio) return static_cast<IBasicAudio*>(this);
    if (riid == IID_IReferenceClock) {
        try {
            // Made only when somebody asks for the clock. If the construction throws, call_once
            // leaves the flag unset, so a later query tries again.
            std::call_once(clockOnce_, [this] { clock_ = MakeCom<SystemClock>(); });
        } catch (...) {
            return nullptr;  // no thread for the clock: the renderer offers none
        }
        // Hands out this object rather than clock_, so the caller holds an interface of the filter
        // itself and the methods below do the forwarding.
        return clock_ ? static_cast<IReferenceClock*>(this) : nullptr;
    }
    return RendererFilter::FindInterface(riid);
}

// ---- IBasicAudio -------------------------------------------------------------

HRESULT AudioRenderer::put_Volume(LONG lVolume) {
    // Volume only attenuates: 0 is full scale. A value out of range leaves the old setting in
    // place, and a new one takes effect at the next block.
    if (lVolume < kMinVolume || lVolume > 0) return E_INVALIDARG;
    volume_.store(lVolume, std::memory_order_relaxed);
    return S_OK;
}

HRESULT AudioRenderer::get_Volume(LONG* plVolume) {
    if (plVolume == nullptr) return E_POINTER;
    *plVolume = volume_.load(std::memory_order_relaxed);
    return S_OK;
}

HRESULT AudioRenderer::put_Balance(LONG lBalance) {
    // At either end of the range GainOf receives -10000, so one side falls completely silent.
    if (lBalance < -kMaxBalance || lBalance > kMaxBalance) return E_INVALIDARG;
    balance_.store(lBalance, std::memory_order_relaxed);
    return S_OK;
}

HRESULT AudioRenderer::get_Balance(LONG* plBalance) {
    if (plBalance == nullptr) return E_POINTER;
    *plBalance = balance_.load(std::memory_order_relaxed);
    return S_OK;
}

// ---- IReferenceClock ---------------------------------------------------------

HRESULT AudioRenderer::GetTime(REFERENCE_TIME* pTime) {
    // clock_ stays empty until FindInterface has been asked for IReferenceClock, so a direct call
    // before that fails instead of dereferencing null. The three methods below follow the same
    // rule.
    if (!clock_) return E_UNEXPECTED;
    return clock_->GetTime(pTime);
}
HRESULT AudioRenderer::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                  DWORD_PTR* pdwAdviseCookie) {
    if (!clock_) return E_UNEXPECTED;
    return clock_->AdviseTime(baseTime, streamTime, hEvent, pdwAdviseCookie);
}
HRESULT AudioRenderer::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                      HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) {
    if (!clock_) return E_UNEXPECTED;
    return clock_->AdvisePeriodic(startTime, periodTime, hSemaphore, pdwAdviseCookie);
}
HRESULT AudioRenderer::Unadvise(DWORD_PTR dwAdviseCookie) {
    if (!clock_) return E_UNEXPECTED;
    return clock_->Unadvise(dwAdviseCookie);
}

// ---- Rendering -----------------------------------------------------------------

bool AudioRenderer::ParseFormat(const AM_MEDIA_TYPE& mt, Format& format) {
    // Fills `format` only when every check passes. The subtype and the format tag must agree, so a
    // PCM subtype over a float tag is refused, as is WAVE_FORMAT_EXTENSIBLE.
    if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx) return false;
    if (mt.cbFormat < sizeof(WAVEFORMATEX) || mt.pbFormat == nullptr) return false;
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
    bool isFloat = false;
    if (mt.subtype == MEDIASUBTYPE_PCM && wfx.wFormatTag == WAVE_FORMAT_PCM) {
        if (wfx.wBitsPerSample != 8 && wfx.wBitsPerSample != 16 && wfx.wBitsPerSample != 24 &&
            wfx.wBitsPerSample != 32)
            return false;
    } else if (mt.subtype == MEDIASUBTYPE_IEEE_FLOAT && wfx.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        if (wfx.wBitsPerSample != 32) return false;
        isFloat = true;
    } else {
        return false;
    }
    // The gain and peak arrays in DoRenderSample have kMaxChannels entries and are indexed by
    // channel, so this bound keeps the loop inside them.
    if (wfx.nChannels < 1 || wfx.nChannels > AudioLevels::kMaxChannels) return false;
    if (wfx.nSamplesPerSec < 1 || wfx.nSamplesPerSec > kMaxSampleRate) return false;
    // A block that does not hold exactly one sample per channel would make
    // the renderer read past the samples it was given.
    if (wfx.nBlockAlign != wfx.nChannels * (wfx.wBitsPerSample / 8)) return false;
    format.channels = wfx.nChannels;
    format.bits = wfx.wBitsPerSample;
    format.blockAlign = wfx.nBlockAlign;
    format.isFloat = isFloat;
    return true;
}

HRESULT AudioRenderer::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    Format format;
    return ParseFormat(mt, format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AudioRenderer::GetMediaType(int position, AmMediaType& mt) {
    // Only a suggestion for the upstream pin: other rates, widths and channel counts still pass
    // CheckMediaType.
    return OfferOneMediaType(position, mt, MakePcmAudioType(2, 44100, 16));
}

HRESULT AudioRenderer::StartStreaming() {
    Format format;
    if (!ParseFormat(InputPin().CurrentMediaType(), format)) return VFW_E_NOT_CONNECTED;
    format_ = format;
    // The mix buffer is made before samples flow, for the largest block the
    // upstream allocator hands out.
    ALLOCATOR_PROPERTIES props;
    if (IMemAllocator* allocator = InputPin().Allocator();
        allocator != nullptr && SUCCEEDED(allocator->GetProperties(&props)) && props.cbBuffer > 0) {
        try {
            // One float per input sample: a 17640-byte buffer of 16-bit audio needs 8820.
            // Reserving leaves the size alone, so the resize in DoRenderSample can grow up to this
            // without allocating.
            mix_.reserve(static_cast<std::size_t>(props.cbBuffer) / (format.bits / 8));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT AudioRenderer::DoRenderSample(IMediaSample* pSample) {
    try {
        AM_MEDIA_TYPE* changed = nullptr;
        // A sample carries a type only when the format changes from that sample on. The new format
        // is kept in format_, so it also holds for the samples after it.
        if (pSample->GetMediaType(&changed) == S_OK && changed != nullptr) {
            Format format;
            const bool ok = ParseFormat(*changed, format);
            // The caller owns the returned type, so it is freed before the result is tested and a
            // refused format does not leak.
            DeleteMediaType(changed);
            if (!ok) return VFW_E_INVALIDMEDIATYPE;
            format_ = format;
        }
        const Format format = format_;
        // Guards the division by blockAlign below.
        if (format.blockAlign == 0) return VFW_E_NOT_CONNECTED;
        BYTE* data = nullptr;
        if (FAILED(pSample->GetPointer(&data)) || data == nullptr) return E_POINTER;
        // The reported length is held to the buffer's size, so the loop cannot run past its end.
        const LONG length = std::clamp<LONG>(pSample->GetActualDataLength(), 0, pSample->GetSize());
        // Only whole frames are played; a torn last frame is dropped.
        const std::size_t frames = static_cast<std::size_t>(length) / format.blockAlign;
        // For 16-bit stereo, 1003 bytes give 1003 / 4 = 250 frames and 500 samples.
        const std::size_t count = frames * format.channels;
        if (mix_.size() < count) mix_.resize(count);

        const double volume = GainOf(volume_.load(std::memory_order_relaxed));
        const LONG balance = balance_.load(std::memory_order_relaxed);
        // Balance attenuates the other side: positive values the left channel,
        // negative values the right; channels past the front pair keep the volume.
        std::array<float, AudioLevels::kMaxChannels> gain;
        gain.fill(static_cast<float>(volume));
        if (format.channels >= 2) {
            // A balance of 2000 gives the left channel GainOf(-2000) = 0.1 of the volume and the
            // right GainOf(0) = 1; -2000 does the reverse. Mono has no other side, so balance does
            // not touch it.
            gain[0] = static_cast<float>(volume * GainOf(-std::max<LONG>(balance, 0)));
            gain[1] = static_cast<float>(volume * GainOf(std::min<LONG>(balance, 0)));
        }

        std::array<float, AudioLevels::kMaxChannels> peak{};
        const std::size_t bytesPerSample = format.bits / 8;
        const BYTE* in = data;
        float* out = mix_.data();
        for (std::size_t f = 0; f < frames; ++f) {
            for (WORD c = 0; c < format.channels; ++c) {
                const float v =
                    std::clamp(ReadSample(in, format.bits, format.isFloat) * gain[c], -1.0f, 1.0f);
                *out++ = v;
                // Peaks are taken after gain and clamping, so they run from 0 to 1 and show what
                // is heard: at volume -10000 they are 0.
                peak[c] = std::max(peak[c], std::fabs(v));
                in += bytesPerSample;
            }
        }

        // Locked only once the block is converted, so a caller of LastLevels never waits for the
        // loop. Channels beyond the format's count are stored as 0, and a block without a whole
        // frame stores 0 for all.
        std::lock_guard lock(levelsMutex_);
        levels_.channels = format.channels;
        for (int c = 0; c < AudioLevels::kMaxChannels; ++c)
            levels_.peak[static_cast<std::size_t>(c)] =
                static_cast<double>(peak[static_cast<std::size_t>(c)]);
        // Lets a reader tell a new block from one it has already seen, even when the peaks are
        // equal.
        ++levels_.blocks;
        return S_OK;
    } catch (const std::bad_alloc&) {
        // Exceptions must not cross the COM boundary, so they leave as HRESULTs.
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

AudioLevels AudioRenderer::LastLevels() const {
    // Returns a copy made under the lock, so channel count, peaks and block number belong to the
    // same block.
    std::lock_guard lock(levelsMutex_);
    return levels_;
}

// ---- Registration --------------------------------------------------------------

void RegisterAudioRenderer() {
    RegisteredFilter entry;
    entry.clsid = CLSID_DSoundRender;
    entry.factory = ComClassFactory<AudioRenderer>();
    entry.friendlyName = u"Default DirectSound Device";
    entry.categories = {CLSID_LegacyAmFilterCategory};
    // Intelligent connect tries filters of higher merit first, so this one comes before those of
    // normal merit for matching audio.
    entry.merit = MERIT_PREFERRED;
    RegFilterPin input;
    input.direction = PINDIR_INPUT;
    input.rendered = true;
    // The registry matches on major type and subtype only; ParseFormat still decides on width,
    // channels and rate when the pin connects.
    input.mediaTypes = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}, {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT}};
    entry.pins = {input};
    FilterRegistry::Register(std::move(entry));
}

}  // namespace win
