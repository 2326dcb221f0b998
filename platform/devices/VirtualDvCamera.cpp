/*
 * Builds the source filters of the DV camcorder and the tape device and installs them as their
 * kinds' factories. Each filter owns one TapeTransport, the state of the tape, shared by its
 * TransportPins; each pin owns the EncodedStream that fills its samples. An application's put_Mode
 * goes to TapeTransport::PutMode, which stores the mode and sets the wake event of each listening
 * pin; the pin's FillBuffer then asks MaySend whether a frame may go out and waits for its due
 * time on the graph's clock. A pin listens from Active to Inactive only, and sends nothing before
 * Run.
 */
#include "platform/devices/VirtualDvCamera.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/com/ComApi.h"
#include "platform/devices/Devices.h"
#include "platform/devices/PictureEncoder.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/Uuids.h"

namespace win::devices {

namespace {

// In units of 100 ns: 10,000,000 / 25 = 400,000 a frame.
constexpr REFERENCE_TIME k25Fps = 400000;
// The fixed size of a compressed 720x576 DV frame at 25 fps, used both as the sample size in the
// media types and as the buffer size.
constexpr LONG kDvFrameBytes = 144000;
// A whole number of 188-byte transport packets, 770,048 bytes. At 19 Mbit/s and 25 frames a second
// a frame averages 95,000 bytes, so the buffer leaves room for frames far above the average.
constexpr LONG kTransportBufferBytes = 4096 * 188;
constexpr int kHdvWidth = 1280;
constexpr int kHdvHeight = 720;

AmMediaType DvVideoType() {
    AmMediaType mt = MakeVideoInfoType(MEDIASUBTYPE_dvsd, 720, 576, 24, k25Fps);
    // The size is set by hand because the samples are compressed: 720 x 576 at 24 bits would be
    // 1,244,160 bytes, a DV frame is 144,000.
    if (auto* vih = mt.FormatAs<VIDEOINFOHEADER>()) vih->bmiHeader.biSizeImage = kDvFrameBytes;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = kDvFrameBytes;
    return mt;
}

// The same subtype and sample size as DvVideoType, but under the interleaved major type and with a
// DVINFO block in place of VIDEOINFOHEADER, so a downstream filter can tell the two outputs of the
// camcorder apart by type.
AmMediaType DvInterleavedType() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Interleaved;
    mt.subtype = MEDIASUBTYPE_dvsd;
    mt.formattype = FORMAT_DvInfo;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = kDvFrameBytes;
    DVINFO info;
    mt.SetFormat(&info, sizeof info);
    return mt;
}

// No format block: a transport stream describes its programs in its own packets, and the receiver
// learns the picture size from there.
AmMediaType TransportStreamType() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_Stream;
    mt.subtype = MEDIASUBTYPE_MPEG2_TRANSPORT;
    mt.formattype = FORMAT_None;
    return mt;
}

class TransportFilter;

// A live output that sends only while the transport lets it (see the header),
// pacing itself on the graph's clock.
// Thread contract: as SourcePin; Active, Inactive, Run and Paused come from
// the graph's thread, FillBuffer runs on the streaming thread; mutex_ guards
// what they share.
class TransportPin final : public SourcePin {
public:
    // The pin takes ownership of the producer but only refers to the transport, which belongs to
    // the filter and is shared with its other pins.
    TransportPin(SourceFilter& filter, TapeTransport& transport, std::u16string name, const GUID* category,
                 AmMediaType type, LONG bufferBytes, std::unique_ptr<EncodedStream> producer)
        : SourcePin(filter, std::move(name), category),
          filter_(filter),
          transport_(transport),
          type_(std::move(type)),
          bufferBytes_(bufferBytes),
          producer_(std::move(producer)) {}

    // Exactly one type is accepted, the one GetMediaType offers, since the encoder's output is
    // fixed when the filter is built.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return IsEqualMediaType(type_, mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, type_);
    }

    // Prepares all that the streaming thread reads before SourcePin::Active starts it, and undoes
    // the steps already taken when a later one fails, so a failed activation leaves no listener
    // and no open producer behind.
    HRESULT Active() override {
        if (HRESULT hr = producer_->Open(); FAILED(hr)) return hr;
        {
            std::lock_guard lock(mutex_);
            stopping_ = false;
            running_ = false;
        }
        nextFrame_ = 0;
        // Steps asked for before streaming do not count. The count is read before the pin starts
        // to listen, and a step put between the two is not lost: MaySend compares counts and does
        // not rely on the event.
        stepsTaken_ = transport_.Steps();
        if (HRESULT hr = transport_.AddListener(&wake_); FAILED(hr)) {
            producer_->Close();
            return hr;
        }
        HRESULT hr = SourcePin::Active();
        if (FAILED(hr)) {
            transport_.RemoveListener(&wake_);
            producer_->Close();
        }
        return hr;
    }
    // The streaming thread may be waiting without a time limit for a mode change or a due time, so
    // it is told to stop and woken before the base class stops the pin. The listener and the
    // producer go last, because the thread may use both until then.
    HRESULT Inactive() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.Set();
        HRESULT hr = SourcePin::Inactive();
        transport_.RemoveListener(&wake_);
        producer_->Close();
        return hr;
    }
    // The start time and the running flag change under one lock, so FillBuffer cannot pair the new
    // flag with an old start time. nextFrame_ stays as it is: frame numbers go on after a pause.
    HRESULT Run(REFERENCE_TIME tStart) override {
        {
            std::lock_guard lock(mutex_);
            running_ = true;
            start_ = tStart;
        }
        wake_.Set();
        return SourcePin::Run(tStart);
    }
    // Running -> Paused.
    void Paused() {
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        wake_.Set();
    }

protected:
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        return RequestBuffers(alloc, props, 4, bufferBytes_);
    }

    // Loops until one frame is due and allowed, then fills the sample with it; answers S_FALSE
    // once the pin is stopping. Each wake-up, whatever its cause, starts the loop again, so stop,
    // pause, mode and clock are all looked at afresh.
    HRESULT FillBuffer(IMediaSample* sample) override {
        for (;;) {
            // Taken anew on each pass; the reference keeps the clock alive through the wait and
            // the Unadvise below.
            ComPtr<IReferenceClock> clock = filter_.Clock();
            REFERENCE_TIME start = 0;
            bool running = false;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return S_FALSE;
                // A change after this point sets the event again.
                wake_.Reset();
                start = start_;
                running = running_;
            }
            bool step = false;
            // The transport is asked after the reset above. A mode put before the reset is seen
            // here, and one put later sets the event, so the wait cannot miss it.
            if (!running || !transport_.MaySend(stepsTaken_, step)) {
                wake_.Wait(INFINITE);
                continue;
            }
            int64_t frame = nextFrame_;
            if (clock) {
                REFERENCE_TIME now = 0;
                clock->GetTime(&now);
                // Frames whose time has passed are skipped, not sent late. With start 0 and
                // nextFrame_ 1, now = 1,300,000 gives frame 3, due at 1,200,000 and sent at once;
                // with nextFrame_ 4 the frame stays 4 and waits until 1,600,000. After a long stop
                // of the tape the numbers therefore jump ahead. With no clock, frames are numbered
                // in sequence and not paced here.
                if (now >= start) frame = std::max<int64_t>(frame, (now - start) / k25Fps);
                const REFERENCE_TIME due = start + frame * k25Fps;
                if (now < due) {
                    DWORD_PTR cookie = 0;
                    // The clock sets the same event as the transport and the state changes, so
                    // this one wait ends early on a stop, a pause or a new mode.
                    if (SUCCEEDED(clock->AdviseTime(0, due, wake_.Handle(), &cookie))) {
                        wake_.Wait(INFINITE);
                        // Another cause may have ended the wait; the advice is withdrawn so that
                        // it does not set the event later for a frame no longer awaited.
                        clock->Unadvise(cookie);
                    }
                    continue;
                }
            }
            // A step is spent only here, when its frame really goes out. A wait for the due time
            // that is cut short leaves it pending.
            if (step) ++stepsTaken_;
            nextFrame_ = frame + 1;
            // Sample times count from the start of the stream, not from the clock's zero: frame 3
            // runs from 1,200,000 to 1,600,000 whatever start is.
            REFERENCE_TIME t0 = frame * k25Fps;
            REFERENCE_TIME t1 = t0 + k25Fps;
            sample->SetTime(&t0, &t1);
            return producer_->Fill(sample, frame);
        }
    }

private:
    SourceFilter& filter_;
    TapeTransport& transport_;
    const AmMediaType type_;
    const LONG bufferBytes_;
    std::unique_ptr<EncodedStream> producer_;

    // Set by PutMode, Run, Paused, Inactive and the clock's advice, and reset by FillBuffer alone.
    // It says only that something may have changed; the state itself is read from the fields and
    // the transport.
    AmEvent wake_{true};
    std::mutex mutex_;
    bool stopping_ = false;     // guarded by mutex_
    bool running_ = false;      // guarded by mutex_
    REFERENCE_TIME start_ = 0;  // guarded by mutex_
    int64_t nextFrame_ = 0;     // the streaming thread's own (set while it does not run)
    uint64_t stepsTaken_ = 0;   // the streaming thread's own (set while it does not run)
};

// A camcorder or tape device: transport outputs, IAMExtTransport and
// IAMExtDevice.
// Thread contract: as SourceFilter; the transport interfaces may be called
// from any thread at any time (the transport has its own lock).
class TransportFilter final : public SourceFilter, public IAMExtDevice, public IAMExtTransport {
public:
    TransportFilter(const CLSID& clsid, std::u16string deviceId)
        : SourceFilter(clsid), deviceId_(std::move(deviceId)) {}

    WIN_FORWARD_IUNKNOWN(SourceFilter)

    void AddOutput(std::u16string name, const GUID* category, AmMediaType type, LONG bufferBytes,
                   std::unique_ptr<EncodedStream> producer) {
        // The pointers are kept beside the base class's list so that Pause can reach the pins as
        // TransportPin.
        pins_.push_back(AddPin<TransportPin>(*this, transport_, std::move(name), category, std::move(type),
                                             bufferBytes, std::move(producer)));
    }

    HRESULT Pause() override {
        std::lock_guard lock(FilterLock());
        // Tested before the base class changes the state. Coming from Stopped there is nothing to
        // tell the pins, as Active leaves running_ false.
        if (State() == State_Running)
            for (TransportPin* pin : pins_)
                pin->Paused();
        return SourceFilter::Pause();
    }

    // ---- IAMExtDevice ----------------------------------------------------------
    HRESULT GetCapability(LONG Capability, LONG* pValue, double* pdblValue) override {
        if (pValue == nullptr) return E_POINTER;
        // The optional second result is cleared first, so it holds 0 even when the capability is
        // refused.
        if (pdblValue != nullptr) *pdblValue = 0;
        switch (Capability) {
            case ED_DEVCAP_CAN_RECORD:
            case ED_DEVCAP_HAS_VIDEO:
            case ED_TRANSCAP_CAN_PLAY_BACKWARDS:
                *pValue = OATRUE;
                return S_OK;
            case ED_DEVCAP_CAN_RECORD_STROBE:
            case ED_DEVCAP_HAS_AUDIO:
            case ED_TRANSCAP_CAN_EJECT:
            case ED_TRANSCAP_CAN_BUMP_PLAY:
                *pValue = OAFALSE;
                return S_OK;
            case ED_DEVCAP_DEVICE_TYPE:
                *pValue = ED_DEVTYPE_VCR;
                return S_OK;
            default:
                *pValue = 0;
                return E_INVALIDARG;
        }
    }
    HRESULT get_ExternalDeviceID(LPOLESTR* ppszData) override { return TaskString(deviceId_, ppszData); }
    HRESULT get_ExternalDeviceVersion(LPOLESTR* ppszData) override { return TaskString(u"1.0", ppszData); }
    HRESULT put_DevicePower(LONG PowerMode) override {
        if (PowerMode != ED_POWER_ON && PowerMode != ED_POWER_OFF && PowerMode != ED_POWER_STANDBY)
            return E_INVALIDARG;
        // Off and standby are valid modes the device does not carry out, hence E_NOTIMPL; an
        // unknown mode has been refused with E_INVALIDARG above. get_DevicePower accordingly
        // reports on.
        return PowerMode == ED_POWER_ON ? S_OK : E_NOTIMPL;
    }
    HRESULT get_DevicePower(LONG* pPowerMode) override {
        if (pPowerMode == nullptr) return E_POINTER;
        *pPowerMode = ED_POWER_ON;
        return S_OK;
    }
    HRESULT Calibrate(HEVENT, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT put_DevicePort(LONG) override { return E_NOTIMPL; }
    HRESULT get_DevicePort(LONG*) override { return E_NOTIMPL; }

    // ---- IAMExtTransport ----------------------------------------------------
    // GetCapability is shared with IAMExtDevice (the same signature).
    HRESULT put_MediaState(LONG) override { return E_NOTIMPL; }
    HRESULT get_MediaState(LONG* pState) override {
        if (pState == nullptr) return E_POINTER;
        *pState = ED_MEDIA_SPIN_UP;
        return S_OK;
    }
    HRESULT put_LocalControl(LONG) override { return E_NOTIMPL; }
    HRESULT get_LocalControl(LONG* pState) override {
        if (pState == nullptr) return E_POINTER;
        *pState = OAFALSE;
        return S_OK;
    }
    HRESULT GetStatus(LONG StatusItem, LONG* pValue) override {
        if (pValue == nullptr) return E_POINTER;
        switch (StatusItem) {
            case ED_MODE:
                *pValue = transport_.Mode();
                return S_OK;
            case ED_MEDIA_TYPE:
                *pValue = ED_MEDIA_DVC;
                return S_OK;
            default:
                return E_NOTIMPL;
        }
    }
    HRESULT GetTransportBasicParameters(LONG, LONG*, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT SetTransportBasicParameters(LONG, LONG, LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT GetTransportVideoParameters(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT SetTransportVideoParameters(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetTransportAudioParameters(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT SetTransportAudioParameters(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT put_Mode(LONG Mode) override { return transport_.PutMode(Mode); }
    // Reports the mode in force, not the last one put: after ED_MODE_THAW it answers ED_MODE_PLAY.
    HRESULT get_Mode(LONG* pMode) override {
        if (pMode == nullptr) return E_POINTER;
        *pMode = transport_.Mode();
        return S_OK;
    }
    HRESULT put_Rate(double) override { return E_NOTIMPL; }
    HRESULT get_Rate(double*) override { return E_NOTIMPL; }
    HRESULT GetChase(LONG*, LONG*, HEVENT*) override { return E_NOTIMPL; }
    HRESULT SetChase(LONG, LONG, HEVENT) override { return E_NOTIMPL; }
    HRESULT GetBump(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetBump(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT get_AntiClogControl(LONG*) override { return E_NOTIMPL; }
    HRESULT put_AntiClogControl(LONG) override { return E_NOTIMPL; }
    HRESULT GetEditPropertySet(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT SetEditPropertySet(LONG*, LONG) override { return E_NOTIMPL; }
    HRESULT GetEditProperty(LONG, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT SetEditProperty(LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT get_EditStart(LONG*) override { return E_NOTIMPL; }
    HRESULT put_EditStart(LONG) override { return E_NOTIMPL; }

protected:
    ~TransportFilter() override = default;
    bool IsLive() const override { return true; }
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IAMExtDevice) return static_cast<IAMExtDevice*>(this);
        if (riid == IID_IAMExtTransport) return static_cast<IAMExtTransport*>(this);
        return SourceFilter::FindInterface(riid);
    }

private:
    // Copies the text into task memory, which the caller frees with CoTaskMemFree. The size
    // includes the terminator: "1.0" takes (3 + 1) x 2 = 8 bytes. On lack of memory the result
    // stays null.
    static HRESULT TaskString(const std::u16string& text, LPOLESTR* out) {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        const SIZE_T bytes = (text.size() + 1) * sizeof(WCHAR);
        auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
        if (copy == nullptr) return E_OUTOFMEMORY;
        std::memcpy(copy, text.c_str(), bytes);
        *out = copy;
        return S_OK;
    }

    const std::u16string deviceId_;
    TapeTransport transport_;
    std::vector<TransportPin*> pins_;  // owned by the filter's pin list
};

// The picture size must agree with DvVideoType, which states it separately.
PictureEncoder::Settings DvSettings() {
    PictureEncoder::Settings s;
    s.codec = "dvvideo";
    s.width = 720;
    s.height = 576;
    s.bitRate = 25000000;
    return s;
}

// An MPEG-2 picture stream wrapped in a transport stream, to match TransportStreamType and the
// packet-sized buffers.
PictureEncoder::Settings HdvSettings() {
    PictureEncoder::Settings s;
    s.codec = "mpeg2video";
    s.container = "mpegts";
    s.width = kHdvWidth;
    s.height = kHdvHeight;
    s.bitRate = 19000000;
    s.quantiser = 6;
    return s;
}

}  // namespace

// ---- TapeTransport ---------------------------------------------------------------

bool TapeTransport::IsKnownMode(LONG mode) {
    switch (mode) {
        case ED_MODE_PLAY:
        case ED_MODE_STOP:
        case ED_MODE_FREEZE:
        case ED_MODE_THAW:
        case ED_MODE_FF:
        case ED_MODE_REW:
        case ED_MODE_RECORD:
        case ED_MODE_RECORD_STROBE:
        case ED_MODE_STEP_FWD:
        case ED_MODE_RECORD_FREEZE:
        case ED_MODE_STEP_REV:
        case ED_MODE_REV_PLAY:
        case ED_MODE_REV_FREEZE:
            return true;
        default:
            // The shuttle speeds are two runs of consecutive values, tested by their ends.
            // IsPlayingMode repeats both ranges; a change to one function needs the same change in
            // the other.
            return (mode >= ED_MODE_PLAY_FASTEST_FWD && mode <= ED_MODE_PLAY_SLOWEST_REV) ||
                   (mode >= ED_MODE_PLAY_SLOW_FWD_6 && mode <= ED_MODE_PLAY_FAST_REV_6);
    }
}

// The modes in which frames flow continuously. Winding, freezing, stopping and stepping are known
// modes but do not count. Speed and direction play no part: fast and reverse play send frames at
// the same 25 a second.
bool TapeTransport::IsPlayingMode(LONG mode) {
    return mode == ED_MODE_PLAY || mode == ED_MODE_RECORD || mode == ED_MODE_REV_PLAY ||
           (mode >= ED_MODE_PLAY_FASTEST_FWD && mode <= ED_MODE_PLAY_SLOWEST_REV) ||
           (mode >= ED_MODE_PLAY_SLOW_FWD_6 && mode <= ED_MODE_PLAY_FAST_REV_6);
}

// An unknown mode is refused before anything changes. A known one takes effect for all pins at
// once, since they share this transport.
HRESULT TapeTransport::PutMode(LONG mode) {
    if (!IsKnownMode(mode)) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    // Thawing a frozen picture plays on.
    mode_ = mode == ED_MODE_THAW ? ED_MODE_PLAY : mode;
    // A count and not a flag, so that the same step mode put twice yields two frames, and each pin
    // can keep its own account of the steps it has used.
    if (mode == ED_MODE_STEP_FWD || mode == ED_MODE_STEP_REV || mode == ED_MODE_RECORD_STROBE) ++steps_;
    // Set while the lock is held: once RemoveListener has returned, no PutMode can still touch the
    // removed event.
    for (AmEvent* event : listeners_)
        event->Set();
    return S_OK;
}

LONG TapeTransport::Mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

uint64_t TapeTransport::Steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
}

// While playing, frames are free and step stays false, so the caller spends none. Otherwise one
// frame goes out for each unused step: with steps_ at 5 and stepsTaken at 3, the pin may send two
// more, adding one to its count each time, and then holds.
bool TapeTransport::MaySend(uint64_t stepsTaken, bool& step) const {
    std::lock_guard lock(mutex_);
    step = false;
    if (IsPlayingMode(mode_)) return true;
    step = steps_ > stepsTaken;
    return step;
}

// The transport keeps the bare pointer, so the event must stay alive until RemoveListener. Lack of
// memory becomes a code that Active can hand on.
HRESULT TapeTransport::AddListener(AmEvent* event) {
    std::lock_guard lock(mutex_);
    try {
        listeners_.push_back(event);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Removes every entry for the event; one that was never added is no error.
void TapeTransport::RemoveListener(AmEvent* event) {
    std::lock_guard lock(mutex_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), event), listeners_.end());
}

// ---- The factories ---------------------------------------------------------------

void InstallDvDeviceFilters() {
    SetDeviceFilterFactory(
        DeviceKind::DvCamcorder, [](const Device& device, ComPtr<IBaseFilter>& filter) -> HRESULT {
            // The device path becomes the ID that get_ExternalDeviceID reports.
            auto camera =
                MakeCom<TransportFilter>(FilterClassOf(device.kind), device.devicePath.value_or(u""));
            // Each output gets an encoder of its own, as each pin opens, fills and closes its
            // producer independently and may be at a different frame. The transport is common to
            // both, so one step command releases a frame on each streaming pin.
            camera->AddOutput(u"DV Vid Out", &PIN_CATEGORY_PREVIEW, DvVideoType(), kDvFrameBytes,
                              std::make_unique<EncodedStream>(DvSettings()));
            camera->AddOutput(u"DV A/V Out", &PIN_CATEGORY_CAPTURE, DvInterleavedType(), kDvFrameBytes,
                              std::make_unique<EncodedStream>(DvSettings()));
            filter = camera;
            return S_OK;
        });
    SetDeviceFilterFactory(
        DeviceKind::TapeDevice, [](const Device& device, ComPtr<IBaseFilter>& filter) -> HRESULT {
            auto tape = MakeCom<TransportFilter>(FilterClassOf(device.kind), device.devicePath.value_or(u""));
            // The tape device has this single output, and the buffer size is an upper bound here,
            // as compressed frames vary in length.
            tape->AddOutput(u"MPEG2TS Out", &PIN_CATEGORY_CAPTURE, TransportStreamType(),
                            kTransportBufferBytes, std::make_unique<EncodedStream>(HdvSettings()));
            filter = tape;
            return S_OK;
        });
}

}  // namespace win::devices
