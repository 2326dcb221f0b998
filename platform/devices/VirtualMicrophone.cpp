/*
 * Generates the sound of a virtual microphone: a sine tone for each recording line that is
 * switched on, with an optional full-scale click at regular times. CapturePin settles a PCM format
 * and buffer size when it connects, then computes each buffer from the sample's stream time, so no
 * phase is carried from one buffer to the next. The line pins carry no audio; they pass mixer
 * settings to the filter, which combines them with the master settings into per-line gains that
 * the capture pin fetches once a buffer. The mixer state has its own mutex, apart from the filter
 * lock that guards format and buffer suggestions.
 */
#include "platform/devices/VirtualMicrophone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <optional>
#include <vector>

#include "platform/dshow/Errors.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/stock/AudioRenderer.h"

namespace win::devices {

namespace {

// The accepted range is wider than the listed rates: 12000 Hz, say, appears in no list entry but
// passes ParsePcm. GetStreamCaps reports the same two limits.
constexpr DWORD kMinRate = 8000;
constexpr DWORD kMaxRate = 48000;
// At 44100 Hz this gives 2205 frames, or 8820 bytes in 16-bit stereo.
constexpr DWORD kDefaultBufferMs = 50;
constexpr LONG kDefaultBuffers = 4;
// Limits an application's suggestion only; a larger count already in the allocator request is
// kept.
constexpr LONG kMaxBuffers = 64;

// The three values from which the other PCM fields follow; ParsePcm checks that those fields
// agree, so they need not be stored.
struct PcmFormat {
    DWORD rate;
    WORD bits;
    WORD channels;
};

// The formats GetStreamCaps lists, the default first.
constexpr PcmFormat kListedFormats[] = {
    {44100, 16, 2}, {44100, 16, 1}, {44100, 8, 2},  {44100, 8, 1},  {48000, 16, 2}, {48000, 16, 1},
    {48000, 8, 2},  {48000, 8, 1},  {32000, 16, 2}, {32000, 16, 1}, {32000, 8, 2},  {32000, 8, 1},
    {22050, 16, 2}, {22050, 16, 1}, {22050, 8, 2},  {22050, 8, 1},  {16000, 16, 2}, {16000, 16, 1},
    {16000, 8, 2},  {16000, 8, 1},  {11025, 16, 2}, {11025, 16, 1}, {11025, 8, 2},  {11025, 8, 1},
    {8000, 16, 2},  {8000, 16, 1},  {8000, 8, 2},   {8000, 8, 1},
};
constexpr int kListedCount = static_cast<int>(std::size(kListedFormats));

// The PCM format of a type the pin can make, or nothing.
std::optional<PcmFormat> ParsePcm(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM ||
        mt.formattype != FORMAT_WaveFormatEx)
        return std::nullopt;
    // The size must be checked before the copy below, which reads a whole WAVEFORMATEX.
    if (mt.cbFormat < sizeof(WAVEFORMATEX) || mt.pbFormat == nullptr) return std::nullopt;
    WAVEFORMATEX wfx;
    // Copied out because the format block is a plain byte pointer with no promise of alignment.
    std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
    if (wfx.wFormatTag != WAVE_FORMAT_PCM) return std::nullopt;
    if (wfx.nChannels < 1 || wfx.nChannels > 2) return std::nullopt;
    if (wfx.wBitsPerSample != 8 && wfx.wBitsPerSample != 16) return std::nullopt;
    if (wfx.nSamplesPerSec < kMinRate || wfx.nSamplesPerSec > kMaxRate) return std::nullopt;
    // The derived fields must match: 16-bit stereo needs a block of 2 * 16 / 8 = 4 and, at 44100
    // Hz, 176400 bytes a second. Whatever passes has a block of 1, 2 or 4, so later divisions by
    // block and rate never meet zero.
    const WORD block = static_cast<WORD>(wfx.nChannels * wfx.wBitsPerSample / 8);
    if (wfx.nBlockAlign != block || wfx.nAvgBytesPerSec != wfx.nSamplesPerSec * block) return std::nullopt;
    return PcmFormat{wfx.nSamplesPerSec, wfx.wBitsPerSample, wfx.nChannels};
}

AmMediaType TypeOf(const PcmFormat& f) {
    return MakePcmAudioType(f.channels, f.rate, f.bits);
}

// Compares what the sound depends on, not the raw bytes, so extra data after the format block
// makes no difference. Two types that are not PCM this pin can make are never the same, even when
// identical.
bool SameFormat(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    const std::optional<PcmFormat> fa = ParsePcm(a);
    const std::optional<PcmFormat> fb = ParsePcm(b);
    return fa && fb && fa->rate == fb->rate && fa->bits == fb->bits && fa->channels == fb->channels;
}

}  // namespace

// ---- The capture pin -------------------------------------------------------------

// Thread contract: as SourcePin. IAMStreamConfig and IAMBufferNegotiation
// come from the application's threads and take the filter lock; the
// streaming values (format, buffer size, position) are set at connection,
// while stopped, and read by FillBuffer without a lock.
class AudioCaptureFilter::CapturePin final : public SourcePin,
                                             public IAMStreamConfig,
                                             public IAMBufferNegotiation {
public:
    explicit CapturePin(AudioCaptureFilter& filter)
        : SourcePin(filter, u"Capture", &PIN_CATEGORY_CAPTURE), owner_(filter) {
        // Until the application suggests something, -1 marks each value as left to the pin;
        // DecideBufferSize ignores it or lets a larger minimum win.
        suggested_.cBuffers = -1;
        suggested_.cbBuffer = -1;
        suggested_.cbAlign = -1;
        suggested_.cbPrefix = -1;
    }

    // Three bases bring in IUnknown, so its methods are routed to one implementation to keep a
    // single identity and reference count.
    WIN_FORWARD_IUNKNOWN(SourcePin)

    // IAMStreamConfig
    HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override;
    HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override;
    HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

    // IAMBufferNegotiation: a suggestion holds from the next connection on;
    // a value of 0 or below leaves that value to the pin.
    HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* pprop) override;
    HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* pprop) override;

    // Without a format set, every format in range; with one, only it.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        if (!ParsePcm(mt)) return VFW_E_TYPE_NOT_ACCEPTED;
        if (format_ && !SameFormat(*format_, mt)) return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        // Past the end the answer is VFW_S_NO_MORE_ITEMS, which is a success code, so a caller has
        // to compare with S_OK to know that it got a type.
        if (position < 0) return E_INVALIDARG;
        if (format_) {
            if (position > 0) return VFW_S_NO_MORE_ITEMS;
            // With a format chosen the list shrinks to that one entry, which makes a reconnection
            // arrive at it even when the graph passes no type along.
            mt = *format_;
            return S_OK;
        }
        if (position >= kListedCount) return VFW_S_NO_MORE_ITEMS;
        mt = TypeOf(kListedFormats[position]);
        return S_OK;
    }

protected:
    void* FindInterface(REFIID riid) override {
        // The cast selects the base that holds this interface's method table; the bare object
        // pointer would hand out the wrong one.
        if (riid == IID_IAMStreamConfig) return static_cast<IAMStreamConfig*>(this);
        if (riid == IID_IAMBufferNegotiation) return static_cast<IAMBufferNegotiation*>(this);
        return SourcePin::FindInterface(riid);
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    REFERENCE_TIME FrameInterval() override { return interval_; }
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    AudioCaptureFilter& owner_;
    std::optional<AmMediaType> format_;  // filter lock: the format SetFormat chose
    ALLOCATOR_PROPERTIES suggested_;     // filter lock

    // Set by DecideBufferSize (at connection, stopped); read by FillBuffer.
    PcmFormat stream_{44100, 16, 2};
    LONG frames_ = 0;  // frames a buffer
    // Duration of frames_ in units of 100 ns, rounded to the nearest. FillBuffer divides by it to
    // find a buffer's number, so the two must be set together.
    REFERENCE_TIME interval_ = 0;
};

// Fixes the pin to one format. Unconnected, or connected with that same format, it only records
// the choice; otherwise it asks the peer, stores the format and has the graph reconnect the pin,
// putting the old format and connection back if that fails. The filter must be stopped. The graph
// works without the filter lock, so all that the second half needs is copied out first.
HRESULT AudioCaptureFilter::CapturePin::SetFormat(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    if (!ParsePcm(*pmt)) return VFW_E_INVALIDMEDIATYPE;
    try {
        std::optional<AmMediaType> old;
        AmMediaType previous;
        ComPtr<IFilterGraph> graph;
        ComPtr<IPin> peer;
        {
            std::lock_guard lock(Filter().FilterLock());
            // The streaming values are read by FillBuffer without a lock, so they may not change
            // while samples are being made.
            if (!Filter().IsStopped()) return VFW_E_NOT_STOPPED;
            if (!IsConnected()) {
                format_ = AmMediaType(*pmt);
                return S_OK;
            }
            if (SameFormat(CurrentMediaType(), *pmt)) {
                // No reconnection is needed, but from now on the pin offers and accepts this
                // format only.
                format_ = AmMediaType(*pmt);
                return S_OK;
            }
            // Connected: the peer must take the new format, and the graph then
            // reconnects the pin with it.
            if (ConnectedPin()->QueryAccept(pmt) != S_OK) return VFW_E_INVALIDMEDIATYPE;
            // Held by reference, because the lock is released before the graph and the peer are
            // used.
            graph = Filter().Graph();
            if (!graph) return VFW_E_NOT_IN_GRAPH;
            peer = ConnectedPin();
            previous = CurrentMediaType();
            // Saved before the overwrite below; empty when no format had been chosen, in which
            // case a rollback opens the whole list again.
            old = format_;
            // Must come before the reconnection: CheckMediaType compares with this value and would
            // refuse the new type while the old one stood here.
            format_ = AmMediaType(*pmt);
        }
        // No filter lock is held while the graph works.
        ComPtr<IFilterGraph2> graph2;
        // ReconnectEx can name the type to use. The plain Reconnect cannot, and relies on the pin
        // now offering nothing else.
        HRESULT hr = SUCCEEDED(graph.As(graph2)) ? graph2->ReconnectEx(this, pmt) : graph->Reconnect(this);
        if (SUCCEEDED(hr)) return hr;
        {
            std::lock_guard lock(Filter().FilterLock());
            format_ = old;
        }
        // Back as it was: the graph could not restore the old connection while
        // the new format was the only one the pin offered.
        if (!IsConnected()) graph->ConnectDirect(this, peer.get(), &previous);
        // Reports why the change failed, whatever came of restoring the old connection.
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Answers with the most binding format there is: that of the connection, else the one chosen by
// SetFormat, else the first listed, 44100 Hz 16-bit stereo. The caller receives its own copy and
// has to free it.
HRESULT AudioCaptureFilter::CapturePin::GetFormat(AM_MEDIA_TYPE** ppmt) {
    if (ppmt == nullptr) return E_POINTER;
    std::lock_guard lock(Filter().FilterLock());
    const AmMediaType current = IsConnected() ? CurrentMediaType()
                                : format_     ? *format_
                                              : TypeOf(kListedFormats[0]);
    *ppmt = CreateMediaType(&current);
    return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT AudioCaptureFilter::CapturePin::GetNumberOfCapabilities(int* piCount, int* piSize) {
    // The size lets the caller allocate the block that GetStreamCaps fills without being told its
    // length.
    if (piCount == nullptr || piSize == nullptr) return E_POINTER;
    *piCount = kListedCount;
    *piSize = static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS));
    return S_OK;
}

// An index past the end gives S_FALSE, a success code, with the type left null. The second buffer
// must hold a whole AUDIO_STREAM_CONFIG_CAPS, as no size is passed to check it against.
HRESULT AudioCaptureFilter::CapturePin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
    if (ppmt == nullptr || pSCC == nullptr) return E_POINTER;
    *ppmt = nullptr;
    if (iIndex < 0) return E_INVALIDARG;
    if (iIndex >= kListedCount) return S_FALSE;
    const AmMediaType mt = TypeOf(kListedFormats[iIndex]);
    *ppmt = CreateMediaType(&mt);
    if (*ppmt == nullptr) return E_OUTOFMEMORY;
    // The ranges are the same for every index and describe all that ParsePcm accepts, not just the
    // listed format. A change to the limits there has to be made here too.
    AUDIO_STREAM_CONFIG_CAPS caps;
    caps.guid = MEDIATYPE_Audio;
    caps.MinimumChannels = 1;
    caps.MaximumChannels = 2;
    caps.ChannelsGranularity = 1;
    caps.MinimumBitsPerSample = 8;
    caps.MaximumBitsPerSample = 16;
    caps.BitsPerSampleGranularity = 8;
    caps.MinimumSampleFrequency = kMinRate;
    caps.MaximumSampleFrequency = kMaxRate;
    caps.SampleFrequencyGranularity = 1;
    // The target is a byte pointer that may not be aligned for the structure, so it is filled by
    // copy.
    std::memcpy(pSCC, &caps, sizeof caps);
    return S_OK;
}

HRESULT AudioCaptureFilter::CapturePin::SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* pprop) {
    if (pprop == nullptr) return E_POINTER;
    std::lock_guard lock(Filter().FilterLock());
    // Stored as given and replaced as a whole; odd values are sorted out in DecideBufferSize,
    // where the format they must fit is known.
    suggested_ = *pprop;
    return S_OK;
}

HRESULT AudioCaptureFilter::CapturePin::GetAllocatorProperties(ALLOCATOR_PROPERTIES* pprop) {
    if (pprop == nullptr) return E_POINTER;
    std::lock_guard lock(Filter().FilterLock());
    // The values reported are those of the allocator in use, so before a connection there is
    // nothing to report, not even the suggestion.
    if (!IsConnected() || Allocator() == nullptr) return VFW_E_NOT_CONNECTED;
    return Allocator()->GetProperties(pprop);
}

// Turns the connection's format and the application's suggestion into a buffer of whole frames,
// then fixes the values that FillBuffer works from. For 16-bit stereo at 44100 Hz with no
// suggestion that is 2205 frames, 8820 bytes and an interval of 500000 units. A suggested size of
// 1000 bytes gives 250 frames and 56689 units.
HRESULT AudioCaptureFilter::CapturePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    const std::optional<PcmFormat> format = ParsePcm(CurrentMediaType());
    if (!format) return VFW_E_TYPE_NOT_ACCEPTED;
    const LONG block = format->channels * format->bits / 8;
    // Rounds down to whole frames: 11025 Hz gives 551 and not 551.25.
    LONG frames = static_cast<LONG>(format->rate * kDefaultBufferMs / 1000);
    if (suggested_.cbBuffer > 0)  // whole frames, at least one, at most a second of audio
        frames = std::clamp<LONG>(suggested_.cbBuffer / block, 1, static_cast<LONG>(format->rate));
    const LONG bytes = frames * block;

    ALLOCATOR_PROPERTIES request = *props;
    request.cBuffers =
        std::max<LONG>(request.cBuffers, suggested_.cBuffers > 0 ? std::min(suggested_.cBuffers, kMaxBuffers)
                                                                 : kDefaultBuffers);
    // The buffers may end up larger than needed; FillBuffer still sends just the bytes worked out
    // above, so the suggested duration holds.
    request.cbBuffer = std::max<LONG>(request.cbBuffer, bytes);
    // The constants are floors that also absorb unset suggestions of -1.
    request.cbAlign = std::max<LONG>({request.cbAlign, suggested_.cbAlign, 1});
    request.cbPrefix = std::max<LONG>({request.cbPrefix, suggested_.cbPrefix, 0});
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = alloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cbBuffer < bytes) return E_FAIL;

    // Stored only after the allocator has agreed, so a failed negotiation leaves the earlier
    // values untouched.
    stream_ = *format;
    frames_ = frames;
    // Half the rate is added to round to the nearest unit, and the product is taken in 64 bits
    // because a second of frames times UNITS does not fit in 32.
    interval_ = std::max<REFERENCE_TIME>(1, (static_cast<REFERENCE_TIME>(frames) * UNITS + format->rate / 2) /
                                                static_cast<REFERENCE_TIME>(format->rate));
    return S_OK;
}

// Computes one buffer: finds its first frame from the sample's time, sums the tones of the audible
// lines for each frame, lays the click over them and converts to 8 or 16 bits. The sample must
// already carry its time when it arrives here.
HRESULT AudioCaptureFilter::CapturePin::FillBuffer(IMediaSample* sample) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
    const LONG block = stream_.channels * stream_.bits / 8;
    const LONG bytes = frames_ * block;
    // The frame count is 0 until DecideBufferSize has succeeded once.
    if (frames_ <= 0 || sample->GetSize() < bytes) return VFW_E_BUFFER_OVERFLOW;

    // The buffer's place in the tone follows its stream time, so a buffer
    // skipped for a late clock leaves a gap, not a shift.
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    int64_t index = 0;
    // A sample without a time counts as buffer 0. With 500000 units a buffer, a start of 1500000
    // gives index 3, and with 2205 frames a buffer its first frame is 6615.
    if (SUCCEEDED(sample->GetTime(&start, &end)) && interval_ > 0)
        index = std::max<int64_t>(0, start / interval_);
    const int64_t first = index * frames_;

    // Taken once, so the mixer lock is not touched for every frame and one buffer has one set of
    // gains; a changed setting is heard from the next buffer on.
    const LineGains gains = owner_.Gains();
    const auto rate = static_cast<int64_t>(stream_.rate);
    const REFERENCE_TIME period = owner_.SyncMarkPeriod();
    // A click lasts a millisecond: 44 frames at 44100 Hz, 8 at 8000 Hz. Zero turns the clicks off.
    const int64_t clickFrames = period > 0 ? std::max<int64_t>(1, rate / 1000) : 0;
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    for (LONG f = 0; f < frames_; ++f) {
        double left = 0.0;
        double right = 0.0;
        for (int line = 0; line < kLineCount; ++line) {
            const auto l = static_cast<std::size_t>(line);
            // Lines that are off have zero gain on both sides, which spares them the sine.
            if (gains.left[l] == 0.0 && gains.right[l] == 0.0) continue;
            // The phase in whole cycles is dropped first, so the tone stays
            // exact however long the device runs.
            const int64_t step = (static_cast<int64_t>(kLineFrequencies[l]) * (first + f)) % rate;
            // The step is always below the rate, so the angle stays within one turn. For a 441 Hz
            // tone at 44100 Hz it would return to 0 every 100 frames.
            const double s =
                std::sin(kTwoPi * static_cast<double>(step) / static_cast<double>(rate)) * kToneAmplitude;
            left += s * gains.left[l];
            right += s * gains.right[l];
        }
        if (clickFrames > 0) {
            // Within the first millisecond after a multiple of the period.
            const int64_t sampleAt = first + f;
            // Converts the frame to time, rounds down to a multiple of the period and converts
            // back to a frame. With a period of one second at 44100 Hz, frame 44110 is at time
            // 10002267, whose mark is 10000000 or frame 44100; it is 10 frames in and clicks,
            // while frame 44150 is 50 in and does not.
            const int64_t markStart = sampleAt * UNITS / rate / period * period * rate / UNITS;
            // The click replaces the tone and ignores the gains, so it sounds at full scale even
            // with every line or the master switched off.
            if (sampleAt - markStart < clickFrames) left = right = 1.0;
        }
        // Mono takes the average of both sides, so a line panned fully to one side comes out at
        // half strength. The second value is then not used.
        const double values[2] = {stream_.channels == 1 ? (left + right) / 2.0 : left, right};
        BYTE* out = data + static_cast<std::ptrdiff_t>(f) * block;
        for (WORD c = 0; c < stream_.channels; ++c) {
            // Keeps the sum of several lines within full scale; beyond it the conversions below
            // would wrap around to the opposite sign.
            const double v = std::clamp(values[c], -1.0, 1.0);
            if (stream_.bits == 8) {
                // 8-bit PCM is unsigned around 128, so -1, 0 and 1 become 1, 128 and 255.
                out[c] = static_cast<BYTE>(128 + std::lround(v * 127.0));
            } else {
                // 16-bit PCM is signed around 0; full scale is 32767 either way, which keeps the
                // wave symmetric.
                const auto s = static_cast<int16_t>(std::lround(v * 32767.0));
                // The allocator may align to a single byte, so the value is copied and not stored
                // through a 16-bit pointer.
                std::memcpy(out + 2 * c, &s, sizeof s);
            }
        }
    }
    sample->SetActualDataLength(bytes);
    // Media time counts frames since the start of the stream. Buffer 3 of 2205 frames spans 6615
    // to 8820, and a skipped buffer shows as a jump in these numbers.
    LONGLONG mediaStart = first;
    LONGLONG mediaEnd = first + frames_;
    sample->SetMediaTime(&mediaStart, &mediaEnd);
    sample->SetSyncPoint(TRUE);
    return S_OK;
}

// ---- The line pins ---------------------------------------------------------------

// An input line of the mixer. It takes no samples: it stands for the
// socket, and its IAMAudioInputMixer for the line's controls.
// Thread contract: as BasePin; the mixer methods, as the filter's.
class AudioCaptureFilter::LinePin final : public BasePin, public IAMAudioInputMixer {
public:
    // The line number selects the pin's name here and its LineState in the filter, so it must lie
    // between 0 and kLineCount - 1.
    LinePin(AudioCaptureFilter& filter, int line)
        : BasePin(filter, PINDIR_INPUT, kLineNames[static_cast<std::size_t>(line)]),
          owner_(filter),
          line_(line) {}

    WIN_FORWARD_IUNKNOWN(BasePin)

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        // Only the major type counts; any analog audio source can be plugged in, and the tone does
        // not depend on it.
        return mt.majortype == MEDIATYPE_AnalogAudio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    // The pin keeps no settings itself. Each supported control goes to the filter with this line's
    // number, where the mixer mutex guards it, and the remaining controls answer E_NOTIMPL.
    HRESULT put_Enable(BOOL fEnable) override { return owner_.PutEnable(line_, fEnable); }
    HRESULT get_Enable(BOOL* pfEnable) override { return owner_.GetEnable(line_, pfEnable); }
    HRESULT put_Mono(BOOL) override { return E_NOTIMPL; }
    HRESULT get_Mono(BOOL*) override { return E_NOTIMPL; }
    HRESULT put_MixLevel(double Level) override { return owner_.PutMixLevel(line_, Level); }
    HRESULT get_MixLevel(double* pLevel) override { return owner_.GetMixLevel(line_, pLevel); }
    HRESULT put_Pan(double Pan) override { return owner_.PutPan(line_, Pan); }
    HRESULT get_Pan(double* pPan) override { return owner_.GetPan(line_, pPan); }
    HRESULT put_Loudness(BOOL) override { return E_NOTIMPL; }
    HRESULT get_Loudness(BOOL*) override { return E_NOTIMPL; }
    HRESULT put_TrebleLevel(double) override { return E_NOTIMPL; }
    HRESULT get_TrebleLevel(double*) override { return E_NOTIMPL; }
    HRESULT get_TrebleLevelRange(double*) override { return E_NOTIMPL; }
    HRESULT put_BassLevel(double) override { return E_NOTIMPL; }
    HRESULT get_BassLevel(double*) override { return E_NOTIMPL; }
    HRESULT get_BassLevelRange(double*) override { return E_NOTIMPL; }

protected:
    void* FindInterface(REFIID riid) override {
        // Asked on a line pin, the interface controls that line; asked on the filter, it is the
        // filter's own.
        if (riid == IID_IAMAudioInputMixer) return static_cast<IAMAudioInputMixer*>(this);
        return BasePin::FindInterface(riid);
    }

private:
    AudioCaptureFilter& owner_;
    const int line_;
};

// ---- The filter ------------------------------------------------------------------

namespace {

constexpr CLSID kMicrophonePages[] = {CLSID_VirtualAudioInputPage, CLSID_VirtualStreamFormatPage};

}  // namespace

// A negative period is taken as 0, which means no clicks. The capture pin is added first and the
// lines follow in number order.
AudioCaptureFilter::AudioCaptureFilter(const CLSID& clsid, REFERENCE_TIME syncMarkPeriod)
    : SourceFilter(clsid),
      FilterPropertyPages(kMicrophonePages),
      syncMarkPeriod_(std::max<REFERENCE_TIME>(0, syncMarkPeriod)) {
    // A line is heard only if it and the master are both on, so the master and the first line are
    // enabled to have a tone from the start.
    master_.enabled = true;
    lines_[0].enabled = true;
    AddPin<CapturePin>(*this);
    for (int line = 0; line < kLineCount; ++line)
        AddPin<LinePin>(*this, line);
}

AudioCaptureFilter::~AudioCaptureFilter() = default;

// The mixer and the property pages are looked up before the base class, which answers for
// everything else.
void* AudioCaptureFilter::FindInterface(REFIID riid) {
    if (riid == IID_IAMAudioInputMixer) return static_cast<IAMAudioInputMixer*>(this);
    if (void* pages = FindPropertyPages(riid)) return pages;
    return SourceFilter::FindInterface(riid);
}

HRESULT AudioCaptureFilter::PutEnable(int line, BOOL enable) {
    std::lock_guard lock(mixerMutex_);
    // The lines are a recording source selector: one line records at a time.
    if (enable != FALSE && line != kMaster)
        for (LineState& other : lines_)
            other.enabled = false;
    StateOf(line).enabled = enable != FALSE;
    return S_OK;
}

HRESULT AudioCaptureFilter::GetEnable(int line, BOOL* enable) {
    if (enable == nullptr) return E_POINTER;
    std::lock_guard lock(mixerMutex_);
    *enable = StateOf(line).enabled ? TRUE : FALSE;
    return S_OK;
}

HRESULT AudioCaptureFilter::PutMixLevel(int line, double level) {
    // The automatic marker lies outside the range of levels, so it has to be recognised before the
    // range check.
    const bool automatic = level == AMF_AUTOMATICGAIN;
    // Written as a negated range so that a NaN, which fails every comparison, is refused as well.
    if (!automatic && !(level >= 0.0 && level <= 1.0)) return E_INVALIDARG;
    std::lock_guard lock(mixerMutex_);
    LineState& state = StateOf(line);
    state.automatic = automatic;
    // The last explicit level is kept under automatic gain but is not reported: GetMixLevel
    // answers with the marker until a new level is set.
    if (!automatic) state.level = level;
    return S_OK;
}

HRESULT AudioCaptureFilter::GetMixLevel(int line, double* level) {
    if (level == nullptr) return E_POINTER;
    std::lock_guard lock(mixerMutex_);
    const LineState& state = StateOf(line);
    *level = state.automatic ? AMF_AUTOMATICGAIN : state.level;
    return S_OK;
}

HRESULT AudioCaptureFilter::PutPan(int line, double pan) {
    // -1 is fully left and 1 fully right; the negated form refuses NaN here too.
    if (!(pan >= -1.0 && pan <= 1.0)) return E_INVALIDARG;
    std::lock_guard lock(mixerMutex_);
    StateOf(line).pan = pan;
    return S_OK;
}

HRESULT AudioCaptureFilter::GetPan(int line, double* pan) {
    if (pan == nullptr) return E_POINTER;
    std::lock_guard lock(mixerMutex_);
    *pan = StateOf(line).pan;
    return S_OK;
}

AudioCaptureFilter::LineGains AudioCaptureFilter::Gains() const {
    // Automatic gain holds the tone at its own level: the level of 1.
    auto level = [](const LineState& s) { return s.automatic ? 1.0 : s.level; };
    // Panning lowers the side it moves away from and never raises the other, so a centred line
    // plays at full level on both and no pan can push a gain above its level.
    auto leftOf = [](const LineState& s) { return s.pan > 0.0 ? 1.0 - s.pan : 1.0; };
    auto rightOf = [](const LineState& s) { return s.pan < 0.0 ? 1.0 + s.pan : 1.0; };
    LineGains gains;
    // Held for the whole calculation, so the result never mixes settings from before and after a
    // change.
    std::lock_guard lock(mixerMutex_);
    // With the master off, the gains go back as they were initialised and no line is added to the
    // tone.
    if (!master_.enabled) return gains;
    for (std::size_t l = 0; l < lines_.size(); ++l) {
        const LineState& s = lines_[l];
        if (!s.enabled) continue;
        const double g = level(s) * level(master_);
        gains.left[l] = g * leftOf(s) * leftOf(master_);
        gains.right[l] = g * rightOf(s) * rightOf(master_);
    }
    return gains;
}

// ---- The factories ---------------------------------------------------------------

void InstallAudioDeviceFilters() {
    // From here on a microphone is made as the tone generator above, with the device's own period
    // for the clicks.
    SetDeviceFilterFactory(DeviceKind::Microphone,
                           [](const Device& device, ComPtr<IBaseFilter>& filter) -> HRESULT {
                               filter = MakeCom<AudioCaptureFilter>(FilterClassOf(device.kind),
                                                                    device.syncMarkPeriod);
                               return S_OK;
                           });
    // The renderer gets the class of its device kind and needs no other setting from the device.
    SetDeviceFilterFactory(DeviceKind::AudioRenderer,
                           [](const Device& device, ComPtr<IBaseFilter>& filter) -> HRESULT {
                               filter = MakeCom<AudioRenderer>(FilterClassOf(device.kind));
                               return S_OK;
                           });
}

}  // namespace win::devices
