// The virtual microphone's capture filter, and the audio devices' filters
// installed as the factories of their device kinds.
//
// The filter has one live output pin, "Capture" (PIN_CATEGORY_CAPTURE), and
// one input pin per input line of the device's mixer: "Microphone", "Line
// In" and "CD Audio". Each line carries a sine tone at -6 dBFS (the
// microphone 440 Hz, line in 660 Hz, CD audio 880 Hz); the output records
// the enabled line (one at a time, as a recording source is chosen:
// enabling a line disables the others), scaled by the line's mix level and
// pan and by those of the filter's own mixer, the master line. A disabled
// line, or a disabled master, is silence. The microphone is enabled first.
//
// The output is PCM at any rate from 8000 to 48000 Hz, 8 or 16 bits, mono or
// stereo (IAMStreamConfig lists the common ones, 44100 Hz 16-bit stereo
// first); each buffer holds 50 ms unless IAMBufferNegotiation asked for
// another size before the pin connected. Buffers go out at the clock's pace
// while the graph runs, stamped with their stream times; a buffer lost to a
// late clock leaves its gap in the tone, as a real device does.
#pragma once

#include <array>
#include <mutex>

#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"
#include "platform/devices/Devices.h"
#include "platform/dshow/Interfaces_Audio.h"
#include "platform/dshow/PropertyFrame.h"
#include "platform/dshow/SourceFilter.h"

namespace win::devices {

// Thread contract: as SourceFilter. The mixer (the filter's and the line
// pins' IAMAudioInputMixer) may be called from any thread at any time; its
// settings are guarded by mixerMutex_, which the streaming thread holds only
// to copy them. Its property pages are the input lines and the capture
// format (Devices.h).
class AudioCaptureFilter final : public SourceFilter, public IAMAudioInputMixer, public FilterPropertyPages {
public:
    // The amplitude of every line's tone: -6 dBFS.
    static constexpr double kToneAmplitude = 0.50118723362727224;
    static constexpr int kLineCount = 3;
    static constexpr std::array<const char16_t*, kLineCount> kLineNames = {u"Microphone", u"Line In",
                                                                           u"CD Audio"};
    static constexpr std::array<DWORD, kLineCount> kLineFrequencies = {440, 660, 880};

    // syncMarkPeriod: a click (1 ms at full scale) every this much stream
    // time, 0 for none (Device::syncMarkPeriod).
    explicit AudioCaptureFilter(const CLSID& clsid = CLSID_VirtualAudioCapture, REFERENCE_TIME syncMarkPeriod = 0);

    WIN_FORWARD_IUNKNOWN(SourceFilter)

    // IAMAudioInputMixer of the master line. Levels 0..1 or AMF_AUTOMATICGAIN
    // (full level), pan -1..1; E_INVALIDARG outside, E_POINTER for a null
    // pointer; mono, loudness, treble and bass are not offered (E_NOTIMPL).
    HRESULT put_Enable(BOOL fEnable) override { return PutEnable(kMaster, fEnable); }
    HRESULT get_Enable(BOOL* pfEnable) override { return GetEnable(kMaster, pfEnable); }
    HRESULT put_Mono(BOOL) override { return E_NOTIMPL; }
    HRESULT get_Mono(BOOL*) override { return E_NOTIMPL; }
    HRESULT put_MixLevel(double Level) override { return PutMixLevel(kMaster, Level); }
    HRESULT get_MixLevel(double* pLevel) override { return GetMixLevel(kMaster, pLevel); }
    HRESULT put_Pan(double Pan) override { return PutPan(kMaster, Pan); }
    HRESULT get_Pan(double* pPan) override { return GetPan(kMaster, pPan); }
    HRESULT put_Loudness(BOOL) override { return E_NOTIMPL; }
    HRESULT get_Loudness(BOOL*) override { return E_NOTIMPL; }
    HRESULT put_TrebleLevel(double) override { return E_NOTIMPL; }
    HRESULT get_TrebleLevel(double*) override { return E_NOTIMPL; }
    HRESULT get_TrebleLevelRange(double*) override { return E_NOTIMPL; }
    HRESULT put_BassLevel(double) override { return E_NOTIMPL; }
    HRESULT get_BassLevel(double*) override { return E_NOTIMPL; }
    HRESULT get_BassLevelRange(double*) override { return E_NOTIMPL; }

    class CapturePin;
    class LinePin;

    // ---- The mixer, by line (kMaster for the filter's own) ------------------
    static constexpr int kMaster = -1;
    HRESULT PutEnable(int line, BOOL enable);
    HRESULT GetEnable(int line, BOOL* enable);
    HRESULT PutMixLevel(int line, double level);
    HRESULT GetMixLevel(int line, double* level);
    HRESULT PutPan(int line, double pan);
    HRESULT GetPan(int line, double* pan);

    // What one buffer needs of the mixer: per line, the gain of the left and
    // right channel (0 for a silent line).
    struct LineGains {
        std::array<double, kLineCount> left{};
        std::array<double, kLineCount> right{};
    };
    LineGains Gains() const;
    REFERENCE_TIME SyncMarkPeriod() const { return syncMarkPeriod_; }

protected:
    ~AudioCaptureFilter() override;
    bool IsLive() const override { return true; }
    void* FindInterface(REFIID riid) override;

private:
    struct LineState {
        bool enabled = false;
        bool automatic = false;  // AMF_AUTOMATICGAIN: full level
        double level = 1.0;
        double pan = 0.0;
    };
    LineState& StateOf(int line) {
        return line == kMaster ? master_ : lines_[static_cast<std::size_t>(line)];
    }

    mutable std::mutex mixerMutex_;
    const REFERENCE_TIME syncMarkPeriod_;  // fixed at construction
    LineState master_;                         // guarded by mixerMutex_
    std::array<LineState, kLineCount> lines_;  // guarded by mixerMutex_
};

// Installs the factories of the audio device kinds: AudioCaptureFilter for
// microphones, the stock AudioRenderer for audio renderers. The devices
// library calls it as it starts; a test that installed other factories calls
// it to bring these back.
void InstallAudioDeviceFilters();

}  // namespace win::devices
