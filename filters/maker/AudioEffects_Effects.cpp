// The effects of the audio-effects filter's chain, one class per kind.
// Units and ranges are listed with the interfaces (graph/PHFiltersAPI6.h);
// a setting that was never given (0) leaves the sound as it is wherever 0
// means nothing sensible (cut-offs, delays, tempo, pitch).
#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "filters/maker/AudioEffects_Dsp.h"

namespace filters::audio_effects {

namespace {

// The effect numbers the chain is given (the settings' kinds, in order).
enum class Kind : uint8_t {
    // The position of each name is the contract: MakeEffect casts the caller's number straight to
    // this type, so ftNone is 0 and ftAmplify is 1. Moving or inserting a name changes what every
    // later number creates. A new kind goes right before Count, which bounds the accepted range,
    // and needs its own case in MakeEffect.
    ftNone, ftAmplify, ftBandPass, ftChannelOrder, ftDownMix, ftDynamicAmplify, ftEchoDelay, ftEqualizer,
    ftFlanger, ftHighPass, ftLowPass, ftNotch, ftPhaseInvert, ftPhaser, ftPitchScale, ftPitchShift,
    ftSound3D, ftTempo, ftTrebleEnhancer, ftTrueBass, ftDMOChorus, ftDMOCompressor, ftDMODistortion,
    ftDMOEcho, ftDMOFlanger, ftDMOGargle, ftDMOI3DL2Reverb, ftDMOParamEQ, ftDMOWavesReverb, ftParametricEQ,
    ftFades, Count
};
using win::E_INVALIDARG;
using win::E_POINTER;
using win::S_OK;
using K = Biquad::Kind;

constexpr double kPi = std::numbers::pi;

// Frames of `ms` milliseconds at `rate`.
int Frames(double ms, int rate) { return static_cast<int>(std::lround(std::max(ms, 0.0) * rate / 1000.0)); }

// ---- Passing effects ---------------------------------------------------------

// ftNone: a chain place that passes the sound on; its interface has only
// the on/off switch.
inline constexpr win::IID IID_IAudioEffectPass = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90F81}");
// Effect overrides get_Enabled and set_Enabled, so the interface it is given has to declare both.
// This one supplies them for an effect without settings.
struct IAudioEffectPass : win::IUnknown {
    WIN_INTERFACE_ID(IAudioEffectPass, win::IUnknown)
    virtual HRESULT get_Enabled(BOOL* Enabled) = 0;
    virtual HRESULT set_Enabled(BOOL Enabled) = 0;
};
// Process still takes the lock and runs Prepare, but no sample is touched, whether the effect is
// on or off.
class PassEffect : public Effect<IAudioEffectPass> {
    void Run(Block&) override {}
};

// ---- Level ----------------------------------------------------------------------

class Amplify : public Effect<pixhaul::IDCAmplify> {
public:
    // Volumes are percent, so 100 is unity gain. All eight entries are filled because the stream's
    // channel count is known only when the first block arrives.
    Amplify() { volume_.fill(100); }
    HRESULT get_Separate(BOOL* v) override { return TakeBool(separate_, v); }
    HRESULT set_Separate(BOOL v) override { return PutBool(separate_, v); }
    HRESULT get_Volume(uint8_t ch, int32_t* v) override { return TakeCh(volume_, ch, v); }
    HRESULT set_Volume(uint8_t ch, int32_t v) override { return PutCh(volume_, ch, v); }

private:
    // The gains are worked out once per block while Process holds the lock, so a volume set
    // meanwhile takes hold from the next block. 150 gives a gain of 1.5 and 0 gives silence.
    // Samples may leave here above full scale.
    void Run(Block& b) override {
        std::array<float, kMaxChannels> gain{};
        // While the channels are not separate, Src returns 0 for all of them: volumes given for
        // other channels are kept but have no effect until Separate is set.
        for (int c = 0; c < b.channels; ++c) gain[c] = static_cast<float>(volume_[Src(c)]) / 100.0f;
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i)
            for (int c = 0; c < b.channels; ++c, ++p) *p *= gain[c];
    }
    std::array<int32_t, kMaxChannels> volume_{};
};

// The position in the ramp comes from the block's stream time and not from a running counter, so
// the same moment of the stream gets the same volume however the sound is cut into blocks and
// after a seek.
class Fades : public Effect<pixhaul::IDCFades> {
public:
    // Percent again: with both ends at 100 a fresh effect leaves the level alone, even with a
    // window set.
    Fades() {
        start_.fill(100);
        stop_.fill(100);
    }
    HRESULT get_Separate(BOOL* v) override { return TakeBool(separate_, v); }
    HRESULT set_Separate(BOOL v) override { return PutBool(separate_, v); }
    HRESULT set_StartVolume(uint8_t ch, int32_t v) override { return PutCh(start_, ch, v); }
    HRESULT set_StopVolume(uint8_t ch, int32_t v) override { return PutCh(stop_, ch, v); }
    HRESULT get_StartVolume(uint8_t ch, int32_t* v) override { return TakeCh(start_, ch, v); }
    HRESULT get_StopVolume(uint8_t ch, int32_t* v) override { return TakeCh(stop_, ch, v); }

private:
    // The volume ramps from start to stop over the effect's window; without
    // one it stays at the start volume.
    void Run(Block& b) override {
        // A window of -1 and -1, or one that is empty or reversed, has no length to divide by. The
        // ramp is then off and the stop volume is not used.
        const bool ramp = b.windowStart >= 0 && b.windowStop > b.windowStart;
        const double span = ramp ? static_cast<double>(b.windowStop - b.windowStart) : 1.0;
        // The length of one frame in units of 100 ns, kept as a double: at 48000 Hz it is 208.33,
        // and a rounded value would let the ramp drift within the block.
        const double tick = 1e7 / b.rate;
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i) {
            // The share of the window that has passed, held to 0..1 so that frames outside the
            // window get the start or the stop volume. In a window from 0 to 10,000,000 (one
            // second) a frame at 2,500,000 gives 0.25.
            const double at = ramp ? std::clamp((b.time + i * tick - b.windowStart) / span, 0.0, 1.0) : 0.0;
            for (int c = 0; c < b.channels; ++c, ++p) {
                // The ramp is linear in percent, not in decibels: from 100 to 0, a position of
                // 0.25 gives 75 and so a factor of 0.75.
                const double v = start_[Src(c)] + (stop_[Src(c)] - start_[Src(c)]) * at;
                *p *= static_cast<float>(v / 100.0);
            }
        }
    }
    std::array<int32_t, kMaxChannels> start_{};
    std::array<int32_t, kMaxChannels> stop_{};
};

// Negates the samples of the channels whose switch is set. It holds neither sound nor
// coefficients, so a restart or a change of format needs no work here.
class PhaseInvert : public Effect<pixhaul::IDCPhaseInvert> {
public:
    HRESULT get_Separate(BOOL* v) override { return TakeBool(separate_, v); }
    HRESULT set_Separate(BOOL v) override { return PutBool(separate_, v); }
    // This goes through TakeBool and not TakeCh so that true is reported as -1, as the other
    // switches do; TakeCh would give 1. The channel is checked first because the call binds a
    // reference to the array element.
    HRESULT get_Invert(uint8_t ch, BOOL* v) override {
        if (ch >= kMaxChannels) return E_INVALIDARG;
        return TakeBool(invert_[ch], v);
    }
    HRESULT set_Invert(uint8_t ch, BOOL v) override { return PutCh(invert_, ch, v != 0); }

private:
    void Run(Block& b) override {
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i)
            for (int c = 0; c < b.channels; ++c, ++p)
                if (invert_[Src(c)]) *p = -*p;
    }
    std::array<bool, kMaxChannels> invert_{};
};

// Channel c takes input channel Order(c); an order past the stream's
// channels keeps the channel's own.
class ChannelOrder : public Effect<pixhaul::IDCChannelOrder> {
public:
    // The identity order: until an order is set, each channel takes its own sound.
    ChannelOrder() {
        for (int c = 0; c < kMaxChannels; ++c) order_[c] = static_cast<uint8_t>(c);
    }
    HRESULT get_Order(uint8_t ch, uint8_t* v) override { return TakeCh(order_, ch, v); }
    HRESULT set_Order(uint8_t ch, uint8_t v) override { return PutCh(order_, ch, v); }

private:
    void Run(Block& b) override {
        std::array<float, kMaxChannels> frame{};
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i, p += b.channels) {
            // The frame is copied before it is rewritten, because an output channel may already
            // have replaced a sample that a later one needs. Swapping left and right in place
            // would otherwise put the right channel into both. The copy holds kMaxChannels
            // samples, the most a frame may have.
            std::copy(p, p + b.channels, frame.begin());
            // In a stereo stream the orders 1, 0 swap the channels, while the orders 5, 0 leave
            // channel 0 as it is and give its sound to channel 1 too.
            for (int c = 0; c < b.channels; ++c) p[c] = order_[c] < b.channels ? frame[order_[c]] : frame[c];
        }
    }
    std::array<uint8_t, kMaxChannels> order_{};
};

// Puts the average of all channels into every channel and keeps the channel count. Dividing the
// sum by the count means that input within full scale stays within it: 0.8 and 0.2 become 0.5 in
// both.
class DownMix : public Effect<pixhaul::IDCDownMix> {
    void Run(Block& b) override {
        const float scale = 1.0f / static_cast<float>(b.channels);
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i, p += b.channels) {
            float sum = 0;
            for (int c = 0; c < b.channels; ++c) sum += p[c];
            std::fill(p, p + b.channels, sum * scale);
        }
    }
};

// Automatic gain: follows the peak level and amplifies quiet sound towards
// -6 dBFS, never by more than the maximum.
class DynamicAmplify : public Effect<pixhaul::IDCDynamicAmplify> {
public:
    HRESULT get_AttackTime(uint32_t* v) override { return Take(attack_, v); }
    HRESULT set_AttackTime(uint32_t v) override { return Put(attack_, v); }
    HRESULT get_ReleaseTime(uint32_t* v) override { return Take(release_, v); }
    HRESULT set_ReleaseTime(uint32_t v) override { return Put(release_, v); }
    HRESULT get_MaxAmplification(uint32_t* v) override { return Take(max_, v); }
    HRESULT set_MaxAmplification(uint32_t v) override { return Put(max_, v); }
    // The gain in use at the moment, in percent, so 100 means unchanged. The streaming thread
    // rewrites gain_ on every frame under the same mutex, so this call waits for a block in
    // progress and returns the gain at its end.
    HRESULT get_CurrentAmplification(float* v) override {
        if (v == nullptr) return E_POINTER;
        std::lock_guard lock(mutex_);
        *v = gain_ * 100.0f;
        return S_OK;
    }

private:
    // The share of the old value that a one-pole smoother keeps per frame, such that 1/e (about 37
    // percent) of a step is left after the given time. 10 ms at 48000 Hz is 480 frames and gives
    // exp(-1/480), about 0.9979. A time of 0 returns 0, an instant jump, and so avoids the
    // division.
    static float Coefficient(uint32_t ms, int rate) {
        return ms == 0 ? 0.0f : static_cast<float>(std::exp(-1.0 / (ms * 0.001 * rate)));
    }
    void Configure(bool restart) override {
        // An attack of 0 counts as 1 ms, and on the next line a release of 0 counts as 500 ms, so
        // both smoothers have a real time to work with.
        attackK_ = Coefficient(std::max<uint32_t>(attack_, 1), rate_);
        releaseK_ = Coefficient(release_ == 0 ? 500 : release_, rate_);
        // A maximum below 100 percent is raised to a factor of 1, so the limit itself never turns
        // quiet sound down.
        maxGain_ = std::max(static_cast<float>(max_) / 100.0f, 1.0f);
        // Only a restart returns to unity gain. After a mere change of settings the level and the
        // gain carry on from where they were, so the volume does not jump.
        if (restart) {
            level_ = 0;
            gain_ = 1;
        }
    }
    void Run(Block& b) override {
        constexpr float kTarget = 0.5f;
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i, p += b.channels) {
            // One level is taken from the loudest channel and one gain is applied to all of them,
            // which keeps the balance between the channels.
            float peak = 0;
            for (int c = 0; c < b.channels; ++c) peak = std::max(peak, std::fabs(p[c]));
            // The level jumps to a new peak at once and falls back slowly with the release time,
            // so the gain does not follow the single swings of the waveform.
            level_ = peak > level_ ? peak : releaseK_ * level_ + (1 - releaseK_) * peak;
            // The gain that would bring the level to 0.5. A level of 0.25 asks for 2, a level of
            // 0.1 asks for 5 but gets 4 at the default maximum, and a level of 1 asks for 0.5, so
            // loud sound is turned down. Near silence the division is skipped and the maximum is
            // used.
            const float want = level_ > 1e-6f ? std::min(kTarget / level_, maxGain_) : maxGain_;
            // Turning down uses the attack time and turning up the release time, so loud sound is
            // caught quickly and quiet sound is raised gently.
            const float k = want < gain_ ? attackK_ : releaseK_;
            gain_ = k * gain_ + (1 - k) * want;
            for (int c = 0; c < b.channels; ++c) p[c] *= gain_;
        }
    }
    uint32_t attack_ = 10, release_ = 500, max_ = 400;
    float attackK_ = 0, releaseK_ = 0, maxGain_ = 1, level_ = 0, gain_ = 1;
};

// The DirectSound compressor: a feed-forward compressor on the loudest
// channel's level.
class DmoCompressor : public Effect<pixhaul::IDCDMOCompressor> {
public:
    // The values follow the order of the structure's fields: gain 0 dB, attack 10 ms, release 200
    // ms, threshold -20 dB, ratio 3, pre-delay 4 ms.
    DmoCompressor() { p_ = {0, 10, 200, -20, 3, 4}; }
    HRESULT SetAllParameters(const win::DSFXCompressor* v) override {
        if (v == nullptr) return E_POINTER;
        // The limits are applied to a copy, so the caller's structure stays as it was and
        // GetAllParameters returns the values really in use. They also protect the arithmetic: an
        // attack or release above 0 and a ratio of at least 1 are divisors later on.
        win::DSFXCompressor c = *v;
        c.fGain = std::clamp(c.fGain, -60.0f, 60.0f);
        c.fAttack = std::clamp(c.fAttack, 0.01f, 500.0f);
        c.fRelease = std::clamp(c.fRelease, 50.0f, 3000.0f);
        c.fThreshold = std::clamp(c.fThreshold, -60.0f, 0.0f);
        c.fRatio = std::clamp(c.fRatio, 1.0f, 100.0f);
        c.fPredelay = std::clamp(c.fPredelay, 0.0f, 4.0f);
        return Put(p_, c);
    }
    HRESULT GetAllParameters(win::DSFXCompressor* v) override { return Take(p_, v); }

private:
    void Configure(bool restart) override {
        // The same smoothing factor as in DynamicAmplify, with the times turned from milliseconds
        // into seconds by 0.001.
        attackK_ = static_cast<float>(std::exp(-1.0 / (p_.fAttack * 0.001 * rate_)));
        releaseK_ = static_cast<float>(std::exp(-1.0 / (p_.fRelease * 0.001 * rate_)));
        makeup_ = DbToGain(p_.fGain);
        delay_ = Frames(p_.fPredelay, rate_);
        // Resize clears the line, so it is called only on a restart or when the line is too short;
        // a shorter pre-delay goes on using the longer line. 4 ms at 48000 Hz is 192 frames.
        if (restart || line_.Length() < delay_ + 1) line_.Resize(channels_, delay_ + 1);
        if (restart) env_ = 0;
    }
    // The level is measured on the sound as it comes and applied to the
    // sound `fPredelay` later, so that the gain is down before a peak.
    void Run(Block& b) override {
        // The share of the excess over the threshold that is taken away. At a ratio of 3 it is
        // 2/3: a level 12 dB over the threshold is lowered by 8 dB and comes out 4 dB over. At a
        // ratio of 1 nothing is lowered.
        const float slope = 1.0f - 1.0f / p_.fRatio;
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i, p += b.channels) {
            float peak = 0;
            for (int c = 0; c < b.channels; ++c) peak = std::max(peak, std::fabs(p[c]));
            // A rising level is followed with the attack time and a falling one with the release
            // time.
            const float k = peak > env_ ? attackK_ : releaseK_;
            env_ = k * env_ + (1 - k) * peak;
            // The gain follows the envelope, which moves slowly: it is
            // computed every 8 frames.
            if ((i & 7) == 0) {
                // The floor of 1e-6 stands for -120 dB and keeps the logarithm away from 0 in
                // silence. The frame index starts at 0 in every block, so the first frame
                // refreshes the gain and new settings act from the start of the block.
                const float over = 20.0f * std::log10(std::max(env_, 1e-6f)) - p_.fThreshold;
                gain_ = makeup_ * (over > 0 ? DbToGain(-over * slope) : 1.0f);
            }
            const float gain = gain_;
            for (int c = 0; c < b.channels; ++c) {
                // The write has to come before the next line replaces the sample, since the line
                // must hold the sound without the gain. The level was already taken from this same
                // frame, which is what lets the gain move ahead of the delayed sound.
                line_.Write(c, p[c]);
                p[c] = (delay_ > 0 ? line_.ReadWhole(c, delay_) : p[c]) * gain;
            }
            line_.Advance();
        }
    }
    win::DSFXCompressor p_{};
    float attackK_ = 0, releaseK_ = 0, makeup_ = 1, env_ = 0, gain_ = 1;
    int delay_ = 0;
    DelayLine line_;
};

// Chops the sound by multiplying every channel with the same slow wave. At the default rate of 20
// Hz and 48000 Hz sampling one cycle lasts 2400 frames.
class DmoGargle : public Effect<pixhaul::IDCDMOGargle> {
public:
    DmoGargle() { p_ = {20, win::DSFXGARGLE_WAVE_TRIANGLE}; }
    HRESULT SetAllParameters(const win::DSFXGargle* v) override {
        if (v == nullptr) return E_POINTER;
        win::DSFXGargle g = *v;
        g.dwRateHz = std::clamp<win::DWORD>(g.dwRateHz, 1, 1000);
        // Whatever is not the square shape is stored as the triangle, so GetAllParameters returns
        // one of the two known values.
        g.dwWaveShape = g.dwWaveShape == win::DSFXGARGLE_WAVE_SQUARE ? 1 : 0;
        return Put(p_, g);
    }
    HRESULT GetAllParameters(win::DSFXGargle* v) override { return Take(p_, v); }

private:
    void Configure(bool) override {
        lfo_.triangle = true;
        lfo_.Set(rate_, p_.dwRateHz);
    }
    // Amplitude modulation, 0..1, by a triangle or a square.
    void Run(Block& b) override {
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i, p += b.channels) {
            // Both shapes start open: the square for the first half period.
            const float m = p_.dwWaveShape == win::DSFXGARGLE_WAVE_SQUARE ? (lfo_.phase[0] < 0.5 ? 1.0f : 0.0f)
                                                                           : 0.5f * (1.0f - lfo_.Value(0));
            for (int c = 0; c < b.channels; ++c) p[c] *= m;
            // Only the phase of channel 0 is used, and it moves once per frame. Advancing it
            // inside the channel loop would multiply the rate by the number of channels.
            lfo_.Advance(0);
        }
    }
    win::DSFXGargle p_{};
    Lfo lfo_;
};

// ---- Filters --------------------------------------------------------------------

// High-pass, low-pass and notch at a cut-off per channel.
template <class Interface, K kind>
class CutoffFilter : public Effect<Interface> {
public:
    HRESULT get_Separate(BOOL* v) override { return this->TakeBool(this->separate_, v); }
    HRESULT set_Separate(BOOL v) override { return this->PutBool(this->separate_, v); }
    HRESULT get_Cutoff(uint8_t ch, uint32_t* v) override { return this->TakeCh(cutoff_, ch, v); }
    HRESULT set_Cutoff(uint8_t ch, uint32_t v) override { return this->PutCh(cutoff_, ch, v); }

private:
    void Configure(bool restart) override {
        // One section per channel: channels may have their own cut-off.
        for (int c = 0; c < this->channels_; ++c) {
            // A Q of 1/sqrt(2) gives the high-pass and low-pass the flattest pass band, with no
            // bump at the cut-off. For the notch, Q sets the width: at 1 it is about as wide as
            // its centre frequency.
            const double q = kind == K::Notch ? 1.0 : std::numbers::sqrt2 / 2;
            // A cut-off of 0, the initial value, or one too close to half the sample rate switches
            // the section off, and RunChannel then returns without touching the sound.
            sections_[c].Set(kind, this->rate_, cutoff_[this->Src(c)], q);
            // Only a restart clears the filter's memory. When just the cut-off changes, the state
            // is kept so that the sound runs on through the new coefficients.
            if (restart) sections_[c].Reset();
        }
    }
    void Run(Block& b) override {
        for (int c = 0; c < b.channels; ++c) sections_[c].RunChannel(b, c);
    }
    std::array<uint32_t, kMaxChannels> cutoff_{};
    std::array<Biquad, kMaxChannels> sections_{};
};
using HighPass = CutoffFilter<pixhaul::IDCHighPass, K::HighPass>;
using LowPass = CutoffFilter<pixhaul::IDCLowPass, K::LowPass>;
using Notch = CutoffFilter<pixhaul::IDCNotch, K::Notch>;

// Two sections in series per channel, each with its own state. Both cut-offs start at 0, so a new
// effect passes everything.
class BandPass : public Effect<pixhaul::IDCBandPass> {
public:
    HRESULT get_Separate(BOOL* v) override { return TakeBool(separate_, v); }
    HRESULT set_Separate(BOOL v) override { return PutBool(separate_, v); }
    HRESULT get_CutoffLow(uint8_t ch, float* v) override { return TakeCh(low_, ch, v); }
    HRESULT set_CutoffLow(uint8_t ch, float v) override { return PutCh(low_, ch, v); }
    HRESULT get_CutoffHigh(uint8_t ch, float* v) override { return TakeCh(high_, ch, v); }
    HRESULT set_CutoffHigh(uint8_t ch, float v) override { return PutCh(high_, ch, v); }

private:
    // The band between the two cut-offs: a high-pass at the low one, a
    // low-pass at the high one; a cut-off of 0 leaves its side open.
    void Configure(bool restart) override {
        for (int c = 0; c < channels_; ++c) {
            hp_[c].Set(K::HighPass, rate_, low_[Src(c)], std::numbers::sqrt2 / 2);
            lp_[c].Set(K::LowPass, rate_, high_[Src(c)], std::numbers::sqrt2 / 2);
            if (restart) {
                hp_[c].Reset();
                lp_[c].Reset();
            }
        }
    }
    void Run(Block& b) override {
        for (int c = 0; c < b.channels; ++c) {
            hp_[c].RunChannel(b, c);
            lp_[c].RunChannel(b, c);
        }
    }
    std::array<float, kMaxChannels> low_{}, high_{};
    std::array<Biquad, kMaxChannels> hp_{}, lp_{};
};

// One peaking section per channel, with the centre in Hz and the gain in dB. Frequency and gain
// start at 0, and either of them at 0 switches the section off.
class ParametricEQ : public Effect<pixhaul::IDCParametricEQ> {
public:
    HRESULT get_Separate(BOOL* v) override { return TakeBool(separate_, v); }
    HRESULT set_Separate(BOOL v) override { return PutBool(separate_, v); }
    HRESULT get_Frequency(uint8_t ch, float* v) override { return TakeCh(freq_, ch, v); }
    HRESULT set_Frequency(uint8_t ch, float v) override { return PutCh(freq_, ch, v); }
    HRESULT get_Gain(uint8_t ch, float* v) override { return TakeCh(gain_, ch, v); }
    HRESULT set_Gain(uint8_t ch, float v) override { return PutCh(gain_, ch, v); }
    HRESULT get_Q(uint8_t ch, float* v) override { return TakeCh(q_, ch, v); }
    HRESULT set_Q(uint8_t ch, float v) override { return PutCh(q_, ch, v); }

private:
    void Configure(bool restart) override {
        for (int c = 0; c < channels_; ++c) {
            const std::size_t s = Src(c);
            // Set refuses a Q that is not above 0 and would switch the section off, so a Q that
            // was not given is replaced by 1/sqrt(2).
            const double q = q_[s] > 0 ? q_[s] : std::numbers::sqrt2 / 2;
            // At 0 dB the numerator and denominator of a peaking section are equal and it would
            // only return its input, so the work is saved.
            if (gain_[s] == 0)
                sections_[c].Off();
            else
                sections_[c].Set(K::Peak, rate_, freq_[s], q, gain_[s]);
            if (restart) sections_[c].Reset();
        }
    }
    void Run(Block& b) override {
        for (int c = 0; c < b.channels; ++c) sections_[c].RunChannel(b, c);
    }
    std::array<float, kMaxChannels> freq_{}, gain_{}, q_{};
    std::array<Biquad, kMaxChannels> sections_{};
};

class DmoParamEQ : public Effect<pixhaul::IDCDMOParamEQ> {
public:
    // The centre is 8000 Hz, the bandwidth 12 semitones and the gain 0 dB, so a new effect leaves
    // the sound alone.
    DmoParamEQ() { p_ = {8000, 12, 0}; }
    HRESULT SetAllParameters(const win::DSFXParamEq* v) override {
        if (v == nullptr) return E_POINTER;
        win::DSFXParamEq e = *v;
        e.fCenter = std::clamp(e.fCenter, 80.0f, 16000.0f);
        // The lower limit of one semitone matters for Configure, where a bandwidth of 0 would make
        // the divisor of Q zero.
        e.fBandwidth = std::clamp(e.fBandwidth, 1.0f, 36.0f);
        e.fGain = std::clamp(e.fGain, -15.0f, 15.0f);
        return Put(p_, e);
    }
    HRESULT GetAllParameters(win::DSFXParamEq* v) override { return Take(p_, v); }

private:
    void Configure(bool restart) override {
        // A bandwidth of n semitones is n/12 octaves.
        const double octaves = p_.fBandwidth / 12.0;
        // Turns a width in octaves into Q. 12 semitones are one octave and give sqrt(2) / (2 - 1),
        // about 1.414; 36 semitones are three octaves and give sqrt(8) / 7, about 0.404.
        const double q = std::sqrt(std::exp2(octaves)) / (std::exp2(octaves) - 1);
        if (p_.fGain == 0)
            section_.Off();
        else
            section_.Set(K::Peak, rate_, p_.fCenter, q, p_.fGain);
        if (restart) section_.Reset();
    }
    // One section is enough for all channels, because they share the settings while Biquad keeps a
    // separate state for each.
    void Run(Block& b) override { section_.RunAll(b); }
    win::DSFXParamEq p_{};
    Biquad section_;
};

// Ten octave bands from 31.25 Hz to 16 kHz, peaking sections; a band gain
// is in tenths of a dB with negative values boosting, as the presets have
// it ("Full Bass" lifts the low bands with negative gains).
class Equalizer : public Effect<pixhaul::IDCEqualizer> {
public:
    static constexpr int kBands = 10;
    HRESULT get_Separate(BOOL* v) override { return TakeBool(separate_, v); }
    HRESULT set_Separate(BOOL v) override { return PutBool(separate_, v); }
    // The FFT size is kept for the caller: the bands are filtered in the
    // time domain, which needs none.
    HRESULT get_FFTSize(uint8_t* v) override { return Take(fftSize_, v); }
    HRESULT set_FFTSize(uint8_t v) override { return Put(fftSize_, v); }
    HRESULT get_BandGain(uint8_t ch, uint8_t band, int8_t* v) override {
        // Both indexes are checked before the element is named, since Take and Put receive a
        // reference to it.
        if (ch >= kMaxChannels || band >= kBands) return E_INVALIDARG;
        return Take(gains_[ch][band], v);
    }
    HRESULT set_BandGain(uint8_t ch, uint8_t band, int8_t v) override {
        if (ch >= kMaxChannels || band >= kBands) return E_INVALIDARG;
        return Put(gains_[ch][band], v);
    }
    // Each band lies an octave above the one before: band 0 is 31.25 Hz, band 5 is 1000 Hz and
    // band 9 is 16000 Hz.
    static double Center(int band) { return 31.25 * std::exp2(band); }

private:
    void Configure(bool restart) override {
        for (int c = 0; c < channels_; ++c)
            for (int band = 0; band < kBands; ++band) {
                Biquad& s = sections_[c][band];
                // The sign is turned round below: a stored -60 becomes +6 dB and a stored 30
                // becomes -3 dB. The 8-bit range of -128 to 127 allows from +12.8 down to -12.7
                // dB. The Q of sqrt(2) makes each peak an octave wide, the distance between the
                // bands.
                const int8_t g = gains_[Src(c)][band];
                // A band without gain is switched off, so a flat equalizer costs almost nothing.
                // Set also turns off bands too high for the stream: at 32000 Hz the limit is 15680
                // Hz, so the 16 kHz band does nothing.
                if (g == 0)
                    s.Off();
                else
                    s.Set(K::Peak, rate_, Center(band), std::numbers::sqrt2, -g / 10.0);
                if (restart) s.Reset();
            }
    }
    // The ten bands run one after another on the same samples, so where neighbouring bands overlap
    // their gains in dB add up.
    void Run(Block& b) override {
        for (int c = 0; c < b.channels; ++c)
            for (Biquad& s : sections_[c]) s.RunChannel(b, c);
    }
    uint8_t fftSize_ = 0;
    std::array<std::array<int8_t, kBands>, kMaxChannels> gains_{};
    std::array<std::array<Biquad, kBands>, kMaxChannels> sections_{};
};

// Adds Volume percent of the band above (treble) or below (bass) Frequency.
template <class Interface, K kind>
class BandEnhancer : public Effect<Interface> {
public:
    HRESULT get_Separate(BOOL* v) override { return this->TakeBool(this->separate_, v); }
    HRESULT set_Separate(BOOL v) override { return this->PutBool(this->separate_, v); }
    HRESULT get_Volume(uint8_t ch, uint16_t* v) override { return this->TakeCh(volume_, ch, v); }
    HRESULT set_Volume(uint8_t ch, uint32_t v) override { return this->PutCh(volume_, ch, v); }
    HRESULT get_Frequency(int32_t* v) override { return this->Take(freq_, v); }
    HRESULT set_Frequency(int32_t v) override { return this->Put(freq_, v); }

private:
    void Configure(bool restart) override {
        // The frequency is shared, so one section serves all channels. A frequency of 0 or below
        // switches it off, and Run then leaves the block alone.
        band_.Set(kind, this->rate_, freq_, std::numbers::sqrt2 / 2);
        if (restart) band_.Reset();
    }
    void Run(Block& b) override {
        // Biquad::Run does not look at the on/off state, unlike RunChannel and RunAll, so it has
        // to be checked before the loop.
        if (!band_.On()) return;
        std::array<float, kMaxChannels> amount{};
        // 50 percent adds half of the filtered band to the sound. With 0 the sound is unchanged.
        for (int c = 0; c < b.channels; ++c) amount[c] = static_cast<float>(volume_[this->Src(c)]) / 100.0f;
        float* p = b.data;
        // The section runs on every sample, even for a channel with an amount of 0, so its state
        // already follows the sound when the volume is raised later.
        for (int i = 0; i < b.frames; ++i)
            for (int c = 0; c < b.channels; ++c, ++p) *p += amount[c] * band_.Run(c, *p);
    }
    std::array<uint32_t, kMaxChannels> volume_{};
    int32_t freq_ = 0;
    Biquad band_;
};
using TrebleEnhancer = BandEnhancer<pixhaul::IDCTrebleEnhancer, K::HighPass>;
using TrueBass = BandEnhancer<pixhaul::IDCTrueBass, K::LowPass>;

// Widens a stereo image: the side signal (L - R) / 2 grows by Volume percent.
class Sound3D : public Effect<pixhaul::IDCSound3D> {
public:
    HRESULT get_Volume(uint16_t* v) override { return Take(volume_, v); }
    HRESULT set_Volume(uint32_t v) override { return Put(volume_, v); }

private:
    void Run(Block& b) override {
        // There is no side signal in mono, and at 0 percent the arithmetic below would just give
        // back the same two samples.
        if (b.channels < 2 || volume_ == 0) return;
        // 100 percent doubles the side signal. Left 0.6 and right 0.2 have a middle of 0.4 and a
        // side of 0.2; widened to 0.4, they come out as 0.8 and 0.0. What both channels share is
        // not changed, nor are channels past the second.
        const float width = 1.0f + static_cast<float>(volume_) / 100.0f;
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i, p += b.channels) {
            const float mid = 0.5f * (p[0] + p[1]);
            const float side = 0.5f * (p[0] - p[1]) * width;
            p[0] = mid + side;
            p[1] = mid - side;
        }
    }
    uint32_t volume_ = 0;
};

class DmoDistortion : public Effect<pixhaul::IDCDMODistortion> {
public:
    // In field order: gain -18 dB, edge 15 percent, centre and bandwidth of the band-pass both
    // 2400 Hz, low-pass cut-off 8000 Hz.
    DmoDistortion() { p_ = {-18, 15, 2400, 2400, 8000}; }
    HRESULT SetAllParameters(const win::DSFXDistortion* v) override {
        if (v == nullptr) return E_POINTER;
        win::DSFXDistortion d = *v;
        d.fGain = std::clamp(d.fGain, -60.0f, 0.0f);
        d.fEdge = std::clamp(d.fEdge, 0.0f, 100.0f);
        d.fPostEQCenterFrequency = std::clamp(d.fPostEQCenterFrequency, 100.0f, 8000.0f);
        // The lower limit also keeps the bandwidth usable as a divisor in Configure.
        d.fPostEQBandwidth = std::clamp(d.fPostEQBandwidth, 100.0f, 8000.0f);
        d.fPreLowpassCutoff = std::clamp(d.fPreLowpassCutoff, 100.0f, 8000.0f);
        return Put(p_, d);
    }
    HRESULT GetAllParameters(win::DSFXDistortion* v) override { return Take(p_, v); }

private:
    void Configure(bool restart) override {
        pre_.Set(K::LowPass, rate_, p_.fPreLowpassCutoff, std::numbers::sqrt2 / 2);
        // Q is the centre over the bandwidth, 2400 / 2400 = 1 with the initial values. A wider
        // band gives a lower Q.
        post_.Set(K::BandPass, rate_, p_.fPostEQCenterFrequency,
                  p_.fPostEQCenterFrequency / p_.fPostEQBandwidth);
        // The edge of 0 to 100 becomes a drive of 1 to 31; the initial 15 gives 5.5. The higher
        // the drive, the earlier the curve flattens and the harder the clipping.
        drive_ = 1.0f + p_.fEdge * 0.3f;
        // Scales the curve so that an input of 1.0 comes out as 1.0 at any edge. Without it a low
        // edge would also lower the level: tanh(1) is only about 0.76.
        norm_ = 1.0f / std::tanh(drive_);
        gain_ = DbToGain(p_.fGain);
        if (restart) {
            pre_.Reset();
            post_.Reset();
        }
    }
    // Low-pass, soft clipping whose hardness is the edge, band-pass, gain.
    void Run(Block& b) override {
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i)
            for (int c = 0; c < b.channels; ++c, ++p) {
                // Each filter can be off at low sample rates: at 16000 Hz a cut-off of 8000 Hz is
                // past the limit of 7840 Hz. Run would not notice that, hence the test here and
                // the one for the second filter below.
                float x = pre_.On() ? pre_.Run(c, *p) : *p;
                x = std::tanh(drive_ * x) * norm_;
                *p = (post_.On() ? post_.Run(c, x) : x) * gain_;
            }
    }
    win::DSFXDistortion p_{};
    Biquad pre_, post_;
    float drive_ = 1, norm_ = 1, gain_ = 1;
};

// ---- Delays -----------------------------------------------------------------------

// NumDelays echoes, Delay ms apart, each DelayAmp percent of the one
// before; KillMain leaves only the echoes, Highpass thins them below 400 Hz.
class EchoDelay : public Effect<pixhaul::IDCEchoDelay> {
public:
    static constexpr int kMaxDelayMs = 5000;
    // Together with kMaxDelayMs this bounds the memory: 16 echoes of 5 seconds are 80 seconds,
    // which at 48000 Hz and eight channels makes 30,720,000 floats, about 123 MB.
    static constexpr int kMaxEchoes = 16;
    HRESULT get_KillMain(BOOL* v) override { return TakeBool(killMain_, v); }
    HRESULT set_KillMain(BOOL v) override { return PutBool(killMain_, v); }
    HRESULT get_NumDelays(uint8_t* v) override { return Take(count_, v); }
    HRESULT set_NumDelays(uint8_t v) override { return Put(count_, v); }
    HRESULT get_Highpass(BOOL* v) override { return TakeBool(highpass_, v); }
    HRESULT set_Highpass(BOOL v) override { return PutBool(highpass_, v); }
    HRESULT get_DelayAmp(uint16_t* v) override { return Take(amp_, v); }
    // The limit is applied while the value still has 32 bits, so a large number cannot wrap round
    // in the 16-bit field. At most 100 percent also means that no echo is louder than the one
    // before it.
    HRESULT set_DelayAmp(uint32_t v) override { return Put(amp_, std::min<uint32_t>(v, 100)); }
    HRESULT get_Delay(uint16_t* v) override { return Take(delayMs_, v); }
    HRESULT set_Delay(uint32_t v) override { return Put(delayMs_, std::min<uint32_t>(v, kMaxDelayMs)); }

private:
    void Configure(bool restart) override {
        delay_ = Frames(delayMs_, rate_);
        // A count of 0 is taken as one echo, and anything above 16 as 16.
        echoes_ = std::clamp<int>(count_ == 0 ? 1 : count_, 1, kMaxEchoes);
        // The line has to reach back to the last echo: 3 echoes of 200 ms at 48000 Hz need 3 *
        // 9600 = 28800 frames.
        const int need = delay_ * echoes_;
        // The line grows when the settings need more room and does not shrink until a restart.
        // Growing clears it, so echoes still to come are lost at that moment. This runs on the
        // streaming thread, inside Process.
        if (restart || line_.Length() < need) line_.Resize(channels_, need);
        // A frequency of 0 is the way to switch the section off when Highpass is not set.
        hp_.Set(K::HighPass, rate_, highpass_ ? 400.0 : 0.0, std::numbers::sqrt2 / 2);
        if (restart) hp_.Reset();
    }
    void Run(Block& b) override {
        if (delay_ <= 0) return;  // no delay: nothing to echo
        const float amp = static_cast<float>(amp_) / 100.0f;
        const float dry = killMain_ ? 0.0f : 1.0f;
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i, p += b.channels) {
            for (int c = 0; c < b.channels; ++c) {
                // The line stores the sound as it came, without echoes, so the number of echoes is
                // exact and nothing feeds back.
                line_.Write(c, p[c]);
                float echo = 0;
                float level = amp;
                // The level is multiplied by the amplification once more for each echo: at 50
                // percent the echoes come at 0.5, 0.25 and 0.125. The farthest read is echoes_ *
                // delay_, which Configure has made room for.
                for (int k = 1; k <= echoes_; ++k, level *= amp) echo += level * line_.ReadWhole(c, k * delay_);
                // Only the sum of the echoes is filtered; the direct sound keeps its lows.
                if (hp_.On()) echo = hp_.Run(c, echo);
                p[c] = dry * p[c] + echo;
            }
            line_.Advance();
        }
    }
    bool killMain_ = false, highpass_ = false;
    uint8_t count_ = 1;
    uint16_t amp_ = 50, delayMs_ = 0;
    int delay_ = 0, echoes_ = 1;
    DelayLine line_;
    Biquad hp_;
};

class DmoEcho : public Effect<pixhaul::IDCDMOEcho> {
public:
    // In field order: mix 50 percent, feedback 50 percent, left and right delay 500 ms each, no
    // pan delay.
    DmoEcho() { p_ = {50, 50, 500, 500, 0}; }
    HRESULT SetAllParameters(const win::DSFXEcho* v) override {
        if (v == nullptr) return E_POINTER;
        win::DSFXEcho e = *v;
        e.fWetDryMix = std::clamp(e.fWetDryMix, 0.0f, 100.0f);
        e.fFeedback = std::clamp(e.fFeedback, 0.0f, 100.0f);
        e.fLeftDelay = std::clamp(e.fLeftDelay, 1.0f, 2000.0f);
        e.fRightDelay = std::clamp(e.fRightDelay, 1.0f, 2000.0f);
        // The pan switch is reduced to 0 or 1 because Run compares it with 1.
        e.lPanDelay = e.lPanDelay != 0 ? 1 : 0;
        return Put(p_, e);
    }
    HRESULT GetAllParameters(win::DSFXEcho* v) override { return Take(p_, v); }

private:
    void Configure(bool restart) override {
        left_ = Frames(p_.fLeftDelay, rate_);
        right_ = Frames(p_.fRightDelay, rate_);
        const int need = std::max(left_, right_);
        // One line holds all channels, so it must be long enough for the longer of the two delays.
        // It is replaced only when too short, which keeps the running echoes when a delay is
        // reduced.
        if (restart || line_.Length() < need) line_.Resize(channels_, need);
    }
    // A feedback delay per channel (the left delay for channel 0 and every
    // channel past 1, the right one for channel 1); with pan delay the two
    // first channels feed each other's line, so the echo bounces.
    void Run(Block& b) override {
        const float wet = p_.fWetDryMix / 100.0f;
        const float fb = p_.fFeedback / 100.0f;
        const bool pan = p_.lPanDelay == 1 && b.channels >= 2;
        std::array<float, kMaxChannels> echo{};
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i, p += b.channels) {
            // The echoes of all channels are read before anything is written, since with pan delay
            // channel 0 is already fed from the echo of channel 1.
            for (int c = 0; c < b.channels; ++c) echo[c] = line_.ReadWhole(c, c == 1 ? right_ : left_);
            for (int c = 0; c < b.channels; ++c) {
                const int from = pan && c < 2 ? 1 - c : c;
                // The line gets the dry input, so this has to come before the sample is replaced
                // by the mix. At the initial feedback of 50 percent each repeat has half the level
                // of the last; at 100 percent the repeats do not fade.
                line_.Write(c, p[c] + fb * echo[from]);
                p[c] = (1 - wet) * p[c] + wet * echo[c];
            }
            line_.Advance();
        }
    }
    win::DSFXEcho p_{};
    int left_ = 1, right_ = 1;
    DelayLine line_;
};

// A modulated delay, the chorus and the flanger of the DirectSound set:
// the delay swings by Depth percent around fDelay at fFrequency; channel 1's
// oscillator runs lPhase quarter turns (-180 .. 180 degrees) apart.
template <class Interface, float kMaxDelay>
class ModulatedDelay : public Effect<Interface> {
public:
    // The longest delay tells the two effects apart: at 4 ms the flanger's values are taken
    // (feedback -50, 0.25 Hz, 2 ms), at 20 ms those of the chorus (25, 1.1 Hz, 16 ms). Mix, depth,
    // the sine wave and the phase of 3 are common to both.
    ModulatedDelay() { p_ = {50, 10, kMaxDelay < 10 ? -50.0f : 25.0f, kMaxDelay < 10 ? 0.25f : 1.1f, 1,
                             kMaxDelay < 10 ? 2.0f : 16.0f, 3}; }
    HRESULT SetAllParameters(const win::DSFXChorus* v) override {
        if (v == nullptr) return E_POINTER;
        win::DSFXChorus m = *v;
        m.fWetDryMix = std::clamp(m.fWetDryMix, 0.0f, 100.0f);
        m.fDepth = std::clamp(m.fDepth, 0.0f, 100.0f);
        // The limit of 99 percent in either direction keeps the feedback loop below a gain of 1,
        // so the sound in the line always dies away.
        m.fFeedback = std::clamp(m.fFeedback, -99.0f, 99.0f);
        m.fFrequency = std::clamp(m.fFrequency, 0.0f, 10.0f);
        m.lWaveform = m.lWaveform == win::DSFXCHORUS_WAVE_TRIANGLE ? 0 : 1;
        m.fDelay = std::clamp(m.fDelay, 0.0f, kMaxDelay);
        m.lPhase = std::clamp(m.lPhase, win::DSFXCHORUS_PHASE_MIN, win::DSFXCHORUS_PHASE_MAX);
        return this->Put(p_, m);
    }
    HRESULT GetAllParameters(win::DSFXChorus* v) override { return this->Take(p_, v); }

private:
    void Configure(bool restart) override {
        // At a depth of 100 percent the delay swings up to twice its centre, hence the factor 2.
        // Sizing for the longest delay allowed (1922 frames for 20 ms at 48000 Hz) means a change
        // of parameters does not have to resize the line, which would clear it.
        const int need = static_cast<int>(std::ceil(2 * kMaxDelay * this->rate_ / 1000.0)) + 2;
        if (restart || line_.Length() < need) line_.Resize(this->channels_, need);
        lfo_.triangle = p_.lWaveform == win::DSFXCHORUS_WAVE_TRIANGLE;
        lfo_.Set(this->rate_, p_.fFrequency);
        // The phases are set only on a restart, so a change of depth or frequency lets the sweep
        // go on without a jump. A new lPhase likewise takes hold at the next restart.
        if (restart) {
            lfo_.phase.fill(0);
            // The five values 0 to 4 stand for -180 to 180 degrees. 3 gives 0.25, a quarter turn
            // ahead; 0 gives -0.5, which the next line brings into 0..1 as 0.5.
            lfo_.phase[1] = (p_.lPhase - 2) * 0.25;
            if (lfo_.phase[1] < 0) lfo_.phase[1] += 1;
        }
        centre_ = p_.fDelay * this->rate_ / 1000.0f;
        // In frames: a delay of 16 ms at 48000 Hz is a centre of 768, and a depth of 10 percent a
        // swing of 76.8, so the delay moves between 691.2 and 844.8.
        swing_ = centre_ * p_.fDepth / 100.0f;
    }
    void Run(Block& b) override {
        const float wet = p_.fWetDryMix / 100.0f;
        const float fb = p_.fFeedback / 100.0f;
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i, p += b.channels) {
            for (int c = 0; c < b.channels; ++c) {
                // The line is read before this frame is written to it, so the newest sound it
                // holds is one frame old and a shorter delay must not be asked for.
                const float d = std::max(centre_ + swing_ * lfo_.Value(c), 1.0f);
                const float delayed = line_.Read(c, d);
                // The sum goes into the line while the sample is still dry; the next line replaces
                // it with the mix.
                line_.Write(c, p[c] + fb * delayed);
                p[c] = (1 - wet) * p[c] + wet * delayed;
                // Each channel has its own phase, which keeps the offset of channel 1 constant.
                // All of them must be advanced on every frame, or the channels would drift apart.
                lfo_.Advance(c);
            }
            line_.Advance();
        }
    }
    win::DSFXChorus p_{};
    DelayLine line_;
    Lfo lfo_;
    float centre_ = 0, swing_ = 0;
};
using DmoChorus = ModulatedDelay<pixhaul::IDCDMOChorus, 20.0f>;
using DmoFlanger = ModulatedDelay<pixhaul::IDCDMOFlanger, 4.0f>;

// The sweep goes from 0 to Delay ms and back at Frequency; half dry, half
// swept (inverted with PhaseInvert).
class Flanger : public Effect<pixhaul::IDCFlanger> {
public:
    static constexpr float kMaxDelayMs = 50;
    HRESULT get_Separate(BOOL* v) override { return TakeBool(separate_, v); }
    HRESULT set_Separate(BOOL v) override { return PutBool(separate_, v); }
    HRESULT get_Frequency(uint8_t ch, float* v) override { return TakeCh(freq_, ch, v); }
    HRESULT set_Frequency(uint8_t ch, float v) override { return PutCh(freq_, ch, v); }
    HRESULT get_Delay(uint8_t ch, float* v) override { return TakeCh(delay_, ch, v); }
    // The limit matches the room Configure makes, which is based on kMaxDelayMs.
    HRESULT set_Delay(uint8_t ch, float v) override { return PutCh(delay_, ch, std::clamp(v, 0.0f, kMaxDelayMs)); }
    HRESULT get_PhaseInvert(uint8_t ch, BOOL* v) override {
        if (ch >= kMaxChannels) return E_INVALIDARG;
        return TakeBool(invert_[ch], v);
    }
    HRESULT set_PhaseInvert(uint8_t ch, BOOL v) override { return PutCh(invert_, ch, v != 0); }

private:
    void Configure(bool restart) override {
        // Sized for the longest delay and not the current one, so moving the Delay setting while
        // streaming keeps the sound in the line.
        const int need = static_cast<int>(std::ceil(kMaxDelayMs * rate_ / 1000.0)) + 2;
        if (restart || line_.Length() < need) line_.Resize(channels_, need);
        for (int c = 0; c < channels_; ++c) {
            // The top of the sweep in frames: 10 ms at 48000 Hz is 480. The step below is the
            // share of a cycle per frame.
            swing_[c] = delay_[Src(c)] * rate_ / 1000.0f;
            step_[c] = freq_[Src(c)] / rate_;
        }
        if (restart) phase_.fill(0);
    }
    void Run(Block& b) override {
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i, p += b.channels) {
            for (int c = 0; c < b.channels; ++c) {
                // The line is filled even when the channel has no delay, so that there is sound to
                // read as soon as one is set. Writing before reading also makes a delay of 0 valid
                // here: it returns the current sample.
                line_.Write(c, p[c]);
                if (swing_[c] <= 0) continue;  // no delay: the sound passes
                // A raised cosine: 0 at phase 0, the full swing at phase 0.5 and back to 0 at 1,
                // so the delay never goes negative and turns smoothly at both ends.
                const float d = 0.5f * swing_[c] * (1 - std::cos(2 * static_cast<float>(kPi) * phase_[c]));
                const float delayed = line_.Read(c, d);
                // Where the delay is near 0 both halves are the same sound, so they add up to the
                // input, or cancel when the swept half is inverted.
                p[c] = 0.5f * p[c] + (invert_[Src(c)] ? -0.5f : 0.5f) * delayed;
                phase_[c] += step_[c];
                if (phase_[c] >= 1) phase_[c] -= 1;
            }
            line_.Advance();
        }
    }
    std::array<float, kMaxChannels> freq_{}, delay_{}, swing_{}, step_{}, phase_{};
    std::array<bool, kMaxChannels> invert_{};
    DelayLine line_;
};

// First-order all-pass stages whose corner sweeps from 200 Hz up by Depth
// (255: 4.2 kHz) at Frequency, fed back and mixed by DryWetRatio.
class Phaser : public Effect<pixhaul::IDCPhaser> {
public:
    // This bounds the state arrays in Channel; Configure limits the number of stages to it.
    static constexpr int kMaxStages = 24;
    HRESULT get_Separate(BOOL* v) override { return TakeBool(separate_, v); }
    HRESULT set_Separate(BOOL v) override { return PutBool(separate_, v); }
    HRESULT get_DryWetRatio(uint8_t ch, uint8_t* v) override { return TakeCh(mix_, ch, v); }
    HRESULT set_DryWetRatio(uint8_t ch, uint8_t v) override { return PutCh(mix_, ch, v); }
    HRESULT get_Feedback(uint8_t ch, uint8_t* v) override { return TakeCh(feedback_, ch, v); }
    HRESULT set_Feedback(uint8_t ch, uint8_t v) override { return PutCh(feedback_, ch, v); }
    HRESULT get_Stages(uint8_t ch, uint8_t* v) override { return TakeCh(stages_, ch, v); }
    HRESULT set_Stages(uint8_t ch, uint8_t v) override { return PutCh(stages_, ch, v); }
    HRESULT get_Depth(uint8_t ch, uint8_t* v) override { return TakeCh(depth_, ch, v); }
    HRESULT set_Depth(uint8_t ch, uint8_t v) override { return PutCh(depth_, ch, v); }
    HRESULT get_StartPhase(uint8_t ch, float* v) override { return TakeCh(startPhase_, ch, v); }
    HRESULT set_StartPhase(uint8_t ch, float v) override { return PutCh(startPhase_, ch, v); }
    HRESULT get_Frequency(uint8_t ch, float* v) override { return TakeCh(freq_, ch, v); }
    HRESULT set_Frequency(uint8_t ch, float v) override { return PutCh(freq_, ch, v); }

private:
    // The settings of one channel as factors, followed by its running state. Configure rewrites
    // the factors after every change, but phase, last and the stage memories only on a restart.
    struct Channel {
        int stages = 0;
        float wet = 0, feedback = 0, low = 200, range = 0, step = 0, phase = 0, last = 0, a = 0;
        std::array<float, kMaxStages> x1{}, y1{};
    };
    void Configure(bool restart) override {
        for (int c = 0; c < channels_; ++c) {
            const std::size_t s = Src(c);
            Channel& ch = ch_[c];
            ch.stages = std::min<int>(stages_[s], kMaxStages);
            ch.wet = mix_[s] / 255.0f;
            // 255 gives a feedback of 0.9 and not 1. The all-pass stages do not change the level,
            // so the loop gain stays below 1 and the sound in it fades.
            ch.feedback = feedback_[s] / 255.0f * 0.9f;
            ch.range = depth_[s] / 255.0f * 4000.0f;
            ch.step = freq_[s] / static_cast<float>(rate_);
            if (restart) {
                // Degrees become a share of a turn, and subtracting the floor brings any angle
                // into 0..1: -90 gives -0.25 and so 0.75, and 450 gives 0.25.
                ch.phase = startPhase_[s] / 360.0f - std::floor(startPhase_[s] / 360.0f);
                ch.x1.fill(0);
                ch.y1.fill(0);
                ch.last = 0;
            }
        }
    }
    void Run(Block& b) override {
        // The corner is held below half the sample rate because the tangent used for the
        // coefficient runs off to infinity there. At 8000 Hz the limit is 3600 Hz, below the 4.2
        // kHz of a full sweep.
        const float nyquistish = 0.45f * static_cast<float>(rate_);
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i, p += b.channels)
            for (int c = 0; c < b.channels; ++c) {
                Channel& ch = ch_[c];
                if (ch.stages == 0) continue;  // no stage: the sound passes
                // The sweep moves slowly: its coefficient is recomputed
                // every 16 frames.
                if ((i & 15) == 0) {
                    // From 0 to 1 and back over one cycle. The frame index starts at 0 in every
                    // block, so the coefficient is also renewed at the start of each block and
                    // fits the settings just configured.
                    const float lfo = 0.5f * (1 - std::cos(2 * static_cast<float>(kPi) * ch.phase));
                    const float f = std::min(ch.low + ch.range * lfo, nyquistish);
                    const float t = std::tan(static_cast<float>(kPi) * f / static_cast<float>(rate_));
                    // The coefficient of a first-order all-pass with its corner at f. It is -1 for
                    // a corner at 0 and rises towards 0 as the corner nears a quarter of the
                    // sample rate.
                    ch.a = (t - 1) / (t + 1);
                }
                const float a = ch.a;
                // The feedback is the output of the last stage one frame earlier; the current one
                // is not known yet.
                float x = p[c] + ch.feedback * ch.last;
                for (int k = 0; k < ch.stages; ++k) {
                    // Each stage shifts the phase and leaves the level, low frequencies hardly and
                    // high ones by up to 180 degrees. Notches appear only where the shifted sound
                    // meets the dry sound in the mix below. The stage's last input and output must
                    // be stored before its output becomes the input of the next one.
                    const float y = a * x + ch.x1[k] - a * ch.y1[k];
                    ch.x1[k] = x;
                    ch.y1[k] = y;
                    x = y;
                }
                ch.last = x;
                p[c] = (1 - ch.wet) * p[c] + ch.wet * x;
                ch.phase += ch.step;
                if (ch.phase >= 1) ch.phase -= 1;
            }
    }
    std::array<uint8_t, kMaxChannels> mix_{}, feedback_{}, stages_{}, depth_{};
    std::array<float, kMaxChannels> startPhase_{}, freq_{};
    std::array<Channel, kMaxChannels> ch_{};
};

// ---- Reverbs ------------------------------------------------------------------------

// A Schroeder-Moorer reverberator per channel: eight damped combs in
// parallel, four all-passes in series, tuned so that the tail falls by
// 60 dB in the decay time; the high frequencies decay by their ratio.
// Thread contract: as Biquad.
class ReverbCore {
public:
    // Sizes the lines and works out the factors; it has to run before Run. With the same rate and
    // channels and no restart, only the factors change, so a tail already sounding goes on with
    // the new decay.
    void Configure(int rate, int channels, double decaySeconds, double hfRatio, double preDelaySeconds,
                   double diffusion, bool restart) {
        static constexpr std::array<int, 8> kCombs = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        static constexpr std::array<int, 4> kAllPasses = {556, 441, 341, 225};
        // The lengths above are in frames at 44100 Hz and are scaled to keep the same times at
        // other rates: 1116 frames become 1214 at 48000 Hz. The floor of one frame below keeps
        // every line usable at very low rates.
        const double scale = rate / 44100.0;
        if (restart || rate != rate_ || channels != channels_) {
            rate_ = rate;
            channels_ = channels;
            for (std::size_t k = 0; k < kCombs.size(); ++k) {
                combLen_[k] = std::max(1, static_cast<int>(kCombs[k] * scale));
                combs_[k].Resize(channels, combLen_[k]);
            }
            for (std::size_t k = 0; k < kAllPasses.size(); ++k) {
                apLen_[k] = std::max(1, static_cast<int>(kAllPasses[k] * scale));
                allPasses_[k].Resize(channels, apLen_[k]);
            }
            // Room for 0.3 seconds of pre-delay, reserved once so that changing the pre-delay does
            // not need a new line, which would cut the sound.
            preLen_ = std::max(1, static_cast<int>(0.3 * rate));
            pre_.Resize(channels, preLen_);
            damp_.fill({});
        }
        // A pre-delay longer than the line is shortened to the 0.3 seconds there are.
        preDelay_ = std::clamp(static_cast<int>(preDelaySeconds * rate), 0, preLen_);
        // Keeps the exponent below finite: the decay time is a divisor.
        decaySeconds = std::max(decaySeconds, 0.01);
        // A comb repeats its sound every combLen_ frames, so each pass has to lose its share of
        // the 60 dB. For 1116 frames at 44100 Hz and a decay of 1 second the feedback is about
        // 0.84. Longer combs get a smaller factor, which makes all of them fade together.
        for (std::size_t k = 0; k < kCombs.size(); ++k)
            feedback_[k] = static_cast<float>(std::pow(10.0, -3.0 * combLen_[k] / (rate * decaySeconds)));
        // Damping: the one-pole low-pass in each comb loses the highs faster
        // the lower the ratio.
        damping_ = static_cast<float>(std::clamp(1.0 - hfRatio, 0.0, 0.9));
        // The diffusion of 0 to 1 gives a gain of 0.3 to 0.7, always below 1, so the all-pass
        // loops stay stable.
        allPassGain_ = static_cast<float>(0.3 + 0.4 * std::clamp(diffusion, 0.0, 1.0));
    }
    // The reverberated sound of x for channel c (the wet part only).
    float Run(int c, float x) {
        pre_.Write(c, x);
        // The input is scaled down because eight combs are added up, each of which builds up sound
        // over many passes.
        const float in = (preDelay_ > 0 ? pre_.ReadWhole(c, preDelay_) : x) * 0.05f;
        float out = 0;
        for (std::size_t k = 0; k < combs_.size(); ++k) {
            const float y = combs_[k].ReadWhole(c, combLen_[k]);
            float& d = damp_[k][static_cast<std::size_t>(c)];
            // The low-pass keeps the part damping_ of its last value. It sits inside the loop, so
            // the highs lose a little on every pass, while steady sound passes it at full level
            // and follows feedback_ alone.
            d = y * (1 - damping_) + d * damping_;
            // The damped sound goes back into the comb, while the output below takes the undamped
            // one that has just been read.
            combs_[k].Write(c, in + d * feedback_[k]);
            out += y;
        }
        for (std::size_t k = 0; k < allPasses_.size(); ++k) {
            const float buffered = allPasses_[k].ReadWhole(c, apLen_[k]);
            // This stores the stage's input before the next line replaces it with the stage's
            // output, which then feeds the following stage.
            allPasses_[k].Write(c, out + buffered * allPassGain_);
            out = buffered - out * allPassGain_;
        }
        return out;
    }
    // To be called once per frame after Run has been called for every channel: the channels share
    // the write position, so an earlier call would put them into different frames.
    void Advance() {
        pre_.Advance();
        for (auto& d : combs_) d.Advance();
        for (auto& d : allPasses_) d.Advance();
    }

private:
    int rate_ = 0, channels_ = 0, preLen_ = 1, preDelay_ = 0;
    std::array<DelayLine, 8> combs_;
    std::array<int, 8> combLen_{};
    std::array<float, 8> feedback_{};
    std::array<std::array<float, kMaxChannels>, 8> damp_{};
    std::array<DelayLine, 4> allPasses_;
    std::array<int, 4> apLen_{};
    DelayLine pre_;
    float damping_ = 0, allPassGain_ = 0.5f;
};

class DmoWavesReverb : public Effect<pixhaul::IDCDMOWavesReverb> {
public:
    // In field order: input gain 0 dB, reverb mix 0 dB, decay time 1000 ms, high-frequency ratio
    // 0.001.
    DmoWavesReverb() { p_ = {0, 0, 1000, 0.001f}; }
    HRESULT SetAllParameters(const win::DSFXWavesReverb* v) override {
        if (v == nullptr) return E_POINTER;
        win::DSFXWavesReverb w = *v;
        w.fInGain = std::clamp(w.fInGain, -96.0f, 0.0f);
        w.fReverbMix = std::clamp(w.fReverbMix, -96.0f, 0.0f);
        w.fReverbTime = std::clamp(w.fReverbTime, 0.001f, 3000.0f);
        w.fHighFreqRTRatio = std::clamp(w.fHighFreqRTRatio, 0.001f, 0.999f);
        return Put(p_, w);
    }
    HRESULT GetAllParameters(win::DSFXWavesReverb* v) override { return Take(p_, v); }

private:
    void Configure(bool restart) override {
        // The time is in milliseconds here and in seconds in the core. There is no pre-delay, and
        // the diffusion is fixed at 0.7, which gives an all-pass gain of 0.58.
        core_.Configure(rate_, channels_, p_.fReverbTime / 1000.0, p_.fHighFreqRTRatio, 0, 0.7, restart);
        in_ = DbToGain(p_.fInGain);
        mix_ = DbToGain(p_.fReverbMix);
    }
    // The reverb mix is the tail's level beside the dry sound.
    void Run(Block& b) override {
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i, p += b.channels) {
            for (int c = 0; c < b.channels; ++c) {
                // The input gain comes before the split, so it lowers the dry sound and the tail
                // alike; the mix acts on the tail only.
                const float x = p[c] * in_;
                p[c] = x + mix_ * core_.Run(c, x);
            }
            core_.Advance();
        }
    }
    win::DSFXWavesReverb p_{};
    ReverbCore core_;
    float in_ = 1, mix_ = 1;
};

class DmoI3DL2Reverb : public Effect<pixhaul::IDCDMOI3DL2Reverb> {
public:
    // Preset numbers run from 0 to 30; SetPreset refuses others and keeps the last one.
    static constexpr win::DWORD kPresets = 31;
    DmoI3DL2Reverb() { p_ = {-1000, -100, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000}; }
    HRESULT SetAllParameters(const win::DSFXI3DL2Reverb* v) override {
        if (v == nullptr) return E_POINTER;
        return Put(p_, Clamped(*v));
    }
    HRESULT GetAllParameters(win::DSFXI3DL2Reverb* v) override { return Take(p_, v); }
    // The preset number is kept; the room's character comes from the
    // parameters, which the caller sends beside it.
    HRESULT SetPreset(win::DWORD v) override {
        if (v >= kPresets) return E_INVALIDARG;
        return Put(preset_, v);
    }
    HRESULT GetPreset(win::DWORD* v) override { return Take(preset_, v); }
    HRESULT SetQuality(win::LONG v) override { return Put(quality_, std::clamp(v, 0, 3)); }
    HRESULT GetQuality(win::LONG* v) override { return Take(quality_, v); }

private:
    // Works on its own copy and returns it. It keeps each value in the range of the interface, so
    // Configure can rely on a decay time of at least 0.1 second and a diffusion that gives 0 to 1
    // when divided by 100.
    static win::DSFXI3DL2Reverb Clamped(win::DSFXI3DL2Reverb r) {
        r.lRoom = std::clamp(r.lRoom, -10000, 0);
        r.lRoomHF = std::clamp(r.lRoomHF, -10000, 0);
        r.flRoomRolloffFactor = std::clamp(r.flRoomRolloffFactor, 0.0f, 10.0f);
        r.flDecayTime = std::clamp(r.flDecayTime, 0.1f, 20.0f);
        r.flDecayHFRatio = std::clamp(r.flDecayHFRatio, 0.1f, 2.0f);
        r.lReflections = std::clamp(r.lReflections, -10000, 1000);
        r.flReflectionsDelay = std::clamp(r.flReflectionsDelay, 0.0f, 0.3f);
        r.lReverb = std::clamp(r.lReverb, -10000, 2000);
        r.flReverbDelay = std::clamp(r.flReverbDelay, 0.0f, 0.1f);
        r.flDiffusion = std::clamp(r.flDiffusion, 0.0f, 100.0f);
        r.flDensity = std::clamp(r.flDensity, 0.0f, 100.0f);
        r.flHFReference = std::clamp(r.flHFReference, 20.0f, 20000.0f);
        return r;
    }
    void Configure(bool restart) override {
        // A high-frequency ratio above 1 asks for highs that outlast the lows; the core can only
        // damp, so 1, meaning no damping, is the most it gets. The two delays are added into one
        // pre-delay, 7 + 11 = 18 ms with the initial values.
        core_.Configure(rate_, channels_, p_.flDecayTime, std::min(p_.flDecayHFRatio, 1.0f),
                        p_.flReflectionsDelay + p_.flReverbDelay, p_.flDiffusion / 100.0, restart);
        // Millibels: the room level scales the whole effect, the reverb
        // level its tail.
        wet_ = DbToGain((p_.lRoom + p_.lReverb) / 100.0);
        room_ = p_.lRoomHF;
    }
    void Run(Block& b) override {
        float* p = b.data;
        for (int i = 0; i < b.frames; ++i, p += b.channels) {
            // Only the tail is scaled by wet_; the dry sound stays at its full level. With the
            // initial values of -1000 and 200 the tail is at -800 millibels, or -8 dB, a factor of
            // about 0.4.
            for (int c = 0; c < b.channels; ++c) p[c] += wet_ * core_.Run(c, p[c]);
            core_.Advance();
        }
    }
    win::DSFXI3DL2Reverb p_{};
    win::DWORD preset_ = 0;
    win::LONG quality_ = 2;
    ReverbCore core_;
    float wet_ = 0;
    win::LONG room_ = 0;
};

// ---- Tempo and pitch -------------------------------------------------------------

// SoundTouch keeps the sound it has not handed out yet; the block gets what
// fits, the rest comes with the next one, and Flush hands out the tail.
// At a ratio of 1 the sound passes untouched (SoundTouch would still smear
// it); a ratio set back to 1 while streaming drops what SoundTouch held,
// which keeps the output in step with the input.
template <class Interface>
class Stretch : public Effect<Interface> {
public:
    // The answer comes from the last configuration, so a ratio just set shows here once a block
    // has gone through the effect. The lock is needed because the streaming thread writes active_.
    bool ChangesLength() override {
        std::lock_guard lock(this->mutex_);
        return this->enabled_ && active_;
    }

protected:
    // Percent, 0 meaning unchanged; kept within a quarter and four times.
    static double Ratio(double percent) { return percent <= 0 ? 1.0 : std::clamp(percent / 100.0, 0.25, 4.0); }
    // Sets the ratios; true when one of them is not 1.
    virtual bool Tune(soundtouch::SoundTouch& st) = 0;

private:
    // Without a restart only the ratios change and the sound inside SoundTouch is kept, so moving
    // the tempo while streaming leaves no gap. The first block always counts as a restart, which
    // gives SoundTouch its channels and rate before any samples are put in.
    void Configure(bool restart) override {
        if (restart) {
            st_.clear();
            st_.setChannels(static_cast<unsigned>(this->channels_));
            st_.setSampleRate(static_cast<unsigned>(this->rate_));
        }
        active_ = Tune(st_);
    }
    void Run(Block& b) override {
        if (!active_) {
            if (st_.numSamples() > 0) st_.clear();
            return;
        }
        // SoundTouch counts in frames, not in single samples, which matches Block. The float
        // pointer fits only a SoundTouch built with float samples.
        st_.putSamples(b.data, static_cast<unsigned>(b.frames));
        // The input has been copied by now, so the output may overwrite it in place. The count can
        // be 0 while SoundTouch is still gathering enough sound for its first piece, and larger
        // than the input at other times.
        b.frames = static_cast<int>(st_.receiveSamples(b.data, static_cast<unsigned>(b.capacity)));
    }
    void Flush(Block& b) override {
        if (!active_) return;
        // Pushes out the sound that is too short for another regular piece, so that receiveSamples
        // can fetch it.
        st_.flush();
        // The tail is placed behind the frames Run has just left in the block. The subtraction is
        // unsigned in effect, so frames must not exceed capacity, and the caller has to leave room
        // for the tail: clear drops what does not fit.
        const unsigned room = static_cast<unsigned>(b.capacity - b.frames);
        b.frames += static_cast<int>(
            st_.receiveSamples(b.data + static_cast<std::size_t>(b.frames) * b.channels, room));
        st_.clear();
    }
    soundtouch::SoundTouch st_;
    bool active_ = false;
};

// Changes the speed and keeps the pitch. At 150 percent 1500 frames of input give about 1000
// frames of output; at 50 percent, about 3000.
class Tempo : public Stretch<pixhaul::IDCTempo> {
public:
    HRESULT get_Tempo(int32_t* v) override { return Take(tempo_, v); }
    HRESULT set_Tempo(int32_t v) override { return Put(tempo_, v); }

private:
    bool Tune(soundtouch::SoundTouch& st) override {
        st.setTempo(Ratio(tempo_));
        // 100 / 100.0 is exactly 1.0, so the comparison is reliable. Values of 0 and below count
        // as 1.0 as well.
        return Ratio(tempo_) != 1.0;
    }
    int32_t tempo_ = 100;
};

// Changes the pitch and keeps the duration: 200 percent is an octave up. Over the stream the frame
// count stays about the same, but SoundTouch holds sound back, so a single block can still grow or
// shrink, and the effect counts as changing the length.
class PitchShift : public Stretch<pixhaul::IDCPitchShift> {
public:
    HRESULT get_Pitch(uint32_t* v) override { return Take(pitch_, v); }
    HRESULT set_Pitch(uint32_t v) override { return Put(pitch_, v); }

private:
    bool Tune(soundtouch::SoundTouch& st) override {
        st.setPitch(Ratio(pitch_));
        return Ratio(pitch_) != 1.0;
    }
    uint32_t pitch_ = 100;
};

// The pitch of channel 0 scales every channel: one stretcher keeps the
// channels in step. Quality 0 seeks quickly, higher qualities search the
// whole window and filter against aliasing.
class PitchScale : public Stretch<pixhaul::IDCPitchScale> {
public:
    // At 100 percent for channel 0 the stretcher is bypassed altogether.
    PitchScale() { pitch_.fill(100); }
    HRESULT get_Separate(BOOL* v) override { return TakeBool(separate_, v); }
    HRESULT set_Separate(BOOL v) override { return PutBool(separate_, v); }
    HRESULT get_Pitch(uint8_t ch, uint16_t* v) override { return TakeCh(pitch_, ch, v); }
    HRESULT set_Pitch(uint8_t ch, uint32_t v) override { return PutCh(pitch_, ch, v); }
    HRESULT get_Quality(uint8_t ch, uint8_t* v) override { return TakeCh(quality_, ch, v); }
    HRESULT set_Quality(uint8_t ch, uint8_t v) override { return PutCh(quality_, ch, v); }
    HRESULT get_FFTSize(uint8_t* v) override { return Take(fftSize_, v); }
    HRESULT set_FFTSize(uint8_t v) override { return Put(fftSize_, v); }

private:
    bool Tune(soundtouch::SoundTouch& st) override {
        st.setPitch(Ratio(pitch_[0]));
        // The two settings are always set together, so going back from a high quality to 0 also
        // undoes the slower search and the filter.
        st.setSetting(SETTING_USE_QUICKSEEK, quality_[0] == 0 ? 1 : 0);
        st.setSetting(SETTING_USE_AA_FILTER, quality_[0] == 0 ? 0 : 1);
        return Ratio(pitch_[0]) != 1.0;
    }
    std::array<uint32_t, kMaxChannels> pitch_{};
    std::array<uint8_t, kMaxChannels> quality_{};
    uint8_t fftSize_ = 0;
};

template <class T>
win::ComPtr<IAudioEffectCore> Make() {
    // The temporary from MakeCom lives until the end of the return expression, so the object is
    // still alive while the returned pointer is built from it.
    return win::ComPtr<IAudioEffectCore>(win::MakeCom<T>().get());
}

}  // namespace

// ---- Biquad ---------------------------------------------------------------------------

void Biquad::Set(Kind kind, double rate, double freq, double q, double gainDb) {
    // The comparisons are negated so that a NaN also ends up here. The limit is 0.49 of the rate,
    // just short of half, where the response degenerates: at 44100 Hz it is 21609 Hz. The old
    // coefficients stay in place, which is why callers of Run have to ask On first.
    if (!(freq > 0) || !(rate > 0) || freq >= 0.49 * rate || !(q > 0)) {
        on_ = false;
        return;
    }
    const double w = 2 * kPi * freq / rate;
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / (2 * q);
    // The square root of the gain as a factor: a peaking section uses it once above and once below
    // the fraction line, so the centre gets its square. +6 dB gives about 1.41 here and about 2 at
    // the centre.
    const double a = std::pow(10.0, gainDb / 40.0);
    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (kind) {
        case Kind::LowPass:
            b0 = (1 - cw) / 2, b1 = 1 - cw, b2 = (1 - cw) / 2;
            a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
            break;
        case Kind::HighPass:
            b0 = (1 + cw) / 2, b1 = -(1 + cw), b2 = (1 + cw) / 2;
            a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
            break;
        case Kind::BandPass:
            b0 = alpha, b1 = 0, b2 = -alpha;
            a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
            break;
        case Kind::Notch:
            b0 = 1, b1 = -2 * cw, b2 = 1;
            a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
            break;
        // With a gain of 0 dB a is 1, the numerator equals the denominator and the section returns
        // its input.
        case Kind::Peak:
            b0 = 1 + alpha * a, b1 = -2 * cw, b2 = 1 - alpha * a;
            a0 = 1 + alpha / a, a1 = -2 * cw, a2 = 1 - alpha / a;
            break;
        case Kind::LowShelf:
        case Kind::HighShelf: {
            // The two shelves are mirror images, so one set of formulas serves both: s turns the
            // sign of every cosine term and of the two middle coefficients.
            const double s = kind == Kind::LowShelf ? 1 : -1;
            const double beta = 2 * std::sqrt(a) * alpha;
            b0 = a * ((a + 1) - s * (a - 1) * cw + beta);
            b1 = s * 2 * a * ((a - 1) - s * (a + 1) * cw);
            b2 = a * ((a + 1) - s * (a - 1) * cw - beta);
            a0 = (a + 1) + s * (a - 1) * cw + beta;
            a1 = -s * 2 * ((a - 1) + s * (a + 1) * cw);
            a2 = (a + 1) + s * (a - 1) * cw - beta;
            break;
        }
    }
    // Everything is divided by a0, because Run assumes a leading coefficient of 1 and does not
    // store it. The arithmetic is done in double and rounded only here, which matters for low
    // frequencies, where the cosine is very close to 1.
    b0_ = static_cast<float>(b0 / a0);
    b1_ = static_cast<float>(b1 / a0);
    b2_ = static_cast<float>(b2 / a0);
    a1_ = static_cast<float>(a1 / a0);
    a2_ = static_cast<float>(a2 / a0);
    // The state is not touched, so a section can be retuned while sound runs through it; callers
    // use Reset when they want silence.
    on_ = true;
}

win::ComPtr<IAudioEffectCore> MakeEffect(int32_t kind) {
    using T = Kind;
    // The range is checked on the full 32-bit number, before the cast: Kind has 8 bits, so 256
    // would otherwise turn into 0 and create an ftNone effect.
    if (kind < 0 || kind >= static_cast<int32_t>(T::Count)) return nullptr;
    switch (static_cast<T>(kind)) {
        case T::ftNone: return Make<PassEffect>();
        case T::ftAmplify: return Make<Amplify>();
        case T::ftBandPass: return Make<BandPass>();
        case T::ftChannelOrder: return Make<ChannelOrder>();
        case T::ftDownMix: return Make<DownMix>();
        case T::ftDynamicAmplify: return Make<DynamicAmplify>();
        case T::ftEchoDelay: return Make<EchoDelay>();
        case T::ftEqualizer: return Make<Equalizer>();
        case T::ftFlanger: return Make<Flanger>();
        case T::ftHighPass: return Make<HighPass>();
        case T::ftLowPass: return Make<LowPass>();
        case T::ftNotch: return Make<Notch>();
        case T::ftPhaseInvert: return Make<PhaseInvert>();
        case T::ftPhaser: return Make<Phaser>();
        case T::ftPitchScale: return Make<PitchScale>();
        case T::ftPitchShift: return Make<PitchShift>();
        case T::ftSound3D: return Make<Sound3D>();
        case T::ftTempo: return Make<Tempo>();
        case T::ftTrebleEnhancer: return Make<TrebleEnhancer>();
        case T::ftTrueBass: return Make<TrueBass>();
        case T::ftDMOChorus: return Make<DmoChorus>();
        case T::ftDMOCompressor: return Make<DmoCompressor>();
        case T::ftDMODistortion: return Make<DmoDistortion>();
        case T::ftDMOEcho: return Make<DmoEcho>();
        case T::ftDMOFlanger: return Make<DmoFlanger>();
        case T::ftDMOGargle: return Make<DmoGargle>();
        case T::ftDMOI3DL2Reverb: return Make<DmoI3DL2Reverb>();
        case T::ftDMOParamEQ: return Make<DmoParamEQ>();
        case T::ftDMOWavesReverb: return Make<DmoWavesReverb>();
        case T::ftParametricEQ: return Make<ParametricEQ>();
        case T::ftFades: return Make<Fades>();
        // Count was already refused above; naming it keeps the switch complete without a default,
        // so a compiler can warn about a kind that was added without a case.
        case T::Count: break;
    }
    return nullptr;
}

}  // namespace filters::audio_effects
