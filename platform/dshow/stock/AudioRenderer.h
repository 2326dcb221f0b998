// The audio renderer: the filter behind "Default DirectSound Device" and the
// "DirectSound: ..." entries of the audio renderer category.
//
// It takes PCM (8, 16, 24 or 32-bit integer, 32-bit float; 1 to 8 channels)
// and consumes it at the clock's pace: while running, each sample waits for
// its start time (RendererFilter). Each block is scaled by the volume and the
// balance into the renderer's own mix buffer, whose per-channel peaks are
// kept for whoever wants to see that audio arrived (LastLevels).
//
// There is no sound device behind it yet: the mix buffer is what a real
// backend (ALSA, later) will hand to the device, and for now it goes nowhere.
//
// The graph manager takes a filter's clock before the system clock, so the
// renderer offers IReferenceClock, as the platform's renderer does. Without a
// device to pace it, that clock runs on the monotonic system time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/dshow/Clock.h"
#include "platform/dshow/Interfaces_Graph.h"
#include "platform/dshow/RendererFilter.h"

namespace win {

inline constexpr CLSID CLSID_DSoundRender = GUID::Parse("{79376820-07D0-11CF-A24D-0020AFD79767}");

// The peaks of the last block the renderer consumed, after volume and
// balance, as fractions of full scale (0..1) per channel.
struct AudioLevels {
    static constexpr int kMaxChannels = 8;
    int channels = 0;                         // 0 until a block has been rendered
    std::array<double, kMaxChannels> peak{};  // channels beyond `channels` are 0
    uint64_t blocks = 0;                      // blocks rendered since the renderer was made
};

// Thread contract: as RendererFilter. DoRenderSample runs on the upstream
// streaming thread; IBasicAudio and LastLevels may be called from any thread
// at any time (volume and balance are atomics, the levels have their own
// mutex).
class AudioRenderer final : public RendererFilter, public IBasicAudio, public IReferenceClock {
public:
    // The class the filter answers in GetClassID: CLSID_DSoundRender, or the
    // class of the device it stands for.
    explicit AudioRenderer(const CLSID& clsid = CLSID_DSoundRender);

    WIN_FORWARD_IUNKNOWN(RendererFilter)

    // IBasicAudio. Volume in hundredths of a decibel, -10000 (silence) .. 0
    // (full); balance -10000 (right channel silent) .. 10000 (left silent).
    // E_INVALIDARG outside the range, E_POINTER for a null pointer.
    HRESULT put_Volume(LONG lVolume) override;
    HRESULT get_Volume(LONG* plVolume) override;
    HRESULT put_Balance(LONG lBalance) override;
    HRESULT get_Balance(LONG* plBalance) override;

    // IReferenceClock: the renderer's clock.
    HRESULT GetTime(REFERENCE_TIME* pTime) override;
    HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                       DWORD_PTR* pdwAdviseCookie) override;
    HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                           DWORD_PTR* pdwAdviseCookie) override;
    HRESULT Unadvise(DWORD_PTR dwAdviseCookie) override;

    // RendererFilter
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetMediaType(int position, AmMediaType& mt) override;
    HRESULT DoRenderSample(IMediaSample* pSample) override;
    HRESULT StartStreaming() override;

    AudioLevels LastLevels() const;

protected:
    ~AudioRenderer() override;
    void* FindInterface(REFIID riid) override;

private:
    struct Format {
        WORD channels = 0;
        WORD bits = 0;
        WORD blockAlign = 0;
        bool isFloat = false;
    };
    static bool ParseFormat(const AM_MEDIA_TYPE& mt, Format& format);

    std::atomic<LONG> volume_{0};
    std::atomic<LONG> balance_{0};
    // The clock (and its thread) is made when it is first asked for, and
    // never changes after: whoever got the interface sees it.
    std::once_flag clockOnce_;
    ComPtr<SystemClock> clock_;

    // The streaming thread's own: set by StartStreaming (filter lock, before
    // samples flow) and by a sample that announces a new type.
    Format format_;
    std::vector<float> mix_;  // the block as it would go to the device; grows, never shrinks

    mutable std::mutex levelsMutex_;
    AudioLevels levels_;  // guarded by levelsMutex_
};

// Puts the renderer in the filter registry table (the legacy filter
// category, so that rendering an audio pin finds it).
void RegisterAudioRenderer();

}  // namespace win
