/*
 * Gives one entry of an audio effect chain its named settings. Init adds a filter of the entry's
 * type to the chain and takes that effect's interface, which decides the settings that reach an
 * effect at all. The property setters, most of them generated by macros from lists, store the
 * value in the entry and pass it on if the interface is held; the getters ask the effect and give
 * zero or an empty value without one. Values set before Init therefore wait in the entry until
 * Apply sends those of the current type again.
 */
#include "graph/PHAudioEffects6.h"

#include <type_traits>

#include "platform/com/Guard.h"

namespace pixhaul {

using win::FAILED;

// The position ties a name to its row in EQPreset, so the two tables must change together.
// set_Equalizer_Preset compares the whole string, which makes the spelling here the key a caller
// must use.
const std::array<win::WideString, EQPresetCount> EQPresetNames = {
    u"(Default)", u"Classical", u"Club",  u"Dance", u"Full Bass", u"Full Bass & Treble", u"Full Treble",
    u"Labtop",    u"Large Hall", u"Live", u"Loudness", u"Party", u"Pop", u"Reggae", u"Rock", u"Ska",
    u"Soft",      u"Soft Rock", u"Techno"};

// One row for each name above, one column for each band. The values go to set_BandGain unchanged
// and must fit a signed byte. Row 1, Classical, leaves bands 0 to 4 at 0 and sets bands 5 to 9 to
// -10, 40, 40, 40, 50.
const int8_t EQPreset[EQPresetCount][EQBandCount] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, -10, 40, 40, 40, 50},
    {0, 0, -10, -20, -20, -20, -10, 0, 0, 0},
    {-50, -40, -20, 5, 0, 20, 30, 20, 0, 0},
    {-50, -50, -50, -30, -10, 10, 30, 50, 50, 50},
    {-30, -20, 0, 30, 20, -10, -40, -50, -50, -50},
    {50, 50, 50, 20, -10, -50, -80, -80, -80, -90},
    {-15, -50, -25, 20, 10, -5, -15, -30, -50, -60},
    {-50, -50, -30, -20, 0, 20, 30, 30, 0, 0},
    {30, 0, -10, -15, -20, -20, -10, -5, -5, 0},
    {-90, -70, -50, -20, 0, -10, -20, -50, -70, -90},
    {-30, -30, 0, 0, 0, 0, 0, 0, -30, -30},
    {10, -15, -25, -25, -15, 10, 20, 20, 10, 10},
    {0, 0, 5, 30, 0, -30, -30, 0, 0, 0},
    {-40, -30, 30, 40, 20, -20, -40, -40, -40, -40},
    {10, 20, 10, 0, -10, -20, -30, -35, -30, -25},
    {-15, -5, 5, 15, 5, -15, -30, -40, -45, -50},
    {-15, -15, -10, 5, 15, 25, 15, 5, -10, -30},
    {-30, -30, 0, 30, 20, 0, -20, -30, -30, -20},
};

// The preset getter and setter both go by position in this list, so moving a name changes the
// number it is sent as.
const std::array<win::WideString, ReverbPresetCount> ReverbPresetNames = {
    u"Alley",     u"Arena",      u"Auditorium", u"Bathroom",   u"CarpetedHallway", u"Cave",
    u"City",      u"ConcertHall", u"Default",   u"Forrest",    u"Generic",         u"Hallway",
    u"Hangar",    u"LargeHall",  u"LargeRoom",  u"LivingRoom", u"MediumHall",      u"MediumRoom",
    u"Mountains", u"PaddedCell", u"ParkingLot", u"Plane",      u"Plate",           u"Quarry",
    u"Room",      u"SewerPipe",  u"SmallRoom",  u"StoneCorridor", u"StoneRoom",    u"UnderWater",
    u"None"};

const uint16_t EQFreq[11] = {0, 3, 9, 16, 29, 48, 100, 141, 280, 559, 1024};

namespace {

// A setting's value as the operation carries it: Booleans as -1 or 0,
// Doubles as Singles, the rest as they are.
template <class W, class T>
W Wire(T v) {
    // A plain cast would send True as 1, while COM's True has all bits set, which is -1.
    if constexpr (std::is_same_v<T, bool>)
        return static_cast<W>(v ? -1 : 0);
    else
        return static_cast<W>(v);
}
template <class T, class W>
T Unwire(W w) {
    // Any nonzero value is True, so an effect that answers 1 reads the same as one that answers
    // -1.
    if constexpr (std::is_same_v<T, bool>)
        return w != 0;
    else
        return static_cast<T>(w);
}

// W comes from the operation's signature and T from the caller, so the same helper serves settings
// whose public type differs from the type on the interface. A missing effect and a failed call
// both give T{}, which the caller cannot tell from a real zero.
template <class T, class P, class I, class W>
T GetPlain(P* intf, win::HRESULT (I::*get)(W*)) {
    if (intf == nullptr) return T{};
    W w{};
    if (FAILED((intf->*get)(&w))) return T{};
    return Unwire<T>(w);
}
// The result of the call is dropped: the caller's stored field keeps the value even when the
// effect refuses it.
template <class T, class P, class I, class W>
void SetPlain(P* intf, win::HRESULT (I::*set)(W), T v) {
    if (intf != nullptr) (intf->*set)(Wire<W>(v));
}
// GetPlain for operations that take a channel first; the same zero stands for a missing effect or
// a failed call.
template <class T, class P, class I, class W>
T GetChannel(P* intf, win::HRESULT (I::*get)(uint8_t, W*), uint8_t channel) {
    if (intf == nullptr) return T{};
    W w{};
    if (FAILED((intf->*get)(channel, &w))) return T{};
    return Unwire<T>(w);
}
// Writes one channel only. A caller that wants the value on several channels has to repeat the
// call for each.
template <class T, class P, class I, class W>
void SetChannel(P* intf, win::HRESULT (I::*set)(uint8_t, W), uint8_t channel, T v) {
    if (intf != nullptr) (intf->*set)(channel, Wire<W>(v));
}

// Reads the effect's record, changes one member, writes it back; a record
// that cannot be read is not written.
template <class Record, class I, class Change>
void ChangeRecord(I* intf, Change change) {
    if (intf == nullptr) return;
    Record p{};
    // The record is still zeroed or half filled after a failed read; writing it back would reset
    // the members the caller did not mean to touch.
    if (FAILED(intf->GetAllParameters(&p))) return;
    change(p);
    intf->SetAllParameters(&p);
}
// The record's member through `read`; 0 (False, ...) without the effect or
// when the record cannot be read.
template <class T, class Record, class I, class Read>
T ReadRecord(I* intf, Read read) {
    if (intf == nullptr) return T{};
    Record p{};
    if (FAILED(intf->GetAllParameters(&p))) return T{};
    // `read` runs only on a record that was read successfully, so it need not check anything
    // itself.
    return read(p);
}

}  // namespace

// Calls `f` with the held interface of the entry's kind.
template <class F>
static void ForOwnInterface(TMWDSPFilter& e, F&& f) {
// Expands to one test for each row of the interface list. A row of kind ftNone is skipped even
// when Type_ is ftNone as well. The pointer type differs from row to row, so `f` has to be a
// generic lambda.
#define PH_DSP_VISIT(Field, Interface, Kind)                                                    \
    if (TDCFilterType::Kind != TDCFilterType::ftNone && e.Type_ == TDCFilterType::Kind && e.F##Field) \
        f(e.F##Field.get());
    PH_DSP_INTERFACES(PH_DSP_VISIT)
#undef PH_DSP_VISIT
}

TMWDSPFilter::TMWDSPFilter() = default;

TMWDSPFilter::~TMWDSPFilter() {
    // The effect's interfaces are let go before the chain they came from.
    Clear();
    FChain = nullptr;
}

// Goes through the whole list instead of following Type_, so an interface taken under another type
// is let go too. The stored settings stay and can be sent again by Apply.
void TMWDSPFilter::Clear() {
#define PH_DSP_RELEASE(Field, Interface, Kind) F##Field = nullptr;
    PH_DSP_INTERFACES(PH_DSP_RELEASE)
#undef PH_DSP_RELEASE
}

bool TMWDSPFilter::Live() const {
    bool live = false;
    // The cast only satisfies the visitor's signature; the lambda changes nothing but the local
    // flag.
    ForOwnInterface(const_cast<TMWDSPFilter&>(*this), [&](auto*) { live = true; });
    return live;
}

// Any failure on the way returns with no interface held, because Clear has run by then: Live is
// False and setters only store. On success the effect is enabled or disabled by EnabledDefault,
// but the stored settings are not sent; that takes a call of Apply.
void TMWDSPFilter::Init() {
    if (!FChain) return;
    // Whatever an earlier Init took belongs to another filter or effect.
    Clear();
    if (FAILED(FChain->AddFilter(-1, win::Ord(Type_)))) return;
    int32_t count = 0;
    if (FAILED(FChain->GetFilterCount(&count)) || count < 1) return;
    win::ComPtr<win::IUnknown> effect;
    // The filter just added is taken to be the last in the chain: when the count is now 3, it is
    // at index 2. The test above keeps an empty chain from giving index -1.
    if (FAILED(FChain->GetFilterInterface(count - 1, effect.put())) || !effect) return;
// The same test of the kind as in ForOwnInterface, so the field filled here is the one that Live,
// Enabled and set_Enabled look at.
#define PH_DSP_TAKE(Field, Interface, Kind) \
    if (TDCFilterType::Kind != TDCFilterType::ftNone && Type_ == TDCFilterType::Kind) effect.As(F##Field);
    PH_DSP_INTERFACES(PH_DSP_TAKE)
#undef PH_DSP_TAKE
    set_Enabled(EnabledDefault);
}

// False without an effect or when the call fails, so False alone does not prove that there is an
// effect that is switched off.
win::Boolean TMWDSPFilter::Enabled() {
    win::BOOL on = 0;
    win::SwallowingExceptions([&] {
        ForOwnInterface(*this, [&](auto* intf) {
            if (FAILED(intf->get_Enabled(&on))) on = 0;
        });
    });
    return on != 0;
}

// Nothing is stored here, unlike with the other settings: a value set before Init is lost, and
// Init applies EnabledDefault.
void TMWDSPFilter::set_Enabled(win::Boolean Value) {
    win::SwallowingExceptions([&] { ForOwnInterface(*this, [&](auto* intf) { intf->set_Enabled(Value ? -1 : 0); }); });
}

// Reads the gain at the entry's Channel. Band is unsigned, so the one comparison covers both ends
// of the range 0 to EQBandCount - 1.
win::Integer TMWDSPFilter::Equalizer_Band_Get(win::Cardinal Band) {
    if (!FEqualizer || Band >= EQBandCount) return 0;
    int8_t gain = 0;
    if (FAILED(FEqualizer->get_BandGain(Channel, static_cast<uint8_t>(Band), &gain))) return 0;
    return gain;
}

void TMWDSPFilter::Equalizer_Band_Set(win::Cardinal Band, win::Integer Value) {
    win::SwallowingExceptions([&] {
        if (!FEqualizer || Band >= EQBandCount) return;
        // Only the low 8 bits travel, read as a signed byte: -10 arrives as -10, but 200 (0xC8)
        // arrives as -56. The gain is not kept in the entry, so Apply cannot send it again.
        FEqualizer->set_BandGain(Channel, static_cast<uint8_t>(Band), static_cast<int8_t>(Value & 0xFF));
    });
}

// The name is stored even when it is not in the table; in that case no band changes. A match
// writes the gain of each band, at the entry's Channel only.
void TMWDSPFilter::set_Equalizer_Preset(const win::WideString& Value) {
    FEqualizer_Preset = Value;
    if (!FEqualizer) return;
    for (int i = 0; i < EQPresetCount; ++i)
        if (EQPresetNames[static_cast<std::size_t>(i)] == Value) {
            for (int band = 0; band < EQBandCount; ++band)
                FEqualizer->set_BandGain(Channel, static_cast<uint8_t>(band), EQPreset[i][band]);
            return;
        }
}

// A reading taken from the running effect; it has no setter here and no stored field.
float TMWDSPFilter::DynamicAmplify_CurrentAmplification() {
    return GetPlain<float>(FDynamicAmplify.get(), &IDCDynamicAmplify::get_CurrentAmplification);
}

// ---- The settings ----------------------------------------------------------------------

#define PH_DSP_DEFINE_PLAIN(Name, Type, Field, Op)                                  \
    Type TMWDSPFilter::Name() {                                                     \
        using I = std::remove_reference_t<decltype(*F##Field)>;               \
        return GetPlain<Type>(F##Field.get(), &I::get_##Op);                        \
    }                                                                               \
    void TMWDSPFilter::set_##Name(Type Value) {                                     \
        F##Name = Value;                                                            \
        using I = std::remove_reference_t<decltype(*F##Field)>;               \
        SetPlain(F##Field.get(), &I::set_##Op, Value);                              \
    }
// Each row of the list becomes a getter and a setter, which keeps the stored field, the interface
// and the operation's name in step. The getter does not look at the stored field: a value set
// before Init reads back as zero until the effect has received it.
PH_DSP_PLAIN_SETTINGS(PH_DSP_DEFINE_PLAIN)
#undef PH_DSP_DEFINE_PLAIN

#define PH_DSP_DEFINE_CHANNEL(Name, Type, Field, Op)                                \
    Type TMWDSPFilter::Name() {                                                     \
        using I = std::remove_reference_t<decltype(*F##Field)>;               \
        return GetChannel<Type>(F##Field.get(), &I::get_##Op, Channel);             \
    }                                                                               \
    void TMWDSPFilter::set_##Name(Type Value) {                                     \
        F##Name = Value;                                                            \
        using I = std::remove_reference_t<decltype(*F##Field)>;               \
        SetChannel(F##Field.get(), &I::set_##Op, Channel, Value);                   \
    }
PH_DSP_CHANNEL_SETTINGS(PH_DSP_DEFINE_CHANNEL)
#undef PH_DSP_DEFINE_CHANNEL

#define PH_DSP_DEFINE_DMO(Name, Type, Field, Record, Member)                                          \
    Type TMWDSPFilter::Name() {                                                                       \
        return ReadRecord<Type, win::Record>(F##Field.get(),                                          \
                                             [](const win::Record& p) { return static_cast<Type>(p.Member); }); \
    }                                                                                                 \
    void TMWDSPFilter::set_##Name(Type Value) {                                                       \
        F##Name = Value;                                                                              \
        ChangeRecord<win::Record>(F##Field.get(),                                                     \
                                  [&](win::Record& p) { p.Member = static_cast<decltype(p.Member)>(Value); }); \
    }
PH_DSP_DMO_SETTINGS(PH_DSP_DEFINE_DMO)
#undef PH_DSP_DEFINE_DMO

// The phase travels as its low 32 bits and reads back sign-extended.
win::Int64 TMWDSPFilter::DS_Chorus_Phase() {
    return ReadRecord<win::Int64, win::DSFXChorus>(FDMOChorus.get(),
                                                   [](const win::DSFXChorus& p) { return win::Int64{p.lPhase}; });
}
void TMWDSPFilter::set_DS_Chorus_Phase(win::Int64 Value) {
    FDS_Chorus_Phase = Value;
    ChangeRecord<win::DSFXChorus>(FDMOChorus.get(), [&](win::DSFXChorus& p) {
        // The unsigned steps cut the value to its low 32 bits: 4294967295 becomes -1 and
        // 4294967386 becomes 90. The stored field keeps all 64 bits, so the two can differ.
        p.lPhase = static_cast<win::LONG>(static_cast<uint32_t>(static_cast<uint64_t>(Value)));
    });
}

// Triangle is waveform 0.
win::Boolean TMWDSPFilter::DS_Chorus_Waveform_Triangle() {
    return ReadRecord<bool, win::DSFXChorus>(FDMOChorus.get(), [](const win::DSFXChorus& p) { return p.lWaveform == 0; });
}
// False writes 1, DirectSound's sine. The member is changed through ChangeRecord, so the rest of
// the chorus record stays as the effect reports it.
void TMWDSPFilter::set_DS_Chorus_Waveform_Triangle(win::Boolean Value) {
    FDS_Chorus_Waveform_Triangle = Value;
    ChangeRecord<win::DSFXChorus>(FDMOChorus.get(), [&](win::DSFXChorus& p) { p.lWaveform = Value ? 0 : 1; });
}
win::Boolean TMWDSPFilter::DS_Flanger_Waveform_Triangle() {
    // Without the effect this is False, although the zero in an unread record would mean triangle:
    // ReadRecord returns before the comparison.
    return ReadRecord<bool, win::DSFXFlanger>(FDMOFlanger.get(),
                                              [](const win::DSFXFlanger& p) { return p.lWaveform == 0; });
}
void TMWDSPFilter::set_DS_Flanger_Waveform_Triangle(win::Boolean Value) {
    FDS_Flanger_Waveform_Triangle = Value;
    ChangeRecord<win::DSFXFlanger>(FDMOFlanger.get(), [&](win::DSFXFlanger& p) { p.lWaveform = Value ? 0 : 1; });
}
win::Boolean TMWDSPFilter::DS_Gargle_WaveForm_Triangle() {
    return ReadRecord<bool, win::DSFXGargle>(FDMOGargle.get(), [](const win::DSFXGargle& p) { return p.dwWaveShape == 0; });
}
// The gargle's other shape, 1, is a square wave, not the sine of the chorus and the flanger.
void TMWDSPFilter::set_DS_Gargle_WaveForm_Triangle(win::Boolean Value) {
    FDS_Gargle_WaveForm_Triangle = Value;
    ChangeRecord<win::DSFXGargle>(FDMOGargle.get(), [&](win::DSFXGargle& p) { p.dwWaveShape = Value ? 0 : 1; });
}
// True only for exactly 1.
win::Boolean TMWDSPFilter::DS_Echo_PanDelay_UseMax() {
    return ReadRecord<bool, win::DSFXEcho>(FDMOEcho.get(), [](const win::DSFXEcho& p) { return p.lPanDelay == 1; });
}
// Writes only 0 or 1, so a value written here reads back as the same Boolean.
void TMWDSPFilter::set_DS_Echo_PanDelay_UseMax(win::Boolean Value) {
    FDS_Echo_PanDelay_UseMax = Value;
    ChangeRecord<win::DSFXEcho>(FDMOEcho.get(), [&](win::DSFXEcho& p) { p.lPanDelay = Value ? 1 : 0; });
}

win::WideString TMWDSPFilter::DS_Reverb_Preset() {
    if (!FDMOI3DL2Reverb) return {};
    win::DWORD preset = 0;
    // The number comes from the effect and is used as an index; one beyond the table gives an
    // empty name.
    if (FAILED(FDMOI3DL2Reverb->GetPreset(&preset)) || preset >= ReverbPresetCount) return {};
    return ReverbPresetNames[preset];
}
// As with the equalizer's presets, an unknown name is stored but sends nothing, and the comparison
// is exact, capitals included.
void TMWDSPFilter::set_DS_Reverb_Preset(win::WideString Value) {
    FDS_Reverb_Preset = Value;
    if (!FDMOI3DL2Reverb) return;
    for (win::DWORD i = 0; i < ReverbPresetCount; ++i)
        if (ReverbPresetNames[i] == Value) {
            FDMOI3DL2Reverb->SetPreset(i);
            return;
        }
}
// Quality is not a member of the reverb's parameter record; it has its own pair of operations, so
// ReadRecord and ChangeRecord do not serve here.
win::Integer TMWDSPFilter::DS_Reverb_Quality() {
    return GetPlain<win::Integer>(FDMOI3DL2Reverb.get(), &win::IDirectSoundFXI3DL2Reverb::GetQuality);
}
void TMWDSPFilter::set_DS_Reverb_Quality(win::Integer Value) {
    FDS_Reverb_Quality = Value;
    if (FDMOI3DL2Reverb) FDMOI3DL2Reverb->SetQuality(Value);
}

// An FFT size travels as its ordinal; one the filter reports outside the
// range reads as the smallest.
static TDCFFTSize ToFFTSize(uint8_t ordinal) {
    // The range is checked before the cast, so no value outside the enumeration gets out. Without
    // an effect GetPlain gives ordinal 0, the first size.
    return ordinal < win::EnumCount<TDCFFTSize>() ? static_cast<TDCFFTSize>(ordinal) : TDCFFTSize::fts2;
}
TDCFFTSize TMWDSPFilter::Equalizer_FFTSize() {
    return ToFFTSize(GetPlain<uint8_t>(FEqualizer.get(), &IDCEqualizer::get_FFTSize));
}
void TMWDSPFilter::set_Equalizer_FFTSize(TDCFFTSize Value) {
    FEqualizer_FFTSize = Value;
    // The entry stores the enumeration while the effect gets its ordinal, so the order of the
    // enumerators is part of what the effect relies on.
    SetPlain(FEqualizer.get(), &IDCEqualizer::set_FFTSize, static_cast<uint8_t>(win::Ord(Value)));
}
TDCFFTSize TMWDSPFilter::PitchScale_FFTSize() {
    return ToFFTSize(GetPlain<uint8_t>(FPitchScale.get(), &IDCPitchScale::get_FFTSize));
}
void TMWDSPFilter::set_PitchScale_FFTSize(TDCFFTSize Value) {
    FPitchScale_FFTSize = Value;
    SetPlain(FPitchScale.get(), &IDCPitchScale::set_FFTSize, static_cast<uint8_t>(win::Ord(Value)));
}

// No effect kind answers IDCCompressor: these settings are stored only.
#define PH_DSP_DEFINE_COMPRESSOR(Name, Op)                                               \
    win::Double TMWDSPFilter::Name() { return GetPlain<win::Double>(FCompressor.get(), &IDCCompressor::get_##Op); } \
    void TMWDSPFilter::set_##Name(win::Double Value) {                                   \
        F##Name = Value;                                                                 \
        SetPlain(FCompressor.get(), &IDCCompressor::set_##Op, Value);                    \
    }
// FCompressor stays empty, so these getters give 0 whatever was set, and the setters do no more
// than fill the entry's fields. Apply has no case for them either.
PH_DSP_DEFINE_COMPRESSOR(Compressor_AttackTime, AttackTime)
PH_DSP_DEFINE_COMPRESSOR(Compressor_DecayTime, DecayTime)
PH_DSP_DEFINE_COMPRESSOR(Compressor_GainDB, GainDB)
PH_DSP_DEFINE_COMPRESSOR(Compressor_Ratio, Ratio)
PH_DSP_DEFINE_COMPRESSOR(Compressor_ThresholdDB, ThresholdDB)
#undef PH_DSP_DEFINE_COMPRESSOR

// ---- Apply -----------------------------------------------------------------------------

void TMWDSPFilter::Apply() {
// Passes the stored field through its own setter, which stores the same value again and sends it
// with the setter's conversions and checks.
#define RESEND(Name) set_##Name(F##Name)
    using T = TDCFilterType;
    // Only the settings of the entry's own type are sent. Without a held interface the setters
    // merely store the same values again, so calling this before Init does no harm and has no
    // effect on the chain.
    switch (Type_) {
        // These two have no settings to send.
        case T::ftNone:
        case T::ftDownMix: break;
        case T::ftAmplify: RESEND(Amplify_Separate), RESEND(Amplify_Volume); break;
        case T::ftBandPass: RESEND(BandPass_CutoffHigh), RESEND(BandPass_CutoffLow), RESEND(BandPass_Separate); break;
        case T::ftChannelOrder: RESEND(ChannelOrder_Order); break;
        case T::ftDynamicAmplify:
            RESEND(DynamicAmplify_AttackTime), RESEND(DynamicAmplify_MaxAmplification),
                RESEND(DynamicAmplify_ReleaseTime);
            break;
        case T::ftEchoDelay:
            RESEND(EchoDelay_Delay), RESEND(EchoDelay_DelayAmp), RESEND(EchoDelay_Highpass),
                RESEND(EchoDelay_KillMain), RESEND(EchoDelay_NumDelays);
            break;
        // A known preset name writes the bands at Channel again, replacing gains set one by one
        // through Equalizer_Band_Set; an unknown name leaves them alone.
        case T::ftEqualizer: RESEND(Equalizer_FFTSize), RESEND(Equalizer_Preset), RESEND(Equalizer_Separate); break;
        case T::ftFlanger:
            RESEND(Flanger_Delay), RESEND(Flanger_Frequency), RESEND(Flanger_PhaseInvert), RESEND(Flanger_Separate);
            break;
        case T::ftHighPass: RESEND(HighPass_Cutoff), RESEND(HighPass_Separate); break;
        case T::ftLowPass: RESEND(LowPass_Cutoff), RESEND(LowPass_Separate); break;
        case T::ftNotch: RESEND(Notch_Cutoff), RESEND(Notch_Separate); break;
        case T::ftPhaseInvert: RESEND(PhaseInvert_Invert), RESEND(PhaseInvert_Separate); break;
        case T::ftPhaser:
            RESEND(Phaser_Depth), RESEND(Phaser_DryWetRatio), RESEND(Phaser_Feedback), RESEND(Phaser_Frequency),
                RESEND(Phaser_Separate), RESEND(Phaser_Stages), RESEND(Phaser_StartPhase);
            break;
        // The FFT size goes out as its ordinal, the other settings in their interface types.
        case T::ftPitchScale:
            RESEND(PitchScale_FFTSize), RESEND(PitchScale_Pitch), RESEND(PitchScale_Quality),
                RESEND(PitchScale_Separate);
            break;
        case T::ftPitchShift: RESEND(PitchShift_Pitch); break;
        case T::ftSound3D: RESEND(Sound3D_Volume); break;
        case T::ftTempo: RESEND(Tempo_Tempo); break;
        case T::ftTrebleEnhancer:
            RESEND(TrebleEnhancer_Frequency), RESEND(TrebleEnhancer_Separate), RESEND(TrebleEnhancer_Volume);
            break;
        case T::ftTrueBass: RESEND(TrueBass_Frequency), RESEND(TrueBass_Separate), RESEND(TrueBass_Volume); break;
        case T::ftParametricEQ:
            RESEND(ParametricEQ_Frequency), RESEND(ParametricEQ_Gain), RESEND(ParametricEQ_Q),
                RESEND(ParametricEQ_Separate);
            break;
        case T::ftFades: RESEND(Fades_Separate), RESEND(Fades_StartVolume), RESEND(Fades_StopVolume); break;
        // From here on the effects keep their settings in one record. Each resend reads the
        // record, changes one member and writes it back, so the seven settings of the chorus take
        // seven rounds and none undoes another.
        case T::ftDMOChorus:
            RESEND(DS_Chorus_Delay), RESEND(DS_Chorus_Depth), RESEND(DS_Chorus_Feedback), RESEND(DS_Chorus_Frequency),
                RESEND(DS_Chorus_Phase), RESEND(DS_Chorus_Waveform_Triangle), RESEND(DS_Chorus_WetDryMix);
            break;
        case T::ftDMOCompressor:
            RESEND(DS_Compressor_Attack), RESEND(DS_Compressor_Gain), RESEND(DS_Compressor_PreDelay),
                RESEND(DS_Compressor_Ratio), RESEND(DS_Compressor_Release), RESEND(DS_Compressor_Threshold);
            break;
        case T::ftDMODistortion:
            RESEND(DS_Distortion_Edge), RESEND(DS_Distortion_Gain), RESEND(DS_Distortion_PostEQBandwidth),
                RESEND(DS_Distortion_PostEQCenterFrequency), RESEND(DS_Distortion_PreLowpassCutoff);
            break;
        case T::ftDMOEcho:
            RESEND(DS_Echo_Feedback), RESEND(DS_Echo_LeftDelay), RESEND(DS_Echo_PanDelay_UseMax),
                RESEND(DS_Echo_RightDelay), RESEND(DS_Echo_WetDryMix);
            break;
        case T::ftDMOFlanger:
            RESEND(DS_Flanger_Delay), RESEND(DS_Flanger_Depth), RESEND(DS_Flanger_Feedback),
                RESEND(DS_Flanger_Frequency), RESEND(DS_Flanger_Phase), RESEND(DS_Flanger_Waveform_Triangle),
                RESEND(DS_Flanger_WetDryMix);
            break;
        case T::ftDMOGargle: RESEND(DS_Gargle_RateHz), RESEND(DS_Gargle_WaveForm_Triangle); break;
        case T::ftDMOParamEQ: RESEND(DS_ParamEQ_Bandwidth), RESEND(DS_ParamEQ_Center), RESEND(DS_ParamEQ_Gain); break;
        // Preset and quality go through operations of their own instead of the record; a stored
        // preset name that is not in ReverbPresetNames sends nothing.
        case T::ftDMOI3DL2Reverb:
            RESEND(DS_Reverb_DecayHFRatio), RESEND(DS_Reverb_DecayTime), RESEND(DS_Reverb_Density),
                RESEND(DS_Reverb_Diffusion), RESEND(DS_Reverb_HFReference), RESEND(DS_Reverb_Preset),
                RESEND(DS_Reverb_Quality), RESEND(DS_Reverb_Reflections), RESEND(DS_Reverb_ReflectionsDelay),
                RESEND(DS_Reverb_Reverb), RESEND(DS_Reverb_ReverbDelay), RESEND(DS_Reverb_Room),
                RESEND(DS_Reverb_RoomHF), RESEND(DS_Reverb_RoomRolloffFactor);
            break;
        case T::ftDMOWavesReverb:
            RESEND(DS_WavesReverb_HighFreqRTRatio), RESEND(DS_WavesReverb_InGain), RESEND(DS_WavesReverb_ReverbMix),
                RESEND(DS_WavesReverb_ReverbTime);
            break;
    }
#undef RESEND
}

}  // namespace pixhaul
