// The signal-processing pieces of the audio-effects filter and the effects'
// common frame: the block of interleaved float samples an effect works on,
// biquad sections, delay lines, oscillators, and the effect object base that
// every effect of the chain derives from.
//
// Thread contract: an effect object is created by the filter on the thread
// that adds it to the chain; its interface methods may be called from any
// thread while the streaming thread runs Process and Drain. Its settings are
// guarded by its own mutex (taken after the filter's chain lock).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <vector>

#include "graph/PHFiltersAPI6.h"
#include "platform/com/Unknown.h"

namespace filters::audio_effects {

using win::BOOL;
using win::HRESULT;

inline constexpr int kMaxChannels = 8;

// The samples an effect works on: `frames` frames of `channels` interleaved
// floats (full scale 1.0) at `data`, room for `capacity` frames. An effect
// that makes more or fewer frames (tempo, pitch) writes them in place, at
// most `capacity`, and keeps the rest for the next block.
struct Block {
    float* data = nullptr;
    int frames = 0;
    int capacity = 0;
    int channels = 0;
    int rate = 0;
    int64_t time = 0;  // stream time of the first frame, 100 ns
    // The effect's time window, 100 ns; -1 and -1: the whole stream.
    int64_t windowStart = -1;
    int64_t windowStop = -1;
};

inline float DbToGain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// One biquad section (RBJ audio-EQ cookbook), transposed direct form II,
// with its own state for every channel.
// Thread contract: owned by one effect; used under its lock.
class Biquad {
public:
    enum class Kind : uint8_t { LowPass, HighPass, BandPass, Notch, Peak, LowShelf, HighShelf };

    // Sets the response; a frequency at or past Nyquist, or not above 0,
    // makes the section pass the sound (off).
    void Set(Kind kind, double rate, double freq, double q, double gainDb = 0);
    void Off() { on_ = false; }
    bool On() const { return on_; }
    void Reset() { state_ = {}; }

    float Run(int channel, float x) {
        auto& s = state_[static_cast<std::size_t>(channel)];
        const float y = b0_ * x + s[0];
        s[0] = b1_ * x - a1_ * y + s[1];
        s[1] = b2_ * x - a2_ * y;
        return y;
    }
    // Filters channel `channel` of the block in place. The state lives in
    // locals for the loop: the samples could alias it otherwise, and every
    // step would reload it.
    void RunChannel(Block& b, int channel) {
        if (!on_) return;
        auto& s = state_[static_cast<std::size_t>(channel)];
        float z1 = s[0], z2 = s[1];
        const float b0 = b0_, b1 = b1_, b2 = b2_, a1 = a1_, a2 = a2_;
        float* p = b.data + channel;
        const int step = b.channels;
        for (int i = 0; i < b.frames; ++i, p += step) {
            const float x = *p;
            const float y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            *p = y;
        }
        s[0] = z1;
        s[1] = z2;
    }
    void RunAll(Block& b) {
        if (!on_) return;
        for (int c = 0; c < b.channels; ++c) RunChannel(b, c);
    }

private:
    bool on_ = false;
    float b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    std::array<std::array<float, 2>, kMaxChannels> state_{};
};

// A delay line per channel with fractional reads.
// Thread contract: as Biquad.
class DelayLine {
public:
    // Room for `frames` frames of delay; allocates (never on the per-buffer
    // path: effects call it when their settings or the format change).
    void Resize(int channels, int frames) {
        channels_ = std::max(channels, 1);
        length_ = std::max(frames, 1) + 2;
        buffer_.assign(static_cast<std::size_t>(length_) * channels_, 0.0f);
        pos_ = 0;
    }
    int Length() const { return length_ - 2; }
    // Writes the frame's value for `channel`; call Advance after every channel.
    void Write(int channel, float v) {
        buffer_[static_cast<std::size_t>(pos_) * channels_ + channel] = v;
    }
    // The value written `delay` frames ago (0 < delay <= Length), linearly
    // interpolated.
    float Read(int channel, float delay) const {
        delay = std::clamp(delay, 0.0f, static_cast<float>(length_ - 2));
        const int whole = static_cast<int>(delay);
        const float frac = delay - static_cast<float>(whole);
        int i0 = pos_ - whole;
        if (i0 < 0) i0 += length_;
        int i1 = i0 - 1;
        if (i1 < 0) i1 += length_;
        const float a = buffer_[static_cast<std::size_t>(i0) * channels_ + channel];
        const float b = buffer_[static_cast<std::size_t>(i1) * channels_ + channel];
        return a + (b - a) * frac;
    }
    float ReadWhole(int channel, int delay) const {
        int i = pos_ - delay;
        if (i < 0) i += length_;
        return buffer_[static_cast<std::size_t>(i) * channels_ + channel];
    }
    void Advance() {
        if (++pos_ == length_) pos_ = 0;
    }

private:
    std::vector<float> buffer_;
    int channels_ = 1;
    int length_ = 1;
    int pos_ = 0;
};

// A low-frequency oscillator: phase 0..1 per channel, sine or triangle,
// output -1..1.
// Thread contract: as Biquad.
struct Lfo {
    double step = 0;
    std::array<double, kMaxChannels> phase{};
    bool triangle = false;

    void Set(double rate, double hz) { step = rate > 0 ? std::max(hz, 0.0) / rate : 0; }
    float Value(int channel) const {
        const double p = phase[static_cast<std::size_t>(channel)];
        if (triangle) return static_cast<float>(p < 0.5 ? 4 * p - 1 : 3 - 4 * p);
        return static_cast<float>(std::sin(2 * std::numbers::pi * p));
    }
    void Advance(int channel) {
        double& p = phase[static_cast<std::size_t>(channel)];
        p += step;
        if (p >= 1) p -= std::floor(p);
    }
};

// The filter's own view of an effect of its chain.
inline constexpr win::IID IID_IAudioEffectCore = win::GUID::Parse("{6C1A3E52-94D7-4F0B-A8E1-3B25C7D90F80}");
struct IAudioEffectCore : win::IUnknown {
    WIN_INTERFACE_ID(IAudioEffectCore, win::IUnknown)
    // Works on the block when the effect is on.
    virtual void Process(Block& block) = 0;
    // At the end of the stream: processes the block and appends what the
    // effect still holds (up to the block's capacity).
    virtual void Drain(Block& block) = 0;
    // Forgets the sound it holds (a flush or a new stream).
    virtual void Restart() = 0;
    // True for an effect that changes the number of frames.
    virtual bool ChangesLength() = 0;
    // The effect's own interface (an IDC... of its kind), with a reference.
    virtual win::IUnknown* OwnInterface() = 0;
    // On or off, as the own interface's set_Enabled.
    virtual void SwitchOn(bool on) = 0;
};

// The frame of every effect: on/off, the lock, reconfiguration when the
// settings or the format change, per-channel settings helpers.
// Thread contract: see the top of this file.
template <class Interface>
class Effect : public win::ComObject<IAudioEffectCore, Interface> {
public:
    HRESULT get_Enabled(BOOL* Enabled) override {
        if (Enabled == nullptr) return win::E_POINTER;
        std::lock_guard lock(mutex_);
        *Enabled = enabled_ ? -1 : 0;
        return win::S_OK;
    }
    HRESULT set_Enabled(BOOL Enabled) override {
        std::lock_guard lock(mutex_);
        enabled_ = Enabled != 0;
        return win::S_OK;
    }

    void Process(Block& b) final {
        std::lock_guard lock(mutex_);
        if (!enabled_ || b.channels <= 0 || b.rate <= 0) return;
        Prepare(b);
        Run(b);
    }
    void Drain(Block& b) final {
        std::lock_guard lock(mutex_);
        if (!enabled_ || b.channels <= 0 || b.rate <= 0) return;
        Prepare(b);
        if (b.frames > 0) Run(b);
        Flush(b);
    }
    void Restart() final {
        std::lock_guard lock(mutex_);
        dirty_ = true;
        restart_ = true;
    }
    bool ChangesLength() override { return false; }
    void SwitchOn(bool on) final {
        std::lock_guard lock(mutex_);
        enabled_ = on;
    }
    win::IUnknown* OwnInterface() final {
        Interface* own = this;
        own->AddRef();
        return own;
    }

protected:
    // Called under the lock before the first block and after every change
    // of settings or format: compute coefficients, size delay lines.
    // `restart` asks to forget the sound held.
    virtual void Configure(bool /*restart*/) {}
    virtual void Run(Block& b) = 0;
    virtual void Flush(Block& /*b*/) {}

    template <class T, class V>
    HRESULT Put(T& field, V value) {
        std::lock_guard lock(mutex_);
        field = static_cast<T>(value);
        dirty_ = true;
        return win::S_OK;
    }
    template <class T, class V>
    HRESULT Take(const T& field, V* out) {
        if (out == nullptr) return win::E_POINTER;
        std::lock_guard lock(mutex_);
        *out = static_cast<V>(field);
        return win::S_OK;
    }
    template <class T, class V>
    HRESULT PutCh(std::array<T, kMaxChannels>& field, uint8_t channel, V value) {
        if (channel >= kMaxChannels) return win::E_INVALIDARG;
        return Put(field[channel], value);
    }
    template <class T, class V>
    HRESULT TakeCh(const std::array<T, kMaxChannels>& field, uint8_t channel, V* out) {
        if (channel >= kMaxChannels) return win::E_INVALIDARG;
        return Take(field[channel], out);
    }
    HRESULT PutBool(bool& field, BOOL value) { return Put(field, value != 0); }
    HRESULT TakeBool(const bool& field, BOOL* out) {
        if (out == nullptr) return win::E_POINTER;
        std::lock_guard lock(mutex_);
        *out = field ? -1 : 0;
        return win::S_OK;
    }
    // The channel whose per-channel setting channel c uses: its own when the
    // channels are separate, channel 0's otherwise.
    std::size_t Src(int c) const { return separate_ ? static_cast<std::size_t>(c) : 0; }

    std::mutex mutex_;  // guards every setting and every piece of state below
    bool enabled_ = false;
    bool separate_ = false;
    int rate_ = 0;
    int channels_ = 0;

private:
    void Prepare(const Block& b) {
        if (b.rate != rate_ || b.channels != channels_) {
            rate_ = b.rate;
            channels_ = b.channels;
            dirty_ = true;
            restart_ = true;
        }
        if (dirty_) {
            Configure(restart_);
            dirty_ = false;
            restart_ = false;
        }
    }

    bool dirty_ = true;
    bool restart_ = true;
};

// Makes the effect object of a kind (a TDCFilterType ordinal); null for a
// kind the filter does not know.
win::ComPtr<IAudioEffectCore> MakeEffect(int32_t kind);

}  // namespace filters::audio_effects
