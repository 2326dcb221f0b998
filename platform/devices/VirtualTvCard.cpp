/*
 * Simulates an analog TV capture card as DirectShow filters for the tuner, TV audio, crossbar and
 * capture. The installed factories look a device up in a process-wide table, so filters bound
 * separately for one card share one TvCardState. Control calls on any of them change that state
 * under its mutex, and the capture filter reads it to tell whether a picture is present. The
 * analog pins take part in connections but carry no samples, so a channel or route change reaches
 * the capture side through the shared state. When the capture filter joins a graph with its analog
 * input unconnected, it adds the other three filters and links them up to itself.
 */
#include "platform/devices/VirtualTvCard.h"

#include <turbojpeg.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

#include "platform/devices/Devices.h"
#include "platform/devices/VirtualCamera_Capture.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Interfaces_Capture.h"
#include "platform/dshow/MediaTypes.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/WinString.h"

namespace win::devices {

namespace {

using namespace camera_detail;

// ---- The TV card ------------------------------------------------------------------

constexpr LONG kTvFormats = AnalogVideo_PAL_B | AnalogVideo_PAL_D | AnalogVideo_PAL_G | AnalogVideo_PAL_H |
                            AnalogVideo_PAL_I | AnalogVideo_NTSC_M | AnalogVideo_SECAM_L;
// LANG_C is left out, so put_TVAudioMode refuses it through its mask test.
constexpr LONG kHardwareAudioModes =
    AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A | AMTVAUDIO_MODE_LANG_B;
// Reported by GetAvailableTVAudioModes. put_TVAudioMode tests against the hardware list instead,
// so LANG_B can be selected although it is not listed here.
constexpr LONG kBroadcastAudioModes = AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A;

using CrossbarPin = Device::CrossbarPin;

// The default crossbar: tuner, composite (with its line audio), audio tuner
// in; video and audio decoder out.
const std::vector<CrossbarPin>& DefaultCrossbarInputs() {
    // Each entry holds the connector type, the index of the related pin on the same side, and
    // whether it carries video. Input 0 (video tuner) points at input 2 (audio tuner) and input 2
    // points back; inputs 1 and 3 pair in the same way. Reordering the rows means renumbering
    // these links.
    static const std::vector<CrossbarPin> pins = {
        {PhysConn_Video_Tuner, 2, true},
        {PhysConn_Video_Composite, 3, true},
        {PhysConn_Audio_Tuner, 0, false},
        {PhysConn_Audio_Line, 1, false},
    };
    return pins;
}
const std::vector<CrossbarPin>& DefaultCrossbarOutputs() {
    // The video decoder comes first because PictureLocked takes output 0 as the one that feeds the
    // picture.
    static const std::vector<CrossbarPin> pins = {
        {PhysConn_Video_VideoDecoder, 1, true},
        {PhysConn_Audio_AudioDecoder, 0, false},
    };
    return pins;
}

// What the card's filters share: the tuner, the routing, the decoder.
// Thread contract: any thread; mutex guards every field but the layout,
// which is fixed when the state is made.
struct TvCardState {
    mutable std::mutex mutex;
    // Channel numbers that have a carrier. SignalLocked looks for an exact match, so a
    // neighbouring channel has no signal.
    std::vector<LONG> signalChannels;
    // Station frequencies in Hz, compared with channel while the mode is FM radio.
    std::vector<LONG> fmStations;
    // The device's own limits for each mode. A tvMax of 0 means the device gives no TV range, and
    // RangeLocked then uses the cable or antenna range.
    LONG fmMin = 0, fmMax = 0, amMin = 0, amMax = 0, tvMin = 0, tvMax = 0;
    // A mask of AMTUNER_MODE bits; put_Mode refuses a mode whose bit is not set.
    LONG tunerModes = 0;
    // Set in NewCardState before the state is shared and not changed afterwards, which is why the
    // crossbar filter reads both layout lists without the mutex. Code that changed them later
    // would have to lock in those readers too.
    std::vector<CrossbarPin> crossbarInputs;
    std::vector<CrossbarPin> crossbarOutputs;
    // A channel number in TV mode and a frequency in Hz in the radio modes, so a change of mode
    // has to bring it into the new range.
    LONG channel = 0;
    LONG videoSubChannel = AMTUNER_SUBCHAN_DEFAULT;
    LONG audioSubChannel = AMTUNER_SUBCHAN_DEFAULT;
    // Selects the frequency raster and the sound carrier offset through NtscLocked. The raster
    // follows this code and not tvFormat, so changing one leaves the other alone.
    LONG countryCode = 1;
    LONG tuningSpace = 0;
    TunerInputType inputType = TunerInputCable;
    AMTunerModeType mode = AMTUNER_MODE_TV;
    // Holds one entry per crossbar output in the same order, so an index that passes ValidOutput
    // is also valid here.
    std::vector<LONG> routes;  // crossbar output -> input (-1: none)
    // A single AnalogVideo bit, which put_TVFormat enforces; get_NumberOfLines relies on it. The
    // tuner reports the same value.
    LONG tvFormat = AnalogVideo_PAL_B;
    LONG vcrLocking = 0;
    LONG outputEnable = 1;
    LONG audioMode = AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A;

    // The caller holds the mutex, as mode and channel must belong together. The name speaks of the
    // tuner's lock on a carrier, not of the mutex.
    bool SignalLocked() const {
        const std::vector<LONG>& carriers = mode == AMTUNER_MODE_FM_RADIO ? fmStations : signalChannels;
        return std::find(carriers.begin(), carriers.end(), channel) != carriers.end();
    }
    // The decoder sees a picture: the tuner, in TV mode, on a channel with a signal.
    bool PictureLocked() const {
        // Covers an output left unrouted by Route with -1 and guards the index below. With the
        // default layout routes[0] starts at 0, the video tuner; Route(0, 1) selects composite,
        // and the picture is gone whatever the channel.
        if (routes.empty() || routes[0] < 0 || static_cast<std::size_t>(routes[0]) >= crossbarInputs.size())
            return false;
        return crossbarInputs[static_cast<std::size_t>(routes[0])].physicalType == PhysConn_Video_Tuner &&
               mode == AMTUNER_MODE_TV && SignalLocked();
    }
};

// Builds the state from the device's description; fields not copied here keep their defaults. It
// needs no lock because no other thread can see the state before MakeCardState has put it in the
// table and released the table's mutex.
std::shared_ptr<TvCardState> NewCardState(const Device& device) {
    auto state = std::make_shared<TvCardState>();
    state->signalChannels = device.signalChannels;
    state->fmStations = device.fmStations;
    state->fmMin = device.fmMin;
    state->fmMax = device.fmMax;
    state->amMin = device.amMin;
    state->amMax = device.amMax;
    state->tvMin = device.tvMin;
    state->tvMax = device.tvMax;
    state->tunerModes = device.tunerModes;
    // Inputs and outputs fall back to the default layout independently, so a device may describe
    // one side and leave the other empty.
    state->crossbarInputs = device.crossbarInputs.empty() ? DefaultCrossbarInputs() : device.crossbarInputs;
    state->crossbarOutputs = device.crossbarOutputs.empty() ? DefaultCrossbarOutputs() : device.crossbarOutputs;
    // Each output starts on the first input of its kind.
    for (const CrossbarPin& out : state->crossbarOutputs) {
        // The loop stops at the first match. With the default layout the video output gets input 0
        // and the audio output input 2, so routes becomes {0, 2}. An output with no input of its
        // kind stays at -1.
        LONG routed = -1;
        for (std::size_t i = 0; i < state->crossbarInputs.size() && routed < 0; ++i)
            if (state->crossbarInputs[i].video == out.video) routed = static_cast<LONG>(i);
        state->routes.push_back(routed);
    }
    // Starting on the first channel with a carrier gives a signal from the outset: signalChannels
    // {5, 9} starts on 5. With an empty list the card starts on channel 1 and SignalLocked finds
    // nothing in TV mode.
    state->channel = device.signalChannels.empty() ? 1 : device.signalChannels.front();
    return state;
}

// The card a device belongs to: its device path up to the interface class
// (the card's filters differ only there), else its name.
WideString CardKey(const Device& device) {
    // For example, the paths "card1#{A}" and "card1#{B}" both give the key "card1", so their
    // filters share a state, while "card2#{A}" gets its own. A path without the mark is used
    // whole. Devices without a path are told apart by friendly name alone, so two with the same
    // name count as one card.
    const WideString path = device.devicePath.value_or(u"");
    const std::size_t classMark = path.find(u"#{");
    if (!path.empty()) return classMark == WideString::npos ? path : path.substr(0, classMark);
    return device.friendlyName.value_or(u"");
}

// One state per card for the process, so that a tuner bound now and one
// bound later tune the same card.
struct CardTable {
    // Guards the list itself; the fields of a state are guarded by that state's own mutex.
    std::mutex mutex;
    std::vector<std::pair<WideString, std::shared_ptr<TvCardState>>> cards;
};
CardTable& Cards() {
    // Built on the first call, which the language makes thread safe, so it does not depend on the
    // order in which other static objects are initialised.
    static CardTable table;
    return table;
}

// Finds the card's state or creates it. The description is read only on creation: a second device
// with the same key gets the existing state, and its own channel lists and ranges are not looked
// at.
std::shared_ptr<TvCardState> MakeCardState(const Device& device) {
    const WideString key = CardKey(device);
    CardTable& table = Cards();
    // Held over both the search and the insertion, otherwise two threads binding the same card at
    // once could each add a state and their filters would not tune together.
    std::lock_guard lock(table.mutex);
    for (const auto& [name, state] : table.cards)
        if (name == key) return state;
    table.cards.emplace_back(key, NewCardState(device));
    return table.cards.back().second;
}

// The pin name the crossbar filter gives a connector type.
std::u16string ConnectorName(LONG type) {
    // Unlisted types share the name "Connector"; the index that PinName puts in front keeps such
    // pins distinct.
    switch (type) {
        case PhysConn_Video_Tuner: return u"Video Tuner";
        case PhysConn_Video_Composite: return u"Video Composite";
        case PhysConn_Video_SVideo: return u"S-Video";
        case PhysConn_Video_VideoDecoder: return u"Video Decoder";
        case PhysConn_Audio_Tuner: return u"Audio Tuner";
        case PhysConn_Audio_Line: return u"Audio Line";
        case PhysConn_Audio_AudioDecoder: return u"Audio Decoder";
        default: return u"Connector";
    }
}

AmMediaType AnalogVideoType() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_AnalogVideo;
    mt.subtype = MEDIASUBTYPE_AnalogVideo_PAL_B;
    mt.formattype = FORMAT_None;
    return mt;
}

// Sets no particular subtype. The analog pins compare major types only, so this does not hinder a
// connection.
AmMediaType AnalogAudioType() {
    AmMediaType mt;
    mt.majortype = MEDIATYPE_AnalogAudio;
    mt.formattype = FORMAT_None;
    return mt;
}

// An analog output: connects, sends nothing.
// Thread contract: as BaseOutputPin.
class AnalogOutputPin final : public BaseOutputPin {
public:
    AnalogOutputPin(BaseFilter& filter, std::u16string name, AmMediaType type)
        : BaseOutputPin(filter, std::move(name)), type_(std::move(type)) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        // Compares the major type alone, so a peer asking for another analog video subtype than
        // PAL_B is still accepted.
        return mt.majortype == type_.majortype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, AmMediaType& mt) override {
        return OfferOneMediaType(position, mt, type_);
    }

protected:
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        // Nothing is sent, yet connecting still settles an allocator, and a count, size or
        // alignment of zero is no usable request. Raising each to at least 1 turns an all-zero
        // request into one buffer of one byte; larger wishes of the peer are kept.
        ALLOCATOR_PROPERTIES request = *props;
        request.cBuffers = std::max<LONG>(request.cBuffers, 1);
        request.cbBuffer = std::max<LONG>(request.cbBuffer, 1);
        request.cbAlign = std::max<LONG>(request.cbAlign, 1);
        ALLOCATOR_PROPERTIES actual;
        return alloc->SetProperties(&request, &actual);
    }

private:
    const AmMediaType type_;
};

// An analog input: takes its major type.
// Thread contract: as BaseInputPin.
class AnalogInputPin final : public BaseInputPin {
public:
    AnalogInputPin(BaseFilter& filter, std::u16string name, const GUID& major)
        : BaseInputPin(filter, std::move(name)), major_(major) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return mt.majortype == major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

private:
    const GUID major_;
};

// A filter that streams nothing: the tuner, TV audio and crossbar.
// Thread contract: as BaseFilter.
class AnalogFilter : public BaseFilter {
public:
    // Zero claims neither the source nor the renderer flag, as these filters neither start nor end
    // a stream of samples.
    ULONG GetMiscFlags() override { return 0; }

protected:
    AnalogFilter(const CLSID& clsid, std::shared_ptr<TvCardState> state)
        : BaseFilter(clsid), state_(std::move(state)) {}
    // Shared ownership keeps the card's state alive while a filter exists, even after ResetTvCards
    // has emptied the table.
    const std::shared_ptr<TvCardState> state_;
};

// The TV tuner.
// Thread contract: as AnalogFilter; IAMTVTuner from any thread under the card's mutex.
class TvTunerFilter final : public AnalogFilter, public IAMTVTuner {
public:
    explicit TvTunerFilter(std::shared_ptr<TvCardState> state)
        : AnalogFilter(CLSID_VirtualTvTuner, std::move(state)) {
        AddPin<AnalogOutputPin>(*this, u"Analog Video", AnalogVideoType());
        AddPin<AnalogOutputPin>(*this, u"Analog Audio", AnalogAudioType());
    }

    // Both AnalogFilter and IAMTVTuner bring in the IUnknown methods, so the class has to settle
    // which implementation answers; here it is the filter's.
    WIN_FORWARD_IUNKNOWN(AnalogFilter)

    HRESULT put_Channel(LONG lChannel, LONG lVideoSubChannel, LONG lAudioSubChannel) override {
        std::lock_guard lock(state_->mutex);
        // Both ends of the range are allowed. The test comes before the writes, so a refused
        // channel leaves the old channel and subchannels in place. The subchannels are stored as
        // given.
        LONG min = 0, max = 0;
        RangeLocked(min, max);
        if (lChannel < min || lChannel > max) return E_INVALIDARG;
        state_->channel = lChannel;
        state_->videoSubChannel = lVideoSubChannel;
        state_->audioSubChannel = lAudioSubChannel;
        return S_OK;
    }
    HRESULT get_Channel(LONG* plChannel, LONG* plVideoSubChannel, LONG* plAudioSubChannel) override {
        if (!plChannel || !plVideoSubChannel || !plAudioSubChannel) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plChannel = state_->channel;
        *plVideoSubChannel = state_->videoSubChannel;
        *plAudioSubChannel = state_->audioSubChannel;
        return S_OK;
    }
    HRESULT ChannelMinMax(LONG* lChannelMin, LONG* lChannelMax) override {
        if (!lChannelMin || !lChannelMax) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        RangeLocked(*lChannelMin, *lChannelMax);
        return S_OK;
    }
    HRESULT put_CountryCode(LONG lCountryCode) override {
        if (lCountryCode < 1 || lCountryCode > 999) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        state_->countryCode = lCountryCode;
        return S_OK;
    }
    HRESULT get_CountryCode(LONG* plCountryCode) override {
        if (!plCountryCode) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plCountryCode = state_->countryCode;
        return S_OK;
    }
    HRESULT put_TuningSpace(LONG lTuningSpace) override {
        std::lock_guard lock(state_->mutex);
        // Any value is accepted and kept for get_TuningSpace; it affects neither the channel range
        // nor the frequencies.
        state_->tuningSpace = lTuningSpace;
        return S_OK;
    }
    HRESULT get_TuningSpace(LONG* plTuningSpace) override {
        if (!plTuningSpace) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plTuningSpace = state_->tuningSpace;
        return S_OK;
    }
    HRESULT Logon(HANDLE) override { return S_OK; }
    HRESULT Logout() override { return S_OK; }
    // Lack of a signal is a result and not an error: the call returns S_OK and the answer is in
    // the output value.
    HRESULT SignalPresent(LONG* plSignalStrength) override {
        if (!plSignalStrength) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plSignalStrength = state_->SignalLocked() ? AMTUNER_SIGNALPRESENT : AMTUNER_NOSIGNAL;
        return S_OK;
    }
    HRESULT put_Mode(AMTunerModeType lMode) override {
        std::lock_guard lock(state_->mutex);
        // Exactly one known mode may be given. A combination such as TV and FM radio together
        // equals none of the three and is refused here, before the mask test could accept it on
        // one shared bit.
        if (lMode != AMTUNER_MODE_TV && lMode != AMTUNER_MODE_FM_RADIO && lMode != AMTUNER_MODE_AM_RADIO)
            return E_INVALIDARG;
        if ((state_->tunerModes & lMode) == 0) return E_INVALIDARG;
        if (state_->mode != lMode) {
            state_->mode = lMode;
            LONG min = 0, max = 0;
            RangeLocked(min, max);
            // Channel numbers and Hz share one field, so the old value is pulled to the nearest
            // end of the new range. TV channel 5 switched to FM with fmMin 87500000 becomes
            // 87500000; switching back to cable without a device range gives 125, not 5, because
            // the earlier channel is not remembered.
            state_->channel = std::clamp(state_->channel, min, max);
        }
        return S_OK;
    }
    HRESULT get_Mode(AMTunerModeType* plMode) override {
        if (!plMode) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plMode = state_->mode;
        return S_OK;
    }
    HRESULT GetAvailableModes(LONG* plModes) override {
        if (!plModes) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plModes = state_->tunerModes;
        return S_OK;
    }
    HRESULT RegisterNotificationCallBack(IAMTunerNotification*, LONG) override { return E_NOTIMPL; }
    HRESULT UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }

    HRESULT get_AvailableTVFormats(LONG* lAnalogVideoStandard) override {
        if (!lAnalogVideoStandard) return E_POINTER;
        *lAnalogVideoStandard = kTvFormats;
        return S_OK;
    }
    HRESULT get_TVFormat(LONG* plAnalogVideoStandard) override {
        if (!plAnalogVideoStandard) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plAnalogVideoStandard = state_->tvFormat;
        return S_OK;
    }
    // Tunes to the one channel given and reports whether it has a carrier; it does not search
    // onwards. The card stays on that channel even when none is found. The result is cleared
    // first, so a caller also reads 0 after a range error.
    HRESULT AutoTune(LONG lChannel, LONG* plFoundSignal) override {
        if (!plFoundSignal) return E_POINTER;
        *plFoundSignal = 0;
        std::lock_guard lock(state_->mutex);
        LONG min = 0, max = 0;
        RangeLocked(min, max);
        if (lChannel < min || lChannel > max) return E_INVALIDARG;
        state_->channel = lChannel;
        *plFoundSignal = state_->SignalLocked() ? 1 : 0;
        return S_OK;
    }
    HRESULT StoreAutoTune() override { return S_OK; }
    HRESULT get_NumInputConnections(LONG* plNumInputConnections) override {
        if (!plNumInputConnections) return E_POINTER;
        *plNumInputConnections = 1;
        return S_OK;
    }
    HRESULT put_InputType(LONG lIndex, TunerInputType InputType) override {
        // The tuner reports a single input connection, so 0 is the only index accepted.
        if (lIndex != 0 || (InputType != TunerInputCable && InputType != TunerInputAntenna))
            return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        state_->inputType = InputType;
        LONG min = 0, max = 0;
        RangeLocked(min, max);
        // The antenna range is narrower than the cable range: cable channel 100 becomes 69 after a
        // switch to antenna. With a range from the device the input type makes no difference to
        // the limits.
        state_->channel = std::clamp(state_->channel, min, max);
        return S_OK;
    }
    HRESULT get_InputType(LONG lIndex, TunerInputType* pInputType) override {
        if (!pInputType) return E_POINTER;
        if (lIndex != 0) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        *pInputType = state_->inputType;
        return S_OK;
    }
    HRESULT put_ConnectInput(LONG lIndex) override { return lIndex == 0 ? S_OK : E_INVALIDARG; }
    HRESULT get_ConnectInput(LONG* plIndex) override {
        if (!plIndex) return E_POINTER;
        *plIndex = 0;
        return S_OK;
    }
    // Reports 0 in the radio modes, where there is no picture carrier; the tuned frequency is then
    // available from get_AudioFrequency.
    HRESULT get_VideoFrequency(LONG* lFreq) override {
        if (!lFreq) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *lFreq = state_->mode == AMTUNER_MODE_TV ? VideoFrequencyLocked() : 0;
        return S_OK;
    }
    HRESULT get_AudioFrequency(LONG* lFreq) override {
        if (!lFreq) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        // Radio: the channel is the frequency. TV: the sound carrier above
        // the picture carrier (4.5 MHz with NTSC, 5.5 MHz otherwise).
        *lFreq = state_->mode != AMTUNER_MODE_TV
                     ? state_->channel
                     : VideoFrequencyLocked() + (NtscLocked() ? 4500000 : 5500000);
        return S_OK;
    }

protected:
    void* FindInterface(REFIID riid) override {
        // IAMTVTuner derives from IAMTuner, so one object answers for both; identifiers not listed
        // here are left to the base filter.
        if (riid == IID_IAMTuner) return static_cast<IAMTuner*>(this);
        if (riid == IID_IAMTVTuner) return static_cast<IAMTVTuner*>(this);
        return AnalogFilter::FindInterface(riid);
    }

private:
    // The caller holds the mutex, as for the two helpers below. These lock nothing themselves
    // because their callers already hold the mutex, and std::mutex may not be locked twice by one
    // thread.
    bool NtscLocked() const {
        const LONG c = state_->countryCode;
        return c == 1 || c == 2 || c == 52 || c == 81 || c == 82 || c == 886;
    }
    // TV channels: cable 1..125, antenna 2..69. Radio: the channel is the
    // frequency in Hz.
    void RangeLocked(LONG& min, LONG& max) const {
        switch (state_->mode) {
            case AMTUNER_MODE_FM_RADIO:
                min = state_->fmMin, max = state_->fmMax;
                return;
            case AMTUNER_MODE_AM_RADIO:
                min = state_->amMin, max = state_->amMax;
                return;
            default:
                // A range given by the device wins over the built-in ones, whichever input is
                // selected.
                if (state_->tvMax > 0)
                    min = state_->tvMin, max = state_->tvMax;
                else if (state_->inputType == TunerInputCable)
                    min = 1, max = 125;
                else
                    min = 2, max = 69;
        }
    }
    // The picture carrier: channels on a raster of 6 MHz from 55.25 MHz
    // (NTSC countries) or of 8 MHz from 48.25 MHz (elsewhere).
    LONG VideoFrequencyLocked() const {
        // The raster starts at channel 2. Channel 5 gives n = 3: 55.25 + 18 = 73.25 MHz with
        // country code 1, or 48.25 + 24 = 72.25 MHz with one outside the list. Channel 1 gives n =
        // -1 and lies one step below the start. The highest built-in channel, 125, reaches
        // 1032250000 Hz on the wider raster, which a 32-bit LONG holds.
        const LONG n = state_->channel - 2;
        return NtscLocked() ? 55250000 + n * 6000000 : 48250000 + n * 8000000;
    }
};

// The TV audio decoder.
// Thread contract: as AnalogFilter; IAMTVAudio from any thread under the card's mutex.
class TvAudioFilter final : public AnalogFilter, public IAMTVAudio {
public:
    explicit TvAudioFilter(std::shared_ptr<TvCardState> state)
        : AnalogFilter(CLSID_VirtualTvAudio, std::move(state)) {
        AddPin<AnalogInputPin>(*this, u"TVAudio In", MEDIATYPE_AnalogAudio);
        AddPin<AnalogOutputPin>(*this, u"TVAudio Out", AnalogAudioType());
    }

    WIN_FORWARD_IUNKNOWN(AnalogFilter)

    HRESULT GetHardwareSupportedTVAudioModes(LONG* plModes) override {
        if (!plModes) return E_POINTER;
        *plModes = kHardwareAudioModes;
        return S_OK;
    }
    HRESULT GetAvailableTVAudioModes(LONG* plModes) override {
        if (!plModes) return E_POINTER;
        *plModes = kBroadcastAudioModes;
        return S_OK;
    }
    HRESULT get_TVAudioMode(LONG* plMode) override {
        if (!plMode) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plMode = state_->audioMode;
        return S_OK;
    }
    // A mode is mono or stereo, with at most one language, all of them
    // modes the hardware has.
    HRESULT put_TVAudioMode(LONG lMode) override {
        // Stereo with LANG_A passes. Mono with stereo is refused as a contradiction. LANG_A with
        // LANG_B is refused because language & (language - 1) clears the lowest set bit and is
        // nonzero when a second one remains. Zero would select nothing and is refused as well.
        const LONG channels = lMode & (AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO);
        const LONG language = lMode & (AMTVAUDIO_MODE_LANG_A | AMTVAUDIO_MODE_LANG_B | AMTVAUDIO_MODE_LANG_C);
        if ((lMode & ~kHardwareAudioModes) != 0 ||
            channels == (AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO) || (language & (language - 1)) != 0 ||
            lMode == 0)
            return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        state_->audioMode = lMode;
        return S_OK;
    }
    HRESULT RegisterNotificationCallBack(IAMTunerNotification*, LONG) override { return E_NOTIMPL; }
    HRESULT UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IAMTVAudio) return static_cast<IAMTVAudio*>(this);
        return AnalogFilter::FindInterface(riid);
    }
};

// The crossbar of the card's layout: each output takes the inputs of its
// kind. Pins are named "<index>: <connector> In" / "... Out", numbered
// across inputs then outputs.
// Thread contract: as AnalogFilter; IAMCrossbar from any thread under the card's mutex.
class CrossbarFilter final : public AnalogFilter, public IAMCrossbar {
public:
    explicit CrossbarFilter(std::shared_ptr<TvCardState> state)
        : AnalogFilter(CLSID_VirtualCrossbar, std::move(state)) {
        // The number runs on from inputs to outputs, whereas the IAMCrossbar indices restart at 0
        // for the outputs. In the default layout output 0 is thus the pin named "4: Video Decoder
        // Out", after inputs 0 to 3.
        std::size_t n = 0;
        for (const CrossbarPin& pin : state_->crossbarInputs)
            AddPin<AnalogInputPin>(*this, PinName(n++, pin, u" In"),
                                   pin.video ? MEDIATYPE_AnalogVideo : MEDIATYPE_AnalogAudio);
        for (const CrossbarPin& pin : state_->crossbarOutputs)
            AddPin<AnalogOutputPin>(*this, PinName(n++, pin, u" Out"),
                                    pin.video ? AnalogVideoType() : AnalogAudioType());
    }

    WIN_FORWARD_IUNKNOWN(AnalogFilter)

    // The name of the first pin of that side and connector type; empty when none.
    std::u16string FirstPinOf(bool input, LONG type) const {
        const auto& pins = input ? state_->crossbarInputs : state_->crossbarOutputs;
        // Outputs are numbered after all the inputs, so this has to match the running count in the
        // constructor or the names would not be found.
        const std::size_t base = input ? 0 : state_->crossbarInputs.size();
        for (std::size_t i = 0; i < pins.size(); ++i)
            if (pins[i].physicalType == type) return PinName(base + i, pins[i], input ? u" In" : u" Out");
        return {};
    }

    HRESULT get_PinCounts(LONG* OutputPinCount, LONG* InputPinCount) override {
        if (!OutputPinCount || !InputPinCount) return E_POINTER;
        *OutputPinCount = static_cast<LONG>(state_->crossbarOutputs.size());
        *InputPinCount = static_cast<LONG>(state_->crossbarInputs.size());
        return S_OK;
    }
    HRESULT CanRoute(LONG OutputPinIndex, LONG InputPinIndex) override {
        // The indices are checked before they are used on the lists. Two valid pins of different
        // kinds give S_FALSE, which is a success code, so callers have to compare with S_OK. No
        // lock is taken because only the fixed layout is read.
        if (!ValidOutput(OutputPinIndex) || !ValidInput(InputPinIndex)) return E_INVALIDARG;
        return state_->crossbarOutputs[static_cast<std::size_t>(OutputPinIndex)].video ==
                       state_->crossbarInputs[static_cast<std::size_t>(InputPinIndex)].video
                   ? S_OK
                   : S_FALSE;
    }
    // An input of -1 leaves the output unrouted.
    HRESULT Route(LONG OutputPinIndex, LONG InputPinIndex) override {
        if (!ValidOutput(OutputPinIndex)) return E_INVALIDARG;
        if (InputPinIndex != -1) {
            HRESULT hr = CanRoute(OutputPinIndex, InputPinIndex);
            // S_FALSE would pass a FAILED test and make the caller believe the route was set, so
            // it is turned into E_FAIL. Sending the tuner's video to the audio decoder ends here
            // and leaves the old route in place.
            if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        }
        std::lock_guard lock(state_->mutex);
        state_->routes[static_cast<std::size_t>(OutputPinIndex)] = InputPinIndex;
        return S_OK;
    }
    HRESULT get_IsRoutedTo(LONG OutputPinIndex, LONG* InputPinIndex) override {
        if (!InputPinIndex) return E_POINTER;
        if (!ValidOutput(OutputPinIndex)) return E_INVALIDARG;
        // The value may be -1, when Route has unrouted the output or no input of its kind existed
        // at the start.
        std::lock_guard lock(state_->mutex);
        *InputPinIndex = state_->routes[static_cast<std::size_t>(OutputPinIndex)];
        return S_OK;
    }
    HRESULT get_CrossbarPinInfo(BOOL IsInputPin, LONG PinIndex, LONG* PinIndexRelated,
                                LONG* PhysicalType) override {
        if (!PinIndexRelated || !PhysicalType) return E_POINTER;
        if (IsInputPin ? !ValidInput(PinIndex) : !ValidOutput(PinIndex)) return E_INVALIDARG;
        // The related index counts within the same side as the pin asked about: input 0 of the
        // default layout reports 2, the audio tuner input.
        const CrossbarPin& pin = IsInputPin ? state_->crossbarInputs[static_cast<std::size_t>(PinIndex)]
                                            : state_->crossbarOutputs[static_cast<std::size_t>(PinIndex)];
        *PinIndexRelated = pin.related;
        *PhysicalType = pin.physicalType;
        return S_OK;
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IAMCrossbar) return static_cast<IAMCrossbar*>(this);
        return AnalogFilter::FindInterface(riid);
    }

private:
    // The constructor and FirstPinOf both build their names here, so a change of format keeps the
    // lookup by name working.
    static std::u16string PinName(std::size_t n, const CrossbarPin& pin, const char16_t* side) {
        return Utf8ToWide(std::to_string(n)) + u": " + ConnectorName(pin.physicalType) + side;
    }
    // Negative indices are refused before the callers convert them to std::size_t, where -1 would
    // become a huge index.
    bool ValidInput(LONG i) const { return i >= 0 && i < static_cast<LONG>(state_->crossbarInputs.size()); }
    bool ValidOutput(LONG i) const { return i >= 0 && i < static_cast<LONG>(state_->crossbarOutputs.size()); }
};

constexpr CLSID kTvCapturePages[] = {CLSID_VirtualVideoProcAmpPage, CLSID_VirtualStreamFormatPage,
                                     CLSID_VirtualVideoDecoderPage};

// The TV card's capture filter.
// Thread contract: as VideoCaptureFilter; IAMAnalogVideoDecoder from any
// thread under the card's mutex. JoinFilterGraph adds the companions on the
// graph's thread, with the graph's lock held by that thread.
class TvCaptureFilter final : public VideoCaptureFilter, public IAMAnalogVideoDecoder {
public:
    explicit TvCaptureFilter(std::shared_ptr<TvCardState> state)
        : VideoCaptureFilter(CLSID_VirtualVideoCapture, kTvCapturePages), state_(std::move(state)) {
        analogIn_ = AddPin<AnalogInputPin>(*this, u"Analog Video In", MEDIATYPE_AnalogVideo);
        AddOutputs({{u"Capture", &PIN_CATEGORY_CAPTURE, TvCaps()}});
    }

    WIN_FORWARD_IUNKNOWN(VideoCaptureFilter)

    bool HasSignal() const override {
        // Takes the mutex itself, so it must not be called with the mutex held;
        // get_HorizontalLocked calls it without locking for that reason.
        std::lock_guard lock(state_->mutex);
        return state_->PictureLocked();
    }

    HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override {
        // The base class joins first, and its result is what the caller gets, whatever becomes of
        // the companions.
        HRESULT hr = VideoCaptureFilter::JoinFilterGraph(pGraph, pName);
        // A null graph means the filter is leaving, so nothing is to be added. A connected input
        // means something already feeds the filter, and a second set of companions would be
        // superfluous.
        if (FAILED(hr) || pGraph == nullptr || analogIn_->IsConnected()) return hr;
        try {
            AddCompanions(pGraph);
        } catch (...) {
            // The capture filter works without them: no picture is locked then.
        }
        return hr;
    }

    HRESULT get_AvailableTVFormats(LONG* lAnalogVideoStandard) override {
        if (!lAnalogVideoStandard) return E_POINTER;
        *lAnalogVideoStandard = kTvFormats;
        return S_OK;
    }
    HRESULT put_TVFormat(LONG lAnalogVideoStandard) override {
        const LONG s = lAnalogVideoStandard;
        // Exactly one supported standard is allowed: s & (s - 1) is nonzero as soon as two bits
        // are set, so PAL_B with PAL_G is refused, and so is the whole mask that
        // get_AvailableTVFormats returns.
        if (s == 0 || (s & (s - 1)) != 0 || (s & ~kTvFormats) != 0) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        state_->tvFormat = s;
        return S_OK;
    }
    HRESULT get_TVFormat(LONG* plAnalogVideoStandard) override {
        if (!plAnalogVideoStandard) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *plAnalogVideoStandard = state_->tvFormat;
        return S_OK;
    }
    HRESULT get_HorizontalLocked(LONG* plLocked) override {
        if (!plLocked) return E_POINTER;
        *plLocked = HasSignal() ? 1 : 0;
        return S_OK;
    }
    HRESULT put_VCRHorizontalLocking(LONG l) override {
        std::lock_guard lock(state_->mutex);
        state_->vcrLocking = l != 0 ? 1 : 0;
        return S_OK;
    }
    HRESULT get_VCRHorizontalLocking(LONG* pl) override {
        if (!pl) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *pl = state_->vcrLocking;
        return S_OK;
    }
    HRESULT get_NumberOfLines(LONG* plNumberOfLines) override {
        if (!plNumberOfLines) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        // Of these standards, put_TVFormat lets through NTSC_M alone, as the others are not in
        // kTvFormats. The starting PAL_B reports 625.
        const LONG lines525 = AnalogVideo_NTSC_M | AnalogVideo_NTSC_M_J | AnalogVideo_NTSC_433 |
                              AnalogVideo_PAL_M | AnalogVideo_PAL_60;
        *plNumberOfLines = (state_->tvFormat & lines525) != 0 ? 525 : 625;
        return S_OK;
    }
    HRESULT put_OutputEnable(LONG l) override {
        std::lock_guard lock(state_->mutex);
        state_->outputEnable = l != 0 ? 1 : 0;
        return S_OK;
    }
    HRESULT get_OutputEnable(LONG* pl) override {
        if (!pl) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *pl = state_->outputEnable;
        return S_OK;
    }

protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IAMAnalogVideoDecoder) return static_cast<IAMAnalogVideoDecoder*>(this);
        return VideoCaptureFilter::FindInterface(riid);
    }

private:
    static ComPtr<IPin> PinOf(IBaseFilter* filter, const char16_t* name) {
        // The pointer stays empty when no pin has that name. The caller receives its own
        // reference, which it has to keep until it is done with the pin.
        ComPtr<IPin> pin;
        filter->FindPin(name, pin.put());
        return pin;
    }

    void AddCompanions(IFilterGraph* graph) {
        // The companions get this filter's state directly and not through the card table, so they
        // tune the same card even if ResetTvCards has run since this filter was made.
        ComPtr<IBaseFilter> tuner = MakeCom<TvTunerFilter>(state_);
        ComPtr<IBaseFilter> audio = MakeCom<TvAudioFilter>(state_);
        ComPtr<CrossbarFilter> crossbarFilter = MakeCom<CrossbarFilter>(state_);
        // FirstPinOf belongs to the class and not to IBaseFilter, so a typed reference is kept
        // beside the interface pointer used with the graph.
        const CrossbarFilter& card = *crossbarFilter;
        ComPtr<IBaseFilter> crossbar(static_cast<IBaseFilter*>(crossbarFilter.get()));
        // All three have to be in the graph before ConnectDirect can link their pins. The first
        // failure ends the attempt before any link is made.
        if (FAILED(graph->AddFilter(tuner.get(), u"Virtual TV Tuner")) ||
            FAILED(graph->AddFilter(audio.get(), u"Virtual TV Audio")) ||
            FAILED(graph->AddFilter(crossbar.get(), u"Virtual TV Crossbar")))
            return;
        // Video goes from the tuner to the crossbar; sound goes from the tuner through the audio
        // decoder to the crossbar. The results are not examined, so a link that fails does not
        // stop the following ones. The temporary pin pointers and name strings live until the end
        // of each call, which is as long as the raw pointers taken from them are needed.
        graph->ConnectDirect(PinOf(tuner.get(), u"Analog Video").get(),
                             PinOf(crossbar.get(), card.FirstPinOf(true, PhysConn_Video_Tuner).c_str()).get(),
                             nullptr);
        graph->ConnectDirect(PinOf(tuner.get(), u"Analog Audio").get(),
                             PinOf(audio.get(), u"TVAudio In").get(), nullptr);
        graph->ConnectDirect(PinOf(audio.get(), u"TVAudio Out").get(),
                             PinOf(crossbar.get(), card.FirstPinOf(true, PhysConn_Audio_Tuner).c_str()).get(),
                             nullptr);
        // This filter is not in the graph's list until it has joined, so this
        // link is made pin to pin.
        if (ComPtr<IPin> out = PinOf(crossbar.get(), card.FirstPinOf(false, PhysConn_Video_VideoDecoder).c_str()))
            out->Connect(analogIn_, nullptr);
    }

    // Held here as well because this class derives from VideoCaptureFilter and not from
    // AnalogFilter.
    const std::shared_ptr<TvCardState> state_;
    AnalogInputPin* analogIn_ = nullptr;  // owned by the filter's pin list
};

}  // namespace

// Installs one factory per device kind. The card's state is looked up when a factory runs and not
// here, so the order in which an application binds the devices of a card does not matter.
void InstallTvCardFilters() {
    InstallFilterFactory(DeviceKind::TvCapture, [](const Device& d) -> ComPtr<IBaseFilter> {
        return MakeCom<TvCaptureFilter>(MakeCardState(d));
    });
    InstallFilterFactory(DeviceKind::TvTuner, [](const Device& d) -> ComPtr<IBaseFilter> {
        return MakeCom<TvTunerFilter>(MakeCardState(d));
    });
    InstallFilterFactory(DeviceKind::TvAudio, [](const Device& d) -> ComPtr<IBaseFilter> {
        return MakeCom<TvAudioFilter>(MakeCardState(d));
    });
    InstallFilterFactory(DeviceKind::Crossbar, [](const Device& d) -> ComPtr<IBaseFilter> {
        return MakeCom<CrossbarFilter>(MakeCardState(d));
    });
}

// Forgets the cards, so the next filter bound for one starts from a fresh state with its default
// channel and routes. Filters that still exist keep their old state through their shared pointers
// and no longer tune together with those bound afterwards.
void ResetTvCards() {
    CardTable& table = Cards();
    std::lock_guard lock(table.mutex);
    table.cards.clear();
}

}  // namespace win::devices
